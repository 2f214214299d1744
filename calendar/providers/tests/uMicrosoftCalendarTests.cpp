// The Graph client against the stateful Graph fixture on loopback HTTPS, with the refresh tokens in
// a private keyring: the token refresh and its rotation, the account address, the calendar list,
// the event listing with its paging and its hostile pages, every write with its checks, If-Match
// and 412, and a whole synchronisation round into a real cache file. Local times are those of
// Europe/Berlin (the test's TZ).
#include "uCurlKeyringEnvironment.h"
#include "uMicrosoftCalendarAPI.h"

#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uCalendarRecurrence.h"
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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using TJson = nlohmann::json;

// GoogleTest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialisation, before the tests start.
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new TCurlKeyringEnvironment);

// The tests share this keyring account. SetUp stores a token under it and TearDown removes it.
const std::string Account = "{0F0E0D0C-0000-4000-8000-0000000000A1}";

// Builds Graph's date object, with seven fractional digits and the zone beside the time instead of
// inside the text. Stamp must therefore come without a fraction or a zone suffix.
TJson Utc(const std::string &Stamp)
{
    return {{"dateTime", Stamp + ".0000000"}, {"timeZone", "UTC"}};
}

TJson TimedEvent(const std::string &Subject, const std::string &Start, const std::string &End)
{
    return {{"subject", Subject}, {"start", Utc(Start)}, {"end", Utc(End)}};
}

// Each test gets its own fixture server, one calendar and a refresh token that the fixture has
// issued. The "=" in the calendar id is deliberate: it has to appear as %3D in request paths, so a
// client that forgets to encode ids fails.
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
        // Checked after every test, so a request the fixture objects to fails the test even when
        // the replies looked right.
        EXPECT_EQ(Graph.Violations(), std::vector<std::string>{});
        DeleteCalendarPassword(Account);
    }

    // Runs a real refresh with the stored token. When the fixture rotates tokens, the call also
    // replaces the keyring item, so a later call depends on the earlier one having stored its
    // result.
    std::string Token() { return MicrosoftAccessToken(Graph.ClientId, Account, true); }

    // The requests to Graph (not to the token endpoint) as "METHOD path?query".
    std::vector<std::string> GraphRequests()
    {
        // The token endpoint is left out by host, so the expected request lists don't depend on
        // how many refreshes a test made.
        std::vector<std::string> Result;
        for (const TFixtureRequest &R : Graph.Server().Requests()) {
            if (R.Host == "graph.microsoft.com")
                Result.push_back(R.Method + " " + R.Target);
        }
        return Result;
    }

    // The order of these two members matters: members are built in declaration order, and Routing
    // needs the port of a Graph that already exists. They are destroyed in reverse, so the routing
    // ends before the server does.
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
    // OversizeReply counts as a full success, rotation included. NoRefreshToken succeeds too but
    // leaves the keyring alone. The last two rows fail, and neither may cost the user the token
    // already stored.
    const TCase Cases[] = {
        {F::None, "", true},
        {F::OversizeReply, "", true},
        {F::NoRefreshToken, "", false},
        {F::NoAccessToken, "Microsoft did not return a calendar access token.", false},
        // The keyring refuses the new token: the old one is still stored, never an empty account.
        {F::BrokenRefresh, "Enter a valid app password.", false},
    };
    for (const TCase &Case : Cases) {
        // A fresh token for each case keeps one failure mode from affecting the next. Before
        // records what the keyring holds, for the cases that must leave it unchanged.
        SaveCalendarPassword(Account, Graph.IssueRefreshToken());
        const std::string Before = LoadCalendarPassword(Account);
        Graph.SetTokenFailure(Case.Failure);
        std::string Sentence;
        std::string AccessToken;
        try {
            // Caught here instead of through SentenceOf so that an empty Sentence means success
            // and matches the table directly.
            AccessToken = MicrosoftAccessToken(Graph.ClientId, Account, false);
        } catch (const std::exception &Error) {
            Sentence = Error.what();
        }
        EXPECT_EQ(Sentence, Case.Sentence) << static_cast<int>(Case.Failure);
        EXPECT_EQ(AccessToken.empty(), !Case.Sentence.empty());
        // This is checked for failed refreshes as well: an exception must not leave a
        // half-replaced or empty item behind.
        EXPECT_EQ(LoadCalendarPassword(Account), Case.Rotates ? Graph.CurrentRefreshToken() : Before)
            << static_cast<int>(Case.Failure);
    }
    // A kept token goes on working, and a rotated one is what the next refresh sends.
    Graph.SetTokenFailure(F::NoRefreshToken);
    // Two refreshes without a new token must both work with this one. After the switch to None,
    // the first call sends it once more and stores the replacement, and the second succeeds only
    // if that replacement was really saved.
    SaveCalendarPassword(Account, Graph.IssueRefreshToken());
    EXPECT_FALSE(Token().empty());
    EXPECT_FALSE(Token().empty());
    Graph.SetTokenFailure(F::None);
    EXPECT_FALSE(Token().empty());
    EXPECT_FALSE(Token().empty());
}

TEST_F(GraphTest, TokenRefusals)
{
    // No keyring item exists under this account, so the call fails on the missing password.
    const std::string Lost = "{0F0E0D0C-0000-4000-8000-0000000000FF}";
    EXPECT_EQ(SentenceOf([&] { MicrosoftAccessToken(Graph.ClientId, Lost, true); }),
              "The calendar password was not found in system keyring.");
    EXPECT_EQ(SentenceOf([&] { MicrosoftAccessToken("", Account, true); }),
              "A Microsoft client ID is required.");
    // A token the endpoint no longer accepts.
    SaveCalendarPassword(Account, "graph-refresh-old");
    EXPECT_EQ(SentenceOf([&] { Token(); }), "Microsoft returned HTTP 400 (invalid_grant).");
    // The fixture's refresh count stays at zero, as neither the two local refusals nor the HTTP
    // 400 is a completed refresh.
    EXPECT_EQ(Graph.Refreshes(), 0);
}

// ---- Account address and calendar list ----

TEST_F(GraphTest, AccountAddressOnlyWhenItIsOneAddressOfThisUser)
{
    struct TCase {
        std::string Mail, Principal, UserId, Expected;
    };
    const std::string Me = Graph.UserId;
    // The mail address comes first, and the principal name stands in only when the mail is blank;
    // both are trimmed. Mail that is present but malformed doesn't fall back: "not an address"
    // gives an empty result although the principal name is good. Two addresses in one field, or
    // another user's id, also give nothing.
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
        EXPECT_EQ(MicrosoftAccountEmail(AccessToken, Case.UserId), Case.Expected)
            << Case.Mail << "|" << Case.Principal;
    }
    // Remembers the count so that the blank user id can be shown to return without a request. An
    // empty result alone wouldn't prove that.
    const std::size_t Asked = GraphRequests().size();
    EXPECT_EQ(MicrosoftAccountEmail(AccessToken, "   "), "");
    EXPECT_EQ(GraphRequests().size(), Asked) << "a blank user id asks nothing";
}

TEST_F(GraphTest, CalendarListOverSeveralPagesWithReadOnlyNames)
{
    Graph.AddCalendar({.Id = "cal-shared", .Name = "Team", .CanEdit = true, .SharedWithMe = true});
    // This calendar tests two rules at once: a blank name is replaced by "Microsoft Calendar", and
    // a calendar that can't be edited gets the read-only suffix.
    Graph.AddCalendar({.Id = "cal-ro", .Name = "   ", .CanEdit = false});
    // With one calendar per page, the three calendars arrive only if the client follows the next
    // links.
    Graph.SetPageSize(1);
    // The account kind changes two things. A calendar shared with a personal account is marked
    // read-only even though the server says it can be edited, and the generated ids begin with
    // "mspersonal-{" instead of "mswork-{".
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
        // The local ids are generated per calendar, so two calendars from one listing must not
        // share one.
        EXPECT_NE(List[0].Id, List[1].Id);
    }
}

// ---- Event listing ----

TEST_F(GraphTest, EventsOverThePagesOfTheWidenedRangeAsLocalOccurrences)
{
    Graph.SetPageSize(2);
    Graph.AddEvent("cal=1", TimedEvent("One", "2024-03-04T08:00:00", "2024-03-04T09:00:00"));
    // Berlin is one hour ahead of UTC in March, so 23:30 on the 5th becomes 00:30 on the 6th. The
    // row shows that the day moves along with the hour.
    Graph.AddEvent("cal=1", TimedEvent("Two", "2024-03-05T23:30:00", "2024-03-06T00:30:00"));
    TJson Cancelled = TimedEvent("Gone", "2024-03-05T10:00:00", "2024-03-05T11:00:00");
    // A cancelled event still comes from the server inside the range, and the client has to drop
    // it.
    Cancelled["isCancelled"] = true;
    Graph.AddEvent("cal=1", Cancelled);
    TJson Master = TimedEvent("Weekly", "2024-03-04T12:00:00", "2024-03-04T13:00:00");
    // The master and its first occurrence have the same times. "Weekly" must appear once, from the
    // occurrence, or the meeting would show twice on that day.
    Master["type"] = "seriesMaster";
    const std::string MasterId = Graph.AddEvent("cal=1", Master);
    TJson Instance = TimedEvent("Weekly", "2024-03-04T12:00:00", "2024-03-04T13:00:00");
    Instance["type"] = "occurrence";
    Instance["seriesMasterId"] = MasterId;
    Graph.AddEvent("cal=1", Instance);
    // An all-day event marks whole days, so its midnights must stay midnights. Converting them
    // like the timed events would make it 01:00 to 01:00 and spread it over two days.
    TJson AllDay = {{"subject", "Holiday"},
                    {"isAllDay", true},
                    {"start", Utc("2024-03-08T00:00:00")},
                    {"end", Utc("2024-03-09T00:00:00")},
                    {"originalStartTimeZone", "W. Europe Standard Time"}};
    Graph.AddEvent("cal=1", AllDay);
    Graph.AddEvent("cal=1", TimedEvent("Outside", "2024-04-20T08:00:00", "2024-04-20T09:00:00"));

    // The end day is exclusive. The request below goes from 3 to 12 March, because local days
    // don't line up with UTC days and events near the edges would be missed with the exact range.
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
    // With two events per page the third request skips four, which shows that the server's own
    // link was used and not a page address built by the client.
    EXPECT_NE(Asked[2].find("&$skip=4"), std::string::npos) << Asked[2];
    for (const TFixtureRequest &R : Graph.Server().Requests()) {
        if (R.Host == "graph.microsoft.com") {
            EXPECT_EQ(R.Header("user-agent"), "Quillora/MicrosoftCalendar");
        }
    }
}

TEST_F(GraphTest, HostilePagesEndWithTheirSentence)
{
    // The star makes the prepared reply answer the view with whatever query follows. The loop case
    // needs this, since its second request has a different query from the first.
    const std::string View = "https://graph.microsoft.com/v1.0/me/calendars/cal%3D1/calendarView*";
    // The page served at this address names the same address as its next link, so following it
    // would go on without end.
    const std::string Again = "https://graph.microsoft.com/v1.0/me/calendars/cal%3D1/calendarView?again";
    struct TCase {
        const char *What;
        TFixtureReply Reply;
        std::string Expected;
        std::size_t Requests;
    };
    auto JsonReply = [](const std::string &Body) {
        return TFixtureReply{200, {{"Content-Type", "application/json"}}, Body};
    };
    TFixtureReply Oversize;
    // The reply is described by its length, 33 * 1024 * 1024 = 34603008 bytes, so the test needn't
    // hold such a body in a string.
    Oversize.StreamBytes = 33 * 1024 * 1024;
    // Requests is the number of calls to the Graph host before the client gives up. A next link to
    // another host or to plain http is refused before it is followed, so the count stays at one.
    // The loop is cut off after 500 pages.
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
        {"invalid UTF-8", JsonReply("{\"value\":[],\"x\":\"\xFF\"}"),
         "Microsoft returned invalid calendar data.", 1},
        {"a Graph error", TFixtureReply{404, {}, R"({"error":{"code":"ErrorItemNotFound"}})"},
         "Microsoft returned HTTP 404 (ErrorItemNotFound).", 1},
    };
    // One access token serves every case, so the replies under test are the only thing that
    // changes.
    const std::string AccessToken = Token();
    for (const TCase &Case : Cases) {
        // The new reply takes over from the one of the previous case, and the request list is
        // emptied so that the count belongs to this case alone.
        Graph.Server().On("GET", View, Case.Reply);
        Graph.Server().ClearRequests();
        EXPECT_EQ(SentenceOf([&] {
                      MicrosoftListEvents(AccessToken, "cal=1", EncodeDate(2024, 3, 4),
                                          EncodeDate(2024, 3, 5));
                  }),
                  Case.Expected)
            << Case.What;
        EXPECT_EQ(GraphRequests().size(), Case.Requests) << Case.What;
    }
}

// ---- A whole synchronisation round ----

TEST_F(GraphTest, ASynchronisationRoundFillsARealCacheAndSharesTheAccountAddress)
{
    // Four calendars on two accounts: two that work, one the server doesn't know and one whose
    // account has no stored token. The round has to carry on past both failures.
    Graph.AddCalendar({.Id = "cal-2", .Name = "Second"});
    Graph.AddEvent("cal=1", TimedEvent("Standup", "2024-03-04T08:00:00", "2024-03-04T08:15:00"));
    Graph.AddEvent("cal-2", TimedEvent("Review", "2024-03-05T13:00:00", "2024-03-05T14:00:00"));
    // Declared before the store, so the folder outlives the database file that is open inside it.
    TTestFolder Folder("quillora-graph-sync");
    TZarvoCalendarStore Store(Folder.File("zarvo-calendar.sqlite3"));
    const std::string First = "mswork-{00000000-0000-4000-8000-000000000001}";
    const std::string Second = "mswork-{00000000-0000-4000-8000-000000000002}";
    const std::string Broken = "mspersonal-{00000000-0000-4000-8000-000000000003}";
    // Fetched first (the registrations come ordered by id): it fails, so the next asks for itself.
    const std::string Gone = "mswork-{00000000-0000-4000-8000-000000000000}";
    Store.AddRemoteCalendars(
        Account, Graph.UserId,
        {{First, "Calendar", "cal=1"}, {Second, "Second", "cal-2"}, {Gone, "Gone", "cal-gone"}});
    // No password is saved for this second account, so its calendar fails before it can reach
    // Graph.
    Store.AddRemoteCalendars("{0F0E0D0C-0000-4000-8000-0000000000B2}", "someone",
                             {{Broken, "Lost", "cal-lost"}});

    const TDateTime RangeStart = EncodeDate(2024, 3, 4);
    const TDateTime RangeEnd = EncodeDate(2024, 3, 11);
    // The thread gets the list of registrations and hands back results. Writing them into the
    // store is left to this test, further down.
    TCalDAVSyncThread Sync(Store.RemoteCalendars(), QuilloraNativeLibDir(), RangeStart, RangeEnd,
                           GoogleDesktopClientId(), Graph.ClientId);
    Sync.Start();
    // The deadline turns a round that hangs into a failed assertion after 60 seconds. A steady
    // clock isn't affected by changes to the system time.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Sync.Finished() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Sync.Finished());

    ASSERT_EQ(Sync.Results().size(), 4u);
    // Returns the number of results when the id is not there. A missing Gone would then fail the
    // strict comparison below instead of passing unnoticed.
    const auto Position = [&](const std::string &Id) {
        std::size_t I = 0;
        while (I < Sync.Results().size() && Sync.Results()[I].CalendarId != Id)
            ++I;
        return I;
    };
    // The address check further down depends on this order: the failing calendar comes first on
    // the account, and its failure must not keep the next one from asking for the address.
    ASSERT_LT(Position(Gone), Position(First));
    std::size_t Stored = 0;
    for (const TCalendarSyncResult &R : Sync.Results()) {
        if (R.CalendarId == Gone) {
            EXPECT_EQ(R.Error, "Microsoft returned HTTP 404 (ErrorItemNotFound).");
            EXPECT_TRUE(R.Occurrences.empty());
            continue;
        }
        if (R.CalendarId == Broken) {
            EXPECT_EQ(R.Error, "The calendar password was not found in system keyring.");
            // Without a token there is no address to ask for, so the field stays empty and isn't
            // filled from the other account.
            EXPECT_TRUE(R.AccountEmail.empty());
            continue;
        }
        EXPECT_EQ(R.Error, "") << R.CalendarId;
        EXPECT_EQ(R.AccountEmail, "ann@contoso.example") << R.CalendarId;
        // The thread's own range is used, so the part of the cache that is replaced is the part
        // that was fetched.
        Store.ReplaceRemoteOccurrences(R.CalendarId, Sync.RangeStart(), Sync.RangeEnd(), R.Occurrences);
        ++Stored;
    }
    // Guards the loop above: it would also pass if results were skipped or an id were wrong.
    EXPECT_EQ(Stored, 2u);
    // One address request for the account; one token per calendar, each rotating the stored one.
    std::size_t AddressRequests = 0;
    // The comparison gives a bool, which adds one for each request that asks for the address
    // fields.
    for (const std::string &R : GraphRequests())
        AddressRequests += R.find("$select=id,mail,userPrincipalName") != std::string::npos;
    EXPECT_EQ(AddressRequests, 1u);
    // Three calendars belong to the account with a token, and the failing one is among them
    // because its token was fetched before the 404. The calendar without a password adds nothing.
    EXPECT_EQ(Graph.Refreshes(), 3);
    EXPECT_EQ(LoadCalendarPassword(Account), Graph.CurrentRefreshToken());

    std::vector<std::string> Rows;
    // Reads back through the store to show that the times survived as local minutes of the day:
    // 08:00 UTC is 09:00 in Berlin, 9 * 60 = 540, and the quarter hour ends at 555. The id is cut
    // to 11 characters to keep the rows short.
    for (const TZarvoEvent &E : Store.EventsForRange(RangeStart, RangeEnd, false, false))
        Rows.push_back(E.CalendarId.substr(0, 11) + " " + E.Title + " " + CalendarDayText(E.EventDate) + " " +
                       std::to_string(E.StartMinute) + "-" + std::to_string(E.EndMinute) + " " +
                       E.ResourceUrl);
    EXPECT_EQ(Rows, (std::vector<std::string>{"mswork-{000 Standup 2024-03-04 540-555 evt-2",
                                              "mswork-{000 Review 2024-03-05 840-900 evt-4"}));
}

// ---- Writing ----

namespace
{

// A Windows zone name, as Graph uses for recurring events. It stands for the same wall clock as
// the test's Europe/Berlin.
const std::string Zone = "W. Europe Standard Time";

class GraphWriteTest : public GraphTest
{
protected:
    // A single 09:00-10:30 event on 1 March 2024 (Berlin), with Ann invited.
    std::string AddSingle()
    {
        TJson Event = TimedEvent("Review", "2024-03-01T08:00:00", "2024-03-01T09:30:00");
        // The outer braces make a list with one guest in it. The accepted status is there so that
        // a later test can see whether an edit keeps it.
        Event["attendees"] = {{{"emailAddress", {{"name", "Ann"}, {"address", "ann@contoso.example"}}},
                               {"type", "required"},
                               {"status", {{"response", "accepted"}}}}};
        return Graph.AddEvent("cal=1", Event);
    }

    // The arguments of a save with defaults, so that a test names just what it changes. An empty
    // EventId means a new event. The defaults fit the event from AddSingle except for the end,
    // which is 10:00 here and 10:30 there.
    struct TSave {
        std::string EventId;
        std::string Subject = "Review";
        TDateTime Date = EncodeDate(2024, 3, 1);
        std::int32_t Start = 9 * 60, End = 10 * 60;
        std::vector<std::string> Guests;
        std::string Recurrence, WindowsZone, Series;
        TDateTime OrigStart = 0, OrigEnd = 0;
        bool Teams = false;
        std::string BodyText;
        bool Work = true;
    };
    void Save(const TSave &S)
    {
        // The flag for a new event is derived from the id, so a test can't pass an id together
        // with the flag or leave out both.
        MicrosoftSaveEvent(Graph.ClientId, Account, "cal=1", S.EventId, S.Subject, S.Work, S.Date, S.Start,
                           S.End, S.EventId.empty(), S.Guests, S.Recurrence, S.WindowsZone, S.Series,
                           S.OrigStart, S.OrigEnd, S.Teams, S.BodyText);
    }

    // The requests one write made, after what earlier steps asked.
    std::vector<std::string> WriteRequests(const std::function<void()> &Write)
    {
        // Clears first and reads afterwards, so the list holds what Write caused and nothing from
        // the setup.
        Graph.Server().ClearRequests();
        Write();
        return GraphRequests();
    }

    TJson LastBody()
    {
        // The write must be the last request made and must carry a JSON body. With no request
        // recorded, back() would have nothing to return.
        const std::vector<TFixtureRequest> All = Graph.Server().Requests();
        return TJson::parse(All.back().Body);
    }
};

} // namespace

TEST_F(GraphWriteTest, NewEventsGoToTheEventsCollectionWithoutAVersion)
{
    // A single event in UTC, with a guest, a Teams meeting as the server spells its provider, and
    // a meeting text.
    Graph.AddCalendar(
        {.Id = "cal-teams", .OnlineMeetingProviders = {"skypeForBusiness", "TeamsForBusiness"}});
    // Leaves the request list empty, so the comparison below covers this save alone.
    Graph.Server().ClearRequests();
    // The guest is given with a leading blank and is expected without it in the body. The two
    // zeros are the original start and end, which a new event doesn't have.
    MicrosoftSaveEvent(Graph.ClientId, Account, "cal-teams", "", "Kick-off", true, EncodeDate(2024, 3, 1),
                       540, 600, true, {" bob@contoso.example"}, "", "", "", 0, 0, true, "Join Zoom Meeting");
    // The order is part of the check: first whether the calendar may be written, then whether it
    // offers Teams, and the event is posted last. A refusal at either step leaves nothing on the
    // server.
    EXPECT_EQ(GraphRequests(), (std::vector<std::string>{
                                   "GET /v1.0/me/calendars/cal-teams?$select=canEdit,isSharedWithMe",
                                   "GET /v1.0/me/calendars/cal-teams?$select=allowedOnlineMeetingProviders",
                                   "POST /v1.0/me/calendars/cal-teams/events",
                               }));
    const TFixtureRequest Post = Graph.Server().Requests().back();
    // A new event has no earlier version to protect, so there is nothing to match against.
    EXPECT_FALSE(Post.HasHeader("if-match"));
    // Compared as text, so the order of the members counts as well. 09:00 in Berlin goes out as
    // 08:00 UTC, and the provider keeps the server's capital T.
    EXPECT_EQ(Post.Body,
              R"({"start":{"dateTime":"2024-03-01T08:00:00","timeZone":"UTC"},)"
              R"("end":{"dateTime":"2024-03-01T09:00:00","timeZone":"UTC"},"subject":"Kick-off",)"
              R"("body":{"contentType":"text","content":"Join Zoom Meeting"},)"
              R"("isOnlineMeeting":true,"onlineMeetingProvider":"TeamsForBusiness",)"
              R"("attendees":[{"emailAddress":{"address":"bob@contoso.example"},"type":"required"}]})");
    EXPECT_EQ(Graph.EventCount("cal-teams"), 1u);

    // A weekly event: local wall-clock times in the Windows zone and the recurrence object.
    TRecurrenceSpec Weekly;
    Weekly.Frequency = rfWeekly;
    const std::string Recurrence = RecurrenceMicrosoftJson(Weekly, EncodeDate(2024, 3, 4), Zone);
    // An end of 1440 minutes is midnight at the end of the day, so it has to be written as 00:00
    // on 5 March and not as 24:00 on the 4th. The start keeps the default of 09:00.
    Save({.Date = EncodeDate(2024, 3, 4), .End = 1440, .Recurrence = Recurrence, .WindowsZone = Zone});
    const TJson Body = LastBody();
    // A series is sent in wall-clock time with its zone and not in UTC. A meeting fixed in UTC
    // would move by an hour for the people attending when summer time begins.
    EXPECT_EQ(Body["start"], (TJson{{"dateTime", "2024-03-04T09:00:00"}, {"timeZone", Zone}}));
    EXPECT_EQ(Body["end"], (TJson{{"dateTime", "2024-03-05T00:00:00"}, {"timeZone", Zone}}));
    EXPECT_EQ(Body["recurrence"], TJson::parse(Recurrence));
    EXPECT_FALSE(Body.contains("attendees"));
}

TEST_F(GraphWriteTest, RefusalsBeforeAnyRequest)
{
    // A real event, so the refusals can't be explained by an id that doesn't exist.
    const std::string Id = AddSingle();
    struct TCase {
        const char *What;
        std::function<void()> Write;
        const char *Sentence;
    };
    // These mistakes can be recognised from the arguments alone. The sentences are the whole
    // answer the user gets, so each is compared in full.
    const TCase Cases[] = {
        {"a meeting on an existing event", [&] { Save({.EventId = Id, .Teams = true}); },
         "A meeting can only be added to a new event."},
        {"meeting text on an existing event", [&] { Save({.EventId = Id, .BodyText = "Zoom"}); },
         "A meeting can only be added to a new event."},
        {"a recurrence on an existing event",
         [&] { Save({.EventId = Id, .Recurrence = "{}", .WindowsZone = Zone}); },
         "Invalid recurring Microsoft event."},
        {"a recurrence without a zone", [&] { Save({.Recurrence = "{}"}); },
         "Invalid recurring Microsoft event."},
        {"two addresses in one guest", [&] { Save({.Guests = {"a@x.example, b@x.example"}}); },
         "Enter valid guest email addresses."},
        {"not an address", [&] { Save({.Guests = {"bob"}}); }, "Enter valid guest email addresses."},
        {"an unknown answer",
         [&] { MicrosoftRespondToEvent(Graph.ClientId, Account, "cal=1", Id, "MAYBE", true, ""); },
         "Invalid invitation response."},
        {"a series without a zone",
         [&] {
             MicrosoftSaveSeriesEvent(Graph.ClientId, Account, "cal=1", Id, "S", "T", true, 0, 0, 540, 600,
                                      "");
         },
         "The recurring series cannot be identified."},
    };
    for (const TCase &Case : Cases) {
        Graph.Server().ClearRequests();
        EXPECT_EQ(SentenceOf(Case.Write), Case.Sentence) << Case.What;
        // The whole request list is counted here, not just the calls to Graph, so these refusals
        // come before the token refresh too.
        EXPECT_EQ(Graph.Server().Requests().size(), 0u) << Case.What;
    }
}

TEST_F(GraphWriteTest, ChangesSendTheVersionReadAndOnlyAddGuests)
{
    const std::string Id = AddSingle();
    // Read before the save, because the header must carry the version the client saw and not the
    // one the event has after the change.
    const std::string Version = Graph.Event("cal=1", Id)["@odata.etag"];
    // An edit reads twice before it writes: the rights on the calendar, then the event itself,
    // whose version and guest list the PATCH depends on.
    EXPECT_EQ(WriteRequests(
                  [&] { Save({.EventId = Id, .Subject = "Review 2", .Guests = {"Bob@Contoso.example"}}); }),
              (std::vector<std::string>{
                  "GET /v1.0/me/calendars/cal%3D1?$select=canEdit,isSharedWithMe",
                  "GET /v1.0/me/calendars/cal%3D1/events/" + Id,
                  "PATCH /v1.0/me/calendars/cal%3D1/events/" + Id,
              }));
    EXPECT_EQ(Graph.Server().Requests().back().Header("if-match"), Version);
    TJson Stored = Graph.Event("cal=1", Id);
    EXPECT_EQ(Stored["subject"], "Review 2");
    ASSERT_EQ(Stored["attendees"].size(), 2u);
    EXPECT_EQ(Stored["attendees"][0]["status"]["response"], "accepted") << "old entries go back unchanged";
    // The address keeps the capitals the user typed. Letter case is ignored when guests are
    // compared, as the next step shows, but it isn't changed in what is sent.
    EXPECT_EQ(Stored["attendees"][1],
              (TJson{{"emailAddress", {{"address", "Bob@Contoso.example"}}}, {"type", "required"}}));

    // Only guests already invited, in another letter case: no "attendees" member at all.
    Save({.EventId = Id, .Subject = "Review 2", .Guests = {"ANN@contoso.example", "bob@contoso.example"}});
    // Both names match guests already on the list once case is ignored, so nobody is new. Leaving
    // the member out keeps the server's list as it is and avoids adding someone twice.
    EXPECT_FALSE(LastBody().contains("attendees"));
    EXPECT_EQ(Graph.Event("cal=1", Id)["attendees"].size(), 2u);

    // Someone else changed the event between the read and the write: Graph answers 412.
    TJson Stale = Graph.Event("cal=1", Id);
    // The read is answered with a version the stored event doesn't have. The client sends it back
    // in If-Match, and the fixture compares it with the real one.
    Stale["@odata.etag"] = "W/\"stale\"";
    // Only GET is replaced, so the PATCH still reaches the fixture's own event and meets the
    // version check.
    Graph.Server().On("GET", "https://graph.microsoft.com/v1.0/me/calendars/cal%3D1/events/" + Id,
                      TFixtureReply{200, {{"Content-Type", "application/json"}}, Stale.dump()});
    EXPECT_EQ(SentenceOf([&] { Save({.EventId = Id, .Subject = "Lost"}); }),
              "The event changed on Microsoft. Refresh the calendar and try again.");
    // The subject from the earlier save is still there, so the refused write changed nothing.
    EXPECT_EQ(Graph.Event("cal=1", Id)["subject"], "Review 2");
}

TEST_F(GraphWriteTest, ChangesRefusedAfterReadingLeaveTheServerUnchanged)
{
    Graph.AddCalendar({.Id = "cal-ro", .CanEdit = false});
    Graph.AddCalendar({.Id = "cal-shared", .SharedWithMe = true});
    Graph.AddCalendar({.Id = "cal-noteams", .OnlineMeetingProviders = {"skypeForConsumer"}});
    const std::string Single = AddSingle();
    TJson AllDay = TimedEvent("Off", "2024-03-01T00:00:00", "2024-03-02T00:00:00");
    AllDay["isAllDay"] = true;
    const std::string AllDayId = Graph.AddEvent("cal=1", AllDay);
    // From 22:00 to midnight in Berlin. The end falls on the next date but takes up none of that
    // day, so the event counts as one day and can be edited, as the end of this test shows.
    const std::string Midnight =
        Graph.AddEvent("cal=1", TimedEvent("Late", "2024-03-01T21:00:00", "2024-03-01T23:00:00"));
    // Half an hour longer than the one before: it ends at 00:30 on the next local day, which makes
    // it a multi-day event.
    const std::string Overnight =
        Graph.AddEvent("cal=1", TimedEvent("Night", "2024-03-01T21:00:00", "2024-03-01T23:30:00"));
    // Three ways a guest list can be unusable: hidden by the organiser, absent from the reply, and
    // made of plain texts instead of objects. Inviting someone sends the whole list back, so an
    // incomplete one could remove guests.
    TJson Hidden = TimedEvent("Town hall", "2024-03-01T08:00:00", "2024-03-01T09:00:00");
    Hidden["hideAttendees"] = true;
    const std::string HiddenId = Graph.AddEvent("cal=1", Hidden);
    const std::string NoList =
        Graph.AddEvent("cal=1", TimedEvent("Bare", "2024-03-01T08:00:00", "2024-03-01T09:00:00"));
    TJson BadList = TimedEvent("Odd", "2024-03-01T08:00:00", "2024-03-01T09:00:00");
    BadList["attendees"] = {"ann@contoso.example"};
    const std::string BadListId = Graph.AddEvent("cal=1", BadList);
    // The master's id is just a name here. The checks compare it with the one passed in, so no
    // such event has to exist.
    TJson Instance = TimedEvent("Weekly", "2024-03-01T08:00:00", "2024-03-01T09:00:00");
    Instance["type"] = "occurrence";
    Instance["seriesMasterId"] = "MASTER";
    const std::string InstanceId = Graph.AddEvent("cal=1", Instance);
    // The local times of the occurrence, whose 08:00 to 09:00 UTC is 09:00 to 10:00 in Berlin.
    const TDateTime Nine = EncodeDateTime(2024, 3, 1, 9, 0), Ten = EncodeDateTime(2024, 3, 1, 10, 0);

    struct TCase {
        const char *What;
        std::function<void()> Write;
        std::string Sentence;
    };
    // Each of these is found out from what the server returns or from the times asked for, and has
    // its own sentence so the user knows whether to refresh, choose again or go to Outlook.
    const TCase Cases[] = {
        {"a read-only calendar",
         [&] {
             MicrosoftSaveEvent(Graph.ClientId, Account, "cal-ro", "", "A", true, EncodeDate(2024, 3, 1), 540,
                                600, true, {}, "", "", "", 0, 0, false, "");
         },
         "This Microsoft calendar is read-only for your account."},
        {"an answer on a calendar shared with a personal account",
         [&] {
             // The false says that the account is personal. The same rule gives shared calendars
             // their read-only name in the calendar list.
             MicrosoftRespondToEvent(Graph.ClientId, Account, "cal-shared", Single, "ACCEPTED", false, "");
         },
         "This Microsoft calendar is read-only for your account."},
        {"no Teams on this calendar",
         [&] {
             MicrosoftSaveEvent(Graph.ClientId, Account, "cal-noteams", "", "A", true, EncodeDate(2024, 3, 1),
                                540, 600, true, {}, "", "", "", 0, 0, true, "");
         },
         "Microsoft Teams meetings are not available on this calendar."},
        {"an all-day event", [&] { Save({.EventId = AllDayId}); },
         "Editing all-day Microsoft events is not supported yet."},
        {"a multi-day event", [&] { Save({.EventId = Overnight}); },
         "Editing multi-day Microsoft events is not supported yet."},
        {"an occurrence without its series", [&] { Save({.EventId = InstanceId}); },
         "Changing recurring Microsoft events is not supported yet."},
        {"an occurrence of another series", [&] { Save({.EventId = InstanceId, .Series = "OTHER"}); },
         "This occurrence changed on Microsoft. Refresh the calendar."},
        {"an occurrence two seconds off",
         [&] {
             // A TDateTime counts days, so 2.0 / 86400 is two seconds. That is beyond the
             // tolerance, while the half second at the end of this test is within it.
             Save({.EventId = InstanceId,
                   .Series = "MASTER",
                   .OrigStart = Nine + 2.0 / 86400,
                   .OrigEnd = Ten});
         },
         "The occurrence changed on Microsoft. Refresh the calendar and try again."},
        {"a time a clock change skips",
         [&] { Save({.EventId = Single, .Date = EncodeDate(2024, 3, 31), .Start = 150, .End = 200}); },
         "That local time does not exist. Choose another time."},
        {"a hidden guest list", [&] { Save({.EventId = HiddenId, .Guests = {"bob@contoso.example"}}); },
         "Microsoft has hidden the guest list. Invite people in Outlook instead."},
        {"no guest list", [&] { Save({.EventId = NoList, .Guests = {"bob@contoso.example"}}); },
         "Microsoft did not return the complete guest list. Refresh the event before inviting people."},
        {"a guest list of texts", [&] { Save({.EventId = BadListId, .Guests = {"bob@contoso.example"}}); },
         "Microsoft returned an invalid guest list."},
        {"no event id",
         [&] {
             MicrosoftMoveEvent(Graph.ClientId, Account, "cal=1", "", true, EncodeDate(2024, 3, 1), 540, 600,
                                EncodeDate(2024, 3, 2), 600, "");
         },
         "Refresh this Microsoft calendar before changing the event."},
        {"no calendar id",
         [&] { MicrosoftDeleteEvent(Graph.ClientId, Account, "", Single, true, "", false, 0, 0); },
         "The Microsoft calendar ID is missing."},
        {"an event that is gone", [&] { Save({.EventId = "evt-gone"}); },
         "Microsoft returned HTTP 404 (ErrorItemNotFound)."},
    };
    for (const TCase &Case : Cases) {
        Graph.Server().ClearRequests();
        EXPECT_EQ(SentenceOf(Case.Write), Case.Sentence) << Case.What;
        // Reading is allowed, since most of these refusals depend on what was read. The host
        // filter leaves out the token refresh, which isn't a GET.
        for (const TFixtureRequest &R : Graph.Server().Requests()) {
            if (R.Host == "graph.microsoft.com") {
                EXPECT_EQ(R.Method, "GET") << Case.What << ": nothing written";
            }
        }
    }
    // Ending at midnight of the next day is one day; an occurrence half a second off is the same.
    EXPECT_NO_THROW(Save({.EventId = Midnight, .Start = 1200, .End = 1440}));
    EXPECT_EQ(Graph.Event("cal=1", Midnight)["end"]["dateTime"], "2024-03-01T23:00:00");
    // Start times read from a cache can differ by a rounding error, so half a second must still
    // count as the same occurrence.
    EXPECT_NO_THROW(
        Save({.EventId = InstanceId, .Series = "MASTER", .OrigStart = Nine + 0.5 / 86400, .OrigEnd = Ten}));
}

TEST_F(GraphWriteTest, SeriesDeletesMovesAndAnswers)
{
    // The series starts on Monday 4 March at 09:00 Berlin time. The occurrences below are one and
    // two weeks later, and the second of them has been moved.
    TJson Master = TimedEvent("Weekly", "2024-03-04T08:00:00", "2024-03-04T09:00:00");
    Master["type"] = "seriesMaster";
    Master["originalStartTimeZone"] = Zone;
    Master["recurrence"] = {{"pattern", {{"type", "weekly"}}}};
    const std::string MasterId = Graph.AddEvent("cal=1", Master);
    auto Occurrence = [&](const std::string &Start, const std::string &End) {
        TJson O = TimedEvent("Weekly", Start, End);
        O["type"] = "occurrence";
        O["seriesMasterId"] = MasterId;
        return Graph.AddEvent("cal=1", O);
    };
    const std::string Second = Occurrence("2024-03-11T08:00:00", "2024-03-11T09:00:00");
    // The series would put this one at 08:00 UTC. Standing at 10:00 makes it an exception, which
    // can't tell the client what the series' own times are.
    const std::string Moved = Occurrence("2024-03-18T10:00:00", "2024-03-18T11:00:00");
    const TDateTime SecondStart = EncodeDateTime(2024, 3, 11, 9, 0),
                    SecondEnd = EncodeDateTime(2024, 3, 11, 10, 0);

    // The series from an unchanged occurrence: the master, its version, wall-clock times in its zone.
    const std::string MasterVersion = Graph.Event("cal=1", MasterId)["@odata.etag"];
    // The user edits the occurrence of 11 March, but the PATCH carries 4 March: the new times of
    // 10:00 to 11:00 are put on the master's first day, or the series would lose its first week.
    // The zone is given in lower case and goes out in the master's spelling.
    MicrosoftSaveSeriesEvent(Graph.ClientId, Account, "cal=1", Second, MasterId, "Weekly sync", true,
                             SecondStart, SecondEnd, 600, 660, "w. europe standard time");
    const TFixtureRequest Patch = Graph.Server().Requests().back();
    EXPECT_EQ(Patch.Method + " " + Patch.Path, "PATCH /v1.0/me/calendars/cal%3D1/events/" + MasterId);
    EXPECT_EQ(Patch.Header("if-match"), MasterVersion);
    EXPECT_EQ(Patch.Body,
              R"({"start":{"dateTime":"2024-03-04T10:00:00","timeZone":"W. Europe Standard Time"},)"
              R"("end":{"dateTime":"2024-03-04T11:00:00","timeZone":"W. Europe Standard Time"},)"
              R"("subject":"Weekly sync"})");
    // From the occurrence that was moved on its own: refused.
    EXPECT_EQ(
        SentenceOf([&] {
            // The times passed in are the right ones for the moved occurrence, so it is refused
            // for differing from the series and not for being out of date.
            MicrosoftSaveSeriesEvent(Graph.ClientId, Account, "cal=1", Moved, MasterId, "X", true,
                                     EncodeDateTime(2024, 3, 18, 11, 0), EncodeDateTime(2024, 3, 18, 12, 0),
                                     600, 660, Zone);
        }),
        "This occurrence differs from the series. Choose an unchanged occurrence to edit the entire series.");
    EXPECT_EQ(SentenceOf([&] {
                  // Wall-clock times in another zone would mean other hours, so the client refuses
                  // instead of converting them.
                  MicrosoftSaveSeriesEvent(Graph.ClientId, Account, "cal=1", Second, MasterId, "X", true,
                                           SecondStart, SecondEnd, 600, 660, "Pacific Standard Time");
              }),
              "This series uses a different time zone. Edit it in Outlook to preserve its schedule.");

    // Answering in lower case: the answer path, no version, the fixed body.
    MicrosoftRespondToEvent(Graph.ClientId, Account, "cal=1", Second, "tentative", true, MasterId);
    const TFixtureRequest Answer = Graph.Server().Requests().back();
    EXPECT_EQ(Answer.Method + " " + Answer.Path,
              "POST /v1.0/me/calendars/cal%3D1/events/" + Second + "/tentativelyAccept");
    EXPECT_FALSE(Answer.HasHeader("if-match"));
    EXPECT_EQ(Answer.Body, R"({"sendResponse":true})");
    EXPECT_EQ(Graph.Event("cal=1", Second)["responseStatus"]["response"], "tentativelyAccepted");

    // Moving a 09:00-10:30 event to 14:00 of another day keeps its length; a stale view is refused.
    const std::string Single = AddSingle();
    // The caller believes the event ends at 10:00, but the server has 10:30. The move keeps the
    // length, so starting from an outdated view would shorten the meeting without notice.
    EXPECT_EQ(SentenceOf([&] {
                  MicrosoftMoveEvent(Graph.ClientId, Account, "cal=1", Single, true, EncodeDate(2024, 3, 1),
                                     9 * 60, 10 * 60, EncodeDate(2024, 3, 6), 14 * 60, "");
              }),
              "The event changed on Microsoft. Refresh the calendar and try again.");
    // With the right end the length is 90 minutes: 14:00 to 15:30 in Berlin, stored as 13:00 to
    // 14:30 UTC.
    MicrosoftMoveEvent(Graph.ClientId, Account, "cal=1", Single, true, EncodeDate(2024, 3, 1), 9 * 60,
                       10 * 60 + 30, EncodeDate(2024, 3, 6), 14 * 60, "");
    const TJson MovedSingle = Graph.Event("cal=1", Single);
    EXPECT_EQ(MovedSingle["start"]["dateTime"], "2024-03-06T13:00:00");
    EXPECT_EQ(MovedSingle["end"]["dateTime"], "2024-03-06T14:30:00");
    EXPECT_EQ(MovedSingle["subject"], "Review");

    // Deleting one occurrence sends its own version; deleting the series, the master's.
    const std::string SecondVersion = Graph.Event("cal=1", Second)["@odata.etag"];
    // The false limits the delete to this occurrence. Its start and end go along, so the client
    // can tell whether the user was looking at the current times.
    MicrosoftDeleteEvent(Graph.ClientId, Account, "cal=1", Second, true, MasterId, false, SecondStart,
                         SecondEnd);
    EXPECT_EQ(Graph.Server().Requests().back().Header("if-match"), SecondVersion);
    EXPECT_TRUE(Graph.Event("cal=1", Second).is_null());
    const std::string NewMasterVersion = Graph.Event("cal=1", MasterId)["@odata.etag"];
    // The moved occurrence can't be used to edit the series, but it can be used to delete it,
    // since only the master's id is needed. The occurrence times are zero here and aren't missed.
    MicrosoftDeleteEvent(Graph.ClientId, Account, "cal=1", Moved, true, MasterId, true, 0, 0);
    const TFixtureRequest Delete = Graph.Server().Requests().back();
    EXPECT_EQ(Delete.Method + " " + Delete.Path, "DELETE /v1.0/me/calendars/cal%3D1/events/" + MasterId);
    EXPECT_EQ(Delete.Header("if-match"), NewMasterVersion);
    EXPECT_TRUE(Graph.Event("cal=1", MasterId).is_null());
    // The remaining occurrence goes together with its master, without a request of its own.
    EXPECT_TRUE(Graph.Event("cal=1", Moved).is_null());
    // Deleting a series without its master's id is refused. Falling back to the event's own id
    // would delete a single event where a series was meant.
    EXPECT_EQ(SentenceOf([&] {
                  MicrosoftDeleteEvent(Graph.ClientId, Account, "cal=1", Single, true, "", true, 0, 0);
              }),
              "Refresh this recurring event before deleting the series.");
}
