// The calendar grid under synthesised mouse events offscreen, over a real cache file: a click
// opening the details against a drag (the 4-pixel threshold), the quarter-hour drop written to the store,
// Escape, the wheel, a release far outside the window and a refresh during a drag; drops refused across panes
// and for the day piece of an event crossing midnight; a failed provider write; slot clicks opening the
// editor; date clicks opening the day view.
#include "uCalendarViewFixture.h"
#include "uCalendarViewModalScript.h"
#include "uEventDatePicker.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

const TDateTime Wednesday = EncodeDate(2026, 3, 4); // in the week of 1 to 7 March 2026

// A dialog counts as the editor when it holds a line edit named EventTitle; its class and window
// title play no part.
bool IsEditor(QWidget *W)
{
    return W->findChild<QLineEdit *>(QStringLiteral("EventTitle")) != nullptr;
}

// Each test gets its own temporary directory, cache file, store and visible view. Calendars and
// events are put into the store first, then Show attaches it and paints; the click targets that
// HitOf and the mouse helpers rely on come from that painting.
class CalendarPointerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Set before the store and the view are constructed, so that a configuration path looked
        // up through this variable lands in the temporary directory and not in the user's own
        // settings.
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        FileName = Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString();
        Store = std::make_unique<TZarvoCalendarStore>(FileName);
        View = std::make_unique<TZarvoCalendarView>();
        // A fixed day, months away from the March week, keeps the results independent of the date
        // on which the tests run.
        View->SetClock([] { return EncodeDate(2026, 9, 15); });
        View->resize(1280, 860);
        View->show();
        // The tests work with pixel positions and scroll values, so the window must be up with its
        // size applied before they read any.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }
    void TearDown() override
    {
        // The view holds a bare pointer to the store once Show has run, so it has to be destroyed
        // first.
        View.reset();
        Store.reset();
    }

    // A local calendar, added the way a cache file carries it.
    void AddLocalCalendar(const std::string &Id)
    {
        // A second connection to the file the store already has open. The INSERT needs the
        // calendars table, so the store must have been constructed before this runs. The colour
        // given here is the one the slot test later counts in the rendered grid.
        sqlite3 *Db = nullptr;
        ASSERT_EQ(sqlite3_open(FileName.c_str(), &Db), SQLITE_OK);
        const std::string Sql = "INSERT INTO calendars(id, name, color, visible, is_sample) VALUES('" + Id +
                                "', 'Local', '#3488d8', 1, 1)";
        // EXPECT instead of ASSERT: an ASSERT would return from here and leave the connection
        // open.
        EXPECT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(Db);
    }
    void Show(TCalendarViewMode Mode)
    {
        View->AttachStore(Store.get());
        ShowFixtureMode(*View, Mode, Wednesday);
        Repaint();
    }
    // Paints the grid, which rebuilds its click targets.
    void Repaint() { RenderFixtureGrid(*View); }

    // Hands the event straight to the grid widget and returns after it was handled. No window
    // system is involved, so X and Y may lie outside the widget, as the release at (-500, 5000)
    // needs. Button is the one that changed, Buttons are those still held: a move has no changed
    // button, and a release no longer lists the left one as held.
    void Send(QEvent::Type Type, int X, int Y, Qt::MouseButton Button, Qt::MouseButtons Buttons)
    {
        QWidget *Grid = FixtureGrid(*View);
        const QPointF Local(X, Y);
        QMouseEvent Event(Type, Local, Grid->mapToGlobal(Local), Button, Buttons, Qt::NoModifier);
        QApplication::sendEvent(Grid, &Event);
    }
    void Press(int X, int Y) { Send(QEvent::MouseButtonPress, X, Y, Qt::LeftButton, Qt::LeftButton); }
    void Move(int X, int Y) { Send(QEvent::MouseMove, X, Y, Qt::NoButton, Qt::LeftButton); }
    void Release(int X, int Y) { Send(QEvent::MouseButtonRelease, X, Y, Qt::LeftButton, Qt::NoButton); }
    // One press, one move and one release. With equal start and end points, or a distance below
    // the threshold, this acts as a click.
    void Drag(int X, int Y, int ToX, int ToY)
    {
        Press(X, Y);
        Move(ToX, ToY);
        Release(ToX, ToY);
    }

    // The target of the (only) shown row titled Title.
    TCalendarRect HitOf(const std::string &Title) const
    {
        // EventIndex points into the view's current Events(), while the rectangles date from the
        // last painting, so Repaint has to come between a change and this lookup. If an event is
        // shown in several pieces, the first one in the list is returned.
        for (const TCalendarHit &Hit : View->EventHits())
            if (View->Events()[static_cast<std::size_t>(Hit.EventIndex)].Title == Title)
                return Hit.Rect;
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // an empty rectangle goes back to the caller.
        ADD_FAILURE() << "no target for " << Title;
        return {};
    }
    // The cached rows titled Title of the week: "date start-end" each.
    std::string Stored(const std::string &Title) const
    {
        std::string Text;
        // Reads the store and not the view, so it proves what was written. An event crossing
        // midnight yields one entry for each day, joined by a comma.
        for (const TZarvoEvent &E : Store->EventsForRange(Wednesday - 3, Wednesday + 4, false, false))
            if (E.Title == Title)
                Text += (Text.empty() ? "" : ", ") + CalendarDayText(E.EventDate) + " " +
                        std::to_string(E.StartMinute) + "-" + std::to_string(E.EndMinute);
        return Text;
    }
    // Left edge of a day column in grid coordinates. Day counts from the first column shown: 3 is
    // Wednesday in the week view, but 1 is Tuesday in the work week, which starts on Monday.
    int DayX(int Pane, int Day) const
    {
        // Whole-number division, as columns have whole pixel widths; the difference between two
        // neighbouring days is therefore exactly DayW.
        const int DayW = (View->PaneWidth() - View->TimeColumnWidth() - 12) / View->TimeGridDays();
        return Pane * View->PaneWidth() + View->TimeColumnWidth() + Day * DayW;
    }

    QTemporaryDir Dir;
    std::string FileName;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::unique_ptr<TZarvoCalendarView> View;
};

} // namespace

TEST_F(CalendarPointerTest, LocalEventMovesOnlyPastTheThresholdAndOnlyOnARealDrop)
{
    AddLocalCalendar("local-a");
    std::string Id;
    ASSERT_TRUE(Store->CreateLocalEvent("local-a", "Hour", Wednesday, 540, 600, Id));
    Show(cvWeek);
    // The pixel arithmetic below holds only for this height: 1304 pixels stand for 1440 minutes,
    // so a quarter of an hour is about 13.6 pixels.
    ASSERT_EQ(FixtureGrid(*View)->height() - 110, 1304);
    TCalendarRect Block = HitOf("Hour");
    // 9:00 lies at 98 + 540 x 1304 / 1440 = 587, and the block's target begins 2 pixels below that
    // line.
    ASSERT_EQ(Block.Top, 589);
    const int X = Block.Left + 10;

    // Three pixels on both axes is still a click: its details open and nothing moves.
    {
        // The script has to be in place before the drag, because the release opens the dialog and
        // something must close it again.
        TModalScript Details(
            {{[](QWidget *W) { return W->objectName() == QStringLiteral("LocalEventDetails"); },
              [](QWidget *W) { static_cast<QDialog *>(W)->reject(); }}});
        Drag(X, Block.Top + 10, X + 3, Block.Top + 13);
        EXPECT_TRUE(Details.Finished());
        EXPECT_EQ(Stored("Hour"), "2026-03-04 540-600");
    }

    // Held 10 pixels below its top and let go 27 pixels lower: (516 x 1440 / 1304) / 15 = 37.99
    // quarter hours from the grid's top, so 9:30. One column to the right is Thursday.
    Drag(X, Block.Top + 10, X + (DayX(0, 4) - DayX(0, 3)), Block.Top + 37);
    EXPECT_EQ(Stored("Hour"), "2026-03-05 570-630");
    EXPECT_EQ(View->Events().at(0).StartMinute, 570) << "the grid shows the drop at once";

    // The drop changed the events but the targets still show the old place, so a new painting is
    // needed before the block can be found on Thursday.
    Repaint();
    Block = HitOf("Hour");
    const int Y = Block.Top + 5;
    const int X2 = Block.Left + 10;
    // Ways to end a drag without a drop. 200 pixels are about 221 minutes, so a drop that slipped
    // through would show in the stored times. As nothing may move, the cases can share one event
    // and one starting point.
    struct {
        const char *Name;
        std::function<void()> Between; // runs while the event is held 200 pixels lower
        int ReleaseX, ReleaseY;
    } const Cases[] = {
        {"Escape lets go", [this] { QTest::keyClick(View.get(), Qt::Key_Escape); }, X2, Y + 200},
        {"released far outside the window", [] {}, -500, 5000},
        {"a synchronisation refreshed the grid", [this] { View->RefreshWeek(); }, X2, Y + 200},
        {"dropped on the time column", [] {}, View->TimeColumnWidth() - 1, Y + 200},
    };
    for (const auto &Case : Cases) {
        Press(X2, Y);
        Move(X2, Y + 200);
        Case.Between();
        Release(Case.ReleaseX, Case.ReleaseY);
        EXPECT_EQ(Stored("Hour"), "2026-03-05 570-630") << Case.Name;
        // Brings the targets up to date for the next press, whatever the case did to the grid.
        Repaint();
    }

    // The wheel does not scroll the grid from under a held event; the drop still lands once.
    auto *Scroll = View->findChild<TCalendarGridScrollBox *>(QStringLiteral("GridScrollBox"));
    ASSERT_NE(Scroll, nullptr);
    const int ScrollBefore = Scroll->verticalScrollBar()->value();
    Press(X2, Y);
    // 55 pixels up are about 61 minutes: 9:30 becomes roughly 8:29, which snaps to 8:30, or minute
    // 510.
    Move(X2, Y - 55);
    // One notch downwards, sent while the left button is held.
    QWheelEvent Wheel(QPointF(X2, Y), FixtureGrid(*View)->mapToGlobal(QPointF(X2, Y)), {}, QPoint(0, -120),
                      Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(FixtureGrid(*View), &Wheel);
    EXPECT_EQ(Scroll->verticalScrollBar()->value(), ScrollBefore);
    Release(X2, Y - 55);
    EXPECT_EQ(Stored("Hour"), "2026-03-05 510-570");
}

TEST_F(CalendarPointerTest, DropsAcrossPanesOfOvernightPiecesAndFailedWritesChangeNothing)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"A", "#d04030"}, {"B", "#289660"}});
    CacheFixtureOccurrences(*Store, Ids[0],
                            {FixtureOccurrence(Wednesday, 540, 60, "hour"),
                             FixtureOccurrence(Wednesday, 1320, 240, "overnight")});
    CacheFixtureOccurrences(*Store, Ids[1], {FixtureOccurrence(Wednesday, 600, 60, "other")});
    // Without the overlay each calendar has a pane of its own, which the drop across panes needs.
    View->SetOverlay(false);
    Show(cvWeek);
    ASSERT_EQ(View->Panes().size(), 2u);
    // 240 minutes from 22:00 run to 2:00, and the cache keeps them as two rows split at midnight.
    ASSERT_EQ(Stored("overnight"), "2026-03-04 1320-1440, 2026-03-05 0-120");

    QString Message;
    // Drags the block by (ToX, DY) from 5 pixels inside it; true when a message box came up.
    const auto DroppedFrom = [&](const TCalendarRect &Block, int ToX, int DY) {
        // ToX is an absolute position while DY is relative to the grab point. The script waits for
        // a message box; if none appears it stays unfinished and the result is false. Pending
        // events are processed first, so that a box opened slightly later is still noticed.
        Message.clear();
        TModalScript Script({MessageBoxStep(Message)});
        Drag(Block.Left + 5, Block.Top + 5, ToX, Block.Top + 5 + DY);
        QApplication::processEvents();
        return Script.Finished();
    };
    const auto Dropped = [&](const std::string &Title, int ToX, int DY) {
        Repaint();
        return DroppedFrom(HitOf(Title), ToX, DY);
    };
    // Into the other calendar's pane: no drop, so no write is even tried.
    EXPECT_FALSE(Dropped("hour", DayX(1, 3) + 5, 0));
    EXPECT_EQ(Stored("hour"), "2026-03-04 540-600");
    // Both pieces of 22:00 to 02:00: moving either piece's minutes would shorten the event.
    EXPECT_FALSE(Dropped("overnight", DayX(0, 3) + 5, -200));
    Repaint();
    // HitOf stops at the first piece, so the Thursday one is found by its start at minute 0, which
    // no other event here has.
    TCalendarRect ThursdayPiece;
    for (const TCalendarHit &Hit : View->EventHits())
        if (View->Events()[static_cast<std::size_t>(Hit.EventIndex)].StartMinute == 0)
            ThursdayPiece = Hit.Rect;
    EXPECT_FALSE(DroppedFrom(ThursdayPiece, ThursdayPiece.Left + 5, 300));
    EXPECT_EQ(Stored("overnight"), "2026-03-04 1320-1440, 2026-03-05 0-120");

    // A write the provider refuses shows its sentence and leaves the cache and the grid as they were.
    EXPECT_TRUE(Dropped("hour", DayX(0, 3) + 5, 120));
    EXPECT_TRUE(Message.startsWith(QStringLiteral("Unable to move the event: "))) << Message.toStdString();
    EXPECT_EQ(Stored("hour"), "2026-03-04 540-600");
    Repaint();
    EXPECT_EQ(HitOf("hour").Top, 589) << "the block is back where it was";
}

TEST_F(CalendarPointerTest, SlotClickOpensTheEditorForHalfAnHourAndASlotDragOpensNothing)
{
    AddLocalCalendar("local-a");
    Show(cvWeek);
    const int GridH = FixtureGrid(*View)->height() - 110;
    const int X = DayX(0, 3) + 20;
    const int Y = 98 + GridH * (23 * 60 + 40) / 1440; // in the slot of 23:30
    QString Start, End, Date;
    int Opened = 0;
    // The pixels of the calendar's own colour in the clicked column: the preview block's edge.
    const auto BlockPixels = [&] {
        // The strip is 20 pixels high and starts at the 23:30 line. Half an hour takes about 27
        // pixels, so it stays within the slot.
        const int BlockTop = 98 + GridH * 1410 / 1440;
        const QImage Image =
            RenderFixtureGrid(*View, QRect(DayX(0, 3), BlockTop, DayX(0, 4) - DayX(0, 3), 20));
        int Count = 0;
        // Only exact matches of #3488d8, the colour set by AddLocalCalendar, are counted; blended
        // edge pixels are left out.
        for (int PY = 0; PY < Image.height(); ++PY)
            for (int PX = 0; PX < Image.width(); ++PX)
                Count += Image.pixel(PX, PY) == QColor(0x34, 0x88, 0xd8).rgb();
        return Count;
    };
    int DuringEditor = 0;
    QPoint DialogAt;
    // The fields, the pixels and the position are read while the dialog is open, since rejecting
    // it removes the preview.
    TModalScript Script({{IsEditor, [&](QWidget *D) {
                              ++Opened;
                              Start = D->findChild<QComboBox *>(QStringLiteral("EventStart"))->currentText();
                              End = D->findChild<QComboBox *>(QStringLiteral("EventEnd"))->currentText();
                              DuringEditor = BlockPixels();
                              DialogAt = D->pos();
                              static_cast<QDialog *>(D)->reject();
                          }}});
    EXPECT_EQ(BlockPixels(), 0);
    Drag(X, Y, X + 2, Y + 3);
    EXPECT_TRUE(Script.Finished());
    EXPECT_EQ(Start, QStringLiteral("11:30 PM"));
    // 23:30 plus half an hour is minute 1440, which is offered as midnight of the next day.
    EXPECT_EQ(End, QStringLiteral("12:00 AM (next day)"));
    // A line one pixel wide could give at most 20 matches in the strip, so more than 20 means that
    // more than such a line is drawn.
    EXPECT_GT(DuringEditor, 20) << "the preview block is drawn while the editor is open";
    EXPECT_EQ(BlockPixels(), 0) << "and gone when it closed";
    const QPoint Column = FixtureGrid(*View)->mapToGlobal(QPoint(DayX(0, 3), Y));
    // 570 is the editor's width and 12 the gap to the column, the same figures as in the
    // EditorPlacement test.
    EXPECT_EQ(DialogAt.x(), Column.x() - 570 - 12) << "left of the clicked column";

    // Expected to stay idle. Were an editor to open after all, it would be closed and counted
    // instead of blocking the test.
    TModalScript None({{IsEditor, [&](QWidget *D) {
                            ++Opened;
                            static_cast<QDialog *>(D)->reject();
                        }}});
    Press(X, Y);
    Move(X, Y + 4);
    // The pointer ends where it was pressed, so the threshold must be remembered once crossed and
    // not measured again at the release.
    Move(X, Y);
    Release(X, Y);
    // Keeps the event loop running for a moment, to catch an editor that opens with a delay.
    QTest::qWait(50);
    EXPECT_EQ(Opened, 1) << "moved 4 pixels before coming back: no click";
}

TEST_F(CalendarPointerTest, DateClickInTheMonthOpensThatDay)
{
    AddLocalCalendar("local-a");
    Show(cvMonth);
    ASSERT_FALSE(View->DateHits().empty());
    QSignalSpy Changed(View.get(), &TZarvoCalendarView::OnViewModeChanged);
    // A copy, because the click switches the mode and the list of targets may be rebuilt under a
    // reference.
    const TCalendarDateHit Hit = View->DateHits().back();
    Press(Hit.Rect.Left + 2, Hit.Rect.Bottom - 2);
    Release(Hit.Rect.Left + 2, Hit.Rect.Bottom - 2);
    EXPECT_EQ(View->ViewMode(), cvDay);
    EXPECT_EQ(View->AnchorDate(), Hit.Date);
    EXPECT_EQ(View->RangeStart(), Hit.Date);
    // Mode and date change together, yet listeners hear of it once.
    EXPECT_EQ(Changed.count(), 1);
}

TEST(EditorPlacement, LeftOfTheColumnElseRightElseAtTheWorkAreasLeftEdge)
{
    const QRect Work(100, 50, 1600, 900); // x 100..1699, y 50..949
    const QSize Size(570, 620);
    // Left means ColumnLeft - 570 - 12: 682 gives 100, the first allowed x, and 681 gives 99, so
    // the right side is tried. There ColumnRight + 12 + 570 - 1 may reach 1699: 1118 does exactly,
    // 1119 ends at 1700 and falls back to x 100. A click at 400 puts the top at 300; clicks at 900
    // and 60 would leave the work area and are held at 330 and 50.
    const struct {
        const char *Name;
        int ColumnLeft, ColumnRight, ClickY;
        QPoint Expected;
    } Cases[] = {
        {"left fits", 800, 950, 400, {800 - 570 - 12, 300}},
        {"left just fits", 682, 800, 400, {100, 300}},
        {"right of the column", 681, 800, 400, {812, 300}},
        {"right just fits", 300, 1118, 400, {1130, 300}}, // ends at 1699
        {"neither side", 600, 1119, 400, {100, 300}},
        {"near the bottom", 800, 950, 900, {218, 949 + 1 - 620}},
        {"near the top", 800, 950, 60, {218, 50}},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(EditorPlacement({Case.ColumnLeft, Case.ClickY}, {Case.ColumnRight, Case.ClickY},
                                  {Case.ColumnLeft + 5, Case.ClickY}, Size, Work),
                  Case.Expected)
            << Case.Name;
}

TEST_F(CalendarPointerTest, PreviewOnAWeekendShowsItsDayAndCancellingRestoresTheWorkWeek)
{
    AddLocalCalendar("local-a");
    Show(cvWork);
    auto *Scroll = View->findChild<TCalendarGridScrollBox *>(QStringLiteral("GridScrollBox"));
    const int GridH = FixtureGrid(*View)->height() - 110;
    const int ScrollBefore = Scroll->verticalScrollBar()->value();
    const TDateTime AnchorBefore = View->AnchorDate();
    const int Y = 98 + GridH * 610 / 1440; // 10:00 on Tuesday
    // Each starts with a value the checks below reject, so a script that never ran cannot pass.
    TCalendarViewMode OnSaturday = cvWork, BackOnMonday = cvDay;
    TDateTime SaturdayStart = 0;
    int Scrolled = -1;
    TModalScript Script({{IsEditor, [&](QWidget *D) {
                              auto *Date = D->findChild<TEventDateButton *>(QStringLiteral("EventDate"));
                              // Saturday 7 March has no column in the work week, so the view has
                              // to switch to the day to show the preview.
                              Date->SetSelectedDate(Wednesday + 3);
                              OnSaturday = View->ViewMode();
                              SaturdayStart = View->RangeStart();
                              // Monday 9 March is a weekday again and brings the work week back,
                              // though one week later than at the start.
                              Date->SetSelectedDate(Wednesday + 5);
                              BackOnMonday = View->ViewMode();
                              D->findChild<QComboBox *>(QStringLiteral("EventStart"))
                                  ->setCurrentText(QStringLiteral("10:00 PM"));
                              D->findChild<QComboBox *>(QStringLiteral("EventEnd"))
                                  ->setCurrentText(QStringLiteral("11:00 PM"));
                              // Read before the dialog is rejected, since cancelling puts the old
                              // scroll position back.
                              Scrolled = Scroll->verticalScrollBar()->value();
                              static_cast<QDialog *>(D)->reject();
                          }}});
    Drag(DayX(0, 1) + 20, Y, DayX(0, 1) + 20, Y);
    EXPECT_TRUE(Script.Finished());
    EXPECT_EQ(OnSaturday, cvDay);
    EXPECT_EQ(SaturdayStart, Wednesday + 3);
    EXPECT_EQ(BackOnMonday, cvWork);
    // The block ends at 23:00, minute 1380.
    const int Bottom = 98 + GridH * 1380 / 1440;
    EXPECT_EQ(Scrolled, Bottom - Scroll->ClientHeight() + 20)
        << "the block's bottom 20 pixels above the edge";
    EXPECT_EQ(View->ViewMode(), cvWork);
    EXPECT_EQ(View->AnchorDate(), AnchorBefore);
    // Monday 2 March: cancelling also undoes the step into the following week.
    EXPECT_EQ(View->RangeStart(), Wednesday - 2);
    EXPECT_EQ(Scroll->verticalScrollBar()->value(), ScrollBefore);
}
