#pragma once

// The calendar cache: one SQLite file ("zarvo-calendar.sqlite3" in the configuration folder)
// holding the calendar list, local events, connected-calendar registrations, the cached days of
// remote occurrences and the record of reminders already shown. TZarvoCalendarStore owns the
// connection and is used from the main thread only.
//
// Failures: validation raises std::runtime_error with a finished sentence; database failures
// raise EDatabaseError (also a std::runtime_error) with SQLite's message. Every write commits
// before it returns and rolls back on failure, so the cache is then as before the call. A read
// ends its transaction before it returns: the store holds no lock between calls, so another
// connection to the file (a second instance, the sqlite3 tool) can write.

#include "uCalendarRecords.h"
#include "uDatabaseError.h"
#include "uGuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TSqliteConnection;
class TSqliteStatement;

// The most day rows one ReplaceRemoteOccurrences call writes; a larger refresh is refused whole
// (one hourly event lasting a year over a year's range would otherwise write millions of rows).
constexpr std::int64_t MaxCachedOccurrenceRows = 500000;

class TZarvoCalendarStore
{
public:
    // Opens or creates FileName (the caller makes the folder), creates and migrates the schema,
    // purges delivery records due more than 90 days ago and commits. Raises on any failure,
    // leaving nothing open.
    explicit TZarvoCalendarStore(const std::string &FileName);
    // Rolls back an open transaction and closes the connection.
    ~TZarvoCalendarStore();
    TZarvoCalendarStore(const TZarvoCalendarStore &) = delete;
    TZarvoCalendarStore &operator=(const TZarvoCalendarStore &) = delete;

    // ---- Calendar list ----
    // Ordered by name, then id.
    TZarvoCalendarInfos Calendars();
    // An unknown Id changes nothing and is not reported.
    void SetCalendarVisible(const std::string &Id, bool Visible);
    // All or nothing; an entry that does not change exactly one row raises
    // "A calendar could not be found.".
    void SetCalendarVisibilities(const TCalendarVisibilities &Visibilities);
    // "#" and six hex digits, stored lower-cased; else "Invalid calendar color".
    void SetCalendarColor(const std::string &Id, const std::string &Color);
    // Trimmed; empty raises "Enter a calendar name.".
    void SetCalendarName(const std::string &Id, const std::string &Name);

    // ---- Reading events ----
    // Local events and cached remote day rows with a day in [First, EndDate), ordered by day and
    // start minute. VisibleOnly keeps visible calendars; RemindersOnly keeps only remote rows
    // whose reminders text is neither empty nor "[]".
    TZarvoEvents EventsForRange(TDateTime First, TDateTime EndDate, bool VisibleOnly, bool RemindersOnly);
    // True exactly the first time these five values are recorded; False without touching the
    // database when CalendarId, ResourceUrl or OccurrenceStart is empty.
    bool MarkReminderDelivered(const std::string &CalendarId, const std::string &ResourceUrl,
                               const std::string &OccurrenceStart, const std::string &ReminderKey,
                               std::int64_t DueUnix);

    // ---- Connected calendars ----
    // ApplyRemoteCalendarSelection with no visibility changes.
    void AddRemoteCalendars(const std::string &AccountId, const std::string &Username,
                            const TNewRemoteCalendars &NewCalendars);
    // Registers the new calendars of one account (visible, "#3488d8") and applies visibility
    // choices for the account's calendars, all or nothing. Raises "Invalid calendar account
    // details." or "The calendar selection no longer matches this account.".
    void ApplyRemoteCalendarSelection(const std::string &AccountId, const std::string &Username,
                                      const TNewRemoteCalendars &NewCalendars,
                                      const TCalendarVisibilities &Visibilities);
    // Ordered by calendar id.
    TRemoteCalendars RemoteCalendars();
    // False (AccountId empty, AccountUnused False) when CalendarId is not registered; otherwise
    // removes its cached rows, registration and calendar row, sets AccountId, and AccountUnused
    // when no other calendar of that account remains. Delivery records stay.
    bool RemoveRemoteCalendar(const std::string &CalendarId, std::string &AccountId, bool &AccountUnused);
    // Replaces the calendar's cached rows of the days [First, Last) with Occurrences, one row per
    // day each touches. Raises "Invalid calendar refresh range." for an empty CalendarId or
    // Last <= First, and refuses (writing nothing) a refresh that would write more than
    // MaxCachedOccurrenceRows rows. Writes nothing for a calendar that is not registered.
    void ReplaceRemoteOccurrences(const std::string &CalendarId, TDateTime First, TDateTime Last,
                                  const TCalendarOccurrences &Occurrences);
    // Deletes rows before Cutoff unless their day lies in [ProtectedStart, ProtectedEnd); returns
    // the number deleted.
    std::int32_t PruneRemoteCache(TDateTime Cutoff, TDateTime ProtectedStart, TDateTime ProtectedEnd);
    // Moves one cached remote row (after its event was moved on the server), keeping its
    // duration; silently nothing unless Event is remote with a positive duration that fits the
    // new day from NewStart.
    void MoveCachedRemoteEvent(const TZarvoEvent &Event, TDateTime NewDate, std::int32_t NewStart);

    // ---- Local events (local calendars only) ----
    bool CreateLocalEvent(const std::string &CalendarId, const std::string &Title, TDateTime EventDate,
                          std::int32_t StartMinute, std::int32_t EndMinute, std::string &NewId);
    // An empty CalendarId keeps the event's calendar.
    bool UpdateLocalEvent(const std::string &Id, const std::string &Title, TDateTime EventDate,
                          std::int32_t StartMinute, std::int32_t EndMinute, const std::string &CalendarId);
    bool DeleteLocalEvent(const std::string &Id);
    // Keeps the duration; a move that would end after midnight changes nothing.
    bool MoveLocalEvent(const std::string &Id, TDateTime NewDate, std::int32_t NewStart);

private:
    enum class TStatementId : int;
    // The prepared statement Which, made on first use and kept for the store's life.
    TSqliteStatement &Statement(TStatementId Which);
    // Writes "remote-" or "local-" and a braced GUID of the store's generator to Id; raises
    // FailureSentence when no GUID can be made.
    void NewRowId(std::string_view Prefix, const char *FailureSentence, std::string &Id);
    // One write of the visibilities; EachMustExist raises "A calendar could not be found." for an
    // entry that changes no row.
    void WriteVisibilities(const TCalendarVisibilities &Visibilities, bool EachMustExist);
    void UpdateCalendarText(TStatementId Which, const std::string &Id, const std::string &Value);
    // Runs statement Which as a write of its own (committed, or rolled back on failure); Bind sets
    // its parameters. Returns the rows it changed.
    std::int64_t WriteOne(TStatementId Which, const std::function<void(TSqliteStatement &)> &Bind);
    // True when CalendarId is registered; its account id goes to AccountId when given.
    bool FindRegistration(const std::string &CalendarId, std::string *AccountId);

    bool SqliteLoaded = false; // SQLite is linked; kept for the record of what the store holds
    std::unique_ptr<TSqliteConnection> Connection;
    std::vector<std::unique_ptr<TSqliteStatement>> Statements; // destroyed before Connection
    TGuidGenerator RowIds;
};

// True when Now lies strictly before the event's OccurrenceEnd.
bool AgendaEventIsUpcoming(const TZarvoEvent &Event, TDateTime Now);
// Which visible calendars to hide so that at most MaxVisible stay visible: those with the most
// events (in Events) stay, earlier ones first on equal counts. Entries come in array order.
TCalendarVisibilities CalendarsToHide(const TZarvoCalendarInfos &Calendars, const TZarvoEvents &Events,
                                      std::int32_t MaxVisible);
// Midnight of the Monday of the ISO week that holds Date (a Sunday gives the Monday before).
TDateTime MondayOfWeek(TDateTime Date);
