// The pointer on the calendar grid: a click on an event opens its details, a timed event is
// dragged in quarter hours within its pane and the drop is written to the store or to the
// event's provider, a click on an empty half-hour opens the editor for a new event there, and a
// click on a date of the month, year or agenda layouts opens that day.
//
// Press, move and release form a small state machine: Dragging or SlotSelecting is set at the
// press and cleared at the release. Qt keeps sending the pointer to the pressed paint box until
// the release, even outside the window; a refresh meanwhile (a synchronisation finishing)
// clears Dragging, so that release does nothing.
#include "uZarvoCalendarView.h"

#include "uCalendarDateTime.h"
#include "uZarvoCalendarLayout.h"
#include "uZarvoCalendarViewGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace
{

// The press point counts as left once the pointer is this far away on either axis.
constexpr std::int32_t DragThreshold = 4;

bool BeyondThreshold(std::int32_t X, std::int32_t Y, std::int32_t DownX, std::int32_t DownY)
{
    return std::abs(X - DownX) >= DragThreshold || std::abs(Y - DownY) >= DragThreshold;
}

// True when the whole occurrence of this day piece lies within the piece's day. A drop moves
// the piece's minutes only, so the piece of an event crossing midnight would lose the rest of
// the event on the server.
bool WithinItsDay(const TZarvoEvent &Event)
{
    if (!(Event.OccurrenceEnd > Event.OccurrenceStart))
        return true; // a local event: one day by construction
    const double Day = std::floor(Event.EventDate);
    return std::llround((Event.OccurrenceStart - Day) * 1440.0) >= 0 &&
           std::llround((Event.OccurrenceEnd - Day) * 1440.0) <= 1440;
}

} // namespace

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
    if (Duration <= 0 || Duration > 1440 || !WithinItsDay(Event))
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

const TCalendarHit *TZarvoCalendarView::EventHitAt(std::int32_t X, std::int32_t Y) const
{
    for (std::size_t I = FEventHits.size(); I-- > 0;)
        if (FEventHits[I].Rect.Contains(X, Y))
            return &FEventHits[I];
    return nullptr;
}

const TCalendarDateHit *TZarvoCalendarView::DateHitAt(std::int32_t X, std::int32_t Y) const
{
    for (std::size_t I = FDateHits.size(); I-- > 0;)
        if (FDateHits[I].Rect.Contains(X, Y))
            return &FDateHits[I];
    return nullptr;
}

void TZarvoCalendarView::CalendarMouseDown(QMouseEvent &Event)
{
    if (Event.button() != Qt::LeftButton || DropWriting)
        return;
    SlotSelecting = false;
    CancelDrag();
    const QPoint P = Event.position().toPoint();
    const std::int32_t X = P.x(), Y = P.y();
    const TCalendarHit *Hit = EventHitAt(X, Y);
    // Targets of a paint before the last refresh may name events that are gone.
    if (Hit && (Hit->EventIndex < 0 || Hit->EventIndex >= static_cast<std::int32_t>(FEvents.size())))
        return;
    if (IsTimeGrid()) {
        if (Hit) {
            const TZarvoEvent &Held = FEvents[static_cast<std::size_t>(Hit->EventIndex)];
            if (Held.AllDay) {
                ShowEventDetails(Hit->EventIndex);
                return;
            }
            Dragging = true;
            DragMoved = false;
            DragIndex = Hit->EventIndex;
            DragPane = Hit->Pane;
            DragOffsetY = Y - Hit->Rect.Top;
            DownX = DragX = X;
            DownY = DragY = Y;
            // Escape and the wheel reach the focused widget, not the grid: watched while held.
            qApp->installEventFilter(this);
            return;
        }
        if (FPanes.empty())
            return;
        std::int32_t Pane = -1, Day = -1, Minute = -1;
        if (TimeGridSlot(X, Y, PaneWidth(), PaneCount(), TimeColumnWidth(), 98, GridPaintBox->height() - 110,
                         TimeGridDays(), 0, 24, Pane, Day, Minute)) {
            SlotSelecting = true;
            SlotMoved = false;
            SlotPane = Pane;
            SlotDay = Day;
            SlotMinute = Minute;
            DownX = X;
            DownY = Y;
        }
        return;
    }
    if (Hit) {
        ShowEventDetails(Hit->EventIndex);
        return;
    }
    if (const TCalendarDateHit *DateHit = DateHitAt(X, Y))
        OpenDay(DateHit->Date);
}

void TZarvoCalendarView::CalendarMouseMove(QMouseEvent &Event)
{
    const QPoint P = Event.position().toPoint();
    const std::int32_t X = P.x(), Y = P.y();
    if (SlotSelecting) {
        if (BeyondThreshold(X, Y, DownX, DownY))
            SlotMoved = true;
        return;
    }
    if (Dragging) {
        TDateTime OldDate = 0, NewDate = 0;
        std::int32_t OldMinute = 0, NewMinute = 0;
        TCalendarRect OldRect, NewRect;
        const bool OldValid = DragMoved && DropTarget(DragX, DragY, OldDate, OldMinute, OldRect);
        DragX = X;
        DragY = Y;
        if (BeyondThreshold(X, Y, DownX, DownY))
            DragMoved = true;
        const bool NewValid = DragMoved && DropTarget(DragX, DragY, NewDate, NewMinute, NewRect);
        // Moves within one snapped slot repaint nothing; a change repaints the two outlines only.
        if (OldValid != NewValid || (NewValid && (OldDate != NewDate || OldMinute != NewMinute))) {
            if (OldValid)
                GridPaintBox->update(OldRect.ToQRect().adjusted(-2, -2, 2, 2));
            if (NewValid)
                GridPaintBox->update(NewRect.ToQRect().adjusted(-2, -2, 2, 2));
        }
        return;
    }
    const bool OverTarget = EventHitAt(X, Y) || DateHitAt(X, Y);
    if (OverTarget)
        GridPaintBox->setCursor(Qt::PointingHandCursor);
    else
        GridPaintBox->unsetCursor();
}

void TZarvoCalendarView::CalendarMouseUp(QMouseEvent &Event)
{
    if (Event.button() != Qt::LeftButton)
        return;
    const QPoint P = Event.position().toPoint();
    const std::int32_t X = P.x(), Y = P.y();
    if (SlotSelecting) {
        SlotSelecting = false;
        if (SlotMoved || BeyondThreshold(X, Y, DownX, DownY) || !IsTimeGrid() || FPanes.empty())
            return;
        std::int32_t Pane = -1, Day = -1, Minute = -1;
        if (!TimeGridSlot(X, Y, PaneWidth(), PaneCount(), TimeColumnWidth(), 98, GridPaintBox->height() - 110,
                          TimeGridDays(), 0, 24, Pane, Day, Minute) ||
            Pane != SlotPane || Day != SlotDay)
            return;
        TZarvoEvent New;
        New.EventDate = FRangeStart + static_cast<double>(SlotDay);
        New.StartMinute = SlotMinute;
        New.EndMinute = DefaultTimeGridEnd(SlotMinute);
        if (!FOverlay && SlotPane >= 0 && SlotPane < static_cast<std::int32_t>(FPanes.size()))
            New.CalendarId = FPanes[static_cast<std::size_t>(SlotPane)].Id;
        ShowEventEditor(New, true, true, false);
        return;
    }
    if (!Dragging || DragIndex < 0 || DragIndex >= static_cast<std::int32_t>(FEvents.size())) {
        CancelDrag();
        return;
    }
    TDateTime Date = 0;
    std::int32_t Minute = 0;
    TCalendarRect Rect;
    const bool Moved = DragMoved;
    const bool Valid = Moved && DropTarget(X, Y, Date, Minute, Rect);
    const TZarvoEvent Held = FEvents[static_cast<std::size_t>(DragIndex)];
    CancelDrag();
    if (!Moved) {
        OpenEventDetails(Held);
        return;
    }
    if (!Valid || (std::floor(Date) == std::floor(Held.EventDate) && Minute == Held.StartMinute) || !FStore)
        return;
    MoveHeldEvent(Held, Date, Minute);
}

void TZarvoCalendarView::MoveHeldEvent(const TZarvoEvent &Held, TDateTime Date, std::int32_t Minute)
{
    DropWriting = true;
    std::string Failure;
    try {
        if (Held.IsRemote) {
            // The provider write; on success it also moves the cached row and refreshes. On
            // failure the cache is untouched and the block stays where the server has it.
            MoveRemoteEvent(Held, Date, Minute);
        } else {
            if (!FStore->MoveLocalEvent(Held.Id, Date, Minute))
                throw std::runtime_error("This event could not be moved.");
            RefreshWeek();
        }
    } catch (const std::exception &E) {
        Failure = E.what();
    }
    DropWriting = false;
    if (!Failure.empty())
        ShowCalendarMessage(this, QString::fromStdString("Unable to move the event: " + Failure),
                            QStringLiteral("Zarvo Calendar"));
}

void TZarvoCalendarView::CancelDrag()
{
    qApp->removeEventFilter(this); // also after a refresh let go of the event
    if (!Dragging)
        return;
    Dragging = false;
    InvalidateCalendarGrid();
}

void TZarvoCalendarView::OpenDay(TDateTime Date)
{
    FAnchorDate = std::floor(Date);
    SetMiniMonth(FAnchorDate);
    FViewMode = cvDay;
    ChangeRangeButton->setVisible(false);
    ResizeToolbar();
    {
        const QSignalBlocker Detached(ViewChoice);
        ViewChoice->setCurrentIndex(static_cast<int>(cvDay));
    }
    emit OnViewModeChanged(this);
    RefreshWeek();
}
