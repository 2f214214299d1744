// The task synchronisation thread against a real Radicale on loopback standing in for Zoho: the
// registrations name Zoho's hosts, which the test transport routes to Radicale, and the app
// passwords sit in a private keyring.
#include "uZohoTaskSync.h"

#include "uCalDAVCredentials.h"
#include "uCurlRuntime.h"
#include "uKeyringHarness.h"
#include "uPaths.h"
#include "uCalendarIcalText.h"
#include "uRadicaleServer.h"
#include "uTestTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
const std::string AnnAccount = "{0F0E0D0C-0000-4000-8000-0000000AA001}";
const std::string BobAccount = "{0F0E0D0C-0000-4000-8000-0000000BB002}";

std::string Todo(const std::string &Uid, const std::string &Summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zoho//EN\r\nBEGIN:VTODO\r\nUID:" + Uid +
           "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + Summary +
           "\r\nDUE;VALUE=DATE:20261230\r\nEND:VTODO\r\n"
           "END:VCALENDAR\r\n";
}

TRemoteCalendar Registration(const std::string &Id, const std::string &Account, const std::string &Url,
                             const std::string &Username)
{
    TRemoteCalendar C;
    C.CalendarId = Id;
    C.AccountId = Account;
    C.Url = Url;
    C.Username = Username;
    C.ProviderKind = ckZoho;
    return C;
}

class ZohoTaskSync : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        LoadQuilloraCurl();
        Keyring = std::make_unique<TKeyringHarness>();
        TRadicaleSetup Setup;
        Setup.Users = {{"ann", "ann-app-password"}, {"bob", "bob-app-password"}};
        Setup.ExtraHosts = {"calendar.zoho.com", "calendar.zoho.eu"};
        TRadicaleCalendar Tasks{"ann", "tasks", "My Tasks", "", "VTODO", {}};
        // Beside two tasks, one whose summary is a content line of over 1 MiB: it alone is left out.
        Tasks.Items = {{"t1.ics", Todo("ann-1", "Send invoice")},
                       {"huge.ics", Todo("ann-huge", std::string(MaxIcalContentLine + 1, 'x'))},
                       {"t2.ics", Todo("ann-2", "Book flight")}};
        // A collection that says nothing about its components is asked too.
        TRadicaleCalendar Mixed{"ann", "mixed", "Mixed", "", "VEVENT,VTODO", {}};
        Mixed.Items = {{"t3.ics", Todo("ann-3", "Water plants")}};
        // Events only: never asked, whatever it holds.
        TRadicaleCalendar Events{"ann", "events", "Events", "", "VEVENT", {}};
        Events.Items = {{"stray.ics", Todo("stray", "Must not be listed")}};
        TRadicaleCalendar Bob{"bob", "work", "Work", "", "VTODO", {}};
        Bob.Items = {{"b1.ics", Todo("bob-1", "Review budget")}};
        Setup.Calendars = {Tasks, Mixed, Events, Bob};
        Server = std::make_unique<TRadicaleServer>(Setup);
        RouteTestHost("calendar.zoho.com", 443, static_cast<uint16_t>(Server->Port()));
        RouteTestHost("calendar.zoho.eu", 8443, static_cast<uint16_t>(Server->Port()));
        SaveCalendarPassword(AnnAccount, "ann-app-password");
    }
    static void TearDownTestSuite()
    {
        ClearTestTransport();
        Server.reset();
        Keyring.reset();
    }

    static void Run(TZohoTaskSync &Sync)
    {
        Sync.Start();
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Sync.Finished() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(Sync.Finished());
    }

    // Ann's three registrations of one account on Zoho's global host, Bob's on the European one
    // with its own port.
    static TRemoteCalendars TwoAccounts()
    {
        return {Registration("caldav-{1}", AnnAccount, "https://calendar.zoho.com/ann/tasks/", "ann"),
                Registration("caldav-{2}", AnnAccount, "https://calendar.zoho.com/ann/mixed/?x=1", "ann"),
                Registration("caldav-{3}", AnnAccount, "https://calendar.zoho.com/ann/events/", "ann"),
                Registration("caldav-{4}", BobAccount, "https://calendar.zoho.eu:8443/bob/work/", "bob")};
    }

    static std::unique_ptr<TKeyringHarness> Keyring;
    static std::unique_ptr<TRadicaleServer> Server;
};
std::unique_ptr<TKeyringHarness> ZohoTaskSync::Keyring;
std::unique_ptr<TRadicaleServer> ZohoTaskSync::Server;

TEST(ZohoTaskSyncRoot, RootAddressKeepsOnlySchemeHostAndAnUnusualPort)
{
    const std::pair<const char *, const char *> Cases[] = {
        {"https://calendar.zoho.com/caldav/abc/events/", "https://calendar.zoho.com/"},
        {"https://calendar.zoho.com:443/caldav/abc/?q=1#f", "https://calendar.zoho.com/"},
        {"https://calendar.zoho.eu:8443/caldav/abc/", "https://calendar.zoho.eu:8443/"},
    };
    for (const auto &[Url, Root] : Cases)
        EXPECT_EQ(TZohoTaskSync::RootAddress(Url), Root) << Url;
}

TEST_F(ZohoTaskSync, NoZohoRegistrationMeansNoAccount)
{
    TZohoTaskSync Sync({Registration("caldav-{9}", AnnAccount, Server->CalendarUrl("ann", "tasks"), "ann"),
                        Registration("google-{8}", AnnAccount, "primary", "")},
                       QuilloraNativeLibDir());
    Run(Sync);
    EXPECT_EQ(Sync.AccountCount(), 0);
    EXPECT_TRUE(Sync.Tasks().empty());
    EXPECT_EQ(Sync.Error(), "");
}

TEST_F(ZohoTaskSync, EveryAccountOnceAndAllOrNothing)
{
    SaveCalendarPassword(BobAccount, "bob-app-password");
    {
        TZohoTaskSync Sync(TwoAccounts(), QuilloraNativeLibDir());
        Run(Sync);
        EXPECT_EQ(Sync.Error(), "");
        EXPECT_EQ(Sync.AccountCount(), 2);
        std::vector<std::string> Ids;
        for (const TTaskItem &Task : Sync.Tasks())
            Ids.push_back(Task.Id);
        // Each account's collections once, in discovery order; the events-only one is not asked,
        // and the task with the over-long line is skipped on its own.
        std::vector<std::string> Ann(Ids.begin(), Ids.end() - 1);
        std::sort(Ann.begin(), Ann.end());
        EXPECT_EQ(Ann, (std::vector<std::string>{"ann-1", "ann-2", "ann-3"}));
        ASSERT_FALSE(Ids.empty());
        EXPECT_EQ(Ids.back(), "bob-1");
        const TTaskItem &Last = Sync.Tasks().back();
        EXPECT_EQ(Last.Account, "bob");
        EXPECT_EQ(Last.ListName, "Work");
        EXPECT_EQ(Last.ListId, "https://calendar.zoho.eu:8443/bob/work/");
        EXPECT_EQ(Last.DueText, "2026-12-30");
    }

    // A wrong app password on the second account empties the first account's tasks too.
    SaveCalendarPassword(BobAccount, "wrong");
    TZohoTaskSync Sync(TwoAccounts(), QuilloraNativeLibDir());
    Run(Sync);
    EXPECT_TRUE(Sync.Tasks().empty());
    EXPECT_EQ(Sync.Error(), "The calendar server did not accept the username or password.");
    EXPECT_EQ(Sync.AccountCount(), 2);
}
} // namespace
