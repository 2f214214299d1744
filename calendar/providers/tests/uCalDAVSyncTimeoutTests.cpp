// A calendar whose server never answers fails with the connection sentence once the fixed 30 s
// transfer limit has passed, and the calendars after it still synchronise. The limit is not
// adjustable, so this test waits it out in a program of its own that overlaps the others.
#include "uCalDAVSync.h"

#include "uCalDAVCredentials.h"
#include "uCurlRuntime.h"
#include "uFixtureServer.h"
#include "uKeyringHarness.h"
#include "uPaths.h"
#include "uRadicaleServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

const std::string Account = "{0F0E0D0C-0000-4000-8000-00000000D004}";

TEST(SyncTimeout, ASilentServerFailsItsCalendarAloneAtTheTransferLimit)
{
    LoadQuilloraCurl();
    TKeyringHarness Keyring;
    TRadicaleSetup Setup;
    Setup.Users = {{"ann", "ann-password"}};
    Setup.Calendars = {
        {"ann",
         "work",
         "Work",
         "",
         "VEVENT",
         {{"one.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Tests//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:one\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250304T090000Z\r\n"
                      "DTEND:20250304T100000Z\r\nSUMMARY:One\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"}}}};
    TRadicaleServer Radicale(Setup);
    SaveCalendarPassword(Account, "ann-password");

    TFixtureServer Silent;
    TFixtureReply Held{207, {}, "<d:multistatus xmlns:d=\"DAV:\"/>"};
    Held.Hold = true; // released only when the fixture stops, long after the limit
    Silent.On("REPORT", "/dav/slow/", Held);

    const auto Calendar = [](const std::string &Id, const std::string &Url) {
        TRemoteCalendar C;
        C.CalendarId = Id;
        C.AccountId = Account;
        C.Url = Url;
        C.Username = "ann";
        return C;
    };
    TCalDAVSyncThread Sync(
        {Calendar("caldav-{slow}", "https://127.0.0.1:" + std::to_string(Silent.Port()) + "/dav/slow/"),
         Calendar("caldav-{work}", Radicale.CalendarUrl("ann", "work"))},
        QuilloraNativeLibDir(), EncodeDate(2025, 3, 3), EncodeDate(2025, 3, 10));
    const auto Start = std::chrono::steady_clock::now();
    Sync.Start();
    while (!Sync.Finished() && std::chrono::steady_clock::now() - Start < std::chrono::seconds(90))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Sync.Finished());
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(TransferTimeoutMs - 100));

    ASSERT_EQ(Sync.Results().size(), 2u);
    EXPECT_EQ(Sync.Results()[0].CalendarId, "caldav-{slow}");
    EXPECT_EQ(Sync.Results()[0].Error, "Calendar connection failed: Timeout was reached");
    EXPECT_TRUE(Sync.Results()[0].Occurrences.empty());
    EXPECT_EQ(Sync.Results()[1].Error, "");
    ASSERT_EQ(Sync.Results()[1].Occurrences.size(), 1u);
    EXPECT_EQ(Sync.Results()[1].Occurrences[0].Title, "One");
    DeleteCalendarPassword(Account);
}

} // namespace
