// Routines of the calendar view whose behaviour is built by later work: the pointer handling of
// the grid. Each is wired to its control or caller already; each body below is where that work
// plugs in, and each is replaced whole by it (moved into its own source file).
#include "uZarvoCalendarView.h"

// Pointer handling of the grid: event details, drag and drop, slot clicks, date clicks. The
// targets come from EventHits and DateHits (rebuilt by every paint); DropTarget is built already
// (uZarvoCalendarViewPointer.cpp), as the painting draws its outline. A drop of a remote event
// calls MoveRemoteEvent, which already moves the cached row and refreshes after the server took it.

void TZarvoCalendarView::CalendarMouseDown(QMouseEvent &) {}
void TZarvoCalendarView::CalendarMouseMove(QMouseEvent &) {}
void TZarvoCalendarView::CalendarMouseUp(QMouseEvent &) {}
