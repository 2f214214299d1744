// Sidebar geometry as tables: button places for the four positions and both ends of the
// thickness range, hidden services, the fixed buttons, drag places, grip resizing and the
// application menu's entries.

#include "uSidebarLayout.h"

#include <gtest/gtest.h>

namespace
{
// Compares the layout functions with literal rectangles, slots and widths, without creating a
// widget. The tables share one model: a button is 15 pixels smaller than the bar is thick, and
// service buttons start at 4 and repeat every thickness minus 11 pixels. Slot bounds, service
// placement and drag places must keep to the same step, or a drop would land on another place than
// the one drawn. In TSlotCase, Cross is the coordinate across the bar; Position decides whether it
// is x or y.
struct TSlotCase {
    int Position;
    int Width;
    int Cross;
    int Slot;
    QRect Expected;
};

// Slot 3 of a 75-pixel top bar starts at 4 + 3 * 64 = 196. The 60-pixel row checks a thickness
// between the two ends: 60 - 15 = 45 for the size and 60 - 11 = 49 for the step.
TEST(SidebarLayoutTest, SlotBoundsFollowTheBarAndItsThickness)
{
    const TSlotCase Cases[] = {
        // 75: 60 x 60 every 64 pixels from 4; 55: 40 x 40 every 44 pixels.
        {bpLeft, 75, 7, 0, QRect(7, 4, 60, 60)},
        {bpLeft, 75, 7, 2, QRect(7, 132, 60, 60)},
        {bpRight, 75, 0, 1, QRect(0, 68, 60, 60)},
        {bpTop, 75, 7, 3, QRect(196, 7, 60, 60)},
        {bpBottom, 75, 0, 1, QRect(68, 0, 60, 60)},
        {bpLeft, 55, 7, 0, QRect(7, 4, 40, 40)},
        {bpLeft, 55, 7, 3, QRect(7, 136, 40, 40)},
        {bpTop, 55, 7, 2, QRect(92, 7, 40, 40)},
        {bpBottom, 60, 0, 4, QRect(4 + 4 * 49, 0, 45, 45)},
    };
    for (const TSlotCase &Case : Cases)
        EXPECT_EQ(SidebarSlotBounds(Case.Position, Case.Width, Case.Cross, Case.Slot), Case.Expected)
            << "position " << Case.Position << " width " << Case.Width << " slot " << Case.Slot;
}

// The offset is half the spare thickness, rounded down, minus the child's own origin: (75 - 60) /
// 2 = 7, and 7 - 7 = 0 behind the grip. The spare is 15 at both ends of the range, so a 55-pixel
// bar gives 7 as well.
TEST(SidebarLayoutTest, CrossOffsetCentresButtonsInThePanel)
{
    // A 75-pixel bar: 60-pixel buttons centred leave 7 pixels; a child that starts after the
    // 7-pixel grip (right and bottom bars) places them at its own 0.
    EXPECT_EQ(SidebarCrossOffset(bpLeft, 75, QSize(75, 700), QPoint(0, 0)), 7);
    EXPECT_EQ(SidebarCrossOffset(bpRight, 75, QSize(75, 700), QPoint(7, 0)), 0);
    EXPECT_EQ(SidebarCrossOffset(bpTop, 75, QSize(1100, 75), QPoint(0, 0)), 7);
    EXPECT_EQ(SidebarCrossOffset(bpBottom, 75, QSize(1100, 75), QPoint(0, 7)), 0);
    EXPECT_EQ(SidebarCrossOffset(bpLeft, 55, QSize(55, 700), QPoint(0, 0)), 7);
    // Only the coordinate across the bar counts.
    EXPECT_EQ(SidebarCrossOffset(bpLeft, 75, QSize(75, 700), QPoint(0, 300)), 7);
    EXPECT_EQ(SidebarCrossOffset(bpTop, 75, QSize(1100, 75), QPoint(500, 0)), 7);
}

// A hibernated service keeps its entry, marked invisible, but takes no slot; a service without a
// button or out of range gets no entry at all. So 3 takes slot 0 (y 4), 0 takes none, 1 takes slot
// 1 (y 68) and the calendar gets slot 2 (y 132).
TEST(SidebarLayoutTest, HibernatedServicesLeaveNoGapAndTheCalendarFollowsTheLastShownButton)
{
    // Order 3, 0, 2, 1, 9 (out of range); service 0 hibernated, service 2 removed (no button).
    const TServiceOrder Order = {3, 0, 2, 1, 9};
    const std::vector<bool> HasButton = {true, true, false, true};
    const std::vector<bool> Hibernated = {true, false, false, false};
    const TSidebarPlacement Placement = PlaceSidebarServices(bpLeft, 75, 7, Order, HasButton, Hibernated);
    // Fatal, because the lines below index the first three entries.
    ASSERT_EQ(Placement.Services.size(), 3u);
    EXPECT_EQ(Placement.Services[0].Index, 3);
    EXPECT_TRUE(Placement.Services[0].Visible);
    EXPECT_EQ(Placement.Services[0].Bounds, QRect(7, 4, 60, 60));
    EXPECT_EQ(Placement.Services[1].Index, 0);
    EXPECT_FALSE(Placement.Services[1].Visible);
    EXPECT_EQ(Placement.Services[2].Index, 1);
    EXPECT_EQ(Placement.Services[2].Bounds, QRect(7, 68, 60, 60));
    EXPECT_EQ(Placement.VisibleCount, 2);
    EXPECT_EQ(Placement.Calendar, QRect(7, 132, 60, 60));

    // With no services the calendar takes slot 0, and the empty flag vectors must not be indexed.
    const TSidebarPlacement Empty = PlaceSidebarServices(bpTop, 55, 7, {}, {}, {});
    EXPECT_TRUE(Empty.Services.empty());
    EXPECT_EQ(Empty.Calendar, QRect(4, 7, 40, 40));
}

// Unlike the service buttons, these four touch: they start at 0 and step by their own size, 60 or
// 40, with no gap. The coordinates are relative to the panel that holds them, so the bar's length
// plays no part.
TEST(SidebarLayoutTest, FixedButtonsStackAtTheBarsEnd)
{
    struct TCase {
        int Position;
        int Width;
        int Cross;
        TSidebarFixedBounds Expected;
    };
    const TCase Cases[] = {
        {bpLeft,
         75,
         7,
         {QRect(7, 0, 60, 60), QRect(7, 60, 60, 60), QRect(7, 120, 60, 60), QRect(7, 180, 60, 60)}},
        {bpRight,
         55,
         7,
         {QRect(7, 0, 40, 40), QRect(7, 40, 40, 40), QRect(7, 80, 40, 40), QRect(7, 120, 40, 40)}},
        {bpTop,
         75,
         7,
         {QRect(0, 7, 60, 60), QRect(60, 7, 60, 60), QRect(120, 7, 60, 60), QRect(180, 7, 60, 60)}},
        {bpBottom,
         75,
         0,
         {QRect(0, 0, 60, 60), QRect(60, 0, 60, 60), QRect(120, 0, 60, 60), QRect(180, 0, 60, 60)}},
    };
    for (const TCase &Case : Cases) {
        const TSidebarFixedBounds Bounds = SidebarFixedButtonBounds(Case.Position, Case.Width, Case.Cross);
        EXPECT_EQ(Bounds.Hibernated, Case.Expected.Hibernated) << Case.Position;
        EXPECT_EQ(Bounds.Mute, Case.Expected.Mute) << Case.Position;
        EXPECT_EQ(Bounds.Add, Case.Expected.Add) << Case.Position;
        EXPECT_EQ(Bounds.Settings, Case.Expected.Settings) << Case.Position;
    }
    // Room for exactly four buttons: 4 * 60 and 4 * 40. A fifth fixed button would have to change
    // this length too.
    EXPECT_EQ(SidebarBottomPanelLength(75), 240);
    EXPECT_EQ(SidebarBottomPanelLength(55), 160);
}

// The slot is (coordinate - 4) divided by the step, rounded towards zero: 67 gives 63 / 64 = 0 and
// 68 gives 1. Rounding down instead would turn coordinate 0 into -1 and -200 into -4. The result
// is not limited to existing places, as -3 and 22 show, so a caller has to bound it.
TEST(SidebarLayoutTest, DragSlotCountsPlacesFromTheFirstButton)
{
    struct TCase {
        int Coordinate;
        int Width;
        int Slot;
    };
    const TCase Cases[] = {
        {4, 75, 0},     {67, 75, 0}, {68, 75, 1}, {131, 75, 1}, {132, 75, 2},   {0, 75, 0},
        {-200, 75, -3}, {4, 55, 0},  {47, 55, 0}, {48, 55, 1},  {1000, 55, 22},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(SidebarDragSlot(Case.Coordinate, Case.Width), Case.Slot)
            << Case.Coordinate << " at " << Case.Width;
}

// The mouse movement is added for left and top bars and subtracted for right and bottom ones, then
// the width is held within 55 to 75. From 60, a right bar moved from 3 to -5 becomes 60 + 8 = 68;
// moved to 10 it would be 53 and stops at 55.
TEST(SidebarLayoutTest, GripResizesTowardsTheWindowsInsideWithinLimits)
{
    struct TCase {
        int Position;
        int Width;
        int Start;
        int Coordinate;
        int Expected;
    };
    const TCase Cases[] = {
        {bpLeft, 60, 3, 8, 65},   // dragging right widens a left bar
        {bpLeft, 60, 3, -2, 55},  // and left narrows it
        {bpRight, 60, 3, -5, 68}, // dragging left widens a right bar
        {bpRight, 60, 3, 10, 55}, // clamped at 55
        {bpTop, 70, 3, 20, 75},   // dragging down widens a top bar, clamped at 75
        {bpBottom, 70, 3, 0, 73}, // dragging up widens a bottom bar
        {bpBottom, 70, 3, 9, 64}, {bpLeft, 75, 3, 300, 75}, {bpTop, 55, 3, -300, 55},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(ResizedSidebarWidth(Case.Position, Case.Width, Case.Start, Case.Coordinate), Case.Expected)
            << "position " << Case.Position << " from " << Case.Start << " to " << Case.Coordinate;
    // The grip follows x on the vertical bars and y on the horizontal ones; movement along the bar
    // is ignored.
    EXPECT_EQ(SidebarGripCoordinate(bpLeft, QPoint(3, 200)), 3);
    EXPECT_EQ(SidebarGripCoordinate(bpRight, QPoint(3, 200)), 3);
    EXPECT_EQ(SidebarGripCoordinate(bpTop, QPoint(300, 5)), 5);
    EXPECT_EQ(SidebarGripCoordinate(bpBottom, QPoint(300, 5)), 5);
}

// Hibernated services stay in the menu with their flag set, unlike in the bar, where they are
// hidden. Left out are 1 (inactive), 3 (no hint, meaning no button) and the indexes 7 and -1,
// which must be rejected before any vector is read.
TEST(SidebarLayoutTest, MenuEntriesListActiveServicesWithButtonsInSidebarOrder)
{
    const TServiceOrder Order = {2, 0, 4, 1, 3, 7, -1};
    const std::vector<std::optional<std::string>> Hints = {"Gmail", "Slack", "Old", std::nullopt,
                                                           "Zoho Mail"};
    const std::vector<bool> Active = {true, false, true, true, true};
    const std::vector<bool> Hibernated = {false, false, true, false, false};
    const TMacServiceMenuEntries Entries = MacServiceMenuEntries(Order, Hints, Active, Hibernated);
    const TMacServiceMenuEntries Expected = {{"Old", 2, true}, {"Gmail", 0, false}, {"Zoho Mail", 4, false}};
    EXPECT_EQ(Entries, Expected);
    EXPECT_TRUE(MacServiceMenuEntries({}, Hints, Active, Hibernated).empty());
}
} // namespace
