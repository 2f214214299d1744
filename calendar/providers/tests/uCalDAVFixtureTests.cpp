// What Radicale cannot show: redirect chains and loops, iCloud partition hops, interim replies,
// weak ETags, hostile replies, advertised scheduling and oversized replies, against the loopback
// HTTPS fixture under the account's own host names.
#include "uCalDAV.h"
#include "uCalDAVTestSupport.h"
#include "uCalendarDateTime.h"
#include "uFixtureServer.h"
#include "uTestFolder.h"
#include "uTestTransport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace
{

const std::string Host = "cal.example.test";
const std::string Base = "https://cal.example.test/";
const std::string OtherHost = "other.example.test";
const std::string ICloudHost = "caldav.icloud.com";
const std::string ICloudPartitions[] = {"p07-caldav.icloud.com", "p42-caldav.icloud.com"};
const std::string Password = "app-secret-123";
// "ann:app-secret-123" in Base64.
const std::string ExpectedAuthorization = "Basic YW5uOmFwcC1zZWNyZXQtMTIz";

const std::string AnotherServer = "The calendar server returned an address on another server.";
const std::string TooManyRedirects = "The calendar server returned too many redirects.";

TFixtureReply Reply(int Status, TFixtureHeaders Headers = {}, std::string Body = "")
{
    TFixtureReply Result;
    Result.Status = Status;
    Result.Headers = std::move(Headers);
    Result.Body = std::move(Body);
    return Result;
}

TFixtureReply Redirect(int Status, const std::string &Location)
{
    return Reply(Status, {{"Location", Location}});
}

std::string ResponseXml(const std::string &Href, const std::string &Props,
                        const std::string &Status = "HTTP/1.1 200 OK")
{
    return "<d:response><d:href>" + Href + "</d:href><d:propstat><d:prop>" + Props + "</d:prop><d:status>" +
           Status + "</d:status></d:propstat></d:response>";
}

TFixtureReply MultiStatus(const std::string &Responses)
{
    return Reply(207, {{"Content-Type", "application/xml; charset=utf-8"}},
                 "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
                 "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" +
                     Responses + "</d:multistatus>");
}

const std::string CalendarType = "<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>";
const std::string Ical = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

class CalDAVFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Folder = std::make_unique<TTestFolder>("caldav-fixture");
        std::vector<std::string> Hosts = {Host, OtherHost, ICloudHost};
        Hosts.insert(Hosts.end(), std::begin(ICloudPartitions), std::end(ICloudPartitions));
        Server = std::make_unique<TFixtureServer>(IssueTestServerCertificate(Folder->Path(), Hosts));
        for (const std::string &Name : Hosts)
            RouteTestHost(Name, 443, Server->Port());
        // Plain http and another port of the account's host also lead to the fixture, so a
        // request that wrongly went there would show in the log.
        RouteTestHost(Host, 80, Server->Port());
        RouteTestHost(Host, 8443, Server->Port());
    }
    static void TearDownTestSuite()
    {
        ClearTestTransport();
        Server.reset();
        Folder.reset();
    }
    void SetUp() override
    {
        Server->ClearRoutes();
        Server->ClearRequests();
    }

    static std::vector<TFixtureRequest> Requests() { return Server->Requests(); }

    // Every logged request went to one of Hosts and carried the account's credentials only there.
    static void ExpectOnlyHosts(const std::set<std::string> &Hosts)
    {
        for (const TFixtureRequest &Request : Requests()) {
            EXPECT_TRUE(Hosts.count(Request.Host)) << "request reached " << Request.Host << Request.Target;
            EXPECT_EQ(Request.Header("authorization"), ExpectedAuthorization);
        }
    }

    static inline std::unique_ptr<TTestFolder> Folder;
    static inline std::unique_ptr<TFixtureServer> Server;
};

// ---- redirects ---------------------------------------------------------------------------------

TEST_F(CalDAVFixture, RedirectRulesTable)
{
    struct TCase {
        const char *Name;
        std::vector<std::pair<std::string, TFixtureReply>> Routes; // target, reply
        std::string Start;
        std::string Expected; // a sentence, or "status N at <final address>"
        size_t ExpectedRequests;
        std::set<std::string> Hosts = {Host};
    };
    std::vector<std::pair<std::string, TFixtureReply>> Five, Six, Loop;
    for (int I = 0; I < 5; ++I)
        Five.push_back(
            {Base + "r" + std::to_string(I), Redirect(301 + (I % 2), "/r" + std::to_string(I + 1))});
    Five.push_back({Base + "r5", MultiStatus("")});
    for (int I = 0; I < 6; ++I)
        Six.push_back({Base + "r" + std::to_string(I),
                       Redirect(I % 2 ? 307 : 308, Base + "r" + std::to_string(I + 1))});
    Six.push_back({Base + "r6", MultiStatus("")});
    Loop = {{Base + "a", Redirect(302, "/b")}, {Base + "b", Redirect(302, "/a")}};

    const TCase Cases[] = {
        {"five redirects are followed", Five, Base + "r0", "status 207 at " + Base + "r5", 6},
        {"the sixth redirect is refused", Six, Base + "r0", TooManyRedirects, 6},
        {"a loop ends as too many redirects", Loop, Base + "a", TooManyRedirects, 6},
        {"a redirect without Location", {{Base + "a", Reply(301)}}, Base + "a", TooManyRedirects, 1},
        {"a relative 307 is resolved against the address that produced it",
         {{Base + "x/start", Redirect(307, "../y/mid")},
          {Base + "y/mid", Redirect(307, "end")},
          {Base + "y/end", MultiStatus("")}},
         Base + "x/start",
         "status 207 at " + Base + "y/end",
         3},
        {"303 is returned to the caller",
         {{Base + "a", Redirect(303, "/b")}},
         Base + "a",
         "status 303 at " + Base + "a",
         1},
        {"another host",
         {{Base + "a", Redirect(302, "https://" + OtherHost + "/a")}},
         Base + "a",
         AnotherServer,
         1},
        {"another host, scheme-relative",
         {{Base + "a", Redirect(301, "//" + OtherHost + "/a")}},
         Base + "a",
         AnotherServer,
         1},
        {"plain http on the same host",
         {{Base + "a", Redirect(301, "http://" + Host + "/a")}},
         Base + "a",
         AnotherServer,
         1},
        {"another port on the same host",
         {{Base + "a", Redirect(308, "https://" + Host + ":8443/a")}},
         Base + "a",
         AnotherServer,
         1},
        {"credentials in the address",
         {{Base + "a", Redirect(301, "https://ann:x@" + Host + "/b")}},
         Base + "a",
         AnotherServer,
         1},
        {"the third hop leaves the server",
         {{Base + "a", Redirect(301, "/b")},
          {Base + "b", Redirect(301, "/c")},
          {Base + "c", Redirect(301, "https://" + OtherHost + "/")}},
         Base + "a",
         AnotherServer,
         3},
        {"an unparsable Location",
         {{Base + "a", Redirect(302, "/a b")}},
         Base + "a",
         "The calendar server returned an invalid address.",
         1},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Server->ClearRoutes();
        Server->ClearRequests();
        for (const auto &[Target, Answer] : Case.Routes)
            Server->On("PROPFIND", Target, Answer);
        TCalDAVClient Client(Base, "ann", Password, false);
        std::string Got;
        try {
            int32_t Status = 0;
            Client.Request("PROPFIND", Case.Start, "<propfind/>", "0", Status);
            Got = "status " + std::to_string(Status) + " at " + Client.LastUrl();
        } catch (const ECalDAV &Error) {
            Got = Error.what();
            EXPECT_EQ(Client.LastUrl(), ""); // a failed request leaves the last values alone
        }
        EXPECT_EQ(Got, Case.Expected);
        const auto Log = Requests();
        EXPECT_EQ(Log.size(), Case.ExpectedRequests);
        // Every hop repeats method, body, depth and credentials, and only on the account's host.
        for (const TFixtureRequest &Request : Log) {
            EXPECT_EQ(Request.Method, "PROPFIND");
            EXPECT_EQ(Request.Body, "<propfind/>");
            EXPECT_EQ(Request.Header("depth"), "0");
            EXPECT_EQ(Request.Header("user-agent"), "Quillora/CalDAV");
        }
        ExpectOnlyHosts(Case.Hosts);
    }
}

TEST_F(CalDAVFixture, ICloudPartitionHopsAreOneServer)
{
    const std::string Start = "https://" + ICloudHost + "/";
    const std::string First = "https://" + ICloudPartitions[0] + "/1234/calendars/";
    const std::string Second = "https://" + ICloudPartitions[1] + ":443/1234/calendars/";
    Server->On("PROPFIND", Start, Redirect(301, First));
    Server->On("PROPFIND", First, Redirect(302, Second));
    Server->On("PROPFIND", "https://" + ICloudPartitions[1] + "/1234/calendars/",
               MultiStatus(ResponseXml("/1234/calendars/work/",
                                       CalendarType + "<d:displayname>Work</d:displayname>")));
    TCalDAVClient Client(Start, "ann", Password, false);
    const TCalDAVResources Found = Client.DiscoverCalendars();
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].Href, "https://" + ICloudPartitions[1] + ":443/1234/calendars/work/");
    EXPECT_EQ(Found[0].DisplayName, "Work");
    EXPECT_EQ(Requests().size(), 3u);
    ExpectOnlyHosts({ICloudHost, ICloudPartitions[0], ICloudPartitions[1]});

    // From a partition host, a hop to any other server is still refused.
    Server->ClearRequests();
    Server->On("PROPFIND", First, Redirect(302, "https://" + Host + "/"));
    TCalDAVClient Partition(First, "ann", Password, false);
    EXPECT_EQ(ErrorOf([&] { Partition.DiscoverCalendars(); }), AnotherServer);
    ExpectOnlyHosts({ICloudPartitions[0]});
}

// ---- headers -----------------------------------------------------------------------------------

TEST_F(CalDAVFixture, InterimReplyKeepsOnlyTheFinalHeaders)
{
    TFixtureReply Answer =
        Reply(200, {{"ETag", "\"final\""}, {"DAV", " 1, 2 "}, {"DAV", "calendar-access , x"}}, Ical);
    Answer.Interim100 = true;
    Answer.InterimHeaders = {{"ETag", "\"interim\""}, {"DAV", "calendar-auto-schedule"}};
    Server->On("GET", Base + "a.ics", Answer);
    TCalDAVClient Client(Base, "ann", Password, false);
    std::string ETag;
    EXPECT_EQ(Client.GetEvent(Base + "a.ics", ETag), Ical);
    EXPECT_EQ(ETag, "\"final\"");
    EXPECT_EQ(Client.LastETag(), "\"final\"");
    EXPECT_EQ(Client.LastDAV(), "1, 2,calendar-access , x");
    EXPECT_EQ(Client.LastUrl(), Base + "a.ics");

    // A redirect hop's headers do not leak into the final response either.
    Server->On("GET", Base + "b.ics",
               Reply(301, {{"Location", "/c.ics"}, {"ETag", "\"hop\""}, {"DAV", "hop"}}));
    Server->On("GET", Base + "c.ics", Reply(200, {}, Ical));
    int32_t Status = 0;
    Client.Request("GET", Base + "b.ics", "", "", Status);
    EXPECT_EQ(Status, 200);
    EXPECT_EQ(Client.LastETag(), "");
    EXPECT_EQ(Client.LastDAV(), "");
}

TEST_F(CalDAVFixture, SingleObjectOperationsTable)
{
    struct TCase {
        const char *Name;
        TFixtureReply Answer;
        std::function<void(TCalDAVClient &)> Action;
        std::string Expected;
    };
    const std::string Url = Base + "work/a.ics";
    const auto Get = [&](TCalDAVClient &Client) {
        std::string ETag;
        Client.GetEvent(Url, ETag);
    };
    const auto Put = [&](TCalDAVClient &Client) { Client.PutEvent(Url, Ical, "\"7\"", false); };
    const auto Delete = [&](TCalDAVClient &Client) { Client.DeleteEvent(Url, "\"7\""); };
    const std::string Unsafe = "The server did not provide a version for safe editing.";
    const TCase Cases[] = {
        {"weak ETag", Reply(200, {{"ETag", "W/\"7\""}}, Ical), Get, Unsafe},
        {"weak ETag, lower case", Reply(200, {{"ETag", "w/\"7\""}}, Ical), Get, Unsafe},
        {"no ETag", Reply(200, {}, Ical), Get, Unsafe},
        {"not calendar data", Reply(200, {{"ETag", "\"7\""}}, "<html/>"), Get,
         "The server returned invalid calendar data."},
        {"GET status", Reply(403), Get, "Unable to load the event (HTTP 403)."},
        {"GET 303", Redirect(303, "/elsewhere"), Get, "Unable to load the event (HTTP 303)."},
        {"PUT 412", Reply(412), Put, "The event changed on the server. Refresh it and try again."},
        {"PUT 500", Reply(500), Put, "The server could not save the event (HTTP 500)."},
        {"PUT 200", Reply(200), Put, "(no error)"},
        {"PUT 204", Reply(204), Put, "(no error)"},
        {"DELETE 412", Reply(412), Delete, "The event changed on the server. Refresh it and try again."},
        {"DELETE 404", Reply(404), Delete, "The server could not delete the event (HTTP 404)."},
        {"DELETE 201", Reply(201), Delete, "The server could not delete the event (HTTP 201)."},
        {"DELETE 200", Reply(200), Delete, "(no error)"},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Server->On("*", Url, Case.Answer);
        TCalDAVClient Client(Base, "ann", Password, false);
        EXPECT_EQ(ErrorOf([&] { Case.Action(Client); }), Case.Expected);
    }
}

TEST_F(CalDAVFixture, WritesSendTheirVersionHeaders)
{
    const std::string Url = Base + "work/new.ics";
    Server->On("PUT", Url, Reply(201));
    Server->On("DELETE", Url, Reply(204));
    TCalDAVClient Client(Base, "ann", Password, false);
    Client.PutEvent(Url, Ical, "\"ignored\"", true);
    Client.PutEvent(Url, Ical, "\"3\"", false);
    Client.DeleteEvent(Url, "\"4\"");
    const auto Log = Requests();
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0].Header("if-none-match"), "*");
    EXPECT_FALSE(Log[0].HasHeader("if-match"));
    EXPECT_EQ(Log[0].Header("content-type"), "text/calendar; charset=utf-8");
    EXPECT_EQ(Log[0].Body, Ical);
    EXPECT_EQ(Log[1].Header("if-match"), "\"3\"");
    EXPECT_FALSE(Log[1].HasHeader("if-none-match"));
    EXPECT_EQ(Log[2].Method, "DELETE");
    EXPECT_EQ(Log[2].Header("if-match"), "\"4\"");
    EXPECT_EQ(Log[2].Body, "");
    EXPECT_EQ(Log[2].Header("content-type"), "application/xml; charset=utf-8");
    EXPECT_FALSE(Log[2].HasHeader("depth"));
    ExpectOnlyHosts({Host});
}

// ---- limits ------------------------------------------------------------------------------------

TEST_F(CalDAVFixture, ReplySizeAndHeaderLimits)
{
    TFixtureReply Exact = Reply(200);
    Exact.StreamBytes = 33554432;
    TFixtureReply OneMore = Reply(200);
    OneMore.StreamBytes = 33554433;
    Server->On("GET", Base + "exact", Exact);
    Server->On("GET", Base + "more", OneMore);
    Server->On("GET", Base + "header", Reply(200, {{"X-Long", std::string(16500, 'h')}}, Ical));
    TCalDAVClient Client(Base, "ann", Password, false);
    int32_t Status = 0;
    EXPECT_EQ(Client.Request("GET", Base + "exact", "", "", Status).size(), 33554432u);
    EXPECT_EQ(ErrorOf([&] { Client.Request("GET", Base + "more", "", "", Status); }),
              "The calendar response exceeded the size limit.");
    const std::string HeaderError = ErrorOf([&] { Client.Request("GET", Base + "header", "", "", Status); });
    EXPECT_EQ(HeaderError.rfind("Calendar connection failed: ", 0), 0u) << HeaderError;
    EXPECT_EQ(Client.LastUrl(), Base + "exact");
}

// ---- discovery ---------------------------------------------------------------------------------

TEST_F(CalDAVFixture, DiscoveryFallsBackToTheWellKnownAddressOnlyFromTheRoot)
{
    const std::string Principal =
        "<d:current-user-principal><d:href>/dav/principals/ann/</d:href></d:current-user-principal>";
    Server->On("PROPFIND", Base, Reply(405));
    Server->On("PROPFIND", Base + ".well-known/caldav", Redirect(301, "/dav/"));
    Server->On(
        "PROPFIND", Base + "dav/",
        MultiStatus(ResponseXml("/dav/", "<d:resourcetype><d:collection/></d:resourcetype>" + Principal)));
    Server->On("PROPFIND", Base + "dav/principals/ann/",
               MultiStatus(ResponseXml(
                   "/dav/principals/ann/",
                   "<c:calendar-home-set><d:href>../../calendars/ann/</d:href></c:calendar-home-set>")));
    Server->On(
        "PROPFIND", Base + "dav/calendars/ann/",
        MultiStatus(
            ResponseXml("/dav/calendars/ann/", "<d:resourcetype><d:collection/></d:resourcetype>") +
            ResponseXml("/dav/calendars/ann/work/",
                        CalendarType + "<d:displayname>Work</d:displayname>"
                                       "<c:supported-calendar-component-set><c:comp name=\"VEVENT\"/>"
                                       "<c:comp name=\"VTODO\"/></c:supported-calendar-component-set>") +
            ResponseXml("/dav/calendars/ann/inbox/", "<d:resourcetype><d:collection/></d:resourcetype>") +
            ResponseXml(Base + "dav/calendars/ann/home/", CalendarType)));
    TCalDAVClient Client(Base, "ann", Password, false);
    const TCalDAVResources Found = Client.DiscoverCalendars();
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_EQ(Found[0].Href, Base + "dav/calendars/ann/work/");
    EXPECT_EQ(Found[0].DisplayName, "Work");
    EXPECT_TRUE(Found[0].SupportsTodo);
    EXPECT_EQ(Found[1].Href, Base + "dav/calendars/ann/home/");
    EXPECT_FALSE(Found[1].HasComponentSet);
    const auto Log = Requests();
    ASSERT_EQ(Log.size(), 5u);
    EXPECT_EQ(Log[1].Path, "/.well-known/caldav");
    EXPECT_EQ(Log[4].Header("depth"), "1");
    EXPECT_EQ(Log[0].Body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
              "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:displayname/><d:resourcetype/>"
              "<d:current-user-principal/><c:calendar-home-set/><c:supported-calendar-component-set/>"
              "</d:prop></d:propfind>");
    ExpectOnlyHosts({Host});

    // The same status from a deeper address is a failure, without a well-known retry.
    Server->ClearRequests();
    Server->On("PROPFIND", Base + "deep/", Reply(405));
    TCalDAVClient Deep(Base + "deep/", "ann", Password, false);
    EXPECT_EQ(ErrorOf([&] { Deep.DiscoverCalendars(); }), "Calendar discovery failed (HTTP 405).");
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(CalDAVFixture, DiscoveryFailuresTable)
{
    const std::string Home = "<c:calendar-home-set><d:href>/home/</d:href></c:calendar-home-set>";
    struct TCase {
        const char *Name;
        std::string Start;
        std::vector<std::pair<std::string, TFixtureReply>> Routes;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"501 at the root and the well-known address",
         Base,
         {{Base, Reply(501)}, {Base + ".well-known/caldav", Reply(501)}},
         "The server does not support calendar discovery at this address (HTTP 501). Check your provider's "
         "CalDAV server address."},
        {"404 at the root and the well-known address",
         Base,
         {{Base, Reply(404)}, {Base + ".well-known/caldav", Reply(404)}},
         "Calendar discovery failed (HTTP 404)."},
        {"401",
         Base + "dav/",
         {{Base + "dav/", Reply(401)}},
         "The calendar server did not accept the username or password."},
        {"document type in the reply",
         Base + "dav/",
         {{Base + "dav/", Reply(207, {},
                                "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM "
                                "\"http://evil.test/x.dtd\"><d:multistatus xmlns:d=\"DAV:\"/>")}},
         "The calendar server returned unsupported XML."},
        // Entities that would grow a small reply to a billion words, in UTF-16: refused without
        // being expanded (expanding them would not end within the test's time).
        {"entities in a UTF-16 reply",
         Base + "dav/",
         {{Base + "dav/", Reply(207, {}, Utf16(Laughs(), false))}},
         "The calendar server returned unsupported XML."},
        {"broken XML",
         Base + "dav/",
         {{Base + "dav/", Reply(207, {}, "<d:multistatus xmlns:d=\"DAV:\">")}},
         "The calendar server returned invalid XML."},
        {"not a multistatus",
         Base + "dav/",
         {{Base + "dav/", Reply(207, {}, "<html/>")}},
         "The calendar server returned an unexpected response."},
        {"a response without href",
         Base + "dav/",
         {{Base + "dav/", MultiStatus(ResponseXml("", CalendarType))}},
         "The calendar server returned an incomplete response."},
        {"an href on another server",
         Base + "dav/",
         {{Base + "dav/", MultiStatus(ResponseXml("https://" + OtherHost + "/dav/", CalendarType))}},
         AnotherServer},
        {"a home on another server",
         Base + "dav/",
         {{Base + "dav/",
           MultiStatus(ResponseXml("/dav/", "<c:calendar-home-set><d:href>https://" + OtherHost +
                                                "/home/</d:href></c:calendar-home-set>"))}},
         AnotherServer},
        {"no responses",
         Base + "dav/",
         {{Base + "dav/", MultiStatus("")}},
         "The server returned no calendar information."},
        {"no home",
         Base + "dav/",
         {{Base + "dav/", MultiStatus(ResponseXml("/dav/", "<d:resourcetype/>"))}},
         "The server did not provide a calendar home. Try an individual calendar URL."},
        {"a home without calendars",
         Base + "dav/",
         {{Base + "dav/", MultiStatus(ResponseXml("/dav/", Home))},
          {Base + "home/",
           MultiStatus(ResponseXml("/home/", "<d:resourcetype><d:collection/></d:resourcetype>"))}},
         "No calendars were found. Check that CalDAV sync is enabled."},
        {"a home that fails",
         Base + "dav/",
         {{Base + "dav/", MultiStatus(ResponseXml("/dav/", Home))}, {Base + "home/", Reply(500)}},
         "Calendar discovery failed (HTTP 500)."},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Server->ClearRoutes();
        Server->ClearRequests();
        for (const auto &[Target, Answer] : Case.Routes)
            Server->On("PROPFIND", Target, Answer);
        TCalDAVClient Client(Case.Start, "ann", Password, false);
        EXPECT_EQ(ErrorOf([&] { Client.DiscoverCalendars(); }), Case.Expected);
        ExpectOnlyHosts({Host});
    }
}

TEST_F(CalDAVFixture, DiscoveryOfACalendarAddressReturnsThatCalendar)
{
    Server->On("PROPFIND", Base + "cal/work/",
               MultiStatus(ResponseXml(
                   "/cal/work/", CalendarType + "<d:displayname>Work</d:displayname>" +
                                     "<c:calendar-home-set><d:href>/cal/</d:href></c:calendar-home-set>")));
    TCalDAVClient Client(Base + "cal/work/", "ann", Password, false);
    const TCalDAVResources Found = Client.DiscoverCalendars();
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].Href, Base + "cal/work/");
    EXPECT_EQ(Requests().size(), 1u); // no home was looked for
}

// ---- reports -----------------------------------------------------------------------------------

TEST_F(CalDAVFixture, EventReportDropsTheCollectionAndFetchesBareEntries)
{
    const std::string Collection = Base + "cal/work/";
    Server->On("REPORT", Collection,
               MultiStatus(ResponseXml("/cal/work", "<d:getetag>\"c\"</d:getetag>") +
                           ResponseXml("/cal/work/full.ics", "<d:getetag>\"1\"</d:getetag><c:calendar-data>" +
                                                                 Ical + "</c:calendar-data>") +
                           ResponseXml("bare.ics", "<d:getetag>\"2\"</d:getetag>") +
                           ResponseXml("/cal/work/gone.ics", "<d:getetag/>", "HTTP/1.1 404 Not Found")));
    Server->On("GET", Collection + "bare.ics", Reply(200, {{"ETag", "\"other\""}}, "  \r\n" + Ical));
    Server->On("GET", Collection + "gone.ics", Reply(200, {}, Ical));
    TCalDAVClient Client(Base, "ann", Password, false);
    const TCalDAVResources Found = Client.FetchEvents(Collection, EncodeDateTime(2025, 3, 1, 0, 0),
                                                      EncodeDateTime(2025, 4, 1, 13, 5, 9));
    ASSERT_EQ(Found.size(), 3u);
    EXPECT_EQ(Found[0].Href, Collection + "full.ics");
    EXPECT_EQ(Found[0].ETag, "\"1\"");
    EXPECT_EQ(Found[0].CalendarData, "BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n");
    EXPECT_EQ(Found[1].Href, Collection + "bare.ics");
    EXPECT_EQ(Found[1].ETag, "\"2\""); // the report's version, not the GET's
    EXPECT_EQ(Found[1].CalendarData, "  \r\n" + Ical);
    EXPECT_EQ(Found[2].Href, Collection + "gone.ics");
    EXPECT_EQ(Found[2].ETag, "");

    const auto Log = Requests();
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0].Header("depth"), "1");
    EXPECT_EQ(Log[0].Body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-query xmlns:d=\"DAV:\" "
              "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/></d:prop>"
              "<c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VEVENT\">"
              "<c:time-range start=\"20250301T000000Z\" end=\"20250401T130509Z\"/></c:comp-filter>"
              "</c:comp-filter></c:filter></c:calendar-query>");
    EXPECT_EQ(Log[1].Method, "GET");
    EXPECT_EQ(Log[1].Path, "/cal/work/bare.ics");
    EXPECT_EQ(Log[1].Body, "");
    ExpectOnlyHosts({Host});
}

TEST_F(CalDAVFixture, ReportFailuresTable)
{
    const std::string Collection = Base + "cal/work/";
    const std::string Bare = ResponseXml("/cal/work/bare.ics", "<d:getetag>\"2\"</d:getetag>");
    struct TCase {
        const char *Name;
        bool Tasks;
        TFixtureReply Report;
        TFixtureReply Get;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"event report 401", false, Reply(401), Reply(200),
         "The calendar server did not accept the username or password."},
        {"task report 401", true, Reply(401), Reply(200),
         "The calendar server did not accept the username or password."},
        {"event report 500", false, Reply(500), Reply(200), "Calendar download failed (HTTP 500)."},
        {"task report 200", true, Reply(200), Reply(200), "Task download failed (HTTP 200)."},
        {"event without href", false, MultiStatus(ResponseXml("", "<d:getetag/>")), Reply(200),
         "The calendar server returned an event without an address."},
        {"task without href", true, MultiStatus(ResponseXml("", "<d:getetag/>")), Reply(200),
         "The calendar server returned a task without an address."},
        {"event GET 404", false, MultiStatus(Bare), Reply(404),
         "Could not download a calendar event (HTTP 404)."},
        {"task GET 410", true, MultiStatus(Bare), Reply(410), "Could not download a task (HTTP 410)."},
        {"event GET not iCalendar", false, MultiStatus(Bare), Reply(200, {}, "<html>login</html>"),
         "The calendar server returned an event without usable calendar data."},
        {"task GET not iCalendar", true, MultiStatus(Bare), Reply(200, {}, ""),
         "The calendar server returned a task without usable calendar data."},
        {"an entry on another server", false,
         MultiStatus(ResponseXml("https://" + OtherHost + "/steal.ics", "<d:getetag>\"2\"</d:getetag>")),
         Reply(200), AnotherServer},
        {"DOCTYPE in the report", true,
         Reply(207, {}, "<!DOCTYPE d:multistatus><d:multistatus xmlns:d=\"DAV:\"/>"), Reply(200),
         "The calendar server returned unsupported XML."},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Server->ClearRoutes();
        Server->ClearRequests();
        Server->On("REPORT", Collection, Case.Report);
        Server->On("GET", Collection + "bare.ics", Case.Get);
        TCalDAVClient Client(Base, "ann", Password, false);
        EXPECT_EQ(ErrorOf([&] {
                      if (Case.Tasks)
                          Client.FetchTasks(Collection);
                      else
                          Client.FetchEvents(Collection, 45000.0, 45001.0);
                  }),
                  Case.Expected);
        ExpectOnlyHosts({Host});
    }
}

// ---- invitation support ------------------------------------------------------------------------

TEST_F(CalDAVFixture, InvitationSupportFromTheDAVHeader)
{
    struct TCase {
        TFixtureReply Answer;
        TInvitationSupport Expected;
    } Cases[] = {
        {Reply(200, {{"DAV", "1, 2, access-control, calendar-access"}, {"DAV", " Calendar-Auto-Schedule "}}),
         isAdvertised},
        {Reply(204, {{"DAV", "1,,calendar-auto-schedule"}}), isAdvertised},
        {Reply(200, {{"DAV", "1, 2, calendar-access, calendar-schedule"}}), isNotAdvertised},
        {Reply(200, {{"DAV", "calendar-auto-schedule-x"}}), isNotAdvertised},
        {Reply(200), isNotAdvertised},
        {Reply(404, {{"DAV", "calendar-auto-schedule"}}), isUnknown},
        {Reply(301, {{"DAV", "calendar-auto-schedule"}, {"Location", "/cal/moved/"}}),
         isUnknown}, // moved: 404
    };
    for (const TCase &Case : Cases) {
        Server->ClearRequests();
        Server->On("OPTIONS", Base + "cal/work/", Case.Answer);
        TCalDAVClient Client(Base, "ann", Password, false);
        EXPECT_EQ(Client.InvitationSupport(Base + "cal/work/"), Case.Expected) << Client.LastDAV();
        const auto Log = Requests();
        ASSERT_FALSE(Log.empty());
        EXPECT_EQ(Log[0].Method, "OPTIONS");
        EXPECT_EQ(Log[0].Body, "");
    }
}

TEST_F(CalDAVFixture, DetectInvitationSupportTable)
{
    const std::string Collection = Base + "cal/work/";
    const std::string Outbox =
        "<c:schedule-outbox-URL><d:href>/principals/ann/outbox/</d:href></c:schedule-outbox-URL>";
    const std::string Mailto = "<c:calendar-user-address-set><d:href>/principals/ann/</d:href>"
                               "<d:href>mailto:ann@example.test</d:href></c:calendar-user-address-set>";
    const std::string PrincipalRef =
        "<d:current-user-principal><d:href>/principals/ann/</d:href></d:current-user-principal>";
    struct TCase {
        const char *Name;
        TFixtureReply Collection;
        TFixtureReply WellKnown;
        TFixtureReply Principal;
        TInvitationSupport Expected;
        std::string Addresses; // what SchedulingAddresses gives or raises, "" when not asked
    };
    const TCase Cases[] = {
        {"principal with outbox and address", MultiStatus(ResponseXml("/cal/work/", PrincipalRef)),
         Reply(404), MultiStatus(ResponseXml("/principals/ann/", Outbox + Mailto)), isAdvertised,
         "/principals/ann/ mailto:ann@example.test"},
        {"the collection answers itself", MultiStatus(ResponseXml("/cal/work/", Outbox + Mailto)), Reply(500),
         Reply(500), isAdvertised, "/principals/ann/ mailto:ann@example.test"},
        {"principal found through the well-known address", MultiStatus(ResponseXml("/cal/work/", Outbox)),
         Redirect(301, "/principals/"), MultiStatus(ResponseXml("/principals/ann/", Outbox + Mailto)),
         isAdvertised, "/principals/ann/ mailto:ann@example.test"},
        {"no calendar-user address", MultiStatus(ResponseXml("/cal/work/", PrincipalRef)), Reply(404),
         MultiStatus(ResponseXml("/principals/ann/", Outbox)), isIncomplete,
         "The calendar server did not provide an organizer email address."},
        {"only a non-mailto address", MultiStatus(ResponseXml("/cal/work/", PrincipalRef)), Reply(404),
         MultiStatus(
             ResponseXml("/principals/ann/", Outbox + "<c:calendar-user-address-set><d:href>/principals/ann/"
                                                      "</d:href></c:calendar-user-address-set>")),
         isIncomplete, "/principals/ann/"},
        {"no outbox", MultiStatus(ResponseXml("/cal/work/", PrincipalRef)), Reply(404),
         MultiStatus(ResponseXml("/principals/ann/", Mailto)), isIncomplete,
         "This calendar server did not advertise invitation scheduling."},
        {"an outbox on another server", MultiStatus(ResponseXml("/cal/work/", PrincipalRef)), Reply(404),
         MultiStatus(ResponseXml("/principals/ann/", "<c:schedule-outbox-URL><d:href>https://" + OtherHost +
                                                         "/outbox/</d:href></c:schedule-outbox-URL>" +
                                                         Mailto)),
         isIncomplete, AnotherServer},
        {"scheduling PROPFIND refused", Reply(403), Reply(404), Reply(404), isIncomplete,
         "Could not check calendar invitation support (HTTP 403)."},
        {"two responses",
         MultiStatus(ResponseXml("/cal/work/", PrincipalRef) + ResponseXml("/cal/work/x", "")), Reply(404),
         Reply(404), isIncomplete, "The calendar server did not identify the scheduling account."},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Server->ClearRoutes();
        Server->ClearRequests();
        Server->On("OPTIONS", Collection,
                   Reply(200, {{"DAV", "1, calendar-access, calendar-auto-schedule"}}));
        Server->On("PROPFIND", Collection, Case.Collection);
        Server->On("PROPFIND", Base + ".well-known/caldav", Case.WellKnown);
        Server->On("PROPFIND", Base + "principals/", MultiStatus(ResponseXml("/principals/", PrincipalRef)));
        Server->On("PROPFIND", Base + "principals/ann/", Case.Principal);
        TCalDAVClient Client(Base, "ann", Password, false);
        EXPECT_EQ(Client.DetectInvitationSupport(Collection), Case.Expected);

        TCalDAVClient ForCollection(Collection, "ann", Password, false);
        std::string Got;
        try {
            for (const std::string &Address : ForCollection.SchedulingAddresses())
                Got += (Got.empty() ? "" : " ") + Address;
        } catch (const ECalDAV &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Case.Addresses);
        for (const TFixtureRequest &Request : Requests()) {
            if (Request.Method == "PROPFIND") {
                EXPECT_EQ(Request.Body,
                          "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
                          "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:current-user-principal/>"
                          "<c:calendar-user-address-set/><c:schedule-outbox-URL/></d:prop></d:propfind>");
            }
        }
        ExpectOnlyHosts({Host});
    }

    // Failures of the OPTIONS request itself reach the caller.
    Server->ClearRoutes();
    Server->On("OPTIONS", Collection, Reply(200, {{"X-Long", std::string(17000, 'h')}}));
    TCalDAVClient Client(Base, "ann", Password, false);
    EXPECT_EQ(
        ErrorOf([&] { Client.DetectInvitationSupport(Collection); }).rfind("Calendar connection failed: ", 0),
        0u);
    EXPECT_EQ(ErrorOf([&] { Client.DetectInvitationSupport("https://" + OtherHost + "/cal/"); }),
              "Invalid calendar server address.");
}

} // namespace
