// Prints the time and the peak heap of reading Microsoft Graph event pages into occurrences
// (ReadMicrosoftEventPage) beside nlohmann's bare parse of the same text (the library alone
// building its tree, no mapping), and their ratios: 50,000 events in 500 pages of 100, and one
// page just under the 32 MiB reply limit. Heap bytes are counted by this program's operator new.
#include "uBenchHeapCount.h"
#include "uCurlRuntime.h"
#include "uMicrosoftGraphJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using TClock = std::chrono::steady_clock;

// One event as Graph sends it for a work calendar, about 2 KB.
std::string EventText(int N)
{
    // The number goes into the etag, the id, the subject and both links, so events with different
    // numbers differ in id and text.
    const std::string I = std::to_string(N);
    // The day runs from 10 to 27, so it has two digits and exists in March: N = 17 gives 27, and N
    // = 18 starts again at 10.
    const std::string Day = std::to_string(10 + N % 18);
    return R"({"@odata.etag":"W/\"DwAAABYAAAB)" + I + R"(\"","id":"AAMkAGI2TG93AAA=)" + I +
           R"(","createdDateTime":"2024-02-01T08:00:00.1234567Z","lastModifiedDateTime":"2024-02-02T08:00:00.1234567Z",)"
           R"("originalStartTimeZone":"W. Europe Standard Time","originalEndTimeZone":"W. Europe Standard Time",)"
           R"("reminderMinutesBeforeStart":15,"isReminderOn":true,"hasAttachments":false,"subject":"Planning )" +
           I +
           R"(","bodyPreview":"Agenda: review the plan, decide the next steps and the owners.","importance":"normal",)"
           R"("sensitivity":"normal","isAllDay":false,"isCancelled":false,"isOrganizer":false,"seriesMasterId":null,)"
           R"("showAs":"busy","type":"singleInstance","webLink":"https://outlook.office365.com/owa/?itemid=AAMkAGI2TG93AAA%3D)" +
           I +
           R"(&exvsurl=1&path=/calendar/item","onlineMeetingUrl":null,"isOnlineMeeting":true,"onlineMeetingProvider":"teamsForBusiness",)"
           R"("responseStatus":{"response":"accepted","time":"2024-02-03T08:00:00Z"},"body":{"contentType":"html",)"
           R"("content":"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body><p>Agenda: review the plan, decide the next steps and the owners.</p></body></html>"},)"
           R"("start":{"dateTime":"2024-03-)" +
           Day +
           R"(T08:00:00.0000000","timeZone":"UTC"},)"
           R"("end":{"dateTime":"2024-03-)" +
           Day +
           R"(T09:00:00.0000000","timeZone":"UTC"},)"
           R"("location":{"displayName":"Room 4","locationType":"default","uniqueIdType":"unknown"},)"
           R"("attendees":[{"type":"required","status":{"response":"accepted","time":"0001-01-01T00:00:00Z"},"emailAddress":{"name":"Ann Example","address":"ann@contoso.example"}},)"
           R"({"type":"required","status":{"response":"none","time":"0001-01-01T00:00:00Z"},"emailAddress":{"name":"Bob Example","address":"bob@contoso.example"}},)"
           R"({"type":"optional","status":{"response":"tentativelyAccepted","time":"0001-01-01T00:00:00Z"},"emailAddress":{"name":"Cy Example","address":"cy@contoso.example"}}],)"
           R"("organizer":{"emailAddress":{"name":"Dee Example","address":"dee@contoso.example"}},)"
           R"("onlineMeeting":{"joinUrl":"https://teams.microsoft.com/l/meetup-join/19%3ameeting_)" +
           I + R"(%40thread.v2/0","conferenceId":"123456789","tollNumber":"+49 30 12345678"}})";
}

// Pages of Count events each (numbered from First), the last one with no next link.
std::string PageText(int First, int Count, bool Last, std::size_t Limit = 0)
{
    // With a Limit of 0 the page holds exactly Count events. With another Limit, Count is ignored
    // and events are added until the next one might not fit, which leaves the page short of the
    // limit by less than one event and 200 bytes.
    std::string Text =
        R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata#users('me')/calendars('x')/calendarView","value":[)";
    // Under a limit this condition stays true, so the break below is the sole way out.
    for (int N = First; Limit ? true : N < First + Count; ++N) {
        std::string Event = EventText(N);
        // The 200 bytes are reserved for what is still to be appended: the comma, the closing
        // brackets and, on a page that is not the last, the next link of roughly 90 bytes. The
        // finished text therefore does not pass Limit.
        if (Limit && Text.size() + Event.size() + 200 > Limit)
            break;
        // Only the opening of the array ends in a bracket, since an event ends in a brace. The
        // first event thus gets no comma and the later ones do, even when First is not 0.
        if (Text.back() != '[')
            Text += ',';
        Text += Event;
    }
    Text += "]";
    if (!Last)
        Text +=
            R"(,"@odata.nextLink":"https://graph.microsoft.com/v1.0/me/calendars/x/calendarView?$skip=1")";
    return Text + "}";
}

// The time is a median while the peak is the highest of the rounds, so the two may come from
// different rounds.
struct TFigures {
    double Milliseconds = 0;
    std::size_t PeakBytes = 0; // above what was held before
};

// Rounds must be at least 1, because the middle element is read without a check. The callers pass
// odd numbers, which give a true median: index 2 of 5 sorted times, index 1 of 3.
template <class TWork> TFigures Measure(TWork &&Work, int Rounds)
{
    std::vector<double> Times;
    std::size_t Peak = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        const long long Before = LiveBytes.load();
        // The peak only rises by itself, so each round sets it back to the bytes held now.
        // Otherwise a higher peak from earlier work would be reported for this round. It also
        // keeps the difference below from going negative before the cast to an unsigned type.
        PeakBytes.store(Before);
        const auto Start = TClock::now();
        Work();
        // The clock is read before push_back runs, so growth of the vector is not timed.
        Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
        Peak = std::max(Peak, static_cast<std::size_t>(PeakBytes.load() - Before));
    }
    std::sort(Times.begin(), Times.end());
    return {Times[Times.size() / 2], Peak};
}

// TextBytes and the bare time are divisors and must not be 0. The casts to double keep the ratio
// of two byte counts from being cut to a whole number.
void Report(const char *Case, std::size_t TextBytes, std::size_t Events, const TFigures &Ours,
            const TFigures &Bare)
{
    const double MiB = 1024.0 * 1024.0;
    std::printf("%s: %.1f MiB of text, %zu events\n", Case, TextBytes / MiB, Events);
    std::printf("  reader     %8.1f ms, peak heap %7.1f MiB (%.2fx text)\n", Ours.Milliseconds,
                Ours.PeakBytes / MiB, static_cast<double>(Ours.PeakBytes) / TextBytes);
    std::printf("  bare parse %8.1f ms, peak heap %7.1f MiB (%.2fx text)\n", Bare.Milliseconds,
                Bare.PeakBytes / MiB, static_cast<double>(Bare.PeakBytes) / TextBytes);
    // The texts were allocated before Measure took its baseline, so the reader's peak leaves them
    // out, and the last figure adds them back. A peak of 96 MiB on 32 MiB of text prints 3.00x,
    // and 4.00x with the text included.
    std::printf(
        "  ratio: time %.2fx the bare parse (target within 2x); reader peak %.2fx text (target under 4x, "
        "text included: %.2fx)\n",
        Ours.Milliseconds / Bare.Milliseconds, static_cast<double>(Ours.PeakBytes) / TextBytes,
        static_cast<double>(Ours.PeakBytes + TextBytes) / TextBytes);
}

} // namespace

int main()
{
    // 50,000 events in 500 pages of 100.
    std::vector<std::string> Pages;
    std::size_t Bytes = 0;
    for (int Page = 0; Page < 500; ++Page) {
        // Page 499 covers events 49,900 to 49,999 and is the one page without a next link.
        Pages.push_back(PageText(Page * 100, 100, Page == 499));
        Bytes += Pages.back().size();
    }
    std::size_t Count = 0;
    const TFigures Ours = Measure(
        [&] {
            // The occurrences belong to one round and are freed before the next takes its
            // baseline. Within the round they pile up over the pages, so the peak includes the
            // whole result.
            TCalendarOccurrences Occurrences;
            for (const std::string &Text : Pages)
                ReadMicrosoftEventPage(Text, Occurrences);
            // Taken out by reference because the occurrences die with the round. The report shows
            // the value of the last round.
            Count = Occurrences.size();
        },
        5);
    // The bare baseline parses each page and drops its tree: parsing alone, no mapping.
    const TFigures Bare = Measure(
        [&] {
            for (const std::string &Text : Pages)
                nlohmann::json Tree = nlohmann::json::parse(Text);
        },
        5);
    Report("50,000 events in 500 pages", Bytes, Count, Ours, Bare);
    // Frees the page texts before the large page is built. The figures do not depend on it, since
    // Measure subtracts whatever is still held.
    Pages.clear();

    // One page just under the reply limit.
    const std::string Large = PageText(0, 0, true, MaxReplyBytes);
    // Count can be overwritten here because the first report has already been printed.
    const TFigures OursLarge = Measure(
        [&] {
            TCalendarOccurrences Occurrences;
            ReadMicrosoftEventPage(Large, Occurrences);
            Count = Occurrences.size();
        },
        3);
    const TFigures BareLarge = Measure([&] { nlohmann::json Tree = nlohmann::json::parse(Large); }, 3);
    Report("one page under 32 MiB", Large.size(), Count, OursLarge, BareLarge);
    return 0;
}
