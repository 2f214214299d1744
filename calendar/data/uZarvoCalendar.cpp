#include "uZarvoCalendar.h"

#include "uGuid.h"
#include "uPortableTime.h"
#include "uSqlite.h"
#include "uText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

const char *const CreateCalendars = R"(
    CREATE TABLE IF NOT EXISTS calendars (
        id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL,
        visible INTEGER NOT NULL DEFAULT 1, is_sample INTEGER NOT NULL DEFAULT 0))";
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
const char *const CreateRemoteOccurrences = R"(
    CREATE TABLE IF NOT EXISTS remote_occurrences (
        id TEXT PRIMARY KEY, calendar_id TEXT NOT NULL, event_date TEXT NOT NULL,
        start_minute INTEGER NOT NULL, end_minute INTEGER NOT NULL, title TEXT NOT NULL,
        all_day INTEGER NOT NULL, description TEXT NOT NULL, location TEXT NOT NULL))";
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
const char *const OccurrenceColumns[] = {
    "html_description", "participants", "response_status",    "resource_url",
    "reminders",        "web_url",      "meeting_url",        "conference_details",
    "event_status",     "attachments",  "original_time_zone", "occurrence_start",
    "occurrence_end",   "series_id",    "recurrence_id",      "recurring"};

// Delivery records are kept this long after they fell due.
constexpr std::int64_t DeliveryRetentionSeconds = 7776000; // 90 days

const char *const EventsForRangeSql = R"(
    SELECT events.id, events.calendar_id, events.title, events.event_date, events.start_minute,
           events.end_minute, calendars.color, 0 AS is_remote, 0 AS all_day, '' AS description,
           '' AS location, '' AS html_description, '' AS participants, '' AS response_status,
           '' AS resource_url, '' AS reminders, '' AS web_url, '' AS meeting_url,
           '' AS conference_details, '' AS event_status, '' AS attachments,
           '' AS original_time_zone, '' AS occurrence_start, '' AS occurrence_end,
           '' AS series_id, '' AS recurrence_id, '' AS recurring
      FROM events JOIN calendars ON calendars.id = events.calendar_id
     WHERE (:reminders_only = 0)
       AND (:visible_only = 0 OR calendars.visible = 1)
       AND events.event_date >= :first_date AND events.event_date < :end_date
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
     WHERE (:visible_only = 0 OR calendars.visible = 1)
       AND (:reminders_only = 0
            OR (remote_occurrences.reminders <> '' AND remote_occurrences.reminders <> '[]'))
       AND remote_occurrences.event_date >= :first_date
       AND remote_occurrences.event_date < :end_date
     ORDER BY event_date, start_minute)";

const char *const InsertOccurrenceSql = R"(
    INSERT INTO remote_occurrences(
        id, calendar_id, event_date, start_minute, end_minute, title, all_day, description,
        location, html_description, participants, response_status, resource_url, reminders,
        web_url, meeting_url, conference_details, event_status, attachments, original_time_zone,
        occurrence_start, occurrence_end, series_id, recurrence_id, recurring)
    SELECT :id, calendar_id, :date, :start, :end, :title, :all_day, :description, :location,
           :html_description, :participants, :response_status, :resource_url, :reminders,
           :web_url, :meeting_url, :conference_details, :event_status, :attachments,
           :original_time_zone, :occurrence_start, :occurrence_end, :series_id, :recurrence_id,
           :recurring
      FROM remote_calendars WHERE calendar_id = :calendar)";

// The day of a stored "yyyy-mm-dd" text, read from its year, month and day characters.
TDateTime StoredDay(const std::string &Text)
{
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

std::string NewRowId(const char *Prefix, const char *FailureSentence)
{
    const auto Guid = NewBracedGuid();
    if (!Guid)
        throw std::runtime_error(FailureSentence);
    return Prefix + *Guid;
}

// The day rows of one occurrence within [First, Last): start and end minute per day.
struct TDayRow {
    TDateTime Day = 0;
    std::int32_t StartMinute = 0;
    std::int32_t EndMinute = 0;
};

struct TOccurrenceSpan {
    TDateTime Start = 0; // S
    TDateTime End = 0;   // E after the one-minute adjustment
    std::int64_t FirstDay = 0;
    std::int64_t LastDay = 0; // below FirstDay when no row falls in the range
};

TOccurrenceSpan SpanOf(const TCalendarOccurrence &Occurrence, std::int64_t First, std::int64_t Last)
{
    TOccurrenceSpan Span;
    Span.Start = Occurrence.StartTime;
    Span.End = Occurrence.EndTime;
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

// ---- Opening and closing ----

TZarvoCalendarStore::TZarvoCalendarStore(const std::string &FileName)
{
    // SQLite is linked into the program, so there is nothing to load; the flag records that the
    // store holds the library, as its owner expects.
    SqliteLoaded = true;
    Connection = std::make_unique<TSqliteConnection>(FileName);
    try {
        Connection->Execute(CreateCalendars);
        Connection->Execute(CreateEvents);
        Connection->Execute(CreateEventsIndex);
        Connection->Execute(CreateRemoteCalendars);
        const auto EnsureColumn = [this](const char *Table, const char *Column, const char *Definition) {
            auto Query = NewQuery(std::string("PRAGMA table_info(") + Table + ")");
            int NameIndex = -1;
            for (int I = 0; I < Query->ColumnCount(); ++I)
                if (Query->ColumnName(I) == "name")
                    NameIndex = I;
            bool Present = false;
            while (Query->Step())
                if (SameTextAscii(Query->ColumnText(NameIndex), Column))
                    Present = true;
            Query.reset();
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
        Connection->Commit();
    } catch (...) {
        Connection.reset(); // rolls back and closes
        SqliteLoaded = false;
        throw;
    }
}

TZarvoCalendarStore::~TZarvoCalendarStore() = default;

std::unique_ptr<TSqliteQuery> TZarvoCalendarStore::NewQuery(const std::string &Sql)
{
    return std::make_unique<TSqliteQuery>(*Connection, Sql);
}

void TZarvoCalendarStore::Commit()
{
    Connection->Commit();
}

void TZarvoCalendarStore::RollbackIfActive()
{
    try {
        Connection->Rollback();
    } catch (...) {
        // The original failure is the one to report.
    }
}

// ---- Calendar list ----

TZarvoCalendarInfos TZarvoCalendarStore::Calendars()
{
    auto Query = NewQuery(R"(SELECT id, name, color, visible, is_sample FROM calendars ORDER BY name, id)");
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
    auto Query = NewQuery(R"(UPDATE calendars SET visible=:visible WHERE id=:id)");
    Query->BindInt("visible", Visible ? 1 : 0);
    Query->BindText("id", Id);
    Query->Execute();
    Query.reset();
    Commit();
}

void TZarvoCalendarStore::SetCalendarVisibilities(const TCalendarVisibilities &Visibilities)
{
    if (Visibilities.empty())
        return;
    try {
        auto Query = NewQuery(R"(UPDATE calendars SET visible=:visible WHERE id=:id)");
        for (const TCalendarVisibility &Entry : Visibilities) {
            Query->Reset();
            Query->BindInt("visible", Entry.Visible ? 1 : 0);
            Query->BindText("id", Entry.Id);
            Query->Execute();
            if (Connection->Changes() != 1)
                throw std::runtime_error("A calendar could not be found.");
        }
        Query.reset();
        Commit();
    } catch (...) {
        RollbackIfActive();
        throw;
    }
}

void TZarvoCalendarStore::SetCalendarColor(const std::string &Id, const std::string &Color)
{
    bool Valid = Color.size() == 7 && Color[0] == '#';
    for (std::size_t I = 1; Valid && I < Color.size(); ++I)
        Valid = IsHexDigit(Color[I]);
    if (!Valid)
        throw std::runtime_error("Invalid calendar color");
    auto Query = NewQuery(R"(UPDATE calendars SET color=:color WHERE id=:id)");
    Query->BindText("color", LowerAscii(Color));
    Query->BindText("id", Id);
    Query->Execute();
    Query.reset();
    Commit();
}

void TZarvoCalendarStore::SetCalendarName(const std::string &Id, const std::string &Name)
{
    const std::string Trimmed = TrimText(Name);
    if (Trimmed.empty())
        throw std::runtime_error("Enter a calendar name.");
    auto Query = NewQuery(R"(UPDATE calendars SET name=:name WHERE id=:id)");
    Query->BindText("name", Trimmed);
    Query->BindText("id", Id);
    Query->Execute();
    Query.reset();
    Commit();
}

// ---- Reading events ----

TZarvoEvents TZarvoCalendarStore::EventsForRange(TDateTime First, TDateTime EndDate, bool VisibleOnly,
                                                 bool RemindersOnly)
{
    auto Query = NewQuery(EventsForRangeSql);
    Query->BindInt("reminders_only", RemindersOnly ? 1 : 0);
    Query->BindInt("visible_only", VisibleOnly ? 1 : 0);
    Query->BindText("first_date", CalendarDayText(First));
    Query->BindText("end_date", CalendarDayText(EndDate));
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
    if (CalendarId.empty() || ResourceUrl.empty() || OccurrenceStart.empty())
        return false;
    auto Query = NewQuery(R"(
            INSERT OR IGNORE INTO reminder_deliveries(
                calendar_id, resource_url, occurrence_start, reminder_key, due_unix)
            VALUES(:calendar, :resource, :start, :reminder, :due))");
    Query->BindText("calendar", CalendarId);
    Query->BindText("resource", ResourceUrl);
    Query->BindText("start", OccurrenceStart);
    Query->BindText("reminder", ReminderKey);
    Query->BindInt("due", DueUnix);
    Query->Execute();
    const bool Inserted = Connection->Changes() == 1;
    Query.reset();
    Commit();
    return Inserted;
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
    bool Valid = !AccountId.empty() && !Username.empty() && !(NewCalendars.empty() && Visibilities.empty());
    for (const TNewRemoteCalendar &C : NewCalendars)
        Valid = Valid && !C.Id.empty() && !C.Name.empty() && !C.Url.empty();
    if (!Valid)
        throw std::runtime_error("Invalid calendar account details.");
    try {
        if (!NewCalendars.empty()) {
            auto Calendar = NewQuery(R"(
                INSERT INTO calendars(id, name, color, visible, is_sample)
                VALUES(:id, :name, '#3488d8', 1, 0))");
            auto Remote = NewQuery(R"(
                INSERT INTO remote_calendars(
                    calendar_id, account_id, url, username, invitation_support, caldav_provider)
                VALUES(:id, :account, :url, :username, :support, :provider))");
            for (const TNewRemoteCalendar &C : NewCalendars) {
                Calendar->Reset();
                Calendar->BindText("id", C.Id);
                Calendar->BindText("name", C.Name);
                Calendar->Execute();
                Remote->Reset();
                Remote->BindText("id", C.Id);
                Remote->BindText("account", AccountId);
                Remote->BindText("url", C.Url);
                Remote->BindText("username", Username);
                Remote->BindInt("support", C.InvitationSupport);
                Remote->BindInt("provider", C.ProviderKind);
                Remote->Execute();
            }
        }
        if (!Visibilities.empty()) {
            auto Query = NewQuery(R"(
                UPDATE calendars SET visible = :visible
                 WHERE id = :id
                   AND id IN (SELECT calendar_id FROM remote_calendars WHERE account_id = :account))");
            for (const TCalendarVisibility &V : Visibilities) {
                Query->Reset();
                Query->BindInt("visible", V.Visible ? 1 : 0);
                Query->BindText("id", V.Id);
                Query->BindText("account", AccountId);
                Query->Execute();
                if (Connection->Changes() != 1)
                    throw std::runtime_error("The calendar selection no longer matches this account.");
            }
        }
        Commit();
    } catch (...) {
        RollbackIfActive();
        throw;
    }
}

TRemoteCalendars TZarvoCalendarStore::RemoteCalendars()
{
    auto Query = NewQuery(R"(
        SELECT calendar_id, account_id, url, username, invitation_support, caldav_provider
          FROM remote_calendars ORDER BY calendar_id)");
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

bool TZarvoCalendarStore::RemoveRemoteCalendar(const std::string &CalendarId, std::string &AccountId,
                                               bool &AccountUnused)
{
    AccountId.clear();
    AccountUnused = false;
    try {
        std::string Found;
        bool Registered = false;
        {
            auto Query = NewQuery(R"(SELECT account_id FROM remote_calendars WHERE calendar_id=:id)");
            Query->BindText("id", CalendarId);
            if (Query->Step()) {
                Registered = true;
                Found = Query->ColumnText(0);
            }
        }
        if (!Registered)
            return false;
        AccountId = Found;
        for (const char *Sql : {"DELETE FROM remote_occurrences WHERE calendar_id=:id",
                                "DELETE FROM remote_calendars WHERE calendar_id=:id",
                                "DELETE FROM calendars WHERE id=:id AND is_sample=0"}) {
            auto Query = NewQuery(Sql);
            Query->BindText("id", CalendarId);
            Query->Execute();
        }
        bool Unused = false;
        {
            auto Query = NewQuery(R"(SELECT COUNT(*) AS n FROM remote_calendars WHERE account_id=:id)");
            Query->BindText("id", AccountId);
            Unused = Query->Step() && Query->ColumnInt(0) == 0;
        }
        Commit();
        AccountUnused = Unused;
        return true;
    } catch (...) {
        RollbackIfActive();
        AccountId.clear();
        AccountUnused = false;
        throw;
    }
}

void TZarvoCalendarStore::ReplaceRemoteOccurrences(const std::string &CalendarId, TDateTime First,
                                                   TDateTime Last, const TCalendarOccurrences &Occurrences)
{
    const auto FirstDay = static_cast<std::int64_t>(DateOf(First));
    const auto LastDay = static_cast<std::int64_t>(DateOf(Last));
    if (CalendarId.empty() || LastDay <= FirstDay)
        throw std::runtime_error("Invalid calendar refresh range.");

    // Count the rows before touching the cache, so that an oversized refresh writes nothing.
    std::vector<TOccurrenceSpan> Spans;
    Spans.reserve(Occurrences.size());
    std::int64_t RowCount = 0;
    for (const TCalendarOccurrence &Occurrence : Occurrences) {
        Spans.push_back(SpanOf(Occurrence, FirstDay, LastDay));
        if (Spans.back().LastDay >= Spans.back().FirstDay)
            RowCount += Spans.back().LastDay - Spans.back().FirstDay + 1;
        if (RowCount > MaxCachedOccurrenceRows)
            throw std::runtime_error("Too many calendar events to store for this refresh range.");
    }

    try {
        {
            auto Delete = NewQuery(R"(
                DELETE FROM remote_occurrences
                 WHERE calendar_id = :id AND event_date >= :first AND event_date < :last)");
            Delete->BindText("id", CalendarId);
            Delete->BindText("first", CalendarDayText(static_cast<TDateTime>(FirstDay)));
            Delete->BindText("last", CalendarDayText(static_cast<TDateTime>(LastDay)));
            Delete->Execute();
        }
        auto Insert = NewQuery(InsertOccurrenceSql);
        Insert->BindText("calendar", CalendarId);
        for (std::size_t Index = 0; Index < Occurrences.size(); ++Index) {
            const TOccurrenceSpan &Span = Spans[Index];
            if (Span.LastDay < Span.FirstDay)
                continue;
            const TCalendarOccurrence &O = Occurrences[Index];
            const auto StartDay = static_cast<std::int64_t>(DateOf(Span.Start));
            const auto EndDay = static_cast<std::int64_t>(DateOf(Span.End));
            const std::int32_t StartOfFirst = MinuteOfDay(Span.Start);
            const std::int32_t EndOfLast = MinuteOfDay(Span.End);
            Insert->Reset();
            // Everything but the day, the minutes and the id is the same for each day row.
            Insert->BindText("title", O.Title);
            Insert->BindInt("all_day", O.AllDay ? 1 : 0);
            Insert->BindText("description", O.Description);
            Insert->BindText("location", O.Location);
            Insert->BindText("html_description", O.HtmlDescription);
            Insert->BindText("participants", O.Participants);
            Insert->BindText("response_status", O.ResponseStatus);
            Insert->BindText("resource_url", O.ResourceUrl);
            Insert->BindText("reminders", O.Reminders);
            Insert->BindText("web_url", O.WebUrl);
            Insert->BindText("meeting_url", O.MeetingUrl);
            Insert->BindText("conference_details", O.ConferenceDetails);
            Insert->BindText("event_status", O.EventStatus);
            Insert->BindText("attachments", O.Attachments);
            Insert->BindText("original_time_zone", O.OriginalTimeZone);
            Insert->BindText("occurrence_start", CalendarStampText(Span.Start));
            Insert->BindText("occurrence_end", CalendarStampText(Span.End));
            Insert->BindText("series_id", O.SeriesId);
            Insert->BindText("recurrence_id", O.RecurrenceId);
            Insert->BindText("recurring", O.Recurring ? "1" : "");
            for (std::int64_t Day = Span.FirstDay; Day <= Span.LastDay; ++Day) {
                std::int32_t StartMinute = Day == StartDay ? StartOfFirst : 0;
                std::int32_t EndMinute = Day == EndDay ? EndOfLast : 1440;
                if (StartMinute >= EndMinute)
                    EndMinute = StartMinute + 1;
                Insert->Reset();
                Insert->BindText("id", NewRowId("remote-", "Unable to create a calendar cache identifier."));
                Insert->BindText("date", CalendarDayText(static_cast<TDateTime>(Day)));
                Insert->BindInt("start", StartMinute);
                Insert->BindInt("end", EndMinute);
                Insert->Execute();
            }
        }
        Insert.reset();
        Commit();
    } catch (...) {
        RollbackIfActive();
        throw;
    }
}

std::int32_t TZarvoCalendarStore::PruneRemoteCache(TDateTime Cutoff, TDateTime ProtectedStart,
                                                   TDateTime ProtectedEnd)
{
    try {
        auto Query = NewQuery(R"(
            DELETE FROM remote_occurrences
             WHERE event_date < :cutoff
               AND (event_date < :protected_start OR event_date >= :protected_end))");
        Query->BindText("cutoff", CalendarDayText(Cutoff));
        Query->BindText("protected_start", CalendarDayText(ProtectedStart));
        Query->BindText("protected_end", CalendarDayText(ProtectedEnd));
        Query->Execute();
        const auto Deleted = static_cast<std::int32_t>(Connection->Changes());
        Query.reset();
        Commit();
        return Deleted;
    } catch (...) {
        RollbackIfActive();
        throw;
    }
}

void TZarvoCalendarStore::MoveCachedRemoteEvent(const TZarvoEvent &Event, TDateTime NewDate,
                                                std::int32_t NewStart)
{
    const std::int32_t Duration = Event.EndMinute - Event.StartMinute;
    if (!Event.IsRemote || Duration <= 0 || NewStart < 0 || NewStart + Duration > 1440)
        return;
    const TDateTime Day = DateOf(NewDate);
    try {
        auto Query = NewQuery(R"(
            UPDATE remote_occurrences
               SET event_date = :event_date, start_minute = :start_minute, end_minute = :end_minute,
                   occurrence_start = :occurrence_start, occurrence_end = :occurrence_end
             WHERE id = :id AND calendar_id = :calendar_id)");
        Query->BindText("event_date", CalendarDayText(Day));
        Query->BindInt("start_minute", NewStart);
        Query->BindInt("end_minute", NewStart + Duration);
        Query->BindText("occurrence_start", CalendarStampText(IncMinutes(Day, NewStart)));
        Query->BindText("occurrence_end", CalendarStampText(IncMinutes(Day, NewStart + Duration)));
        Query->BindText("id", Event.Id);
        Query->BindText("calendar_id", Event.CalendarId);
        Query->Execute();
        Query.reset();
        Commit();
    } catch (...) {
        RollbackIfActive();
        throw;
    }
}

// ---- Local events ----

namespace
{

bool ValidLocalEvent(const std::string &Title, std::int32_t StartMinute, std::int32_t EndMinute)
{
    return !TrimText(Title).empty() && StartMinute >= 0 && EndMinute <= 1440 && StartMinute < EndMinute;
}

} // namespace

bool TZarvoCalendarStore::CreateLocalEvent(const std::string &CalendarId, const std::string &Title,
                                           TDateTime EventDate, std::int32_t StartMinute,
                                           std::int32_t EndMinute, std::string &NewId)
{
    NewId.clear();
    if (!ValidLocalEvent(Title, StartMinute, EndMinute))
        return false;
    const std::string Id = NewRowId("local-", "Unable to create an event identifier.");
    auto Query = NewQuery(R"(
        INSERT INTO events(id, calendar_id, event_date, start_minute, end_minute, title)
        SELECT :id, id, :event_date, :start_minute, :end_minute, :title
          FROM calendars WHERE id = :calendar_id AND is_sample = 1)");
    Query->BindText("id", Id);
    Query->BindText("event_date", CalendarDayText(EventDate));
    Query->BindInt("start_minute", StartMinute);
    Query->BindInt("end_minute", EndMinute);
    Query->BindText("title", TrimText(Title));
    Query->BindText("calendar_id", CalendarId);
    Query->Execute();
    const bool Inserted = Connection->Changes() > 0;
    Query.reset();
    Commit();
    if (Inserted)
        NewId = Id;
    return Inserted;
}

bool TZarvoCalendarStore::UpdateLocalEvent(const std::string &Id, const std::string &Title,
                                           TDateTime EventDate, std::int32_t StartMinute,
                                           std::int32_t EndMinute, const std::string &CalendarId)
{
    if (!ValidLocalEvent(Title, StartMinute, EndMinute))
        return false;
    auto Query = NewQuery(R"(
        UPDATE events
           SET title = :title, event_date = :event_date, start_minute = :start_minute,
               end_minute = :end_minute,
               calendar_id = CASE WHEN :calendar_id = '' THEN calendar_id ELSE :calendar_id END
         WHERE id = :id
           AND calendar_id IN (SELECT id FROM calendars WHERE is_sample = 1)
           AND (:calendar_id = '' OR :calendar_id IN (SELECT id FROM calendars WHERE is_sample = 1)))");
    Query->BindText("title", TrimText(Title));
    Query->BindText("event_date", CalendarDayText(EventDate));
    Query->BindInt("start_minute", StartMinute);
    Query->BindInt("end_minute", EndMinute);
    Query->BindText("calendar_id", CalendarId);
    Query->BindText("id", Id);
    Query->Execute();
    const bool Changed = Connection->Changes() > 0;
    Query.reset();
    Commit();
    return Changed;
}

bool TZarvoCalendarStore::DeleteLocalEvent(const std::string &Id)
{
    auto Query = NewQuery(R"(
        DELETE FROM events
         WHERE id = :id AND calendar_id IN (SELECT id FROM calendars WHERE is_sample = 1))");
    Query->BindText("id", Id);
    Query->Execute();
    const bool Deleted = Connection->Changes() > 0;
    Query.reset();
    Commit();
    return Deleted;
}

bool TZarvoCalendarStore::MoveLocalEvent(const std::string &Id, TDateTime NewDate, std::int32_t NewStart)
{
    if (NewStart < 0 || NewStart >= 1440)
        return false;
    auto Query = NewQuery(R"(
        UPDATE events
           SET event_date = :event_date, end_minute = :start_minute + (end_minute - start_minute),
               start_minute = :start_minute
         WHERE id = :id
           AND calendar_id IN (SELECT id FROM calendars WHERE is_sample = 1)
           AND :start_minute + (end_minute - start_minute) <= 1440)");
    Query->BindText("event_date", CalendarDayText(NewDate));
    Query->BindInt("start_minute", NewStart);
    Query->BindText("id", Id);
    Query->Execute();
    const bool Changed = Connection->Changes() > 0;
    Query.reset();
    Commit();
    return Changed;
}

// ---- Free routines ----

bool AgendaEventIsUpcoming(const TZarvoEvent &Event, TDateTime Now)
{
    return Now < Event.OccurrenceEnd;
}

TCalendarVisibilities CalendarsToHide(const TZarvoCalendarInfos &Calendars, const TZarvoEvents &Events,
                                      std::int32_t MaxVisible)
{
    TCalendarVisibilities Result;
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
    return Day - (IsoDayOfWeek(Day) - 1);
}
