// The calendar view's mini calendar: one month (two when expanded) of Sunday-first weeks for
// picking the selected date, with today as a filled accent circle and the selected day as an
// accent square outline.
#include "uZarvoCalendarView.h"

#include "uZarvoCalendarCanvas.h"

#include <QMouseEvent>
#include <QPainter>

namespace
{

// The cell rectangles add this to the literals 24 and 48 in PaintMiniCalendar; 48 is the 24 pixels
// of the weekday row plus one cell height, so a change here must change that literal too.
constexpr int MiniCellHeight = 24;
// Six rows end at 24 + 6 x 24 = 168, which leaves 7 pixels before the second month's title.
constexpr int MiniMonthHeight = 175; // from one month's top to the next one's
constexpr int MiniGridLeft = 12;

} // namespace

void TZarvoCalendarView::PaintMiniCalendar(QPainter &Painter)
{
    // Cleared before the early returns, so a missing or too narrow box leaves no targets from an
    // earlier paint.
    FMiniDateHits.clear();
    if (!MiniPaintBox)
        return;
    const int W = MiniPaintBox->width();
    const int H = MiniPaintBox->height();
    QRect Exposed(0, 0, W, H);
    if (Painter.hasClipping())
        Exposed &= Painter.clipBoundingRect().toAlignedRect();
    TCalendarCanvas Canvas(Painter, Exposed);
    const TCalendarViewPalette &P = FPalette;
    Canvas.FillRect({0, 0, W, H}, P.SidebarColor);
    const QFont Regular = CalendarFont(9);
    Canvas.SetFont(Regular);
    // Twelve pixels stay free on each side: a width of 200 gives 176 / 7 = 25. Below 31 the result
    // is 0 or less and only the background is painted.
    const int CellW = (W - 24) / 7;
    if (CellW <= 0)
        return;

    const TDateTime Today = DateOf(Now());
    const TDateTime Selected = DateOf(FAnchorDate);
    static const char *const Initials[7] = {"S", "M", "T", "W", "T", "F", "S"};
    const int Months = FMiniExpanded ? 2 : 1;
    for (int I = 0; I < Months; ++I) {
        const TDateTime Month = IncMonth(FMiniMonth, I);
        std::int32_t Year = 0, MonthNumber = 0, Day = 0;
        DecodeDate(Month, Year, MonthNumber, Day);
        int Y = I * MiniMonthHeight;
        if (I > 0) {
            Canvas.SetFont(CalendarFont(9, QFont::Bold));
            Canvas.SetTextColor(P.TextColor);
            Canvas.TextOut(18, Y + 2, QString::fromStdString(FormatDateTime("mmmm yyyy", Month)));
            Canvas.SetFont(Regular);
            Y += 25;
        }

        Canvas.SetTextColor(P.MutedColor);
        for (int J = 0; J < 7; ++J) {
            const QString Initial = QString::fromLatin1(Initials[J]);
            const int X = CellW / 2 + J * CellW + MiniGridLeft;
            Canvas.TextOut(X - Canvas.TextWidth(Initial) / 2, Y + 3, Initial);
        }

        const int FirstWeekday = DayOfWeek(Month); // 1 = Sunday
        // Steps back to the Sunday on or before the month's first day: for a month starting on
        // Wednesday (4) that is 3 days earlier.
        const TDateTime First = Month - (FirstWeekday - 1);
        // Rounds lead days plus month days up to whole weeks: 31 days from a Saturday give (31 + 7
        // + 5) / 7 = 6 rows, 28 days from a Sunday give 4.
        const int Rows = (DaysInMonth(Year, MonthNumber) + FirstWeekday + 5) / 7;
        for (int K = 0; K < Rows * 7; ++K) {
            const int Row = K / 7;
            const int Column = K % 7;
            const TDateTime D = First + K;
            const TCalendarRect Cell{Column * CellW + MiniGridLeft, Y + Row * MiniCellHeight + 24,
                                     (Column + 1) * CellW + MiniGridLeft, Y + Row * MiniCellHeight + 48};
            // Days of the neighbouring months get a target as well, so a click on a muted number
            // selects that date.
            FMiniDateHits.push_back({Cell, D});
            const int Cx = (Cell.Left + Cell.Right) / 2;
            const int Cy = (Cell.Top + Cell.Bottom) / 2;
            std::int32_t DYear = 0, DMonth = 0, DDay = 0;
            DecodeDate(D, DYear, DMonth, DDay);
            // Both sides are whole dates from DateOf, so equality works. Today is tested first, so
            // a selected today shows the circle without the outline.
            if (D == Today) {
                Canvas.Ellipse({Cx - 10, Cy - 10, Cx + 11, Cy + 11}, P.AccentColor);
                Canvas.SetTextColor(CalendarWhite());
            } else {
                if (D == Selected)
                    Canvas.FrameRect({Cx - 11, Cy - 10, Cx + 12, Cy + 11}, P.AccentColor);
                Canvas.SetTextColor(DMonth == MonthNumber ? P.TextColor : P.MutedColor);
            }
            const QString Number = QString::number(DDay);
            Canvas.TextOut(Cx - Canvas.TextWidth(Number) / 2, Cy - Canvas.Metrics().height() / 2, Number);
        }
    }
}

void TZarvoCalendarView::MiniCalendarMouseDown(QMouseEvent &Event)
{
    if (Event.button() != Qt::LeftButton)
        return;
    const QPoint At = Event.position().toPoint();
    // Searches the targets of the last paint from the newest back; testing before the decrement
    // keeps the unsigned index from wrapping at zero, also for an empty list.
    for (std::size_t I = FMiniDateHits.size(); I-- > 0;) {
        if (!FMiniDateHits[I].Rect.Contains(At.x(), At.y()))
            continue;
        FAnchorDate = FMiniDateHits[I].Date;
        RefreshWeek();
        return;
    }
}

void TZarvoCalendarView::MiniNavigate(std::int32_t Tag)
{
    // Tag is the number of months to move, so a negative one goes back.
    SetMiniMonth(IncMonth(FMiniMonth, Tag));
    MiniPaintBox->update();
}

void TZarvoCalendarView::ToggleMiniExpanded()
{
    FMiniExpanded = !FMiniExpanded;
    ResizeSidebarContent();
}
