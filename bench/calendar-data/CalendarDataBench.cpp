// Calendar cache benchmark: ReplaceRemoteOccurrences of 50,000 occurrences (a tenth of them
// spanning two to four days) into a cache that already holds 250,000 rows of another calendar,
// over a 32-day and a 366-day range; then EventsForRange for a month, a year and the reminder
// check's query. Prints milliseconds and rows per second. Last, the store's refresh against a
// bare prepared-insert loop of SQLite writing the same rows with ids of the same generator into a
// file of the same schema, run in turns; prints the ratio.

#include "uGuid.h"
#include "uZarvoCalendar.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using TClock = std::chrono::steady_clock;

// Milliseconds keep their fraction because the duration is held as a double. A steady clock does
// not jump when the system time is set.
double MsSince(TClock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// Takes its own copy of the values and sorts it, so the caller's list keeps its run order. P runs
// from 0 to 1, and Values must not be empty.
double Percentile(std::vector<double> Values, double P)
{
    std::sort(Values.begin(), Values.end());
    // Rounds to the nearest rank instead of interpolating. With P = 0.5, five values give 2.5, cut
    // to index 2, the true middle; ten values give 5.0, index 5, the upper of the two middle ones.
    // With P = 0.95, forty values give index 37 and ten give index 9, which is the maximum.
    const std::size_t Index = static_cast<std::size_t>(P * static_cast<double>(Values.size() - 1) + 0.5);
    return Values[std::min(Index, Values.size() - 1)];
}

// Occurrences spread evenly over [First, First + Days), with a tenth spanning 2-4 days and a
// third carrying reminders.
TCalendarOccurrences MakeOccurrences(std::size_t Count, TDateTime First, int Days, std::uint32_t Seed)
{
    // The same arguments give the same occurrences, since Seed is the sole source of variation.
    // Each occurrence draws three numbers in a fixed order (room, start minute, length), so an
    // added or moved draw changes all the data after it.
    TCalendarOccurrences Result;
    Result.reserve(Count);
    std::uint32_t State = Seed;
    // A linear congruential generator that relies on unsigned wraparound at 32 bits. The shift
    // drops the low 8 bits, which repeat with very short periods in such a generator and would
    // show up in the small remainders taken below.
    const auto Next = [&State] {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    };
    const std::string Description(200, 'd');
    for (std::size_t I = 0; I < Count; ++I) {
        TCalendarOccurrence O;
        O.Uid = "uid-" + std::to_string(I);
        O.Title = "Meeting " + std::to_string(I);
        O.Description = Description;
        O.Location = "Room " + std::to_string(Next() % 50);
        O.Participants =
            R"([{"name":"Ann","address":"ann@example.com","status":"ACCEPTED","organizer":true}])";
        O.ResourceUrl = "https://dav.example.com/cal/" + std::to_string(I) + ".ics";
        // Every third occurrence gets a reminder and the others an empty JSON array, so the
        // reminders-only query has rows to leave out.
        O.Reminders = I % 3 == 0 ? R"([{"method":"popup","related":"start","offset":-600}])" : "[]";
        const TDateTime Day = First + static_cast<double>(I * static_cast<std::size_t>(Days) / Count);
        // Starts fall between 08:00 and 17:59 (minutes 480 to 1079).
        const std::int64_t StartMinute = 480 + static_cast<std::int64_t>(Next() % 600);
        O.StartTime = IncMinutes(Day, StartMinute);
        // Every tenth occurrence lasts 1500, 2940 or 4380 minutes: one to three whole days plus an
        // hour. The latest start is 17:59, so the extra hour never crosses one more midnight and
        // exactly two to four days are touched. The others last 30 to 105 minutes and end by 19:44
        // on the day they start.
        const std::int64_t Length =
            I % 10 == 0 ? 1440 * (1 + static_cast<std::int64_t>(Next() % 3)) + 60 : 30 + 15 * (Next() % 6);
        O.EndTime = IncMinutes(O.StartTime, Length);
        Result.push_back(std::move(O));
    }
    return Result;
}

// Counts by fetching the whole range with both filters off, so call it outside a timed section.
std::int64_t CountRows(TZarvoCalendarStore &Store, TDateTime First, TDateTime Last)
{
    return static_cast<std::int64_t>(Store.EventsForRange(First, Last, false, false).size());
}

// One cached row as the bare loop writes it: the texts made before the clock starts.
struct TBareRow {
    // Index into the occurrences the rows were made from. That list must stay unchanged and alive
    // while the rows are in use.
    std::size_t Occurrence;
    std::string Day, Start, End;
    // Minutes within this row's own day, where 1440 stands for its end.
    std::int32_t StartMinute, EndMinute;
};

// The rows ReplaceRemoteOccurrences writes for Occurrences over [First, Last): one per day touched.
std::vector<TBareRow> BareRows(const TCalendarOccurrences &Occurrences, TDateTime First, TDateTime Last)
{
    std::vector<TBareRow> Rows;
    for (std::size_t I = 0; I < Occurrences.size(); ++I) {
        const TDateTime S = Occurrences[I].StartTime;
        const TDateTime E = Occurrences[I].EndTime;
        const std::int64_t StartDay = static_cast<std::int64_t>(DateOf(S));
        const std::int64_t EndDay = static_cast<std::int64_t>(DateOf(E));
        // An end at exactly midnight does not touch the day it falls on. An event from 22:00 to
        // 00:00 gets one row, on its start day, with end minute 1440.
        const std::int64_t LastDay = MinuteOfDay(E) == 0 ? EndDay - 1 : EndDay;
        // Clips to the range, whose last day is exclusive. An event from 10:00 on day 5 to 11:00
        // on day 7 gives the minutes 600-1440, 0-1440 and 0-660; if Last is day 6, just the first
        // of these rows remains.
        for (std::int64_t Day = std::max(StartDay, static_cast<std::int64_t>(First));
             Day <= std::min(LastDay, static_cast<std::int64_t>(Last) - 1); ++Day)
            Rows.push_back({I, CalendarDayText(static_cast<TDateTime>(Day)), CalendarStampText(S),
                            CalendarStampText(E), Day == StartDay ? MinuteOfDay(S) : 0,
                            Day == EndDay ? MinuteOfDay(E) : 1440});
    }
    return Rows;
}

// Call it straight after the SQLite call it judges, because the message is that of the
// connection's latest failure. SQLITE_DONE passes since it is what a finished DELETE or INSERT
// step returns; SQLITE_ROW would throw.
void Check(sqlite3 *Db, int Code)
{
    if (Code != SQLITE_OK && Code != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(Db));
}

// The bare loop: one transaction, the day range deleted, one prepared INSERT stepped per row.
void BareReplace(sqlite3 *Db, TGuidGenerator &Ids, const TCalendarOccurrences &Occurrences,
                 const std::vector<TBareRow> &Rows, const std::string &First, const std::string &Last)
{
    // Takes the write lock at once, and makes the delete and all the inserts share a single commit
    // instead of one per row.
    Check(Db, sqlite3_exec(Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    sqlite3_stmt *Delete = nullptr;
    Check(Db, sqlite3_prepare_v2(Db,
                                 "DELETE FROM remote_occurrences WHERE calendar_id = ?1 AND event_date >= ?2 "
                                 "AND event_date < ?3",
                                 -1, &Delete, nullptr));
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so First and Last must
    // outlive the statement.
    sqlite3_bind_text(Delete, 1, "caldav-bench", -1, SQLITE_STATIC);
    sqlite3_bind_text(Delete, 2, First.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(Delete, 3, Last.c_str(), -1, SQLITE_STATIC);
    Check(Db, sqlite3_step(Delete));
    sqlite3_finalize(Delete);
    sqlite3_stmt *Insert = nullptr;
    Check(Db, sqlite3_prepare_v2(
                  Db,
                  "INSERT INTO remote_occurrences(id, calendar_id, event_date, start_minute, end_minute, "
                  "title, all_day, description, location, html_description, participants, response_status, "
                  "resource_url, reminders, web_url, meeting_url, conference_details, event_status, "
                  "attachments, original_time_zone, occurrence_start, occurrence_end, series_id, "
                  "recurrence_id, recurring) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                  "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)",
                  -1, &Insert, nullptr));
    // The prefix is written once and each row overwrites just the part after it. The array has no
    // room for a terminating zero, so it has to be bound with its explicit size.
    char Id[7 + TGuidGenerator::BracedLength] = {'r', 'e', 'm', 'o', 't', 'e', '-'};
    // Binds without copying, so pass only strings that live until the step is done, never
    // temporaries. An empty string is bound as empty text, not as NULL.
    const auto Text = [Insert](int Index, const std::string &Value) {
        sqlite3_bind_text(Insert, Index, Value.data(), static_cast<int>(Value.size()), SQLITE_STATIC);
    };
    for (const TBareRow &Row : Rows) {
        const TCalendarOccurrence &O = Occurrences[Row.Occurrence];
        // Making the id is part of the timed work here, unlike the day and stamp texts.
        if (!Ids.NextBraced(Id + 7))
            throw std::runtime_error("no random bytes");
        sqlite3_bind_text(Insert, 1, Id, sizeof Id, SQLITE_STATIC);
        sqlite3_bind_text(Insert, 2, "caldav-bench", -1, SQLITE_STATIC);
        Text(3, Row.Day);
        sqlite3_bind_int(Insert, 4, Row.StartMinute);
        sqlite3_bind_int(Insert, 5, Row.EndMinute);
        Text(6, O.Title);
        sqlite3_bind_int(Insert, 7, O.AllDay ? 1 : 0);
        Text(8, O.Description);
        Text(9, O.Location);
        Text(10, O.HtmlDescription);
        Text(11, O.Participants);
        Text(12, O.ResponseStatus);
        Text(13, O.ResourceUrl);
        Text(14, O.Reminders);
        Text(15, O.WebUrl);
        Text(16, O.MeetingUrl);
        Text(17, O.ConferenceDetails);
        Text(18, O.EventStatus);
        Text(19, O.Attachments);
        Text(20, O.OriginalTimeZone);
        Text(21, Row.Start);
        Text(22, Row.End);
        Text(23, O.SeriesId);
        Text(24, O.RecurrenceId);
        sqlite3_bind_text(Insert, 25, O.Recurring ? "1" : "", -1, SQLITE_STATIC);
        // The row must be written before the next round, because Id is bound by pointer and is
        // about to be overwritten.
        Check(Db, sqlite3_step(Insert));
        // A stepped statement refuses new bindings until it is reset. The old bindings survive the
        // reset, which does no harm as all 25 are set again for each row.
        sqlite3_reset(Insert);
    }
    sqlite3_finalize(Insert);
    Check(Db, sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr));
}

// The store's refresh and the bare loop, each on its own fresh file, in turns.
void CompareWithBareLoop(const fs::path &Dir)
{
    const TNewRemoteCalendars Calendars = {
        {"caldav-bench", "Bench", "https://dav.example.com/bench/", isAdvertised, ckGeneric}};
    const std::string StorePath = (Dir / "store.sqlite3").string();
    const std::string BarePath = (Dir / "bare.sqlite3").string();
    TZarvoCalendarStore Store(StorePath);
    Store.AddRemoteCalendars("bench-account", "bench@example.com", Calendars);
    {
        // Opening a store on the path creates the schema. The inner scope ends that store before
        // the plain connection opens the same file.
        TZarvoCalendarStore Schema(BarePath); // the same tables and indexes
        Schema.AddRemoteCalendars("bench-account", "bench@example.com", Calendars);
    }
    sqlite3 *Db = nullptr;
    if (sqlite3_open(BarePath.c_str(), &Db) != SQLITE_OK)
        throw std::runtime_error("cannot open the bare loop's file");
    const TDateTime First = EncodeDate(2024, 3, 1);
    const TDateTime Last = First + 32;
    const TCalendarOccurrences Occurrences = MakeOccurrences(50000, First, 32, 23);
    // Splitting into days and formatting the texts happen here, before any clock starts, so the
    // bare loop is timed on ids, binding and SQLite alone.
    const std::vector<TBareRow> Rows = BareRows(Occurrences, First, Last);
    const std::string FirstText = CalendarDayText(First), LastText = CalendarDayText(Last);
    TGuidGenerator BareIds;
    std::vector<double> StoreTimes, BareTimes;
    try {
        // Alternate which goes first, so that neither always finds the other's pages in the cache.
        for (int Run = 0; Run < 10; ++Run) {
            for (int Turn = 0; Turn < 2; ++Turn) {
                const auto Start = TClock::now();
                // Run 0 goes bare then store, run 1 store then bare, and so on, giving ten times
                // for each side. The first turn of each side fills an empty range; the later ones
                // also delete the rows of the turn before.
                if ((Run + Turn) % 2 == 0) {
                    BareReplace(Db, BareIds, Occurrences, Rows, FirstText, LastText);
                    BareTimes.push_back(MsSince(Start));
                } else {
                    Store.ReplaceRemoteOccurrences("caldav-bench", First, Last, Occurrences);
                    StoreTimes.push_back(MsSince(Start));
                }
            }
        }
    } catch (...) {
        sqlite3_close(Db);
        throw;
    }
    sqlite3_close(Db);
    // Read back after the timing and printed beside the bare loop's row count, so a difference in
    // the work done would be visible.
    const std::size_t StoreRows = Store.EventsForRange(First, Last, false, false).size();
    const double StoreMedian = Percentile(StoreTimes, 0.5);
    const double BareMedian = Percentile(BareTimes, 0.5);
    std::printf("ReplaceRemoteOccurrences against a bare prepared-insert loop (32-day range, %zu rows; "
                "store wrote %zu): store median %.1f ms, bare loop median %.1f ms over %zu runs each, "
                "ratio %.3f\n",
                Rows.size(), StoreRows, StoreMedian, BareMedian, StoreTimes.size(), StoreMedian / BareMedian);
}

} // namespace

int main()
{
    // mkdtemp replaces the six X characters in place, hence the writable string; Pattern then
    // holds the real directory name.
    std::string Pattern = (fs::temp_directory_path() / "caldata-bench-XXXXXX").string();
    if (!mkdtemp(Pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path Dir = Pattern;
    const std::string Path = (Dir / "zarvo-calendar.sqlite3").string();
    int Status = 0;
    try {
        // Lives inside the try block, so it is destroyed before the directory is removed below, on
        // success and on an exception alike.
        TZarvoCalendarStore Store(Path);
        Store.AddRemoteCalendars(
            "bench-account", "bench@example.com",
            {{"caldav-bench", "Bench", "https://dav.example.com/bench/", isAdvertised, ckGeneric},
             {"caldav-other", "Other", "https://dav.example.com/other/", isAdvertised, ckGeneric}});
        const TDateTime Year = EncodeDate(2024, 1, 1);
        const TDateTime NextYear = EncodeDate(2025, 1, 1);
        const TDateTime TwoYears = EncodeDate(2026, 1, 1);

        // 250,000 single-day rows of another calendar over two years.
        TCalendarOccurrences Base = MakeOccurrences(250000, Year, 731, 7);
        // Cuts an end past midnight to 23:59 of the start day, so that each occurrence makes one
        // row. 10:00 plus 1500 minutes would end at 11:00 the next day and becomes 23:59.
        for (TCalendarOccurrence &O : Base)
            O.EndTime = std::min(O.EndTime, IncMinutes(DateOf(O.StartTime), 1439));
        auto Start = TClock::now();
        Store.ReplaceRemoteOccurrences("caldav-other", Year, TwoYears, Base);
        const double SeedMs = MsSince(Start);
        std::printf(
            "seed: 250000 occurrences of another calendar in %.1f ms (%.0f rows/s), %lld rows in the cache\n",
            SeedMs, 250000 / (SeedMs / 1000.0), static_cast<long long>(CountRows(Store, Year, TwoYears)));

        struct TRange {
            const char *Name;
            int Days;
        };
        // Both ranges start on the same day, so the 366-day runs also cover the days the 32-day
        // runs filled. Both lie within the two years of the other calendar's rows.
        for (const TRange &Range : {TRange{"32-day", 32}, TRange{"366-day", 366}}) {
            const TDateTime First = EncodeDate(2024, 3, 1);
            const TDateTime Last = First + Range.Days;
            const TCalendarOccurrences Occurrences = MakeOccurrences(50000, First, Range.Days, 11);
            std::vector<double> Times;
            std::int64_t Rows = 0;
            for (int Run = 0; Run < 5; ++Run) {
                Start = TClock::now();
                Store.ReplaceRemoteOccurrences("caldav-bench", First, Last, Occurrences);
                Times.push_back(MsSince(Start));
            }
            // The range query returns both calendars, so the refreshed one's rows are picked out
            // by id. They outnumber the occurrences because multi-day ones count once per day.
            for (const TZarvoEvent &E : Store.EventsForRange(First, Last, false, false))
                Rows += E.CalendarId == "caldav-bench" ? 1 : 0;
            const double Median = Percentile(Times, 0.5);
            std::printf("ReplaceRemoteOccurrences %s range: 50000 occurrences -> %lld rows, median %.1f ms "
                        "(min %.1f, max %.1f) over %zu runs, %.0f rows/s\n",
                        Range.Name, static_cast<long long>(Rows), Median,
                        *std::min_element(Times.begin(), Times.end()),
                        *std::max_element(Times.begin(), Times.end()), Times.size(),
                        Rows / (Median / 1000.0));
        }
        std::printf("cache file: %.1f MiB\n", static_cast<double>(fs::file_size(Path)) / (1024.0 * 1024.0));

        struct TQuery {
            const char *Name;
            TDateTime First, Last;
            bool VisibleOnly, RemindersOnly;
            int Runs;
        };
        // A fixed day instead of the real date keeps the queried rows the same from one run of the
        // benchmark to the next.
        const TDateTime Today = EncodeDate(2024, 6, 12);
        const TQuery Queries[] = {
            {"month (visible)", EncodeDate(2024, 6, 1), EncodeDate(2024, 7, 1), true, false, 40},
            {"year (visible)", Year, NextYear, true, false, 10},
            {"reminders only (yesterday + 31 days)", Today - 1, Today + 31, false, true, 40},
        };
        for (const TQuery &Q : Queries) {
            std::vector<double> Times;
            std::size_t Rows = 0;
            for (int Run = 0; Run < Q.Runs; ++Run) {
                Start = TClock::now();
                Rows = Store.EventsForRange(Q.First, Q.Last, Q.VisibleOnly, Q.RemindersOnly).size();
                Times.push_back(MsSince(Start));
            }
            const double Median = Percentile(Times, 0.5);
            std::printf(
                "EventsForRange %s: %zu rows, median %.2f ms, p95 %.2f ms over %d runs, %.0f rows/s\n",
                Q.Name, Rows, Median, Percentile(Times, 0.95), Q.Runs, Rows / (Median / 1000.0));
        }
        CompareWithBareLoop(Dir);
    } catch (const std::exception &E) {
        std::fprintf(stderr, "calendar_data_bench: %s\n", E.what());
        // A failure is reported through the exit status, and control still reaches the removal of
        // the directory.
        Status = 1;
    }
    fs::remove_all(Dir);
    return Status;
}
