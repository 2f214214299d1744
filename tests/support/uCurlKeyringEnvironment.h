#pragma once

// One private keyring and the loaded libcurl for a whole test executable:
//   const auto *const Environment = ::testing::AddGlobalTestEnvironment(new TCurlKeyringEnvironment);

#include "uCurlRuntime.h"
#include "uKeyringHarness.h"

#include <gtest/gtest.h>

#include <memory>

class TCurlKeyringEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        LoadQuilloraCurl();
        Keyring = std::make_unique<TKeyringHarness>();
    }
    void TearDown() override { Keyring.reset(); }

private:
    std::unique_ptr<TKeyringHarness> Keyring;
};
