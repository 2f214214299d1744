// libFuzzer target: the reader of one page of a Microsoft Graph calendarView listing, which reads
// whatever the service (or whoever answers in its place) sends. Run with
// ./fuzz/run.sh fuzz_graph_event_page [seconds].
#include "uMicrosoftGraphJson.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char *>(Data), Size);
    TCalendarOccurrences Occurrences(2); // what earlier pages gave
    try {
        ReadMicrosoftEventPage(Text, Occurrences);
    } catch (const std::runtime_error &) {
        // A refused page leaves what earlier pages gave, and nothing of its own.
        if (Occurrences.size() != 2)
            std::abort();
        return 0;
    }
    for (std::size_t I = 2; I < Occurrences.size(); ++I) {
        const TCalendarOccurrence &O = Occurrences[I];
        if (O.Uid.empty() || O.ResourceUrl != O.Uid)
            std::abort();
        // All-day events cover whole days from a midnight.
        if (O.AllDay && (O.StartTime != static_cast<double>(static_cast<std::int64_t>(O.StartTime)) ||
                         O.EndTime < O.StartTime + 1))
            std::abort();
        // The JSON texts the reader writes are JSON arrays.
        for (const TSharedText *Json : {&O.Participants, &O.Reminders, &O.Attachments})
            if (!Json->empty() && !nlohmann::json::accept(Json->str()))
                std::abort();
    }
    return 0;
}
