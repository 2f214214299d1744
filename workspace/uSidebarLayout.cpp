/*
 * Turns bar position and thickness into button rectangles, drag places and a new thickness,
 * keeping no state between calls. The cross offset is computed first and handed to the placing
 * functions, which step along the bar and swap x and y for horizontal bars. SidebarDragSlot
 * reverses SidebarSlotBounds, so both must use the same step and 4 pixel start.
 */
#include "uSidebarLayout.h"

#include "uSettings.h"

#include <algorithm>

// At thickness 75 in a panel 75 wide the side is 60, so a child at x 3 gets 15 / 2 - 3 = 4.
int SidebarCrossOffset(int BarPosition, int SidebarWidth, QSize Panel, QPoint ChildPos)
{
    const int Side = SidebarButtonSide(SidebarWidth);
    if (BarIsVertical(BarPosition))
        return (Panel.width() - Side) / 2 - ChildPos.x();
    return (Panel.height() - Side) / 2 - ChildPos.y();
}

QRect SidebarSlotBounds(int BarPosition, int SidebarWidth, int Cross, int Slot)
{
    const int Side = SidebarButtonSide(SidebarWidth);
    // At thickness 75, place 2 starts at 4 + 2 * 64 = 132.
    const int Along = 4 + Slot * SidebarButtonStep(SidebarWidth);
    if (BarIsVertical(BarPosition))
        return QRect(Cross, Along, Side, Side);
    return QRect(Along, Cross, Side, Side);
}

TSidebarPlacement PlaceSidebarServices(int BarPosition, int SidebarWidth, int Cross,
                                       const TServiceOrder &Order, const std::vector<bool> &HasButton,
                                       const std::vector<bool> &Hibernated)
{
    TSidebarPlacement Result;
    for (const std::int32_t Index : Order) {
        if (Index < 0 || Index >= static_cast<std::int32_t>(HasButton.size()) || !HasButton[Index])
            continue;
        TSidebarPlace Place;
        Place.Index = Index;
        // An index beyond the end of Hibernated counts as shown.
        Place.Visible = !(Index < static_cast<std::int32_t>(Hibernated.size()) && Hibernated[Index]);
        // Only shown buttons use up a place: for order 2, 0, 1 with 0 hibernated, 2 gets place 0,
        // 1 gets place 1 and the calendar place 2.
        if (Place.Visible)
            Place.Bounds = SidebarSlotBounds(BarPosition, SidebarWidth, Cross, Result.VisibleCount++);
        Result.Services.push_back(Place);
    }
    Result.Calendar = SidebarSlotBounds(BarPosition, SidebarWidth, Cross, Result.VisibleCount);
    return Result;
}

TSidebarFixedBounds SidebarFixedButtonBounds(int BarPosition, int SidebarWidth, int Cross)
{
    const int Side = SidebarButtonSide(SidebarWidth);
    auto At = [&](int Slot) {
        return BarIsVertical(BarPosition) ? QRect(Cross, Slot * Side, Side, Side)
                                          : QRect(Slot * Side, Cross, Side, Side);
    };
    // The order must match the fields of TSidebarFixedBounds. These buttons touch, starting at 0,
    // 60, 120 and 180 for thickness 75.
    return {At(0), At(1), At(2), At(3)};
}

// At thickness 75, coordinates -59 to 67 give place 0 and 68 gives 1, so the gap after a button
// belongs to that button.
int SidebarDragSlot(int Coordinate, int SidebarWidth)
{
    // Truncating division, as the places are counted from the first button's start.
    return (Coordinate - 4) / SidebarButtonStep(SidebarWidth);
}

int SidebarGripCoordinate(int BarPosition, QPoint GripPos)
{
    return BarIsVertical(BarPosition) ? GripPos.x() : GripPos.y();
}

int ResizedSidebarWidth(int BarPosition, int SidebarWidth, int Start, int Coordinate)
{
    int Delta = Coordinate - Start;
    // For a right bar 60 thick, moving the grip from 5 to -3 gives -8, negated to 8, and so 68.
    if (BarPosition == bpRight || BarPosition == bpBottom)
        Delta = -Delta;
    return std::clamp(SidebarWidth + Delta, MinSidebarWidth, MaxSidebarWidth);
}

TMacServiceMenuEntries MacServiceMenuEntries(const TServiceOrder &Order,
                                             const std::vector<std::optional<std::string>> &ButtonHints,
                                             const std::vector<bool> &ActiveFlags,
                                             const std::vector<bool> &HibernatedFlags)
{
    TMacServiceMenuEntries Entries;
    // The shortest array sets the limit, so an accepted index is valid in all three.
    const auto Count =
        static_cast<std::int32_t>(std::min({ButtonHints.size(), ActiveFlags.size(), HibernatedFlags.size()}));
    for (const std::int32_t Index : Order) {
        if (Index < 0 || Index >= Count || !ButtonHints[Index] || !ActiveFlags[Index])
            continue;
        // Hibernated services stay in the menu with their flag set, while inactive ones are left
        // out.
        Entries.push_back({*ButtonHints[Index], Index, static_cast<bool>(HibernatedFlags[Index])});
    }
    return Entries;
}
