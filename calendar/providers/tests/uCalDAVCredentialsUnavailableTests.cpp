// Without a reachable Secret Service every operation fails with the access sentence; a save is
// never reported as done. A program of its own, because GLib keeps its session bus per process.

#include "uCalDAVCredentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>

TEST(CalendarCredentialsUnavailable, EveryOperationReportsTheKeyringError)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillora-test-bus", 1);
    unsetenv("DISPLAY");
    const std::regex Access(
        R"(System keyring could not access the calendar credential \(error -?[0-9]+\)\.)");
    const std::vector<std::function<void()>> Operations{
        [] { SaveCalendarPassword("{A}", "secret"); },
        [] { LoadCalendarPassword("{A}"); },
        [] { DeleteCalendarPassword("{A}"); },
    };
    for (const auto &Operation : Operations) {
        try {
            Operation();
            ADD_FAILURE() << "succeeded without a keyring";
        } catch (const ECalendarCredentials &Error) {
            EXPECT_TRUE(std::regex_match(std::string(Error.what()), Access)) << Error.what();
        }
    }
}
