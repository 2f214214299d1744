#pragma once

// The date range each view mode shows and how its anchor date moves. Pure functions.

#include "uCalendarRecords.h"

#include <cstdint>

// The first day shown and the exclusive end day for Mode around Anchor (its time of day is
// ignored). CustomDays (cvCustom only) is clamped to 1..366.
void CalendarRange(TCalendarViewMode Mode, TDateTime Anchor, std::int32_t CustomDays, TDateTime &First,
                   TDateTime &Last);
// Anchor moved by Delta ranges (the previous and next buttons pass -1 and 1); Delta 0 gives
// today's date.
TDateTime MoveCalendarAnchor(TCalendarViewMode Mode, TDateTime Anchor, std::int32_t CustomDays,
                             std::int32_t Delta);
