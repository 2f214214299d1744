// The CalDAV client against a real Radicale on loopback: discovery, reports, conditional writes
// and wrong passwords. One server serves the whole suite.
#include "uCalDAV.h"
#include "uCalDAVTestSupport.h"
#include "uCalendarDateTime.h"
#include "uRadicaleServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace
{

const std::string AnnPassword = "ann-app-password";

std::string EventData(const std::string &Uid, const std::string &Start, const std::string &End,
                      const std::string &Summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Tests//EN\r\nBEGIN:VEVENT\r\nUID:" + Uid +
           "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:" + Start + "\r\nDTEND:" + End +
           "\r\nSUMMARY:" + Summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string TaskData(const std::string &Uid, const std::string &Summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Tests//EN\r\nBEGIN:VTODO\r\nUID:" + Uid +
           "\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:" + Summary + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

class CalDAVRadicale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TRadicaleSetup Setup;
        Setup.Users = {{"ann", AnnPassword}, {"bob", "bob-password"}};
        TRadicaleCalendar Work{"ann", "work", "Work", "#3366ccff", "VEVENT,VTODO", {}};
        Work.Items = {
            {"standup.ics", EventData("standup", "20250303T090000Z", "20250303T093000Z", "Standup")},
            {"review.ics", EventData("review", "20250601T140000Z", "20250601T150000Z", "Review")},
            {"report.ics", TaskData("report", "Write report")}};
        TRadicaleCalendar Events{"ann", "events", "Events", "", "VEVENT", {}};
        TRadicaleCalendar Bob{
            "bob",
            "private",
            "Bob's",
            "",
            "VEVENT",
            {{"secret.ics", EventData("secret", "20250303T100000Z", "20250303T110000Z", "Secret")}}};
        Setup.Calendars = {Work, Events, Bob};
        Server = std::make_unique<TRadicaleServer>(Setup);
    }
    static void TearDownTestSuite() { Server.reset(); }

    static TCalDAVClient Client(const std::string &Url = "") { return MakeClient(Url, AnnPassword); }
    static TCalDAVClient MakeClient(const std::string &Url, const std::string &Password)
    {
        return TCalDAVClient(Url.empty() ? Server->BaseUrl() : Url, "ann", Password, false);
    }

    static inline std::unique_ptr<TRadicaleServer> Server;
};

TEST_F(CalDAVRadicale, DiscoversTheAccountsCalendarsFromEveryStartingAddress)
{
    const std::string Work = Server->CalendarUrl("ann", "work");
    const std::string Events = Server->CalendarUrl("ann", "events");
    // The server root (principal, then home, then the calendars), the well-known address (a real
    // relative 301 to the root), the principal itself.
    for (const std::string &Start :
         {Server->BaseUrl(), Server->BaseUrl() + ".well-known/caldav", Server->BaseUrl() + "ann/"}) {
        SCOPED_TRACE(Start);
        TCalDAVClient Client(Start, "ann", AnnPassword, false);
        const TCalDAVResources Found = Client.DiscoverCalendars();
        ASSERT_EQ(Found.size(), 2u);
        const TCalDAVResource &A = Found[0].Href == Work ? Found[0] : Found[1];
        const TCalDAVResource &B = Found[0].Href == Work ? Found[1] : Found[0];
        EXPECT_EQ(A.Href, Work);
        EXPECT_EQ(A.DisplayName, "Work");
        EXPECT_TRUE(A.IsCalendar);
        EXPECT_TRUE(A.HasComponentSet);
        EXPECT_TRUE(A.SupportsTodo);
        EXPECT_EQ(B.Href, Events);
        EXPECT_EQ(B.DisplayName, "Events");
        EXPECT_TRUE(B.HasComponentSet);
        EXPECT_FALSE(B.SupportsTodo);
        EXPECT_EQ(Client.LastUrl(), Server->BaseUrl() + "ann/");
    }

    // A calendar address is itself the one calendar.
    TCalDAVClient Direct = Client(Work);
    const TCalDAVResources One = Direct.DiscoverCalendars();
    ASSERT_EQ(One.size(), 1u);
    EXPECT_EQ(One[0].Href, Work);
    EXPECT_EQ(One[0].DisplayName, "Work");
}

TEST_F(CalDAVRadicale, WrongPasswordsAreRefused)
{
    const std::string Refused = "The calendar server did not accept the username or password.";
    TCalDAVClient Wrong = MakeClient("", "not-the-password");
    EXPECT_EQ(ErrorOf([&] { Wrong.DiscoverCalendars(); }), Refused);
    const std::string Work = Server->CalendarUrl("ann", "work");
    EXPECT_EQ(ErrorOf([&] { Wrong.FetchEvents(Work, EncodeDate(2025, 3, 1), EncodeDate(2025, 4, 1)); }),
              Refused);
    EXPECT_EQ(ErrorOf([&] { Wrong.FetchTasks(Work); }), Refused);
    std::string ETag;
    EXPECT_EQ(ErrorOf([&] { Wrong.GetEvent(Work + "standup.ics", ETag); }),
              "Unable to load the event (HTTP 401).");
    TCalDAVClient Unknown(Server->BaseUrl(), "nobody", AnnPassword, false);
    EXPECT_EQ(ErrorOf([&] { Unknown.DiscoverCalendars(); }), Refused);
}

TEST_F(CalDAVRadicale, ReportsReturnTheObjectsOfTheRange)
{
    const std::string Work = Server->CalendarUrl("ann", "work");
    TCalDAVClient Client = CalDAVRadicale::Client();
    const TCalDAVResources March = Client.FetchEvents(Work, EncodeDate(2025, 3, 1), EncodeDate(2025, 4, 1));
    ASSERT_EQ(March.size(), 1u);
    EXPECT_EQ(March[0].Href, Work + "standup.ics");
    EXPECT_EQ(March[0].CalendarData.rfind("BEGIN:VCALENDAR", 0), 0u);
    EXPECT_NE(March[0].CalendarData.find("SUMMARY:Standup"), std::string::npos);
    ASSERT_GE(March[0].ETag.size(), 3u);
    EXPECT_EQ(March[0].ETag.front(), '"');

    const TCalDAVResources Year = Client.FetchEvents(Work, EncodeDate(2025, 1, 1), EncodeDate(2026, 1, 1));
    EXPECT_EQ(Year.size(), 2u);
    EXPECT_TRUE(Client.FetchEvents(Work, EncodeDate(2024, 1, 1), EncodeDate(2024, 2, 1)).empty());

    const TCalDAVResources Tasks = Client.FetchTasks(Work);
    ASSERT_EQ(Tasks.size(), 1u);
    EXPECT_EQ(Tasks[0].Href, Work + "report.ics");
    EXPECT_NE(Tasks[0].CalendarData.find("BEGIN:VTODO"), std::string::npos);

    // Another user's calendar is not ours to read.
    const std::string Foreign = ErrorOf([&] {
        Client.FetchEvents(Server->CalendarUrl("bob", "private"), EncodeDate(2025, 3, 1),
                           EncodeDate(2025, 4, 1));
    });
    EXPECT_EQ(Foreign.rfind("Calendar download failed (HTTP 4", 0), 0u) << Foreign;
}

TEST_F(CalDAVRadicale, ConditionalWritesAndDeletes)
{
    const std::string Url = Server->CalendarUrl("ann", "events") + "lunch.ics";
    const std::string Changed = "The event changed on the server. Refresh it and try again.";
    TCalDAVClient Client = CalDAVRadicale::Client();
    const std::string First = EventData("lunch", "20250305T120000Z", "20250305T130000Z", "Lunch");
    Client.PutEvent(Url, First, "", true);
    std::string ETag;
    const std::string Stored = Client.GetEvent(Url, ETag);
    EXPECT_NE(Stored.find("SUMMARY:Lunch"), std::string::npos);
    ASSERT_FALSE(ETag.empty());
    EXPECT_NE(ETag.rfind("W/", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(Server->CollectionFolder("ann", "events") + "/lunch.ics"));

    // Creating it again is refused by If-None-Match.
    EXPECT_EQ(ErrorOf([&] { Client.PutEvent(Url, First, "", true); }), Changed);

    // A write with the current version gives a new version; the old one is then stale.
    Client.PutEvent(Url, EventData("lunch", "20250305T120000Z", "20250305T140000Z", "Long lunch"), ETag,
                    false);
    std::string NewETag;
    EXPECT_NE(Client.GetEvent(Url, NewETag).find("SUMMARY:Long lunch"), std::string::npos);
    EXPECT_NE(NewETag, ETag);
    EXPECT_EQ(ErrorOf([&] { Client.PutEvent(Url, First, ETag, false); }), Changed);
    EXPECT_EQ(ErrorOf([&] { Client.DeleteEvent(Url, ETag); }), Changed);
    std::string Unchanged;
    EXPECT_NE(Client.GetEvent(Url, Unchanged).find("SUMMARY:Long lunch"), std::string::npos);

    Client.DeleteEvent(Url, NewETag);
    EXPECT_EQ(ErrorOf([&] { Client.GetEvent(Url, Unchanged); }), "Unable to load the event (HTTP 404).");
    EXPECT_EQ(ErrorOf([&] { Client.DeleteEvent(Url, NewETag); }),
              "The server could not delete the event (HTTP 404).");
}

TEST_F(CalDAVRadicale, SchedulingIsNotAdvertised)
{
    const std::string Work = Server->CalendarUrl("ann", "work");
    TCalDAVClient Client = CalDAVRadicale::Client();
    EXPECT_EQ(Client.InvitationSupport(Work), isNotAdvertised);
    EXPECT_NE(Client.LastDAV().find("calendar-access"), std::string::npos) << Client.LastDAV();
    EXPECT_EQ(Client.DetectInvitationSupport(Work), isNotAdvertised);
    TCalDAVClient Collection = CalDAVRadicale::Client(Work);
    EXPECT_EQ(ErrorOf([&] { Collection.SchedulingAddresses(); }),
              "This calendar server did not advertise invitation scheduling.");
}

} // namespace
