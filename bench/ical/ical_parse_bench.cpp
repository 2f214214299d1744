// Parse-and-expand figures for the iCalendar reader: wall time and peak memory of each case,
// each case in its own process so that its peak is its own. Run through ./bench/run.sh.

#include "uCalendarIcal.h"
#include "uPaths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const char *Crlf = "\r\n";

std::string Stamp(int DayOffset, int Hour)
{
    const TDateTime t = IncMinutes(EncodeDate(2000, 1, 1), std::int64_t(DayOffset) * 1440 + Hour * 60);
    return FormatDateTime("yyyymmdd\"T\"hhnnss\"Z\"", t);
}

std::string Attendees(int Count)
{
    std::string text;
    for (int i = 0; i < Count; ++i)
        text += "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN=Guest " +
                std::to_string(i) + ":mailto:guest" + std::to_string(i) + "@example.com" + Crlf;
    return text;
}

// A folded 100 KB description line.
std::string LongDescription()
{
    std::string value(100 * 1024, 'x');
    for (std::size_t i = 0; i < value.size(); i += 17)
        value[i] = ' ';
    std::string line = "DESCRIPTION:";
    std::size_t col = line.size();
    for (char c : value) {
        if (col == 75) {
            line += Crlf;
            line += ' ';
            col = 1;
        }
        line += c;
        ++col;
    }
    return line + Crlf;
}

// A daily series from 2000-01-01 with Overrides instances moved by an hour. Big events carry a
// 100 KB description and 50 attendees; their overrides carry the attendees but a short
// description, which keeps the object under the 32 MiB reply limit of the HTTP layer.
std::string Series(bool Big, int Overrides, const std::string &Rule = "RRULE:FREQ=DAILY")
{
    const std::string people = Big ? Attendees(50) : "";
    std::string text =
        std::string("BEGIN:VCALENDAR") + Crlf + "VERSION:2.0" + Crlf + "PRODID:-//Bench//EN" + Crlf;
    text += std::string("BEGIN:VEVENT") + Crlf + "UID:bench@example.com" + Crlf + "DTSTART:" + Stamp(0, 9) +
            Crlf + "DTEND:" + Stamp(0, 10) + Crlf + Rule + Crlf + "SUMMARY:Standup" + Crlf +
            "ORGANIZER;CN=Organizer:mailto:organizer@example.com" + Crlf + people +
            (Big ? LongDescription() : std::string("DESCRIPTION:Daily standup") + Crlf) + "BEGIN:VALARM" +
            Crlf + "ACTION:DISPLAY" + Crlf + "TRIGGER:-PT10M" + Crlf + "END:VALARM" + Crlf + "END:VEVENT" +
            Crlf;
    for (int i = 0; i < Overrides; ++i) {
        const int day = 7 + i * 19;
        text += std::string("BEGIN:VEVENT") + Crlf + "UID:bench@example.com" + Crlf +
                "RECURRENCE-ID:" + Stamp(day, 9) + Crlf + "DTSTART:" + Stamp(day, 10) + Crlf +
                "DTEND:" + Stamp(day, 11) + Crlf + "SUMMARY:Standup (moved)" + Crlf +
                "ORGANIZER;CN=Organizer:mailto:organizer@example.com" + Crlf + people + "DESCRIPTION:Moved" +
                Crlf + "END:VEVENT" + Crlf;
    }
    return text + "END:VCALENDAR" + Crlf;
}

struct TCase {
    const char *Name;
    std::string (*Make)();
    int RangeDays;  // from 2000-01-01; 20,000 days hold 20,000 instances of a daily series
    int RangeHours; // added to RangeDays
    int Runs;
};

const TCase Cases[] = {
    {"small event, 20,000 instances, 0 overrides", [] { return Series(false, 0); }, 19999, 12, 5},
    {"small event, 20,000 instances, 1,000 overrides", [] { return Series(false, 1000); }, 19999, 12, 5},
    {"100 KB description + 50 attendees, 20,000 instances, 0 overrides", [] { return Series(true, 0); },
     19999, 12, 1},
    {"100 KB description + 50 attendees, 20,000 instances, 1,000 overrides",
     [] { return Series(true, 1000); }, 19999, 12, 1},
    {"fail: small event, 20,001 instances", [] { return Series(false, 0); }, 20000, 12, 5},
    {"fail: FREQ=SECONDLY over a year", [] { return Series(false, 0, "RRULE:FREQ=SECONDLY"); }, 366, 0, 5},
};

int RunCase(int Index)
{
    const TCase &c = Cases[Index];
    const std::string text = c.Make();
    TIcalLibrary lib(QuilloraNativeLibDir());
    const TDateTime from = EncodeDate(2000, 1, 1);
    const TDateTime to = IncMinutes(from, std::int64_t(c.RangeDays) * 1440 + c.RangeHours * 60);
    double best = 1e300;
    std::size_t count = 0;
    std::string error;
    for (int run = 0; run < c.Runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        try {
            count = ParseCalendarOccurrences(&lib, text, from, to, "guest7@example.com").size();
        } catch (const std::exception &e) {
            error = e.what();
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = ms < best ? ms : best;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%-70s %9.1f KB %6zu %9.1f ms %8.1f MB%s%s\n", c.Name, text.size() / 1024.0, count, best,
                usage.ru_maxrss / 1024.0, error.empty() ? "" : "  ", error.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0)
        return RunCase(std::atoi(argv[2]));
    std::printf("%-70s %12s %6s %12s %11s\n", "case (each in its own process)", "text", "items", "best time",
                "peak RSS");
    for (int i = 0; i < int(sizeof Cases / sizeof Cases[0]); ++i) {
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string index = std::to_string(i);
            ::execl("/proc/self/exe", argv[0], "--case", index.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("%-70s failed\n", Cases[i].Name);
    }
    return 0;
}
