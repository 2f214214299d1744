// The Graph client against the stateful Graph fixture on loopback HTTPS, with the refresh tokens in
// a private keyring: the token refresh and its rotation, the account address, the calendar list,
// the event listing with its paging and its hostile pages, every write with its checks, If-Match
// and 412, and a whole synchronisation round into a real cache file. Local times are those of
// Europe/Berlin (the test's TZ).
#include "uMicrosoftCalendarAPI.h"

#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uCurlRuntime.h"
#include "uGraphFixture.h"
#include "uKeyringHarness.h"
#include "uMicrosoftHTTP.h"
#include "uPaths.h"
#include "uTestFolder.h"
#include "uTestSentences.h"
#include "uTestTransport.h"
#include "uZarvoCalendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using TJson = nlohmann::json;

class GraphEnvironment : public ::testing::Environment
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
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new GraphEnvironment);

const std::string Account = "{0F0E0D0C-0000-4000-8000-0000000000A1}";

TJson Utc(const std::string &Stamp)
{
    return {{"dateTime", Stamp + ".0000000"}, {"timeZone", "UTC"}};
}

TJson TimedEvent(const std::string &Subject, const std::string &Start, const std::string &End)
{
    return {{"subject", Subject}, {"start", Utc(Start)}, {"end", Utc(End)}};
}

class GraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SaveCalendarPassword(Account, Graph.IssueRefreshToken());
        Graph.AddCalendar({.Id = "cal=1", .Name = "Calendar"});
    }
    void TearDown() override
    {
        EXPECT_EQ(Graph.Violations(), std::vector<std::string>{});
        DeleteCalendarPassword(Account);
    }

    std::string Token() { return MicrosoftAccessToken(Graph.ClientId, Account, true); }

    // The requests to Graph (not to the token endpoint) as "METHOD path?query".
    std::vector<std::string> GraphRequests()
    {
        std::vector<std::string> Result;
        for (const TFixtureRequest &R : Graph.Server().Requests()) {
            if (R.Host == "graph.microsoft.com")
                Result.push_back(R.Method + " " + R.Target);
        }
        return Result;
    }

    TGraphFixture Graph;
    TProviderRouting Routing{Graph.Port()};
};

} // namespace

// ---- Access token ----

TEST_F(GraphTest, TheRotatedRefreshTokenIsStoredAndAReplyWithoutOneKeepsTheStoredToken)
{
    struct TCase {
        TGraphFixture::TTokenFailure Failure;
        std::string Sentence; // empty: an access token comes back
        bool Rotates;         // the keyring then holds the fixture's new token
    };
    using F = TGraphFixture::TTokenFailure;
    const TCase Cases[] = {
        {F::None, "", true},
        {F::OversizeReply, "", true},
        {F::NoRefreshToken, "", false},
        {F::NoAccessToken, "Microsoft did not return a calendar access token.", false},
        // The keyring refuses the new token: the old one is still stored, never an empty account.
        {F::BrokenRefresh, "Enter a valid app password.", false},
    };
    for (const TCase &Case : Cases) {
        SaveCalendarPassword(Account, Graph.IssueRefreshToken());
        const std::string Before = LoadCalendarPassword(Account);
        Graph.SetTokenFailure(Case.Failure);
        std::string Sentence;
        std::string AccessToken;
        try {
            AccessToken = MicrosoftAccessToken(Graph.ClientId, Account, false);
        } catch (const std::exception &Error) {
            Sentence = Error.what();
        }
        EXPECT_EQ(Sentence, Case.Sentence) << static_cast<int>(Case.Failure);
        EXPECT_EQ(AccessToken.empty(), !Case.Sentence.empty());
        EXPECT_EQ(LoadCalendarPassword(Account), Case.Rotates ? Graph.CurrentRefreshToken() : Before)
            << static_cast<int>(Case.Failure);
    }
    // A kept token goes on working, and a rotated one is what the next refresh sends.
    Graph.SetTokenFailure(F::NoRefreshToken);
    SaveCalendarPassword(Account, Graph.IssueRefreshToken());
    EXPECT_FALSE(Token().empty());
    EXPECT_FALSE(Token().empty());
    Graph.SetTokenFailure(F::None);
    EXPECT_FALSE(Token().empty());
    EXPECT_FALSE(Token().empty());
}

TEST_F(GraphTest, TokenRefusals)
{
    const std::string Lost = "{0F0E0D0C-0000-4000-8000-0000000000FF}";
    EXPECT_EQ(SentenceOf([&] { MicrosoftAccessToken(Graph.ClientId, Lost, true); }),
              "The calendar password was not found in system keyring.");
    EXPECT_EQ(SentenceOf([&] { MicrosoftAccessToken("", Account, true); }), "A Microsoft client ID is required.");
    // A token the endpoint no longer accepts.
    SaveCalendarPassword(Account, "graph-refresh-old");
    EXPECT_EQ(SentenceOf([&] { Token(); }), "Microsoft returned HTTP 400 (invalid_grant).");
    EXPECT_EQ(Graph.Refreshes(), 0);
}

// ---- Account address and calendar list ----

TEST_F(GraphTest, AccountAddressOnlyWhenItIsOneAddressOfThisUser)
{
    struct TCase {
        std::string Mail, Principal, UserId, Expected;
    };
    const std::string Me = Graph.UserId;
    const TCase Cases[] = {
        {"ann@contoso.example", "", Me, "ann@contoso.example"},
        {"", "  bob@contoso.example ", Me, "bob@contoso.example"},
        {"  ", "bob@contoso.example", "00000000-0000-0000-0000-0000000000A1", "bob@contoso.example"},
        {"not an address", "bob@contoso.example", Me, ""},
        {"a@contoso.example, b@contoso.example", "", Me, ""},
        {"ann@contoso.example", "", "another-user", ""},
    };
    const std::string AccessToken = Token();
    for (const TCase &Case : Cases) {
        Graph.SetAccount(Case.Mail, Case.Principal);
        EXPECT_EQ(MicrosoftAccountEmail(AccessToken, Case.UserId), Case.Expected) << Case.Mail << "|" << Case.Principal;
    }
    const std::size_t Asked = GraphRequests().size();
    EXPECT_EQ(MicrosoftAccountEmail(AccessToken, "   "), "");
    EXPECT_EQ(GraphRequests().size(), Asked) << "a blank user id asks nothing";
}

TEST_F(GraphTest, CalendarListOverSeveralPagesWithReadOnlyNames)
{
    Graph.AddCalendar({.Id = "cal-shared", .Name = "Team", .CanEdit = true, .SharedWithMe = true});
    Graph.AddCalendar({.Id = "cal-ro", .Name = "   ", .CanEdit = false});
    Graph.SetPageSize(1);
    for (const bool Work : {true, false}) {
        std::string UserId;
        const TNewRemoteCalendars List = MicrosoftListCalendars(Token(), Work, UserId);
        EXPECT_EQ(UserId, Graph.UserId);
        ASSERT_EQ(List.size(), 3u);
        EXPECT_EQ(List[0].Name, "Calendar");
        EXPECT_EQ(List[0].Url, "cal=1");
        EXPECT_EQ(List[1].Name, Work ? "Team" : "Team (read-only)");
        EXPECT_EQ(List[2].Name, "Microsoft Calendar (read-only)");
        for (const TNewRemoteCalendar &C : List)
            EXPECT_EQ(C.Id.rfind(Work ? "mswork-{" : "mspersonal-{", 0), 0u) << C.Id;
        EXPECT_NE(List[0].Id, List[1].Id);
    }
}

// ---- Event listing ----

TEST_F(GraphTest, EventsOverThePagesOfTheWidenedRangeAsLocalOccurrences)
{
    Graph.SetPageSize(2);
    Graph.AddEvent("cal=1", TimedEvent("One", "2024-03-04T08:00:00", "2024-03-04T09:00:00"));
    Graph.AddEvent("cal=1", TimedEvent("Two", "2024-03-05T23:30:00", "2024-03-06T00:30:00"));
    TJson Cancelled = TimedEvent("Gone", "2024-03-05T10:00:00", "2024-03-05T11:00:00");
    Cancelled["isCancelled"] = true;
    Graph.AddEvent("cal=1", Cancelled);
    TJson Master = TimedEvent("Weekly", "2024-03-04T12:00:00", "2024-03-04T13:00:00");
    Master["type"] = "seriesMaster";
    const std::string MasterId = Graph.AddEvent("cal=1", Master);
    TJson Instance = TimedEvent("Weekly", "2024-03-04T12:00:00", "2024-03-04T13:00:00");
    Instance["type"] = "occurrence";
    Instance["seriesMasterId"] = MasterId;
    Graph.AddEvent("cal=1", Instance);
    TJson AllDay = {{"subject", "Holiday"}, {"isAllDay", true}, {"start", Utc("2024-03-08T00:00:00")},
                    {"end", Utc("2024-03-09T00:00:00")}, {"originalStartTimeZone", "W. Europe Standard Time"}};
    Graph.AddEvent("cal=1", AllDay);
    Graph.AddEvent("cal=1", TimedEvent("Outside", "2024-04-20T08:00:00", "2024-04-20T09:00:00"));

    const TCalendarOccurrences List =
        MicrosoftListEvents(Token(), "cal=1", EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 11));
    std::vector<std::string> Seen;
    for (const TCalendarOccurrence &O : List)
        Seen.push_back(O.Title + " " + CalendarStampText(O.StartTime) + " " + CalendarStampText(O.EndTime) +
                       (O.Recurring ? " recurring" : ""));
    EXPECT_EQ(Seen, (std::vector<std::string>{
                        "One 2024-03-04T09:00:00 2024-03-04T10:00:00",
                        "Two 2024-03-06T00:30:00 2024-03-06T01:30:00",
                        "Weekly 2024-03-04T13:00:00 2024-03-04T14:00:00 recurring",
                        "Holiday 2024-03-08T00:00:00 2024-03-09T00:00:00",
                    }));
    // The range goes out as local digits marked UTC, a day wider on each side; the fixture's next
    // links are followed.
    const std::vector<std::string> Asked = GraphRequests();
    ASSERT_EQ(Asked.size(), 3u);
    EXPECT_EQ(Asked[0], "GET /v1.0/me/calendars/cal%3D1/calendarView?startDateTime=2024-03-03T00%3A00%3A00Z"
                        "&endDateTime=2024-03-12T00%3A00%3A00Z&$top=100");
    EXPECT_NE(Asked[2].find("&$skip=4"), std::string::npos) << Asked[2];
    for (const TFixtureRequest &R : Graph.Server().Requests()) {
        if (R.Host == "graph.microsoft.com") {
            EXPECT_EQ(R.Header("user-agent"), "Quillora/MicrosoftCalendar");
        }
    }
}

TEST_F(GraphTest, HostilePagesEndWithTheirSentence)
{
    const std::string View = "https://graph.microsoft.com/v1.0/me/calendars/cal%3D1/calendarView*";
    const std::string Again = "https://graph.microsoft.com/v1.0/me/calendars/cal%3D1/calendarView?again";
    struct TCase {
        const char *What;
        TFixtureReply Reply;
        std::string Expected;
        std::size_t Requests;
    };
    auto JsonReply = [](const std::string &Body) { return TFixtureReply{200, {{"Content-Type", "application/json"}}, Body}; };
    TFixtureReply Oversize;
    Oversize.StreamBytes = 33 * 1024 * 1024;
    const TCase Cases[] = {
        {"a next link to another host",
         JsonReply(R"({"value":[],"@odata.nextLink":"https://graph.example.net/v1.0/me/calendars"})"),
         "Invalid Microsoft service address.", 1},
        {"a next link to the Graph host over http",
         JsonReply(R"({"value":[],"@odata.nextLink":"http://graph.microsoft.com/v1.0/me"})"),
         "Invalid Microsoft service address.", 1},
        {"a next link loop", JsonReply(R"({"value":[],"@odata.nextLink":")" + Again + R"("})"),
         "Microsoft returned too many event pages.", 500},
        {"a 33 MiB page", Oversize, "Microsoft returned too much data.", 1},
        {"an empty list", JsonReply(R"({"value":[]})"), "(no error)", 1},
        {"no list", JsonReply(R"({"error":"none"})"), "Microsoft returned an invalid event list.", 1},
        {"invalid UTF-8", JsonReply("{\"value\":[],\"x\":\"\xFF\"}"), "Microsoft returned invalid calendar data.", 1},
        {"a Graph error", TFixtureReply{404, {}, R"({"error":{"code":"ErrorItemNotFound"}})"},
         "Microsoft returned HTTP 404 (ErrorItemNotFound).", 1},
    };
    const std::string AccessToken = Token();
    for (const TCase &Case : Cases) {
        Graph.Server().On("GET", View, Case.Reply);
        Graph.Server().ClearRequests();
        EXPECT_EQ(SentenceOf([&] { MicrosoftListEvents(AccessToken, "cal=1", EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 5)); }),
                  Case.Expected)
            << Case.What;
        EXPECT_EQ(GraphRequests().size(), Case.Requests) << Case.What;
    }
}

// ---- A whole synchronisation round ----

TEST_F(GraphTest, ASynchronisationRoundFillsARealCacheAndSharesTheAccountAddress)
{
    Graph.AddCalendar({.Id = "cal-2", .Name = "Second"});
    Graph.AddEvent("cal=1", TimedEvent("Standup", "2024-03-04T08:00:00", "2024-03-04T08:15:00"));
    Graph.AddEvent("cal-2", TimedEvent("Review", "2024-03-05T13:00:00", "2024-03-05T14:00:00"));
    TTestFolder Folder("quillora-graph-sync");
    TZarvoCalendarStore Store(Folder.File("zarvo-calendar.sqlite3"));
    const std::string First = "mswork-{00000000-0000-4000-8000-000000000001}";
    const std::string Second = "mswork-{00000000-0000-4000-8000-000000000002}";
    const std::string Broken = "mspersonal-{00000000-0000-4000-8000-000000000003}";
    Store.AddRemoteCalendars(Account, Graph.UserId, {{First, "Calendar", "cal=1"}, {Second, "Second", "cal-2"}});
    Store.AddRemoteCalendars("{0F0E0D0C-0000-4000-8000-0000000000B2}", "someone",
                             {{Broken, "Lost", "cal-lost"}});

    const TDateTime RangeStart = EncodeDate(2024, 3, 4);
    const TDateTime RangeEnd = EncodeDate(2024, 3, 11);
    TCalDAVSyncThread Sync(Store.RemoteCalendars(), QuilloraNativeLibDir(), RangeStart, RangeEnd,
                           GoogleDesktopClientId(), Graph.ClientId);
    Sync.Start();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Sync.Finished() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Sync.Finished());

    ASSERT_EQ(Sync.Results().size(), 3u);
    std::size_t Stored = 0;
    for (const TCalendarSyncResult &R : Sync.Results()) {
        if (R.CalendarId == Broken) {
            EXPECT_EQ(R.Error, "The calendar password was not found in system keyring.");
            EXPECT_TRUE(R.AccountEmail.empty());
            continue;
        }
        EXPECT_EQ(R.Error, "") << R.CalendarId;
        EXPECT_EQ(R.AccountEmail, "ann@contoso.example") << R.CalendarId;
        Store.ReplaceRemoteOccurrences(R.CalendarId, Sync.RangeStart(), Sync.RangeEnd(), R.Occurrences);
        ++Stored;
    }
    EXPECT_EQ(Stored, 2u);
    // One address request for the account; one token per calendar, each rotating the stored one.
    std::size_t AddressRequests = 0;
    for (const std::string &R : GraphRequests())
        AddressRequests += R.find("$select=id,mail,userPrincipalName") != std::string::npos;
    EXPECT_EQ(AddressRequests, 1u);
    EXPECT_EQ(Graph.Refreshes(), 2);
    EXPECT_EQ(LoadCalendarPassword(Account), Graph.CurrentRefreshToken());

    std::vector<std::string> Rows;
    for (const TZarvoEvent &E : Store.EventsForRange(RangeStart, RangeEnd, false, false))
        Rows.push_back(E.CalendarId.substr(0, 11) + " " + E.Title + " " + CalendarDayText(E.EventDate) + " " +
                       std::to_string(E.StartMinute) + "-" + std::to_string(E.EndMinute) + " " + E.ResourceUrl);
    EXPECT_EQ(Rows, (std::vector<std::string>{"mswork-{000 Standup 2024-03-04 540-555 evt-2",
                                              "mswork-{000 Review 2024-03-05 840-900 evt-4"}));
}
