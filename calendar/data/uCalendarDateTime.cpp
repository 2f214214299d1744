/*
 * Converts between calendar fields, fixed-width text, format patterns, Unix seconds and TDateTime,
 * a count of days from 1899-12-30 with the time of day as its fraction. Readers take a value apart
 * with Split into a whole day number and whole milliseconds, calculate in integers, and Combine
 * puts the two back together. Before day 0 the fraction is subtracted from the day number, so
 * plain addition of a date and a time would be wrong there. Split raises EDateTimeError for values
 * outside its bounds, while the Try functions report bad fields by returning false. No state is
 * kept between calls.
 */
#include "uCalendarDateTime.h"

#include "uPortableTime.h"
#include "uText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{

constexpr std::int64_t MillisecondsPerDay = 86400000;
// Day number of 1970-01-01 counted from 1899-12-30.
constexpr std::int64_t UnixEpochDay = 25569;
// Bounds of years 1..9999.
constexpr double MinDayNumber = -693594.0; // exclusive: times of 0001-01-01 lie below -693593
// Exclusive as well: 2958465 is 9999-12-31, so times on that day lie below this bound.
constexpr double MaxDayNumber = 2958466.0;

const char *const ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const LongMonthNames[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
const char *const ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const LongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// C++ division drops the fraction towards zero, which would put times before a day boundary on the
// wrong side. This rounds down instead: -1 / 7 gives -1, not 0. For a positive B, A - FloorDiv(A,
// B) * B therefore lies in 0..B-1.
std::int64_t FloorDiv(std::int64_t A, std::int64_t B)
{
    std::int64_t Q = A / B;
    if ((A % B != 0) && ((A < 0) != (B < 0)))
        --Q;
    return Q;
}

// Days of the proleptic Gregorian calendar counted from 1899-12-30.
std::int64_t DayNumberFromCivil(std::int64_t Y, std::int64_t M, std::int64_t D)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    Y -= M <= 2 ? 1 : 0;
    // The calendar repeats every 400 years, which are exactly 146097 days.
    const std::int64_t Era = FloorDiv(Y, 400);
    const std::int64_t Yoe = Y - Era * 400;
    // Days since 1 March. For 1 May the month index is 2, and (153 * 2 + 2) / 5 = 61, the 31 days
    // of March and 30 of April.
    const std::int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const std::int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01, so that date comes out as 25569.
    return Era * 146097 + Doe - 719468 + UnixEpochDay;
}

// The inverse of DayNumberFromCivil, with the same March-based years; both must use the same
// offset.
void CivilFromDayNumber(std::int64_t DayNumber, std::int32_t &Year, std::int32_t &Month, std::int32_t &Day)
{
    const std::int64_t Z = DayNumber - UnixEpochDay + 719468;
    const std::int64_t Era = FloorDiv(Z, 146097);
    const std::int64_t Doe = Z - Era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the last day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const std::int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const std::int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    const std::int64_t Mp = (5 * Doy + 2) / 153;
    const std::int64_t D = Doy - (153 * Mp + 2) / 5 + 1;
    // Months since March: 0..9 are March to December, 10 and 11 are January and February of the
    // next civil year, hence the added year below.
    const std::int64_t M = Mp < 10 ? Mp + 3 : Mp - 9;
    Year = static_cast<std::int32_t>(Yoe + Era * 400 + (M <= 2 ? 1 : 0));
    Month = static_cast<std::int32_t>(M);
    Day = static_cast<std::int32_t>(D);
}

// A day number and milliseconds into the day -> the day count with the time as fraction. Before
// the epoch day the fraction counts forward from the day's midnight, hence the subtraction.
TDateTime Combine(std::int64_t DayNumber, std::int64_t Milliseconds)
{
    // Day -1 at 06:00 becomes -1.25. Adding the fraction would give -0.75, which Split reads as
    // day 0 at 18:00.
    const double Fraction = static_cast<double>(Milliseconds) / static_cast<double>(MillisecondsPerDay);
    return DayNumber >= 0 ? static_cast<double>(DayNumber) + Fraction
                          : static_cast<double>(DayNumber) - Fraction;
}

// The value's day number and milliseconds into that day, rounded to the nearest millisecond.
void Split(TDateTime Value, std::int64_t &DayNumber, std::int64_t &Milliseconds)
{
    // Beyond years 1..9999 (and NaN or infinity) there is no calendar date to give.
    if (!std::isfinite(Value) || Value <= MinDayNumber || Value >= MaxDayNumber)
        throw EDateTimeError("Invalid date.");
    // Truncation towards zero matches Combine: -1.25 gives day -1 and, through the absolute value,
    // a quarter of a day.
    const double Whole = std::trunc(Value);
    DayNumber = static_cast<std::int64_t>(Whole);
    // Most times have no exact binary fraction. Cutting instead of rounding could turn 10:10 into
    // 10:09:59.999, and MinuteOfDay would then be a minute short.
    Milliseconds = std::llround(std::fabs(Value - Whole) * static_cast<double>(MillisecondsPerDay));
    if (Milliseconds >= MillisecondsPerDay) {
        Milliseconds -= MillisecondsPerDay;
        DayNumber += Value < 0 ? -1 : 1;
    }
}

std::string Padded(std::int32_t Value, int Width)
{
    char Buffer[16];
    std::snprintf(Buffer, sizeof Buffer, "%0*d", Width, Value);
    return Buffer;
}

// Gives Letter the upper case of the pattern's character, so "AM/PM" writes "PM" and "am/pm"
// writes "pm".
char CaseLike(char Pattern, char Letter)
{
    const bool Upper = Pattern >= 'A' && Pattern <= 'Z';
    if (Upper && Letter >= 'a' && Letter <= 'z')
        return static_cast<char>(Letter - 'a' + 'A');
    return Letter;
}

bool IsAmPmAt(const std::string &Pattern, std::size_t I)
{
    static const char Expected[] = "am/pm";
    // The length is checked first, so the loop never reads past the end of the pattern.
    if (I + 5 > Pattern.size())
        return false;
    for (std::size_t K = 0; K < 5; ++K) {
        char C = Pattern[I + K];
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
        if (C != Expected[K])
            return false;
    }
    return true;
}

// The whole pattern is searched beforehand because the hour usually stands before the marker.
// Quoted text is skipped: a literal "am/pm" in quotes does not switch to the 12-hour clock.
bool HasAmPm(const std::string &Pattern)
{
    bool Quoted = false;
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        if (Pattern[I] == '"')
            Quoted = !Quoted;
        else if (!Quoted && IsAmPmAt(Pattern, I))
            return true;
    }
    return false;
}

} // namespace

bool IsLeapYear(std::int32_t Year)
{
    return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0);
}

std::int32_t DaysInMonth(std::int32_t Year, std::int32_t Month)
{
    static const std::int32_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An unknown month has 0 days, so no day number can be valid in it, and the table is not read
    // out of bounds.
    if (Month < 1 || Month > 12)
        return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// On false, Value keeps what it held. 2023-02-29 is refused, 2024-02-29 accepted.
bool TryEncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day, TDateTime &Value)
{
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
        return false;
    Value = static_cast<double>(DayNumberFromCivil(Year, Month, Day));
    return true;
}

// Second 60 is refused, so a caller that may see a leap second has to clamp it first, as LocalNow
// does.
bool TryEncodeTime(std::int32_t Hour, std::int32_t Minute, std::int32_t Second, std::int32_t MilliSecond,
                   TDateTime &Value)
{
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MilliSecond < 0 ||
        MilliSecond > 999)
        return false;
    Value = static_cast<double>(((Hour * 60 + Minute) * 60 + Second) * 1000 + MilliSecond) /
            static_cast<double>(MillisecondsPerDay);
    return true;
}

bool TryEncodeDateTime(const TDateTimeParts &Parts, TDateTime &Value)
{
    TDateTime Date = 0;
    TDateTime Time = 0;
    if (!TryEncodeDate(Parts.Year, Parts.Month, Parts.Day, Date) ||
        !TryEncodeTime(Parts.Hour, Parts.Minute, Parts.Second, Parts.MilliSecond, Time))
        return false;
    // Time above only proves the fields valid. The milliseconds are computed again as an integer
    // for Combine, which knows on which side of the day number the fraction goes.
    const std::int64_t Milliseconds =
        ((std::int64_t(Parts.Hour) * 60 + Parts.Minute) * 60 + Parts.Second) * 1000 + Parts.MilliSecond;
    Value = Combine(static_cast<std::int64_t>(Date), Milliseconds);
    return true;
}

TDateTime EncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day)
{
    TDateTime Value = 0;
    if (!TryEncodeDate(Year, Month, Day, Value))
        throw EDateTimeError("Invalid date.");
    return Value;
}

TDateTime EncodeDateTime(std::int32_t Year, std::int32_t Month, std::int32_t Day, std::int32_t Hour,
                         std::int32_t Minute, std::int32_t Second, std::int32_t MilliSecond)
{
    TDateTime Value = 0;
    // The date is tried alone first so that the error can tell a bad date from a bad time.
    if (!TryEncodeDate(Year, Month, Day, Value))
        throw EDateTimeError("Invalid date.");
    if (!TryEncodeDateTime({Year, Month, Day, Hour, Minute, Second, MilliSecond}, Value))
        throw EDateTimeError("Invalid time.");
    return Value;
}

TDateTimeParts DecodeDateTime(TDateTime Value)
{
    std::int64_t DayNumber = 0;
    std::int64_t Milliseconds = 0;
    Split(Value, DayNumber, Milliseconds);
    TDateTimeParts Parts;
    CivilFromDayNumber(DayNumber, Parts.Year, Parts.Month, Parts.Day);
    Parts.MilliSecond = static_cast<std::int32_t>(Milliseconds % 1000);
    Parts.Second = static_cast<std::int32_t>(Milliseconds / 1000 % 60);
    Parts.Minute = static_cast<std::int32_t>(Milliseconds / 60000 % 60);
    Parts.Hour = static_cast<std::int32_t>(Milliseconds / 3600000);
    return Parts;
}

void DecodeDate(TDateTime Value, std::int32_t &Year, std::int32_t &Month, std::int32_t &Day)
{
    const TDateTimeParts Parts = DecodeDateTime(Value);
    Year = Parts.Year;
    Month = Parts.Month;
    Day = Parts.Day;
}

TDateTime DateOf(TDateTime Value)
{
    std::int64_t DayNumber = 0;
    std::int64_t Milliseconds = 0;
    Split(Value, DayNumber, Milliseconds);
    return static_cast<double>(DayNumber);
}

// Seconds are dropped, not rounded: 10:59:59 gives 659.
std::int32_t MinuteOfDay(TDateTime Value)
{
    std::int64_t DayNumber = 0;
    std::int64_t Milliseconds = 0;
    Split(Value, DayNumber, Milliseconds);
    return static_cast<std::int32_t>(Milliseconds / 60000);
}

TDateTime IncMinutes(TDateTime Day, std::int64_t Minutes)
{
    std::int64_t DayNumber = 0;
    std::int64_t Milliseconds = 0;
    Split(Day, DayNumber, Milliseconds);
    const std::int64_t Total = Milliseconds + Minutes * 60000;
    // Minutes may be negative. 00:30 less 60 minutes gives a total of -1800000 ms, which is day -1
    // and 84600000 ms, or 23:30 on the day before.
    DayNumber += FloorDiv(Total, MillisecondsPerDay);
    return Combine(DayNumber, Total - FloorDiv(Total, MillisecondsPerDay) * MillisecondsPerDay);
}

// 1 is Sunday and 7 is Saturday. Rounding down keeps this right before day 0: day -1 gives 5 + 1 =
// 6, a Friday.
std::int32_t DayOfWeek(TDateTime Value)
{
    const auto Day = static_cast<std::int64_t>(DateOf(Value));
    // Day 0, 1899-12-30, was a Saturday.
    return static_cast<std::int32_t>((Day + 6) - FloorDiv(Day + 6, 7) * 7 + 1);
}

// 1 is Monday and 7 is Sunday: Sunday's 1 becomes 6 % 7 + 1 = 7, Monday's 2 becomes 7 % 7 + 1 = 1.
std::int32_t IsoDayOfWeek(TDateTime Value)
{
    return (DayOfWeek(Value) + 5) % 7 + 1;
}

TDateTime FirstOfMonth(TDateTime Value)
{
    std::int32_t Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    return EncodeDate(Year, Month, 1);
}

TDateTime IncMonth(TDateTime Value, std::int32_t Months)
{
    std::int64_t DayNumber = 0;
    std::int64_t Milliseconds = 0;
    Split(Value, DayNumber, Milliseconds);
    std::int32_t Year = 0;
    std::int32_t Month = 0;
    std::int32_t Day = 0;
    CivilFromDayNumber(DayNumber, Year, Month, Day);
    // Months counted from year 0, so that steps in either direction cross years: January 2024 less
    // one is 24287, which is year 2023 with remainder 11, December.
    const std::int64_t Index = std::int64_t(Year) * 12 + (Month - 1) + Months;
    const auto NewYear = static_cast<std::int32_t>(FloorDiv(Index, 12));
    const auto NewMonth = static_cast<std::int32_t>(Index - FloorDiv(Index, 12) * 12 + 1);
    // A day the new month lacks becomes its last day. The old day is not remembered: 31 January
    // 2024 moved twice by one month ends on 29 March.
    const std::int32_t NewDay = std::min(Day, DaysInMonth(NewYear, NewMonth));
    TDateTime Date = 0;
    if (!TryEncodeDate(NewYear, NewMonth, NewDay, Date))
        throw EDateTimeError("Invalid date.");
    return Combine(static_cast<std::int64_t>(Date), Milliseconds);
}

// Counts midnights from A to B and ignores the times: 23:59 to 00:01 the next day is 1. Negative
// when B is on an earlier day.
std::int64_t DaysBetween(TDateTime A, TDateTime B)
{
    return static_cast<std::int64_t>(DateOf(B)) - static_cast<std::int64_t>(DateOf(A));
}

TDateTime UnixToDateTime(std::int64_t UnixSeconds)
{
    // Rounding down leaves 0..86399 seconds for times before 1970 too: -1 is day -1 with 86399
    // seconds, 1969-12-31 23:59:59. No time zone is applied.
    const std::int64_t Days = FloorDiv(UnixSeconds, 86400);
    return Combine(Days + UnixEpochDay, (UnixSeconds - Days * 86400) * 1000);
}

std::int64_t DateTimeToUnix(TDateTime Value)
{
    std::int64_t DayNumber = 0;
    std::int64_t Milliseconds = 0;
    Split(Value, DayNumber, Milliseconds);
    // Rounds to the nearest second, unlike the text functions, which cut the milliseconds off.
    return (DayNumber - UnixEpochDay) * 86400 + FloorDiv(Milliseconds + 500, 1000);
}

TDateTime LocalNow()
{
    const auto Now = std::chrono::system_clock::now();
    const std::int64_t Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count();
    const std::int64_t Seconds = FloorDiv(Ms, 1000);
    std::tm Tm{};
    // Without a local time the UTC time is returned, in whole seconds.
    if (!QuilloraLocalTime(&Seconds, &Tm))
        return UnixToDateTime(Seconds);
    TDateTime Value = 0;
    // The tm fields count years from 1900 and months from 0. A leap second (60) is shown as 59,
    // since TryEncodeTime would refuse it.
    if (!TryEncodeDateTime({Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min,
                            Tm.tm_sec > 59 ? 59 : Tm.tm_sec, static_cast<std::int32_t>(Ms - Seconds * 1000)},
                           Value))
        return UnixToDateTime(Seconds);
    return Value;
}

TDateTime LocalToday()
{
    return DateOf(LocalNow());
}

std::string FormatDateTime(const std::string &Pattern, TDateTime Value)
{
    const TDateTimeParts P = DecodeDateTime(Value);
    const bool TwelveHour = HasAmPm(Pattern);
    const std::int32_t WeekDay = DayOfWeek(Value) - 1;
    std::string Out;
    // Decides whether "m" means minutes or the month. Literal characters leave it set, so in
    // "hh:mm" the "mm" is minutes; the next field clears it, so a later "mm" is the month.
    bool AfterHour = false;
    std::size_t I = 0;
    while (I < Pattern.size()) {
        const char C = Pattern[I];
        const char L = (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
        if (C == '"') {
            // Quoted text is copied without its quotes; a missing closing quote makes the rest of
            // the pattern literal.
            const std::size_t Close = Pattern.find('"', I + 1);
            const std::size_t End = Close == std::string::npos ? Pattern.size() : Close;
            Out.append(Pattern, I + 1, End - I - 1);
            I = Close == std::string::npos ? Pattern.size() : Close + 1;
            continue;
        }
        if (L == 'a') {
            // An "a" that does not start the marker is plain text. The marker itself leaves
            // AfterHour alone.
            if (IsAmPmAt(Pattern, I)) {
                const bool Pm = P.Hour >= 12;
                Out += Pm ? CaseLike(Pattern[I + 3], 'p') : CaseLike(Pattern[I], 'a');
                Out += Pm ? CaseLike(Pattern[I + 4], 'm') : CaseLike(Pattern[I + 1], 'm');
                I += 5;
            } else {
                Out += C;
                ++I;
            }
            continue;
        }
        if (L != 'y' && L != 'm' && L != 'd' && L != 'h' && L != 'n' && L != 's') {
            Out += C;
            ++I;
            continue;
        }
        std::size_t Run = 1;
        // Flipping bit 0x20 changes the case of an ASCII letter, so "Mm" is one run of two.
        while (I + Run < Pattern.size() && (Pattern[I + Run] == C || Pattern[I + Run] == (C ^ 0x20)))
            ++Run;
        I += Run;
        bool WasHour = false;
        switch (L) {
        case 'y':
            Out += Run <= 2 ? Padded(P.Year % 100, 2) : Padded(P.Year, 4);
            break;
        case 'm':
            // Three or more letters still give a month name, even directly after an hour.
            if (AfterHour && Run <= 2)
                Out += Run == 1 ? std::to_string(P.Minute) : Padded(P.Minute, 2);
            else if (Run == 1)
                Out += std::to_string(P.Month);
            else if (Run == 2)
                Out += Padded(P.Month, 2);
            else
                Out += Run == 3 ? ShortMonthNames[P.Month - 1] : LongMonthNames[P.Month - 1];
            break;
        case 'd':
            if (Run == 1)
                Out += std::to_string(P.Day);
            else if (Run == 2)
                Out += Padded(P.Day, 2);
            else
                Out += Run == 3 ? ShortDayNames[WeekDay] : LongDayNames[WeekDay];
            break;
        case 'h': {
            std::int32_t Hour = P.Hour;
            if (TwelveHour) {
                // Hours 0 and 12 are both written as 12, and 13 as 1.
                Hour %= 12;
                if (Hour == 0)
                    Hour = 12;
            }
            Out += Run == 1 ? std::to_string(Hour) : Padded(Hour, 2);
            WasHour = true;
            break;
        }
        case 'n':
            Out += Run == 1 ? std::to_string(P.Minute) : Padded(P.Minute, 2);
            break;
        case 's':
            Out += Run == 1 ? std::to_string(P.Second) : Padded(P.Second, 2);
            break;
        }
        AfterHour = WasHour;
    }
    return Out;
}

namespace
{

// Writes Value (0 .. 10^Width - 1) as Width decimal digits; the cache writes these texts for
// every row, so they are made without formatting calls.
char *PutDigits(char *Out, std::int32_t Value, int Width)
{
    // Filled from the right, so missing high digits become zeros: 7 in width 2 gives "07".
    for (int I = Width - 1; I >= 0; --I) {
        Out[I] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    }
    return Out + Width;
}

// "yyyy-mm-dd", and with Time "Thh:nn:ss" after it; the year is 1..9999 (DecodeDateTime checks).
std::string DayOrStampText(TDateTime Value, bool Time)
{
    const TDateTimeParts P = DecodeDateTime(Value);
    // Exactly the length of "yyyy-mm-ddThh:nn:ss" with no terminator, which is why the result is
    // built with an explicit length.
    char Text[19];
    char *Out = PutDigits(Text, P.Year, 4);
    *Out++ = '-';
    Out = PutDigits(Out, P.Month, 2);
    *Out++ = '-';
    Out = PutDigits(Out, P.Day, 2);
    if (Time) {
        *Out++ = 'T';
        Out = PutDigits(Out, P.Hour, 2);
        *Out++ = ':';
        Out = PutDigits(Out, P.Minute, 2);
        *Out++ = ':';
        Out = PutDigits(Out, P.Second, 2);
    }
    return std::string(Text, static_cast<std::size_t>(Out - Text));
}

} // namespace

std::string CalendarDayText(TDateTime Value)
{
    return DayOrStampText(Value, false);
}

std::string CalendarStampText(TDateTime Value)
{
    return DayOrStampText(Value, true);
}

bool TryParseCalendarDay(const std::string &Text, TDateTime &Value)
{
    std::int32_t Y = 0;
    std::int32_t M = 0;
    std::int32_t D = 0;
    // The length test must come first, as it makes the fixed positions readable. Only the
    // zero-padded form passes: "2024-2-05" is refused.
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-' || !ReadFixedDigits(Text, 0, 4, Y) ||
        !ReadFixedDigits(Text, 5, 2, M) || !ReadFixedDigits(Text, 8, 2, D))
        return false;
    return TryEncodeDate(Y, M, D, Value);
}

bool TryParseCalendarStamp(const std::string &Text, TDateTime &Value)
{
    // The exact length leaves no room for fractions or a zone suffix. The date's own separators
    // are checked by TryParseCalendarDay.
    if (Text.size() != 19 || Text[10] != 'T' || Text[13] != ':' || Text[16] != ':')
        return false;
    TDateTime Date = 0;
    TDateTimeParts P;
    if (!TryParseCalendarDay(Text.substr(0, 10), Date) || !ReadFixedDigits(Text, 11, 2, P.Hour) ||
        !ReadFixedDigits(Text, 14, 2, P.Minute) || !ReadFixedDigits(Text, 17, 2, P.Second))
        return false;
    DecodeDate(Date, P.Year, P.Month, P.Day);
    // The ranges of the time fields are checked here, so "2024-05-01T24:00:00" is refused.
    return TryEncodeDateTime(P, Value);
}
