/*
 * Answers questions about view modes and date ranges from the arguments alone, keeping no state
 * between calls. IsTimeGridMode and IsMonthGridMode sort the modes, and the load range, the hint
 * and the grid height build on their answers, so a new mode has to be sorted there first. Range
 * ends are exclusive. The custom range goes the other way, from typed text to a start and a day
 * count, and its outputs are written only on success.
 */
#include "uZarvoCalendarViewRanges.h"

#include "uText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The order must follow the mode's ordinals. A missing entry would still compile and leave a null
// pointer, which must not be turned into a std::string.
const std::array<const char *, CalendarViewModeCount> ModeCaptions = {
    "Day", "Week", "Work Week", "Month", "2 Months", "3 Months", "Year", "Agenda", "Custom Range"};

} // namespace

std::string CalendarViewModeCaption(std::int32_t Ordinal)
{
    if (Ordinal < 0 || Ordinal >= CalendarViewModeCount)
        return {};
    return ModeCaptions[static_cast<std::size_t>(Ordinal)];
}

bool IsTimeGridMode(TCalendarViewMode Mode, std::int32_t CustomDays)
{
    return Mode == cvDay || Mode == cvWeek || Mode == cvWork || (Mode == cvCustom && CustomDays <= 14);
}

bool IsMonthGridMode(TCalendarViewMode Mode)
{
    return Mode == cvMonth || Mode == cvTwoMonths || Mode == cvThreeMonths;
}

std::int32_t TimeGridDayCount(TDateTime RangeStart, TDateTime RangeEnd)
{
    // The lower bound lets callers divide by the result even for an empty or reversed range.
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, DaysBetween(RangeStart, RangeEnd)));
}

void CalendarLoadRange(TCalendarViewMode Mode, TDateTime RangeStart, TDateTime RangeEnd, TDateTime &First,
                       TDateTime &Last)
{
    First = RangeStart;
    Last = RangeEnd;
    if (!IsMonthGridMode(Mode))
        return;
    // A start on Wednesday (4) goes back 3 days to Sunday. An exclusive end on Thursday (5) moves
    // on 3 days to the next Sunday, while an end on Sunday already closes its week.
    First = RangeStart - (DayOfWeek(RangeStart) - 1);
    if (DayOfWeek(RangeEnd) != 1)
        Last = RangeEnd + (8 - DayOfWeek(RangeEnd));
}

std::string CalendarRangeTitle(TCalendarViewMode Mode, TDateTime RangeStart, TDateTime RangeEnd)
{
    if (Mode == cvMonth)
        return FormatDateTime("mmm yyyy", RangeStart);
    if (DaysBetween(RangeStart, RangeEnd) == 1)
        return FormatDateTime("mmm d, yyyy", RangeStart);
    return FormatDateTime("mmm d", RangeStart) + " \xE2\x80\x93 " + FormatDateTime("mmm d, yyyy", RangeEnd - 1);
}

std::string CalendarModeHint(TCalendarViewMode Mode, std::int32_t CustomDays)
{
    if (IsTimeGridMode(Mode, CustomDays))
        return "Drag events to change their time";
    if (IsMonthGridMode(Mode) || Mode == cvYear)
        return "Select a date to open its day view";
    return "Events in the selected date range";
}

std::int32_t CalendarGridHeight(TCalendarViewMode Mode, std::int32_t CustomDays, std::size_t EventCount,
                                std::int32_t ClientHeight)
{
    std::int64_t Minimum = 0;
    if (IsTimeGridMode(Mode, CustomDays))
        Minimum = 1414;
    else if (Mode == cvMonth)
        Minimum = 0;
    else if (Mode == cvTwoMonths)
        Minimum = 1240;
    else if (Mode == cvThreeMonths)
        Minimum = 1860;
    else if (Mode == cvYear)
        Minimum = 1280;
    else
        Minimum = static_cast<std::int64_t>(EventCount) * 34 + 70;
    // A widget cannot be taller than this; beyond it the list is cut rather than wrapped.
    constexpr std::int64_t MaximumHeight = 16777215;
    // A list of 100 events needs 100 * 34 + 70 = 3470 pixels; a taller client area wins over that.
    return static_cast<std::int32_t>(std::min(MaximumHeight, std::max<std::int64_t>(ClientHeight, Minimum)));
}

bool ParseIsoDate(const std::string &Text, TDateTime &Date)
{
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-')
        return false;
    std::int32_t Year = 0, Month = 0, Day = 0;
    if (!ReadFixedDigits(Text, 0, 4, Year) || !ReadFixedDigits(Text, 5, 2, Month) || !ReadFixedDigits(Text, 8, 2, Day))
        return false;
    // A coarse check; whether the day exists in that month and year is left to TryEncodeDate.
    if (Year < 1 || Year > 9998 || Month < 1 || Month > 12 || Day < 1 || Day > 31)
        return false;
    return TryEncodeDate(Year, Month, Day, Date);
}

bool ParseCustomRange(const std::string &StartText, const std::string &EndText, TDateTime &Start,
                      std::int32_t &Days)
{
    TDateTime First = 0, Last = 0;
    if (!ParseIsoDate(TrimText(StartText), First) || !ParseIsoDate(TrimText(EndText), Last))
        return false;
    const std::int64_t Span = DaysBetween(First, Last);
    // Span leaves out the last day: 365 gives the longest range of 366 days, and two equal dates
    // give 0, a range of one day.
    if (Span < 0 || Span >= 366)
        return false;
    Start = First;
    Days = static_cast<std::int32_t>(Span + 1);
    return true;
}
