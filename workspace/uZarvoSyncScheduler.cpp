/*
 * Drives the calendar's background fetches and reminders by polling: each check first takes over a
 * finished job, then decides whether to start another. Calendar results go into the store and task
 * results into the scheduler's own fields, after which the host is told to redraw. The view and
 * agenda fetches share one slot, so each waits for the other, while the task fetch runs
 * independently. Request flags and the tick counts of the last results carry the decisions from
 * one tick to the next. Job objects are created, started, collected and freed here, and
 * StopThreads ends those still running.
 */
#include "uZarvoSyncScheduler.h"

#include "uCalendarNotifications.h"
#include "uCalendarReminders.h"
#include "uLog.h"
#include "uMicrosoftCalendarAPI.h"
#include "uPortableTime.h"
#include "uZarvoCalendar.h"
#include "uZohoTaskSync.h"

#include <chrono>
#include <exception>

namespace
{
// The agenda range around today: yesterday to 31 days ahead (end exclusive).
constexpr double AgendaDaysBefore = 1;
constexpr double AgendaDaysAfter = 31;

// Changes only ASCII letters, so the bytes of UTF-8 text pass through unaltered and the result
// does not depend on the locale.
std::string Lower(std::string Text)
{
    for (char &Char : Text)
        if (Char >= 'A' && Char <= 'Z')
            Char = static_cast<char>(Char + 32);
    return Text;
}

// Adapts the CalDAV thread to the scheduler's job interface by plain forwarding. The thread is a
// member, so the job must not be destroyed before the thread has ended; the scheduler frees a job
// only after Finished or WaitFor.
class TCalDAVSyncJob : public TCalendarSyncJob
{
public:
    TCalDAVSyncJob(const TRemoteCalendars &Calendars, const std::string &NativeDir, TDateTime RangeStart,
                   TDateTime RangeEnd)
        : Thread(Calendars, NativeDir, RangeStart, RangeEnd)
    {
    }
    void Start() override { Thread.Start(); }
    bool Finished() const override { return Thread.Finished(); }
    void Terminate() override { Thread.Terminate(); }
    void WaitFor() override { Thread.WaitFor(); }
    TDateTime RangeStart() const override { return Thread.RangeStart(); }
    TDateTime RangeEnd() const override { return Thread.RangeEnd(); }
    const TCalendarSyncResults &Results() const override { return Thread.Results(); }

private:
    TCalDAVSyncThread Thread;
};
// The same adapter for the task thread. Tasks and Error return references into the thread object,
// so they are valid only as long as the job lives.
class TZohoTaskSyncJob : public TTaskSyncJob
{
public:
    TZohoTaskSyncJob(const TRemoteCalendars &Calendars, const std::string &NativeDir) : Thread(Calendars, NativeDir)
    {
    }
    void Start() override { Thread.Start(); }
    bool Finished() const override { return Thread.Finished(); }
    void Terminate() override { Thread.Terminate(); }
    void WaitFor() override { Thread.WaitFor(); }
    const TTaskItems &Tasks() const override { return Thread.Tasks(); }
    const std::string &Error() const override { return Thread.Error(); }
    std::int32_t AccountCount() const override { return Thread.AccountCount(); }

private:
    TZohoTaskSync Thread;
};
} // namespace

std::unique_ptr<TTaskSyncJob> NewZohoTaskSyncJob(const TRemoteCalendars &Calendars, const std::string &NativeDir)
{
    return std::make_unique<TZohoTaskSyncJob>(Calendars, NativeDir);
}

std::unique_ptr<TCalendarSyncJob> NewCalDAVSyncJob(const TRemoteCalendars &Calendars,
                                                   const std::string &NativeDir, TDateTime RangeStart,
                                                   TDateTime RangeEnd)
{
    return std::make_unique<TCalDAVSyncJob>(Calendars, NativeDir, RangeStart, RangeEnd);
}

TZarvoSyncClock SystemZarvoSyncClock()
{
    // The order follows the fields of TZarvoSyncClock: TickCount, Now, UnixNow. Only the first
    // comes from a monotonic clock, and its values mean something only as differences.
    return {[] {
                return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
            },
            [] { return LocalNow(); }, [] { return QuilloraCurrentTime(); }};
}

// Host is kept as a reference and must outlive the scheduler. The clock's three functions and both
// factories are called without a check, so they must not be empty.
TZarvoSyncScheduler::TZarvoSyncScheduler(TZarvoSyncHost &Host, TCalendarSyncJobFactory Factory,
                                         std::string NativeDir, TZarvoSyncClock Clock,
                                         TTaskSyncJobFactory TaskFactory)
    : Host(Host), Factory(std::move(Factory)), NativeDir(std::move(NativeDir)), FClock(std::move(Clock)),
      TaskFactory(std::move(TaskFactory))
{
}

TZarvoSyncScheduler::~TZarvoSyncScheduler()
{
    StopThreads();
}

// Terminate comes before WaitFor so that the wait does not last for a whole fetch, and the job is
// freed only after the wait. Results of jobs stopped here are dropped. A second call finds empty
// pointers and does nothing, so the destructor can follow an explicit call.
void TZarvoSyncScheduler::StopThreads()
{
    if (TaskSyncThread) {
        TaskSyncThread->Terminate();
        TaskSyncThread->WaitFor();
        TaskSyncThread.reset();
    }
    // The loop goes over addresses because a unique_ptr cannot be copied into the list, and the
    // reset has to reach the member itself.
    for (std::unique_ptr<TCalendarSyncJob> *Thread : {&AgendaSyncThread, &CalendarSyncThread}) {
        if (!*Thread)
            continue;
        (*Thread)->Terminate();
        (*Thread)->WaitFor();
        Thread->reset();
    }
}

bool TZarvoSyncScheduler::Due(const std::optional<std::int64_t> &Last) const
{
    // Without an earlier result nothing is due, so repetition starts only after a first fetch has
    // been stamped. A stamp of 1,000,000 becomes due at tick 1,300,000.
    return Last && FClock.TickCount() - *Last >= ZarvoResyncIntervalMs;
}

// Used by the scheduling halves only. The collecting halves ask the host directly, so a finished
// job is still taken away after the calendar has been switched off.
TZarvoCalendarStore *TZarvoSyncScheduler::ActiveStore()
{
    if (Host.ShuttingDown() || !Host.CalendarEnabled())
        return nullptr;
    return Host.CalendarStore();
}

void TZarvoSyncScheduler::ShowConnectionStatus()
{
    Host.SetViewConnectionStatus(ConnectionStatus);
    Host.SetCalendarStatusLabel(ConnectionStatus);
}

void TZarvoSyncScheduler::CheckZarvoSync()
{
    // 1. Collect. The thread goes with this block, also while closing (its results are dropped).
    if (CalendarSyncThread && CalendarSyncThread->Finished()) {
        // Moving the job out empties the slot at once, so the second half of this same call can
        // already start the next fetch.
        std::unique_ptr<TCalendarSyncJob> Thread = std::move(CalendarSyncThread);
        TZarvoCalendarStore *Store = Host.CalendarStore();
        if (!Host.ShuttingDown() && Store) {
            bool Failed = false;
            for (const TCalendarSyncResult &Result : Thread->Results()) {
                if (!Result.Error.empty()) {
                    // The calendar keeps its cached rows; a failed result carries no account address.
                    Failed = true;
                    ConnectionStatus = "Calendar sync failed: " + Result.Error;
                    continue;
                }
                if (IsMicrosoftCalendar(Result.CalendarId))
                    Host.SetMicrosoftAccountEmail(Result.CalendarId, Result.AccountEmail);
                // The try stands inside the loop so that one calendar whose cache write fails does
                // not keep the others from being stored.
                try {
                    Store->ReplaceRemoteOccurrences(Result.CalendarId, Thread->RangeStart(),
                                                    Thread->RangeEnd(), Result.Occurrences);
                } catch (const std::exception &Error) {
                    Failed = true;
                    ConnectionStatus = std::string("Calendar cache failed: ") + Error.what();
                }
            }
            // The stored results go before the view reloads, so the two are never held at once.
            Thread.reset();
            // Any failure keeps its message in place of the success text; with several failures
            // the last one is shown.
            if (!Failed)
                ConnectionStatus =
                    "Connected calendars updated " + FormatDateTime("h:nn am/pm", FClock.Now());
            // Stamped after failures too, so the five minutes count from the collection and not
            // from the last success.
            LastCalendarSync = FClock.TickCount();
            Host.SetViewConnectionStatus(ConnectionStatus);
            Host.RefreshCalendarView();
            if (Host.SidePanelMode() == 1)
                Host.RefreshRightPanel();
            Host.SetCalendarStatusLabel(ConnectionStatus);
            Host.SyncGmailContactChecks();
        }
    }

    // 2. Schedule.
    TZarvoCalendarStore *Store = ActiveStore();
    if (!Store)
        return;
    if (Due(LastCalendarSync))
        CalendarSyncRequested = true;
    // A request made while the agenda thread runs waits until that one has been collected.
    if (!CalendarSyncRequested || CalendarSyncThread || AgendaSyncThread)
        return;
    const TRemoteCalendars Calendars = Store->RemoteCalendars();
    // Cleared before the start, so a request that arrives while the job runs is kept and served
    // after its collection.
    CalendarSyncRequested = false;
    if (Calendars.empty()) {
        // Nothing to fetch: the repetition stops until a new request.
        LastCalendarSync.reset();
        ConnectionStatus.clear();
        ShowConnectionStatus();
        return;
    }
    TDateTime First = 0;
    TDateTime Last = 0;
    Host.VisibleDateRange(First, Last);
    // Recorded at the start and not at the collection, so that ViewRangeChanged compares with the
    // range already being fetched and does not ask for it twice.
    SyncedRangeStart = First;
    SyncedRangeEnd = Last;
    ConnectionStatus = "Updating connected calendars...";
    ShowConnectionStatus();
    // Kept only once started: a thread that could not start would never report Finished.
    std::unique_ptr<TCalendarSyncJob> Thread = Factory(Calendars, NativeDir, First, Last);
    Thread->Start();
    CalendarSyncThread = std::move(Thread);
}

void TZarvoSyncScheduler::CheckAgendaSync()
{
    // 1. Collect.
    if (AgendaSyncThread && AgendaSyncThread->Finished()) {
        std::unique_ptr<TCalendarSyncJob> Thread = std::move(AgendaSyncThread);
        TZarvoCalendarStore *Store = Host.CalendarStore();
        if (!Host.ShuttingDown() && Store) {
            bool Failed = false;
            for (const TCalendarSyncResult &Result : Thread->Results()) {
                // Agenda failures leave ConnectionStatus alone; they end in one log line for the
                // whole round, however many calendars failed.
                if (!Result.Error.empty()) {
                    Failed = true;
                    continue;
                }
                try {
                    Store->ReplaceRemoteOccurrences(Result.CalendarId, Thread->RangeStart(),
                                                    Thread->RangeEnd(), Result.Occurrences);
                } catch (...) {
                    Failed = true;
                }
            }
            // Frees the fetched occurrences before the panel and the view load theirs from the
            // store.
            Thread.reset();
            if (Failed)
                WriteStdErrLine("Quillora: unable to refresh one or more agenda calendars.");
            LastAgendaSync = FClock.TickCount();
            if (Host.SidePanelMode() == 1)
                Host.RefreshRightPanel();
            Host.RefreshCalendarView();
        }
    }

    // 2. Schedule.
    TZarvoCalendarStore *Store = ActiveStore();
    if (!Store)
        return;
    // The first round after the calendar became available.
    if (!LastAgendaSync && !AgendaSyncThread)
        AgendaSyncRequested = true;
    if (Due(LastAgendaSync))
        AgendaSyncRequested = true;
    // Either calendar thread blocks the start. If both requests are waiting and no thread exists
    // when a tick begins, the view's fetch goes first, because CheckZarvoSync is called before
    // this method.
    if (!AgendaSyncRequested || AgendaSyncThread || CalendarSyncThread)
        return;
    const TRemoteCalendars Calendars = Store->RemoteCalendars();
    AgendaSyncRequested = false;
    if (Calendars.empty()) {
        // The round counts as done; the next one comes five minutes later.
        LastAgendaSync = FClock.TickCount();
        return;
    }
    // Counting from midnight makes the range whole days: on the 10th of a 31-day month it runs
    // from the 9th up to, but not including, the 10th of the next month.
    const TDateTime Today = DateOf(FClock.Now());
    std::unique_ptr<TCalendarSyncJob> Thread =
        Factory(Calendars, NativeDir, Today - AgendaDaysBefore, Today + AgendaDaysAfter);
    Thread->Start();
    AgendaSyncThread = std::move(Thread);
}

void TZarvoSyncScheduler::CheckTaskSync()
{
    // 1. Collect.
    if (TaskSyncThread && TaskSyncThread->Finished()) {
        const std::unique_ptr<TTaskSyncJob> Thread = std::move(TaskSyncThread);
        // A job started at generation 4 is stale once InvalidateTasks has raised the counter to 5.
        // Its answer is dropped, error included, and the new request can start in the second half
        // of this call if the panel is open.
        if (TaskStartedGeneration != TaskRequestGeneration) {
            // A calendar went, or the calendar was switched off, while it ran: a stale answer.
            TaskSyncRequested = true;
        } else if (!Thread->Error().empty()) {
            // The previous list stays.
            TaskMessage = "Could not refresh Zoho tasks: " + Thread->Error();
        } else {
            // Copied, because the job and the list it owns are destroyed at the end of this block.
            Tasks = Thread->Tasks();
            TaskMessage = Thread->AccountCount() > 0
                              ? std::string()
                              : "Connect a Zoho calendar in ZarvoCalendar settings to see its tasks.";
        }
        LastTaskSync = FClock.TickCount();
        if (Host.SidePanelMode() == 3)
            Host.RefreshRightPanel();
    }

    // 2. Schedule, only while the tasks panel is open.
    TZarvoCalendarStore *Store = ActiveStore();
    // Returning here leaves TaskSyncRequested set, so a request made while the panel is closed is
    // served on the first tick after it opens.
    if (!Store || Host.SidePanelMode() != 3)
        return;
    if (Due(LastTaskSync))
        TaskSyncRequested = true;
    if (!TaskSyncRequested || TaskSyncThread)
        return;
    TaskSyncRequested = false;
    // An empty list is passed on as well, unlike in the calendar checks: the message for "no Zoho
    // calendar" comes from the AccountCount of a finished job.
    const TRemoteCalendars Calendars = Store->RemoteCalendars();
    // Must be noted before the job starts, since the collection compares it with the generation of
    // that moment.
    TaskStartedGeneration = TaskRequestGeneration;
    std::unique_ptr<TTaskSyncJob> Thread = TaskFactory(Calendars, NativeDir);
    Thread->Start();
    TaskSyncThread = std::move(Thread);
}

void TZarvoSyncScheduler::CheckCalendarReminders()
{
    if (Host.ShuttingDown() || !Host.CalendarEnabled())
        return;
    TZarvoCalendarStore *Store = Host.CalendarStore();
    if (!Store)
        return;
    const std::int64_t Tick = FClock.TickCount();
    if (Tick < NextReminderCheck)
        return;
    // Set before the work, so an exception below leads to a new try after 15 seconds and not on
    // every 250 ms tick. A check at tick 40,000 puts the next at 55,000.
    NextReminderCheck = Tick + ReminderCheckIntervalMs;
    // One value serves the whole round. With 10,000 here, reminders due from 9,700 to 10,000 are
    // raised, both ends included; 9,699 is too late and 10,001 is left to a later check.
    const std::int64_t NowUnix = FClock.UnixNow();
    const bool Muted = Host.GlobalMute();
    TCalendarNotifier *Notifier = Host.Notifier();
    try {
        const TDateTime Today = DateOf(FClock.Now());
        // Hidden calendars too: hiding a calendar does not silence its reminders.
        const TZarvoEvents Events =
            Store->EventsForRange(Today - AgendaDaysBefore, Today + AgendaDaysAfter, false, true);
        for (const TZarvoEvent &Event : Events) {
            // ResourceUrl is part of the delivery record's key, so an event without one could not
            // be told apart there. Declined invitations stay silent.
            if (!Event.IsRemote || Event.ResourceUrl.empty() || Event.Reminders.empty() ||
                Lower(Event.ResponseStatus) == "declined")
                continue;
            const TCalendarReminders Reminders = ReadCalendarReminders(Event.Reminders);
            for (std::size_t Index = 0; Index < Reminders.size(); ++Index) {
                const TCalendarReminder &Reminder = Reminders[Index];
                const std::string Method = Lower(Reminder.Method);
                // Other methods, such as e-mail, are not raised here.
                if (Method != "popup" && Method != "display" && Method != "audio")
                    continue;
                const std::int64_t Due =
                    ReminderDueUnix(Reminder, Event.OccurrenceStart, Event.OccurrenceEnd);
                // -1 is the mark for a time that cannot be converted, and has to be caught before
                // the range test below, which would drop it without a log line.
                if (Due == -1) {
                    // Only this reminder is skipped; the others are still checked.
                    const std::string Id = Event.CalendarId + "|" + Event.ResourceUrl + "|" +
                                           CalendarStampText(Event.OccurrenceStart) + "|" +
                                           std::to_string(Index);
                    // insert reports true only for a new entry, which limits the log to one line
                    // per reminder. Index keeps several reminders of one occurrence apart.
                    if (UnconvertibleReminders.insert(Id).second)
                        WriteStdErrLine("Quillora calendar reminders: skipped a reminder of " +
                                        Event.ResourceUrl + " whose time cannot be converted.");
                    continue;
                }
                // One missed by more than the lateness (the computer slept) is dropped unrecorded.
                if (Due < NowUnix - ReminderLatenessSeconds || Due > NowUnix)
                    continue;
                // The window of 300 seconds spans about twenty checks, so the same due reminder
                // gets this far repeatedly. Calendar, resource, occurrence and Key together
                // identify it in the delivery record.
                const std::string Occurrence = CalendarStampText(Event.OccurrenceStart);
                const std::string Key = CalendarReminderKey(Reminder);
                // A multi-day occurrence comes once per day; the delivery record makes it fire once.
                if (Muted) {
                    // Recorded although nothing is shown, so that switching the mute off within
                    // the window does not bring up reminders already passed over.
                    Store->MarkReminderDelivered(Event.CalendarId, Event.ResourceUrl, Occurrence, Key, Due);
                    continue;
                }
                // The notifier is tested first: without one nothing is recorded, and the reminder
                // can still appear if a notifier exists before the window ends. Recording comes
                // before Send, so a failing Send cannot make it repeat at every check.
                if (!Notifier ||
                    !Store->MarkReminderDelivered(Event.CalendarId, Event.ResourceUrl, Occurrence, Key, Due))
                    continue;
                std::string Body =
                    Event.AllDay ? std::string("All day")
                                 : FormatDateTime("ddd, mmm d \xC2\xB7 h:nn am/pm", Event.OccurrenceStart);
                if (!Event.Location.empty())
                    Body += "\n" + Event.Location;
                Notifier->Send(Event.Title, Body);
            }
        }
    } catch (const std::exception &Error) {
        // The exception ends this round only. Reminders not reached are looked at again by the
        // next check, as long as they are still within the window.
        WriteStdErrLine(std::string("Quillora calendar reminders: ") + Error.what());
    }
}

void TZarvoSyncScheduler::PruneZarvoCache()
{
    const int Days = Host.RetentionDays();
    TZarvoCalendarStore *Store = Host.CalendarStore();
    // 0 is the "Forever" choice, which keeps every cached row.
    if (Days == 0 || !Store)
        return;
    TDateTime First = 0;
    TDateTime Last = 0;
    // Without a view there is no range to spare, so pruning waits for a later call.
    if (!Host.VisibleDateRange(First, Last))
        return;
    // The limit is a midnight: with 30 days chosen, it is the start of the day 30 days before
    // today. First and Last mark the visible days to be kept even if older.
    Store->PruneRemoteCache(DateOf(FClock.Now()) - Days, First, Last);
}

void TZarvoSyncScheduler::ViewRangeChanged()
{
    TDateTime First = 0;
    TDateTime Last = 0;
    // Compares with the last fetch started, finished or not. The flag is only ever set here, so
    // returning to the earlier range does not withdraw a request already made.
    if (Host.VisibleDateRange(First, Last) && (First != SyncedRangeStart || Last != SyncedRangeEnd))
        CalendarSyncRequested = true;
}

void TZarvoSyncScheduler::InvalidateTasks()
{
    // A running job is not stopped; the raised counter makes CheckTaskSync discard its answer. The
    // list and message are emptied at once so that the panel does not go on showing tasks of an
    // account that may be gone.
    ++TaskRequestGeneration;
    Tasks.clear();
    TaskMessage.clear();
    TaskSyncRequested = true;
}
