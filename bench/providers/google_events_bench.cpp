// Google event listing figures: 50,000 events of fixture JSON in 20 pages of 2,500 (as Google
// sends them) read into occurrences, one page's document at a time as the client does, against
// the bare baseline of nlohmann's parse of the same texts (the same ordered_json type, each
// document dropped after its page). Prints the median time of each over five runs, the peak heap
// above the texts themselves (every operator new of this binary is counted), and the ratios:
// time within 2x of the bare parse, peak memory under 4x the text size.
#include "uBenchHeapCount.h"
#include "uGoogleCalendarEvents.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{

constexpr int Pages = 20;
constexpr int EventsPerPage = 2500;

// One event as Google sends it: a meeting with guests, reminders, a Meet link, a description;
// every fifth an instance of a series, every seventh all day, every eleventh cancelled.
std::string FixtureEvent(int N)
{
    const int Day = 1 + N % 28;
    const int Hour = 7 + N % 12;
    char Date[16];
    std::snprintf(Date, sizeof Date, "2025-03-%02d", Day);
    const std::string Id = "evt" + std::to_string(N) + "q4m2k8r1";
    std::string Times;
    if (N % 7 == 0) {
        char End[16];
        std::snprintf(End, sizeof End, "2025-03-%02d", Day + 1);
        Times = std::string(R"("start":{"date":")") + Date + R"("},"end":{"date":")" + End + R"("})";
    } else {
        char Start[64], End[64];
        std::snprintf(Start, sizeof Start, "%sT%02d:00:00+01:00", Date, Hour);
        std::snprintf(End, sizeof End, "%sT%02d:45:00+01:00", Date, Hour);
        Times = std::string(R"("start":{"dateTime":")") + Start +
                R"(","timeZone":"Europe/Berlin"},"end":{"dateTime":")" + End +
                R"(","timeZone":"Europe/Berlin"})";
    }
    std::string Event =
        R"({"kind":"calendar#event","etag":"\"33)" + std::to_string(1000000 + N) + R"(\"","id":")" + Id +
        R"(","status":")" + (N % 11 == 0 ? "cancelled" : "confirmed") +
        R"(","htmlLink":"https://www.google.com/calendar/event?eid=)" + Id +
        R"(","created":"2024-11-02T10:11:12.000Z","updated":"2025-01-05T08:09:10.123Z","summary":"Project sync )" +
        std::to_string(N) +
        R"(","description":"Agenda: status of the release, open questions, next steps.",)"
        R"("location":"Room 4.2","creator":{"email":"ann@example.com","self":true},)"
        R"("organizer":{"email":"ann@example.com","self":true},)" +
        Times;
    if (N % 5 == 0)
        Event += R"(,"recurringEventId":"series)" + std::to_string(N / 100) + R"(")";
    Event +=
        R"(,"iCalUID":")" + Id +
        R"(@google.com","sequence":0,"attendees":[)"
        R"({"email":"ann@example.com","organizer":true,"self":true,"responseStatus":"accepted"},)"
        R"({"email":"bob@example.com","displayName":"Bob Baker","responseStatus":"tentative"},)"
        R"({"email":"cy@example.com","responseStatus":"needsAction"}],)"
        R"("hangoutLink":"https://meet.google.com/abc-defg-hij","conferenceData":{"entryPoints":[)"
        R"({"entryPointType":"video","uri":"https://meet.google.com/abc-defg-hij","label":"meet.google.com/abc-defg-hij"},)"
        R"({"entryPointType":"phone","uri":"tel:+49-30-1234567","label":"+49 30 1234567","pin":"123456789"}],)"
        R"("conferenceSolution":{"key":{"type":"hangoutsMeet"},"name":"Google Meet"},"conferenceId":"abc-defg-hij"},)"
        R"("reminders":{"useDefault":)" +
        std::string(
            N % 2
                ? "true}"
                : R"(false,"overrides":[{"method":"popup","minutes":10},{"method":"email","minutes":60}]})") +
        R"(,"eventType":"default"})";
    return Event;
}

std::vector<std::string> FixturePages()
{
    std::vector<std::string> Result;
    for (int Page = 0; Page < Pages; ++Page) {
        std::string Text = R"({"kind":"calendar#events","summary":"Ann","timeZone":"Europe/Berlin",)"
                           R"("defaultReminders":[{"method":"popup","minutes":30}],)";
        if (Page + 1 < Pages)
            Text += R"("nextPageToken":"CigKGjRlZ2ZwZ)" + std::to_string(Page) + R"(",)";
        Text += R"("items":[)";
        for (int I = 0; I < EventsPerPage; ++I)
            Text += (I ? "," : "") + FixtureEvent(Page * EventsPerPage + I);
        Text += "]}";
        Result.push_back(std::move(Text));
    }
    return Result;
}

struct TRun {
    double Seconds = 0;
    long long PeakAbove = 0; // peak heap bytes above what was live before the run
    std::size_t Count = 0;
};

template <class TWork> TRun Measure(TWork Work)
{
    TRun Run;
    const long long Before = LiveBytes.load();
    PeakBytes.store(Before);
    const auto Start = std::chrono::steady_clock::now();
    Run.Count = Work();
    Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Run.PeakAbove = PeakBytes.load() - Before;
    return Run;
}

TRun Median(std::vector<TRun> Runs)
{
    std::sort(Runs.begin(), Runs.end(), [](const TRun &A, const TRun &B) { return A.Seconds < B.Seconds; });
    return Runs[Runs.size() / 2];
}

} // namespace

int main()
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const std::vector<std::string> Texts = FixturePages();
    std::size_t TextBytes = 0;
    for (const std::string &Text : Texts)
        TextBytes += Text.size();

    std::vector<TRun> Bare, Ours;
    for (int Round = 0; Round < 5; ++Round) {
        Bare.push_back(Measure([&] {
            std::size_t Items = 0;
            for (const std::string &Text : Texts)
                Items += TGoogleJson::parse(Text)["items"].size();
            return Items;
        }));
        Ours.push_back(Measure([&] {
            TCalendarOccurrences Occurrences;
            for (const std::string &Text : Texts)
                ReadGoogleEventPage(ParseGoogleJson(Text), Occurrences);
            return Occurrences.size();
        }));
    }
    const TRun B = Median(Bare);
    const TRun O = Median(Ours);
    const double MiB = 1024.0 * 1024.0;
    std::printf("Google listing, %d events in %d pages, %.1f MiB of JSON\n", Pages * EventsPerPage, Pages,
                TextBytes / MiB);
    std::printf("  bare nlohmann parse:      %8.1f ms, peak heap %7.1f MiB (%zu items)\n", B.Seconds * 1000,
                B.PeakAbove / MiB, B.Count);
    std::printf("  parse and map to events:  %8.1f ms, peak heap %7.1f MiB (%zu occurrences)\n",
                O.Seconds * 1000, O.PeakAbove / MiB, O.Count);
    std::printf("  time ratio to the bare parse: %.2fx (target within 2x)\n", O.Seconds / B.Seconds);
    std::printf("  peak heap / text size: %.2fx (target under 4x)\n",
                static_cast<double>(O.PeakAbove) / TextBytes);
    return 0;
}
