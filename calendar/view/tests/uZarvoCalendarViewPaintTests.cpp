// The calendar grid painted offscreen over a real cache file: pixel probes and click targets of
// the time grid (timed and all-day blocks, short events, panes, overlay, now line, editor
// preview, drop outline), the month grid with its overflow line, the year marks, the agenda list
// (also beyond 32,768 pixels), the empty state, in both palettes; and the canvas primitives.
#include "uCalendarViewFixture.h"
#include "uCalendarViewTestPeer.h"
#include "uZarvoCalendarCanvas.h"
#include "uZarvoCalendarView.h"
#include "uZarvoCalendarViewRanges.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

const TDateTime Sunday = EncodeDate(2026, 3, 1); // the week of 1 to 7 March 2026
const TDateTime Wednesday = EncodeDate(2026, 3, 4);
const TDateTime FarAway = EncodeDate(2026, 9, 15); // a "now" outside every range below

// QColor::rgb gives an opaque value, the same form in which QImage::pixel returns a pixel of an
// image without transparency, so the two can be compared directly.
QRgb Rgb(const QColor &Color)
{
    return Color.rgb();
}

// Colours are compared as "#rrggbb" texts so that a failed check prints something readable instead
// of a large number.
std::string Hex(QRgb Value)
{
    return QColor(Value).name().toStdString();
}

// The events of Events with this title: their index.
int IndexOf(const TZarvoEvents &Events, const std::string &Title)
{
    // The first match wins, so the titles looked up in one test have to differ. A title that is
    // not there gives -1.
    for (std::size_t I = 0; I < Events.size(); ++I)
        if (Events[I].Title == Title)
            return static_cast<int>(I);
    return -1;
}

// The target for an event index (the last one, as a hit test would find it first).
const TCalendarHit *HitOf(const TCalendarHits &Hits, int EventIndex)
{
    // The index is tested before it is lowered, which lets an unsigned counter stop after element
    // 0 and makes an empty list run no round at all.
    for (std::size_t I = Hits.size(); I-- > 0;)
        if (Hits[I].EventIndex == EventIndex)
            return &Hits[I];
    return nullptr;
}

// The hit test of the pointer handling: the last target containing the point.
const TCalendarHit *HitAt(const TCalendarHits &Hits, int X, int Y)
{
    for (std::size_t I = Hits.size(); I-- > 0;)
        if (Hits[I].Rect.Contains(X, Y))
            return &Hits[I];
    return nullptr;
}

// Written as left, top, right, bottom, for the messages of failed rectangle checks.
std::string RectText(const TCalendarRect &R)
{
    return "(" + std::to_string(R.Left) + ", " + std::to_string(R.Top) + ", " + std::to_string(R.Right) +
           ", " + std::to_string(R.Bottom) + ")";
}

// The text as the grid must draw it: one line from (X, Y) on Background, clipped to Clip, with an
// end ellipsis when it does not fit. Compares the line box's pixels with the rendered image.
::testing::AssertionResult TextDrawn(const QImage &Image, const TCalendarRect &Clip, int X, int Y,
                                     const QString &Text, const QFont &Font, const QColor &Color,
                                     const QColor &Background)
{
    // The expected picture is painted with the same font and the same Qt text drawing as the grid
    // and then compared pixel for pixel. The test thus does not depend on how a font's letters
    // look on one machine.
    const QFontMetrics Metrics(Font);
    const QRect Box = QRect(X, Y, Clip.Right - X, Metrics.height()) & Clip.ToQRect();
    // Copied from the image to have its size and format, as images are compared in both; the old
    // content is then covered with Background.
    QImage Expected = Image.copy(Box);
    {
        QPainter Painter(&Expected);
        // Moves the origin so that the drawing below can use the grid's own coordinates although
        // the picture covers Box alone.
        Painter.translate(-Box.topLeft());
        Painter.fillRect(Box, Background);
        Painter.setClipRect(Box);
        Painter.setFont(Font);
        Painter.setPen(Color);
        // Y is the top of the line, while drawText with a point expects the baseline, hence the
        // added ascent. The width for the ellipsis runs from X to the right edge of Clip.
        Painter.drawText(QPointF(X, Y + Metrics.ascent()),
                         Metrics.elidedText(Text, Qt::ElideRight, Clip.Right - X));
    }
    const QImage Actual = Image.copy(Box);
    // The area around the letters is compared too, so a wrong fill or a line running through the
    // text fails the check as well.
    if (Actual == Expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "text \"" << Text.toStdString() << "\" not drawn as expected at (" << X << ", " << Y << ")";
}

// Geometry of the time grid as the painting defines it.
struct TGrid {
    int PaneW = 0, T = 0, Days = 0, DayW = 0, GridH = 0;
    // Day may be one past the last: with seven days DayX(Pane, 7) is the right edge of the week.
    int DayX(int Pane, int Day) const { return Pane * PaneW + T + Day * DayW; }
};

// A test first fills the store and then calls Show, which attaches the store and picks the mode.
// Hit rectangles and pixels are read after a rendering, because painting is what builds the
// targets.
class CalendarPaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Store = std::make_unique<TZarvoCalendarStore>(
            Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString());
        View = std::make_unique<TZarvoCalendarView>();
        // The view asks this function for the time and gets NowValue as it is at that moment. A
        // test can therefore move "now" between two renderings without creating a new view.
        View->SetClock([this] { return NowValue; });
        View->resize(1280, 860);
        View->show();
        // Sizes are read from the view later, so the test waits until the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }

    void TearDown() override
    {
        // The view goes first because it was attached to the store by plain pointer; the store
        // then goes before the directory with its database file.
        View.reset();
        Store.reset();
    }

    void Show(TCalendarViewMode Mode, TDateTime Date, bool Dark)
    {
        View->SetDarkMode(Dark);
        View->AttachStore(Store.get());
        ShowFixtureMode(*View, Mode, Date);
        // Handles pending events, such as layout and resize, so that the pane width and grid
        // height read after Show are the final ones.
        QApplication::processEvents();
    }

    // Resizes the view so that the grid's scroll box shows Height pixels, which makes the paint
    // box as high where that is above the mode's minimum.
    void SetGridHeight(int Height)
    {
        auto *Scroll = View->findChild<TCalendarGridScrollBox *>(QStringLiteral("GridScrollBox"));
        // The window grows by what the scroll box lacks: with a visible height of 700 and 1454
        // wanted, by 754. A resize can change the layout around the box, so the difference is
        // measured again up to three times.
        for (int Attempt = 0; Attempt < 3 && FixtureGrid(*View)->height() != Height; ++Attempt) {
            View->resize(View->width(), View->height() + Height - Scroll->ClientHeight());
            QApplication::processEvents();
        }
        ASSERT_EQ(FixtureGrid(*View)->height(), Height);
    }

    // Reads the layout from the view, so call it after Show, when mode and size are settled. The
    // 12 is the margin right of the last day. The 110 is 98 pixels above the grid and 12 below it.
    TGrid Grid() const
    {
        TGrid G;
        G.PaneW = View->PaneWidth();
        G.T = View->TimeColumnWidth();
        G.Days = View->TimeGridDays();
        G.DayW = (G.PaneW - G.T - 12) / G.Days;
        G.GridH = FixtureGrid(*View)->height() - 110;
        return G;
    }

    const TCalendarViewPalette &Palette() const { return View->Palette(); }
    // Blocks are filled with 33 percent of the calendar's colour over the palette's background.
    // The expected fill thus follows the palette that is being tested.
    QColor Blend(const QColor &Color) const { return BlendColor(Color, Palette().BackgroundColor, 33); }
    int Index(const std::string &Title) const { return IndexOf(View->Events(), Title); }

    QTemporaryDir Dir;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::unique_ptr<TZarvoCalendarView> View;
    // With this default no day is today and no now line shows; tests about either set their own
    // value.
    TDateTime NowValue = FarAway;
};

// Runs in the light and in the dark palette.
class CalendarPaintPaletteTest : public CalendarPaintTest, public ::testing::WithParamInterface<bool>
{
};

// The parameter goes to Show as its Dark argument: false runs as "Light", true as "Dark".
INSTANTIATE_TEST_SUITE_P(Palettes, CalendarPaintPaletteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                             return Info.param ? "Dark" : "Light";
                         });

// The same colours as the texts given to AddFixtureCalendars: #d04030 is 208, 64, 48, #289660 is
// 40, 150, 96 and #7850c8 is 120, 80, 200. Change both together.
const QColor Red(208, 64, 48);
const QColor Green(40, 150, 96);
const QColor Violet(120, 80, 200);

} // namespace

TEST_P(CalendarPaintPaletteTest, TimedBlocksLieWhereTheirMinutesAreAndOverlapsShareTheColumn)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    // Start and length are in minutes: Planning runs from 10:00 to 11:30 and Call from 10:30 to
    // 11:00 within it, while Standup at 9:00 stands alone.
    CacheFixtureOccurrences(*Store, Ids[0],
                            {FixtureOccurrence(Wednesday, 540, 15, "Standup"),
                             FixtureOccurrence(Wednesday, 600, 90, "Planning"),
                             FixtureOccurrence(Wednesday, 630, 30, "Call")});
    Show(cvWeek, Wednesday, GetParam());
    const TGrid G = Grid();
    ASSERT_EQ(G.GridH, 1304) << "the time grid's minimum height of 1414";
    ASSERT_EQ(G.Days, 7);
    const QImage Image = RenderFixtureGrid(*View);
    // The week starts on Sunday, so Wednesday is column 3. A block keeps two pixels from its day's
    // edges, which leaves DayW - 4 for the columns.
    const int X = G.DayX(0, 3);
    const int Inner = G.DayW - 4;

    // 09:00 to 09:15: top 540 x 1304 div 1440 + 100 = 589, bottom 555 x 1304 div 1440 + 96 = 598.
    const TCalendarHit *Standup = HitOf(View->EventHits(), Index("Standup"));
    ASSERT_NE(Standup, nullptr);
    EXPECT_EQ(Standup->Rect, (TCalendarRect{X + 2, 589, X + Inner + 1, 598})) << RectText(Standup->Rect);
    EXPECT_EQ(Standup->Pane, 0);
    const int L = Standup->Rect.Left;
    // The stripe at the left edge has the full colour and the area right of it the blended one.
    // The rows just above and below show that the fill ends exactly with the target.
    EXPECT_EQ(Hex(Image.pixel(L + 1, 593)), Hex(Rgb(Red))) << "stripe in the calendar colour";
    EXPECT_EQ(Hex(Image.pixel(L + 5, 589)), Hex(Rgb(Blend(Red)))) << "first row of the fill";
    EXPECT_EQ(Hex(Image.pixel(L + 5, 597)), Hex(Rgb(Blend(Red)))) << "last row of the fill";
    EXPECT_EQ(Hex(Image.pixel(L + 5, 588)), Hex(Rgb(Palette().BackgroundColor)));
    EXPECT_EQ(Hex(Image.pixel(L + 5, 598)), Hex(Rgb(Palette().BackgroundColor)));

    // Planning and Call overlap: two columns of the inner width.
    const TCalendarHit *Planning = HitOf(View->EventHits(), Index("Planning"));
    const TCalendarHit *Call = HitOf(View->EventHits(), Index("Call"));
    ASSERT_TRUE(Planning && Call);
    // 600 x 1304 div 1440 = 543, plus 100 is 643; 690 gives 624, plus 96 is 720. Call gives 570 +
    // 100 = 670 and 597 + 96 = 693. Each takes half the inner width, with one free pixel between
    // the first column's right edge and the second's left.
    EXPECT_EQ(Planning->Rect, (TCalendarRect{X + 2, 643, X + Inner / 2 + 1, 720}))
        << RectText(Planning->Rect);
    EXPECT_EQ(Call->Rect, (TCalendarRect{X + Inner / 2 + 2, 670, X + Inner + 1, 693}))
        << RectText(Call->Rect);
    const QFont Font9 = CalendarFont(9);
    // The text begins eight pixels in, clear of the stripe. The start time is the second line, 17
    // pixels below the title.
    const TCalendarRect Inside{Planning->Rect.Left + 8, 646, Planning->Rect.Right - 2, 718};
    EXPECT_TRUE(TextDrawn(Image, Inside, Inside.Left, 646, QStringLiteral("Planning"), Font9,
                          Palette().TextColor, Blend(Red)));
    EXPECT_TRUE(TextDrawn(Image, Inside, Inside.Left, 663, QStringLiteral("10:00"), Font9,
                          Palette().TextColor, Blend(Red)))
        << "a block higher than 32 pixels shows its start time";

    // The click targets of the day are exactly the three blocks, found at their centres.
    EXPECT_EQ(View->EventHits().size(), 3u);
    // These checks compare addresses within the view's own list. That holds as long as the grid is
    // not painted again, which builds the list anew.
    EXPECT_EQ(HitAt(View->EventHits(), L + 20, 593), Standup);
    EXPECT_EQ(HitAt(View->EventHits(), X + Inner - 5, 680), Call);
    EXPECT_EQ(HitAt(View->EventHits(), X + 10, 700), Planning);
    EXPECT_EQ(HitAt(View->EventHits(), X + 10, 600), nullptr) << "the bottom edge is exclusive";
}

// A block is at least 8 pixels high. One minute from 9:00 would give top 589 and bottom 489 + 96 =
// 585; five minutes would end at 493 + 96 = 589, ten at 498 + 96 = 594. All three are raised to
// 597. At 23:59 the top would be 1403, below the grid's end at 1402, so the block takes 1394 to
// 1402 instead.
TEST_P(CalendarPaintPaletteTest, ShortTimedEventsKeepAVisibleClickableBlockWithinTheirDay)
{
    const struct {
        int Day;
        int Start;
        int Minutes;
        TCalendarRect Rows; // only Top and Bottom are checked
    } Cases[] = {
        {0, 540, 15, {0, 589, 0, 598}},   // the ordinary 9-pixel block stays as it is
        {1, 540, 1, {0, 589, 0, 597}},    // inverted under the plain formula
        {2, 540, 5, {0, 589, 0, 597}},    // empty under the plain formula
        {3, 540, 10, {0, 589, 0, 597}},   // 5 pixels under the plain formula
        {4, 0, 1, {0, 100, 0, 108}},      // first minute of the day
        {5, 1439, 1, {0, 1394, 0, 1402}}, // last minute: grows upwards, ends with the day
    };
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    TCalendarOccurrences Occurrences;
    for (const auto &Case : Cases)
        Occurrences.push_back(
            FixtureOccurrence(Sunday + Case.Day, Case.Start, Case.Minutes, "e" + std::to_string(Case.Day)));
    CacheFixtureOccurrences(*Store, Ids[0], Occurrences);
    Show(cvWeek, Wednesday, GetParam());
    const TGrid G = Grid();
    const QImage Image = RenderFixtureGrid(*View);
    for (const auto &Case : Cases) {
        SCOPED_TRACE("day " + std::to_string(Case.Day));
        const TCalendarHit *Hit = HitOf(View->EventHits(), Index("e" + std::to_string(Case.Day)));
        ASSERT_NE(Hit, nullptr) << "every event keeps a target";
        EXPECT_EQ(Hit->Rect.Left, G.DayX(0, Case.Day) + 2);
        EXPECT_EQ(Hit->Rect.Top, Case.Rows.Top);
        EXPECT_EQ(Hit->Rect.Bottom, Case.Rows.Bottom);
        // The grid starts at 98, so this is its lower end; raising a block to its minimum must not
        // carry it past the day.
        EXPECT_LE(Hit->Rect.Bottom, G.GridH + 98);
        EXPECT_EQ(Hex(Image.pixel(Hit->Rect.Left + 1, Hit->Rect.Top)), Hex(Rgb(Red)));
        EXPECT_EQ(Hex(Image.pixel(Hit->Rect.Left + 1, Hit->Rect.Bottom - 1)), Hex(Rgb(Red)));
        // Bottom is exclusive: the row before it still belongs to the stripe and this one no
        // longer does.
        EXPECT_NE(Hex(Image.pixel(Hit->Rect.Left + 1, Hit->Rect.Bottom)), Hex(Rgb(Red)));
        const int MidY = (Hit->Rect.Top + Hit->Rect.Bottom) / 2;
        EXPECT_EQ(HitAt(View->EventHits(), Hit->Rect.Left + 10, MidY), Hit);
    }
}

TEST_P(CalendarPaintPaletteTest, AllDayEventsSplitTheDayWithAGapOnBothSides)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Home", "#289660"}});
    CacheFixtureOccurrences(*Store, Ids[0],
                            {FixtureAllDay(Wednesday, "one"), FixtureAllDay(Wednesday, "two"),
                             FixtureAllDay(Wednesday, "three")});
    Show(cvWeek, Wednesday, GetParam());
    const TGrid G = Grid();
    const QImage Image = RenderFixtureGrid(*View);
    const int X = G.DayX(0, 3);
    ASSERT_EQ(View->EventHits().size(), 3u);
    // The three events share the day's width side by side, in the order in which they were cached.
    for (int C = 0; C < 3; ++C) {
        SCOPED_TRACE("third " + std::to_string(C));
        const TCalendarHit &Hit = View->EventHits()[static_cast<std::size_t>(C)];
        // The product is divided, not the width: for a day of 100 pixels the borders are 0, 33, 66
        // and 100. Adding up rounded thirds would leave a pixel over at the end. Each block stays
        // one pixel inside its third.
        const int L = X + C * G.DayW / 3 + 1;
        const int R = X + (C + 1) * G.DayW / 3 - 1;
        EXPECT_EQ(Hit.Rect, (TCalendarRect{L, 73, R, 95})) << RectText(Hit.Rect);
        // The stripe covers the columns L to L + 2 and the fill begins at L + 3, so these probes
        // sit on both sides of that border.
        EXPECT_EQ(Hex(Image.pixel(L, 80)), Hex(Rgb(Green))) << "stripe";
        EXPECT_EQ(Hex(Image.pixel(L + 2, 94)), Hex(Rgb(Green)));
        EXPECT_EQ(Hex(Image.pixel(L + 3, 90)), Hex(Rgb(Blend(Green)))) << "fill below the title";
        EXPECT_EQ(Hex(Image.pixel(R - 1, 90)), Hex(Rgb(Blend(Green))));
        EXPECT_EQ(Hex(Image.pixel(R, 90)), Hex(Rgb(Palette().BackgroundColor))) << "gap after";
        // One pixel left of the first block is X itself, where the day's own line runs; left of
        // the other two there is plain background.
        EXPECT_EQ(Hex(Image.pixel(L - 1, 90)),
                  C == 0 ? Hex(Rgb(Palette().LineColor)) : Hex(Rgb(Palette().BackgroundColor)))
            << "gap before (the day's left line before the first)";
    }
    EXPECT_TRUE(TextDrawn(Image, {X + 6, 75, X + G.DayW / 3 - 2, 96}, X + 6, 75, QStringLiteral("one"),
                          CalendarFont(8), Palette().TextColor, Blend(Green)));
}

TEST_P(CalendarPaintPaletteTest, GridLinesHeadersAndHourLabels)
{
    AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    // Six in the morning makes Wednesday today, for the accent colour in its header. The now line
    // lies at 360 x 1304 div 1440 + 98 = 424, away from the rows probed here.
    NowValue = Wednesday + 0.25;
    Show(cvWeek, Wednesday, GetParam());
    const TGrid G = Grid();
    const QImage Image = RenderFixtureGrid(*View);
    const TCalendarViewPalette &P = Palette();
    const int Right = G.DayX(0, 7);
    // Hour lines span the pane from its left edge; h = 12 lies at 12 x 1304 div 24 + 98 = 750.
    EXPECT_EQ(Hex(Image.pixel(1, 750)), Hex(Rgb(P.LineColor)));
    EXPECT_EQ(Hex(Image.pixel(Right - 1, 750)), Hex(Rgb(P.LineColor)));
    EXPECT_EQ(Hex(Image.pixel(Right, 750)), Hex(Rgb(P.LineColor))) << "the right edge";
    EXPECT_EQ(Hex(Image.pixel(Right + 1, 750)), Hex(Rgb(P.BackgroundColor)));
    EXPECT_EQ(Hex(Image.pixel(1, 751)), Hex(Rgb(P.BackgroundColor)));
    // The day columns' left lines and the right edge, from the header rule to the grid's end.
    for (int K : {0, 3, 7}) {
        // Left edge of the first day, a day in the middle and the right edge of the week. The grid
        // ends at 1402, so row 1401 still has the line and row 1403 does not.
        EXPECT_EQ(Hex(Image.pixel(G.DayX(0, K), 71)), Hex(Rgb(P.LineColor))) << K;
        EXPECT_EQ(Hex(Image.pixel(G.DayX(0, K), 1401)), Hex(Rgb(P.LineColor))) << K;
        EXPECT_EQ(Hex(Image.pixel(G.DayX(0, K), 1403)), Hex(Rgb(P.BackgroundColor))) << K;
    }
    EXPECT_EQ(Hex(Image.pixel(G.DayX(0, 2) + 5, 70)), Hex(Rgb(P.LineColor))) << "header rule";
    // The half-hour line of 12:00 is dotted: some of its pixels are lines, some background.
    int Dots = 0;
    // An hour is about 54 pixels high, so the half-hour line is 27 below the hour. Of the 40
    // pixels counted, a missing line would give 0 and a solid one 40; the two limits shut out both
    // without fixing the dot pattern.
    for (int X = G.T + 1; X < G.T + 41; ++X)
        Dots += Image.pixel(X, 750 + 27) == Rgb(P.LineColor);
    EXPECT_GT(Dots, 5);
    EXPECT_LT(Dots, 35);

    // Labels: Lato Semibold 9 at (inset 20, Y + 3); day headers: today bold in the accent colour.
    EXPECT_TRUE(TextDrawn(Image, {20, 753, G.T - 3, 750 + 54}, 20, 753, QStringLiteral("12pm"),
                          CalendarFont(9, QFont::DemiBold), P.TextColor, P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {20, 101, G.T - 3, 98 + 54}, 20, 101, QStringLiteral("12am"),
                          CalendarFont(9, QFont::DemiBold), P.TextColor, P.BackgroundColor));
    const QFont Bold12 = CalendarFont(12, QFont::Bold);
    const QFont Bold9 = CalendarFont(9, QFont::Bold);
    const int X = G.DayX(0, 3);
    const int NumberW = QFontMetrics(Bold12).horizontalAdvance(QStringLiteral("4"));
    const int WeekdayW = QFontMetrics(Bold9).horizontalAdvance(QStringLiteral("Wed"));
    // Number and weekday are centred as one group with 7 pixels between them. If they are wider
    // than the day, the group starts at X + 2 instead of reaching into the day before.
    const int TX = std::max(X + (G.DayW - NumberW - WeekdayW - 7) / 2, X + 2);
    EXPECT_TRUE(TextDrawn(Image, {TX, 37, TX + NumberW + 3, 70}, TX, 37, QStringLiteral("4"), Bold12,
                          P.AccentColor, P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {TX + NumberW + 7, 40, X + G.DayW - 2, 70}, TX + NumberW + 7, 40,
                          QStringLiteral("Wed"), Bold9, P.AccentColor, P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {4, 75, G.T - 4, 98}, 4, 75, QStringLiteral("All day"), CalendarFont(8),
                          P.MutedColor, P.BackgroundColor));
}

TEST(CalendarFonts, HourLabelsUseLatoSemiboldAndTheRestLato)
{
    // QFontInfo describes the font that was really found, not the one asked for. If Lato were not
    // loaded, this test would name the cause, while the pixel checks elsewhere might still agree
    // with each other in a substitute font.
    const QFontInfo Semibold(CalendarFont(9, QFont::DemiBold));
    EXPECT_EQ(Semibold.family(), QStringLiteral("Lato"));
    EXPECT_EQ(Semibold.styleName(), QStringLiteral("Semibold"));
    EXPECT_EQ(Semibold.pixelSize(), 9);
    const QFontInfo Regular(CalendarFont(12));
    EXPECT_EQ(Regular.family(), QStringLiteral("Lato"));
    EXPECT_EQ(Regular.styleName(), QStringLiteral("Regular"));
    EXPECT_EQ(Regular.pixelSize(), 12);
}

TEST_P(CalendarPaintPaletteTest, SideBySidePanesEachShowTheirCalendarAndTheNowLine)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"A", "#d04030"}, {"B", "#289660"}, {"C", "#7850c8"}});
    CacheFixtureOccurrences(*Store, Ids[0], {FixtureOccurrence(Wednesday, 540, 60, "a")});
    CacheFixtureOccurrences(*Store, Ids[1], {FixtureOccurrence(Wednesday, 540, 60, "b")});
    CacheFixtureOccurrences(*Store, Ids[2], {FixtureOccurrence(Wednesday, 540, 60, "c")});
    NowValue = Wednesday + 630 / 1440.0; // 10:30
    // Without the overlay each calendar has a pane of its own, so three calendars give three
    // panes.
    View->SetOverlay(false);
    Show(cvWeek, Wednesday, GetParam());
    ASSERT_EQ(View->PaneCount(), 3);
    const TGrid G = Grid();
    const QImage Image = RenderFixtureGrid(*View);
    const QColor Colors[] = {Red, Green, Violet};
    const char *Titles[] = {"a", "b", "c"};
    // 10:30: y = 630 x 1304 div 1440 + 98 = 668.
    const int NowY = 668;
    for (int Pane = 0; Pane < 3; ++Pane) {
        SCOPED_TRACE("pane " + std::to_string(Pane));
        const TCalendarHit *Hit = HitOf(View->EventHits(), Index(Titles[Pane]));
        ASSERT_NE(Hit, nullptr);
        EXPECT_EQ(Hit->Pane, Pane);
        // All three events have the same time. If they were laid out together each would get a
        // third of the day; here each starts at the left edge of its own pane's Wednesday.
        EXPECT_EQ(Hit->Rect.Left, G.DayX(Pane, 3) + 2) << "in its own pane, alone in its day";
        EXPECT_EQ(Hex(Image.pixel(Pane * G.PaneW + 15, 15)), Hex(Rgb(Colors[Pane]))) << "pane swatch";
        const int X = G.DayX(Pane, 3);
        EXPECT_EQ(Hex(Image.pixel(X + G.DayW / 2, NowY)), Hex(Rgb(CalendarNowLineColor()))) << "now line";
        EXPECT_EQ(Hex(Image.pixel(X + G.DayW / 2, NowY - 1)), Hex(Rgb(CalendarNowLineColor())))
            << "2 pixels wide";
        // The line covers rows 667 and 668, as a line two pixels wide lies on its coordinate and
        // the one before. The row below is free in the middle of the day, but three rows down at
        // the day's left edge the circle still shows.
        EXPECT_EQ(Hex(Image.pixel(X + G.DayW / 2, NowY + 1)), Hex(Rgb(Palette().BackgroundColor)));
        EXPECT_EQ(Hex(Image.pixel(X, NowY + 3)), Hex(Rgb(CalendarNowLineColor())))
            << "the circle at its start";
        EXPECT_EQ(Hex(Image.pixel(G.DayX(Pane, 1) + G.DayW / 2, NowY)), Hex(Rgb(Palette().BackgroundColor)))
            << "only on today";
    }
    EXPECT_TRUE(TextDrawn(Image, {28, 7, G.PaneW - 4, 27}, 28, 7, QStringLiteral("A"), CalendarFont(9),
                          Palette().TextColor, Palette().BackgroundColor));

    // Next week holds no today: no now line at all.
    NowValue = Wednesday + 7 + 630 / 1440.0;
    // The view was not told of the new time: the clock function is asked again for this rendering.
    const QImage Later = RenderFixtureGrid(*View);
    for (int X = 0; X < Later.width(); ++X)
        ASSERT_NE(Hex(Later.pixel(X, NowY)), Hex(Rgb(CalendarNowLineColor()))) << X;
}

TEST_P(CalendarPaintPaletteTest, OverlayListsEveryCalendarInTheHeaderAndSharesTheDayColumns)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Home", "#289660"}, {"Work", "#d04030"}});
    CacheFixtureOccurrences(*Store, Ids[0], {FixtureOccurrence(Wednesday, 600, 60, "home")});
    CacheFixtureOccurrences(*Store, Ids[1], {FixtureOccurrence(Wednesday, 630, 60, "work")});
    Show(cvWeek, Wednesday, GetParam());
    // Nothing switches the overlay off here, so both calendars share one pane and the header has
    // to name them.
    ASSERT_EQ(View->PaneCount(), 1);
    const TGrid G = Grid();
    const QImage Image = RenderFixtureGrid(*View);
    // Each header entry is as wide as its name plus 22 pixels, so the place of the second swatch
    // depends on the measured width of the first name.
    const int HomeW = QFontMetrics(CalendarFont(9)).horizontalAdvance(QStringLiteral("Home"));
    EXPECT_EQ(Hex(Image.pixel(G.T + 5, 15)), Hex(Rgb(Green)));
    EXPECT_EQ(Hex(Image.pixel(G.T + HomeW + 22 + 5, 15)), Hex(Rgb(Red))) << "the next swatch after name + 22";
    EXPECT_TRUE(TextDrawn(Image, {G.T + 15, 7, G.T + 15 + HomeW + 2, 27}, G.T + 15, 7, QStringLiteral("Home"),
                          CalendarFont(9), Palette().TextColor, Palette().BackgroundColor));
    const int X = G.DayX(0, 3);
    const int Inner = G.DayW - 4;
    const TCalendarHit *Home = HitOf(View->EventHits(), Index("home"));
    const TCalendarHit *Work = HitOf(View->EventHits(), Index("work"));
    ASSERT_TRUE(Home && Work);
    // 10:00 to 11:00 and 10:30 to 11:30 overlap. Although they belong to different calendars they
    // share the day like two events of one calendar.
    EXPECT_EQ(Home->Rect.Left, X + 2);
    EXPECT_EQ(Home->Rect.Right, X + Inner / 2 + 1);
    EXPECT_EQ(Work->Rect.Left, X + Inner / 2 + 2);
    EXPECT_EQ(Home->Pane, 0);
    EXPECT_EQ(Work->Pane, 0);
}

TEST_P(CalendarPaintPaletteTest, EditorPreviewIsDrawnInThePickedCalendarsPaneWithoutATarget)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"A", "#d04030"}, {"B", "#289660"}});
    CacheFixtureOccurrences(*Store, Ids[0], {FixtureOccurrence(Wednesday, 480, 30, "a")});
    CacheFixtureOccurrences(*Store, Ids[1], {FixtureOccurrence(Wednesday, 480, 30, "b")});
    View->SetOverlay(false);
    Show(cvWeek, Wednesday, GetParam());
    const TGrid G = Grid();
    const QColor Preview(255, 0, 0);
    // Clicked in pane 0, calendar B picked: the block goes to B's pane 1. 09:00 to 10:00 spans
    // 98 + 489 = 587 to 98 + 543 = 641; the fill leaves one pixel at both ends.
    TZarvoCalendarViewTestPeer::SetPreview(*View, true, Wednesday + 1, 540, 600, 0, Ids[1], "Review",
                                           "#ff0000");
    const QImage Image = RenderFixtureGrid(*View);
    // Column 4 of pane 1 is Thursday, the day after the fixture events, so no other block disturbs
    // the probes.
    const int L = G.DayX(1, 4) + 2;
    const int R = G.DayX(1, 5) - 2;
    EXPECT_EQ(Hex(Image.pixel(L + 1, 600)), Hex(Rgb(Preview)));
    // Rows 588 and 639 are the first and last of the fill. Row 587, the top by the time formula,
    // keeps the hour line.
    EXPECT_EQ(Hex(Image.pixel(L + 5, 588)), Hex(Rgb(Blend(Preview))));
    EXPECT_EQ(Hex(Image.pixel(R - 1, 639)), Hex(Rgb(Blend(Preview))));
    EXPECT_EQ(Hex(Image.pixel(L + 5, 587)), Hex(Rgb(Palette().LineColor))) << "the 9:00 line stays above";
    EXPECT_EQ(Hex(Image.pixel(R, 620)), Hex(Rgb(Palette().BackgroundColor)));
    // The time range is the first line and the title the second, 17 pixels further down.
    const TCalendarRect Inside{L + 6, 589, R - 3, 640};
    EXPECT_TRUE(TextDrawn(Image, Inside, L + 6, 590, QStringLiteral("9:00 am - 10:00 am"), CalendarFont(8),
                          Palette().TextColor, Blend(Preview)));
    EXPECT_TRUE(TextDrawn(Image, Inside, L + 6, 607, QStringLiteral("Review"), CalendarFont(8),
                          Palette().TextColor, Blend(Preview)))
        << "the title, as the block is higher than 36 pixels";
    EXPECT_EQ(Hex(Image.pixel(G.DayX(0, 4) + 3, 600)), Hex(Rgb(Palette().BackgroundColor)))
        << "not in pane 0";
    EXPECT_EQ(View->EventHits().size(), 2u) << "the preview adds no target";

    // An invalid preview (finish before start in the editor) draws nothing.
    TZarvoCalendarViewTestPeer::SetPreview(*View, false, Wednesday + 1, 540, 600, 0, Ids[1], "Review",
                                           "#ff0000");
    EXPECT_EQ(Hex(RenderFixtureGrid(*View).pixel(L + 1, 600)), Hex(Rgb(Palette().BackgroundColor)));
}

TEST_F(CalendarPaintTest, DropTargetSnapsToQuarterHoursWithinTheHeldEventsPaneAndIsOutlined)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"A", "#d04030"}, {"B", "#289660"}});
    CacheFixtureOccurrences(*Store, Ids[0], {FixtureOccurrence(Wednesday, 540, 60, "hour")});
    CacheFixtureOccurrences(*Store, Ids[1],
                            {FixtureOccurrence(Wednesday, 540, 1440 - 540, "rest of the day")});
    View->SetOverlay(false);
    Show(cvWeek, Wednesday, false);
    // 1344 pixels for 96 quarter hours are exactly 14 each, so 22.5 quarters are 315 pixels and
    // 23.5 are 329. With the usual height the halves would fall between pixels and could not be
    // tested.
    SetGridHeight(1454); // GridH 1344: 22.5 and 23.5 quarter hours fall on whole pixels
    const TGrid G = Grid();
    ASSERT_EQ(G.GridH, 1344);
    const int Hour = Index("hour");
    const int X = G.DayX(0, 2) + 5; // Tuesday column of pane 0

    const struct {
        int Y;
        int Minute;
    } Cases[] = {
        {98 + 10 + 315, 330}, // 22.5 quarter hours round to 22
        {98 + 10 + 329, 360}, // 23.5 round to 24
        {98 + 10 + 28, 30},   // 1.875 round to 2
        {98, 0},              // above the day's start: raised to 0
        {98 + 1344, 1380},    // the bottom: an hour event ends with the day
    };
    // Holds the hour event of pane 0 with the pointer 10 pixels below its top. The drop time
    // belongs to the block's top, so those 10 come off the pointer's position again. Exact halves
    // go to the even quarter, which is why 22.5 goes down and 23.5 goes up. The latest start is
    // 1440 less the event's length, here 1380.
    TZarvoCalendarViewTestPeer::Hold(*View, Hour, 0, 10);
    for (const auto &Case : Cases) {
        TDateTime Date = 0;
        int Minute = -1;
        TCalendarRect Rect;
        ASSERT_TRUE(TZarvoCalendarViewTestPeer::DropTarget(*View, X, Case.Y, Date, Minute, Rect)) << Case.Y;
        EXPECT_EQ(Minute, Case.Minute) << Case.Y;
        EXPECT_EQ(CalendarDayText(Date), "2026-03-03");
        // The outline has the event's own length, not one slot. For minute 330 it runs from 308 +
        // 98 = 406 to 364 + 98 = 462, two pixels inside the day on both sides.
        EXPECT_EQ(Rect, (TCalendarRect{G.DayX(0, 2) + 2, 1344 * Case.Minute / 1440 + 98, G.DayX(0, 3) - 2,
                                       1344 * (Case.Minute + 60) / 1440 + 98}))
            << RectText(Rect);
    }
    TDateTime Date = 0;
    int Minute = 0;
    TCalendarRect Rect;
    EXPECT_FALSE(TZarvoCalendarViewTestPeer::DropTarget(*View, G.DayX(1, 2) + 5, 400, Date, Minute, Rect))
        << "another pane is another calendar";
    EXPECT_FALSE(TZarvoCalendarViewTestPeer::DropTarget(*View, G.T - 1, 400, Date, Minute, Rect))
        << "time column";
    EXPECT_FALSE(TZarvoCalendarViewTestPeer::DropTarget(*View, X, 97, Date, Minute, Rect))
        << "above the grid";
    // Now held exactly at its top, in pane 1. The pointer at 800 would mean about 12:30, but 1440
    // - 900 leaves 540 as the latest start.
    TZarvoCalendarViewTestPeer::Hold(*View, Index("rest of the day"), 1, 0);
    ASSERT_TRUE(TZarvoCalendarViewTestPeer::DropTarget(*View, G.DayX(1, 0) + 5, 800, Date, Minute, Rect));
    EXPECT_EQ(Minute, 540) << "a 900-minute event can start at 9:00 at the latest";

    // The dashed outline follows the pointer only once it moved; the fill inside stays untouched.
    TZarvoCalendarViewTestPeer::Hold(*View, Hour, 0, 10);
    // The event is already held here but the pointer has not moved, so this picture must not have
    // an outline yet. The last check of the test confirms that.
    const QImage Before = RenderFixtureGrid(*View);
    TZarvoCalendarViewTestPeer::MoveTo(*View, X, 98 + 10 + 315);
    const QImage After = RenderFixtureGrid(*View);
    const TCalendarRect Outline{G.DayX(0, 2) + 2, 1344 * 330 / 1440 + 98, G.DayX(0, 3) - 2,
                                1344 * 390 / 1440 + 98};
    // Counts outline pixels along the upper edge. More than 5 shows that a line is there, fewer
    // than the whole width that it has gaps; the exact dash pattern is left open.
    int Dashes = 0;
    for (int PX = Outline.Left; PX < Outline.Right; ++PX)
        Dashes += After.pixel(PX, Outline.Top) == Rgb(View->Palette().TextColor);
    EXPECT_GT(Dashes, 5);
    EXPECT_LT(Dashes, Outline.Right - Outline.Left) << "dashed, not solid";
    int LeftDashes = 0, BottomDashes = 0;
    for (int PY = Outline.Top; PY < Outline.Bottom; ++PY)
        LeftDashes += After.pixel(Outline.Left, PY) == Rgb(View->Palette().TextColor);
    // Bottom and right are exclusive, so the lower edge is drawn in row Bottom - 1.
    for (int PX = Outline.Left; PX < Outline.Right; ++PX)
        BottomDashes += After.pixel(PX, Outline.Bottom - 1) == Rgb(View->Palette().TextColor);
    EXPECT_GT(LeftDashes, 5) << "the edges are the rectangle's own edge pixels";
    EXPECT_GT(BottomDashes, 5);
    // Compared with the picture taken before the move: one pixel outside on the left, one below
    // and one inside. They must be unchanged, so the outline neither spreads outwards nor fills
    // the block.
    EXPECT_EQ(After.pixel(Outline.Left - 1, Outline.Top + 20),
              Before.pixel(Outline.Left - 1, Outline.Top + 20));
    EXPECT_EQ(After.pixel(Outline.Left + 20, Outline.Bottom),
              Before.pixel(Outline.Left + 20, Outline.Bottom));
    EXPECT_EQ(After.pixel(Outline.Left + 10, Outline.Top + 10),
              Before.pixel(Outline.Left + 10, Outline.Top + 10));
    EXPECT_NE(Before.pixel(Outline.Left, Outline.Top), Rgb(View->Palette().TextColor));
}

TEST_P(CalendarPaintPaletteTest, MonthCellOf90PixelsWithThreeEventsShowsOneLineAndTwoMore)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    // Three events on one day force the overflow line. The all-day event lies on 2 April, a day
    // that March's grid shows in its last row.
    CacheFixtureOccurrences(
        *Store, Ids[0],
        {FixtureOccurrence(Wednesday, 570, 30, "Dentist"), FixtureOccurrence(Wednesday, 660, 30, "Lunch"),
         FixtureOccurrence(Wednesday, 840, 30, "Gym"), FixtureAllDay(EncodeDate(2026, 4, 2), "Trip")});
    NowValue = EncodeDate(2026, 3, 10) + 0.5;
    Show(cvMonth, Wednesday, GetParam());
    // March 2026 starts on a Sunday: 5 rows; RowH = (H - 32 + 28 - 61) div 5 = 90 for H = 515.
    SetGridHeight(515);
    const QImage Image = RenderFixtureGrid(*View);
    const TCalendarViewPalette &P = Palette();
    // 12 pixels of margin on both sides; the rest is divided evenly among seven weekdays.
    const int CellW = (View->PaneWidth() - 24) / 7;
    const int RowH = 90;
    // The rectangle of a day by week row and weekday. The first row starts at 61, below the
    // month's header.
    auto Cell = [&](int Row, int Column) {
        const int L = 12 + Column * CellW;
        const int Tp = 61 + Row * RowH;
        return TCalendarRect{L, Tp, L + CellW, Tp + RowH};
    };

    // Five weeks of seven days, the neighbouring month's days included. Index 3 is the first
    // Wednesday, and index 34, the last cell, is 4 April.
    ASSERT_EQ(View->DateHits().size(), 35u);
    const TCalendarRect Wed = Cell(0, 3);
    EXPECT_EQ(View->DateHits()[3].Rect, Wed) << RectText(View->DateHits()[3].Rect);
    EXPECT_EQ(CalendarDayText(View->DateHits()[3].Date), "2026-03-04");
    EXPECT_EQ(CalendarDayText(View->DateHits()[34].Date), "2026-04-04");

    // One event line (capacity (90 - 32) div 23 = 2, the second kept for the overflow text).
    std::vector<const TCalendarHit *> WedHits;
    // Collects the event targets whose upper left corner lies in Wednesday's cell. The two events
    // behind the overflow text must not have one there.
    for (const TCalendarHit &Hit : View->EventHits())
        if (Wed.Contains(Hit.Rect.Left, Hit.Rect.Top))
            WedHits.push_back(&Hit);
    ASSERT_EQ(WedHits.size(), 1u);
    // The first event line starts 31 pixels below the cell's top and is 20 high. Lines follow at
    // steps of 23, so the overflow text takes the second line at 31 + 23 = 54.
    const int EY = Wed.Top + 31;
    EXPECT_EQ(WedHits[0]->Rect, (TCalendarRect{Wed.Left + 3, EY, Wed.Right - 3, EY + 20}));
    EXPECT_EQ(WedHits[0]->EventIndex, Index("Dentist"));
    EXPECT_EQ(Hex(Image.pixel(Wed.Left + 12, EY + 8)), Hex(Rgb(Red))) << "the calendar's dot";
    const QFont Font9 = CalendarFont(9);
    // The title's position follows from the measured width of the time, so it is computed here and
    // not written as a number.
    const int TimeW = QFontMetrics(Font9).horizontalAdvance(QStringLiteral("09:30 am"));
    EXPECT_TRUE(TextDrawn(Image, {Wed.Left + 22, EY, Wed.Left + 22 + TimeW + 3, EY + 20}, Wed.Left + 22, EY,
                          QStringLiteral("09:30 am"), Font9, P.MutedColor, P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {Wed.Left + 27 + TimeW, EY, Wed.Right - 4, EY + 20}, Wed.Left + 27 + TimeW,
                          EY, QStringLiteral("Dentist"), Font9, P.TextColor, P.BackgroundColor));
    const TCalendarRect More{Wed.Left + 8, Wed.Top + 54, Wed.Right - 3, Wed.Bottom};
    EXPECT_TRUE(TextDrawn(Image, More, More.Left, More.Top, QStringLiteral("+2 more"), Font9, P.MutedColor,
                          P.BackgroundColor));
    // Checks the checking: a text that differs in one digit must be refused, or the successful
    // comparisons would mean little.
    EXPECT_FALSE(TextDrawn(Image, More, More.Left, More.Top, QStringLiteral("+3 more"), Font9, P.MutedColor,
                           P.BackgroundColor))
        << "the probe tells texts apart";

    // The cell outline, the trailing days of April, and today (10 March) with its accent box.
    EXPECT_EQ(Hex(Image.pixel(Wed.Left, Wed.Top + 45)), Hex(Rgb(P.LineColor)));
    EXPECT_EQ(Hex(Image.pixel(Wed.Left + 1, Wed.Top + 45)), Hex(Rgb(P.BackgroundColor)));
    const TCalendarRect April2 = Cell(4, 4);
    // Days outside the month have a fill with 10 percent of the line colour. The text check below
    // therefore needs that fill as its background, not the plain one.
    EXPECT_EQ(Hex(Image.pixel(April2.Left + 5, April2.Bottom - 5)),
              Hex(Rgb(BlendColor(P.LineColor, P.BackgroundColor, 10))));
    const int AllDayW = QFontMetrics(Font9).horizontalAdvance(QStringLiteral("All day"));
    EXPECT_TRUE(
        TextDrawn(Image, {April2.Left + 22, April2.Top + 31, April2.Left + 22 + AllDayW + 3, April2.Top + 51},
                  April2.Left + 22, April2.Top + 31, QStringLiteral("All day"), Font9, P.MutedColor,
                  BlendColor(P.LineColor, P.BackgroundColor, 10)))
        << "days of the neighbouring months show their events too";
    const TCalendarRect Today = Cell(1, 2);
    // 10 March is the Tuesday of the second week, hence row 1, column 2. Its cell is tinted with 7
    // percent of the accent colour, while the box behind the number has it in full.
    EXPECT_EQ(Hex(Image.pixel(Today.Left + 5, Today.Bottom - 5)),
              Hex(Rgb(BlendColor(P.AccentColor, P.BackgroundColor, 7))));
    const int LW = QFontMetrics(Font9).horizontalAdvance(QStringLiteral("10"));
    EXPECT_EQ(Hex(Image.pixel(Today.Right - LW - 12, Today.Top + 4)), Hex(Rgb(P.AccentColor)));
    EXPECT_TRUE(TextDrawn(Image, {Today.Right - LW - 9, Today.Top + 5, Today.Right - 4, Today.Top + 24},
                          Today.Right - LW - 9, Today.Top + 5, QStringLiteral("10"), Font9, CalendarWhite(),
                          P.AccentColor));
    const int MarchW = QFontMetrics(Font9).horizontalAdvance(QStringLiteral("Mar 1"));
    const TCalendarRect First = Cell(0, 0);
    EXPECT_TRUE(TextDrawn(Image, {First.Right - MarchW - 9, First.Top + 5, First.Right - 4, First.Top + 24},
                          First.Right - MarchW - 9, First.Top + 5, QStringLiteral("Mar 1"), Font9,
                          P.TextColor, P.BackgroundColor))
        << "the first of a month carries its month's name";

    // A click on the day's empty part finds its date target, on the event line the event.
    auto DateAt = [&](int X, int Y) -> const TCalendarDateHit * {
        for (std::size_t I = View->DateHits().size(); I-- > 0;)
            if (View->DateHits()[I].Rect.Contains(X, Y))
                return &View->DateHits()[I];
        return nullptr;
    };
    // The point lies below the event line, where no event target is. On the event line both kinds
    // of target overlap, and the event's is the one to be found among the event hits.
    ASSERT_NE(DateAt(Wed.Left + 5, Wed.Bottom - 2), nullptr);
    EXPECT_EQ(CalendarDayText(DateAt(Wed.Left + 5, Wed.Bottom - 2)->Date), "2026-03-04");
    EXPECT_EQ(HitAt(View->EventHits(), Wed.Left + 40, EY + 10), WedHits[0]);
}

TEST_P(CalendarPaintPaletteTest, StackedMonthsCarryTheirNames)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    CacheFixtureOccurrences(*Store, Ids[0], {FixtureOccurrence(EncodeDate(2026, 4, 15), 600, 30, "April")});
    Show(cvTwoMonths, Wednesday, GetParam());
    const QImage Image = RenderFixtureGrid(*View);
    const int H = FixtureGrid(*View)->height();
    ASSERT_EQ(H, 1240);
    // After 32 pixels at the top both months get the same height: (1240 - 32) / 2 = 604, so the
    // second block starts at 636.
    const int BlockH = (H - 32) / 2;
    const int Y = BlockH + 32;
    EXPECT_TRUE(TextDrawn(Image, {12, Y + 2, View->PaneWidth() - 12, Y + 27}, 12, Y + 2,
                          QStringLiteral("April 2026"), CalendarFont(11, QFont::Bold), Palette().TextColor,
                          Palette().BackgroundColor));
    // March (5 rows) then April (5 rows: starts on a Wednesday, 30 days).
    EXPECT_EQ(View->DateHits().size(), 70u);
    // The list runs through March first, then April. 1 April is a Wednesday, so April's first cell
    // is Sunday 29 March, a date that March's own cells contain too.
    EXPECT_EQ(CalendarDayText(View->DateHits()[35].Date), "2026-03-29");
    EXPECT_EQ(View->DateHits()[35].Rect.Top, Y + 29 + 29);
    // The April event shows once: the March block ends with 4 April and does not reach the 15th.
    ASSERT_EQ(View->EventHits().size(), 1u);
}

TEST_P(CalendarPaintPaletteTest, YearDayWithFiveEventsShowsThreeMarks)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    TCalendarOccurrences Five;
    // Five events on one day, two more than the marks a day can show.
    for (int I = 0; I < 5; ++I)
        Five.push_back(FixtureOccurrence(Wednesday, 480 + 60 * I, 30, "e" + std::to_string(I)));
    CacheFixtureOccurrences(*Store, Ids[0], Five);
    NowValue = Wednesday + 0.5;
    Show(cvYear, Wednesday, GetParam());
    const QImage Image = RenderFixtureGrid(*View);
    // Three months stand side by side between margins of 12 pixels, and each gives up 12 more
    // before its width is divided into seven days.
    const int MonthW = (View->PaneWidth() - 24) / 3;
    const int CellW = (MonthW - 12) / 7;
    // March: the third month, first row, origin (12 + 2 x MonthW, 40); 4 March in row 0, column 3.
    const int X = 12 + 2 * MonthW;
    const int Y = 40;
    const int L = X + 3 * CellW;
    // One target for each day of 2026 and none for days of neighbouring months, so a date's index
    // is its day of the year counted from 0.
    EXPECT_EQ(View->DateHits().size(), 365u);
    EXPECT_TRUE(View->EventHits().empty()) << "the year adds no event targets";
    // 31 days of January, 28 of February and 3 of March come before the 4th, which makes index 62.
    const TCalendarDateHit &Hit = View->DateHits()[31 + 28 + 3];
    EXPECT_EQ(CalendarDayText(Hit.Date), "2026-03-04");
    EXPECT_EQ(Hit.Rect, (TCalendarRect{L, Y + 48, L + CellW, Y + 82}));
    // Marks are 5 pixels apart and probed at L + 3, L + 8 and L + 13. A fourth would be at L + 18,
    // and L + 6 lies in the gap between the first two.
    for (int M = 0; M < 3; ++M)
        EXPECT_EQ(Hex(Image.pixel(L + 3 + 5 * M, Y + 69)), Hex(Rgb(Red))) << "mark " << M;
    EXPECT_EQ(Hex(Image.pixel(L + 3 + 15, Y + 69)), Hex(Rgb(Palette().BackgroundColor))) << "no fourth mark";
    EXPECT_EQ(Hex(Image.pixel(L + 6, Y + 69)), Hex(Rgb(Palette().BackgroundColor)))
        << "a pixel between marks";
    EXPECT_TRUE(TextDrawn(Image, {L + 2, Y + 48, L + CellW, Y + 67}, L + 2, Y + 48, QStringLiteral("4"),
                          CalendarFont(9), Palette().AccentColor, Palette().BackgroundColor))
        << "today's number in the accent colour";
    EXPECT_TRUE(TextDrawn(Image, {X, Y, X + MonthW - 8, Y + 23}, X, Y, QStringLiteral("March"),
                          CalendarFont(11, QFont::Bold), Palette().TextColor, Palette().BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {X + 2, Y + 26, X + CellW, Y + 44}, X + 2, Y + 26, QStringLiteral("S"),
                          CalendarFont(9), Palette().MutedColor, Palette().BackgroundColor));
}

TEST_P(CalendarPaintPaletteTest, AgendaRowsCarryTheirDayTimeTitleAndCalendar)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    CacheFixtureOccurrences(
        *Store, Ids[0],
        {FixtureOccurrence(Wednesday, 545, 30, "Standup"), FixtureAllDay(Wednesday + 1, "Holiday")});
    Show(cvAgenda, Wednesday, GetParam());
    const QImage Image = RenderFixtureGrid(*View);
    const TCalendarViewPalette &P = Palette();
    const int W = View->PaneWidth();
    ASSERT_EQ(View->EventHits().size(), 2u);
    // Rows are 31 pixels high and follow at steps of 34, so the second begins at 36 + 34 = 70. The
    // rule is drawn right below the target, in row 67, and leaves out its right end.
    EXPECT_EQ(View->EventHits()[0].Rect, (TCalendarRect{12, 36, W - 12, 67}));
    EXPECT_EQ(View->EventHits()[1].Rect, (TCalendarRect{12, 70, W - 12, 101}));
    EXPECT_EQ(Hex(Image.pixel(13, 36 + 6)), Hex(Rgb(Red)));
    EXPECT_EQ(Hex(Image.pixel(12, 36 + 31)), Hex(Rgb(P.LineColor))) << "the rule";
    EXPECT_EQ(Hex(Image.pixel(W - 12, 36 + 31)), Hex(Rgb(P.BackgroundColor)));
    const QFont Font9 = CalendarFont(9);
    EXPECT_TRUE(TextDrawn(Image, {25, 40, 155, 65}, 25, 40, QStringLiteral("Wed, Mar 4"), Font9, P.MutedColor,
                          P.BackgroundColor));
    // 545 minutes are 9 hours and 5 minutes; the agenda fills both parts to two digits. The
    // all-day event has words in the same column instead.
    EXPECT_TRUE(TextDrawn(Image, {160, 40, 220, 65}, 160, 40, QStringLiteral("09:05"), Font9, P.MutedColor,
                          P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {225, 40, W - 170, 65}, 225, 40, QStringLiteral("Standup"), Font9,
                          P.TextColor, P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {W - 160, 40, W - 12, 65}, W - 160, 40, QStringLiteral("Work"), Font9,
                          P.MutedColor, P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {160, 74, 220, 99}, 160, 74, QStringLiteral("All day"), Font9, P.MutedColor,
                          P.BackgroundColor));
    EXPECT_TRUE(TextDrawn(Image, {12, 7 + 0, W - 8, 27}, 27, 7, QStringLiteral("Work"), Font9, P.TextColor,
                          P.BackgroundColor))
        << "the legend";

    // A range without events says so.
    ShowFixtureMode(*View, cvAgenda, Wednesday + 60);
    // The fixture events lie about two months before this range, so the store is not empty and
    // just the chosen range is.
    const QImage Empty = RenderFixtureGrid(*View);
    EXPECT_TRUE(View->EventHits().empty());
    EXPECT_TRUE(TextDrawn(Empty, {12, 36, W - 12, 61}, 12, 36, QStringLiteral("No events in this range."),
                          Font9, P.MutedColor, P.BackgroundColor));
}

TEST_F(CalendarPaintTest, AgendaTallerThanAnyRasterIsDrawnAndHitWhereverItIsScrolled)
{
    // 1,100 rows: 1,100 x 34 + 70 = 37,470 pixels, beyond the 32,767 of 16-bit raster limits.
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}, {"Home", "#289660"}});
    TCalendarOccurrences Work, Home;
    for (int I = 0; I < 1100; ++I)
        (I % 2 ? Home : Work)
            .push_back(FixtureOccurrence(Wednesday + I / 40, I % 40 * 30, 30, "row " + std::to_string(I)));
    CacheFixtureOccurrences(*Store, Ids[0], Work);
    CacheFixtureOccurrences(*Store, Ids[1], Home);
    Show(cvAgenda, Wednesday, false);
    QWidget *Box = FixtureGrid(*View);
    ASSERT_EQ(View->Events().size(), 1100u);
    ASSERT_EQ(Box->height(), 1100 * 34 + 70);

    auto *Scroll = View->findChild<TCalendarGridScrollBox *>(QStringLiteral("GridScrollBox"));
    // At the far end of the scroll range the last row is on screen, with box coordinates beyond 16
    // bits.
    Scroll->verticalScrollBar()->setValue(Scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // Grabs just the visible part, so that the box is painted as it is on screen and not into one
    // picture of its full height.
    const QImage Screen = Scroll->viewport()->grab().toImage();
    ASSERT_EQ(View->EventHits().size(), 1100u) << "the real paint of the bottom screen keeps every target";
    // The first row starts at 36 and 1099 steps of 34 follow: 37,402.
    const int Last = 36 + 1099 * 34;
    // The scrolled box lies above the viewport's origin, so its mapped y is negative. Targets are
    // in box coordinates and the grabbed picture in viewport coordinates; taking Offset off leads
    // from one to the other.
    const int Offset = -Box->mapTo(Scroll->viewport(), QPoint(0, 0)).y(); // the scroll position
    ASSERT_GT(Last, 32768);
    EXPECT_EQ(View->EventHits().back().Rect, (TCalendarRect{12, Last, View->PaneWidth() - 12, Last + 31}));
    EXPECT_EQ(View->EventHits().back().EventIndex, 1099);
    const QColor LastColor = ParseCalendarColor(View->Events()[1099].Color);
    EXPECT_EQ(Hex(Screen.pixel(14, Last + 15 - Offset)), Hex(Rgb(LastColor)));
    // The row above has the other calendar's colour. A picture that is off by one row would
    // therefore fail here.
    EXPECT_EQ(Hex(Screen.pixel(14, Last - 34 + 15 - Offset)),
              Hex(Rgb(ParseCalendarColor(View->Events()[1098].Color))));
    EXPECT_EQ(Hex(Screen.pixel(100, Last + 31 - Offset)), Hex(Rgb(View->Palette().LineColor)));
    EXPECT_TRUE(TextDrawn(Screen, {225, Last + 4 - Offset, View->PaneWidth() - 170, Last + 29 - Offset}, 225,
                          Last + 4 - Offset, QString::fromStdString(View->Events()[1099].Title),
                          CalendarFont(9), View->Palette().TextColor, View->Palette().BackgroundColor));
    const TCalendarHit *Hit = HitAt(View->EventHits(), 300, Last + 20);
    ASSERT_NE(Hit, nullptr);
    EXPECT_EQ(Hit->EventIndex, 1099);
    // Row 500 is far outside the visible part, yet its target exists: hit testing does not depend
    // on what was painted last.
    EXPECT_EQ(HitAt(View->EventHits(), 300, 36 + 500 * 34 + 10)->EventIndex, 500);
}

TEST_P(CalendarPaintPaletteTest, PaintingAPartDrawsTheSamePixelsAndKeepsEveryTarget)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}, {"Home", "#289660"}});
    TCalendarOccurrences Work, Home;
    // The factors 17 and 23 scatter the times over the day, so blocks begin at varying heights and
    // some overlap. Every third day also has an all-day event, so that the top strip is filled as
    // well.
    for (int D = 0; D < 35; ++D) {
        Work.push_back(
            FixtureOccurrence(Sunday + D, 480 + D * 17 % 600, 45 + D % 4 * 20, "work " + std::to_string(D)));
        Home.push_back(FixtureOccurrence(Sunday + D, 500 + D * 23 % 500, 30, "home " + std::to_string(D)));
        if (D % 3 == 0)
            Home.push_back(FixtureAllDay(Sunday + D, "away " + std::to_string(D)));
    }
    CacheFixtureOccurrences(*Store, Ids[0], Work);
    CacheFixtureOccurrences(*Store, Ids[1], Home);
    NowValue = Wednesday + 0.6;
    View->SetOverlay(false);
    for (TCalendarViewMode Mode : {cvWeek, cvMonth, cvYear, cvAgenda}) {
        SCOPED_TRACE("mode " + std::to_string(Mode));
        Show(Mode, Wednesday, GetParam());
        const QImage Whole = RenderFixtureGrid(*View);
        // Copies, not references: the partial rendering below builds the view's lists anew, and
        // the comparison needs the former ones.
        const TCalendarHits AllHits = View->EventHits();
        const TCalendarDateHits AllDates = View->DateHits();
        // The year has no event targets, so one empty list is allowed; only both being empty would
        // leave nothing to compare.
        ASSERT_FALSE(AllHits.empty() && AllDates.empty());
        // A band over the full width that starts a third of the way down and is at most 300 pixels
        // high, so blocks and lines are cut at its upper and lower edges.
        const QRect Part(0, Whole.height() / 3, Whole.width(), std::min(300, Whole.height() / 3));
        const QImage Partial = RenderFixtureGrid(*View, Part);
        EXPECT_TRUE(Partial == Whole.copy(Part));
        EXPECT_EQ(View->EventHits().size(), AllHits.size());
        EXPECT_EQ(View->DateHits().size(), AllDates.size());
        // Runs to the shorter of the two lists, so that a difference in length, already reported
        // above, does not lead to a read past the end.
        for (std::size_t I = 0; I < std::min(AllHits.size(), View->EventHits().size()); ++I)
            EXPECT_EQ(View->EventHits()[I].Rect, AllHits[I].Rect) << I;
    }
}

TEST_P(CalendarPaintPaletteTest, WithoutVisibleCalendarsEveryModeShowsOnlyTheHint)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Work", "#d04030"}});
    CacheFixtureOccurrences(*Store, Ids[0], {FixtureOccurrence(Wednesday, 540, 60, "hidden")});
    // The event stays in the store; what empties the view is that its calendar is no longer
    // visible.
    Store->SetCalendarVisible(Ids[0], false);
    // Goes through the modes by their number from cvDay to cvCustom, so a mode placed outside
    // these two would not be covered.
    for (int M = cvDay; M <= cvCustom; ++M) {
        SCOPED_TRACE("mode " + std::to_string(M));
        Show(static_cast<TCalendarViewMode>(M), Wednesday, GetParam());
        const QImage Image = RenderFixtureGrid(*View);
        EXPECT_TRUE(View->EventHits().empty());
        EXPECT_TRUE(View->DateHits().empty());
        // The hint uses the grid widget's own font and not CalendarFont, so its width is measured
        // with that font.
        const QFont Font = FixtureGrid(*View)->font();
        const QString Hint = QStringLiteral("No calendars selected. Choose one from the calendar list.");
        const int HintW = QFontMetrics(Font).horizontalAdvance(Hint);
        EXPECT_TRUE(TextDrawn(Image, {24, 24, 24 + HintW + 4, 24 + QFontMetrics(Font).height()}, 24, 24, Hint,
                              Font, Palette().MutedColor, Palette().BackgroundColor));
        // At most 1500 rows are compared, to limit the work for tall modes. The hint is painted
        // over with the background, after which the picture must equal an evenly filled one.
        QImage Rest = Image.copy(0, 0, Image.width(), std::min(Image.height(), 1500));
        {
            QPainter Painter(&Rest);
            Painter.fillRect(QRect(24, 24, HintW + 4, QFontMetrics(Font).height()),
                             Palette().BackgroundColor);
        }
        QImage Plain(Rest.size(), Rest.format());
        Plain.fill(Palette().BackgroundColor);
        EXPECT_TRUE(Rest == Plain) << "nothing else is drawn";
    }
}

// ---- Canvas primitives ----

namespace
{

// Runs Draw on a white picture of 40 x 30 pixels. Exposed is the part the canvas is told to
// repaint, by default all of it; a smaller one shows what is left out.
QImage Canvas(const std::function<void(TCalendarCanvas &)> &Draw, const QRect &Exposed = QRect(0, 0, 40, 30))
{
    QImage Image(40, 30, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    TCalendarCanvas Target(Painter, Exposed);
    Draw(Target);
    return Image;
}

// The covered pixels of an image, as "x,y" texts in row order.
std::vector<std::string> Covered(const QImage &Image)
{
    // Anything not purely white counts, so a softened edge would add pixels and fail. Expected
    // lists must be in the same order, row by row from the top.
    std::vector<std::string> Result;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (Image.pixel(X, Y) != QColor(Qt::white).rgb())
                Result.push_back(std::to_string(X) + "," + std::to_string(Y));
    return Result;
}

} // namespace

TEST(CalendarCanvas, LinesLeaveOutTheirEndAndRectanglesKeepExclusiveEdges)
{
    // A line includes its start and leaves out its end in either direction: from 5 to 2 it covers
    // 5, 4 and 3. With width 2 it takes its own row and the one before. Rectangles exclude right
    // and bottom, so {1, 1, 4, 4} has its far edges at 3, and empty or inverted ones draw nothing.
    const struct {
        const char *Name;
        std::function<void(TCalendarCanvas &)> Draw;
        std::vector<std::string> Pixels;
    } Cases[] = {
        {"line right", [](TCalendarCanvas &C) { C.Line(2, 1, 5, 1, Qt::black); }, {"2,1", "3,1", "4,1"}},
        {"line left", [](TCalendarCanvas &C) { C.Line(5, 1, 2, 1, Qt::black); }, {"3,1", "4,1", "5,1"}},
        {"line down", [](TCalendarCanvas &C) { C.Line(3, 2, 3, 4, Qt::black); }, {"3,2", "3,3"}},
        {"width 2",
         [](TCalendarCanvas &C) { C.Line(1, 3, 3, 3, Qt::black, 2); },
         {"1,2", "2,2", "1,3", "2,3"}},
        {"fill",
         [](TCalendarCanvas &C) {
             C.FillRect({1, 1, 3, 3}, Qt::black);
         },
         {"1,1", "2,1", "1,2", "2,2"}},
        {"empty fill",
         [](TCalendarCanvas &C) {
             C.FillRect({3, 3, 3, 9}, Qt::black);
         },
         {}},
        {"inverted fill",
         [](TCalendarCanvas &C) {
             C.FillRect({5, 5, 2, 2}, Qt::black);
         },
         {}},
        {"frame",
         [](TCalendarCanvas &C) {
             C.FrameRect({1, 1, 4, 4}, Qt::black);
         },
         {"1,1", "2,1", "3,1", "1,2", "3,2", "1,3", "2,3", "3,3"}},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(Covered(Canvas(Case.Draw)), Case.Pixels) << Case.Name;
}

TEST(CalendarCanvas, ClippedTextStaysInsideItsRectangleAndEndsWithAnEllipsis)
{
    const QFont Font = CalendarFont(9);
    const QFontMetrics Metrics(Font);
    const QString Text = QStringLiteral("A rather long calendar title");
    // Makes sure the text really is wider than the 30 pixels used below; otherwise nothing would
    // be cut and the test would prove nothing.
    ASSERT_GT(Metrics.horizontalAdvance(Text), 30);
    const QImage Clipped = Canvas([&](TCalendarCanvas &C) {
        C.SetFont(Font);
        C.SetTextColor(Qt::black);
        DrawClippedText(C, {5, 5, 35, 9}, Text); // 30 wide, 4 of the line's 9 rows high
    });
    // Without this flag a picture with no text at all would pass, since no pixel would lie outside
    // the rectangle.
    bool Any = false;
    for (int Y = 0; Y < Clipped.height(); ++Y)
        for (int X = 0; X < Clipped.width(); ++X)
            if (Clipped.pixel(X, Y) != QColor(Qt::white).rgb()) {
                Any = true;
                EXPECT_TRUE(X >= 5 && X < 35 && Y >= 5 && Y < 9) << X << "," << Y;
            }
    EXPECT_TRUE(Any);

    // Within a rectangle high enough, the text is the elided line as Qt lays it out.
    const QImage Elided = Canvas([&](TCalendarCanvas &C) {
        C.SetFont(Font);
        C.SetTextColor(Qt::black);
        DrawClippedText(C, {5, 5, 35, 25}, Text);
    });
    QImage Expected(40, 30, QImage::Format_RGB32);
    Expected.fill(Qt::white);
    {
        QPainter Painter(&Expected);
        Painter.setFont(Font);
        Painter.setPen(Qt::black);
        // 30 is the rectangle's width, 35 - 5. The check on the last character makes sure that the
        // comparison is made with a shortened text.
        const QString Shown = Metrics.elidedText(Text, Qt::ElideRight, 30);
        EXPECT_TRUE(Shown.endsWith(QChar(0x2026)));
        Painter.drawText(QPointF(5, 5 + Metrics.ascent()), Shown);
    }
    EXPECT_TRUE(Elided == Expected);

    // Line breaks of outside text become blanks: the text stays on its one line.
    auto Draw = [&](const QString &Value) {
        // The rectangle is wide enough for the short samples, so they are compared without an
        // ellipsis.
        return Canvas([&](TCalendarCanvas &C) {
            C.SetFont(Font);
            C.SetTextColor(Qt::black);
            DrawClippedText(C, {2, 2, 40, 30}, Value);
        });
    };
    EXPECT_TRUE(Draw(QStringLiteral("ab\ncd")) == Draw(QStringLiteral("ab cd")));
    // Shows that the line break becomes a blank and is not just dropped, which the first
    // comparison alone could not say if blanks took no room.
    EXPECT_FALSE(Draw(QStringLiteral("ab\ncd")) == Draw(QStringLiteral("abcd")));

    // A rectangle without width, and next one whose bottom lies above its top: both must leave the
    // picture white.
    EXPECT_TRUE(Covered(Canvas([&](TCalendarCanvas &C) {
                    DrawClippedText(C, {5, 5, 5, 25}, Text);
                })).empty());
    EXPECT_TRUE(Covered(Canvas([&](TCalendarCanvas &C) {
                    DrawClippedText(C, {5, 25, 35, 5}, Text);
                })).empty());
    // The single line of 9-pixel text starts at row 5 and ends above row 20, where the exposed
    // part begins, so none of it may be drawn.
    EXPECT_TRUE(Covered(Canvas(
                            [&](TCalendarCanvas &C) {
                                DrawClippedText(C, {5, 5, 35, 25}, Text);
                            },
                            QRect(0, 20, 40, 10)))
                    .empty())
        << "nothing outside the exposed part";
}
