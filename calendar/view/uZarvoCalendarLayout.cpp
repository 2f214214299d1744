/*
 * Converts between minutes of a day and pixels of a time grid, and packs one day's timed events
 * into side-by-side columns. TimeGridEventBounds goes from time to pixels and TimeGridSlot goes
 * back from a point to a slot; the two roundings are matched, so a change to one needs the same
 * care in the other. LayoutDay works on minutes alone and leaves widths in pixels to its caller.
 * Nothing is kept between calls, and bad input is answered with false rather than an exception.
 */
#include "uZarvoCalendarLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Every product and quotient of the grid arithmetic is computed in 64 bits; the quotients
// round toward zero, as C++ integer division does.
using TWide = std::int64_t;

std::int32_t Narrow(TWide Value)
{
    return static_cast<std::int32_t>(Value);
}

TWide WholeDay(TDateTime Value)
{
    // Floor, not a plain cast, so that a negative value with a time part goes to the day below:
    // -0.25 gives -1, where truncation would give 0.
    return static_cast<TWide>(std::floor(Value));
}

} // namespace

std::int32_t DefaultTimeGridEnd(std::int32_t StartMinute)
{
    // A slot starting at 1425 ends at 1440, not 1455, so the new event stays within its day.
    return Narrow(std::min<TWide>(TWide(StartMinute) + 30, 1440));
}

bool TimeGridEventBounds(std::int32_t StartMinute, std::int32_t EndMinute, std::int32_t FirstHour,
                         std::int32_t LastHour, std::int32_t GridTop, std::int32_t GridHeight, std::int32_t &Top,
                         std::int32_t &Bottom)
{
    Top = 0;
    Bottom = 0;
    if (FirstHour < 0 || LastHour > 24 || FirstHour >= LastHour || GridHeight <= 0 || StartMinute < 0 ||
        EndMinute > 1440 || StartMinute >= EndMinute)
        return false;
    const TWide F = TWide(FirstHour) * 60;
    const TWide L = TWide(LastHour) * 60;
    if (EndMinute <= F || StartMinute >= L)
        return false;
    // Multiplying before dividing keeps the fraction until the last step. With hours 8 to 18 on
    // 600 pixels from 0, an event from 450 to 540 is cut to 480 at the top and gives 0 to 60.
    Top = Narrow(GridTop + (std::max<TWide>(StartMinute, F) - F) * GridHeight / (L - F));
    Bottom = Narrow(GridTop + (std::min<TWide>(EndMinute, L) - F) * GridHeight / (L - F));
    if (Bottom <= Top)
        Bottom = Top + 1;
    return true;
}

bool TimeGridSlot(std::int32_t X, std::int32_t Y, std::int32_t PaneWidth, std::int32_t PaneCount,
                  std::int32_t TimeColumnWidth, std::int32_t GridTop, std::int32_t GridHeight,
                  std::int32_t DaysPerPane, std::int32_t FirstHour, std::int32_t LastHour, std::int32_t &Pane,
                  std::int32_t &Day, std::int32_t &Minute)
{
    Pane = -1;
    Day = -1;
    Minute = -1;
    if (PaneWidth <= 0 || PaneCount <= 0 || DaysPerPane <= 0 || GridHeight <= 0 || FirstHour < 0 ||
        LastHour > 24 || FirstHour >= LastHour || X < 0)
        return false;
    if (TWide(Y) < GridTop || TWide(Y) >= TWide(GridTop) + GridHeight)
        return false;
    const TWide P = TWide(X) / PaneWidth;
    Pane = Narrow(P);
    if (P >= PaneCount)
        return false;
    // The remainder of this division belongs to no day: a pane of 800 with a time column of 70 and
    // 7 days gives 718 / 7 = 102, so the columns cover 714 pixels and the check on Dx refuses the
    // rest.
    const TWide DayWidth = (TWide(PaneWidth) - TimeColumnWidth - 12) / DaysPerPane;
    if (DayWidth <= 0)
        return false;
    const TWide Dx = TWide(X) - TWide(PaneWidth) * P - TimeColumnWidth;
    if (Dx < 0 || Dx >= TWide(DaysPerPane) * DayWidth)
        return false;
    Day = Narrow(Dx / DayWidth);
    const TWide Slots = (TWide(LastHour) - FirstHour) * 2;
    // Finds the last slot whose top edge, rounded down as in TimeGridEventBounds, is at or above
    // Y. With 48 slots on 100 pixels slot 1 starts at pixel 2: pixel 1 gives 95 / 100 = 0 and
    // pixel 2 gives 143 / 100 = 1.
    TWide S = (Slots * (TWide(Y) - GridTop + 1) - 1) / GridHeight;
    if (S >= Slots)
        S = Slots - 1;
    Minute = Narrow(TWide(FirstHour) * 60 + S * 30);
    return true;
}

TEventPlacements LayoutDay(const TZarvoEvents &Events, TDateTime Day, const std::string &CalendarId)
{
    const TWide DayNumber = WholeDay(Day);
    std::vector<std::int32_t> Members;
    for (std::size_t I = 0; I < Events.size(); ++I) {
        const TZarvoEvent &Event = Events[I];
        if (Event.AllDay || WholeDay(Event.EventDate) != DayNumber)
            continue;
        if (!CalendarId.empty() && Event.CalendarId != CalendarId)
            continue;
        Members.push_back(static_cast<std::int32_t>(I));
    }

    TEventPlacements Result;
    Result.reserve(Members.size());
    std::size_t GroupStart = 0;
    while (GroupStart < Members.size()) {
        // The group: every following event that starts before the group's running end.
        std::int32_t GroupEnd = Events[static_cast<std::size_t>(Members[GroupStart])].EndMinute;
        std::size_t GroupStop = GroupStart + 1;
        while (GroupStop < Members.size()) {
            const TZarvoEvent &Next = Events[static_cast<std::size_t>(Members[GroupStop])];
            if (Next.StartMinute >= GroupEnd)
                break;
            // The running maximum keeps a long event's group open past shorter ones: after 540-660
            // and 570-600, an event at 630 still joins and reuses column 1, while one at 660
            // starts a new group.
            GroupEnd = std::max(GroupEnd, Next.EndMinute);
            ++GroupStop;
        }

        // First-fit columns within the group.
        std::vector<std::int32_t> ColumnEnds;
        const std::size_t FirstPlacement = Result.size();
        for (std::size_t M = GroupStart; M < GroupStop; ++M) {
            const TZarvoEvent &Event = Events[static_cast<std::size_t>(Members[M])];
            std::size_t Column = 0;
            while (Column < ColumnEnds.size() && ColumnEnds[Column] > Event.StartMinute)
                ++Column;
            if (Column == ColumnEnds.size())
                ColumnEnds.push_back(Event.EndMinute);
            else
                ColumnEnds[Column] = Event.EndMinute;
            Result.push_back({Members[M], static_cast<std::int32_t>(Column), 0});
        }
        // The number of columns is known only once the whole group is placed, so the 0 stored
        // above is replaced here.
        for (std::size_t P = FirstPlacement; P < Result.size(); ++P)
            Result[P].ColumnCount = static_cast<std::int32_t>(ColumnEnds.size());
        GroupStart = GroupStop;
    }
    return Result;
}
