// Pointer geometry of the calendar grid: where a held event would land. The painting draws
// the landing place as a dashed outline; the press, move and release handlers use it for the
// drop itself.
#include "uZarvoCalendarView.h"

#include <cmath>

bool TZarvoCalendarView::DropTarget(std::int32_t X, std::int32_t Y, TDateTime &Date, std::int32_t &Minute,
                                    TCalendarRect &Rect) const
{
    if (!Dragging || DragIndex < 0 || DragIndex >= static_cast<std::int32_t>(FEvents.size()) || !GridPaintBox)
        return false;
    const std::int64_t PaneW = PaneWidth();
    const std::int64_t T = TimeColumnWidth();
    const std::int64_t Days = TimeGridDays();
    if (PaneW <= 0)
        return false;
    const std::int64_t DayW = (PaneW - T - 12) / Days;
    const std::int64_t GridH = std::int64_t(GridPaintBox->height()) - 110;
    if (DayW <= 0 || GridH <= 0 || X < 0)
        return false;
    const std::int64_t Pane = X / PaneW;
    if (Pane >= PaneCount() || Pane != DragPane)
        return false;
    const std::int64_t Dx = X - Pane * PaneW - T;
    if (Dx < 0 || Dx >= Days * DayW || Y < 98 || Y > GridH + 98)
        return false;
    const TZarvoEvent &Event = FEvents[static_cast<std::size_t>(DragIndex)];
    const std::int64_t Duration = std::int64_t(Event.EndMinute) - Event.StartMinute;
    if (Duration <= 0 || Duration > 1440)
        return false;
    // Snapped to quarter hours; nearbyint rounds halves to the even neighbour.
    const double Quarters = ((double(Y) - DragOffsetY - 98) * 1440.0 / double(GridH)) / 15.0;
    std::int64_t Snapped = static_cast<std::int64_t>(std::nearbyint(Quarters)) * 15;
    if (Snapped < 0)
        Snapped = 0;
    if (Snapped > 1440 - Duration)
        Snapped = 1440 - Duration;
    const std::int64_t Day = Dx / DayW;
    Minute = static_cast<std::int32_t>(Snapped);
    Date = FRangeStart + static_cast<double>(Day);
    const std::int64_t Left = T + PaneW * Pane + DayW * Day + 2;
    Rect = {static_cast<std::int32_t>(Left), static_cast<std::int32_t>(GridH * Snapped / 1440 + 98),
            static_cast<std::int32_t>(Left + DayW - 4),
            static_cast<std::int32_t>(GridH * (Snapped + Duration) / 1440 + 98)};
    return true;
}
