/*
 * Wraps localtime_r, mktime and time with 64-bit seconds and null checks, and builds the
 * conversions between TDateTime and Unix seconds on those wrappers. The way to Unix seconds is
 * checked by converting the result back, and LocalToUtcSeconds turns a failed check into an
 * exception.
 */
#include "uPortableTime.h"

#include <stdexcept>

std::tm *QuilloraLocalTime(const std::int64_t *Time, std::tm *Tm)
{
    if (!Time || !Tm)
        return nullptr;
    const std::time_t Value = static_cast<std::time_t>(*Time);
    return localtime_r(&Value, Tm);
}

std::int64_t QuilloraMakeTime(std::tm *Tm)
{
    if (!Tm)
        return -1;
    return static_cast<std::int64_t>(std::mktime(Tm));
}

std::int64_t QuilloraCurrentTime()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool TryUnixToLocalDateTime(std::int64_t UnixSeconds, TDateTime &Value)
{
    std::tm Tm{};
    if (!QuilloraLocalTime(&UnixSeconds, &Tm))
        return false;
    // tm counts years from 1900 and months from 0, so 124 and 0 become year 2024, month 1.
    return TryEncodeDateTime({Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min,
                              Tm.tm_sec > 59 ? 59 : Tm.tm_sec, 0},
                             Value);
}

bool TryLocalDateTimeToUnix(TDateTime Value, std::int64_t &UnixSeconds)
{
    TDateTimeParts Asked;
    try {
        Asked = DecodeDateTime(Value);
    } catch (const EDateTimeError &) {
        return false;
    }
    std::tm Tm{};
    Tm.tm_year = Asked.Year - 1900;
    Tm.tm_mon = Asked.Month - 1;
    Tm.tm_mday = Asked.Day;
    Tm.tm_hour = Asked.Hour;
    Tm.tm_min = Asked.Minute;
    Tm.tm_sec = Asked.Second;
    // A negative tm_isdst makes mktime work out by itself whether daylight saving applies.
    Tm.tm_isdst = -1;
    const std::int64_t Unix = QuilloraMakeTime(&Tm);
    std::tm Back{};
    // With clocks going from 02:00 to 03:00, a request for 02:30 reads back with another hour,
    // such as 03:30, and is refused.
    if (Unix == -1 || !QuilloraLocalTime(&Unix, &Back) || Back.tm_year + 1900 != Asked.Year ||
        Back.tm_mon + 1 != Asked.Month || Back.tm_mday != Asked.Day || Back.tm_hour != Asked.Hour ||
        Back.tm_min != Asked.Minute)
        return false;
    UnixSeconds = Unix;
    return true;
}

std::int64_t LocalToUtcSeconds(TDateTime Date, std::int32_t Minute)
{
    if (Minute < 0 || Minute > 1440)
        throw std::runtime_error("Invalid event time.");
    std::int64_t seconds = 0;
    // DateOf drops a time of day in Date first, so Minute counts from midnight: 90 gives 01:30.
    if (!TryLocalDateTimeToUnix(IncMinutes(DateOf(Date), Minute), seconds))
        throw std::runtime_error("That local time does not exist. Choose another time.");
    return seconds;
}
