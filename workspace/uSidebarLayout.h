#pragma once

// Geometry of the sidebar, free of widgets: where the service buttons, the calendar button and
// the four fixed buttons go for each bar position and thickness, which place a dragged button
// is over, how the grip changes the thickness, and the entries the sidebar gives the
// application menu. The window's sidebar code applies these to its controls.

#include "uMacAppMenu.h"
#include "uSidebarOrder.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

// [sidebar] "position": the window edge the bar sits on.
enum TBarPosition {
    bpLeft = 0,
    bpRight = 1,
    bpTop = 2,
    bpBottom = 3,
};

// The buttons run downwards (left and right bars) or rightwards (top and bottom bars).
inline bool BarIsVertical(int BarPosition)
{
    return BarPosition != bpTop && BarPosition != bpBottom;
}

// The side of a (square) sidebar button and the distance from one button's start to the next
// one's, for a bar of the given thickness: 60 and 64 at 75, 40 and 44 at 55.
constexpr int SidebarButtonSide(int SidebarWidth)
{
    return SidebarWidth - 15;
}
constexpr int SidebarButtonStep(int SidebarWidth)
{
    return SidebarWidth - 11;
}

// The offset across the bar that centres a button in the bar panel, in the coordinates of a
// child at ChildPos of that panel: (panel width - side) / 2 - child left for vertical bars,
// the same with height and top otherwise.
int SidebarCrossOffset(int BarPosition, int SidebarWidth, QSize Panel, QPoint ChildPos);

// The bounds of the button in place Slot (0-based) along the bar.
QRect SidebarSlotBounds(int BarPosition, int SidebarWidth, int Cross, int Slot);

// One order entry that has a button: shown unless hibernated; Bounds only for shown ones.
struct TSidebarPlace {
    std::int32_t Index = 0;
    bool Visible = false;
    QRect Bounds;
};
struct TSidebarPlacement {
    std::vector<TSidebarPlace> Services; // in sidebar order
    QRect Calendar;                      // the place after the last shown service button
    int VisibleCount = 0;
};
// The places of the service buttons in sidebar order: indices outside the arrays or without a
// button are skipped, hibernated ones are hidden and leave no gap.
TSidebarPlacement PlaceSidebarServices(int BarPosition, int SidebarWidth, int Cross,
                                       const TServiceOrder &Order, const std::vector<bool> &HasButton,
                                       const std::vector<bool> &Hibernated);

// The fixed buttons at the bar's end, in the bottom panel's coordinates (Cross computed for
// that panel). The panel is 4 sides long along the bar.
struct TSidebarFixedBounds {
    QRect Hibernated;
    QRect Mute;
    QRect Add;
    QRect Settings;
};
TSidebarFixedBounds SidebarFixedButtonBounds(int BarPosition, int SidebarWidth, int Cross);
constexpr int SidebarBottomPanelLength(int SidebarWidth)
{
    return 4 * SidebarButtonSide(SidebarWidth);
}

// The place a dragged button is over, from the mouse's coordinate along the bar in the
// coordinates the buttons are placed in (may be negative or beyond the last place; the order
// helpers clamp it).
int SidebarDragSlot(int Coordinate, int SidebarWidth);

// The grip's mouse coordinate that counts for the bar: y for top and bottom bars, x otherwise.
int SidebarGripCoordinate(int BarPosition, QPoint GripPos);
// The thickness after the grip moved from Start to Coordinate (grip coordinates): the bar grows
// towards the window's inside (leftwards for a right bar, upwards for a bottom bar), always
// within 55..75.
int ResizedSidebarWidth(int BarPosition, int SidebarWidth, int Start, int Coordinate);

// The Services submenu's entries: every order entry whose index is inside the arrays, has a
// button (a hint in ButtonHints) and is active this run, with its hint as name.
TMacServiceMenuEntries MacServiceMenuEntries(const TServiceOrder &Order,
                                             const std::vector<std::optional<std::string>> &ButtonHints,
                                             const std::vector<bool> &ActiveFlags,
                                             const std::vector<bool> &HibernatedFlags);
