// Feeds arbitrary text to the iCalendar readers: events over two ranges, the alarm reader and
// the task reader. Any crash, sanitizer report, leak or hang is a finding; the readers' own
// sentences (exceptions) are the expected way to refuse bad input.

#include "IcalFuzzSupport.h"
#include "uCalendarIcal.h"
#include "uCalendarReminders.h"
#include "uTaskData.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

TIcalLibrary &Lib()
{
    return FuzzIcalLibrary();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::string text(reinterpret_cast<const char *>(Data), Size);
    const TDateTime from = EncodeDate(2023, 1, 1);
    try {
        ParseCalendarOccurrences(&Lib(), text, from, EncodeDate(2026, 1, 1), "me@example.com");
    } catch (const ECalendarData &) {
    }
    try {
        ParseCalendarOccurrences(&Lib(), text, EncodeDate(1969, 12, 31), EncodeDate(1970, 1, 2), "");
    } catch (const ECalendarData &) {
    }
    ReadCalendarReminders(ParseIcalReminders(text));
    FormatCalendarReminders(ParseIcalReminders(text));
    try {
        ParseIcalTasks(text, "list", "List", "me", &Lib());
    } catch (const std::runtime_error &) {
    }
    return 0;
}
