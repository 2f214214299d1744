// Calendar cache benchmark: ReplaceRemoteOccurrences of 50,000 occurrences (a tenth of them
// spanning two to four days) into a cache that already holds 250,000 rows of another calendar,
// over a 32-day and a 366-day range; then EventsForRange for a month, a year and the reminder
// check's query. Prints milliseconds and rows per second.

#include "uZarvoCalendar.h"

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

double MsSince(TClock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

double Percentile(std::vector<double> Values, double P)
{
    std::sort(Values.begin(), Values.end());
    const std::size_t Index = static_cast<std::size_t>(P * static_cast<double>(Values.size() - 1) + 0.5);
    return Values[std::min(Index, Values.size() - 1)];
}

// Occurrences spread evenly over [First, First + Days), with a tenth spanning 2-4 days and a
// third carrying reminders.
TCalendarOccurrences MakeOccurrences(std::size_t Count, TDateTime First, int Days, std::uint32_t Seed)
{
    TCalendarOccurrences Result;
    Result.reserve(Count);
    std::uint32_t State = Seed;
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
        O.Reminders = I % 3 == 0 ? R"([{"method":"popup","related":"start","offset":-600}])" : "[]";
        const TDateTime Day = First + static_cast<double>(I * static_cast<std::size_t>(Days) / Count);
        const std::int64_t StartMinute = 480 + static_cast<std::int64_t>(Next() % 600);
        O.StartTime = IncMinutes(Day, StartMinute);
        const std::int64_t Length =
            I % 10 == 0 ? 1440 * (1 + static_cast<std::int64_t>(Next() % 3)) + 60 : 30 + 15 * (Next() % 6);
        O.EndTime = IncMinutes(O.StartTime, Length);
        Result.push_back(std::move(O));
    }
    return Result;
}

std::int64_t CountRows(TZarvoCalendarStore &Store, TDateTime First, TDateTime Last)
{
    return static_cast<std::int64_t>(Store.EventsForRange(First, Last, false, false).size());
}

} // namespace

int main()
{
    std::string Pattern = (fs::temp_directory_path() / "caldata-bench-XXXXXX").string();
    if (!mkdtemp(Pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path Dir = Pattern;
    const std::string Path = (Dir / "zarvo-calendar.sqlite3").string();
    int Status = 0;
    try {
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
    } catch (const std::exception &E) {
        std::fprintf(stderr, "calendar_data_bench: %s\n", E.what());
        Status = 1;
    }
    fs::remove_all(Dir);
    return Status;
}
