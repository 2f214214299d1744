#pragma once

// Shared by the CalDAV client's tests.

#include "uCalDAV.h"

#include <functional>
#include <string>

// The sentence of the ECalDAV that Action raises, or "(no error)"; any other exception escapes
// and fails the test.
inline std::string ErrorOf(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const ECalDAV &Error) {
        return Error.what();
    }
    return "(no error)";
}
