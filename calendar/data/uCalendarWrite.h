#pragma once

// Writing iCalendar objects for new events. Text only, no libical: a single event in UTC, a
// recurring one in local time with a TZID and the zone's VTIMEZONE copied from the bundled zone
// folder, and a folded DESCRIPTION line added afterwards. Lines end with CR LF; text values are
// escaped. Every refusal is a std::runtime_error with a sentence for the user.

#include "uCalendarDateTime.h"
#include "uPortableTime.h"

#include <cstdint>
#include <string>

// The UTC form ("yyyymmddThhnnssZ") of a local wall-clock minute of Date (0..1440, 1440 being
// the next midnight). Raises "Invalid event time." for a minute outside 0..1440 and "That local
// time does not exist. Choose another time." for a minute in a daylight-saving gap.
std::string LocalToUtcStamp(TDateTime Date, std::int32_t Minute);
// Unix seconds in the UTC stamp form.
std::string UtcStamp(std::int64_t UnixSeconds);
// The local wall-clock stamp of a minute, written with a TZID: yyyymmdd "T" hhnn "00", 1440 as
// 00:00 of the next day; a minute in a daylight-saving gap is refused as by LocalToUtcStamp.
std::string LocalICalStamp(TDateTime Date, std::int32_t Minute);
// The current UTC time in the same form.
std::string CurrentUtcStamp();
// Backslash, ";" and "," escaped, and every line break (CR LF, LF or CR) written as "\n".
std::string EscapeICalText(const std::string &Text);

// A new single event from StartMinute to EndMinute of Date, written in UTC.
std::string NewCalendarEvent(const std::string &Uid, const std::string &Summary, TDateTime Date,
                             std::int32_t StartMinute, std::int32_t EndMinute);
// A new recurring event in TimeZone (an IANA name; "UTC" and "Etc/UTC" write UTC times and no
// VTIMEZONE). RRuleLine comes from RecurrenceIcalRule; NativeDir is the native-library folder
// that holds "libical-zoneinfo".
std::string NewRecurringCalendarEvent(const std::string &Uid, const std::string &Summary, TDateTime Date,
                                      std::int32_t StartMinute, std::int32_t EndMinute,
                                      const std::string &RRuleLine, const std::string &TimeZone,
                                      const std::string &NativeDir);
// The UNTIL value of a series that ends on Date: local 23:59:59 of that day in UTC.
std::string RecurrenceUntilUtc(TDateTime Date);
// Ics with a DESCRIPTION line, folded at 75 octets on character boundaries, as the last
// property of its event. A description whose line would be longer than the reader takes is
// refused ("The event description is too long.").
std::string AddNewEventDescription(const std::string &Ics, const std::string &Description);
