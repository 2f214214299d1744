// Feeds arbitrary object text to every routine that changes an existing event, with fixed
// sensible arguments (a series "fuzz@quillora" with an instance on 2024-03-07 10:00-11:00 UTC,
// the process pinned to UTC). A refusal is a std::runtime_error with a sentence; any success
// must be text that the writers' own reading accepts again (libical parses it, keeps all of it,
// and it holds an event). Crashes, sanitizer reports, leaks and hangs are findings.

#include "IcalFuzzSupport.h"
#include "uCalendarChange.h"
#include "uCalendarIcal.h"
#include "uCalendarRecurringChange.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace
{

TIcalLibrary &Lib()
{
    return FuzzIcalLibrary();
}

const std::string Uid = "fuzz@quillora";
const std::string Key = "1709805600"; // 2024-03-07T10:00:00Z

void MustReparse(const char *Routine, const std::string &Text)
{
    try {
        TIcalObject object(Lib(), Text);
        if (!Lib().icalcomponent_get_first_component(object.Root, IcalVEventKind))
            throw std::runtime_error("no event");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s succeeded with text that does not read again (%s):\n%s\n", Routine, e.what(),
                     Text.c_str());
        std::abort();
    }
}

void Try(const char *Routine, const std::function<std::string()> &Change)
{
    std::string text;
    try {
        text = Change();
    } catch (const std::runtime_error &) {
        return;
    }
    MustReparse(Routine, text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::string text(reinterpret_cast<const char *>(Data), Size);
    const TIcalLibrary &lib = Lib();
    const TDateTime day = EncodeDate(2024, 3, 7);
    Try("UpdateSimpleCalendarEvent",
        [&] { return UpdateSimpleCalendarEvent(lib, text, "New title", day, 540, 600); });
    Try("MoveSimpleCalendarEvent",
        [&] { return MoveSimpleCalendarEvent(lib, text, day, 600, 660, day + 1, 420); });
    Try("SetCalendarResponse", [&] { return SetCalendarResponse(lib, text, "me@example.org", "ACCEPTED"); });
    Try("AddCalendarGuests", [&] {
        return AddCalendarGuests(lib, text, "me@example.org", {"mailto:me@example.org"}, {"bob@example.com"},
                                 false);
    });
    Try("ChangeRecurringOccurrence", [&] {
        return ChangeRecurringOccurrence(lib, text, Uid, Key, day, 600, 660, "Moved", day + 1, 780, 840,
                                         false, true);
    });
    Try("ChangeRecurringOccurrence (cancel)", [&] {
        return ChangeRecurringOccurrence(lib, text, Uid, Key, day, 600, 660, "Gone", day, 600, 660, true,
                                         true);
    });
    Try("SetRecurringCalendarResponse", [&] {
        return SetRecurringCalendarResponse(lib, text, Uid, Key, day, 600, 660, "Title", "me@example.org",
                                            "TENTATIVE");
    });
    Try("UpdateRecurringCalendarSeries", [&] {
        return UpdateRecurringCalendarSeries(lib, text, Uid, Key, day, 600, 660, "Series", 480, 540, "UTC");
    });
    try {
        CheckSimpleCalendarEvent(lib, text);
    } catch (const std::runtime_error &) {
    }
    try {
        CheckRecurringOccurrence(lib, text, Uid, Key, day, 600, 660);
    } catch (const std::runtime_error &) {
    }
    return 0;
}
