/*
 * Tests the SQLite calendar cache and a few free calendar routines against real files. A store
 * test gets its own temporary folder, drives the store through its public calls, and uses a second
 * raw connection to build old, damaged or locked files and to look at the rows that resulted. The
 * order of opening and closing matters, since several tests end a store's scope so that its
 * constructor runs again on the same file. Date ranges are half-open: the first day belongs to
 * them and the last does not. The tests at the end need no database and call their routines
 * directly.
 */
#include "uZarvoCalendar.h"

#include "uPortableTime.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using TRows = std::vector<std::vector<std::string>>;

// A second, independent connection to the cache file: sets up fixtures and inspects results.
class TRawDb
{
public:
    // sqlite3_open creates a missing file, which lets the migration tests lay down an old schema
    // before any store has touched the path.
    explicit TRawDb(const std::string &Path)
    {
        if (sqlite3_open(Path.c_str(), &Db) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Db));
    }
    ~TRawDb() { sqlite3_close(Db); }
    // Takes several statements separated by semicolons. Outside an explicit BEGIN each of them
    // commits on its own, so the store sees the result as soon as this returns.
    void Exec(const std::string &Sql)
    {
        char *Error = nullptr;
        if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
            // The message buffer belongs to SQLite, so its text has to be copied before
            // sqlite3_free releases it.
            const std::string Message = Error ? Error : "?";
            sqlite3_free(Error);
            throw std::runtime_error(Message + " in " + Sql);
        }
    }
    // Returns values as text whatever their column type, which is why the tests compare counts
    // with strings such as "25". A NULL becomes an empty string and cannot be told from one here.
    TRows Rows(const std::string &Sql)
    {
        sqlite3_stmt *Stmt = nullptr;
        if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &Stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Db));
        TRows Result;
        while (sqlite3_step(Stmt) == SQLITE_ROW) {
            std::vector<std::string> Row;
            for (int I = 0; I < sqlite3_column_count(Stmt); ++I) {
                // The pointer holds only until the next step or the finalize, so push_back has to
                // copy the text into a string within the loop.
                const auto *Text = reinterpret_cast<const char *>(sqlite3_column_text(Stmt, I));
                Row.push_back(Text ? Text : "");
            }
            Result.push_back(std::move(Row));
        }
        // Finalizing ends the read, so this connection does not keep a shared lock that would get
        // in the way of the store's next write.
        sqlite3_finalize(Stmt);
        return Result;
    }
    // Gives the first column of the first row. No row, an empty text and a NULL all come back as
    // "", so a query that must tell them apart should count instead.
    std::string One(const std::string &Sql)
    {
        const TRows R = Rows(Sql);
        return R.empty() || R[0].empty() ? std::string() : R[0][0];
    }

private:
    sqlite3 *Db = nullptr;
};

// Reads the file byte for byte, so that two calls can show whether a failed open altered anything.
std::string FileBytes(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// GoogleTest builds a new fixture object for each test, so no test sees the folder or file of
// another.
class ZarvoCalendarStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string Pattern = (fs::temp_directory_path() / "caldata-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's writable
        // buffer, and Pattern holds the real folder name only afterwards. A fatal failure here
        // makes GoogleTest skip the test body.
        ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
        Path = (fs::path(Dir) / "zarvo-calendar.sqlite3").string();
    }
    // Runs after the locals of the test body are destroyed, so stores and raw connections declared
    // there have already closed the file.
    void TearDown() override { fs::remove_all(Dir); }

    // A store with two registered CalDAV calendars of one account and one of another.
    std::unique_ptr<TZarvoCalendarStore> OpenWithCalendars()
    {
        // The path does not exist yet in a new fixture folder, so the constructor also creates the
        // schema.
        auto Store = std::make_unique<TZarvoCalendarStore>(Path);
        // Names are chosen so that sorting by name gives A, B, C, an order later tests index into.
        // The differing support and provider values let the read-back test tell the records apart.
        Store->AddRemoteCalendars(
            "acct-1", "ann@example.com",
            {{"caldav-A", "Alpha", "https://dav.example.com/a/", isAdvertised, ckGeneric},
             {"caldav-B", "Beta", "https://dav.example.com/b/", isNotAdvertised, ckZoho}});
        // The only calendar of its account, so removing it is what leaves an account unused.
        Store->AddRemoteCalendars("acct-2", "bob@example.com",
                                  {{"caldav-C", "Gamma", "https://dav.example.org/c/", isUnknown, ckICloud}});
        return Store;
    }

    std::string Dir;
    std::string Path;
};

// Fields not set here keep their defaults. In particular Reminders stays empty, which the filter
// test treats differently from the explicit list "[]" in its input but expects to behave the same.
TCalendarOccurrence Occurrence(const std::string &Title, TDateTime Start, TDateTime End)
{
    TCalendarOccurrence O;
    O.Uid = "uid-" + Title;
    O.Title = Title;
    O.StartTime = Start;
    O.EndTime = End;
    return O;
}

// A TDateTime counts days, with the time of day as the fraction, so Mar5 + 0.4 is still 5 March.
// Most refreshes below use Mar4 to Apr1, which covers 4 to 31 March.
const TDateTime Mar4 = EncodeDate(2024, 3, 4);
const TDateTime Mar5 = EncodeDate(2024, 3, 5);
const TDateTime Mar6 = EncodeDate(2024, 3, 6);
const TDateTime Mar7 = EncodeDate(2024, 3, 7);
const TDateTime Apr1 = EncodeDate(2024, 4, 1);

// ---- Opening, schema and migration ----

TEST_F(ZarvoCalendarStore, CreatesTheFullSchema)
{
    {
        // Constructing the store is enough to create the tables; the scope closes it before the
        // raw connection looks.
        TZarvoCalendarStore Store(Path);
    }
    TRawDb Db(Path);
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM pragma_table_info('remote_occurrences')"), "25");
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM pragma_table_info('remote_calendars')"), "6");
    // The name filter leaves out the indexes SQLite makes by itself for primary keys. The inner
    // ORDER BY keeps the joined text stable.
    EXPECT_EQ(
        Db.One("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
               "name NOT LIKE 'sqlite_%' ORDER BY name)"),
        "events_by_date,reminder_deliveries_due,remote_occurrences_by_date");
    // dflt_value holds the SQL text of the default, so the expected value is two quote characters,
    // meaning an empty string and not a missing default.
    EXPECT_EQ(Db.One("SELECT dflt_value FROM pragma_table_info('remote_occurrences') WHERE name='recurring'"),
              "''");
}

TEST_F(ZarvoCalendarStore, MigratesAnOldFileWithoutLosingRows)
{
    {
        TRawDb Db(Path);
        // The old layout has 4 columns in remote_calendars and 9 in remote_occurrences, so
        // migration has to add 2 and 16 to reach the 6 and 25 checked below. One timed and one
        // all-day remote row show that both kinds survive.
        Db.Exec(
            "CREATE TABLE calendars (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL, visible "
            "INTEGER NOT NULL DEFAULT 1, is_sample INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE events (id TEXT PRIMARY KEY, calendar_id TEXT NOT NULL, event_date TEXT NOT NULL, "
            "start_minute INTEGER NOT NULL, end_minute INTEGER NOT NULL, title TEXT NOT NULL);"
            "CREATE TABLE remote_calendars (calendar_id TEXT PRIMARY KEY, account_id TEXT NOT NULL, url TEXT "
            "NOT NULL, username TEXT NOT NULL);"
            "CREATE TABLE remote_occurrences (id TEXT PRIMARY KEY, calendar_id TEXT NOT NULL, event_date "
            "TEXT "
            "NOT NULL, start_minute INTEGER NOT NULL, end_minute INTEGER NOT NULL, title TEXT NOT NULL, "
            "all_day "
            "INTEGER NOT NULL, description TEXT NOT NULL, location TEXT NOT NULL);"
            "INSERT INTO calendars "
            "VALUES('local-cal','Home','#112233',1,1),('caldav-X','Work','#445566',1,0);"
            "INSERT INTO events VALUES('local-1','local-cal','2024-03-05',540,600,'Dentist');"
            "INSERT INTO remote_calendars VALUES('caldav-X','acct','https://dav.example.com/x/','ann');"
            "INSERT INTO remote_occurrences VALUES('remote-1','caldav-X','2024-03-05',600,660,'Standup',0,"
            "'Daily','Room 1'),('remote-2','caldav-X','2024-03-06',0,1440,'Offsite',1,'','');");
    }
    {
        // Migration happens inside the constructor; no further call is needed before reading.
        TZarvoCalendarStore Store(Path);
        const TRemoteCalendars Remote = Store.RemoteCalendars();
        ASSERT_EQ(Remote.size(), 1u);
        EXPECT_EQ(Remote[0].CalendarId, "caldav-X");
        // The old file had no such columns. They are added with the value 0, as the raw query at
        // the end shows, and 0 reads as isUnknown and ckLegacy.
        EXPECT_EQ(Remote[0].InvitationSupport, isUnknown);
        EXPECT_EQ(Remote[0].ProviderKind, ckLegacy);

        // Local and remote rows come back in one list ordered by day and then start minute: 540
        // and 600 on 5 March, then the row on 6 March.
        const TZarvoEvents Events = Store.EventsForRange(Mar5, Mar7, false, false);
        ASSERT_EQ(Events.size(), 3u);
        EXPECT_EQ(Events[0].Id, "local-1");
        EXPECT_EQ(Events[1].Id, "remote-1");
        EXPECT_EQ(Events[1].Description, "Daily");
        EXPECT_EQ(Events[1].Location, "Room 1");
        EXPECT_EQ(Events[1].Participants, "");
        EXPECT_EQ(Events[1].Reminders, "");
        // Old rows carry no start or end stamps, so the times are rebuilt from the row: 5 March
        // plus 600 minutes is 10:00, plus 660 is 11:00.
        EXPECT_EQ(Events[1].OccurrenceStart, IncMinutes(Mar5, 600));
        EXPECT_EQ(Events[1].OccurrenceEnd, IncMinutes(Mar5, 660));
        EXPECT_FALSE(Events[1].Recurring);
        EXPECT_TRUE(Events[2].AllDay);
        // The all-day row ends at minute 1440 of 6 March, which is midnight at the start of 7
        // March.
        EXPECT_EQ(Events[2].OccurrenceEnd, Mar7);
    }
    TRawDb Db(Path);
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM pragma_table_info('remote_occurrences')"), "25");
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM pragma_table_info('remote_calendars')"), "6");
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM remote_occurrences"), "2");
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM events"), "1");
    // Joining with || would give NULL if either value were NULL, so this also proves that the
    // added columns were filled for the existing row.
    EXPECT_EQ(Db.One("SELECT caldav_provider || '/' || invitation_support FROM remote_calendars"), "0/0");
}

// SQLite ignores case in column names, so adding invitation_support to a table that has
// Invitation_Support would fail as a duplicate. The migration must therefore find the existing
// column whatever its spelling.
TEST_F(ZarvoCalendarStore, ColumnNamesAreComparedWithoutCase)
{
    {
        TRawDb Db(Path);
        Db.Exec(
            "CREATE TABLE remote_calendars (calendar_id TEXT PRIMARY KEY, account_id TEXT NOT NULL, url TEXT "
            "NOT NULL, username TEXT NOT NULL, Invitation_Support INTEGER NOT NULL DEFAULT 2)");
        Db.Exec("INSERT INTO remote_calendars(calendar_id,account_id,url,username) "
                "VALUES('caldav-X','a','u','n')");
    }
    TZarvoCalendarStore Store(Path);
    // The inserted row took the column's own default of 2, which reads as isAdvertised. Getting it
    // back shows that the existing column is used, since an added one would have given isUnknown.
    EXPECT_EQ(Store.RemoteCalendars().at(0).InvitationSupport, isAdvertised);
}

TEST_F(ZarvoCalendarStore, ReopeningChangesNothing)
{
    {
        auto Store = OpenWithCalendars();
        Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1,
                                        {Occurrence("One", IncMinutes(Mar5, 60), IncMinutes(Mar5, 120))});
    }
    // Opens and closes its own connection on each call, so nothing holds the file while the store
    // reopens. The sql column contains the full table definitions, so a repeated column change
    // would show up as a difference.
    const auto Snapshot = [this] {
        TRawDb Db(Path);
        return Db.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    };
    const TRows Before = Snapshot();
    {
        TZarvoCalendarStore Again(Path);
    }
    EXPECT_EQ(Snapshot(), Before);
    TRawDb Db(Path);
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM remote_occurrences"), "1");
}

TEST_F(ZarvoCalendarStore, PurgesDeliveriesDueMoreThanNinetyDaysAgo)
{
    // The store reads the clock itself, so the boundary is only exact when the second did not
    // change while it opened; retry until it did not.
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
        // A retry must start from an empty file, or rows left by the earlier attempt would spoil
        // the expected list.
        fs::remove(Path);
        {
            // Opened once just to create the table; the purge under test happens on the second
            // open.
            TZarvoCalendarStore Create(Path);
        }
        const std::int64_t Now = QuilloraCurrentTime();
        {
            TRawDb Db(Path);
            // 7776000 seconds are 90 days of 86400. The rows lie one second beyond that limit,
            // exactly on it, and at the present. They differ only in the due time, so they can be
            // stored together only if that time counts towards their identity.
            Db.Exec("INSERT INTO reminder_deliveries VALUES('c','r','s','k'," +
                    std::to_string(Now - 7776001) + "),('c','r','s','k'," + std::to_string(Now - 7776000) +
                    "),('c','r','s','k'," + std::to_string(Now) + ")");
        }
        {
            TZarvoCalendarStore Reopen(Path);
        }
        // If the second is still the same after the reopen, the store worked with this Now too,
        // and the one-second boundary can be checked exactly.
        if (QuilloraCurrentTime() != Now)
            continue;
        TRawDb Db(Path);
        // Subtracting Now turns the due times into fixed offsets. The row exactly 90 days old
        // stays and only the one at -7776001 is gone.
        EXPECT_EQ(Db.One("SELECT group_concat(due_unix - " + std::to_string(Now) +
                         ", ',') FROM (SELECT due_unix FROM reminder_deliveries ORDER BY due_unix)"),
                  "-7776000,0");
        return;
    }
    // Five attempts that all crossed a second say nothing about the store, so the test is skipped
    // and not failed.
    GTEST_SKIP() << "the clock kept moving on while the store opened";
}

TEST_F(ZarvoCalendarStore, FileThatIsNotADatabaseFailsAndIsLeftAsItWas)
{
    const std::string Garbage(5000, 'x');
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the store opens it.
    std::ofstream(Path, std::ios::binary) << Garbage;
    try {
        TZarvoCalendarStore Store(Path);
        // FAIL records the failure and returns from the test. By default it does not throw, so the
        // handler below cannot swallow it.
        FAIL() << "opened a file that is not a database";
    } catch (const EDatabaseError &E) {
        // The text is SQLite's own message, passed on unchanged by the store.
        EXPECT_STREQ(E.what(), "file is not a database");
    }
    EXPECT_EQ(FileBytes(Path), Garbage);
    // A leftover rollback journal would mean that a write had been started on the foreign file.
    EXPECT_FALSE(fs::exists(Path + "-journal"));
}

TEST_F(ZarvoCalendarStore, LockedFileFailsAndIsLeftAsItWas)
{
    {
        // The returned pointer is dropped, so the store is destroyed at once and only the filled
        // file remains.
        OpenWithCalendars();
    }
    const std::string Before = FileBytes(Path);
    {
        TRawDb Locker(Path);
        // Takes the exclusive lock immediately, without waiting for a first write, so the store
        // meets a locked file from its very first access.
        Locker.Exec("BEGIN EXCLUSIVE");
        try {
            TZarvoCalendarStore Store(Path);
            FAIL() << "opened a locked file";
        } catch (const EDatabaseError &E) {
            EXPECT_STREQ(E.what(), "database is locked");
        }
        Locker.Exec("ROLLBACK");
    }
    EXPECT_EQ(FileBytes(Path), Before);
    // With the lock released, the same file opens normally and still has its three calendars, so
    // the failed attempt left nothing behind that blocks a later one.
    TZarvoCalendarStore Store(Path);
    EXPECT_EQ(Store.Calendars().size(), 3u);
}

// SQLite creates a missing file but not a missing folder. The store must report that as an error
// and must not create the folder itself.
TEST_F(ZarvoCalendarStore, MissingFolderFailsTheConstructor)
{
    EXPECT_THROW(TZarvoCalendarStore((fs::path(Dir) / "missing" / "x.sqlite3").string()), EDatabaseError);
    EXPECT_FALSE(fs::exists(fs::path(Dir) / "missing"));
}

// ---- Replacing cached occurrences ----

struct TDayCase {
    // Serves both as the occurrence title and as the trace label that identifies a failing case.
    const char *Name;
    // Handed to the store as they are, so a case may have its end equal to or before its start.
    TDateTime Start, End;
    std::vector<std::vector<std::string>> Rows; // event_date, start, end, occurrence_start, occurrence_end
};

// An occurrence is stored as one row per day it touches within the refreshed range. Minutes are
// cut to that day, with 1440 as its end, while the two stamps keep the span of the whole
// occurrence.
TEST_F(ZarvoCalendarStore, SplitsOccurrencesIntoDayRows)
{
    // Overnight, 22:00 to 02:00, gives 1320 to 1440 and then 0 to 120. An end at or before the
    // start becomes start plus one minute, in the stamp as well: 540 to 541 and 09:01. From
    // 09:00:10 to 09:00:40 both ends fall in minute 540, so only the row is widened and the stamps
    // keep their seconds. Days outside the range produce no row, as in before-first and past-last,
    // and an end exactly at midnight adds none for the day it begins.
    const std::vector<TDayCase> Cases = {
        {"overnight",
         EncodeDateTime(2024, 3, 5, 22, 0),
         EncodeDateTime(2024, 3, 6, 2, 0),
         {{"2024-03-05", "1320", "1440", "2024-03-05T22:00:00", "2024-03-06T02:00:00"},
          {"2024-03-06", "0", "120", "2024-03-05T22:00:00", "2024-03-06T02:00:00"}}},
        {"all-day", Mar5, Mar6, {{"2024-03-05", "0", "1440", "2024-03-05T00:00:00", "2024-03-06T00:00:00"}}},
        {"zero-length",
         EncodeDateTime(2024, 3, 5, 9, 0),
         EncodeDateTime(2024, 3, 5, 9, 0),
         {{"2024-03-05", "540", "541", "2024-03-05T09:00:00", "2024-03-05T09:01:00"}}},
        {"ends-before-start",
         EncodeDateTime(2024, 3, 5, 9, 0),
         EncodeDateTime(2024, 3, 5, 8, 0),
         {{"2024-03-05", "540", "541", "2024-03-05T09:00:00", "2024-03-05T09:01:00"}}},
        {"sub-minute",
         EncodeDateTime(2024, 3, 5, 9, 0, 10),
         EncodeDateTime(2024, 3, 5, 9, 0, 40),
         {{"2024-03-05", "540", "541", "2024-03-05T09:00:10", "2024-03-05T09:00:40"}}},
        {"before-first",
         EncodeDateTime(2024, 3, 2, 10, 0),
         EncodeDateTime(2024, 3, 4, 11, 30),
         {{"2024-03-04", "0", "690", "2024-03-02T10:00:00", "2024-03-04T11:30:00"}}},
        {"three-days",
         EncodeDateTime(2024, 3, 5, 12, 15),
         EncodeDateTime(2024, 3, 7, 0, 30),
         {{"2024-03-05", "735", "1440", "2024-03-05T12:15:00", "2024-03-07T00:30:00"},
          {"2024-03-06", "0", "1440", "2024-03-05T12:15:00", "2024-03-07T00:30:00"},
          {"2024-03-07", "0", "30", "2024-03-05T12:15:00", "2024-03-07T00:30:00"}}},
        {"past-last",
         EncodeDateTime(2024, 3, 31, 23, 0),
         EncodeDateTime(2024, 4, 1, 1, 0),
         {{"2024-03-31", "1380", "1440", "2024-03-31T23:00:00", "2024-04-01T01:00:00"}}},
        {"wholly-before", EncodeDateTime(2024, 3, 1, 10, 0), Mar4, {}},
        {"wholly-after", Apr1, EncodeDateTime(2024, 4, 1, 1, 0), {}},
    };
    auto Store = OpenWithCalendars();
    for (const TDayCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The same calendar and range are used throughout, so each refresh clears the rows of the
        // case before it and the query below needs no filter. The last two cases rely on that
        // clearing, as they insert nothing.
        Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1, {Occurrence(C.Name, C.Start, C.End)});
        TRawDb Db(Path);
        EXPECT_EQ(
            Db.Rows("SELECT event_date, start_minute, end_minute, occurrence_start, occurrence_end FROM "
                    "remote_occurrences ORDER BY event_date"),
            C.Rows);
    }
}

// Uses an overnight occurrence so that two rows result, and checks that each of them carries the
// complete set of fields and not just the first.
TEST_F(ZarvoCalendarStore, StoresEveryTextFieldAndReadsItBack)
{
    auto Store = OpenWithCalendars();
    TCalendarOccurrence O =
        Occurrence("Review", EncodeDateTime(2024, 3, 5, 22, 0), EncodeDateTime(2024, 3, 6, 2, 0));
    O.Description = "desc";
    O.Location = "loc";
    O.HtmlDescription = "<b>desc</b>";
    O.Participants = R"([{"name":"A","address":"a@x","status":"ACCEPTED","organizer":true}])";
    O.ResponseStatus = "ACCEPTED";
    O.ResourceUrl = "https://dav.example.com/a/1.ics";
    O.Reminders = R"([{"method":"popup","related":"start","offset":-600}])";
    O.WebUrl = "https://web";
    O.MeetingUrl = "https://meet";
    O.ConferenceDetails = "PIN 1";
    O.EventStatus = "CONFIRMED";
    O.Attachments = R"([{"title":"T","url":"https://t"}])";
    O.OriginalTimeZone = "Europe/Berlin";
    O.SeriesId = "series-1";
    // Stored and returned as plain text; nothing in the round trip turns it into a time.
    O.RecurrenceId = "1709676000";
    O.Recurring = true;
    // The times are not midnight to midnight, so this shows that the flag is kept as given and not
    // worked out from the times.
    O.AllDay = true;
    Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1, {O});

    const TZarvoEvents Events = Store->EventsForRange(Mar4, Apr1, false, false);
    ASSERT_EQ(Events.size(), 2u);
    for (const TZarvoEvent &E : Events) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(E.Id.rfind("remote-{", 0), 0u);
        // The prefix "remote-" has 7 characters and a GUID in braces has 38: 32 hex digits, 4
        // hyphens and 2 braces.
        EXPECT_EQ(E.Id.size(), 7u + 38u);
        EXPECT_EQ(E.CalendarId, "caldav-A");
        EXPECT_EQ(E.Title, "Review");
        // No colour was passed when the calendar was registered, so this is the one the store
        // gives to new remote calendars. Events take it from their calendar.
        EXPECT_EQ(E.Color, "#3488d8");
        EXPECT_TRUE(E.IsRemote);
        EXPECT_TRUE(E.AllDay);
        EXPECT_EQ(E.Description, O.Description);
        EXPECT_EQ(E.Location, O.Location);
        EXPECT_EQ(E.HtmlDescription, O.HtmlDescription);
        EXPECT_EQ(E.Participants, O.Participants);
        EXPECT_EQ(E.ResponseStatus, O.ResponseStatus);
        EXPECT_EQ(E.ResourceUrl, O.ResourceUrl);
        EXPECT_EQ(E.Reminders, O.Reminders);
        EXPECT_EQ(E.WebUrl, O.WebUrl);
        EXPECT_EQ(E.MeetingUrl, O.MeetingUrl);
        EXPECT_EQ(E.ConferenceDetails, O.ConferenceDetails);
        EXPECT_EQ(E.EventStatus, O.EventStatus);
        EXPECT_EQ(E.Attachments, O.Attachments);
        EXPECT_EQ(E.OriginalTimeZone, O.OriginalTimeZone);
        EXPECT_EQ(E.SeriesId, O.SeriesId);
        EXPECT_EQ(E.RecurrenceId, O.RecurrenceId);
        EXPECT_TRUE(E.Recurring);
        // Both day rows report the span of the whole occurrence, 22:00 to 02:00, not just the part
        // that falls on their own day.
        EXPECT_EQ(E.OccurrenceStart, O.StartTime);
        EXPECT_EQ(E.OccurrenceEnd, O.EndTime);
    }
    EXPECT_EQ(Events[0].EventDate, Mar5);
    EXPECT_EQ(Events[1].EventDate, Mar6);
    // Ids belong to rows, not occurrences, so the two days of one event can be addressed
    // separately.
    EXPECT_NE(Events[0].Id, Events[1].Id);
    TRawDb Db(Path);
    // The helper set Uid to "uid-Review"; that value must not turn up in the visible text of a
    // row.
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM remote_occurrences WHERE title LIKE '%uid%' OR description LIKE "
                     "'%uid%'"),
              "0");
    // DISTINCT folds the two rows into one value, so "1" means that both were written as
    // recurring.
    EXPECT_EQ(Db.One("SELECT group_concat(DISTINCT recurring) FROM remote_occurrences"), "1");
}

TEST_F(ZarvoCalendarStore, ReplacesOnlyTheCalendarsDaysInTheRange)
{
    auto Store = OpenWithCalendars();
    Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1,
                                    {Occurrence("a4", IncMinutes(Mar4, 60), IncMinutes(Mar4, 90)),
                                     Occurrence("a5", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90)),
                                     Occurrence("a6", IncMinutes(Mar6, 60), IncMinutes(Mar6, 90))});
    Store->ReplaceRemoteOccurrences("caldav-B", Mar4, Apr1,
                                    {Occurrence("b5", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90))});
    // Refresh only 5 March of calendar A, with a fractional range that still means that day.
    Store->ReplaceRemoteOccurrences("caldav-A", Mar5 + 0.4, Mar6 + 0.2,
                                    {Occurrence("new5", IncMinutes(Mar5, 10), IncMinutes(Mar6, 30))});
    TRawDb Db(Path);
    // Only a5 was replaced. a6 survives because its day is the excluded end of the range, and b5
    // because it belongs to another calendar.
    EXPECT_EQ(Db.Rows("SELECT calendar_id, title, event_date FROM remote_occurrences ORDER BY calendar_id, "
                      "event_date, title"),
              (TRows{{"caldav-A", "a4", "2024-03-04"},
                     {"caldav-A", "new5", "2024-03-05"},
                     {"caldav-A", "a6", "2024-03-06"},
                     {"caldav-B", "b5", "2024-03-05"}}));
}

TEST_F(ZarvoCalendarStore, ResultsForARemovedCalendarAreDropped)
{
    auto Store = OpenWithCalendars();
    Store->ReplaceRemoteOccurrences("caldav-B", Mar4, Apr1,
                                    {Occurrence("b5", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90))});
    // An id that is not registered is no error here. The refresh quietly writes nothing, so
    // results that arrive after a calendar has been removed cannot bring its rows back.
    Store->ReplaceRemoteOccurrences("caldav-gone", Mar4, Apr1,
                                    {Occurrence("x", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90))});
    TRawDb Db(Path);
    EXPECT_EQ(Db.Rows("SELECT calendar_id, title FROM remote_occurrences"), (TRows{{"caldav-B", "b5"}}));
}

TEST_F(ZarvoCalendarStore, RefusesInvalidAndOversizedRefreshesWritingNothing)
{
    auto Store = OpenWithCalendars();
    Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1,
                                    {Occurrence("keep", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90))});
    // Turns the outcome into a string, so that a missing exception shows up as a readable
    // difference.
    const auto Sentence = [&](const std::string &Id, TDateTime First, TDateTime Last,
                              const TCalendarOccurrences &Occurrences) {
        try {
            Store->ReplaceRemoteOccurrences(Id, First, Last, Occurrences);
        } catch (const std::runtime_error &E) {
            return std::string(E.what());
        }
        return std::string("(no failure)");
    };
    EXPECT_EQ(Sentence("", Mar4, Apr1, {}), "Invalid calendar refresh range.");
    EXPECT_EQ(Sentence("caldav-A", Mar5, Mar5, {}), "Invalid calendar refresh range.");
    EXPECT_EQ(Sentence("caldav-A", Mar5, Mar4, {}), "Invalid calendar refresh range.");
    // The first bound is smaller than the last, yet both are cut to 5 March, which leaves an empty
    // range. The check must come after the cutting.
    EXPECT_EQ(Sentence("caldav-A", Mar5 + 0.1, Mar5 + 0.9, {}), "Invalid calendar refresh range.");
    // An occurrence without a usable time is refused before anything is deleted.
    EXPECT_EQ(Sentence("caldav-A", Mar4, Apr1,
                       {Occurrence("fine", IncMinutes(Mar6, 0), IncMinutes(Mar6, 30)),
                        Occurrence("nan", NAN, Mar6)}),
              "Invalid date.");

    // An hourly event that lasts a year, over a year: each occurrence covers every day.
    const TDateTime Jan1 = EncodeDate(2024, 1, 1);
    const TDateTime NextJan1 = EncodeDate(2025, 1, 1);
    TCalendarOccurrences Huge;
    // 2024 is a leap year, so an occurrence from 1 January to 1 January takes 366 day rows.
    const std::int64_t PerOccurrence = 366;
    for (std::int64_t I = 0; I * PerOccurrence <= MaxCachedOccurrenceRows; ++I)
        Huge.push_back(Occurrence("hourly", Jan1, NextJan1));
    EXPECT_EQ(Sentence("caldav-A", Jan1, NextJan1, Huge),
              "Too many calendar events to store for this refresh range.");

    TRawDb Db(Path);
    // The refused year-long refresh covers 5 March, so this row would be missing if the store
    // deleted before it checked the size.
    EXPECT_EQ(Db.Rows("SELECT title FROM remote_occurrences"), (TRows{{"keep"}}));
}

TEST_F(ZarvoCalendarStore, FailedRefreshLeavesTheCacheAsItWas)
{
    auto Store = OpenWithCalendars();
    Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1,
                                    {Occurrence("old", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90))});
    {
        TRawDb Db(Path);
        // RAISE(ABORT) undoes only the failing statement and leaves the surrounding transaction
        // open, so the store has to roll back by itself. The trigger is stored in the file and
        // therefore applies to the store's connection too.
        Db.Exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON remote_occurrences WHEN NEW.title='boom' BEGIN SELECT "
            "RAISE(ABORT, 'refused by test'); END");
    }
    // By the time "boom" is refused, the old row has been deleted and "fine" inserted in a correct
    // replacement order; both changes must be undone.
    EXPECT_THROW(
        Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1,
                                        {Occurrence("fine", IncMinutes(Mar6, 0), IncMinutes(Mar6, 30)),
                                         Occurrence("boom", IncMinutes(Mar6, 60), IncMinutes(Mar6, 90))}),
        EDatabaseError);
    {
        TRawDb Locker(Path);
        Locker.Exec("BEGIN EXCLUSIVE");
        // An empty refresh still has to delete, so it needs the write lock and must fail while
        // another connection holds the file.
        EXPECT_THROW(Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1, {}), EDatabaseError);
        Locker.Exec("ROLLBACK");
    }
    // The store works on after the failures, and the old row is still there.
    const TZarvoEvents Events = Store->EventsForRange(Mar4, Apr1, false, false);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Title, "old");
    // Shows that no transaction was left hanging by the failures, and that a refresh without
    // occurrences empties its range.
    Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1, {});
    EXPECT_TRUE(Store->EventsForRange(Mar4, Apr1, false, false).empty());
}

// ---- Reading ----

TEST_F(ZarvoCalendarStore, EventsForRangeAppliesVisibilityAndReminderFilters)
{
    {
        auto Store = OpenWithCalendars();
        TRawDb Db(Path);
        // The event local-3 names a calendar that has no row. It is absent from the results
        // expected below, so an event needs an existing calendar in order to be listed.
        Db.Exec("INSERT INTO calendars VALUES('local-cal','Home','#00ff00',1,1);"
                "INSERT INTO events VALUES('local-1','local-cal','2024-03-05',540,600,'Dentist'),"
                "('local-2','local-cal','2024-03-04',0,60,'Early'),('local-3','orphan','2024-03-05',0,60,'"
                "Orphan')");
    }
    TZarvoCalendarStore Store(Path);
    TCalendarOccurrence WithReminder = Occurrence("with", IncMinutes(Mar5, 600), IncMinutes(Mar5, 660));
    WithReminder.Reminders = R"([{"method":"popup","offset":-300}])";
    // Leaves Reminders as an empty string, while the next one sets an explicit empty list. The
    // reminder filter must drop both.
    TCalendarOccurrence NoneSaid = Occurrence("unsaid", IncMinutes(Mar5, 500), IncMinutes(Mar5, 560));
    TCalendarOccurrence NoReminders = Occurrence("none", IncMinutes(Mar5, 400), IncMinutes(Mar5, 460));
    NoReminders.Reminders = "[]";
    Store.ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1, {WithReminder, NoneSaid, NoReminders});
    TCalendarOccurrence Hidden = Occurrence("hidden", IncMinutes(Mar5, 100), IncMinutes(Mar5, 160));
    // The hidden event has reminders too, so it is only the visibility filter that can remove it.
    Hidden.Reminders = WithReminder.Reminders;
    Store.ReplaceRemoteOccurrences("caldav-B", Mar4, Apr1, {Hidden});
    Store.SetCalendarVisible("caldav-B", false);

    const auto Titles = [](const TZarvoEvents &Events) {
        std::vector<std::string> Result;
        for (const TZarvoEvent &E : Events)
            Result.push_back(E.Title);
        return Result;
    };
    using TTitles = std::vector<std::string>;
    // No filters, 5 March only: the start minutes are 100, 400, 500, 540 and 600, with the local
    // event sorted in among the remote ones. Hidden calendars are included.
    EXPECT_EQ(Titles(Store.EventsForRange(Mar5, Mar6, false, false)),
              (TTitles{"hidden", "none", "unsaid", "Dentist", "with"}));
    // The third argument drops events of hidden calendars. Starting a day earlier brings in the
    // local event of 4 March.
    EXPECT_EQ(Titles(Store.EventsForRange(Mar4, Mar6, true, false)),
              (TTitles{"Early", "none", "unsaid", "Dentist", "with"}));
    // The fourth argument keeps only events with reminders. Local events have none, so they vanish
    // as well. The two filters are independent, and the next check combines them.
    EXPECT_EQ(Titles(Store.EventsForRange(Mar4, Mar6, false, true)), (TTitles{"hidden", "with"}));
    EXPECT_EQ(Titles(Store.EventsForRange(Mar4, Mar6, true, true)), (TTitles{"with"}));
    EXPECT_TRUE(Store.EventsForRange(Mar6, Apr1, false, false).empty());

    const TZarvoEvents Local = Store.EventsForRange(Mar5, Mar6, true, false);
    // On 5 March with hidden calendars left out the order is none, unsaid, Dentist, with, so the
    // local event has index 2. The reference stays valid as long as Local does.
    const TZarvoEvent &Dentist = Local[2];
    ASSERT_EQ(Dentist.Id, "local-1");
    EXPECT_FALSE(Dentist.IsRemote);
    EXPECT_FALSE(Dentist.Recurring);
    EXPECT_EQ(Dentist.Color, "#00ff00");
    EXPECT_EQ(Dentist.EventDate, Mar5);
    // A local row stores only its day and minutes, so its times are computed: 540 minutes is
    // 09:00.
    EXPECT_EQ(Dentist.OccurrenceStart, IncMinutes(Mar5, 540));
    EXPECT_EQ(Dentist.OccurrenceEnd, IncMinutes(Mar5, 600));
    // Local events have no source for these texts. They must come back empty and not carry over
    // values from a remote row read in the same call.
    for (const std::string *Text :
         {&Dentist.Description, &Dentist.Location, &Dentist.HtmlDescription, &Dentist.Participants,
          &Dentist.ResponseStatus, &Dentist.ResourceUrl, &Dentist.Reminders, &Dentist.WebUrl,
          &Dentist.MeetingUrl, &Dentist.ConferenceDetails, &Dentist.EventStatus, &Dentist.Attachments,
          &Dentist.OriginalTimeZone, &Dentist.SeriesId, &Dentist.RecurrenceId})
        EXPECT_EQ(*Text, "");
}

TEST_F(ZarvoCalendarStore, MalformedStoredDayFailsTheRead)
{
    auto Store = OpenWithCalendars();
    {
        TRawDb Db(Path);
        // Compared as text, this day lies between 2024-03-04 and 2024-04-01, so the range query
        // can pick the row up and the failure comes from converting it.
        Db.Exec(
            "INSERT INTO remote_occurrences(id,calendar_id,event_date,start_minute,end_minute,title,all_day,"
            "description,location) VALUES('remote-x','caldav-A','2024-03-5x',0,60,'Bad',0,'','')");
    }
    // One unreadable day makes the whole read throw; the row is not skipped and no partial list is
    // returned.
    EXPECT_THROW(Store->EventsForRange(Mar4, Apr1, false, false), std::runtime_error);
}

// A second connection on the same file (another instance, the sqlite3 tool) must be able to write
// after every read of the store, also after a read that failed half-way and one that returned
// early; and the store then sees what it wrote.
TEST_F(ZarvoCalendarStore, ReadsLeaveNoLockOnTheFile)
{
    auto Store = OpenWithCalendars();
    Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1,
                                    {Occurrence("one", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90)),
                                     Occurrence("two", IncMinutes(Mar6, 60), IncMinutes(Mar6, 90))});
    struct TRead {
        const char *Name;
        std::function<void()> Run;
    };
    // Covers full reads, one that finds rows but returns none because neither event has reminders,
    // and a removal that stops early because the calendar is unknown.
    const TRead Reads[] = {
        {"Calendars", [&] { EXPECT_EQ(Store->Calendars().size(), 3u); }},
        {"RemoteCalendars", [&] { EXPECT_EQ(Store->RemoteCalendars().size(), 3u); }},
        {"EventsForRange", [&] { EXPECT_EQ(Store->EventsForRange(Mar4, Apr1, true, false).size(), 2u); }},
        {"EventsForRange with reminders only",
         [&] { EXPECT_TRUE(Store->EventsForRange(Mar4, Apr1, false, true).empty()); }},
        {"RemoveRemoteCalendar of an unknown calendar",
         [&] {
             std::string Account;
             bool Unused = true;
             EXPECT_FALSE(Store->RemoveRemoteCalendar("caldav-none", Account, Unused));
         }},
    };
    // Stays open for the whole test, but holds no lock between its statements.
    TRawDb Other(Path);
    int Round = 0;
    for (const TRead &Read : Reads) {
        SCOPED_TRACE(Read.Name);
        Read.Run();
        // A new name each round, so that finding it proves the store read this round's change and
        // not one from before.
        const std::string Name = "Other " + std::to_string(++Round);
        // Would fail with a locked database if the read just made had left a statement or
        // transaction open.
        EXPECT_NO_THROW(Other.Exec("UPDATE calendars SET name='" + Name + "' WHERE id='caldav-C'"));
        bool Seen = false;
        for (const TZarvoCalendarInfo &Info : Store->Calendars())
            Seen = Seen || Info.Name == Name;
        EXPECT_TRUE(Seen);
    }

    // A read that fails on a damaged row after it has read others.
    Other.Exec(
        "INSERT INTO remote_occurrences(id,calendar_id,event_date,start_minute,end_minute,title,all_day,"
        "description,location) VALUES('remote-x','caldav-A','2024-03-5x',0,60,'Bad',0,'','')");
    EXPECT_THROW(Store->EventsForRange(Mar4, Apr1, false, false), std::runtime_error);
    // An exception in the middle of reading must release the statement as well, or this delete
    // could not get its lock.
    EXPECT_NO_THROW(Other.Exec("DELETE FROM remote_occurrences WHERE id='remote-x'"));
    EXPECT_EQ(Store->EventsForRange(Mar4, Apr1, false, false).size(), 2u);
}

TEST_F(ZarvoCalendarStore, InvalidStampsFallBackToTheRowsDayAndMinutes)
{
    auto Store = OpenWithCalendars();
    {
        TRawDb Db(Path);
        // The start stamp has a blank where the stored form has a T. The end stamp has the right
        // shape but names 30 February, so checking the shape alone would not be enough.
        Db.Exec(
            "INSERT INTO remote_occurrences(id,calendar_id,event_date,start_minute,end_minute,title,all_day,"
            "description,location,occurrence_start,occurrence_end) VALUES('remote-x','caldav-A','2024-03-05',"
            "30,90,'Odd',0,'','','2024-03-05 00:30:00','2024-02-30T01:30:00')");
    }
    const TZarvoEvents Events = Store->EventsForRange(Mar5, Mar6, false, false);
    ASSERT_EQ(Events.size(), 1u);
    // The day plus 30 and 90 minutes gives 00:30 and 01:30 on 5 March.
    EXPECT_EQ(Events[0].OccurrenceStart, IncMinutes(Mar5, 30));
    EXPECT_EQ(Events[0].OccurrenceEnd, IncMinutes(Mar5, 90));
}

TEST_F(ZarvoCalendarStore, RemindersAreMarkedDeliveredOnce)
{
    auto Store = OpenWithCalendars();
    // The return value tells whether this call recorded the delivery. Repeating the same five
    // values returns false, so a caller can show a reminder only on true.
    EXPECT_TRUE(Store->MarkReminderDelivered("caldav-A", "https://r/1.ics", "2024-03-05T10:00:00",
                                             "popup|start|-300", 1709632500));
    EXPECT_FALSE(Store->MarkReminderDelivered("caldav-A", "https://r/1.ics", "2024-03-05T10:00:00",
                                              "popup|start|-300", 1709632500));
    // An empty fourth value is accepted and counts as a different reminder from the one above.
    EXPECT_TRUE(
        Store->MarkReminderDelivered("caldav-A", "https://r/1.ics", "2024-03-05T10:00:00", "", 1709632500));
    // An empty resource address, calendar or occurrence start is refused with false and without an
    // exception. False therefore does not always mean that the reminder was delivered before.
    EXPECT_FALSE(Store->MarkReminderDelivered("caldav-A", "", "2024-03-05T10:00:00", "k", 1));
    EXPECT_FALSE(Store->MarkReminderDelivered("", "https://r", "2024-03-05T10:00:00", "k", 1));
    EXPECT_FALSE(Store->MarkReminderDelivered("caldav-A", "https://r", "", "k", 1));
    TRawDb Db(Path);
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM reminder_deliveries"), "2");
}

// ---- Calendar list ----

TEST_F(ZarvoCalendarStore, CalendarListColourNameAndVisibility)
{
    auto Store = OpenWithCalendars();
    Store->SetCalendarColor("caldav-A", "#A1B2C3");
    // Blanks and the tab around the name are removed before it is stored.
    Store->SetCalendarName("caldav-B", "  Aardvark \t");
    Store->SetCalendarVisible("caldav-C", false);
    // This call ignores an unknown id without an error, unlike SetCalendarVisibilities, which
    // throws.
    Store->SetCalendarVisible("unknown", false);
    const TZarvoCalendarInfos List = Store->Calendars();
    ASSERT_EQ(List.size(), 3u);
    // The list is ordered by name, so renaming Beta to Aardvark moves calendar B ahead of Alpha.
    EXPECT_EQ(List[0].Id, "caldav-B");
    EXPECT_EQ(List[0].Name, "Aardvark");
    EXPECT_EQ(List[1].Id, "caldav-A");
    // Accepted in either case but stored in lower case.
    EXPECT_EQ(List[1].Color, "#a1b2c3");
    EXPECT_TRUE(List[1].Visible);
    EXPECT_FALSE(List[1].IsSample);
    EXPECT_FALSE(List[2].Visible);

    // The accepted form is # and exactly six hex digits. The values miss the #, have five digits,
    // have seven, start with another character, contain a g, contain a blank, or are empty.
    for (const char *Bad : {"a1b2c3", "#a1b2c", "#a1b2c3d", "xa1b2c3", "#a1b2cg", "#a1 2c3", ""}) {
        try {
            Store->SetCalendarColor("caldav-A", Bad);
            ADD_FAILURE() << Bad;
        } catch (const std::runtime_error &E) {
            EXPECT_STREQ(E.what(), "Invalid calendar color");
        }
    }
    try {
        // Nothing is left after trimming, so the name counts as missing.
        Store->SetCalendarName("caldav-A", " \r\n ");
        ADD_FAILURE();
    } catch (const std::runtime_error &E) {
        EXPECT_STREQ(E.what(), "Enter a calendar name.");
    }
    // The refused calls changed nothing: colour and name are still the last valid ones. Index 1 is
    // calendar A because of the earlier rename.
    EXPECT_EQ(Store->Calendars()[1].Color, "#a1b2c3");
    EXPECT_EQ(Store->Calendars()[1].Name, "Alpha");
}

TEST_F(ZarvoCalendarStore, VisibilityChangesAreAllOrNothing)
{
    auto Store = OpenWithCalendars();
    // An empty list is accepted and does nothing.
    Store->SetCalendarVisibilities({});
    try {
        // The valid entry comes first, so its change may already have been made when the unknown
        // id is met and must then be undone.
        Store->SetCalendarVisibilities({{"caldav-A", false}, {"missing", false}});
        ADD_FAILURE();
    } catch (const std::runtime_error &E) {
        EXPECT_STREQ(E.what(), "A calendar could not be found.");
    }
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        EXPECT_TRUE(Info.Visible) << Info.Id;
    // Entries not mentioned keep their state, which is why B is still visible below.
    Store->SetCalendarVisibilities({{"caldav-A", false}, {"caldav-C", false}});
    const TZarvoCalendarInfos List = Store->Calendars();
    EXPECT_FALSE(List[0].Visible);
    EXPECT_TRUE(List[1].Visible);
    EXPECT_FALSE(List[2].Visible);
}

// ---- Connected calendars ----

TEST_F(ZarvoCalendarStore, RegistersCalendarsWithTheirOrdinals)
{
    auto Store = OpenWithCalendars();
    const TRemoteCalendars Remote = Store->RemoteCalendars();
    ASSERT_EQ(Remote.size(), 3u);
    EXPECT_EQ(Remote[0].CalendarId, "caldav-A");
    EXPECT_EQ(Remote[0].AccountId, "acct-1");
    EXPECT_EQ(Remote[0].Username, "ann@example.com");
    EXPECT_EQ(Remote[0].Url, "https://dav.example.com/a/");
    EXPECT_EQ(Remote[0].InvitationSupport, isAdvertised);
    EXPECT_EQ(Remote[0].ProviderKind, ckGeneric);
    EXPECT_EQ(Remote[1].ProviderKind, ckZoho);
    EXPECT_EQ(Remote[2].ProviderKind, ckICloud);
    Store.reset(); // a read keeps its transaction open until the next write
    {
        TRawDb Db(Path);
        // Neither number matches a known ordinal. The store must map them to its fallback values
        // and not cast them into invalid enum values.
        Db.Exec("UPDATE remote_calendars SET invitation_support=9, caldav_provider=-1 WHERE "
                "calendar_id='caldav-A'");
    }
    Store = std::make_unique<TZarvoCalendarStore>(Path);
    EXPECT_EQ(Store->RemoteCalendars()[0].InvitationSupport, isUnknown);
    EXPECT_EQ(Store->RemoteCalendars()[0].ProviderKind, ckLegacy);
}

TEST_F(ZarvoCalendarStore, CalendarSelectionIsAllOrNothing)
{
    auto Store = OpenWithCalendars();
    // Returns the message of a refused selection, so that the checks below can tell bad account
    // details from a selection that does not fit the account.
    const auto Sentence = [&](const std::string &Account, const std::string &User,
                              const TNewRemoteCalendars &New, const TCalendarVisibilities &Vis) {
        try {
            Store->ApplyRemoteCalendarSelection(Account, User, New, Vis);
        } catch (const std::runtime_error &E) {
            return std::string(E.what());
        }
        return std::string("(no failure)");
    };
    const TNewRemoteCalendar D{"caldav-D", "Delta", "https://dav.example.com/d/", isUnknown, ckGeneric};
    const std::string Invalid = "Invalid calendar account details.";
    // An account id, a user name and at least one new calendar were expected here, and each new
    // calendar needs an id, a name and an address. Every call leaves one of these empty.
    EXPECT_EQ(Sentence("", "ann", {D}, {}), Invalid);
    EXPECT_EQ(Sentence("acct-1", "", {D}, {}), Invalid);
    EXPECT_EQ(Sentence("acct-1", "ann", {}, {}), Invalid);
    EXPECT_EQ(Sentence("acct-1", "ann", {{"caldav-E", "", "u"}}, {}), Invalid);
    EXPECT_EQ(Sentence("acct-1", "ann", {{"", "n", "u"}}, {}), Invalid);
    EXPECT_EQ(Sentence("acct-1", "ann", {{"caldav-E", "n", ""}}, {}), Invalid);
    // A visibility entry for another account's calendar: nothing is written, not even D.
    EXPECT_EQ(Sentence("acct-1", "ann", {D}, {{"caldav-A", false}, {"caldav-C", false}}),
              "The calendar selection no longer matches this account.");
    EXPECT_EQ(Sentence("acct-1", "ann", {D}, {{"nowhere", false}}),
              "The calendar selection no longer matches this account.");
    // A duplicate id fails on the primary key and rolls the first new calendar back too.
    EXPECT_THROW(Store->AddRemoteCalendars("acct-1", "ann",
                                           {D, {"caldav-A", "Again", "https://x/", isUnknown, ckGeneric}}),
                 EDatabaseError);
    EXPECT_EQ(Store->Calendars().size(), 3u);
    EXPECT_EQ(Store->RemoteCalendars().size(), 3u);
    // Calendar A is still visible, so the valid half of the rejected selection was not applied
    // either.
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        EXPECT_TRUE(Info.Visible);

    // D is new and also has a visibility entry. It must already count as part of the account when
    // the entries are matched, or this call would be refused.
    Store->ApplyRemoteCalendarSelection("acct-1", "ann", {D}, {{"caldav-A", false}, {"caldav-D", false}});
    const TZarvoCalendarInfos List = Store->Calendars();
    ASSERT_EQ(List.size(), 4u);
    EXPECT_EQ(List[0].Id, "caldav-A");
    EXPECT_FALSE(List[0].Visible);
    // Delta sorts between Beta and Gamma, hence index 2.
    EXPECT_EQ(List[2].Id, "caldav-D");
    EXPECT_FALSE(List[2].Visible);
    EXPECT_EQ(List[2].Color, "#3488d8");
}

TEST_F(ZarvoCalendarStore, RemovesACalendarAndTellsWhenItsAccountIsUnused)
{
    auto Store = OpenWithCalendars();
    Store->ReplaceRemoteOccurrences("caldav-A", Mar4, Apr1,
                                    {Occurrence("a", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90))});
    Store->ReplaceRemoteOccurrences("caldav-C", Mar4, Apr1,
                                    {Occurrence("c", IncMinutes(Mar5, 60), IncMinutes(Mar5, 90))});
    Store->MarkReminderDelivered("caldav-C", "https://r", "2024-03-05T01:00:00", "k", 99);

    // Starting values that would be wrong answers, so the checks prove that both outputs are reset
    // even when nothing is removed.
    std::string Account = "stale";
    bool Unused = true;
    EXPECT_FALSE(Store->RemoveRemoteCalendar("caldav-none", Account, Unused));
    EXPECT_EQ(Account, "");
    EXPECT_FALSE(Unused);

    EXPECT_TRUE(Store->RemoveRemoteCalendar("caldav-A", Account, Unused));
    EXPECT_EQ(Account, "acct-1");
    // The account still has calendar B, so a caller must not discard it yet.
    EXPECT_FALSE(Unused);

    EXPECT_TRUE(Store->RemoveRemoteCalendar("caldav-C", Account, Unused));
    EXPECT_EQ(Account, "acct-2");
    // C was the only calendar of acct-2, so the flag turns true with its removal.
    EXPECT_TRUE(Unused);

    TRawDb Db(Path);
    EXPECT_EQ(Db.Rows("SELECT id FROM calendars"), (TRows{{"caldav-B"}}));
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM remote_occurrences"), "0");
    // Cached occurrences go with their calendar, but the delivery record of calendar C stays.
    EXPECT_EQ(Db.One("SELECT COUNT(*) FROM reminder_deliveries"), "1");
}

TEST_F(ZarvoCalendarStore, PrunesOldRowsOutsideTheProtectedDays)
{
    auto Store = OpenWithCalendars();
    TCalendarOccurrences Days;
    for (int D = 1; D <= 10; ++D) {
        const TDateTime Day = EncodeDate(2024, 3, D);
        Days.push_back(Occurrence("d" + std::to_string(D), IncMinutes(Day, 60), IncMinutes(Day, 90)));
    }
    // The end is excluded, so 11 March is needed to take in the row of 10 March.
    Store->ReplaceRemoteOccurrences("caldav-A", EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 11), Days);
    // Rows before 8 March are removed unless they lie in the protected days from 3 March up to 5
    // March. The 0.7 is cut off, so 5 March itself is unprotected. Days 1, 2, 5, 6 and 7 go, which
    // is the 5 returned.
    EXPECT_EQ(
        Store->PruneRemoteCache(EncodeDate(2024, 3, 8), EncodeDate(2024, 3, 3), EncodeDate(2024, 3, 5) + 0.7),
        5);
    TRawDb Db(Path);
    EXPECT_EQ(Db.One("SELECT group_concat(title, ',') FROM (SELECT title FROM remote_occurrences ORDER BY "
                     "event_date)"),
              "d3,d4,d8,d9,d10");
}

TEST_F(ZarvoCalendarStore, MovesOneCachedRemoteRow)
{
    auto Store = OpenWithCalendars();
    Store->ReplaceRemoteOccurrences(
        "caldav-A", Mar4, Apr1,
        {Occurrence("night", EncodeDateTime(2024, 3, 5, 22, 0), EncodeDateTime(2024, 3, 6, 2, 0)),
         Occurrence("short", IncMinutes(Mar5, 600), IncMinutes(Mar5, 660))});
    const TZarvoEvents Events = Store->EventsForRange(Mar4, Apr1, false, false);
    ASSERT_EQ(Events.size(), 3u);
    // The short event starts at minute 600 and the night one at 1320, so it comes first although
    // it was passed second.
    const TZarvoEvent Short = Events[0];
    ASSERT_EQ(Short.Title, "short");

    TZarvoEvent Local = Short;
    // A local event is ignored even if its id matches a cached row. This and the next three calls
    // do nothing and do not throw.
    Local.IsRemote = false;
    Store->MoveCachedRemoteEvent(Local, Mar7, 100);
    Store->MoveCachedRemoteEvent(Short, Mar7, 1400); // would end after midnight
    // The start minute must lie within the day, so a negative one is ignored.
    Store->MoveCachedRemoteEvent(Short, Mar7, -1);
    TZarvoEvent Wrong = Short;
    // The row is looked up by id and calendar together; a right id with the wrong calendar moves
    // nothing.
    Wrong.CalendarId = "caldav-B";
    Store->MoveCachedRemoteEvent(Wrong, Mar7, 100);
    EXPECT_EQ(Store->EventsForRange(Mar7, Apr1, false, false).size(), 0u);

    // The event lasts 60 minutes, so 1380 makes it end at exactly 1440, the last position allowed.
    // The half day in the target is dropped.
    Store->MoveCachedRemoteEvent(Short, Mar7 + 0.5, 1380);
    const TZarvoEvents Moved = Store->EventsForRange(Mar7, Apr1, false, false);
    ASSERT_EQ(Moved.size(), 1u);
    // The row is changed in place and keeps its id, so a caller can go on using it.
    EXPECT_EQ(Moved[0].Id, Short.Id);
    EXPECT_EQ(Moved[0].StartMinute, 1380);
    EXPECT_EQ(Moved[0].EndMinute, 1440);
    // The stamps move together with the minutes. An end at minute 1440 becomes midnight of the
    // following day.
    EXPECT_EQ(Moved[0].OccurrenceStart, IncMinutes(Mar7, 1380));
    EXPECT_EQ(Moved[0].OccurrenceEnd, EncodeDate(2024, 3, 8));
    // Both day rows of the night event are still where they were.
    EXPECT_EQ(Store->EventsForRange(Mar4, Mar7, false, false).size(), 2u);
}

// ---- Local events ----

TEST_F(ZarvoCalendarStore, LocalEventsLiveOnlyInLocalCalendars)
{
    {
        auto Store = OpenWithCalendars();
        TRawDb Db(Path);
        // The calendars are written directly to the file, without rows in remote_calendars, which
        // is what sets them apart from the registered ones.
        Db.Exec("INSERT INTO calendars "
                "VALUES('local-home','Home','#00ff00',1,1),('local-work','Work','#0000ff',1,1)");
    }
    TZarvoCalendarStore Store(Path);
    std::string Id = "stale";
    // A title of blanks is refused, and the id output is cleared even though nothing was created.
    EXPECT_FALSE(Store.CreateLocalEvent("local-home", "   ", Mar5, 60, 120, Id));
    EXPECT_EQ(Id, "");
    // The end must be later than the start, the start not below 0 and the end not above 1440. The
    // three calls break one limit each.
    EXPECT_FALSE(Store.CreateLocalEvent("local-home", "X", Mar5, 120, 120, Id));
    EXPECT_FALSE(Store.CreateLocalEvent("local-home", "X", Mar5, -1, 120, Id));
    EXPECT_FALSE(Store.CreateLocalEvent("local-home", "X", Mar5, 60, 1441, Id));
    // The calendar exists but is a remote one, so it cannot take a local event. An unknown
    // calendar is refused in the same way.
    EXPECT_FALSE(Store.CreateLocalEvent("caldav-A", "X", Mar5, 60, 120, Id));
    EXPECT_EQ(Id, "");
    EXPECT_FALSE(Store.CreateLocalEvent("nowhere", "X", Mar5, 60, 120, Id));

    // 1440 is a valid end. The title is trimmed and the fraction of the day is dropped.
    ASSERT_TRUE(Store.CreateLocalEvent("local-home", "  Walk  ", Mar5 + 0.9, 1350, 1440, Id));
    EXPECT_EQ(Id.rfind("local-{", 0), 0u);
    // The prefix "local-" has 6 characters, followed by a GUID in braces with 38.
    EXPECT_EQ(Id.size(), 6u + 38u);
    TZarvoEvents Events = Store.EventsForRange(Mar5, Mar6, false, false);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Title, "Walk");
    EXPECT_EQ(Events[0].EventDate, Mar5);

    // A 90-minute event cannot move to 23:00.
    EXPECT_FALSE(Store.MoveLocalEvent(Id, Mar6, 1380));
    EXPECT_FALSE(Store.MoveLocalEvent(Id, Mar6, 1440));
    EXPECT_FALSE(Store.MoveLocalEvent(Id, Mar6, -1));
    // 1350 plus 90 is exactly 1440, so this start is the latest that fits.
    EXPECT_TRUE(Store.MoveLocalEvent(Id, Mar6, 1350));
    Events = Store.EventsForRange(Mar6, Mar7, false, false);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].StartMinute, 1350);
    EXPECT_EQ(Events[0].EndMinute, 1440);

    EXPECT_FALSE(Store.UpdateLocalEvent(Id, "Run", Mar6, 60, 30, ""));
    // An update may not be used to carry a local event into a remote calendar.
    EXPECT_FALSE(Store.UpdateLocalEvent(Id, "Run", Mar6, 60, 90, "caldav-A"));
    EXPECT_FALSE(Store.UpdateLocalEvent("local-none", "Run", Mar6, 60, 90, ""));
    // An empty calendar id means that the event stays in its present calendar; the checks below
    // still find local-home.
    EXPECT_TRUE(Store.UpdateLocalEvent(Id, " Run ", Mar7, 60, 90, ""));
    Events = Store.EventsForRange(Mar7, Apr1, false, false);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Title, "Run");
    EXPECT_EQ(Events[0].CalendarId, "local-home");
    EXPECT_TRUE(Store.UpdateLocalEvent(Id, "Run", Mar7, 60, 90, "local-work"));
    EXPECT_EQ(Store.EventsForRange(Mar7, Apr1, false, false)[0].CalendarId, "local-work");

    EXPECT_FALSE(Store.DeleteLocalEvent("local-none"));
    EXPECT_TRUE(Store.DeleteLocalEvent(Id));
    // Deleting reports whether a row was removed, so the second call on the same id returns false.
    EXPECT_FALSE(Store.DeleteLocalEvent(Id));
    EXPECT_TRUE(Store.EventsForRange(Mar4, Apr1, false, false).empty());
}

// ---- Free routines ----

TEST(ZarvoCalendarRoutines, CalendarsToHideKeepsTheBusiestCalendars)
{
    struct TCase {
        // Number of events made for the calendar at the same index; the ids are c0, c1 and so on.
        std::vector<int> Counts;
        std::vector<bool> Visible;
        int MaxVisible;
        std::vector<std::string> Hidden;
    };
    // With 4, 9, 9, 0 and 2 events and three places, c1, c2 and c0 stay, and c3 and c4 are
    // returned in list order. Equal counts favour the earlier calendar. One already hidden takes
    // no place and is not returned, so c2 keeps the single place over c0. A negative limit works
    // like zero and hides everything visible.
    const std::vector<TCase> Cases = {
        {{4, 9, 9, 0, 2}, {true, true, true, true, true}, 3, {"c3", "c4"}},
        {{4, 9, 9, 0, 2}, {true, true, true, true, true}, 5, {}},
        {{1, 1, 1, 1}, {true, true, true, true}, 2, {"c2", "c3"}},
        {{0, 5, 5}, {true, false, true}, 1, {"c0"}},
        {{3, 2}, {true, true}, -4, {"c0", "c1"}},
        {{3, 2, 1}, {false, true, true}, 2, {}},
    };
    for (const TCase &C : Cases) {
        TZarvoCalendarInfos Calendars;
        TZarvoEvents Events;
        for (std::size_t I = 0; I < C.Counts.size(); ++I) {
            Calendars.push_back({"c" + std::to_string(I), "n", "#000000", C.Visible[I], false});
            for (int K = 0; K < C.Counts[I]; ++K) {
                // Only the calendar id is set, since the routine needs nothing but the number of
                // events per calendar.
                TZarvoEvent E;
                E.CalendarId = "c" + std::to_string(I);
                Events.push_back(E);
            }
        }
        std::vector<std::string> Hidden;
        // The result contains only changes to make, so an entry that says visible would be an
        // error.
        for (const TCalendarVisibility &V : CalendarsToHide(Calendars, Events, C.MaxVisible)) {
            EXPECT_FALSE(V.Visible);
            Hidden.push_back(V.Id);
        }
        EXPECT_EQ(Hidden, C.Hidden) << ::testing::PrintToString(C.Counts) << " max " << C.MaxVisible;
    }
}

TEST(ZarvoCalendarRoutines, MondayOfWeekAndUpcomingEvents)
{
    // Weeks begin on Monday, so a Sunday belongs to the week that started six days before. The
    // time of day is dropped from the result.
    EXPECT_EQ(MondayOfWeek(EncodeDateTime(2024, 3, 10, 15, 0)), EncodeDate(2024, 3, 4)); // Sunday
    EXPECT_EQ(MondayOfWeek(EncodeDateTime(2024, 3, 11, 0, 1)), EncodeDate(2024, 3, 11)); // Monday
    EXPECT_EQ(MondayOfWeek(EncodeDate(2024, 3, 16)), EncodeDate(2024, 3, 11));           // Saturday
    EXPECT_EQ(MondayOfWeek(EncodeDate(2024, 1, 3)), EncodeDate(2024, 1, 1));

    // Only the end is set, because that alone decides whether the event is still upcoming. The
    // comparison is strict: an event ending at 10:00 counts at 09:59 but no longer at 10:00.
    TZarvoEvent E;
    E.OccurrenceEnd = EncodeDateTime(2024, 3, 5, 10, 0);
    EXPECT_TRUE(AgendaEventIsUpcoming(E, EncodeDateTime(2024, 3, 5, 9, 59)));
    EXPECT_FALSE(AgendaEventIsUpcoming(E, EncodeDateTime(2024, 3, 5, 10, 0)));
    EXPECT_FALSE(AgendaEventIsUpcoming(E, EncodeDateTime(2024, 3, 6, 0, 0)));
}

} // namespace
