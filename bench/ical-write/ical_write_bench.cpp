// Writer figures against a bare baseline in the same run: libical alone parsing and serialising
// the same object (what any change costs at the least). Prints milliseconds and the ratio; the
// target is at most 1.5. The process runs in Europe/Berlin, the zone the objects are written in.

#include "uCalendarChange.h"
#include "uCalendarIcal.h"
#include "uCalendarRecurringChange.h"
#include "uCalendarWrite.h"
#include "uPaths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{

double Milliseconds(const std::function<void()> &Work, int Rounds)
{
    std::vector<double> times;
    for (int i = 0; i < Rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// libical alone: parse, serialise, free.
void Bare(const TIcalLibrary &Lib, const std::string &Text)
{
    PIcalComponent root = Lib.icalcomponent_new_from_string(Text.c_str());
    if (!root || Lib.ComponentText(root).empty())
        std::abort();
    Lib.icalcomponent_free(root);
}

void Report(const char *Name, double Ours, double Baseline, std::size_t Size)
{
    std::printf("%-58s %8.2f ms  bare libical %8.2f ms  ratio %.2f  (%zu bytes)\n", Name, Ours, Baseline,
                Ours / Baseline, Size);
}

std::string Stamp(TDateTime Day, int Minute)
{
    return FormatDateTime("yyyymmdd", Day) + "T" + (Minute / 60 < 10 ? "0" : "") +
           std::to_string(Minute / 60) + (Minute % 60 < 10 ? "0" : "") + std::to_string(Minute % 60) + "00";
}

} // namespace

int main()
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    TIcalLibrary lib(QuilloraNativeLibDir());
    const TDateTime first = EncodeDate(2020, 1, 6);
    const std::vector<std::string> me = {"mailto:me@example.org"};

    // A daily series of 5,000 instances at 10:00 with 500 overrides (every tenth instance two
    // hours later), attendees and an alarm, as a busy shared calendar holds it.
    std::string series = NewRecurringCalendarEvent("bench-series@quillora", "Daily sync", first, 600, 660,
                                                   "RRULE:FREQ=DAILY;INTERVAL=1;COUNT=5000", "Europe/Berlin",
                                                   QuilloraNativeLibDir());
    series = AddCalendarGuests(lib, series, "", me, {"ann@example.com", "bob@example.com", "me@example.org"},
                               true);
    const std::string attendees = "ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.com\r\n"
                                  "ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:me@example.org\r\n";
    std::string overrides;
    for (int i = 0; i < 500; ++i) {
        const TDateTime day = first + 10 * i;
        overrides += "BEGIN:VEVENT\r\nUID:bench-series@quillora\r\nDTSTAMP:20200101T000000Z\r\n"
                     "RECURRENCE-ID;TZID=Europe/Berlin:" +
                     Stamp(day, 600) + "\r\nDTSTART;TZID=Europe/Berlin:" + Stamp(day, 720) +
                     "\r\nDTEND;TZID=Europe/Berlin:" + Stamp(day, 780) + "\r\nSUMMARY:Daily sync (moved " +
                     std::to_string(i) + ")\r\n" + attendees + "SEQUENCE:1\r\nEND:VEVENT\r\n";
    }
    series.insert(series.rfind("END:VCALENDAR"), overrides);
    if (ParseCalendarOccurrences(&lib, series, first, first + 5001, "").size() != 5000)
        std::abort();

    // An instance without override (the 2,503rd) and one with (the 2,501st, moved to 12:00).
    const TDateTime plain = first + 2503, overridden = first + 2500;
    const std::string plainKey = std::to_string(LocalToUtcSeconds(plain, 600));
    const std::string overriddenKey = std::to_string(LocalToUtcSeconds(overridden, 600));
    const int rounds = 15;
    const double bare = Milliseconds([&] { Bare(lib, series); }, rounds);
    std::string out;
    const double move = Milliseconds(
        [&] {
            out = ChangeRecurringOccurrence(lib, series, "bench-series@quillora", plainKey, plain, 600, 660,
                                            "Moved", plain, 900, 960, false, true);
        },
        rounds);
    Report("move one instance of 5,000 with 500 overrides", move, bare, series.size());
    const double again = Milliseconds(
        [&] {
            out = ChangeRecurringOccurrence(lib, series, "bench-series@quillora", overriddenKey, overridden,
                                            720, 780, "Moved again", overridden, 900, 960, false, true);
        },
        rounds);
    Report("move an overridden instance of the same series", again, bare, series.size());
    const double answer = Milliseconds(
        [&] {
            out = SetRecurringCalendarResponse(lib, series, "bench-series@quillora", plainKey, plain, 600,
                                               660, "Daily sync", "me@example.org", "ACCEPTED");
        },
        rounds);
    Report("answer one instance of the same series", answer, bare, series.size());

    // The same series ended by UNTIL: the reader that proves the instance is still there can
    // start its walk near the instance instead of counting from the first one.
    std::string untilSeries = series;
    const std::string count = "COUNT=5000";
    untilSeries.replace(untilSeries.find(count), count.size(),
                        "UNTIL=" + UtcStamp(LocalToUtcSeconds(first + 4999, 600)));
    const double untilBare = Milliseconds([&] { Bare(lib, untilSeries); }, rounds);
    const double untilMove = Milliseconds(
        [&] {
            out = ChangeRecurringOccurrence(lib, untilSeries, "bench-series@quillora", plainKey, plain, 600, 660,
                                            "Moved", plain, 900, 960, false, true);
        },
        rounds);
    Report("the same, the series ended by UNTIL instead of COUNT", untilMove, untilBare, untilSeries.size());

    // A new daily series of 20,000 instances with a description and guests, as the view writes it.
    const std::string description(2000, 'd');
    const auto writeSeries = [&] {
        std::string text = NewRecurringCalendarEvent("bench-new@quillora", "Long series", first, 540, 600,
                                                     "RRULE:FREQ=DAILY;INTERVAL=1;COUNT=20000",
                                                     "Europe/Berlin", QuilloraNativeLibDir());
        text = AddNewEventDescription(text, description);
        return AddCalendarGuests(lib, text, "", me, {"ann@example.com", "bob@example.com"}, true);
    };
    const std::string written = writeSeries();
    const double write = Milliseconds([&] { out = writeSeries(); }, 200);
    const double writeBare = Milliseconds([&] { Bare(lib, written); }, 200);
    Report("write a new 20,000-instance series", write, writeBare, written.size());
    return 0;
}
