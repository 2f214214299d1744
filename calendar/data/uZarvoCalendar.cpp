/*
 * Keeps calendars, local events, cached occurrences of connected calendars and a log of delivered
 * reminders in one SQLite file. The constructor brings the tables up to date; after that, methods
 * fetch their SQL by TStatementId through Statement, which prepares it on first use and keeps it.
 * Writes run inside a TSqliteWrite, single statements through WriteOne, so an exception before the
 * commit undoes the whole call. ReplaceRemoteOccurrences splits an occurrence into one row per
 * day, and EventsForRange returns those rows together with local events. The free routines at the
 * end do not touch the database.
 */
#include "uZarvoCalendar.h"

#include "uGuid.h"
#include "uPortableTime.h"
#include "uSqlite.h"
#include "uText.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// is_sample does more than label a row: the local event statements accept only calendars where it
// is 1, while connected calendars are inserted with 0.
const char *const CreateCalendars = R"(
    CREATE TABLE IF NOT EXISTS calendars (
        id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL,
        visible INTEGER NOT NULL DEFAULT 1, is_sample INTEGER NOT NULL DEFAULT 0))";
// event_date is text in yyyy-mm-dd form. With a fixed width and the largest unit first, comparing
// the texts orders the days correctly, which the range conditions rely on. Minutes count from the
// day's midnight, and end_minute may be 1440.
const char *const CreateEvents = R"(
    CREATE TABLE IF NOT EXISTS events (
        id TEXT PRIMARY KEY, calendar_id TEXT NOT NULL, event_date TEXT NOT NULL,
        start_minute INTEGER NOT NULL, end_minute INTEGER NOT NULL, title TEXT NOT NULL))";
const char *const CreateEventsIndex = R"(
    CREATE INDEX IF NOT EXISTS events_by_date ON events(event_date, calendar_id))";
const char *const CreateRemoteCalendars = R"(
    CREATE TABLE IF NOT EXISTS remote_calendars (
        calendar_id TEXT PRIMARY KEY, account_id TEXT NOT NULL, url TEXT NOT NULL,
        username TEXT NOT NULL))";
// A row is one day of an occurrence, not the occurrence itself, so id is made new for each row.
// The columns in OccurrenceColumns are added after this statement has run, also in a new file.
const char *const CreateRemoteOccurrences = R"(
    CREATE TABLE IF NOT EXISTS remote_occurrences (
        id TEXT PRIMARY KEY, calendar_id TEXT NOT NULL, event_date TEXT NOT NULL,
        start_minute INTEGER NOT NULL, end_minute INTEGER NOT NULL, title TEXT NOT NULL,
        all_day INTEGER NOT NULL, description TEXT NOT NULL, location TEXT NOT NULL))";
// All columns form the key: the same reminder with another due time is a new delivery, while an
// exact repeat collides and is ignored.
const char *const CreateReminderDeliveries = R"(
    CREATE TABLE IF NOT EXISTS reminder_deliveries (
        calendar_id TEXT NOT NULL, resource_url TEXT NOT NULL, occurrence_start TEXT NOT NULL,
        reminder_key TEXT NOT NULL, due_unix INTEGER NOT NULL,
        PRIMARY KEY(calendar_id, resource_url, occurrence_start, reminder_key, due_unix)))";
const char *const CreateReminderDeliveriesIndex = R"(
    CREATE INDEX IF NOT EXISTS reminder_deliveries_due ON reminder_deliveries(due_unix))";
const char *const CreateRemoteOccurrencesIndex = R"(
    CREATE INDEX IF NOT EXISTS remote_occurrences_by_date
        ON remote_occurrences(event_date, calendar_id))";

const char *const RemoteCalendarColumns[] = {"invitation_support", "caldav_provider"};
// Each is added as text with an empty default, so rows stored before a column existed read as
// empty. That holds for recurring too, which is "1" or empty rather than a number.
const char *const OccurrenceColumns[] = {
    "html_description", "participants", "response_status",    "resource_url",
    "reminders",        "web_url",      "meeting_url",        "conference_details",
    "event_status",     "attachments",  "original_time_zone", "occurrence_start",
    "occurrence_end",   "series_id",    "recurrence_id",      "recurring"};

// Delivery records are kept this long after they fell due.
constexpr std::int64_t DeliveryRetentionSeconds = 7776000; // 90 days

// The occurrence texts stored unchanged, in the order of the insert's columns 8 to 20.
constexpr const TSharedText TCalendarOccurrence::*OccurrenceTextColumns[] = {
    &TCalendarOccurrence::Description,     &TCalendarOccurrence::Location,
    &TCalendarOccurrence::HtmlDescription, &TCalendarOccurrence::Participants,
    &TCalendarOccurrence::ResponseStatus,  &TCalendarOccurrence::ResourceUrl,
    &TCalendarOccurrence::Reminders,       &TCalendarOccurrence::WebUrl,
    &TCalendarOccurrence::MeetingUrl,      &TCalendarOccurrence::ConferenceDetails,
    &TCalendarOccurrence::EventStatus,     &TCalendarOccurrence::Attachments,
    &TCalendarOccurrence::OriginalTimeZone};

// The day of a stored "yyyy-mm-dd" text, read from its year, month and day characters.
TDateTime StoredDay(const std::string &Text)
{
    // Reads one field and raises instead of returning a doubtful day. The length is tested per
    // field before a character is indexed. For "04" the value goes 0, then 0 * 10 + 4 = 4.
    const auto Number = [&Text](std::size_t From, std::size_t Count) {
        if (Text.size() < From + Count)
            throw std::runtime_error("The calendar cache holds an invalid day \"" + Text + "\".");
        std::int32_t Value = 0;
        for (std::size_t I = From; I < From + Count; ++I) {
            if (Text[I] < '0' || Text[I] > '9')
                throw std::runtime_error("The calendar cache holds an invalid day \"" + Text + "\".");
            Value = Value * 10 + (Text[I] - '0');
        }
        return Value;
    };
    TDateTime Day = 0;
    if (!TryEncodeDate(Number(0, 4), Number(5, 2), Number(8, 2), Day))
        throw std::runtime_error("The calendar cache holds an invalid day \"" + Text + "\".");
    return Day;
}

bool IsHexDigit(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

// The day rows of one occurrence within [First, Last): start and end minute per day.
struct TDayRow {
    TDateTime Day = 0;
    std::int32_t StartMinute = 0;
    std::int32_t EndMinute = 0;
};

// Start and End describe the whole occurrence, while FirstDay and LastDay are day numbers, both
// included, already cut to the refresh range. The insert loop compares the two to tell a true
// start or end from a cut one.
struct TOccurrenceSpan {
    TDateTime Start = 0; // S
    TDateTime End = 0;   // E after the one-minute adjustment
    std::int64_t FirstDay = 0;
    std::int64_t LastDay = 0; // below FirstDay when no row falls in the range
};

// An occurrence from day 10 at 22:00 to day 12 at 00:00 ends exactly at midnight, so LastDay drops
// from 12 to 11 and day 12 gets no row. With First 11 and Last 20, the span is then day 11 alone.
TOccurrenceSpan SpanOf(const TCalendarOccurrence &Occurrence, std::int64_t First, std::int64_t Last)
{
    TOccurrenceSpan Span;
    Span.Start = Occurrence.StartTime;
    Span.End = Occurrence.EndTime;
    // An end at or before the start becomes one minute after it. Otherwise a zero-length
    // occurrence at midnight would get a LastDay below its FirstDay and vanish from the cache.
    if (Span.End <= Span.Start)
        Span.End = IncMinutes(Span.Start, 1);
    const TDateTimeParts EndParts = DecodeDateTime(Span.End);
    Span.FirstDay = static_cast<std::int64_t>(DateOf(Span.Start));
    Span.LastDay = static_cast<std::int64_t>(DateOf(Span.End));
    if (EndParts.Hour == 0 && EndParts.Minute == 0 && EndParts.Second == 0 && EndParts.MilliSecond == 0)
        --Span.LastDay;
    Span.FirstDay = std::max(Span.FirstDay, First);
    Span.LastDay = std::min(Span.LastDay, Last - 1);
    return Span;
}

} // namespace

// ---- Statements ----

// Every statement the store runs after opening. Parameters are numbered in the order the code
// binds them.
enum class TZarvoCalendarStore::TStatementId : int {
    Calendars,
    SetVisible,
    SetColor,
    SetName,
    // Two selects share one column order, which EventsForRange reads by index. Local events fill
    // the columns they lack with 0 or empty texts and drop out when only reminders are wanted,
    // since ?1 = 0 then fails; remote rows then stay only if their reminders text is neither empty
    // nor an empty JSON array. Days run from ?3 up to but not including ?4.
    EventsForRange,
    // INSERT OR IGNORE lets the key do the test: the first insert changes 1 row and a repeat
    // changes 0, without a separate lookup.
    MarkDelivered,
    InsertCalendar,
    InsertRegistration,
    // The account is part of the condition, so an id that belongs to another account matches no
    // row and the caller sees 0 changes.
    SetVisibleInAccount,
    RemoteCalendars,
    FindRegistration,
    DeleteCalendarOccurrences,
    DeleteRegistration,
    DeleteRemoteCalendarRow,
    CountAccountCalendars,
    DeleteOccurrenceDays,
    InsertOccurrence,
    // Both conditions must hold. With cutoff day 100, ?2 = 40 and ?3 = 47, days 39 and 47 go, day
    // 42 stays, and so does everything from day 100 on.
    Prune,
    MoveCachedRemote,
    // The values pass through a SELECT on the calendar row, so a missing or non-sample calendar
    // yields no row to insert rather than an orphaned event.
    CreateLocal,
    // An empty ?5 keeps the calendar. Otherwise both the present and the target calendar must have
    // is_sample = 1, or nothing changes.
    UpdateLocal,
    DeleteLocal,
    // SQL evaluates the right-hand sides with the old values, so the order of the assignments does
    // not matter. An event from 540 to 600 moved to 900 ends at 900 + 60 = 960; moved to 1400 it
    // would end at 1460, past 1440, and no row matches.
    MoveLocal,
    // Not a statement but their number: it sizes Statements and must stay last.
    Count
};

namespace
{

// Indexed by TStatementId, so a new entry goes to the same place in both lists. The static_assert
// in Statement compares only the number of entries; two swapped ones would compile and run the
// wrong SQL.
constexpr const char *StatementSql[] = {
    // Calendars
    R"(SELECT id, name, color, visible, is_sample FROM calendars ORDER BY name, id)",
    // SetVisible: visible, id
    R"(UPDATE calendars SET visible = ?1 WHERE id = ?2)",
    // SetColor: color, id
    R"(UPDATE calendars SET color = ?1 WHERE id = ?2)",
    // SetName: name, id
    R"(UPDATE calendars SET name = ?1 WHERE id = ?2)",
    // EventsForRange: reminders only, visible only, first day, end day
    R"(
    SELECT events.id, events.calendar_id, events.title, events.event_date, events.start_minute,
           events.end_minute, calendars.color, 0 AS is_remote, 0 AS all_day, '' AS description,
           '' AS location, '' AS html_description, '' AS participants, '' AS response_status,
           '' AS resource_url, '' AS reminders, '' AS web_url, '' AS meeting_url,
           '' AS conference_details, '' AS event_status, '' AS attachments,
           '' AS original_time_zone, '' AS occurrence_start, '' AS occurrence_end,
           '' AS series_id, '' AS recurrence_id, '' AS recurring
      FROM events JOIN calendars ON calendars.id = events.calendar_id
     WHERE (?1 = 0)
       AND (?2 = 0 OR calendars.visible = 1)
       AND events.event_date >= ?3 AND events.event_date < ?4
    UNION ALL
    SELECT remote_occurrences.id, remote_occurrences.calendar_id, remote_occurrences.title,
           remote_occurrences.event_date, remote_occurrences.start_minute,
           remote_occurrences.end_minute, calendars.color, 1, remote_occurrences.all_day,
           remote_occurrences.description, remote_occurrences.location,
           remote_occurrences.html_description, remote_occurrences.participants,
           remote_occurrences.response_status, remote_occurrences.resource_url,
           remote_occurrences.reminders, remote_occurrences.web_url, remote_occurrences.meeting_url,
           remote_occurrences.conference_details, remote_occurrences.event_status,
           remote_occurrences.attachments, remote_occurrences.original_time_zone,
           remote_occurrences.occurrence_start, remote_occurrences.occurrence_end,
           remote_occurrences.series_id, remote_occurrences.recurrence_id,
           remote_occurrences.recurring
      FROM remote_occurrences JOIN calendars ON calendars.id = remote_occurrences.calendar_id
     WHERE (?2 = 0 OR calendars.visible = 1)
       AND (?1 = 0
            OR (remote_occurrences.reminders <> '' AND remote_occurrences.reminders <> '[]'))
       AND remote_occurrences.event_date >= ?3
       AND remote_occurrences.event_date < ?4
     ORDER BY event_date, start_minute)",
    // MarkDelivered: calendar, resource, occurrence start, reminder key, due
    R"(
    INSERT OR IGNORE INTO reminder_deliveries(
        calendar_id, resource_url, occurrence_start, reminder_key, due_unix)
    VALUES(?1, ?2, ?3, ?4, ?5))",
    // InsertCalendar: id, name
    R"(
    INSERT INTO calendars(id, name, color, visible, is_sample)
    VALUES(?1, ?2, '#3488d8', 1, 0))",
    // InsertRegistration: calendar, account, url, username, invitation support, provider
    R"(
    INSERT INTO remote_calendars(
        calendar_id, account_id, url, username, invitation_support, caldav_provider)
    VALUES(?1, ?2, ?3, ?4, ?5, ?6))",
    // SetVisibleInAccount: visible, id, account
    R"(
    UPDATE calendars SET visible = ?1
     WHERE id = ?2
       AND id IN (SELECT calendar_id FROM remote_calendars WHERE account_id = ?3))",
    // RemoteCalendars
    R"(
    SELECT calendar_id, account_id, url, username, invitation_support, caldav_provider
      FROM remote_calendars ORDER BY calendar_id)",
    // FindRegistration: calendar
    R"(SELECT account_id FROM remote_calendars WHERE calendar_id = ?1)",
    // DeleteCalendarOccurrences: calendar
    R"(DELETE FROM remote_occurrences WHERE calendar_id = ?1)",
    // DeleteRegistration: calendar
    R"(DELETE FROM remote_calendars WHERE calendar_id = ?1)",
    // DeleteRemoteCalendarRow: calendar
    R"(DELETE FROM calendars WHERE id = ?1 AND is_sample = 0)",
    // CountAccountCalendars: account
    R"(SELECT COUNT(*) AS n FROM remote_calendars WHERE account_id = ?1)",
    // DeleteOccurrenceDays: calendar, first day, end day
    R"(
    DELETE FROM remote_occurrences
     WHERE calendar_id = ?1 AND event_date >= ?2 AND event_date < ?3)",
    // InsertOccurrence: the columns in order
    R"(
    INSERT INTO remote_occurrences(
        id, calendar_id, event_date, start_minute, end_minute, title, all_day, description,
        location, html_description, participants, response_status, resource_url, reminders,
        web_url, meeting_url, conference_details, event_status, attachments, original_time_zone,
        occurrence_start, occurrence_end, series_id, recurrence_id, recurring)
    VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,
           ?20, ?21, ?22, ?23, ?24, ?25))",
    // Prune: cutoff, protected start, protected end
    R"(
    DELETE FROM remote_occurrences
     WHERE event_date < ?1
       AND (event_date < ?2 OR event_date >= ?3))",
    // MoveCachedRemote: day, start, end, occurrence start, occurrence end, id, calendar
    R"(
    UPDATE remote_occurrences
       SET event_date = ?1, start_minute = ?2, end_minute = ?3,
           occurrence_start = ?4, occurrence_end = ?5
     WHERE id = ?6 AND calendar_id = ?7)",
    // CreateLocal: id, day, start, end, title, calendar
    R"(
    INSERT INTO events(id, calendar_id, event_date, start_minute, end_minute, title)
    SELECT ?1, id, ?2, ?3, ?4, ?5
      FROM calendars WHERE id = ?6 AND is_sample = 1)",
    // UpdateLocal: title, day, start, end, calendar (empty keeps it), id
    R"(
    UPDATE events
       SET title = ?1, event_date = ?2, start_minute = ?3, end_minute = ?4,
           calendar_id = CASE WHEN ?5 = '' THEN calendar_id ELSE ?5 END
     WHERE id = ?6
       AND calendar_id IN (SELECT id FROM calendars WHERE is_sample = 1)
       AND (?5 = '' OR ?5 IN (SELECT id FROM calendars WHERE is_sample = 1)))",
    // DeleteLocal: id
    R"(
    DELETE FROM events
     WHERE id = ?1 AND calendar_id IN (SELECT id FROM calendars WHERE is_sample = 1))",
    // MoveLocal: day, start, id
    R"(
    UPDATE events
       SET event_date = ?1, end_minute = ?2 + (end_minute - start_minute), start_minute = ?2
     WHERE id = ?3
       AND calendar_id IN (SELECT id FROM calendars WHERE is_sample = 1)
       AND ?2 + (end_minute - start_minute) <= 1440)",
};

} // namespace

// Two runs of one id must not overlap, for they would share the same statement and its bindings.
// The reference stays valid while the slot lives, so callers wrap it in a TSqliteRun and do not
// keep it.
TSqliteStatement &TZarvoCalendarStore::Statement(TStatementId Which)
{
    static_assert(std::size(StatementSql) == static_cast<std::size_t>(TStatementId::Count));
    auto &Slot = Statements[static_cast<std::size_t>(Which)];
    // Preparing waits for first use, when the constructor has already made the tables and columns
    // that the SQL names.
    if (!Slot)
        Slot = std::make_unique<TSqliteStatement>(*Connection, StatementSql[static_cast<std::size_t>(Which)]);
    return *Slot;
}

// Id is written only after a GUID was obtained, so a failure leaves it as it was. Assigning into
// the caller's string lets a loop reuse its buffer.
void TZarvoCalendarStore::NewRowId(std::string_view Prefix, const char *FailureSentence, std::string &Id)
{
    char Guid[TGuidGenerator::BracedLength];
    if (!RowIds.NextBraced(Guid))
        throw std::runtime_error(FailureSentence);
    Id.assign(Prefix);
    Id.append(Guid, sizeof Guid);
}

// Runs one statement as its own transaction and returns the number of rows it changed, which
// callers can read as found or not found. Texts bound in Bind are not copied, so they must live
// outside the lambda: a string local to it would be gone before Execute reads it.
std::int64_t TZarvoCalendarStore::WriteOne(TStatementId Which,
                                           const std::function<void(TSqliteStatement &)> &Bind)
{
    TSqliteWrite Write(*Connection);
    std::int64_t Changed = 0;
    {
        TSqliteStatement &Query = Statement(Which);
        const TSqliteRun Run(Query);
        Bind(Query);
        Query.Execute();
        Changed = Connection->Changes();
    }
    Write.Commit();
    return Changed;
}

// ---- Opening and closing ----

TZarvoCalendarStore::TZarvoCalendarStore(const std::string &FileName)
{
    // SQLite is linked into the program, so there is nothing to load; the flag records that the
    // store holds the library, as its owner expects.
    SqliteLoaded = true;
    Connection = std::make_unique<TSqliteConnection>(FileName);
    // Creates empty slots for Statement to fill. It indexes without growing the list, so the size
    // must be right before the first call.
    Statements.resize(static_cast<std::size_t>(TStatementId::Count));
    try {
        // Table changes are transactional in SQLite, so putting all schema steps and the clean-up
        // in one write means that a failure half-way leaves no partial upgrade in the file.
        TSqliteWrite Write(*Connection);
        Connection->Execute(CreateCalendars);
        Connection->Execute(CreateEvents);
        Connection->Execute(CreateEventsIndex);
        Connection->Execute(CreateRemoteCalendars);
        const auto EnsureColumn = [this](const char *Table, const char *Column, const char *Definition) {
            bool Present = false;
            {
                TSqliteStatement Query(*Connection, std::string("PRAGMA table_info(") + Table + ")");
                TSqliteRun Run(Query);
                int NameIndex = -1;
                // table_info returns one row per column of the table; the field holding the
                // column's name is found by its title rather than by a fixed position.
                for (int I = 0; I < Query.ColumnCount(); ++I)
                    if (Query.ColumnName(I) == "name")
                        NameIndex = I;
                while (Query.Step())
                    if (SameTextAscii(Query.ColumnText(NameIndex), Column))
                        Present = true;
            }
            // The query above has been finalised by now, so it holds no open read of the table
            // that is about to change. SQLite adds a NOT NULL column only with a non-null default,
            // which both callers supply.
            if (!Present)
                Connection->Execute(std::string("ALTER TABLE ") + Table + " ADD COLUMN " + Column + " " +
                                    Definition);
        };
        for (const char *Column : RemoteCalendarColumns)
            EnsureColumn("remote_calendars", Column, "INTEGER NOT NULL DEFAULT 0");
        Connection->Execute(CreateRemoteOccurrences);
        for (const char *Column : OccurrenceColumns)
            EnsureColumn("remote_occurrences", Column, "TEXT NOT NULL DEFAULT ''");
        Connection->Execute(CreateReminderDeliveries);
        Connection->Execute(CreateReminderDeliveriesIndex);
        Connection->Execute("DELETE FROM reminder_deliveries WHERE due_unix<" +
                            std::to_string(QuilloraCurrentTime() - DeliveryRetentionSeconds));
        Connection->Execute(CreateRemoteOccurrencesIndex);
        Write.Commit();
    } catch (...) {
        Connection.reset(); // rolls back and closes
        SqliteLoaded = false;
        throw;
    }
}

TZarvoCalendarStore::~TZarvoCalendarStore()
{
    Statements.clear(); // finalised before their connection closes
}

// ---- Calendar list ----

TZarvoCalendarInfos TZarvoCalendarStore::Calendars()
{
    TSqliteRun Query(Statement(TStatementId::Calendars));
    TZarvoCalendarInfos Result;
    while (Query->Step()) {
        TZarvoCalendarInfo Info;
        Info.Id = Query->ColumnText(0);
        Info.Name = Query->ColumnText(1);
        Info.Color = Query->ColumnText(2);
        Info.Visible = Query->ColumnInt(3) != 0;
        Info.IsSample = Query->ColumnInt(4) != 0;
        Result.push_back(std::move(Info));
    }
    return Result;
}

void TZarvoCalendarStore::SetCalendarVisible(const std::string &Id, bool Visible)
{
    // An unknown id is ignored here, whereas SetCalendarVisibilities raises for it and undoes the
    // whole list.
    WriteVisibilities({{Id, Visible}}, false);
}

void TZarvoCalendarStore::SetCalendarVisibilities(const TCalendarVisibilities &Visibilities)
{
    WriteVisibilities(Visibilities, true);
}

void TZarvoCalendarStore::WriteVisibilities(const TCalendarVisibilities &Visibilities, bool EachMustExist)
{
    if (Visibilities.empty())
        return;
    TSqliteWrite Write(*Connection);
    for (const TCalendarVisibility &Entry : Visibilities) {
        // Each entry gets its own run, because SQLite refuses new bindings on a statement that has
        // been stepped and not reset.
        TSqliteRun Query(Statement(TStatementId::SetVisible));
        Query->BindInt(1, Entry.Visible ? 1 : 0);
        Query->BindText(2, Entry.Id);
        Query->Execute();
        // SQLite counts the rows an UPDATE matches even if their value stays the same, so 0 means
        // that the id does not exist. The exception rolls back the entries already written.
        if (EachMustExist && Connection->Changes() != 1)
            throw std::runtime_error("A calendar could not be found.");
    }
    Write.Commit();
}

void TZarvoCalendarStore::SetCalendarColor(const std::string &Id, const std::string &Color)
{
    // The length is tested before the first character is read. "#3488D8" passes and is stored in
    // lower case; "#FFF" fails on its length.
    bool Valid = Color.size() == 7 && Color[0] == '#';
    for (std::size_t I = 1; Valid && I < Color.size(); ++I)
        Valid = IsHexDigit(Color[I]);
    if (!Valid)
        throw std::runtime_error("Invalid calendar color");
    UpdateCalendarText(TStatementId::SetColor, Id, LowerAscii(Color));
}

void TZarvoCalendarStore::SetCalendarName(const std::string &Id, const std::string &Name)
{
    const std::string Trimmed = TrimText(Name);
    if (Trimmed.empty())
        throw std::runtime_error("Enter a calendar name.");
    UpdateCalendarText(TStatementId::SetName, Id, Trimmed);
}

void TZarvoCalendarStore::UpdateCalendarText(TStatementId Which, const std::string &Id,
                                             const std::string &Value)
{
    // Both statements take the value as ?1 and the id as ?2, which lets colour and name share this
    // call. The changed count is not used, so an unknown id changes nothing and raises nothing.
    WriteOne(Which, [&](TSqliteStatement &Query) {
        Query.BindText(1, Value);
        Query.BindText(2, Id);
    });
}

// ---- Reading events ----

TZarvoEvents TZarvoCalendarStore::EventsForRange(TDateTime First, TDateTime EndDate, bool VisibleOnly,
                                                 bool RemindersOnly)
{
    // The day texts are declared before the run, so they still exist when its destructor resets
    // the statement that points to them.
    const std::string FirstDay = CalendarDayText(First);
    const std::string EndDay = CalendarDayText(EndDate);
    TSqliteRun Query(Statement(TStatementId::EventsForRange));
    Query->BindInt(1, RemindersOnly ? 1 : 0);
    Query->BindInt(2, VisibleOnly ? 1 : 0);
    Query->BindText(3, FirstDay);
    Query->BindText(4, EndDay);
    TZarvoEvents Result;
    while (Query->Step()) {
        TZarvoEvent E;
        E.Id = Query->ColumnText(0);
        E.CalendarId = Query->ColumnText(1);
        E.Title = Query->ColumnText(2);
        E.EventDate = StoredDay(Query->ColumnText(3));
        E.StartMinute = static_cast<std::int32_t>(Query->ColumnInt(4));
        E.EndMinute = static_cast<std::int32_t>(Query->ColumnInt(5));
        E.Color = Query->ColumnText(6);
        E.IsRemote = Query->ColumnInt(7) != 0;
        E.AllDay = Query->ColumnInt(8) != 0;
        E.Description = Query->ColumnText(9);
        E.Location = Query->ColumnText(10);
        E.HtmlDescription = Query->ColumnText(11);
        E.Participants = Query->ColumnText(12);
        E.ResponseStatus = Query->ColumnText(13);
        E.ResourceUrl = Query->ColumnText(14);
        E.Reminders = Query->ColumnText(15);
        E.WebUrl = Query->ColumnText(16);
        E.MeetingUrl = Query->ColumnText(17);
        E.ConferenceDetails = Query->ColumnText(18);
        E.EventStatus = Query->ColumnText(19);
        E.Attachments = Query->ColumnText(20);
        E.OriginalTimeZone = Query->ColumnText(21);
        // Local events have empty stamps, and a row may lack them, so the times then come from the
        // row: minute 540 gives 09:00 on EventDate. Stamps of a remote row bound the whole
        // occurrence, while StartMinute and EndMinute cover this day alone.
        if (!TryParseCalendarStamp(Query->ColumnText(22), E.OccurrenceStart))
            E.OccurrenceStart = IncMinutes(E.EventDate, E.StartMinute);
        if (!TryParseCalendarStamp(Query->ColumnText(23), E.OccurrenceEnd))
            E.OccurrenceEnd = IncMinutes(E.EventDate, E.EndMinute);
        E.SeriesId = Query->ColumnText(24);
        E.RecurrenceId = Query->ColumnText(25);
        E.Recurring = Query->ColumnText(26) == "1";
        Result.push_back(std::move(E));
    }
    return Result;
}

bool TZarvoCalendarStore::MarkReminderDelivered(const std::string &CalendarId, const std::string &ResourceUrl,
                                                const std::string &OccurrenceStart,
                                                const std::string &ReminderKey, std::int64_t DueUnix)
{
    // Empty identifying texts are refused, since different reminders could then share a key.
    // Otherwise true comes back only when this call added the record, and false when it was
    // already there.
    if (CalendarId.empty() || ResourceUrl.empty() || OccurrenceStart.empty())
        return false;
    return WriteOne(TStatementId::MarkDelivered, [&](TSqliteStatement &Query) {
               Query.BindText(1, CalendarId);
               Query.BindText(2, ResourceUrl);
               Query.BindText(3, OccurrenceStart);
               Query.BindText(4, ReminderKey);
               Query.BindInt(5, DueUnix);
           }) == 1;
}

// ---- Connected calendars ----

void TZarvoCalendarStore::AddRemoteCalendars(const std::string &AccountId, const std::string &Username,
                                             const TNewRemoteCalendars &NewCalendars)
{
    ApplyRemoteCalendarSelection(AccountId, Username, NewCalendars, {});
}

void TZarvoCalendarStore::ApplyRemoteCalendarSelection(const std::string &AccountId,
                                                       const std::string &Username,
                                                       const TNewRemoteCalendars &NewCalendars,
                                                       const TCalendarVisibilities &Visibilities)
{
    // At least one of the two lists must hold something. Everything is validated before the write
    // begins, so bad details never take the write lock.
    bool Valid = !AccountId.empty() && !Username.empty() && !(NewCalendars.empty() && Visibilities.empty());
    for (const TNewRemoteCalendar &C : NewCalendars)
        Valid = Valid && !C.Id.empty() && !C.Name.empty() && !C.Url.empty();
    if (!Valid)
        throw std::runtime_error("Invalid calendar account details.");
    TSqliteWrite Write(*Connection);
    for (const TNewRemoteCalendar &C : NewCalendars) {
        {
            // An id that is already in use violates the primary key and raises, which also takes
            // back the calendars added before it in this call.
            TSqliteRun Calendar(Statement(TStatementId::InsertCalendar));
            Calendar->BindText(1, C.Id);
            Calendar->BindText(2, C.Name);
            Calendar->Execute();
        }
        TSqliteRun Remote(Statement(TStatementId::InsertRegistration));
        Remote->BindText(1, C.Id);
        Remote->BindText(2, AccountId);
        Remote->BindText(3, C.Url);
        Remote->BindText(4, Username);
        Remote->BindInt(5, C.InvitationSupport);
        Remote->BindInt(6, C.ProviderKind);
        Remote->Execute();
    }
    // Runs after the inserts, so the list may also name calendars added by this same call, which
    // start out visible.
    for (const TCalendarVisibility &V : Visibilities) {
        TSqliteRun Query(Statement(TStatementId::SetVisibleInAccount));
        Query->BindInt(1, V.Visible ? 1 : 0);
        Query->BindText(2, V.Id);
        Query->BindText(3, AccountId);
        Query->Execute();
        if (Connection->Changes() != 1)
            throw std::runtime_error("The calendar selection no longer matches this account.");
    }
    Write.Commit();
}

TRemoteCalendars TZarvoCalendarStore::RemoteCalendars()
{
    TSqliteRun Query(Statement(TStatementId::RemoteCalendars));
    TRemoteCalendars Result;
    while (Query->Step()) {
        TRemoteCalendar C;
        C.CalendarId = Query->ColumnText(0);
        C.AccountId = Query->ColumnText(1);
        C.Url = Query->ColumnText(2);
        C.Username = Query->ColumnText(3);
        C.InvitationSupport = InvitationSupportFromOrdinal(Query->ColumnInt(4));
        C.ProviderKind = ProviderKindFromOrdinal(Query->ColumnInt(5));
        Result.push_back(std::move(C));
    }
    return Result;
}

bool TZarvoCalendarStore::FindRegistration(const std::string &CalendarId, std::string *AccountId)
{
    // calendar_id is the primary key, so one step finds the row or shows there is none. The run
    // resets the statement on both exits, which lets callers use this inside their own write.
    TSqliteRun Query(Statement(TStatementId::FindRegistration));
    Query->BindText(1, CalendarId);
    if (!Query->Step())
        return false;
    if (AccountId)
        *AccountId = Query->ColumnText(0);
    return true;
}

bool TZarvoCalendarStore::RemoveRemoteCalendar(const std::string &CalendarId, std::string &AccountId,
                                               bool &AccountUnused)
{
    // The outputs are cleared first and set only after the commit, so a false return or a failed
    // write does not report an account as unused.
    AccountId.clear();
    AccountUnused = false;
    TSqliteWrite Write(*Connection);
    std::string Found;
    // Looked up inside the write transaction, so no other connection can change the registration
    // between the lookup and the deletes. An unknown calendar returns false, and the destructor of
    // Write ends the empty transaction.
    if (!FindRegistration(CalendarId, &Found))
        return false;
    for (TStatementId Which : {TStatementId::DeleteCalendarOccurrences, TStatementId::DeleteRegistration,
                               TStatementId::DeleteRemoteCalendarRow}) {
        TSqliteRun Query(Statement(Which));
        Query->BindText(1, CalendarId);
        Query->Execute();
    }
    bool Unused = false;
    {
        // Counted after the deletes, so the removed calendar is no longer included: an account
        // that had one calendar now gives 0 and is unused.
        TSqliteRun Query(Statement(TStatementId::CountAccountCalendars));
        Query->BindText(1, Found);
        Unused = Query->Step() && Query->ColumnInt(0) == 0;
    }
    Write.Commit();
    AccountId = std::move(Found);
    AccountUnused = Unused;
    return true;
}

void TZarvoCalendarStore::ReplaceRemoteOccurrences(const std::string &CalendarId, TDateTime First,
                                                   TDateTime Last, const TCalendarOccurrences &Occurrences)
{
    // Works on whole days with Last excluded: day 10 to day 17 replaces days 10 to 16. The delete
    // and the inserts share one transaction, so another connection sees either the old days or the
    // new ones.
    const auto FirstDay = static_cast<std::int64_t>(DateOf(First));
    const auto LastDay = static_cast<std::int64_t>(DateOf(Last));
    if (CalendarId.empty() || LastDay <= FirstDay)
        throw std::runtime_error("Invalid calendar refresh range.");

    // Count the rows before touching the cache, so that an oversized refresh writes nothing.
    std::vector<TOccurrenceSpan> Spans;
    // Every occurrence gets a span, also one without rows in the range, so the insert loop can use
    // one index for both lists.
    Spans.reserve(Occurrences.size());
    std::int64_t RowCount = 0;
    for (const TCalendarOccurrence &Occurrence : Occurrences) {
        Spans.push_back(SpanOf(Occurrence, FirstDay, LastDay));
        // Both days count, so days 10 to 12 add 12 - 10 + 1 = 3 rows. A total equal to the limit
        // still passes.
        if (Spans.back().LastDay >= Spans.back().FirstDay)
            RowCount += Spans.back().LastDay - Spans.back().FirstDay + 1;
        if (RowCount > MaxCachedOccurrenceRows)
            throw std::runtime_error("Too many calendar events to store for this refresh range.");
    }

    TSqliteWrite Write(*Connection);
    {
        const std::string FirstText = CalendarDayText(static_cast<TDateTime>(FirstDay));
        const std::string LastText = CalendarDayText(static_cast<TDateTime>(LastDay));
        TSqliteRun Delete(Statement(TStatementId::DeleteOccurrenceDays));
        Delete->BindText(1, CalendarId);
        Delete->BindText(2, FirstText);
        Delete->BindText(3, LastText);
        Delete->Execute();
    }
    // Results that arrive after their calendar was removed are dropped; the write transaction
    // keeps the registration as it is now until the commit.
    if (!FindRegistration(CalendarId, nullptr)) {
        // The commit keeps the deletion. Returning without it would roll back and leave the
        // removed calendar's rows in this range.
        Write.Commit();
        return;
    }
    TSqliteRun Insert(Statement(TStatementId::InsertOccurrence));
    std::string Id, Day, StartStamp, EndStamp;
    for (std::size_t Index = 0; Index < Occurrences.size(); ++Index) {
        const TOccurrenceSpan &Span = Spans[Index];
        if (Span.LastDay < Span.FirstDay)
            continue;
        const TCalendarOccurrence &O = Occurrences[Index];
        // Taken from the uncut occurrence. If it began before the range, no row has this day
        // number, and so the first row starts at minute 0.
        const auto StartDay = static_cast<std::int64_t>(DateOf(Span.Start));
        const auto EndDay = static_cast<std::int64_t>(DateOf(Span.End));
        const std::int32_t StartOfFirst = MinuteOfDay(Span.Start);
        const std::int32_t EndOfLast = MinuteOfDay(Span.End);
        StartStamp = CalendarStampText(Span.Start);
        EndStamp = CalendarStampText(Span.End);
        for (std::int64_t DayNumber = Span.FirstDay; DayNumber <= Span.LastDay; ++DayNumber) {
            // From day 10 at 22:00 to day 12 at 09:30, the rows run from 1320 to 1440, from 0 to
            // 1440 and from 0 to 570.
            std::int32_t StartMinute = DayNumber == StartDay ? StartOfFirst : 0;
            std::int32_t EndMinute = DayNumber == EndDay ? EndOfLast : 1440;
            // Both ends can fall in the same minute, as with 09:30:00 to 09:30:20, where both are
            // 570; the row then becomes 570 to 571.
            if (StartMinute >= EndMinute)
                EndMinute = StartMinute + 1;
            NewRowId("remote-", "Unable to create a calendar cache identifier.", Id);
            Day = CalendarDayText(static_cast<TDateTime>(DayNumber));
            Insert->BindText(1, Id);
            Insert->BindText(2, CalendarId);
            Insert->BindText(3, Day);
            Insert->BindInt(4, StartMinute);
            Insert->BindInt(5, EndMinute);
            Insert->BindText(6, O.Title.view());
            Insert->BindInt(7, O.AllDay ? 1 : 0);
            int Column = 8;
            // Thirteen texts fill parameters 8 to 20. Adding or removing one shifts them against
            // the fixed numbers below and the column list of the INSERT, so all three change
            // together.
            for (const TSharedText TCalendarOccurrence::*Text : OccurrenceTextColumns)
                Insert->BindText(Column++, (O.*Text).view());
            Insert->BindText(21, StartStamp);
            Insert->BindText(22, EndStamp);
            Insert->BindText(23, O.SeriesId.view());
            Insert->BindText(24, O.RecurrenceId);
            Insert->BindText(25, O.Recurring ? "1" : "");
            Insert->Execute();
            // The next row overwrites Id and Day, to which the statement still points, and SQLite
            // takes new bindings only after a reset.
            Insert->Reset();
        }
    }
    Write.Commit();
}

std::int32_t TZarvoCalendarStore::PruneRemoteCache(TDateTime Cutoff, TDateTime ProtectedStart,
                                                   TDateTime ProtectedEnd)
{
    const std::string CutoffDay = CalendarDayText(Cutoff);
    const std::string ProtectedFirst = CalendarDayText(ProtectedStart);
    const std::string ProtectedLast = CalendarDayText(ProtectedEnd);
    return static_cast<std::int32_t>(WriteOne(TStatementId::Prune, [&](TSqliteStatement &Query) {
        Query.BindText(1, CutoffDay);
        Query.BindText(2, ProtectedFirst);
        Query.BindText(3, ProtectedLast);
    }));
}

void TZarvoCalendarStore::MoveCachedRemoteEvent(const TZarvoEvent &Event, TDateTime NewDate,
                                                std::int32_t NewStart)
{
    // The length of the day row is kept. A local event, a row without length or a move past
    // midnight is left alone without an error: 60 minutes from 1400 would end at 1460.
    const std::int32_t Duration = Event.EndMinute - Event.StartMinute;
    if (!Event.IsRemote || Duration <= 0 || NewStart < 0 || NewStart + Duration > 1440)
        return;
    const TDateTime Day = DateOf(NewDate);
    const std::string DayText = CalendarDayText(Day);
    // The stamps are rewritten together with the minutes because EventsForRange prefers them for
    // OccurrenceStart and OccurrenceEnd; left as they were, the moved event would still report its
    // former times.
    const std::string StartStamp = CalendarStampText(IncMinutes(Day, NewStart));
    const std::string EndStamp = CalendarStampText(IncMinutes(Day, NewStart + Duration));
    WriteOne(TStatementId::MoveCachedRemote, [&](TSqliteStatement &Query) {
        Query.BindText(1, DayText);
        Query.BindInt(2, NewStart);
        Query.BindInt(3, NewStart + Duration);
        Query.BindText(4, StartStamp);
        Query.BindText(5, EndStamp);
        Query.BindText(6, Event.Id);
        Query.BindText(7, Event.CalendarId);
    });
}

// ---- Local events ----

namespace
{

// A start of at least 0, an end of at most 1440 and start below end together bound both values.
// Minutes 1380 to 1440 pass; a local event cannot cross midnight, since its end would need a
// minute above 1440.
bool ValidLocalEvent(const std::string &Title, std::int32_t StartMinute, std::int32_t EndMinute)
{
    return !TrimText(Title).empty() && StartMinute >= 0 && EndMinute <= 1440 && StartMinute < EndMinute;
}

} // namespace

bool TZarvoCalendarStore::CreateLocalEvent(const std::string &CalendarId, const std::string &Title,
                                           TDateTime EventDate, std::int32_t StartMinute,
                                           std::int32_t EndMinute, std::string &NewId)
{
    // Cleared first and filled only after a row was inserted, so a caller that reuses the string
    // never sees an earlier id after a failure.
    NewId.clear();
    if (!ValidLocalEvent(Title, StartMinute, EndMinute))
        return false;
    std::string Id;
    NewRowId("local-", "Unable to create an event identifier.", Id);
    const std::string Day = CalendarDayText(EventDate);
    const std::string Trimmed = TrimText(Title);
    const bool Inserted = WriteOne(TStatementId::CreateLocal, [&](TSqliteStatement &Query) {
                              Query.BindText(1, Id);
                              Query.BindText(2, Day);
                              Query.BindInt(3, StartMinute);
                              Query.BindInt(4, EndMinute);
                              Query.BindText(5, Trimmed);
                              Query.BindText(6, CalendarId);
                          }) > 0;
    if (Inserted)
        NewId = std::move(Id);
    return Inserted;
}

bool TZarvoCalendarStore::UpdateLocalEvent(const std::string &Id, const std::string &Title,
                                           TDateTime EventDate, std::int32_t StartMinute,
                                           std::int32_t EndMinute, const std::string &CalendarId)
{
    if (!ValidLocalEvent(Title, StartMinute, EndMinute))
        return false;
    const std::string Day = CalendarDayText(EventDate);
    const std::string Trimmed = TrimText(Title);
    // No changed row can mean an unknown id as well as a calendar that the statement refuses; the
    // result does not tell them apart.
    return WriteOne(TStatementId::UpdateLocal, [&](TSqliteStatement &Query) {
               Query.BindText(1, Trimmed);
               Query.BindText(2, Day);
               Query.BindInt(3, StartMinute);
               Query.BindInt(4, EndMinute);
               Query.BindText(5, CalendarId);
               Query.BindText(6, Id);
           }) > 0;
}

bool TZarvoCalendarStore::DeleteLocalEvent(const std::string &Id)
{
    return WriteOne(TStatementId::DeleteLocal, [&](TSqliteStatement &Query) { Query.BindText(1, Id); }) > 0;
}

bool TZarvoCalendarStore::MoveLocalEvent(const std::string &Id, TDateTime NewDate, std::int32_t NewStart)
{
    // Only the start is tested here. The length of the event is known to the stored row alone, so
    // the statement itself tests the new end.
    if (NewStart < 0 || NewStart >= 1440)
        return false;
    const std::string Day = CalendarDayText(NewDate);
    return WriteOne(TStatementId::MoveLocal, [&](TSqliteStatement &Query) {
               Query.BindText(1, Day);
               Query.BindInt(2, NewStart);
               Query.BindText(3, Id);
           }) > 0;
}

// ---- Free routines ----

bool AgendaEventIsUpcoming(const TZarvoEvent &Event, TDateTime Now)
{
    // An event under way is still upcoming, and one ending exactly now is not. The end is that of
    // the whole occurrence, so the first day row of a long remote event counts until its last day
    // is over.
    return Now < Event.OccurrenceEnd;
}

TCalendarVisibilities CalendarsToHide(const TZarvoCalendarInfos &Calendars, const TZarvoEvents &Events,
                                      std::int32_t MaxVisible)
{
    // Keeps the visible calendars with the most events and lists the rest for hiding. With counts
    // 5, 9 and 5 and a limit of 2, the first round takes the 9 and the second the first 5, so the
    // third calendar is returned.
    TCalendarVisibilities Result;
    // A negative limit counts as 0, which hides every visible calendar; the cast alone would turn
    // it into a huge number and hide none.
    const std::size_t Keep = MaxVisible < 0 ? 0 : static_cast<std::size_t>(MaxVisible);
    std::vector<std::size_t> Visible;
    for (std::size_t I = 0; I < Calendars.size(); ++I)
        if (Calendars[I].Visible)
            Visible.push_back(I);
    if (Visible.size() <= Keep)
        return Result;
    std::vector<std::int64_t> Counts(Calendars.size(), 0);
    for (const TZarvoEvent &Event : Events)
        for (std::size_t I : Visible)
            if (Calendars[I].Id == Event.CalendarId) {
                ++Counts[I];
                break;
            }
    std::vector<bool> Chosen(Calendars.size(), false);
    for (std::size_t Round = 0; Round < Keep; ++Round) {
        // The list size stands for no choice yet. The strict comparison below keeps the earlier
        // calendar on equal counts, so ties follow the order of Calendars.
        std::size_t Best = Calendars.size();
        for (std::size_t I : Visible)
            if (!Chosen[I] && (Best == Calendars.size() || Counts[I] > Counts[Best]))
                Best = I;
        if (Best == Calendars.size())
            break;
        Chosen[Best] = true;
    }
    for (std::size_t I : Visible)
        if (!Chosen[I])
            Result.push_back({Calendars[I].Id, false});
    return Result;
}

TDateTime MondayOfWeek(TDateTime Date)
{
    const TDateTime Day = DateOf(Date);
    // ISO numbers Monday 1 and Sunday 7, so Wednesday goes back 2 days and Sunday 6, while Monday
    // stays.
    return Day - (IsoDayOfWeek(Day) - 1);
}
