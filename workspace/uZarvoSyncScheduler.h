#pragma once

// The main window's calendar background work, run from its 250 ms timer on the main thread:
// the synchronisation of the range the calendar view shows, the agenda synchronisation
// (yesterday to 31 days ahead), the reminder check every 15 seconds and the cache pruning.
//
// Fetches run on synchronisation threads that get copies of their inputs, never call back and
// are polled for Finished; each tick first collects a finished thread (its results go into the
// cache with ReplaceRemoteOccurrences) and then starts what was requested. At most one
// synchronisation thread exists at any time. Requests from the window's handlers only set the
// request flags; the next tick acts on them.
//
// Every interval is measured on the monotonic tick count, so a change of the wall clock
// (daylight saving, a manual change) neither stops nor hurries the repetitions; the wall clock
// gives only "today" and the times people read.
//
// Qt-free: the window, its calendar view and its side panel are reached through TZarvoSyncHost;
// clock and thread factory are injectable.

#include "uCalDAVSync.h"
#include "uCalendarRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class TCalendarNotifier;
class TZarvoCalendarStore;

// Re-synchronisation interval of the three fetches.
inline constexpr std::int64_t ZarvoResyncIntervalMs = 300'000;
inline constexpr std::int64_t ReminderCheckIntervalMs = 15'000;
// The main timer's cache pruning and the retention choice.
inline constexpr std::int64_t CachePruneIntervalMs = 3'600'000;
// A reminder is raised only while its due time lies between now - 300 s and now.
inline constexpr std::int64_t ReminderLatenessSeconds = 300;

// A synchronisation thread as the scheduler drives it: created suspended, started once, polled.
class TCalendarSyncJob
{
public:
    virtual ~TCalendarSyncJob() = default;
    virtual void Start() = 0;
    virtual bool Finished() const = 0;
    virtual void Terminate() = 0;
    virtual void WaitFor() = 0;
    // Read only after Finished.
    virtual TDateTime RangeStart() const = 0;
    virtual TDateTime RangeEnd() const = 0;
    virtual const TCalendarSyncResults &Results() const = 0;
};

// Makes a suspended job for Calendars over [RangeStart, RangeEnd); NativeDir is the
// native-library folder the thread loads libical from.
using TCalendarSyncJobFactory = std::function<std::unique_ptr<TCalendarSyncJob>(
    const TRemoteCalendars &Calendars, const std::string &NativeDir, TDateTime RangeStart,
    TDateTime RangeEnd)>;

// Jobs on the real synchronisation thread (TCalDAVSyncThread).
std::unique_ptr<TCalendarSyncJob> NewCalDAVSyncJob(const TRemoteCalendars &Calendars,
                                                   const std::string &NativeDir, TDateTime RangeStart,
                                                   TDateTime RangeEnd);

// The task synchronisation thread as the scheduler drives it.
class TTaskSyncJob
{
public:
    virtual ~TTaskSyncJob() = default;
    virtual void Start() = 0;
    virtual bool Finished() const = 0;
    virtual void Terminate() = 0;
    virtual void WaitFor() = 0;
    // Read only after Finished.
    virtual const TTaskItems &Tasks() const = 0;
    virtual const std::string &Error() const = 0;
    virtual std::int32_t AccountCount() const = 0;
};
using TTaskSyncJobFactory =
    std::function<std::unique_ptr<TTaskSyncJob>(const TRemoteCalendars &Calendars, const std::string &NativeDir)>;
// Jobs on the real task synchronisation thread (TZohoTaskSync).
std::unique_ptr<TTaskSyncJob> NewZohoTaskSyncJob(const TRemoteCalendars &Calendars, const std::string &NativeDir);

struct TZarvoSyncClock {
    std::function<std::int64_t()> TickCount; // monotonic milliseconds
    std::function<TDateTime()> Now;          // local wall-clock time
    std::function<std::int64_t()> UnixNow;   // Unix seconds
};
// steady_clock, LocalNow and QuilloraCurrentTime.
TZarvoSyncClock SystemZarvoSyncClock();

// What the scheduler needs of the window.
class TZarvoSyncHost
{
public:
    virtual ~TZarvoSyncHost() = default;
    // nullptr while the store is closed.
    virtual TZarvoCalendarStore *CalendarStore() = 0;
    virtual bool CalendarEnabled() = 0;
    virtual bool ShuttingDown() = 0;
    virtual bool GlobalMute() = 0;
    // 0 closed, 1 agenda, 2 downloads, 3 tasks.
    virtual int SidePanelMode() = 0;
    virtual int RetentionDays() = 0;
    virtual TCalendarNotifier *Notifier() = 0;
    // The calendar view's range (Last exclusive); false when there is no view.
    virtual bool VisibleDateRange(TDateTime &First, TDateTime &Last) = 0;
    // The view's SetConnectionStatus.
    virtual void SetViewConnectionStatus(const std::string &Text) = 0;
    // The view's RefreshWeek.
    virtual void RefreshCalendarView() = 0;
    // The settings section's status label, when it exists.
    virtual void SetCalendarStatusLabel(const std::string &Text) = 0;
    virtual void RefreshRightPanel() = 0;
    virtual void SyncGmailContactChecks() = 0;
    // One pair of the window's Microsoft calendar id = account address list.
    virtual void SetMicrosoftAccountEmail(const std::string &CalendarId, const std::string &Email) = 0;
};

class TZarvoSyncScheduler
{
public:
    TZarvoSyncScheduler(TZarvoSyncHost &Host, TCalendarSyncJobFactory Factory, std::string NativeDir,
                        TZarvoSyncClock Clock, TTaskSyncJobFactory TaskFactory = NewZohoTaskSyncJob);
    // Stops and waits for the threads.
    ~TZarvoSyncScheduler();
    TZarvoSyncScheduler(const TZarvoSyncScheduler &) = delete;
    TZarvoSyncScheduler &operator=(const TZarvoSyncScheduler &) = delete;

    // ---- Called by the main timer on every tick, in this order ----
    void CheckZarvoSync();
    void CheckAgendaSync();
    // The tasks of the connected Zoho accounts, fetched only while the tasks panel is open; it
    // runs beside the calendar threads.
    void CheckTaskSync();
    void CheckCalendarReminders();
    // Deletes cached rows older than the retention, except the days the view shows. Exceptions
    // pass to the caller.
    void PruneZarvoCache();

    // Terminates and waits for the task thread, the agenda thread, then the calendar-view thread,
    // and frees them.
    void StopThreads();

    // ---- Requests from the window's handlers ----
    // The view's range changed: a new calendar-view fetch when it differs from the one synced.
    void ViewRangeChanged();
    // The set of calendars changed under a running task fetch, or the calendar was switched off.
    void InvalidateTasks();

    // ---- State ----
    bool CalendarSyncRequested = false;
    bool AgendaSyncRequested = false;
    bool TaskSyncRequested = false;
    // The range of the last calendar-view fetch that was started (end exclusive).
    TDateTime SyncedRangeStart = 0;
    TDateTime SyncedRangeEnd = 0;
    // Tick counts of the last result taken over; empty = none.
    std::optional<std::int64_t> LastCalendarSync;
    std::optional<std::int64_t> LastAgendaSync;
    std::optional<std::int64_t> LastTaskSync;
    std::string ConnectionStatus;
    TTaskItems Tasks;
    std::string TaskMessage;
    std::int32_t TaskRequestGeneration = 0;
    std::int32_t TaskStartedGeneration = 0;
    // Tick count of the next reminder check; 0 = at once.
    std::int64_t NextReminderCheck = 0;
    // Reminders already reported as unconvertible (calendar, resource, occurrence and index), so
    // each gets one line rather than one per check.
    std::set<std::string> UnconvertibleReminders;

    bool CalendarSyncRunning() const { return CalendarSyncThread != nullptr; }
    bool AgendaSyncRunning() const { return AgendaSyncThread != nullptr; }
    // A task fetch runs or is wanted (the tasks panel says it is checking).
    bool TaskSyncPending() const { return TaskSyncThread != nullptr || TaskSyncRequested; }
    const TZarvoSyncClock &Clock() const { return FClock; }

private:
    TZarvoSyncHost &Host;
    TCalendarSyncJobFactory Factory;
    std::string NativeDir;
    TZarvoSyncClock FClock;
    std::unique_ptr<TCalendarSyncJob> CalendarSyncThread;
    std::unique_ptr<TCalendarSyncJob> AgendaSyncThread;
    TTaskSyncJobFactory TaskFactory;
    std::unique_ptr<TTaskSyncJob> TaskSyncThread;

    bool Due(const std::optional<std::int64_t> &Last) const;
    // The store, when the calendar is on, the store open and the window not closing.
    TZarvoCalendarStore *ActiveStore();
    void ShowConnectionStatus();
};
