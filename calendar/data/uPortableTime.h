#pragma once

// The three C-library time functions the calendar uses to go between local wall-clock time and
// Unix seconds, and the two conversions built on them. Thread-safe.

#include "uCalendarDateTime.h"

#include <cstdint>
#include <ctime>

// localtime_r: nullptr on failure, else Tm.
std::tm *QuilloraLocalTime(const std::int64_t *Time, std::tm *Tm);
// mktime: local wall-clock fields to Unix seconds; -1 on failure. Normalises Tm as mktime does.
std::int64_t QuilloraMakeTime(std::tm *Tm);
// time: the current Unix seconds.
std::int64_t QuilloraCurrentTime();

// Unix seconds as local wall-clock time in whole seconds (a leap second reads as :59); false when
// the C library cannot convert them or the local date lies outside the calendar's years.
bool TryUnixToLocalDateTime(std::int64_t UnixSeconds, TDateTime &Value);
// Local wall-clock time (to the second) as Unix seconds; false when the C library fails, or when
// that local time does not exist because a clock change skips it (mktime moves such a time, and
// the result read back differs in its date, hour or minute). A time that occurs twice gives the
// instant the C library chooses.
bool TryLocalDateTimeToUnix(TDateTime Value, std::int64_t &UnixSeconds);
// A local wall-clock minute of Date (0..1440, 1440 being the next midnight) as Unix seconds.
// Raises std::runtime_error "Invalid event time." for a minute outside 0..1440 and "That local
// time does not exist. Choose another time." for a minute in a daylight-saving gap.
std::int64_t LocalToUtcSeconds(TDateTime Date, std::int32_t Minute);
