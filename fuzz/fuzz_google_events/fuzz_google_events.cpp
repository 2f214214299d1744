// libFuzzer target: the reader of one page of a Google event listing, which reads whatever the
// server sends, from the reply text to the occurrences. Run with
// ./fuzz/run.sh fuzz_google_events [seconds].
#include "uCalendarDateTime.h"
#include "uGoogleCalendarEvents.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A zone with offsets of its own and clock changes, so that local conversions take both ways.
    setenv("TZ", "America/St_Johns", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char *>(Data), Size);
    TCalendarOccurrences Occurrences;
    try {
        ReadGoogleEventPage(ParseGoogleJson(Text), Occurrences);
    } catch (const std::exception &) {
        return 0; // every refusal is a sentence
    }
    for (const TCalendarOccurrence &O : Occurrences) {
        // What the reader gives must hold what the cache relies on.
        if (O.Uid.empty() || O.ResourceUrl != O.Uid || O.Participants.empty())
            std::abort();
        if (O.AllDay && (O.StartTime != DateOf(O.StartTime) || O.EndTime != DateOf(O.EndTime)))
            std::abort();
        if (!O.Reminders.empty() && O.Reminders.str().front() != '[')
            std::abort();
    }
    return 0;
}
