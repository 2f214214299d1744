#pragma once

// The checks an iCalendar text passes before libical sees it. libical has no limits of its own:
// deep nesting overflows the stack of its serialiser, a huge content line costs it quadratic
// time and a time zone full of sub-components or of frequent rules hangs its zone expansion.
// The same pass makes line ends and UTF-8 regular, so that libical reads what a person reads.

#include "uCalendarRecords.h"

#include <string>
#include <string_view>

// Limits of one calendar object.
constexpr int MaxIcalNesting = 16;                      // BEGIN blocks inside each other
constexpr std::size_t MaxIcalContentLine = 1024 * 1024; // bytes of one unfolded line
constexpr int MaxIcalTimeZoneParts = 1000;              // STANDARD and DAYLIGHT blocks

// One calendar object refused whole before it is read; the synchronisation skips that object
// and goes on with the others of its calendar.
class ECalendarObjectRefused : public ECalendarData
{
public:
    ECalendarObjectRefused() : ECalendarData("The server returned invalid calendar data.") {}
};

// The text unfolded, one content line per CR LF (a bare CR, LF or CR CR LF each end one line),
// each invalid UTF-8 sequence replaced by U+FFFD. Raises ECalendarObjectRefused when the text
// nests deeper than MaxIcalNesting, holds a line longer than MaxIcalContentLine, more than
// MaxIcalTimeZoneParts sub-components in its time zones, or a time-zone rule more frequent than
// monthly.
std::string PrepareIcalText(std::string_view Text);
