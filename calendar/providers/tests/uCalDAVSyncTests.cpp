// The calendar synchronisation thread against a real Radicale on loopback, with the app passwords
// in a private keyring: single, recurring and all-day events over a range, failing calendars
// among good ones, the occurrence limit, a stop in the middle of a run and a missing iCalendar
// library. Local times are checked in Europe/Berlin (the test's TZ).
#include "uCurlKeyringEnvironment.h"
#include "uCalDAVSync.h"

#include "uCalDAVCredentials.h"
#include "uCurlRuntime.h"
#include "uFixtureServer.h"
#include "uKeyringHarness.h"
#include "uLibIcal.h"
#include "uPaths.h"
#include "uRadicaleServer.h"
#include "uTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

const auto *const Environment = ::testing::AddGlobalTestEnvironment(new TCurlKeyringEnvironment);

const std::string AnnAccount = "{0F0E0D0C-0000-4000-8000-00000000A001}";
const std::string BobAccount = "{0F0E0D0C-0000-4000-8000-00000000B002}";
const std::string LostAccount = "{0F0E0D0C-0000-4000-8000-00000000C003}";
const std::string AnnPassword = "ann-app-password";
const std::string NotFound = "The calendar password was not found in system keyring.";

std::string Calendar(const std::string &Events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Tests//EN\r\n" + Events +
           "END:VCALENDAR\r\n";
}

std::string Event(const std::string &Uid, const std::string &Times, const std::string &Summary,
                  const std::string &Extra = "")
{
    return "BEGIN:VEVENT\r\nUID:" + Uid + "\r\nDTSTAMP:20250101T000000Z\r\n" + Times + "SUMMARY:" + Summary +
           "\r\n" + Extra + "END:VEVENT\r\n";
}

std::string UtcTimes(const std::string &Start, const std::string &End)
{
    return "DTSTART:" + Start + "\r\nDTEND:" + End + "\r\n";
}

// Count events every minute from Start (UTC), as one object.
std::string MinutelySeries(const std::string &Uid, const std::string &Start, int Count)
{
    return Calendar(Event(Uid, "DTSTART:" + Start + "\r\nDURATION:PT1M\r\n", "Tick",
                          "RRULE:FREQ=MINUTELY;COUNT=" + std::to_string(Count) + "\r\n"));
}

TRemoteCalendar Registration(const std::string &Id, const std::string &Account, const std::string &Url,
                             const std::string &Username)
{
    TRemoteCalendar C;
    C.CalendarId = Id;
    C.AccountId = Account;
    C.Url = Url;
    C.Username = Username;
    C.ProviderKind = ckGeneric;
    return C;
}

// Starts the thread and waits for it the way the main window does: by polling Finished.
void RunToEnd(TCalDAVSyncThread &Sync)
{
    Sync.Start();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Sync.Finished() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Sync.Finished());
}

TCalendarOccurrences SortedByStart(TCalendarOccurrences List)
{
    std::sort(List.begin(), List.end(), [](const TCalendarOccurrence &A, const TCalendarOccurrence &B) {
        return A.StartTime < B.StartTime;
    });
    return List;
}

// ---- Without the iCalendar library (its own process: a loaded library stays loaded) ----

TEST(SyncWithoutLibrary, EveryCalendarGetsTheLibrarySentence)
{
    TTestFolder Empty("quillora-no-ical");
    std::string Expected;
    try {
        TIcalLibrary Probe(Empty.Path());
    } catch (const std::exception &Error) {
        Expected = Error.what();
    }
    ASSERT_FALSE(Expected.empty());

    const TRemoteCalendars Calendars = {
        Registration("caldav-{1}", AnnAccount, "https://127.0.0.1:1/ann/work/", "ann"),
        Registration("google-{2}", AnnAccount, "primary", ""),
        Registration("mswork-{3}", AnnAccount, "graph-id", "user-id")};
    TCalDAVSyncThread Sync(Calendars, Empty.Path(), EncodeDate(2025, 3, 3), EncodeDate(2025, 3, 10));
    RunToEnd(Sync);
    ASSERT_EQ(Sync.Results().size(), 3u);
    for (std::size_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Sync.Results()[I].CalendarId, Calendars[I].CalendarId);
        EXPECT_EQ(Sync.Results()[I].Error, Expected);
        EXPECT_TRUE(Sync.Results()[I].Occurrences.empty());
    }
}

// ---- Against Radicale ----

class SyncRadicale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TRadicaleSetup Setup;
        Setup.Users = {{"ann", AnnPassword}, {"bob", "bob-password"}};
        TRadicaleCalendar Work{"ann", "work", "Work", "", "VEVENT", {}};
        Work.Items = {
            {"single.ics", Calendar(Event("single", UtcTimes("20250304T090000Z", "20250304T093000Z"),
                                          "Dentist", "LOCATION:Main Street 1\r\n"))},
            // Weekly from 24 February: 3 and 10 March fall into the widened range, 24 February
            // does not; 17 March is moved into the range by an override.
            {"weekly.ics", Calendar(Event("weekly", UtcTimes("20250224T130000Z", "20250224T140000Z"),
                                          "Planning", "RRULE:FREQ=WEEKLY;COUNT=10\r\n") +
                                    Event("weekly", UtcTimes("20250307T150000Z", "20250307T160000Z"),
                                          "Planning (moved)", "RECURRENCE-ID:20250317T130000Z\r\n"))},
            {"holiday.ics",
             Calendar(Event("holiday", "DTSTART;VALUE=DATE:20250305\r\nDTEND;VALUE=DATE:20250306\r\n",
                            "Holiday"))},
            // The day before the widened range starts and the day after it ends.
            {"before.ics",
             Calendar(Event("before", UtcTimes("20250301T100000Z", "20250301T110000Z"), "Too early"))},
            {"after.ics",
             Calendar(Event("after", UtcTimes("20250311T230000Z", "20250311T233000Z"), "Too late"))}};
        TRadicaleCalendar Home{"ann", "home", "Home", "", "VEVENT", {}};
        Home.Items = {
            {"dinner.ics",
             Calendar(Event("dinner", UtcTimes("20250306T180000Z", "20250306T200000Z"), "Dinner"))}};
        TRadicaleCalendar Private{"bob", "private", "Private", "", "VEVENT", {}};
        Private.Items = {
            {"secret.ics",
             Calendar(Event("secret", UtcTimes("20250304T100000Z", "20250304T110000Z"), "Secret"))}};
        // 20,000 + 20,000 + 10,000 occurrences: exactly the limit; one more in the other.
        TRadicaleCalendar Full{"ann", "full", "Full", "", "VEVENT", {}};
        Full.Items = {{"a.ics", MinutelySeries("a", "20250303T000000Z", 20000)},
                      {"b.ics", MinutelySeries("b", "20250303T000030Z", 20000)},
                      {"c.ics", MinutelySeries("c", "20250303T000015Z", 10000)}};
        TRadicaleCalendar Over{"ann", "over", "Over", "", "VEVENT", {}};
        Over.Items = {{"a.ics", MinutelySeries("a", "20250303T000000Z", 20000)},
                      {"b.ics", MinutelySeries("b", "20250303T000030Z", 20000)},
                      {"c.ics", MinutelySeries("c", "20250303T000015Z", 10001)}};
        // An object refused before it is read (nested too deep), between two good ones.
        std::string Deep;
        for (int Level = 0; Level < 15; ++Level)
            Deep = "BEGIN:X-LEVEL\r\n" + Deep + "END:X-LEVEL\r\n";
        TRadicaleCalendar Mixed{"ann", "mixed", "Mixed", "", "VEVENT", {}};
        Mixed.Items = {
            {"first.ics",
             Calendar(Event("first", UtcTimes("20250304T090000Z", "20250304T100000Z"), "First"))},
            {"deep.ics",
             Calendar(Event("deep", UtcTimes("20250304T110000Z", "20250304T120000Z"), "Deep", Deep))},
            {"last.ics", Calendar(Event("last", UtcTimes("20250305T090000Z", "20250305T100000Z"), "Last"))}};
        Setup.Calendars = {Work, Home, Private, Full, Over, Mixed};
        Server = std::make_unique<TRadicaleServer>(Setup);

        SaveCalendarPassword(AnnAccount, AnnPassword);
        SaveCalendarPassword(BobAccount, "not-bobs-password");
        DeleteCalendarPassword(LostAccount);
    }
    static void TearDownTestSuite() { Server.reset(); }

    static TRemoteCalendar Ann(const std::string &Id, const std::string &Name)
    {
        return Registration(Id, AnnAccount, Server->CalendarUrl("ann", Name), "ann");
    }

    static inline std::unique_ptr<TRadicaleServer> Server;
};

TEST_F(SyncRadicale, SingleRecurringAndAllDayEventsArriveAsLocalOccurrences)
{
    TCalDAVSyncThread Sync({Ann("caldav-{A}", "work")}, QuilloraNativeLibDir(), EncodeDate(2025, 3, 3),
                           EncodeDate(2025, 3, 10));
    RunToEnd(Sync);
    ASSERT_EQ(Sync.Results().size(), 1u);
    const TCalendarSyncResult &Result = Sync.Results()[0];
    EXPECT_EQ(Result.CalendarId, "caldav-{A}");
    EXPECT_EQ(Result.Error, "");
    EXPECT_EQ(Result.AccountEmail, "");
    EXPECT_EQ(Sync.RangeStart(), EncodeDate(2025, 3, 3));
    EXPECT_EQ(Sync.RangeEnd(), EncodeDate(2025, 3, 10));

    struct TExpected {
        std::string Title;
        TDateTime Start, End;
        bool AllDay, Recurring;
        std::string File;
    };
    // Central European Time is UTC+1 throughout.
    const std::vector<TExpected> Expected = {
        {"Planning", EncodeDateTime(2025, 3, 3, 14, 0), EncodeDateTime(2025, 3, 3, 15, 0), false, true,
         "weekly.ics"},
        {"Dentist", EncodeDateTime(2025, 3, 4, 10, 0), EncodeDateTime(2025, 3, 4, 10, 30), false, false,
         "single.ics"},
        {"Holiday", EncodeDate(2025, 3, 5), EncodeDate(2025, 3, 6), true, false, "holiday.ics"},
        {"Planning (moved)", EncodeDateTime(2025, 3, 7, 16, 0), EncodeDateTime(2025, 3, 7, 17, 0), false,
         true, "weekly.ics"},
        {"Planning", EncodeDateTime(2025, 3, 10, 14, 0), EncodeDateTime(2025, 3, 10, 15, 0), false, true,
         "weekly.ics"}};
    const TCalendarOccurrences Got = SortedByStart(Result.Occurrences);
    ASSERT_EQ(Got.size(), Expected.size());
    for (std::size_t I = 0; I < Got.size(); ++I) {
        SCOPED_TRACE(Expected[I].Title);
        EXPECT_EQ(Got[I].Title, Expected[I].Title);
        EXPECT_NEAR(Got[I].StartTime, Expected[I].Start, 1e-6);
        EXPECT_NEAR(Got[I].EndTime, Expected[I].End, 1e-6);
        EXPECT_EQ(Got[I].AllDay, Expected[I].AllDay);
        EXPECT_EQ(Got[I].Recurring, Expected[I].Recurring);
        EXPECT_EQ(Got[I].ResourceUrl, Server->CalendarUrl("ann", "work") + Expected[I].File);
    }
    EXPECT_EQ(Got[1].Location, "Main Street 1");
}

TEST_F(SyncRadicale, FailingCalendarsKeepTheirOwnSentenceAndTheOthersStillSynchronise)
{
    const TRemoteCalendars Calendars = {
        Ann("caldav-{1}", "work"),
        Ann("caldav-{2}", "gone"), // no such collection
        Registration("caldav-{3}", BobAccount, Server->CalendarUrl("bob", "private"),
                     "bob"),                                                                // wrong password
        Registration("caldav-{4}", LostAccount, Server->CalendarUrl("ann", "home"), "ann"), // no keyring item
        Registration("google-{5}", LostAccount, "primary", ""),                        // no refresh token
        Registration("caldav-{6}", AnnAccount, "http://127.0.0.1:1/ann/home/", "ann"), // plain http
        Ann("caldav-{7}", "home")};
    TCalDAVSyncThread Sync(Calendars, QuilloraNativeLibDir(), EncodeDate(2025, 3, 3),
                           EncodeDate(2025, 3, 10));
    RunToEnd(Sync);
    const TCalendarSyncResults &R = Sync.Results();
    ASSERT_EQ(R.size(), Calendars.size());
    for (std::size_t I = 0; I < R.size(); ++I)
        EXPECT_EQ(R[I].CalendarId, Calendars[I].CalendarId);

    EXPECT_EQ(R[0].Error, "");
    EXPECT_EQ(R[0].Occurrences.size(), 5u);
    const std::vector<std::pair<std::size_t, std::string>> Failures = {
        {1, "Calendar download failed (HTTP 404)."},
        {2, "The calendar server did not accept the username or password."},
        {3, NotFound},
        {4, NotFound},
        {5, "Enter a valid HTTPS calendar address without credentials."}};
    for (const auto &[Index, Sentence] : Failures) {
        SCOPED_TRACE(Calendars[Index].CalendarId);
        EXPECT_EQ(R[Index].Error, Sentence);
        EXPECT_TRUE(R[Index].Occurrences.empty());
    }
    EXPECT_EQ(R[6].Error, "");
    ASSERT_EQ(R[6].Occurrences.size(), 1u);
    EXPECT_EQ(R[6].Occurrences[0].Title, "Dinner");
}

TEST_F(SyncRadicale, FiftyThousandOccurrencesAreTheLimitOfOneCalendar)
{
    const TRemoteCalendars Calendars = {Ann("caldav-{over}", "over"), Ann("caldav-{full}", "full"),
                                        Ann("caldav-{home}", "home")};
    TCalDAVSyncThread Sync(Calendars, QuilloraNativeLibDir(), EncodeDate(2025, 3, 3),
                           EncodeDate(2025, 3, 20));
    RunToEnd(Sync);
    const TCalendarSyncResults &R = Sync.Results();
    ASSERT_EQ(R.size(), 3u);
    EXPECT_EQ(R[0].Error, "The calendar contains too many events in this range.");
    EXPECT_TRUE(R[0].Occurrences.empty());
    EXPECT_EQ(R[1].Error, "");
    EXPECT_EQ(R[1].Occurrences.size(), MaxSyncOccurrencesPerCalendar);
    EXPECT_EQ(R[2].Error, "");
    EXPECT_EQ(R[2].Occurrences.size(), 1u);
}

TEST_F(SyncRadicale, ARefusedObjectIsLeftOutAndTheOthersOfItsCalendarLoad)
{
    TCalDAVSyncThread Sync({Ann("caldav-{mixed}", "mixed")}, QuilloraNativeLibDir(), EncodeDate(2025, 3, 3),
                           EncodeDate(2025, 3, 10));
    RunToEnd(Sync);
    ASSERT_EQ(Sync.Results().size(), 1u);
    const TCalendarSyncResult &Result = Sync.Results()[0];
    EXPECT_EQ(Result.Error, "");
    std::vector<std::string> Titles;
    for (const TCalendarOccurrence &Occurrence : SortedByStart(Result.Occurrences))
        Titles.push_back(Occurrence.Title);
    EXPECT_EQ(Titles, (std::vector<std::string>{"First", "Last"}));
}

TEST_F(SyncRadicale, AnEmptyListEndsAtOnce)
{
    TCalDAVSyncThread Sync({}, QuilloraNativeLibDir(), EncodeDate(2025, 3, 3), EncodeDate(2025, 3, 10));
    RunToEnd(Sync);
    EXPECT_TRUE(Sync.Results().empty());
}

// A stop requested while the third of five calendars is being fetched lets that calendar finish
// and leaves the last two untouched. The third calendar lives on a fixture server that holds its
// reply until the stop has been requested.
TEST_F(SyncRadicale, AStopDuringTheThirdCalendarLetsItFinishAndSkipsTheRest)
{
    TFixtureServer Held;
    const std::string HeldUrl = "https://127.0.0.1:" + std::to_string(Held.Port()) + "/dav/held/";
    TFixtureReply Reply{
        207,
        {{"Content-Type", "application/xml; charset=utf-8"}},
        "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
        "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:href>/dav/held/x.ics</d:href>"
        "<d:propstat><d:prop><d:getetag>\"1\"</d:getetag><c:calendar-data>" +
            Calendar(Event("x", UtcTimes("20250305T080000Z", "20250305T090000Z"), "Held")) +
            "</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
            "</d:response></d:multistatus>"};
    Reply.Hold = true;
    Held.On("REPORT", "/dav/held/", Reply);

    const TRemoteCalendars Calendars = {Ann("caldav-{1}", "work"), Ann("caldav-{2}", "home"),
                                        Registration("caldav-{3}", AnnAccount, HeldUrl, "ann"),
                                        Ann("caldav-{4}", "work"), Ann("caldav-{5}", "home")};
    TCalDAVSyncThread Sync(Calendars, QuilloraNativeLibDir(), EncodeDate(2025, 3, 3),
                           EncodeDate(2025, 3, 10));
    Sync.Start();
    ASSERT_TRUE(Held.WaitForRequests(1, std::chrono::seconds(60)));
    Sync.Terminate();
    EXPECT_FALSE(Sync.Finished());
    Held.ReleaseHeld();
    RunToEnd(Sync);

    const TCalendarSyncResults &R = Sync.Results();
    ASSERT_EQ(R.size(), 5u);
    EXPECT_EQ(R[0].CalendarId, "caldav-{1}");
    EXPECT_EQ(R[0].Occurrences.size(), 5u);
    EXPECT_EQ(R[1].CalendarId, "caldav-{2}");
    EXPECT_EQ(R[1].Occurrences.size(), 1u);
    EXPECT_EQ(R[2].CalendarId, "caldav-{3}");
    EXPECT_EQ(R[2].Error, "");
    ASSERT_EQ(R[2].Occurrences.size(), 1u);
    EXPECT_EQ(R[2].Occurrences[0].Title, "Held");
    EXPECT_EQ(R[2].Occurrences[0].ResourceUrl, HeldUrl + "x.ics");
    for (std::size_t I : {3u, 4u}) {
        EXPECT_EQ(R[I].CalendarId, "");
        EXPECT_EQ(R[I].Error, "");
        EXPECT_TRUE(R[I].Occurrences.empty());
    }
    EXPECT_EQ(Held.Requests().size(), 1u);
}

// A calendar whose server is slow throughout fails once its fetch budget is spent, however many
// requests that takes; the next calendar is fetched as usual.
TEST_F(SyncRadicale, ASlowCalendarFailsWhenItsBudgetIsSpentAndTheNextGoesOn)
{
    TFixtureServer Slow;
    const std::string Base = "https://127.0.0.1:" + std::to_string(Slow.Port());
    // Ten objects listed without data, each answering after 700 ms.
    std::string Listing = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
    for (int I = 0; I < 10; ++I) {
        const std::string Path = "/dav/listed/" + std::to_string(I) + ".ics";
        Listing += "<d:response><d:href>" + Path +
                   "</d:href><d:propstat><d:prop><d:getetag>\"1\"</d:getetag>"
                   "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        TFixtureReply Object{200,
                             {},
                             Calendar(Event("o" + std::to_string(I),
                                            UtcTimes("20250305T080000Z", "20250305T090000Z"), "Slow"))};
        Object.Delay = std::chrono::milliseconds(700);
        Slow.On("GET", Path, Object);
    }
    Slow.On("REPORT", "/dav/listed/", TFixtureReply{207, {}, Listing + "</d:multistatus>"});
    // A chain of redirects, each hop answering after 700 ms (five are allowed).
    for (int I = 0; I < 5; ++I) {
        TFixtureReply Hop{307, {{"Location", "/dav/hop" + std::to_string(I + 1) + "/"}}, ""};
        Hop.Delay = std::chrono::milliseconds(700);
        Slow.On("REPORT", "/dav/hop" + std::to_string(I) + "/", Hop);
    }
    Slow.On("REPORT", "/dav/hop5/", TFixtureReply{207, {}, "<d:multistatus xmlns:d=\"DAV:\"/>"});

    struct TCase {
        const char *Name;
        std::string Path;
        std::size_t AllRequests; // what the fetch takes without a budget
    };
    for (const TCase &Case : {TCase{"objects without data", "/dav/listed/", 11},
                              TCase{"a chain of redirects", "/dav/hop0/", 6}}) {
        SCOPED_TRACE(Case.Name);
        Slow.ClearRequests();
        TCalDAVSyncThread Sync({Registration("caldav-{slow}", AnnAccount, Base + Case.Path, "ann"),
                                Ann("caldav-{work}", "work")},
                               QuilloraNativeLibDir(), EncodeDate(2025, 3, 3), EncodeDate(2025, 3, 10));
        Sync.SetFetchBudget(std::chrono::milliseconds(1500));
        RunToEnd(Sync);
        const TCalendarSyncResults &R = Sync.Results();
        ASSERT_EQ(R.size(), 2u);
        EXPECT_EQ(R[0].Error, CalendarFetchTooLong);
        EXPECT_TRUE(R[0].Occurrences.empty());
        EXPECT_LT(Slow.Requests().size(), Case.AllRequests) << "the fetch was not cut short";
        EXPECT_EQ(R[1].Error, "");
        EXPECT_EQ(R[1].Occurrences.size(), 5u);
    }
}

// Deleting a running thread (the window closing) asks it to stop and waits for the calendar in
// progress; nothing is left running. Both calendars live on the fixture server, the second on
// its own route, so a fetch of the second after the stop would show among its requests.
TEST_F(SyncRadicale, DeletingARunningThreadStopsIt)
{
    TFixtureServer Held;
    TFixtureReply Reply{207, {}, "<d:multistatus xmlns:d=\"DAV:\"/>"};
    Reply.Hold = true;
    Held.On("REPORT", "/dav/held/", Reply);
    Held.On("REPORT", "/dav/second/", TFixtureReply{207, {}, "<d:multistatus xmlns:d=\"DAV:\"/>"});
    const std::string Base = "https://127.0.0.1:" + std::to_string(Held.Port());
    auto Sync = std::make_unique<TCalDAVSyncThread>(
        TRemoteCalendars{Registration("caldav-{1}", AnnAccount, Base + "/dav/held/", "ann"),
                         Registration("caldav-{2}", AnnAccount, Base + "/dav/second/", "ann")},
        QuilloraNativeLibDir(), EncodeDate(2025, 3, 3), EncodeDate(2025, 3, 10));
    Sync->Start();
    ASSERT_TRUE(Held.WaitForRequests(1, std::chrono::seconds(60)));
    // The stop is asked for while the first reply is still held, so the thread can only see it
    // after that calendar; deleting then waits for the thread to end.
    Sync->Terminate();
    Held.ReleaseHeld();
    Sync.reset();
    EXPECT_EQ(Held.Requests().size(), 1u);
    EXPECT_EQ(Held.Requests().front().Path, "/dav/held/");
}

} // namespace
