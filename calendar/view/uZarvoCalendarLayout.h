#pragma once

// Pure arithmetic of the calendar's time grid, apart from any control: where a minute range
// lies vertically, which pane, day column and half-hour slot lie under a point, the default end
// of an event created from a slot, and how the timed events of one day share the width of their
// day column. Minutes count from local midnight (0 to 1440); hours are whole hours (0 to 24).
// Keeps no state.

#include "uZarvoCalendar.h"

#include <cstdint>
#include <string>
#include <vector>

// One timed event of one day, placed in a column of its overlap group.
struct TEventPlacement {
    std::int32_t EventIndex = 0;  // index into the events given to LayoutDay
    std::int32_t Column = 0;      // 0-based column within the overlap group
    std::int32_t ColumnCount = 0; // columns of that group, the same for every member
};
using TEventPlacements = std::vector<TEventPlacement>;

// StartMinute + 30, but at most 1440.
std::int32_t DefaultTimeGridEnd(std::int32_t StartMinute);

// The vertical extent of a minute range in a grid whose hours FirstHour..LastHour span
// GridTop..GridTop + GridHeight. False (Top and Bottom 0) for invalid input or a range that
// lies wholly outside the hours shown. A visible range is at least one pixel high.
bool TimeGridEventBounds(std::int32_t StartMinute, std::int32_t EndMinute, std::int32_t FirstHour,
                         std::int32_t LastHour, std::int32_t GridTop, std::int32_t GridHeight, std::int32_t &Top,
                         std::int32_t &Bottom);

// The pane, day column and half-hour slot (as its start minute) under a point. Each output is
// -1 until it is known; False when the point lies on no slot.
bool TimeGridSlot(std::int32_t X, std::int32_t Y, std::int32_t PaneWidth, std::int32_t PaneCount,
                  std::int32_t TimeColumnWidth, std::int32_t GridTop, std::int32_t GridHeight,
                  std::int32_t DaysPerPane, std::int32_t FirstHour, std::int32_t LastHour, std::int32_t &Pane,
                  std::int32_t &Day, std::int32_t &Minute);

// Columns for the timed events of Day (of CalendarId, or of every calendar when it is empty).
// Events must be sorted by start minute within a day, as the store returns them; overlapping
// events share their group's width in first-fit columns, and events that only touch do not
// overlap.
TEventPlacements LayoutDay(const TZarvoEvents &Events, TDateTime Day, const std::string &CalendarId);
