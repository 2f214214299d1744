// Routines of the calendar view whose behaviour is built by later work: the mini calendar and
// calendar list, the pointer handling of the grid, the event editor, the details dialog and guest
// suggestions. Each is wired to its control or caller already; each body below is where that
// work plugs in, and each is replaced whole by it (moved into its own source file).
#include "uZarvoCalendarView.h"

#include <QPainter>

// Mini calendar and calendar list.

// Rebuilds the calendar check boxes when the ids or their order changed and sets their state,
// colours and names; then lays the sidebar out again. Not built yet: the list stays empty.
void TZarvoCalendarView::UpdateCalendarList()
{
    ResizeSidebarContent();
}

// Draws the month (or two) of the mini calendar. Not built yet: background only.
void TZarvoCalendarView::PaintMiniCalendar(QPainter &Canvas)
{
    Canvas.fillRect(QRect(0, 0, MiniPaintBox->width(), MiniPaintBox->height()), FPalette.SidebarColor);
}

// Selects the pressed day. Not built yet.
void TZarvoCalendarView::MiniCalendarMouseDown(QMouseEvent &) {}

// Pages the mini calendar by Tag months. Not built yet.
void TZarvoCalendarView::MiniNavigate(std::int32_t) {}

// Shows one or two months in the mini calendar. Not built yet.
void TZarvoCalendarView::ToggleMiniExpanded() {}

// Pointer handling of the grid: event details, drag and drop, slot clicks, date clicks. The
// targets come from EventHits and DateHits (rebuilt by every paint); DropTarget is built already
// (uZarvoCalendarViewPointer.cpp), as the painting draws its outline.

void TZarvoCalendarView::CalendarMouseDown(QMouseEvent &) {}
void TZarvoCalendarView::CalendarMouseMove(QMouseEvent &) {}
void TZarvoCalendarView::CalendarMouseUp(QMouseEvent &) {}

// The event editor, the details dialog and guest suggestions.

void TZarvoCalendarView::OpenNewEvent() {}
void TZarvoCalendarView::OpenEventDetails(const TZarvoEvent &) {}
void TZarvoCalendarView::AcceptGuestSuggestions(std::int32_t, const std::string &) {}
