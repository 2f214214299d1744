// Parse-and-expand figures for the iCalendar reader: wall time and peak memory of each case next
// to a bare libical loop over the same text and range (parse, expand every event, keep each
// span), each run in its own process so that its peak is its own, with their ratios. Run
// through ./bench/run.sh.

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
#include <vector>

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
    double TimeTarget;   // the reader's time over the bare loop's, at most; 0 = none
    double MemoryTarget; // the reader's peak memory over the bare loop's, below; 0 = none
    bool Bare = true;    // run the bare loop beside it
};

const TCase Cases[] = {
    {"small event, 20,000 instances, 0 overrides", [] { return Series(false, 0); }, 19999, 12, 5, 1.3, 0},
    {"small event, 20,000 instances, 1,000 overrides", [] { return Series(false, 1000); }, 19999, 12, 5, 0,
     0},
    {"100 KB description + 50 attendees, 20,000 instances, 0 overrides", [] { return Series(true, 0); },
     19999, 12, 3, 1.5, 3.0},
    {"100 KB description + 50 attendees, 20,000 instances, 1,000 overrides",
     [] { return Series(true, 1000); }, 19999, 12, 1, 0, 0},
    {"fail: small event, 20,001 instances", [] { return Series(false, 0); }, 20000, 12, 5, 0, 0, false},
    {"fail: FREQ=SECONDLY over a year", [] { return Series(false, 0, "RRULE:FREQ=SECONDLY"); }, 366, 0, 5, 0,
     0, false},
};

struct TFigures {
    double Ms = 0;
    double PeakMb = 0;
    std::size_t Count = 0;
    char Error[160] = {};
};

void CollectSpan(PIcalComponent, PIcalSpan Span, void *Data)
{
    static_cast<std::vector<TIcalSpan> *>(Data)->push_back(*Span);
}

// The bare baseline: libical alone parses the same text and expands every event over the same
// range, keeping each instance's span.
std::size_t BareLibicalLoop(const TIcalLibrary &Lib, const std::string &Text, TDateTime From, TDateTime To)
{
    const std::string pattern = "yyyymmdd\"T\"hhnnss\"Z\"";
    PIcalComponent root = Lib.icalcomponent_new_from_string(Text.c_str());
    std::vector<TIcalSpan> spans;
    const TIcalTime start = Lib.icaltime_from_string(FormatDateTime(pattern, From).c_str());
    const TIcalTime end = Lib.icaltime_from_string(FormatDateTime(pattern, To).c_str());
    for (PIcalComponent c = Lib.icalcomponent_get_first_component(root, IcalVEventKind); c;
         c = Lib.icalcomponent_get_next_component(root, IcalVEventKind))
        Lib.icalcomponent_foreach_recurrence(c, start, end, CollectSpan, &spans);
    Lib.icalcomponent_free(root);
    return spans.size();
}

// One case in this process, with the reader or with the bare loop; the figures go to Out.
int RunCase(int Index, bool Bare, int Out)
{
    const TCase &c = Cases[Index];
    const std::string text = c.Make();
    TIcalLibrary lib(QuilloraNativeLibDir());
    const TDateTime from = EncodeDate(2000, 1, 1);
    const TDateTime to = IncMinutes(from, std::int64_t(c.RangeDays) * 1440 + c.RangeHours * 60);
    TFigures figures;
    figures.Ms = 1e300;
    for (int run = 0; run < c.Runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        try {
            figures.Count = Bare
                                ? BareLibicalLoop(lib, text, from, to)
                                : ParseCalendarOccurrences(&lib, text, from, to, "guest7@example.com").size();
        } catch (const std::exception &e) {
            std::snprintf(figures.Error, sizeof figures.Error, "%s", e.what());
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        figures.Ms = ms < figures.Ms ? ms : figures.Ms;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    figures.PeakMb = usage.ru_maxrss / 1024.0;
    return ::write(Out, &figures, sizeof figures) == sizeof figures ? 0 : 1;
}

// Each run in its own process, so that its peak memory is its own.
bool RunInChild(const char *Self, int Index, bool Bare, TFigures &Figures)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        const std::string index = std::to_string(Index), out = std::to_string(pipeEnds[1]);
        ::execl("/proc/self/exe", Self, "--case", index.c_str(), Bare ? "bare" : "reader", out.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    const bool read = ::read(pipeEnds[0], &Figures, sizeof Figures) == sizeof Figures;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0)
        return RunCase(std::atoi(argv[2]), std::strcmp(argv[3], "bare") == 0, std::atoi(argv[4]));
    std::printf("%-70s %9s %6s %10s %10s %7s %9s %9s %7s\n", "case (each run in its own process)", "text",
                "items", "reader", "bare", "ratio", "reader", "bare", "ratio");
    bool met = true;
    for (int i = 0; i < int(sizeof Cases / sizeof Cases[0]); ++i) {
        const TCase &c = Cases[i];
        TFigures reader, bare;
        if (!RunInChild(argv[0], i, false, reader) || (c.Bare && !RunInChild(argv[0], i, true, bare))) {
            std::printf("%-70s failed\n", c.Name);
            met = false;
            continue;
        }
        if (!c.Bare) {
            // libical alone has no limit to fail at: a year of seconds takes it about a minute.
            std::printf("%-70s %6.1f KB %6zu %7.1f ms %10s %7s %6.1f MB  %s\n", c.Name,
                        c.Make().size() / 1024.0, reader.Count, reader.Ms, "-", "", reader.PeakMb,
                        reader.Error);
            continue;
        }
        const double timeRatio = reader.Ms / bare.Ms, memoryRatio = reader.PeakMb / bare.PeakMb;
        std::printf("%-70s %6.1f KB %6zu %7.1f ms %7.1f ms %6.2fx %6.1f MB %6.1f MB %6.2fx%s%s\n", c.Name,
                    c.Make().size() / 1024.0, reader.Count, reader.Ms, bare.Ms, timeRatio, reader.PeakMb,
                    bare.PeakMb, memoryRatio, reader.Error[0] ? "  " : "", reader.Error);
        if (c.TimeTarget > 0) {
            const bool ok = timeRatio <= c.TimeTarget;
            std::printf("    target: time within %.1fx of the bare loop: %s\n", c.TimeTarget,
                        ok ? "met" : "MISSED");
            met = met && ok;
        }
        if (c.MemoryTarget > 0) {
            const bool ok = memoryRatio < c.MemoryTarget;
            std::printf("    target: peak memory under %.1fx of the bare loop: %s\n", c.MemoryTarget,
                        ok ? "met" : "MISSED");
            met = met && ok;
        }
    }
    std::printf("%s\n", met ? "all targets met" : "some targets missed");
    return 0;
}
