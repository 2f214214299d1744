/*
 * Turns a view mode and an anchor into the half-open span of days to show, and steps that anchor
 * from one span to the next. The two public functions share only the helpers above them and keep
 * no state, so a step matches its span only while both switches agree on the length for a mode. An
 * unlisted mode counts as a single day in both.
 */
#include "uZarvoCalendarRanges.h"

#include "uZarvoCalendar.h"

#include <algorithm>

namespace
{

std::int32_t ClampCustomDays(std::int32_t CustomDays)
{
    return std::clamp<std::int32_t>(CustomDays, 1, 366);
}

TDateTime AddDays(TDateTime Value, std::int64_t Days)
{
    return IncMinutes(Value, Days * 1440);
}

} // namespace

void CalendarRange(TCalendarViewMode Mode, TDateTime Anchor, std::int32_t CustomDays, TDateTime &First,
                   TDateTime &Last)
{
    const TDateTime Day = DateOf(Anchor);
    switch (Mode) {
    case cvWeek:
        // DayOfWeek counts from 1, so a day numbered 4 goes back 3 days and a day numbered 1
        // stays.
        First = AddDays(Day, -(DayOfWeek(Day) - 1));
        Last = AddDays(First, 7);
        break;
    case cvWork:
        First = MondayOfWeek(Day);
        Last = AddDays(First, 5);
        break;
    case cvMonth:
    case cvTwoMonths:
    case cvThreeMonths:
        First = FirstOfMonth(Day);
        Last = IncMonth(First, Mode == cvMonth ? 1 : Mode == cvTwoMonths ? 2 : 3);
        break;
    case cvYear: {
        std::int32_t Y = 0;
        std::int32_t M = 0;
        std::int32_t D = 0;
        DecodeDate(Day, Y, M, D);
        First = EncodeDate(Y, 1, 1);
        Last = IncMonth(First, 12);
        break;
    }
    case cvAgenda:
        First = Day;
        Last = AddDays(First, 30);
        break;
    case cvCustom:
        First = Day;
        Last = AddDays(First, ClampCustomDays(CustomDays));
        break;
    case cvDay:
    default:
        First = Day;
        Last = AddDays(First, 1);
        break;
    }
}

TDateTime MoveCalendarAnchor(TCalendarViewMode Mode, TDateTime Anchor, std::int32_t CustomDays,
                             std::int32_t Delta)
{
    if (Delta == 0)
        return LocalToday();
    switch (Mode) {
    case cvWeek:
    case cvWork:
        // The work week shows five days but still steps by seven, which keeps the anchor on its
        // weekday.
        return AddDays(Anchor, 7 * std::int64_t(Delta));
    case cvMonth:
        return IncMonth(Anchor, Delta);
    case cvTwoMonths:
        return IncMonth(Anchor, 2 * Delta);
    case cvThreeMonths:
        return IncMonth(Anchor, 3 * Delta);
    case cvYear:
        return IncMonth(Anchor, 12 * Delta);
    case cvAgenda:
        return AddDays(Anchor, 30 * std::int64_t(Delta));
    case cvCustom:
        // Clamped as in CalendarRange: CustomDays 0 shows one day and steps by one.
        return AddDays(Anchor, std::int64_t(Delta) * ClampCustomDays(CustomDays));
    case cvDay:
    default:
        return AddDays(Anchor, Delta);
    }
}
