// The calendar scheduling of the main window over a real cache file: when fetches start and
// repeat (on a monotonic clock the test moves), how results reach the cache and the connection
// status, and which reminders become notifications. Synchronisation threads are stood in for by
// jobs the test finishes with the results it chooses; notifications are captured by the real
// notifier's launcher.

#include "uZarvoSyncScheduler.h"

#include "uCalendarNotifications.h"
#include "uCalendarReminders.h"
#include "uTestFolder.h"
#include "uZarvoCalendar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Tick and the fetch intervals count in milliseconds, so this is one minute on the monotonic
// clock.
constexpr std::int64_t Minute = 60'000;

// A job the test finishes; it records what it was started with.
struct TJobRecord {
    // The record is shared between the test and the job, so a test can still read it, and set
    // results in it, without owning the job. It outlives the job, which is how Alive can report
    // that the scheduler has let go of it.
    TRemoteCalendars Calendars;
    std::string NativeDir;
    TDateTime RangeStart = 0;
    TDateTime RangeEnd = 0;
    bool Started = false;
    bool Finished = false;
    bool Terminated = false;
    bool Alive = true;
    TCalendarSyncResults Results;
};

// The job has no thread behind it: it counts as finished when the test sets the flag in the
// record, and everything the scheduler asks is answered from there.
class TTestJob : public TCalendarSyncJob
{
public:
    explicit TTestJob(std::shared_ptr<TJobRecord> Record) : Record(std::move(Record)) {}
    // Clearing the flag here makes the release of a job visible; LiveJobs and Running both rely on
    // it.
    ~TTestJob() override { Record->Alive = false; }
    void Start() override { Record->Started = true; }
    bool Finished() const override { return Record->Finished; }
    void Terminate() override { Record->Terminated = true; }
    // Nothing runs in the background, so waiting returns at once even for a job that was never
    // finished. StopThreads can therefore be tested without hanging.
    void WaitFor() override {}
    TDateTime RangeStart() const override { return Record->RangeStart; }
    TDateTime RangeEnd() const override { return Record->RangeEnd; }
    // This is a reference into the shared record, so a test can replace the results up to the
    // moment the scheduler collects them.
    const TCalendarSyncResults &Results() const override { return Record->Results; }

private:
    std::shared_ptr<TJobRecord> Record;
};

// The window as the scheduler sees it, with a view whose range the test sets.
class TTestHost : public TZarvoSyncHost
{
public:
    TZarvoCalendarStore *Store = nullptr;
    bool Enabled = true;
    bool Closing = false;
    bool Muted = false;
    int PanelMode = 0;
    int Retention = 30;
    TCalendarNotifier *ReminderNotifier = nullptr;
    TDateTime ViewFirst = 0;
    TDateTime ViewLast = 0;
    // The full history is kept rather than the last text, so a test can check the message shown at
    // the start of a fetch as well as the final one.
    std::vector<std::string> ViewStatus;
    std::vector<std::string> LabelStatus;
    int ViewRefreshes = 0;
    int PanelRefreshes = 0;
    int ContactSyncs = 0;
    std::map<std::string, std::string> MicrosoftEmails;

    TZarvoCalendarStore *CalendarStore() override { return Store; }
    bool CalendarEnabled() override { return Enabled; }
    bool ShuttingDown() override { return Closing; }
    bool GlobalMute() override { return Muted; }
    int SidePanelMode() override { return PanelMode; }
    int RetentionDays() override { return Retention; }
    TCalendarNotifier *Notifier() override { return ReminderNotifier; }
    bool VisibleDateRange(TDateTime &First, TDateTime &Last) override
    {
        First = ViewFirst;
        Last = ViewLast;
        return true;
    }
    void SetViewConnectionStatus(const std::string &Text) override { ViewStatus.push_back(Text); }
    // Called at each view reload, to look at what the scheduler still holds then.
    std::function<void()> OnViewRefresh;
    void RefreshCalendarView() override
    {
        ++ViewRefreshes;
        if (OnViewRefresh)
            OnViewRefresh();
    }
    void SetCalendarStatusLabel(const std::string &Text) override { LabelStatus.push_back(Text); }
    void RefreshRightPanel() override { ++PanelRefreshes; }
    void SyncGmailContactChecks() override { ++ContactSyncs; }
    // An entry appears here just when the scheduler makes the call, even with an empty address, so
    // an empty map proves that no call was made.
    void SetMicrosoftAccountEmail(const std::string &CalendarId, const std::string &Email) override
    {
        MicrosoftEmails[CalendarId] = Email;
    }
};

struct TNotification {
    std::string Title;
    std::string Body;
};

TCalendarOccurrence Occurrence(const std::string &Title, TDateTime Start, TDateTime End,
                               const std::string &ResourceUrl = "/cal/a.ics")
{
    TCalendarOccurrence Result;
    Result.Title = Title;
    Result.StartTime = Start;
    Result.EndTime = End;
    Result.ResourceUrl = ResourceUrl;
    // An empty JSON list means no reminders, so these events stay out of the notification checks
    // unless a test sets its own list.
    Result.Reminders = "[]";
    return Result;
}

const std::string Work = "caldav-{00000000-0000-4000-8000-000000000001}";
const std::string Home = "caldav-{00000000-0000-4000-8000-000000000002}";
const std::string Office = "mswork-{00000000-0000-4000-8000-000000000003}";

// The fixture joins a real store and notifier with a fake host, fake jobs and three clocks. A test
// moves time by assigning Tick, Now or UnixNow, then calls TickOnce and looks at Jobs, Host and
// Notifications.
class ZarvoSyncSchedulerTest : public testing::Test
{
protected:
    TTestFolder Folder{"quillora-sync"};
    std::unique_ptr<TZarvoCalendarStore> Store;
    TTestHost Host;
    std::vector<std::shared_ptr<TJobRecord>> Jobs;
    std::vector<TNotification> Notifications;
    std::unique_ptr<TCalendarNotifier> Notifier;
    // Tick is the monotonic clock in milliseconds, and fetch and check intervals follow it. It is
    // independent of Now and UnixNow, so moving one clock leaves the others where they were.
    std::int64_t Tick = 1'000'000;
    // A Wednesday noon, local time.
    TDateTime Now = EncodeDateTime(2031, 5, 14, 12, 0);
    // Reminder tests set this second count from the due time. It is not derived from Now, so the
    // two need not describe the same moment.
    std::int64_t UnixNow = 1'900'000'000;
    // Sync is declared last and is therefore destroyed first, while the host, store and notifier
    // it works with still exist.
    std::unique_ptr<TZarvoSyncScheduler> Sync;

    void SetUp() override
    {
        Store = std::make_unique<TZarvoCalendarStore>(Folder.File("zarvo-calendar.sqlite3"));
        Host.Store = Store.get();
        // The launcher takes the place of starting notify-send. The title and body are the third
        // and fourth of exactly four arguments; a different count fails the test before the vector
        // is indexed out of range.
        Notifier = std::make_unique<TCalendarNotifier>(
            "notify-send", [this](const std::string &, const std::vector<std::string> &Arguments) {
                ASSERT_EQ(Arguments.size(), 4u);
                Notifications.push_back({Arguments[2], Arguments[3]});
            });
        Host.ReminderNotifier = Notifier.get();
        Host.ViewFirst = EncodeDate(2031, 5, 12);
        Host.ViewLast = EncodeDate(2031, 5, 19);
        Sync = std::make_unique<TZarvoSyncScheduler>(
            Host,
            [this](const TRemoteCalendars &Calendars, const std::string &NativeDir, TDateTime First,
                   TDateTime Last) {
                // Every start adds a record, so the size of Jobs is the number of fetches started
                // so far and its order is their start order. The passed range is stored because
                // the scheduler reads it back from the job when it collects.
                auto Record = std::make_shared<TJobRecord>();
                Record->Calendars = Calendars;
                Record->NativeDir = NativeDir;
                Record->RangeStart = First;
                Record->RangeEnd = Last;
                Jobs.push_back(Record);
                return std::make_unique<TTestJob>(Record);
            },
            "/native/",
            TZarvoSyncClock{[this] { return Tick; }, [this] { return Now; }, [this] { return UnixNow; }});
    }
    void TearDown() override { Sync.reset(); }

    // A fresh cache, scheduler and records, for the next row of a table.
    void Restart()
    {
        // The scheduler goes before the store it uses, and the store goes before its file is
        // removed, so the database is not deleted while it is open.
        Sync.reset();
        Store.reset();
        std::filesystem::remove(Folder.File("zarvo-calendar.sqlite3"));
        Jobs.clear();
        Notifications.clear();
        // Tick, Now and UnixNow are not reset here, so their changes carry over from one table row
        // to the next unless SetUp assigns them.
        Host = TTestHost();
        // SetUp is virtual, so a derived fixture's version runs: in the reminder tests this also
        // connects the Work calendar again and sets Now back to Start.
        SetUp();
    }

    void Connect(const std::vector<std::pair<std::string, std::string>> &Calendars,
                 const std::string &Account = "{acct-1}")
    {
        // All calendars of one call go under the same account. The address is built from the name,
        // so two calendars need different names to get different addresses.
        TNewRemoteCalendars New;
        for (const auto &[Id, Name] : Calendars)
            New.push_back({Id, Name, "https://dav.example/" + Name + "/", isUnknown, ckGeneric});
        Store->AddRemoteCalendars(Account, "ann@example.com", New);
    }

    // One main-timer tick's calendar steps, in the timer's order.
    void TickOnce()
    {
        Sync->CheckZarvoSync();
        Sync->CheckAgendaSync();
        Sync->CheckTaskSync();
        Sync->CheckCalendarReminders();
    }

    // A finished job still counts until the scheduler has collected and destroyed it, so this
    // measures release, not progress.
    int LiveJobs() const
    {
        int Count = 0;
        for (const auto &Job : Jobs)
            Count += Job->Alive ? 1 : 0;
        return Count;
    }

    // Finishes Job with one successful result per calendar, each with the given occurrences.
    static void Finish(TJobRecord &Job, const std::map<std::string, TCalendarOccurrences> &Found = {})
    {
        for (const TRemoteCalendar &Calendar : Job.Calendars) {
            TCalendarSyncResult Result;
            Result.CalendarId = Calendar.CalendarId;
            const auto It = Found.find(Calendar.CalendarId);
            if (It != Found.end())
                Result.Occurrences = It->second;
            Job.Results.push_back(Result);
        }
        Job.Finished = true;
    }

    std::vector<std::string> TitlesOn(TDateTime Day)
    {
        std::vector<std::string> Titles;
        // The range covers one day, and the IsRemote filter keeps events that belong to the local
        // calendar out of the comparison.
        for (const TZarvoEvent &Event : Store->EventsForRange(Day, Day + 1, false, false))
            if (Event.IsRemote)
                Titles.push_back(Event.Title);
        return Titles;
    }

    // The job started last while it runs; nullptr when none runs.
    TJobRecord *Running() const
    {
        for (const auto &Job : Jobs)
            if (Job->Alive && !Job->Finished)
                return Job.get();
        return nullptr;
    }

    // Runs the first calendar-view fetch and the agenda fetch through to their results.
    void CompleteFirstRound()
    {
        Sync->ViewRangeChanged();
        TickOnce();
        ASSERT_EQ(Jobs.size(), 1u);
        Finish(*Jobs[0]);
        TickOnce(); // collects the view fetch, then starts the agenda fetch that waited for it
        ASSERT_EQ(Jobs.size(), 2u);
        Finish(*Jobs[1]);
        TickOnce();
        ASSERT_EQ(LiveJobs(), 0);
    }
};

TEST_F(ZarvoSyncSchedulerTest, FirstRoundFetchesTheViewRangeThenTheAgendaOneThreadAtATime)
{
    Connect({{Work, "work"}});
    Sync->ViewRangeChanged();
    std::size_t MostAlive = 0;
    // Six ticks are more than the two fetches need. Tick does not move, so a third job would mean
    // a repetition before its time.
    for (int i = 0; i < 6; ++i) {
        TickOnce();
        // The count is taken after the tick and before new jobs are finished, when a second job
        // running in parallel would still be alive.
        MostAlive = std::max<std::size_t>(MostAlive, LiveJobs());
        for (const auto &Job : Jobs)
            if (Job->Alive && !Job->Finished)
                Finish(*Job);
    }
    EXPECT_EQ(MostAlive, 1u);
    ASSERT_EQ(Jobs.size(), 2u);
    EXPECT_EQ(Jobs[0]->RangeStart, Host.ViewFirst);
    EXPECT_EQ(Jobs[0]->RangeEnd, Host.ViewLast);
    // The agenda range depends on the current day and not on the view: from yesterday, May 13, up
    // to 31 days after May 14, which is June 14.
    EXPECT_EQ(Jobs[1]->RangeStart, EncodeDate(2031, 5, 13));
    EXPECT_EQ(Jobs[1]->RangeEnd, EncodeDate(2031, 6, 14));
    for (const auto &Job : Jobs) {
        EXPECT_TRUE(Job->Started);
        EXPECT_EQ(Job->NativeDir, "/native/");
        ASSERT_EQ(Job->Calendars.size(), 1u);
        EXPECT_EQ(Job->Calendars[0].CalendarId, Work);
    }
    EXPECT_EQ(Host.ViewStatus.front(), "Updating connected calendars...");
    EXPECT_EQ(Sync->ConnectionStatus, "Connected calendars updated 12:00 pm");
    EXPECT_EQ(Host.LabelStatus.back(), Sync->ConnectionStatus);
}

// Both fetches repeat five minutes (monotonic) after their last result, whatever the wall clock
// does in between.
TEST_F(ZarvoSyncSchedulerTest, FetchesRepeatFiveMinutesAfterTheirResultOnTheMonotonicClock)
{
    struct TCase {
        const char *Name;
        std::int64_t Elapsed;
        double WallShiftDays; // the wall clock moved by this much meanwhile
        bool Repeats;
    };
    // The wall clock moves against the expected outcome in the last two rows: an hour back must
    // not delay a fetch that is due, and a day forward must not trigger one after a single minute.
    const TCase Cases[] = {
        {"one second early", 5 * Minute - 1000, 0, false},
        {"one second late", 5 * Minute + 1000, 0, true},
        {"clock set back an hour", 5 * Minute + 1000, -1.0 / 24, true},
        {"clock set forward a day", 1 * Minute, 1, false},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Restart();
        Connect({{Work, "work"}});
        CompleteFirstRound();
        Tick += Case.Elapsed;
        // The shift stays in Now for the following rows, which is why the agenda range below is
        // computed from Now instead of being a fixed date.
        Now += Case.WallShiftDays;
        TickOnce();
        if (!Case.Repeats) {
            EXPECT_EQ(Jobs.size(), 2u);
            continue;
        }
        ASSERT_EQ(Jobs.size(), 3u);
        EXPECT_EQ(Jobs[2]->RangeStart, Host.ViewFirst); // the view fetch goes first
        Finish(*Jobs[2]);
        // The first of these ticks collects the view result and lets the agenda, which has been
        // due just as long, take its turn. The second must add nothing, as the agenda job is still
        // running.
        TickOnce();
        TickOnce();
        ASSERT_EQ(Jobs.size(), 4u); // then the agenda's own repetition
        EXPECT_EQ(Jobs[3]->RangeStart, DateOf(Now) - 1);
    }
}

TEST_F(ZarvoSyncSchedulerTest, RangeChangeDuringTheAgendaFetchStartsOnTheTickAfterItsCollection)
{
    Connect({{Work, "work"}});
    TickOnce(); // no view request yet: the agenda's first round starts
    ASSERT_EQ(Jobs.size(), 1u);
    EXPECT_EQ(Jobs[0]->RangeStart, DateOf(Now) - 1);
    Host.ViewFirst = EncodeDate(2031, 6, 2);
    Host.ViewLast = EncodeDate(2031, 6, 9);
    Sync->ViewRangeChanged();
    TickOnce();
    TickOnce();
    EXPECT_EQ(Jobs.size(), 1u);
    // The request is remembered while the agenda fetch is in the way, so the range change is not
    // lost.
    EXPECT_TRUE(Sync->CalendarSyncRequested);
    Finish(*Jobs[0]);
    TickOnce(); // the view check runs before the agenda result is collected in this tick
    EXPECT_EQ(Jobs.size(), 1u);
    EXPECT_FALSE(Sync->AgendaSyncRunning());
    TickOnce();
    ASSERT_EQ(Jobs.size(), 2u);
    EXPECT_EQ(Jobs[1]->RangeStart, EncodeDate(2031, 6, 2));
    EXPECT_EQ(Jobs[1]->RangeEnd, EncodeDate(2031, 6, 9));
    // The range is noted when the fetch starts. ViewRangeChanged compares against it, which is how
    // asking for June 2 to 9 a second time is recognised as already served.
    EXPECT_EQ(Sync->SyncedRangeStart, EncodeDate(2031, 6, 2));
    // The same range again asks for nothing.
    Finish(*Jobs[1]);
    TickOnce();
    Sync->ViewRangeChanged();
    EXPECT_FALSE(Sync->CalendarSyncRequested);
}

TEST_F(ZarvoSyncSchedulerTest, ResultsReplaceTheCacheAndFailuresKeepTheCalendarsRows)
{
    Connect({{Work, "work"}, {Home, "home"}});
    const TDateTime Monday = EncodeDate(2031, 5, 12);
    // Both calendars start with a cached event inside the fetched range, so the outcome tells a
    // replaced calendar from one that was left alone.
    Store->ReplaceRemoteOccurrences(Home, Host.ViewFirst, Host.ViewLast,
                                    {Occurrence("Old home event", Monday + 0.5, Monday + 0.55)});
    Store->ReplaceRemoteOccurrences(Work, Host.ViewFirst, Host.ViewLast,
                                    {Occurrence("Old work event", Monday + 0.5, Monday + 0.55)});
    Sync->ViewRangeChanged();
    TickOnce();
    ASSERT_EQ(Jobs.size(), 1u);
    TJobRecord &Job = *Jobs[0];
    // The failing calendar comes first, so the test also shows that its error does not keep the
    // next result from being stored.
    Job.Results = {{Home, "The server returned HTTP 503.", "", {}},
                   {Work, "", "", {Occurrence("Planning", Monday + 0.4, Monday + 0.45)}}};
    Job.Finished = true;
    Host.PanelMode = 1;
    // The collected thread and its results are gone before the view reloads from the cache.
    std::vector<int> LiveAtRefresh;
    // The lambda refers to a local vector, so it must be taken off the host before that vector
    // goes out of scope.
    Host.OnViewRefresh = [&] { LiveAtRefresh.push_back(LiveJobs()); };
    TickOnce();
    EXPECT_FALSE(Sync->CalendarSyncRunning());
    std::vector<std::string> Titles = TitlesOn(Monday);
    // Sorting makes the comparison independent of the order in which the store returns the two
    // calendars' events.
    std::sort(Titles.begin(), Titles.end());
    EXPECT_EQ(Titles, (std::vector<std::string>{"Old home event", "Planning"}));
    EXPECT_EQ(Sync->ConnectionStatus, "Calendar sync failed: The server returned HTTP 503.");
    EXPECT_EQ(Host.ViewStatus.back(), Sync->ConnectionStatus);
    EXPECT_EQ(Host.LabelStatus.back(), Sync->ConnectionStatus);
    EXPECT_EQ(Host.ViewRefreshes, 1);
    EXPECT_EQ(Host.PanelRefreshes, 1);
    EXPECT_EQ(Host.ContactSyncs, 1);
    // A round with a failed calendar still counts as a round, so the next attempt comes after the
    // normal interval and not on the next tick.
    ASSERT_TRUE(Sync->LastCalendarSync.has_value());

    // The agenda fetch started beside the collection; its failures stay off the status.
    ASSERT_EQ(Jobs.size(), 2u);
    Jobs[1]->Results = {{Home, "The server returned HTTP 503.", "", {}}, {Work, "", "", {}}};
    Jobs[1]->Finished = true;
    testing::internal::CaptureStderr();
    TickOnce();
    // An agenda failure goes to standard error as one general line without the server's text,
    // while the status keeps the message from the view fetch.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Quillora: unable to refresh one or more agenda calendars.\n");
    EXPECT_EQ(Sync->ConnectionStatus, "Calendar sync failed: The server returned HTTP 503.");
    // Both collections reloaded the view with no job alive. In the first tick this also means that
    // the reload came before the agenda fetch was started.
    EXPECT_EQ(LiveAtRefresh, (std::vector<int>{0, 0}));
    Host.OnViewRefresh = nullptr;

    // A cache write that fails is reported and does not stop the next calendar.
    Tick += 5 * Minute;
    TickOnce();
    TJobRecord *Job2 = Running();
    // The view and the agenda are both due at this point and the view goes first; the range check
    // below confirms that this is the view's job. The pointer stays valid after collection because
    // Jobs still owns the record.
    ASSERT_NE(Job2, nullptr);
    ASSERT_EQ(Job2->RangeStart, Host.ViewFirst);
    // The cache write uses the range the job reports, so changing the record is enough to make the
    // store reject it.
    Job2->RangeEnd = Job2->RangeStart; // an empty range is refused by the cache
    Job2->Results = {{Home, "", "", {}}};
    Job2->Finished = true;
    TickOnce();
    EXPECT_EQ(Sync->ConnectionStatus, "Calendar cache failed: Invalid calendar refresh range.");
}

TEST_F(ZarvoSyncSchedulerTest, MicrosoftAddressComesOnlyFromSuccessfulResults)
{
    // The account's user name is not an e-mail address here, so the expected address can come from
    // nowhere but the fetch result.
    Store->AddRemoteCalendars("{ms-acct}", "user-1", {{Office, "Office", "graph-id", isUnknown, ckLegacy}});
    Sync->ViewRangeChanged();
    TickOnce();
    ASSERT_EQ(Jobs.size(), 1u);
    Jobs[0]->Results = {{Office, "", "ann@contoso.example", {}}};
    Jobs[0]->Finished = true;
    TickOnce();
    EXPECT_EQ(Host.MicrosoftEmails[Office], "ann@contoso.example");
    ASSERT_NE(Running(), nullptr); // the agenda fetch
    Finish(*Running());
    TickOnce();

    // A transient failure carries an empty address: the known one stays.
    Host.MicrosoftEmails.clear();
    Tick += 5 * Minute;
    TickOnce();
    TJobRecord *Job = Running();
    ASSERT_NE(Job, nullptr);
    ASSERT_EQ(Job->RangeStart, Host.ViewFirst);
    Job->Results = {{Office, "Microsoft sign-in failed.", "", {}}};
    Job->Finished = true;
    TickOnce();
    EXPECT_TRUE(Host.MicrosoftEmails.empty());
    EXPECT_EQ(Sync->ConnectionStatus, "Calendar sync failed: Microsoft sign-in failed.");
}

TEST_F(ZarvoSyncSchedulerTest, CalendarRemovedWhileItsFetchRunsStaysRemoved)
{
    Connect({{Work, "work"}, {Home, "home"}});
    Sync->ViewRangeChanged();
    TickOnce();
    ASSERT_EQ(Jobs.size(), 1u);
    std::string Account;
    bool Unused = false;
    // The running job was given both calendars and keeps its list, so its results will still
    // contain the removed one.
    ASSERT_TRUE(Store->RemoveRemoteCalendar(Home, Account, Unused));
    const TDateTime Monday = EncodeDate(2031, 5, 12);
    Finish(*Jobs[0], {{Work, {Occurrence("Kept", Monday + 0.4, Monday + 0.45)}},
                      {Home, {Occurrence("Dropped", Monday + 0.4, Monday + 0.45)}}});
    TickOnce();
    EXPECT_EQ(TitlesOn(Monday), std::vector<std::string>{"Kept"});
    // Storing the late result must not bring the calendar back, and the status still reports a
    // normal update, since a removed calendar is not a failure.
    EXPECT_EQ(Store->RemoteCalendars().size(), 1u);
    EXPECT_EQ(Sync->ConnectionStatus, "Connected calendars updated 12:00 pm");
}

TEST_F(ZarvoSyncSchedulerTest, WithoutConnectedCalendarsTheViewFetchStopsAndTheAgendaRetries)
{
    // An old text is put in first to show that the view check clears it when there is nothing to
    // fetch.
    Sync->ConnectionStatus = "Calendar refresh requested.";
    Sync->ViewRangeChanged();
    TickOnce();
    EXPECT_TRUE(Jobs.empty());
    EXPECT_EQ(Sync->ConnectionStatus, "");
    EXPECT_EQ(Host.ViewStatus, std::vector<std::string>{""});
    // The view keeps no time of a last round and its request is used up, so it does not start by
    // itself once a calendar is connected. The agenda is the one that finds it.
    EXPECT_FALSE(Sync->LastCalendarSync.has_value());
    ASSERT_TRUE(Sync->LastAgendaSync.has_value()); // the empty round counts as done
    Connect({{Work, "work"}});
    // One millisecond short of the interval starts nothing and the next one does, so the limit of
    // five minutes is inclusive.
    Tick += 5 * Minute - 1;
    TickOnce();
    EXPECT_TRUE(Jobs.empty());
    Tick += 1;
    TickOnce();
    ASSERT_EQ(Jobs.size(), 1u); // the agenda's retry finds the new calendar
    EXPECT_EQ(Jobs[0]->RangeStart, DateOf(Now) - 1);
}

TEST_F(ZarvoSyncSchedulerTest, ClosingCollectsFinishedThreadsDropsResultsAndStartsNothing)
{
    Connect({{Work, "work"}});
    Sync->ViewRangeChanged();
    TickOnce();
    ASSERT_EQ(Jobs.size(), 1u);
    const TDateTime Monday = EncodeDate(2031, 5, 12);
    Finish(*Jobs[0], {{Work, {Occurrence("Late", Monday + 0.4, Monday + 0.45)}}});
    Host.Closing = true;
    // The pending request would start a new fetch on this tick if closing did not prevent it.
    Sync->CalendarSyncRequested = true;
    TickOnce();
    // The finished job is released even while closing, although its occurrence never reaches the
    // cache and the view is not reloaded.
    EXPECT_EQ(LiveJobs(), 0);
    EXPECT_EQ(Jobs.size(), 1u);
    EXPECT_TRUE(TitlesOn(Monday).empty());
    EXPECT_EQ(Host.ViewRefreshes, 0);
}

TEST_F(ZarvoSyncSchedulerTest, StoppingTerminatesTheRunningThread)
{
    Connect({{Work, "work"}});
    Sync->ViewRangeChanged();
    TickOnce();
    ASSERT_EQ(Jobs.size(), 1u);
    // The job is not finished at this point: it must be told to terminate and then be destroyed
    // within this one call.
    Sync->StopThreads();
    EXPECT_TRUE(Jobs[0]->Terminated);
    EXPECT_FALSE(Jobs[0]->Alive);
}

// ---- Reminders ----

class ZarvoReminderTest : public ZarvoSyncSchedulerTest
{
protected:
    const TDateTime Start = EncodeDateTime(2031, 5, 14, 15, 30);

    void SetUp() override
    {
        ZarvoSyncSchedulerTest::SetUp();
        Connect({{Work, "work"}});
        // The wall clock stands at the event's start, so the cached event lies around the current
        // day. Whether a reminder is due is then decided by UnixNow, which the tests set from the
        // due time.
        Now = Start;
    }

    // Caches one occurrence with reminders and returns the due second of its first one.
    std::int64_t CacheEvent(const TCalendarReminders &Reminders, TDateTime From, TDateTime To,
                            const std::string &Title = "Design review", bool AllDay = false,
                            const std::string &Status = "",
                            const std::string &ResourceUrl = "/cal/review.ics")
    {
        TCalendarOccurrence Event = Occurrence(Title, From, To, ResourceUrl);
        Event.Reminders = CalendarRemindersJson(Reminders);
        Event.Location = "Room 4";
        Event.AllDay = AllDay;
        Event.ResponseStatus = Status;
        // The replaced range reaches three days beyond the event on both sides, so the event lies
        // well inside it.
        Store->ReplaceRemoteOccurrences(Work, DateOf(From) - 3, DateOf(To) + 3, {Event});
        return ReminderDueUnix(Reminders.front(), From, To);
    }

    static TCalendarReminder Popup(std::int64_t Offset, const std::string &Method = "popup")
    {
        TCalendarReminder Reminder;
        Reminder.Method = Method;
        Reminder.Offset = Offset;
        return Reminder;
    }

    void CheckNow()
    {
        // Checks are limited by the monotonic clock, so without this step a second check in a row
        // would be skipped and would prove nothing.
        Tick += ReminderCheckIntervalMs;
        Sync->CheckCalendarReminders();
    }
};

TEST_F(ZarvoReminderTest, ReminderIsRaisedOnlyWithinFiveMinutesOfItsDueTime)
{
    struct TCase {
        const char *Name;
        std::int64_t SecondsLate; // now - due
        bool Raised;
    };
    // Both ends of the window are inclusive: a reminder is raised from its due second up to 300
    // seconds later, and one second more is too late.
    const TCase Cases[] = {
        {"not due yet", -1, false}, {"due this second", 0, true}, {"299 s late", 299, true},
        {"300 s late", 300, true},  {"301 s late", 301, false},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Restart();
        const std::int64_t Due = CacheEvent({Popup(-600)}, Start, Start + 1.0 / 24);
        UnixNow = Due + Case.SecondsLate;
        CheckNow();
        EXPECT_EQ(Notifications.size(), Case.Raised ? 1u : 0u);
        // Raised ones are recorded; late and early ones are not, so a later check decides again.
        EXPECT_EQ(Store->MarkReminderDelivered(Work, "/cal/review.ics", CalendarStampText(Start),
                                               CalendarReminderKey(Popup(-600)), Due),
                  !Case.Raised);
    }
}

TEST_F(ZarvoReminderTest, AReminderWhoseTimeCannotBeConvertedIsSkippedWithOneLine)
{
    // An absolute time past the year 9999 once it is taken to UTC, before a good reminder.
    TCalendarOccurrence Event = Occurrence("Design review", Start, Start + 1.0 / 24, "/cal/review.ics");
    // At an offset of -01:00 this time is half past midnight UTC on the first day of the year
    // 10000. It stands first in the list, so the good reminder is reached just if the bad one is
    // skipped and not treated as the end.
    Event.Reminders = R"([{"method":"popup","absolute":"9999-12-31T23:30:00-01:00"},)"
                      R"({"method":"popup","offset":-600}])";
    Store->ReplaceRemoteOccurrences(Work, DateOf(Start) - 3, DateOf(Start) + 3, {Event});
    UnixNow = ReminderDueUnix(Popup(-600), Start, Start + 1.0 / 24);
    testing::internal::CaptureStderr();
    CheckNow();
    // The second check meets the same bad reminder again but must neither repeat the line nor
    // raise the good one twice.
    CheckNow();
    const std::string Lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Notifications.size(), 1u);
    EXPECT_EQ(Lines,
              "Quillora calendar reminders: skipped a reminder of /cal/review.ics whose time cannot be "
              "converted.\n");
}

TEST_F(ZarvoReminderTest, NotificationNamesTheEventItsStartAndPlaceOnce)
{
    const std::int64_t Due = CacheEvent({Popup(-600)}, Start, Start + 1.0 / 24);
    UnixNow = Due + 10;
    CheckNow();
    // UnixNow has not moved, so the reminder is still within its window here; the delivery record
    // alone prevents a second notification.
    CheckNow();
    ASSERT_EQ(Notifications.size(), 1u);
    EXPECT_EQ(Notifications[0].Title, "Design review");
    EXPECT_EQ(Notifications[0].Body, "Wed, May 14 \xC2\xB7 3:30 pm\nRoom 4");
}

TEST_F(ZarvoReminderTest, TwoDayOccurrenceGivesOneNotification)
{
    const TDateTime From = EncodeDate(2031, 5, 13);
    const std::int64_t Due = CacheEvent({Popup(0)}, From, From + 2, "Offsite", true);
    // The store returns the event at least twice, as it covers two days. This makes sure that the
    // scheduler really has duplicates to reduce to one.
    ASSERT_GE(Store->EventsForRange(DateOf(From), DateOf(From) + 3, false, true).size(), 2u);
    UnixNow = Due + 60;
    CheckNow();
    ASSERT_EQ(Notifications.size(), 1u);
    EXPECT_EQ(Notifications[0].Body, "All day\nRoom 4");
}

TEST_F(ZarvoReminderTest, GlobalMuteRecordsDueRemindersWithoutShowingThemEver)
{
    const std::int64_t Due = CacheEvent({Popup(-600)}, Start, Start + 1.0 / 24);
    UnixNow = Due + 5;
    Host.Muted = true;
    CheckNow();
    EXPECT_TRUE(Notifications.empty());
    Host.Muted = false;
    // The reminder is still just 5 seconds late when the mute ends, so it would be raised now if
    // the muted check had not recorded it as delivered.
    CheckNow();
    EXPECT_TRUE(Notifications.empty());
    EXPECT_FALSE(Store->MarkReminderDelivered(Work, "/cal/review.ics", CalendarStampText(Start),
                                              CalendarReminderKey(Popup(-600)), Due));
}

TEST_F(ZarvoReminderTest, OnlyShownMethodsOfAcceptedEventsWithAnAddressAreRaised)
{
    struct TCase {
        const char *Name;
        std::string Method;
        std::string Status;
        std::string ResourceUrl;
        bool Raised;
    };
    // Methods and response statuses are compared without regard to case. An empty or TENTATIVE
    // status does not hold a reminder back; of the statuses tried here, declined alone does.
    const TCase Cases[] = {
        {"popup", "popup", "", "/cal/a.ics", true},
        {"display, upper case", "DISPLAY", "ACCEPTED", "/cal/a.ics", true},
        {"audio", "audio", "TENTATIVE", "/cal/a.ics", true},
        {"e-mail", "email", "", "/cal/a.ics", false},
        {"declined", "popup", "Declined", "/cal/a.ics", false},
        {"no resource address", "popup", "", "", false},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Restart();
        const std::int64_t Due = CacheEvent({Popup(-300, Case.Method)}, Start, Start + 1.0 / 24, "Standup",
                                            false, Case.Status, Case.ResourceUrl);
        UnixNow = Due;
        CheckNow();
        EXPECT_EQ(Notifications.size(), Case.Raised ? 1u : 0u);
    }
}

TEST_F(ZarvoReminderTest, ChecksRunEveryFifteenSecondsAndOnlyWhileTheCalendarIsOn)
{
    const std::int64_t Due = CacheEvent({Popup(-600)}, Start, Start + 1.0 / 24);
    UnixNow = Due - 1;
    CheckNow(); // not due yet
    UnixNow = Due;
    // One millisecond is missing from the interval, so the check is skipped although the reminder
    // is now due.
    Tick += ReminderCheckIntervalMs - 1;
    Sync->CheckCalendarReminders();
    EXPECT_TRUE(Notifications.empty());
    Host.Enabled = false;
    Tick += 1;
    Sync->CheckCalendarReminders();
    EXPECT_TRUE(Notifications.empty());
    Host.Enabled = true;
    // Tick has not moved since the check that was turned away while the calendar was off. That
    // check therefore did not use up the interval, and the reminder comes as soon as the calendar
    // is on again.
    Sync->CheckCalendarReminders();
    EXPECT_EQ(Notifications.size(), 1u);
}

// ---- Pruning ----

TEST_F(ZarvoSyncSchedulerTest, PruningKeepsWhatTheRetentionAndTheViewProtect)
{
    Connect({{Work, "work"}});
    const TDateTime Today = DateOf(Now);
    // Counted back from May 14, this is April 4 and the next one March 30. Both are older than the
    // 30 days of retention, but the view set below, April 2 to 9, covers just the first.
    const TDateTime Shown = Today - 40;
    const TDateTime Hidden = Today - 45;
    Store->ReplaceRemoteOccurrences(Work, Today - 60, Today,
                                    {Occurrence("Shown", Shown + 0.4, Shown + 0.45, "/a.ics"),
                                     Occurrence("Hidden", Hidden + 0.4, Hidden + 0.45, "/b.ics"),
                                     Occurrence("Recent", Today - 10 + 0.4, Today - 10 + 0.45, "/c.ics")});
    Host.ViewFirst = Shown - 2;
    Host.ViewLast = Shown + 5;
    // A retention of 0 means that nothing is pruned, not that everything older than today goes.
    Host.Retention = 0;
    Sync->PruneZarvoCache();
    EXPECT_EQ(TitlesOn(Hidden), std::vector<std::string>{"Hidden"});
    Host.Retention = 30;
    Sync->PruneZarvoCache();
    EXPECT_TRUE(TitlesOn(Hidden).empty());
    // This event is past the retention as well and survives because it lies in the visible range;
    // the next one survives by its age of 10 days.
    EXPECT_EQ(TitlesOn(Shown), std::vector<std::string>{"Shown"});
    EXPECT_EQ(TitlesOn(Today - 10), std::vector<std::string>{"Recent"});
}

} // namespace

// ---- Task synchronisation ----

struct TTaskJobRecord {
    TRemoteCalendars Calendars;
    bool Finished = false;
    bool Alive = true;
    TTaskItems Tasks;
    std::string Error;
    std::int32_t AccountCount = 0;
};

// Starting, stopping and waiting do nothing here, since the task tests look at when jobs are
// created and what becomes of their results.
class TTestTaskJob : public TTaskSyncJob
{
public:
    explicit TTestTaskJob(std::shared_ptr<TTaskJobRecord> Record) : Record(std::move(Record)) {}
    ~TTestTaskJob() override { Record->Alive = false; }
    void Start() override {}
    bool Finished() const override { return Record->Finished; }
    void Terminate() override {}
    void WaitFor() override {}
    const TTaskItems &Tasks() const override { return Record->Tasks; }
    const std::string &Error() const override { return Record->Error; }
    std::int32_t AccountCount() const override { return Record->AccountCount; }

private:
    std::shared_ptr<TTaskJobRecord> Record;
};

class ZarvoTaskSyncTest : public ZarvoSyncSchedulerTest
{
protected:
    std::vector<std::shared_ptr<TTaskJobRecord>> TaskJobs;

    void SetUp() override
    {
        ZarvoSyncSchedulerTest::SetUp();
        // The scheduler built by the base SetUp has no task factory, so it is replaced by one that
        // has. Host, store and clocks remain the same.
        Sync = std::make_unique<TZarvoSyncScheduler>(
            Host,
            [](const TRemoteCalendars &, const std::string &, TDateTime, TDateTime) {
                // No calendar job exists in this fixture, so its tests must step with TaskTick and
                // not with TickOnce, which would also run the calendar checks.
                return std::unique_ptr<TCalendarSyncJob>();
            },
            "/native/",
            TZarvoSyncClock{[this] { return Tick; }, [this] { return Now; }, [this] { return UnixNow; }},
            [this](const TRemoteCalendars &Calendars, const std::string &) {
                auto Record = std::make_shared<TTaskJobRecord>();
                Record->Calendars = Calendars;
                TaskJobs.push_back(Record);
                return std::make_unique<TTestTaskJob>(Record);
            });
    }

    // Only the task step: the calendar threads are not what these cases are about.
    void TaskTick() { Sync->CheckTaskSync(); }

    static TTaskItem Task(const std::string &Id)
    {
        TTaskItem Item;
        Item.Id = Id;
        return Item;
    }
};

TEST_F(ZarvoTaskSyncTest, TasksAreFetchedOnlyWhileTheTasksPanelIsOpenAndEveryFiveMinutes)
{
    Connect({{Work, "Work"}});
    // The request is made while the panel is closed and must wait: it is served on the first tick
    // after the panel opens, without being made again.
    Sync->TaskSyncRequested = true;
    TaskTick();
    EXPECT_TRUE(TaskJobs.empty()); // panel closed
    // Mode 3 is the tasks panel; other modes neither start a fetch nor repeat one.
    Host.PanelMode = 3;
    TaskTick();
    ASSERT_EQ(TaskJobs.size(), 1u);
    EXPECT_EQ(TaskJobs[0]->Calendars.size(), 1u);
    EXPECT_TRUE(Sync->TaskSyncPending());
    TaskJobs[0]->Tasks = {Task("a"), Task("b")};
    TaskJobs[0]->AccountCount = 1;
    TaskJobs[0]->Finished = true;
    TaskTick();
    EXPECT_EQ(Sync->Tasks.size(), 2u);
    EXPECT_EQ(Sync->TaskMessage, "");
    EXPECT_EQ(Host.PanelRefreshes, 1);
    EXPECT_FALSE(Sync->TaskSyncPending());

    Tick += 5 * Minute - 1000;
    TaskTick();
    EXPECT_EQ(TaskJobs.size(), 1u);
    // Exactly five minutes have now passed since the result, so the closed panel is the one thing
    // that holds the fetch back. Opening it again starts the overdue fetch on the next tick.
    Tick += 1000;
    Host.PanelMode = 1; // closing the panel stops the repetition
    TaskTick();
    EXPECT_EQ(TaskJobs.size(), 1u);
    Host.PanelMode = 3;
    TaskTick();
    ASSERT_EQ(TaskJobs.size(), 2u);

    // A failure keeps the list and says why.
    TaskJobs[1]->Error = "The calendar server did not accept the username or password.";
    TaskJobs[1]->Finished = true;
    TaskTick();
    // The second job delivered no tasks, so the two entries can just be those of the first fetch.
    EXPECT_EQ(Sync->Tasks.size(), 2u);
    EXPECT_EQ(Sync->TaskMessage,
              "Could not refresh Zoho tasks: The calendar server did not accept the username or password.");
}

TEST_F(ZarvoTaskSyncTest, WithoutZohoAccountsTheFetchAsksToConnectOne)
{
    Host.PanelMode = 3;
    Sync->TaskSyncRequested = true;
    TaskTick();
    ASSERT_EQ(TaskJobs.size(), 1u);
    // An empty calendar list still starts a job, unlike the view fetch, which stops before that.
    // The message then comes from the job's account count of 0 together with an empty error.
    EXPECT_TRUE(TaskJobs[0]->Calendars.empty()); // passed on as it is
    TaskJobs[0]->Finished = true;
    TaskTick();
    EXPECT_EQ(Sync->TaskMessage, "Connect a Zoho calendar in ZarvoCalendar settings to see its tasks.");
}

TEST_F(ZarvoTaskSyncTest, ACalendarRemovedWhileTheFetchRunsDropsItsResultAndFetchesAgain)
{
    Connect({{Work, "Work"}});
    Host.PanelMode = 3;
    Sync->TaskSyncRequested = true;
    TaskTick();
    ASSERT_EQ(TaskJobs.size(), 1u);
    // The running job is not stopped by this call. Its result is discarded when it finishes, and
    // the call also asks for another fetch.
    Sync->InvalidateTasks();
    TaskJobs[0]->Tasks = {Task("stale")};
    TaskJobs[0]->AccountCount = 1;
    TaskJobs[0]->Finished = true;
    TaskTick(); // collects the stale result and starts the new fetch at once
    // The finished job had tasks and no error, so an empty list shows that the result was dropped
    // on purpose and not for lack of content.
    EXPECT_TRUE(Sync->Tasks.empty());
    EXPECT_FALSE(TaskJobs[0]->Alive);
    // The tick that collects the old job also starts the new one, so the panel does not wait for
    // the five-minute interval.
    ASSERT_EQ(TaskJobs.size(), 2u);
    TaskJobs[1]->Tasks = {Task("fresh")};
    TaskJobs[1]->AccountCount = 1;
    TaskJobs[1]->Finished = true;
    TaskTick();
    ASSERT_EQ(Sync->Tasks.size(), 1u);
    EXPECT_EQ(Sync->Tasks[0].Id, "fresh");
}
