// Painting of the calendar grid: the time grid (pane headers, day headers, all-day row, hour
// rows, overlapping events, editor preview, now line, drop outline), the month grids, the year,
// the agenda list and the pane legends, and the click targets they leave for the pointer
// handling. Every paint recomputes every rectangle from the view's events, panes, range and
// palette; nothing is kept between paints but the targets.
//
// Only what lies in the painter's clip (the exposed part of the paint box) is drawn, which keeps
// a scrolled list of tens of thousands of rows as cheap as one screen; the targets always cover
// the whole layout, because the pointer handling tests them wherever the user clicks.
#include "uZarvoCalendarView.h"

#include "uEventEditorValues.h"
#include "uZarvoCalendarLayout.h"
#include "uZarvoCalendarViewRanges.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// The 24 hours of the time grid start at this y, and the paint box is this much taller than
// them.
constexpr std::int32_t GridTop = 98;
// 98 pixels above the hours and 12 below them. A box 1262 pixels high therefore has a grid of
// 1152, which is 48 per hour.
constexpr std::int32_t GridMargin = 110;

// A timed block is never lower than this. The block of an event runs from 4 pixels below its
// start to 2 pixels above its end (rounded down), so an event of a few minutes would get an
// empty or inverted block that can be neither seen nor clicked nor dragged. A quarter of an
// hour is 9 pixels in the smallest grid, so this changes only events shorter than that.
constexpr std::int32_t MinimumEventBlockHeight = 8;

QString Utf8(const std::string &Text)
{
    // Passing the length keeps text after an embedded zero byte, which a plain C string conversion
    // would cut off.
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QString Format(const char *Pattern, TDateTime Value)
{
    return Utf8(FormatDateTime(Pattern, Value));
}

// The day number of a date with time. Rounding down, not towards zero, keeps values before day 0
// in their own day: -0.25 belongs to day -1, while a bare cast would give 0.
std::int64_t WholeDay(TDateTime Value)
{
    return static_cast<std::int64_t>(std::floor(Value));
}

// "%.2d:%.2d" of a minute of the day (24-hour clock).
QString ClockText(std::int32_t Minute)
{
    char Buffer[16];
    std::snprintf(Buffer, sizeof Buffer, "%.2d:%.2d", Minute / 60, Minute % 60);
    return QString::fromLatin1(Buffer);
}

// The hour label: "h am/pm" of h:00, lower-cased, without blanks (12am, 1am ... 11pm).
QString HourLabel(std::int32_t Hour)
{
    // The hour becomes a fraction of a day, so the divisor has to be floating point; with an
    // integer 24, hours 0 to 23 would all turn into midnight.
    return Format("h am/pm", Hour / 24.0).toLower().remove(QLatin1Char(' '));
}

// An empty CalendarId lets every event through. The overlay relies on this, because its single
// filter has to admit the events of all calendars.
bool PassesFilter(const TZarvoEvent &Event, const std::string &CalendarId)
{
    return CalendarId.empty() || Event.CalendarId == CalendarId;
}

std::int32_t MonthOf(TDateTime Value)
{
    std::int32_t Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    return Month;
}

std::int32_t DayNumberOf(TDateTime Value)
{
    std::int32_t Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    return Day;
}

// y of minute M in a grid of GridH pixels, before the offset: M x GridH div 1440, in 64 bits.
std::int32_t MinuteY(std::int32_t Minute, std::int32_t GridH)
{
    // Multiplying first keeps the precision: minute 570 in a grid of 1152 pixels gives 570 x 1152
    // / 1440 = 456. Dividing first would yield 0 for each minute before 1440.
    return static_cast<std::int32_t>(std::int64_t(Minute) * GridH / 1440);
}

// Raises a block to the minimum height, keeping it within its day (GridTop .. GridBottom): a
// block that would run past the end of the day grows upwards instead.
void KeepMinimumHeight(std::int32_t &Top, std::int32_t &Bottom, std::int32_t MinimumHeight,
                       std::int32_t GridBottom)
{
    // In a grid of 1152 pixels (GridBottom 1250) an event from 23:55 to 24:00 arrives as 1248 to
    // 1248. It is stretched to 1256, which is past the end, so it becomes 1242 to 1250.
    if (Bottom - Top >= MinimumHeight)
        return;
    Bottom = Top + MinimumHeight;
    if (Bottom > GridBottom) {
        Bottom = GridBottom;
        // In a grid lower than the minimum the top stops at GridTop and the block stays smaller
        // than asked for.
        Top = std::max(GridTop, Bottom - MinimumHeight);
    }
}

} // namespace

void TZarvoCalendarView::SetClock(TCalendarClock Value)
{
    // An empty clock is allowed and makes Now fall back to the local time.
    Clock = std::move(Value);
}

// The painting code takes the current time from here, so today's marks and the now line follow a
// clock given to SetClock.
TDateTime TZarvoCalendarView::Now() const
{
    return Clock ? Clock() : LocalNow();
}

// The target stores an index into FEvents and not the event, so it is meaningful only while
// FEvents keeps the contents and order it had at the paint.
void TZarvoCalendarView::AddEventHit(const TCalendarRect &Rect, std::int32_t EventIndex, std::int32_t Pane)
{
    FEventHits.push_back({Rect, EventIndex, Pane});
}

void TZarvoCalendarView::AddDateHit(const TCalendarRect &Rect, TDateTime Date)
{
    FDateHits.push_back({Rect, Date});
}

// Builds one chain of events per day without copying any: IndexHeads holds the first event of each
// day, IndexNext the following one for each event, and -1 ends a chain. FirstEventOfDay and the
// day loops of the paint methods read them, so this has to run after FEvents or the range changes
// and before those loops.
void TZarvoCalendarView::IndexEventDays()
{
    // Only the days this paint can show are indexed: the loaded range bounds them.
    TDateTime First = 0, Last = 0;
    CalendarLoadRange(FViewMode, FRangeStart, FRangeEnd, First, Last);
    IndexFirstDay = WholeDay(First);
    // Last itself is not included. The lower bound turns an inverted range into no days at all,
    // and the upper one limits the table to 400 days; events beyond it are not indexed.
    const std::int64_t Span = std::clamp<std::int64_t>(WholeDay(Last) - IndexFirstDay, 0, 400);
    IndexHeads.assign(static_cast<std::size_t>(Span), -1);
    IndexNext.assign(FEvents.size(), -1);
    // Each event is put in front of its day's chain, so walking backwards leaves the chains in
    // FEvents order. With events 2, 5 and 9 on one day, 9 goes in first, then 5 points to 9 and 2
    // to 5, and the head ends up as 2.
    for (std::size_t I = FEvents.size(); I-- > 0;) {
        const std::int64_t Day = WholeDay(FEvents[I].EventDate) - IndexFirstDay;
        if (Day < 0 || Day >= Span)
            continue;
        IndexNext[I] = IndexHeads[static_cast<std::size_t>(Day)];
        IndexHeads[static_cast<std::size_t>(Day)] = static_cast<std::int32_t>(I);
    }
}

// Returns -1 both for a day without events and for a day outside the index, so callers can loop
// while the index is not negative and need no range check of their own.
std::int32_t TZarvoCalendarView::FirstEventOfDay(TDateTime Day) const
{
    const std::int64_t Offset = WholeDay(Day) - IndexFirstDay;
    if (Offset < 0 || Offset >= static_cast<std::int64_t>(IndexHeads.size()))
        return -1;
    return IndexHeads[static_cast<std::size_t>(Offset)];
}

// Drops the old targets, fills the background and then hands over to the layout of the current
// view mode. The layouts add the new targets while they paint, so the order in which they paint is
// also the order of the target lists.
void TZarvoCalendarView::PaintCalendar(QPainter &Painter)
{
    // Emptied before any return, so the message for an empty selection is shown with no click
    // targets behind it.
    FEventHits.clear();
    FDateHits.clear();
    if (!GridPaintBox)
        return;
    const std::int32_t W = GridPaintBox->width();
    const std::int32_t H = GridPaintBox->height();
    QRect Exposed(0, 0, W, H);
    // A painter without clipping counts the whole box as exposed. Intersecting with the box keeps
    // a larger clip from widening that area.
    if (Painter.hasClipping())
        Exposed &= Painter.clipBoundingRect().toAlignedRect();
    TCalendarCanvas Canvas(Painter, Exposed, &FTextCache);

    Canvas.FillRect({0, 0, W, H}, FPalette.BackgroundColor);
    // The layouts below count on at least one pane being there; the time grid, for one, picks a
    // pane for the preview and indexes FPanes by pane number.
    if (FPanes.empty()) {
        Canvas.SetFont(GridPaintBox->font());
        Canvas.SetTextColor(FPalette.MutedColor);
        Canvas.TextOut(24, 24, QStringLiteral("No calendars selected. Choose one from the calendar list."));
        return;
    }

    // The agenda walks the events in order; the other layouts look events up by day.
    if (IsTimeGrid() || IsMonthGridMode(FViewMode) || FViewMode == cvYear)
        IndexEventDays();
    // The time grid loops over the panes itself and paints its own headers, so it must not fall
    // through to the legend loop.
    if (IsTimeGrid()) {
        PaintTimeGrid(Canvas);
        return;
    }
    for (std::int32_t Pane = 0; Pane < PaneCount(); ++Pane) {
        // Each pane filters by its own calendar; the overlay passes an empty id, which
        // PassesFilter takes as no filter.
        const std::string CalendarId = FOverlay ? std::string() : FPanes[static_cast<std::size_t>(Pane)].Id;
        PaintLegend(Canvas, Pane);
        if (IsMonthGridMode(FViewMode))
            PaintMonths(Canvas, Pane, CalendarId);
        else if (FViewMode == cvYear)
            PaintYear(Canvas, Pane, CalendarId);
        else
            PaintAgenda(Canvas, Pane, CalendarId);
    }
}

// Paints pane by pane, and within a pane from back to front: headers and lines first, then events,
// preview and now line. Moving a step changes what covers what. The drop outline comes after all
// panes, so that no later pane paints over it.
void TZarvoCalendarView::PaintTimeGrid(TCalendarCanvas &Canvas)
{
    const TCalendarViewPalette &C = FPalette;
    const std::int32_t GridH = GridPaintBox->height() - GridMargin;
    const std::int32_t GridBottom = GridH + GridTop;
    const std::int32_t Days = TimeGridDays();
    const std::int32_t T = TimeColumnWidth();
    const std::int32_t PaneW = PaneWidth();
    // The time column and 12 pixels at the right are taken off before the days share the rest: a
    // pane of 800 with a time column of 60 and 7 days gives 728 / 7 = 104. Pixels lost in the
    // division stay empty at the right, which is why the frame uses DaysRight and not the pane's
    // edge.
    const std::int32_t DayW = (PaneW - T - 12) / Days;
    if (DayW <= 0)
        return;

    const TDateTime NowValue = Now();
    // Counted from the first shown day and possibly negative or past the last one. Both are
    // harmless: the headers compare it with K, and the now line tests its range first.
    const std::int64_t TodayIndex = DaysBetween(FRangeStart, NowValue);
    const std::int32_t NowMinute = MinuteOfDay(NowValue);

    const QFont Regular9 = CalendarFont(9);
    const QFont Bold9 = CalendarFont(9, QFont::Bold);
    const QFont Regular8 = CalendarFont(8);
    const QFont Regular12 = CalendarFont(12);
    const QFont Bold12 = CalendarFont(12, QFont::Bold);
    const QFont Semibold9 = CalendarFont(9, QFont::DemiBold);

    // The preview's pane: its calendar's own pane when it has one, else the clicked pane.
    std::int32_t PreviewPaneIndex = 0;
    if (!FOverlay) {
        // A pane number outside the current panes is pulled to the nearest one, so the preview
        // still has a pane when no pane shows its calendar.
        PreviewPaneIndex = std::clamp(PreviewPane, 0, PaneCount() - 1);
        for (std::size_t J = 0; J < FPanes.size(); ++J)
            if (FPanes[J].Id == PreviewCalendarId) {
                PreviewPaneIndex = static_cast<std::int32_t>(J);
                break;
            }
    }

    for (std::int32_t Pane = 0; Pane < PaneCount(); ++Pane) {
        const std::int32_t P = Pane * PaneW;
        const std::int32_t DaysRight = P + T + Days * DayW;

        // 1. Pane header.
        Canvas.SetFont(Regular9);
        Canvas.SetTextColor(C.TextColor);
        // Stays empty in the overlay, which makes steps 5 and 7 take the events of all calendars.
        std::string PaneCalendarId;
        if (FOverlay) {
            std::int32_t X = P + T;
            for (const TZarvoCalendarInfo &Calendar : FPanes) {
                const QString Name = Utf8(Calendar.Name);
                Canvas.FillRect({X, 10, X + 10, 20}, ParseCalendarColor(Calendar.Color));
                Canvas.TextOut(X + 15, 7, Name);
                // 15 pixels lie before the name and 7 after it, so the next colour square follows
                // the measured text. The overlay names are not cut at the pane's edge.
                X += Canvas.TextWidth(Name) + 22;
            }
        } else {
            const TZarvoCalendarInfo &Calendar = FPanes[static_cast<std::size_t>(Pane)];
            Canvas.FillRect({P + 12, 10, P + 22, 20}, ParseCalendarColor(Calendar.Color));
            DrawClippedText(Canvas, {P + 28, 7, P + PaneW - 4, 27}, Utf8(Calendar.Name));
            PaneCalendarId = Calendar.Id;
        }

        // 2. Day headers and the day columns' left lines.
        for (std::int32_t K = 0; K < Days; ++K) {
            const TDateTime Day = FRangeStart + K;
            const std::int32_t X = P + T + K * DayW;
            const bool IsToday = K == TodayIndex;
            const QString Number = Format("d", Day);
            const QString Weekday = Format("ddd", Day);
            // Today's header is bold and so wider. Each width is measured in the font that draws
            // it later, hence the repeated font changes.
            Canvas.SetFont(IsToday ? Bold12 : Regular12);
            const std::int32_t NumberW = Canvas.TextWidth(Number);
            Canvas.SetFont(IsToday ? Bold9 : Regular9);
            const std::int32_t WeekdayW = Canvas.TextWidth(Weekday);
            // Centres number, gap of 7 and weekday as one unit: in a column of 104 with texts of
            // 16 and 25 the left space is (104 - 16 - 25 - 7) / 2 = 28. When they do not fit, the
            // text starts 2 pixels in and is clipped at the right.
            const std::int32_t TX = std::max(X + (DayW - NumberW - WeekdayW - 7) / 2, X + 2);
            Canvas.SetTextColor(IsToday ? C.AccentColor : C.TextColor);
            Canvas.SetFont(IsToday ? Bold12 : Regular12);
            DrawClippedText(Canvas, {TX, 37, X + DayW - 2, 70}, Number);
            Canvas.SetFont(IsToday ? Bold9 : Regular9);
            DrawClippedText(Canvas, {TX + NumberW + 7, 40, X + DayW - 2, 70}, Weekday);
            Canvas.Line(X, 70, X, GridBottom, C.LineColor);
        }

        // 3. Frame: the right edge and the header rule.
        Canvas.Line(DaysRight, 70, DaysRight, GridBottom, C.LineColor);
        Canvas.Line(P, 70, DaysRight, 70, C.LineColor);

        // 4. The all-day row's caption.
        Canvas.SetFont(Regular8);
        Canvas.SetTextColor(C.MutedColor);
        DrawClippedText(Canvas, {P + 4, 75, P + T - 4, 98}, QStringLiteral("All day"));

        // 5. All-day events share their day's width.
        Canvas.SetTextColor(C.TextColor);
        for (std::int32_t K = 0; K < Days; ++K) {
            const TDateTime Day = FRangeStart + K;
            // The number of events has to be known before the first block can get its width, so
            // the chain is walked twice. Both walks use the same condition, so Count is at least 1
            // wherever it divides.
            std::int32_t Count = 0;
            for (std::int32_t I = FirstEventOfDay(Day); I >= 0; I = IndexNext[static_cast<std::size_t>(I)]) {
                const TZarvoEvent &Event = FEvents[static_cast<std::size_t>(I)];
                Count += Event.AllDay && PassesFilter(Event, PaneCalendarId);
            }
            std::int32_t Column = 0;
            const std::int32_t X = P + T + K * DayW;
            for (std::int32_t I = FirstEventOfDay(Day); I >= 0; I = IndexNext[static_cast<std::size_t>(I)]) {
                const TZarvoEvent &Event = FEvents[static_cast<std::size_t>(I)];
                if (!Event.AllDay || !PassesFilter(Event, PaneCalendarId))
                    continue;
                // Multiplying before dividing spreads the rounding, so the last block ends a pixel
                // before the column does. Three events in 104 pixels take 1 to 33, 35 to 68 and 70
                // to 103.
                const std::int32_t L = X + Column * DayW / Count + 1;
                const std::int32_t R = X + (Column + 1) * DayW / Count - 1;
                ++Column;
                const TCalendarRect Block{L, 73, R, 95};
                if (Canvas.IsExposed(Block)) {
                    const QColor Color = ParseCalendarColor(Event.Color);
                    Canvas.FillRect(Block, BlendColor(Color, C.BackgroundColor, CalendarEventBlendPercent));
                    Canvas.FillRect({L, 73, L + 3, 95}, Color);
                    DrawClippedText(Canvas, {L + 5, 75, R - 1, 96}, Utf8(Event.Title));
                }
                AddEventHit(Block, I, Pane);
            }
        }

        // 6. Hour rows: the hour lines, their labels and the dotted half-hour lines.
        Canvas.SetFont(Semibold9);
        Canvas.SetTextColor(C.TextColor);
        // Narrow time columns indent the hour label by a quarter of their width, for example 15
        // pixels at 60; from 65 on the indent is a fixed 20.
        const std::int32_t Inset = T < 65 ? T / 4 : 20;
        for (std::int32_t Hour = 0; Hour <= 24; ++Hour) {
            // Computed afresh from the hour and not by adding a step, so rounding does not pile
            // up. It gives the same y as MinuteY for the full hour, and hour 24 falls exactly on
            // GridBottom.
            const std::int32_t Y = static_cast<std::int32_t>(std::int64_t(Hour) * GridH / 24) + GridTop;
            Canvas.Line(P, Y, DaysRight, Y, C.LineColor);
            // Hour 24 contributes just the closing line; it has neither a label nor a half-hour
            // line.
            if (Hour == 24)
                break;
            DrawClippedText(Canvas, {P + Inset, Y + 3, P + T - 3, Y + GridH / 24}, HourLabel(Hour));
            Canvas.Line(P + T, Y + GridH / 48, DaysRight, Y + GridH / 48, C.LineColor, 1, Qt::DotLine);
        }
        Canvas.SetFont(Regular9);

        // 7. Timed events, in the columns of their overlap groups.
        for (std::int32_t K = 0; K < Days; ++K) {
            const std::int32_t X = P + T + K * DayW;
            const std::int32_t Inner = DayW - 4;
            // The pane's calendar goes into the layout, so events of a calendar shown in another
            // pane do not take up columns here. EventIndex refers to FEvents, as the click targets
            // do.
            for (const TEventPlacement &Placement : LayoutDay(FEvents, FRangeStart + K, PaneCalendarId)) {
                const TZarvoEvent &Event = FEvents[static_cast<std::size_t>(Placement.EventIndex)];
                // With a day width of 104, Inner is 100, and two overlapping events run from 2 to
                // 51 and from 52 to 101. The last pixels of the day stay free before the next
                // day's line.
                const std::int32_t L = X + Placement.Column * Inner / Placement.ColumnCount + 2;
                const std::int32_t R = X + (Placement.Column + 1) * Inner / Placement.ColumnCount + 1;
                // In a grid of 1152 pixels, 9:00 to 10:00 becomes 432 + 100 = 532 to 480 + 96 =
                // 576, between the hour lines at 530 and 578.
                std::int32_t Top = MinuteY(Event.StartMinute, GridH) + 100;
                std::int32_t Bottom = MinuteY(Event.EndMinute, GridH) + 96;
                // Has to come before the test below, which would otherwise drop short events whose
                // top is not above their bottom.
                KeepMinimumHeight(Top, Bottom, MinimumEventBlockHeight, GridBottom);
                // Blocks that start above the grid, end below it or have no width are left out
                // completely: they are not painted and get no target.
                if (Top <= 97 || Bottom > GridBottom || L >= R || Top >= Bottom)
                    continue;
                const TCalendarRect Block{L, Top, R, Bottom};
                if (Canvas.IsExposed(Block)) {
                    const QColor Color = ParseCalendarColor(Event.Color);
                    Canvas.FillRect(Block, BlendColor(Color, C.BackgroundColor, CalendarEventBlendPercent));
                    Canvas.FillRect({L, Top, L + 4, Bottom}, Color);
                    Canvas.SetTextColor(C.TextColor);
                    const TCalendarRect Inside{L + 8, Top + 3, R - 2, Bottom - 2};
                    Canvas.ClippedTextAt(Inside, L + 8, Top + 3, Utf8(Event.Title));
                    // The start time is written 20 pixels below the top, so it appears only in
                    // blocks higher than 32 pixels, where a second line has room.
                    if (Bottom - Top > 32)
                        Canvas.ClippedTextAt(Inside, L + 8, Top + 20, ClockText(Event.StartMinute));
                }
                AddEventHit(Block, Placement.EventIndex, Pane);
            }
        }

        // 8. The editor's preview of a new event, in its pane only; it adds no target.
        std::int32_t PreviewTop = 0, PreviewBottom = 0;
        // May lie outside the shown days; the test below checks it before it is narrowed to a
        // column number. PreviewTop and PreviewBottom are used only after TimeGridEventBounds has
        // returned true.
        const std::int64_t PreviewDay = DaysBetween(FRangeStart, PreviewDate);
        if (PreviewActive && PreviewValid && Pane == PreviewPaneIndex && PreviewDay >= 0 &&
            PreviewDay < Days &&
            TimeGridEventBounds(PreviewStartMinute, PreviewEndMinute, 0, 24, GridTop, GridH, PreviewTop,
                                PreviewBottom)) {
            // The fill leaves a pixel at both ends, so the minimum is that of an event block plus two.
            KeepMinimumHeight(PreviewTop, PreviewBottom, MinimumEventBlockHeight + 2, GridBottom);
            const std::int32_t Column = static_cast<std::int32_t>(PreviewDay);
            const std::int32_t L = P + T + Column * DayW + 2;
            const std::int32_t R = P + T + (Column + 1) * DayW - 2;
            const QColor Color = ParseCalendarColor(PreviewColor);
            Canvas.FillRect({L, PreviewTop + 1, R, PreviewBottom - 1},
                            BlendColor(Color, C.BackgroundColor, CalendarEventBlendPercent));
            Canvas.FillRect({L, PreviewTop + 1, L + 4, PreviewBottom - 1}, Color);
            Canvas.SetFont(Regular8);
            Canvas.SetTextColor(C.TextColor);
            const TCalendarRect Inside{L + 6, PreviewTop + 2, R - 3, PreviewBottom - 1};
            const QString Times =
                Utf8(FormatEventTime(PreviewStartMinute) + " - " + FormatEventTime(PreviewEndMinute))
                    .toLower();
            Canvas.ClippedTextAt(Inside, L + 6, PreviewTop + 3, Times);
            // The times come first here and the title second, the reverse of an event block, so a
            // low preview still shows its times.
            if (!PreviewTitle.empty() && PreviewBottom - PreviewTop > 36)
                Canvas.ClippedTextAt(Inside, L + 6, PreviewTop + 20, Utf8(PreviewTitle));
            Canvas.SetFont(Regular9);
        }

        // 9. The now line, in every pane.
        if (TodayIndex >= 0 && TodayIndex < Days) {
            const std::int32_t X = P + T + static_cast<std::int32_t>(TodayIndex) * DayW;
            const std::int32_t Y = MinuteY(NowMinute, GridH) + GridTop;
            Canvas.Line(X, Y, X + DayW, Y, CalendarNowLineColor(), 2);
            Canvas.Ellipse({X - 5, Y - 5, X + 6, Y + 6}, CalendarNowLineColor());
        }
    }

    // Where a dragged event would land.
    TDateTime DropDate = 0;
    std::int32_t DropMinute = 0;
    TCalendarRect DropRect;
    // Only the rectangle is used here; the date and minute are received because DropTarget reports
    // them in the same call. Until the drag has moved there is no outline.
    if (Dragging && DragMoved && DropTarget(DragX, DragY, DropDate, DropMinute, DropRect))
        Canvas.FrameRect(DropRect, C.TextColor, Qt::DashLine);
}

// The overlay lists all calendars side by side, while a separate pane names just the calendar with
// its own index. Names are clipped 8 pixels before the pane's right edge, so a long list does not
// run into the next pane.
void TZarvoCalendarView::PaintLegend(TCalendarCanvas &Canvas, std::int32_t PaneIndex)
{
    const std::int32_t PaneW = PaneWidth();
    Canvas.SetFont(CalendarFont(9));
    Canvas.SetTextColor(FPalette.TextColor);
    std::int32_t X = PaneIndex * PaneW + 12;
    for (std::size_t J = 0; J < FPanes.size(); ++J) {
        if (!FOverlay && static_cast<std::int32_t>(J) != PaneIndex)
            continue;
        const QString Name = Utf8(FPanes[J].Name);
        Canvas.FillRect({X, 10, X + 10, 20}, ParseCalendarColor(FPanes[J].Color));
        DrawClippedText(Canvas, {X + 15, 7, PaneIndex * PaneW + PaneW - 8, 27}, Name);
        X += Canvas.TextWidth(Name) + 22;
    }
}

// Stacks one to three months in equal blocks. Each day cell adds its date target, and each event
// line that fits adds an event target inside that cell, so a point on an event line lies in both
// lists.
void TZarvoCalendarView::PaintMonths(TCalendarCanvas &Canvas, std::int32_t PaneIndex,
                                     const std::string &CalendarId)
{
    const TCalendarViewPalette &C = FPalette;
    const std::int32_t Months = FViewMode == cvMonth ? 1 : FViewMode == cvTwoMonths ? 2 : 3;
    const std::int32_t PaneW = PaneWidth();
    const std::int32_t CellW = (PaneW - 24) / 7;
    if (CellW <= 0)
        return;
    // The top 32 pixels belong to the legend that PaintCalendar draws before this.
    const std::int32_t BlockH = (GridPaintBox->height() - 32) / Months;
    const std::int32_t X0 = PaneIndex * PaneW + 12;
    const TDateTime Today = DateOf(Now());
    const QFont Regular9 = CalendarFont(9);
    const QFont Bold11 = CalendarFont(11, QFont::Bold);
    const QColor OutsideFill = BlendColor(C.LineColor, C.BackgroundColor, 10);
    const QColor TodayFill = BlendColor(C.AccentColor, C.BackgroundColor, 7);

    for (std::int32_t I = 0; I < Months; ++I) {
        const TDateTime First = IncMonth(FRangeStart, I);
        std::int32_t Year = 0, Month = 0, Day = 0;
        DecodeDate(First, Year, Month, Day);
        const std::int32_t Lead = DayOfWeek(First) - 1;
        const TDateTime Shown = First - Lead;
        // Lead days plus month days, rounded up to whole weeks: 31 days with a lead of 3 give (31
        // + 3 + 6) / 7 = 5 rows.
        const std::int32_t Rows = (DaysInMonth(Year, Month) + Lead + 6) / 7;
        std::int32_t Y = I * BlockH + 32;

        // 1. The month's name, when several months are stacked.
        if (Months > 1) {
            Canvas.SetFont(Bold11);
            Canvas.SetTextColor(C.TextColor);
            DrawClippedText(Canvas, {X0, Y + 2, (PaneIndex + 1) * PaneW - 12, Y + 27},
                            Format("mmmm yyyy", First));
            Y += 29;
        }

        // 2. Weekday header, each name centred in its column.
        Canvas.SetFont(Regular9);
        Canvas.SetTextColor(C.TextColor);
        for (std::int32_t J = 0; J < 7; ++J) {
            const QString Name = Format("ddd", Shown + J);
            const std::int32_t Left = X0 + J * CellW + (CellW - Canvas.TextWidth(Name)) / 2;
            DrawClippedText(Canvas, {Left, Y + 4, X0 + (J + 1) * CellW, Y + 25}, Name);
        }

        // 3. The rows share the month's block.
        const std::int32_t RowsTop = Y + 29;
        // The rows end at least 4 pixels before the next block. One month of 5 rows in a box 832
        // high has a block of 800 and RowsTop 61, so a row is (800 + 28 - 61) / 5 = 153 high.
        const std::int32_t RowH = ((I + 1) * BlockH + 28 - RowsTop) / Rows;
        const std::int32_t Capacity = std::max(0, (RowH - 32) / 23);

        // 4. Day cells.
        for (std::int32_t R = 0; R < Rows; ++R)
            for (std::int32_t J = 0; J < 7; ++J) {
                const TDateTime D = Shown + 7 * R + J;
                const std::int32_t L = X0 + J * CellW;
                const std::int32_t Tp = RowsTop + R * RowH;
                const std::int32_t Right = L + CellW;
                const std::int32_t B = Tp + RowH;
                const bool InMonth = MonthOf(D) == Month;
                const bool IsToday = D == Today;
                const TCalendarRect Cell{L, Tp, Right, B};
                // Being outside the month is tested first, so today keeps the outside fill when it
                // shows up as a lead or trailing day; its accent label is still drawn.
                Canvas.FillRect(Cell, !InMonth ? OutsideFill : IsToday ? TodayFill : C.BackgroundColor);
                Canvas.FrameRect(Cell, C.LineColor);
                AddDateHit(Cell, D);

                const std::int32_t DayNumber = DayNumberOf(D);
                // The first of a month carries the month's name, which marks the change of month
                // inside the grid.
                const QString Label = DayNumber == 1 ? Format("mmm d", D) : QString::number(DayNumber);
                Canvas.SetFont(Regular9);
                const std::int32_t LW = Canvas.TextWidth(Label);
                if (IsToday) {
                    Canvas.FillRect({Right - LW - 13, Tp + 3, Right - 4, Tp + 24}, C.AccentColor);
                    Canvas.SetTextColor(CalendarWhite());
                } else {
                    Canvas.SetTextColor(InMonth ? C.TextColor : C.MutedColor);
                }
                DrawClippedText(Canvas, {Right - LW - 9, Tp + 5, Right - 4, Tp + 24}, Label);

                // Event lines; when they do not all fit, the last line tells how many are left.
                std::int32_t Count = 0;
                for (std::int32_t E = FirstEventOfDay(D); E >= 0; E = IndexNext[static_cast<std::size_t>(E)])
                    Count += PassesFilter(FEvents[static_cast<std::size_t>(E)], CalendarId);
                // One line is given up for the note when not all events fit: 7 events with a
                // capacity of 5 draw 4 lines and "+3 more". With a capacity of 0 the limit is -1,
                // so no event is drawn and the note counts them all.
                const std::int32_t Limit = Count > Capacity ? Capacity - 1 : Capacity;
                std::int32_t Drawn = 0;
                for (std::int32_t E = FirstEventOfDay(D); E >= 0 && Drawn < Limit;
                     E = IndexNext[static_cast<std::size_t>(E)]) {
                    const TZarvoEvent &Event = FEvents[static_cast<std::size_t>(E)];
                    if (!PassesFilter(Event, CalendarId))
                        continue;
                    const std::int32_t EY = Tp + Drawn * 23 + 31;
                    const TCalendarRect Target{L + 3, EY, Right - 3, EY + 20};
                    if (Canvas.IsExposed(Target)) {
                        const QColor Color = ParseCalendarColor(Event.Color);
                        Canvas.Ellipse({L + 8, EY + 4, L + 17, EY + 13}, Color);
                        // D is the start of the day, so adding the start minute gives a full date
                        // and time for the formatter.
                        const QString Time =
                            Event.AllDay ? QStringLiteral("All day")
                                         : Format("hh:nn am/pm", IncMinutes(D, Event.StartMinute)).toLower();
                        Canvas.SetTextColor(C.MutedColor);
                        DrawClippedText(Canvas, {L + 22, EY, Right - 4, EY + 20}, Time);
                        Canvas.SetTextColor(C.TextColor);
                        // Starts 5 pixels after the time text, whose width varies, so titles in
                        // one cell need not line up.
                        DrawClippedText(Canvas, {L + 27 + Canvas.TextWidth(Time), EY, Right - 4, EY + 20},
                                        Utf8(Event.Title));
                    }
                    // Added for lines outside the exposed part too, but not for events counted in
                    // the note; a click on the note finds only the day's date target.
                    AddEventHit(Target, E, PaneIndex);
                    ++Drawn;
                }
                if (Drawn < Count) {
                    Canvas.SetTextColor(C.MutedColor);
                    DrawClippedText(Canvas, {L + 8, Tp + Drawn * 23 + 31, Right - 3, B},
                                    QStringLiteral("+%1 more").arg(Count - Drawn));
                }
            }
    }
}

// Lays out twelve months in three columns and four rows at a fixed 305 pixels per row. Days give
// date targets only: the event marks are too small to be clicked one by one and add no event
// target.
void TZarvoCalendarView::PaintYear(TCalendarCanvas &Canvas, std::int32_t PaneIndex,
                                   const std::string &CalendarId)
{
    const TCalendarViewPalette &C = FPalette;
    const std::int32_t PaneW = PaneWidth();
    const std::int32_t MonthW = (PaneW - 24) / 3;
    const std::int32_t CellW = (MonthW - 12) / 7;
    const TDateTime Today = DateOf(Now());
    const QFont Regular9 = CalendarFont(9);
    const QFont Bold11 = CalendarFont(11, QFont::Bold);

    for (std::int32_t I = 0; I < 12; ++I) {
        const TDateTime First = IncMonth(FRangeStart, I);
        const std::int32_t Month = MonthOf(First);
        const TDateTime Shown = First - (DayOfWeek(First) - 1);
        const std::int32_t X = PaneIndex * PaneW + 12 + (I % 3) * MonthW;
        // Month index 7 lands in column 1 and row 2, at y = 2 x 305 + 40 = 650.
        const std::int32_t Y = (I / 3) * 305 + 40;

        Canvas.SetFont(Bold11);
        Canvas.SetTextColor(C.TextColor);
        DrawClippedText(Canvas, {X, Y, X + MonthW - 8, Y + 23}, Format("mmmm", First));

        Canvas.SetFont(Regular9);
        Canvas.SetTextColor(C.MutedColor);
        for (std::int32_t J = 0; J < 7; ++J)
            DrawClippedText(Canvas, {X + J * CellW + 2, Y + 26, X + (J + 1) * CellW, Y + 44},
                            Format("ddd", Shown + J).left(1));

        // Six weeks are enough for any month, as 6 lead days and 31 days make 37 of the 42 cells.
        // The last row ends at Y + 252, clear of the next month row.
        for (std::int32_t R = 0; R < 6; ++R)
            for (std::int32_t J = 0; J < 7; ++J) {
                const TDateTime D = Shown + 7 * R + J;
                // Neighbouring days are skipped, not muted as in the month grid, so within a pane
                // no date gets two targets.
                if (MonthOf(D) != Month)
                    continue;
                const std::int32_t L = X + J * CellW;
                const std::int32_t Top = Y + 48 + 34 * R;
                AddDateHit({L, Top, X + (J + 1) * CellW, Y + 82 + 34 * R}, D);
                Canvas.SetTextColor(D == Today ? C.AccentColor : C.TextColor);
                DrawClippedText(Canvas, {L + 2, Top, X + (J + 1) * CellW, Y + 67 + 34 * R},
                                QString::number(DayNumberOf(D)));
                std::int32_t Marks = 0;
                // Stops after three marks, each 4 pixels wide and 5 apart; further events of the
                // day are not indicated.
                for (std::int32_t E = FirstEventOfDay(D); E >= 0 && Marks < 3;
                     E = IndexNext[static_cast<std::size_t>(E)]) {
                    const TZarvoEvent &Event = FEvents[static_cast<std::size_t>(E)];
                    if (!PassesFilter(Event, CalendarId))
                        continue;
                    Canvas.FillRect({L + 2 + 5 * Marks, Y + 68 + 34 * R, L + 6 + 5 * Marks, Y + 72 + 34 * R},
                                    ParseCalendarColor(Event.Color));
                    ++Marks;
                }
            }
    }
}

// Writes one row of 34 pixels per matching event, in the order of FEvents; nothing is sorted here.
// The rows are placed by counting Y, so the whole list is walked even when a small part of it is
// exposed.
void TZarvoCalendarView::PaintAgenda(TCalendarCanvas &Canvas, std::int32_t PaneIndex,
                                     const std::string &CalendarId)
{
    const TCalendarViewPalette &C = FPalette;
    const std::int32_t PaneW = PaneWidth();
    const std::int32_t X = PaneW * PaneIndex;
    std::int32_t Y = 36;
    bool Any = false;
    Canvas.SetFont(CalendarFont(9));
    for (std::size_t I = 0; I < FEvents.size(); ++I) {
        const TZarvoEvent &Event = FEvents[I];
        if (!PassesFilter(Event, CalendarId))
            continue;
        Any = true;
        // Rows outside the exposed part keep their targets but cost no text work.
        if (Canvas.IsExposed(X, Y, X + PaneW, Y + 34)) {
            Canvas.Line(X + 12, Y + 31, X + PaneW - 12, Y + 31, C.LineColor);
            Canvas.FillRect({X + 12, Y + 5, X + 18, Y + 25}, ParseCalendarColor(Event.Color));
            Canvas.SetTextColor(C.MutedColor);
            DrawClippedText(Canvas, {X + 25, Y + 4, X + 155, Y + 29}, Format("ddd, mmm d", Event.EventDate));
            DrawClippedText(Canvas, {X + 160, Y + 4, X + 220, Y + 29},
                            Event.AllDay ? QStringLiteral("All day") : ClockText(Event.StartMinute));
            Canvas.SetTextColor(C.TextColor);
            DrawClippedText(Canvas, {X + 225, Y + 4, X + PaneW - 170, Y + 29}, Utf8(Event.Title));
            QString CalendarName;
            // The lookup runs for exposed rows only. An event whose calendar is not among the
            // panes gets an empty name.
            for (const TZarvoCalendarInfo &Calendar : FPanes)
                if (Calendar.Id == Event.CalendarId) {
                    CalendarName = Utf8(Calendar.Name);
                    break;
                }
            Canvas.SetTextColor(C.MutedColor);
            DrawClippedText(Canvas, {X + PaneW - 160, Y + 4, X + PaneW - 12, Y + 29}, CalendarName);
        }
        // The target is 31 pixels high in a row of 34, so the 3 pixels below the separator belong
        // to no event.
        AddEventHit({X + 12, Y, X + PaneW - 12, Y + 31}, static_cast<std::int32_t>(I), PaneIndex);
        // Must also advance for rows that are not exposed, or the later rows and their targets
        // would move up.
        Y += 34;
    }
    // Decided after the walk, since FEvents may hold events of other calendars while this pane has
    // none.
    if (!Any) {
        Canvas.SetTextColor(C.MutedColor);
        DrawClippedText(Canvas, {X + 12, 36, X + PaneW - 12, 61}, QStringLiteral("No events in this range."));
    }
}
