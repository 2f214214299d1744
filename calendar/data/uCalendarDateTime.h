#pragma once

// Date-time values of the calendar: TDateTime is a day count from 1899-12-30 with the time of
// day as the fraction (local wall-clock time unless a field says UTC). Every conversion between
// those numbers and calendar fields goes through this unit, so that all code rounds the same
// way: decoding rounds to the nearest millisecond, which keeps 09:30 from reading back as
// 09:29:59.999. Before 1899-12-30 the fraction counts forward from the day's midnight, as in
// -1.25 = 1899-12-29 06:00.

#include <cstdint>
#include <stdexcept>
#include <string>

using TDateTime = double;

class EDateTimeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Calendar fields of one date-time value. MilliSecond is 0..999.
struct TDateTimeParts {
    std::int32_t Year = 1899;
    std::int32_t Month = 12;
    std::int32_t Day = 30;
    std::int32_t Hour = 0;
    std::int32_t Minute = 0;
    std::int32_t Second = 0;
    std::int32_t MilliSecond = 0;
};

constexpr double MinutesPerDay = 1440.0;
constexpr double SecondsPerDay = 86400.0;
// The Unix epoch (1970-01-01) as a day number.
constexpr double UnixDateDelta = 25569.0;

bool IsLeapYear(std::int32_t Year);
// 28..31; 0 for a month outside 1..12.
std::int32_t DaysInMonth(std::int32_t Year, std::int32_t Month);

// Years 1..9999. The Try forms answer false for fields out of range; the others raise
// EDateTimeError ("Invalid date." / "Invalid time."), as does every routine below given a value
// outside those years, NaN or infinity.
bool TryEncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day, TDateTime &Value);
bool TryEncodeTime(std::int32_t Hour, std::int32_t Minute, std::int32_t Second, std::int32_t MilliSecond,
                   TDateTime &Value);
bool TryEncodeDateTime(const TDateTimeParts &Parts, TDateTime &Value);
TDateTime EncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day);
TDateTime EncodeDateTime(std::int32_t Year, std::int32_t Month, std::int32_t Day, std::int32_t Hour,
                         std::int32_t Minute, std::int32_t Second = 0, std::int32_t MilliSecond = 0);

// Rounded to the nearest millisecond first, so 23:59:59.9996 is the next day's midnight.
TDateTimeParts DecodeDateTime(TDateTime Value);
void DecodeDate(TDateTime Value, std::int32_t &Year, std::int32_t &Month, std::int32_t &Day);

// Midnight of the value's day (after rounding).
TDateTime DateOf(TDateTime Value);
// Hour * 60 + minute of the value's time of day (after rounding; seconds dropped): 0..1439.
std::int32_t MinuteOfDay(TDateTime Value);
// Day + Minutes minutes (Minutes may be 1440 or more, or negative).
TDateTime IncMinutes(TDateTime Day, std::int64_t Minutes);
// 1 = Sunday .. 7 = Saturday.
std::int32_t DayOfWeek(TDateTime Value);
// ISO day of the week: 1 = Monday .. 7 = Sunday.
std::int32_t IsoDayOfWeek(TDateTime Value);
// The same day and time Months calendar months later (or earlier); a day beyond the target
// month's end becomes its last day.
TDateTime IncMonth(TDateTime Value, std::int32_t Months);
// Midnight of the first day of the value's month.
TDateTime FirstOfMonth(TDateTime Value);
// Whole days from A's day to B's day.
std::int64_t DaysBetween(TDateTime A, TDateTime B);

// Unix seconds <-> day numbers of the same clock (UTC on both sides, or local on both sides).
TDateTime UnixToDateTime(std::int64_t UnixSeconds);
std::int64_t DateTimeToUnix(TDateTime Value);

// The local wall-clock time now and today's midnight (from the C library's local time).
TDateTime LocalNow();
TDateTime LocalToday();

// Text made with the calendar's format patterns, English names:
//   "yyyy" year, "yy" two-digit year, "m"/"mm" month (minutes right after an "h"/"hh" token),
//   "mmm"/"mmmm" short/full month name, "d"/"dd" day, "ddd"/"dddd" short/full day name,
//   "h"/"hh" hour (1-12 when "am/pm" is in the pattern), "n"/"nn" minutes, "s"/"ss" seconds,
//   "am/pm" the text am or pm in the pattern's letter case, text in double quotes copied as it
//   is; every other character is copied.
std::string FormatDateTime(const std::string &Pattern, TDateTime Value);

// The cache's day text, "yyyy-mm-dd".
std::string CalendarDayText(TDateTime Value);
// Stamp text: local date and time as "yyyy-mm-dd" "T" "hh:nn:ss" (19 characters, 24-hour clock).
std::string CalendarStampText(TDateTime Value);
// Accepts exactly the 19-character stamp form with a valid date and time.
bool TryParseCalendarStamp(const std::string &Text, TDateTime &Value);
// Accepts exactly "yyyy-mm-dd" with a valid date.
bool TryParseCalendarDay(const std::string &Text, TDateTime &Value);
