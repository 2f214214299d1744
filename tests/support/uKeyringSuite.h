#pragma once

// A GoogleTest suite whose tests share one private keyring (uKeyringHarness.h), started before
// the suite's first test and stopped after its last:
//
//   class StoredTokens : public TKeyringSuite {};
//   TEST_F(StoredTokens, ...) { SaveCalendarPassword(...); }

#include "uKeyringHarness.h"

#include <gtest/gtest.h>

#include <memory>

class TKeyringSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Keyring = std::make_unique<TKeyringHarness>(); }
    static void TearDownTestSuite() { Keyring.reset(); }

    static inline std::unique_ptr<TKeyringHarness> Keyring;
};
