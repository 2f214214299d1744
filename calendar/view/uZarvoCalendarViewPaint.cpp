// Painting of the calendar grid.
#include "uZarvoCalendarView.h"

#include <QPainter>

// The paint handler of the grid paint box. The layouts of the modes (time grid, month grids,
// year, agenda, legends) and the click targets they produce are not drawn yet: until they are,
// the grid shows its background only. This is the one place they plug in.
void TZarvoCalendarView::PaintCalendar(QPainter &Canvas)
{
    Canvas.fillRect(QRect(0, 0, GridPaintBox->width(), GridPaintBox->height()), FPalette.BackgroundColor);
}
