#pragma once

// The calendar synchronisation thread: downloads the occurrences of every connected calendar for
// one date range, calendar after calendar, each through its provider (Microsoft Graph, Google
// Calendar or CalDAV). It never touches the cache or the interface and never calls back.
//
// The main window makes one with a snapshot of the registrations, starts it, polls Finished
// from its timer, then reads Results (and the range they replace) on its own thread and deletes
// the thread:
//
//   auto *Sync = new TCalDAVSyncThread(Store.RemoteCalendars(), QuilloraNativeLibDir(), First, Last);
//   Sync->Start();
//   ... later, on a timer tick:
//   if (Sync->Finished()) {
//       for (const TCalendarSyncResult &R : Sync->Results())
//           if (!R.CalendarId.empty() && R.Error.empty())
//               Store.ReplaceRemoteOccurrences(R.CalendarId, Sync->RangeStart(), Sync->RangeEnd(),
//                                              R.Occurrences);
//       delete Sync;
//   }
//
// Deleting a thread that still runs asks it to stop and waits for the calendar in progress.

#include "uCalendarRecords.h"
#include "uOAuthClients.h"
#include "uThread.h"

#include <chrono>
#include <string>
#include <vector>

class TIcalLibrary;

// Most occurrences one CalDAV calendar may give in one synchronisation.
inline constexpr std::size_t MaxSyncOccurrencesPerCalendar = 50000;
// The whole fetch of one calendar (every request, redirect and object, and reading them) gets this
// long; past it that calendar fails with CalendarFetchTooLong and the next one goes on.
inline constexpr std::chrono::milliseconds CalendarFetchBudget{120000};
inline constexpr const char *CalendarFetchTooLong = "The calendar took too long to download.";

// The outcome for one calendar.
struct TCalendarSyncResult {
    std::string CalendarId;           // empty when the thread was stopped before reaching the calendar
    std::string Error;                // empty on success, else the failure sentence for this calendar
    std::string AccountEmail;         // Microsoft calendars only; empty when unknown
    TCalendarOccurrences Occurrences; // empty when Error is set
};
using TCalendarSyncResults = std::vector<TCalendarSyncResult>;

class TCalDAVSyncThread : public TThread
{
public:
    // Suspended, with a 4 MiB stack, not freed when it ends. Keeps its own copy of Calendars.
    // RangeStart is the first day of the range, RangeEnd its exclusive end (local time).
    // GoogleClientId and MicrosoftClientId are the OAuth clients of the Google and Microsoft
    // calendars' refresh tokens, read by the caller on its own thread (the build's clients unless a
    // test passes its own).
    TCalDAVSyncThread(TRemoteCalendars Calendars, std::string NativeDir, TDateTime RangeStart,
                      TDateTime RangeEnd, std::string GoogleClientId = GoogleDesktopClientId(),
                      std::string MicrosoftClientId = MicrosoftPublicClientId());
    ~TCalDAVSyncThread() override;

    // Read these only once Finished() is true: one result per calendar, in the order given.
    const TCalendarSyncResults &Results() const { return FResults; }
    TDateTime RangeStart() const { return FRangeStart; }
    TDateTime RangeEnd() const { return FRangeEnd; }
    // Another budget per calendar than CalendarFetchBudget (tests); call before Start.
    void SetFetchBudget(std::chrono::milliseconds Budget) { FFetchBudget = Budget; }

protected:
    void Execute() override;

private:
    void FetchMicrosoft(std::size_t Index);
    void FetchGoogle(std::size_t Index, std::string &Secret);
    void FetchCalDAV(std::size_t Index, std::string &Secret, const TIcalLibrary &Library);
    bool OverBudget() const { return std::chrono::steady_clock::now() >= FDeadline; }

    const TRemoteCalendars FCalendars;
    const std::string FNativeDir;
    const TDateTime FRangeStart;
    const TDateTime FRangeEnd;
    const std::string FGoogleClientId;
    const std::string FMicrosoftClientId;
    TCalendarSyncResults FResults;
    std::chrono::milliseconds FFetchBudget = CalendarFetchBudget;
    std::chrono::steady_clock::time_point FDeadline; // of the calendar being fetched
};
