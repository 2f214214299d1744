// The calendar view's sidebar offscreen over a real cache file: the mini calendar (pixel probes
// of today and the selected day in both palettes, rows, clicks, paging, two months), the
// calendar list (rebuilt only when ids or order change, the three-calendar rule, visibility
// written and read back), colour and rename through the choosers and the real dialogs, renames
// from a box's own menu item, names and colours that are not what they should be, 200
// calendars, and a cache that fails in the middle of a change.
#include "uCalendarViewFixture.h"
#include "uCalendarViewModalScript.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

// The clock in NewView is pinned to this Wednesday, so checks on "today" do not depend on the day
// the tests run. The pixel and week tests count on its place in March 2026, a month that starts on
// a Sunday.
const TDateTime Today = EncodeDate(2026, 3, 18);

// Compared as a whole with the text of the message box, so a change of wording in the view has to
// be made here too.
constexpr const char *ThreeCalendars =
    "Up to three calendars can be shown side by side. Deselect one or turn on Overlay calendars.";

// Gives each test its own directory, cache file, store and shown view. The view starts without a
// store: a test first fills the store, then calls AttachStore, and after later changes to the
// store calls RefreshWeek where the list has to follow. Checks usually come in pairs, what the
// boxes show and what Row reads from the store, because the two can differ when a write fails.
class CalendarSidebarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // Store or View.
        ASSERT_TRUE(Dir.isValid());
        FileName = Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString();
        Store = std::make_unique<TZarvoCalendarStore>(FileName);
        View = NewView();
    }

    void TearDown() override
    {
        // The view works on a raw pointer to the store, so it has to go first.
        View.reset();
        Store.reset();
    }

    std::unique_ptr<TZarvoCalendarView> NewView()
    {
        auto Result = std::make_unique<TZarvoCalendarView>();
        // The fraction is the time of day: 0.4 of 24 hours is 09:36, so the clock stands inside
        // Today and not on its midnight edge.
        Result->SetClock([] { return Today + 0.4; });
        Result->resize(1280, 860);
        Result->show();
        QApplication::setActiveWindow(Result.get());
        // A widget gets keyboard focus only in an active window. Without this wait the hasFocus
        // check and the tests that press keys on a focused box could fail by timing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(Result.get()));
        return Result;
    }

    // Runs one statement on the cache file from a second connection.
    void Sql(const std::string &Statement)
    {
        sqlite3 *Db = nullptr;
        // ASSERT leaves only this helper, not the test that called it; the failure is still
        // recorded.
        ASSERT_EQ(sqlite3_open(FileName.c_str(), &Db), SQLITE_OK);
        char *Error = nullptr;
        // EXPECT rather than ASSERT, so that after a refused statement the error text is still
        // freed and the connection closed. An open second connection could hold locks on the file
        // the store is using.
        EXPECT_EQ(sqlite3_exec(Db, Statement.c_str(), nullptr, nullptr, &Error), SQLITE_OK)
            << (Error ? Error : "");
        sqlite3_free(Error);
        sqlite3_close(Db);
    }
    // Every write of Column in the calendar list fails from now on, as a damaged cache would.
    void BreakCalendarWrites(const std::string &Column)
    {
        // A trigger is part of the database file, so the store's own connection meets it as well.
        // It fires when an UPDATE names Column, even if the value stays the same, while reads and
        // updates of other columns go on working. ABORT undoes the statement and hands its text to
        // the caller, which is how the tests find "the cache file is damaged" in the message. The
        // trigger name is fixed: a second call before RepairCalendarWrites fails.
        Sql("CREATE TRIGGER refuse_calendar_writes BEFORE UPDATE OF " + Column +
            " ON calendars BEGIN SELECT RAISE(ABORT, 'the cache file is damaged'); END");
    }
    void RepairCalendarWrites()
    {
        // Without IF EXISTS, so a repair with no break before it is reported as a failure by Sql.
        Sql("DROP TRIGGER refuse_calendar_writes");
    }

    // The boxes of the calendar list in their order (boxes being replaced are hidden).
    std::vector<TCalendarCheckBox *> Boxes() const
    {
        // findChildren still finds boxes that are waiting for their deferred deletion, so the
        // hidden ones are left out. isHidden is true for a widget that was hidden itself, not for
        // one merely scrolled out of sight, so long lists are counted in full.
        std::vector<TCalendarCheckBox *> Result;
        for (TCalendarCheckBox *Box :
             View->findChildren<TCalendarCheckBox *>(QStringLiteral("CalendarCheckBox")))
            if (!Box->isHidden())
                Result.push_back(Box);
        // Children come in the order they were created, which need not be their order on screen;
        // the y position decides.
        std::sort(Result.begin(), Result.end(), [](QWidget *A, QWidget *B) { return A->y() < B->y(); });
        return Result;
    }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> Result;
        for (TCalendarCheckBox *Box : Boxes())
            Result.push_back(Box->Caption.toStdString());
        return Result;
    }
    TCalendarCheckBox *BoxNamed(const std::string &Name) const
    {
        // With two calendars of the same name the upper box is returned.
        for (TCalendarCheckBox *Box : Boxes())
            if (Box->Caption.toStdString() == Name)
                return Box;
        return nullptr;
    }
    TZarvoCalendarInfo Row(const std::string &Id)
    {
        // Reads the store afresh on each call and takes no notice of the view. An unknown id gives
        // a default record, so a wrong id shows up as an empty Name or Color and not as a crash.
        for (const TZarvoCalendarInfo &Info : Store->Calendars())
            if (Info.Id == Id)
                return Info;
        return {};
    }

    // Runs Action (a click that the list handles) and answers whether a box of the list was
    // freed before Action returned; then lets the deferred deletions run.
    bool FreesABoxWhile(const std::function<void()> &Action)
    {
        // Inside tells the two moments of deletion apart. A box deleted directly in the handler
        // emits destroyed while Inside is still true and sets FreedInside; one handed to
        // deleteLater emits it after Inside was cleared and does not count.
        bool Inside = true;
        bool FreedInside = false;
        for (TCalendarCheckBox *Each : Boxes())
            QObject::connect(Each, &QObject::destroyed,
                             [&Inside, &FreedInside] { FreedInside = FreedInside || Inside; });
        Action();
        Inside = false;
        // The test does not return to an event loop by itself, so the pending deletions are sent
        // by hand. Afterwards pointers to replaced boxes are dangling and callers must look the
        // boxes up again, for instance with BoxNamed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FreedInside;
    }

    // Opens a box's menu as a right click does and clicks the item whose text starts with Item;
    // answers whether a box was freed while that click was still being handled.
    bool ClickMenuItem(TCalendarCheckBox *Box, const QString &Item)
    {
        // ASSERT cannot be used in a function that returns a value, hence EXPECT followed by a
        // plain return. The false returned here equals the good answer, but the failure is already
        // recorded.
        EXPECT_NE(Box, nullptr);
        if (!Box)
            return false;
        QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(40, 16), Box->mapToGlobal(QPoint(40, 16)));
        // sendEvent runs the box's handler before it returns. The menu therefore has to be open
        // without blocking at this point, as the next lines search for it and click in it.
        QApplication::sendEvent(Box, &Event);
        auto *Menu = Box->findChild<QMenu *>(QStringLiteral("CalendarMenu"));
        EXPECT_TRUE(Menu && Menu->isVisible());
        if (!Menu)
            return false;
        QAction *Found = nullptr;
        // Matching the start of the text lets an item carry a suffix. If two items match, the
        // later one is clicked.
        for (QAction *Action : Menu->actions())
            if (Action->text().startsWith(Item))
                Found = Action;
        EXPECT_NE(Found, nullptr) << Item.toStdString();
        if (!Found)
            return false;
        // A real click on the item's rectangle sends the action through the menu's own mouse
        // handling, so the box that owns the menu is still in use while the list may be rebuilt.
        return FreesABoxWhile([&] {
            QTest::mouseClick(Menu, Qt::LeftButton, Qt::NoModifier, Menu->actionGeometry(Found).center());
        });
    }

    template <class T> T *Child(const char *Name) { return View->findChild<T *>(QString::fromLatin1(Name)); }

    // grab makes the widget paint itself. The tests call this before reading MiniDateHits, so that
    // the rectangles belong to the month now shown.
    QImage MiniImage() { return Child<QWidget>("MiniPaintBox")->grab().toImage(); }
    const TCalendarDateHit *MiniHit(TDateTime Date)
    {
        // Returns the first hit for the date. With two months shown a date can occur twice: 27
        // September 2026 is in the last row of September and is also the first cell of October.
        // The pointer leads into the view's list, so fetch it again after a repaint.
        for (const TCalendarDateHit &Hit : View->MiniDateHits())
            if (Hit.Date == Date)
                return &Hit;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the directory is removed last, after the view and
    // the store have let go of the file.
    QTemporaryDir Dir;
    std::string FileName;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::unique_ptr<TZarvoCalendarView> View;
};

QColor Pixel(const QImage &Image, int X, int Y)
{
    // QColor built from a pixel value ignores alpha and is opaque, so it can be compared exactly
    // with an opaque palette colour.
    return QColor(Image.pixel(X, Y));
}

} // namespace

TEST_F(CalendarSidebarTest, MiniCalendarMarksTodayAndTheSelectedDayInBothPalettes)
{
    View->AttachStore(Store.get());
    // The selected day is a different day from Today but in the same month, so both marks can be
    // probed in one image.
    ShowFixtureMode(*View, cvWeek, EncodeDate(2026, 3, 10));
    const TDateTime Ordinary = EncodeDate(2026, 3, 25);
    for (bool Dark : {false, true}) {
        SCOPED_TRACE(Dark ? "dark" : "light");
        View->SetDarkMode(Dark);
        const TCalendarViewPalette P = CalendarViewPalette(Dark);
        const QImage Image = MiniImage();
        EXPECT_EQ(Pixel(Image, 1, 1), P.SidebarColor);

        const TCalendarDateHit *Now = MiniHit(Today);
        ASSERT_NE(Now, nullptr);
        int Cx = (Now->Rect.Left + Now->Rect.Right) / 2, Cy = (Now->Rect.Top + Now->Rect.Bottom) / 2;
        EXPECT_EQ(Pixel(Image, Cx - 8, Cy), P.AccentColor) << "today is a filled circle";
        // The point lies about 15 pixels from the centre (11 across, 10 up). A circle that covers
        // 8 pixels can miss it, while a square of the size checked below would reach it.
        EXPECT_EQ(Pixel(Image, Cx - 11, Cy - 10), P.SidebarColor) << "and no square";
        bool WhiteText = false;
        // Where the strokes of the digits fall depends on the font, so a field of 9 by 9 pixels is
        // searched. The threshold of 200 accepts antialiased pixels that are not quite white.
        for (int Y = Cy - 4; Y <= Cy + 4; ++Y)
            for (int X = Cx - 4; X <= Cx + 4; ++X)
                WhiteText = WhiteText || Pixel(Image, X, Y).red() > 200;
        EXPECT_TRUE(WhiteText) << "today's number is white";

        const TCalendarDateHit *Selected = MiniHit(EncodeDate(2026, 3, 10));
        ASSERT_NE(Selected, nullptr);
        Cx = (Selected->Rect.Left + Selected->Rect.Right) / 2;
        Cy = (Selected->Rect.Top + Selected->Rect.Bottom) / 2;
        // The outline is probed in the middle of its four sides, 11 pixels left and right and 10
        // above and below the centre. The point 8 pixels from the centre, coloured for today, must
        // show the background here.
        EXPECT_EQ(Pixel(Image, Cx - 11, Cy), P.AccentColor) << "the selected day is a square outline";
        EXPECT_EQ(Pixel(Image, Cx + 11, Cy), P.AccentColor);
        EXPECT_EQ(Pixel(Image, Cx, Cy - 10), P.AccentColor);
        EXPECT_EQ(Pixel(Image, Cx, Cy + 10), P.AccentColor);
        EXPECT_EQ(Pixel(Image, Cx - 8, Cy), P.SidebarColor) << "not filled";

        const TCalendarDateHit *Plain = MiniHit(Ordinary);
        ASSERT_NE(Plain, nullptr);
        Cx = (Plain->Rect.Left + Plain->Rect.Right) / 2;
        Cy = (Plain->Rect.Top + Plain->Rect.Bottom) / 2;
        // The same two distances on a day with neither mark: 11 would hit the square, 8 the
        // circle.
        EXPECT_EQ(Pixel(Image, Cx - 11, Cy), P.SidebarColor);
        EXPECT_EQ(Pixel(Image, Cx - 8, Cy), P.SidebarColor);
    }

    // Selecting today keeps the filled circle and draws no square.
    const TCalendarDateHit *Now = MiniHit(Today);
    const QPoint Centre((Now->Rect.Left + Now->Rect.Right) / 2, (Now->Rect.Top + Now->Rect.Bottom) / 2);
    QTest::mouseClick(Child<QWidget>("MiniPaintBox"), Qt::LeftButton, Qt::NoModifier, Centre);
    EXPECT_EQ(View->AnchorDate(), Today);
    const QImage Image = MiniImage();
    // The loop ended with the dark palette, so Palette() is the dark one here.
    EXPECT_EQ(Pixel(Image, Centre.x() - 8, Centre.y()), View->Palette().AccentColor);
    EXPECT_EQ(Pixel(Image, Centre.x() - 11, Centre.y() - 10), View->Palette().SidebarColor);
}

TEST_F(CalendarSidebarTest, MiniCalendarShowsWholeWeeksSelectsWithoutPagingAndExpandsToTwoMonths)
{
    View->AttachStore(Store.get());
    QWidget *Mini = Child<QWidget>("MiniPaintBox");
    // 12 pixels of margin on either side, the rest divided by seven. The division drops a
    // remainder, so the last column may end a few pixels before the margin.
    const int CellW = (Mini->width() - 24) / 7;
    struct TCase {
        TDateTime Month;
        int Rows;
        const char *FirstShown;
    };
    // Rows are the blank days before the first plus the length of the month, divided by 7 and
    // rounded up. August 2026 has 6 + 31 = 37 cells and needs 6 rows, May 5 + 31 = 36 also 6,
    // March 0 + 31 gives 5, and February 0 + 28 fits exactly into 4.
    const TCase Cases[] = {
        {EncodeDate(2026, 8, 1), 6, "2026-07-26"}, // starts on a Saturday, 31 days
        {EncodeDate(2026, 2, 1), 4, "2026-02-01"}, // starts on a Sunday, 28 days
        {EncodeDate(2026, 3, 1), 5, "2026-03-01"},
        {EncodeDate(2026, 5, 1), 6, "2026-04-26"}, // starts on a Friday, 31 days
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(CalendarDayText(Case.Month));
        // The fourth of the month is inside it in each case, so the mini calendar turns to that
        // month.
        ShowFixtureMode(*View, cvWeek, Case.Month + 3);
        MiniImage();
        const TCalendarDateHits &Hits = View->MiniDateHits();
        ASSERT_EQ(Hits.size(), std::size_t(Case.Rows) * 7);
        EXPECT_EQ(CalendarDayText(Hits.front().Date), Case.FirstShown);
        // The first 24 pixels belong to the weekday initials, so the first row of days spans 24 to
        // 48. With 6 rows the last one spans 144 to 168.
        EXPECT_EQ(Hits.front().Rect, (TCalendarRect{12, 24, 12 + CellW, 48}));
        EXPECT_EQ(Hits.back().Rect,
                  (TCalendarRect{12 + 6 * CellW, 24 * Case.Rows, 12 + 7 * CellW, 24 * Case.Rows + 24}));
        EXPECT_EQ(Hits.back().Date, Hits.front().Date + Case.Rows * 7 - 1);
    }

    // August 2026: a click on a trailing September day selects it; the month stays.
    ShowFixtureMode(*View, cvWeek, EncodeDate(2026, 8, 12));
    MiniImage();
    // A copy, because the click below changes the selection and may rebuild the list. The grid
    // starts on 26 July and has 42 cells, so the last is 5 September. The click goes to the lowest
    // pixel row of its cell, to show that the edge belongs to it.
    const TCalendarDateHit Last = View->MiniDateHits().back();
    QTest::mouseClick(Mini, Qt::LeftButton, Qt::NoModifier, QPoint(Last.Rect.Left + 2, Last.Rect.Bottom - 1));
    EXPECT_EQ(CalendarDayText(View->AnchorDate()), "2026-09-05");
    EXPECT_EQ(CalendarDayText(View->MiniMonth()), "2026-08-01");
    EXPECT_EQ(CalendarDayText(View->RangeStart()), "2026-08-30") << "the grid follows the new date";
    // This point is inside the first day cell, so a left click there would have moved the
    // selection to 26 July.
    QTest::mouseClick(Mini, Qt::RightButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_EQ(CalendarDayText(View->AnchorDate()), "2026-09-05") << "only the left button selects";
    QTest::mouseClick(Mini, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(CalendarDayText(View->AnchorDate()), "2026-09-05") << "the initials are no target";

    // Paging moves only the mini calendar.
    QTest::mouseClick(Child<QWidget>("MiniNextButton"), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(Child<QWidget>("MiniNextButton"), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(CalendarDayText(View->MiniMonth()), "2026-10-01");
    EXPECT_EQ(Child<QLabel>("MiniMonthLabel")->text(), QStringLiteral("October 2026"));
    QTest::mouseClick(Child<QWidget>("MiniPrevButton"), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(Child<QLabel>("MiniMonthLabel")->text(), QStringLiteral("September 2026"));
    EXPECT_EQ(CalendarDayText(View->AnchorDate()), "2026-09-05");
    MiniImage();
    EXPECT_EQ(CalendarDayText(View->MiniDateHits().front().Date), "2026-08-30");

    // Expanding by keyboard: September (5 rows) and October (5 rows), 175 pixels apart.
    QWidget *Content = Child<QWidget>("MiniPaintBox")->parentWidget()->parentWidget();
    const int Collapsed = Content->height();
    auto *Expand = Child<TMiniExpandButton>("MiniExpandButton");
    EXPECT_EQ(Expand->toolTip(), QStringLiteral("Expand mini-calendar"));
    Expand->setFocus();
    QTest::keyClick(Expand, Qt::Key_Return);
    EXPECT_TRUE(View->MiniExpanded());
    EXPECT_TRUE(Expand->Expanded);
    EXPECT_EQ(Expand->toolTip(), QStringLiteral("Collapse mini-calendar"));
    EXPECT_EQ(Content->height(), Collapsed + 200);
    EXPECT_EQ(Mini->height(), 448 - 76);
    MiniImage();
    const TCalendarDateHits &Both = View->MiniDateHits();
    // Two grids of 35 cells, so index 35 is the first cell of October: the 1st is a Thursday, and
    // its week begins on Sunday 27 September.
    ASSERT_EQ(Both.size(), 70u);
    EXPECT_EQ(CalendarDayText(Both[35].Date), "2026-09-27");
    // The second grid's days start at 224, after its own row of initials. Five rows of 24 end at
    // 344, within the paint box height of 372.
    EXPECT_EQ(Both[35].Rect.Top, 175 + 25 + 24);
    EXPECT_LE(Both.back().Rect.Bottom, Mini->height());
    QTest::keyClick(Expand, Qt::Key_Space);
    EXPECT_FALSE(View->MiniExpanded());
    EXPECT_EQ(Content->height(), Collapsed);
}

TEST_F(CalendarSidebarTest, ListIsRebuiltOnlyWhenIdsOrOrderChange)
{
    const auto Ids =
        AddFixtureCalendars(*Store, {{"Alpha", "#3488d8"}, {"Beta", "#289660"}, {"Gamma", "#d04030"}});
    View->AttachStore(Store.get());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    const std::vector<TCalendarCheckBox *> Before = Boxes();
    ASSERT_EQ(Before.size(), 3u);
    for (std::size_t I = 0; I < Before.size(); ++I) {
        // Each row takes 36 pixels and the box starts 4 below its top: y is 4, 40 and 76.
        EXPECT_EQ(Before[I]->geometry().topLeft(), QPoint(18, int(I) * 36 + 4));
        EXPECT_EQ(Before[I]->width(), Child<QWidget>("CalendarListBox")->width() - 18 - 8);
        EXPECT_TRUE(Before[I]->Checked);
    }
    EXPECT_EQ(Child<QWidget>("CalendarListBox")->height(), 3 * 36 + 12);
    EXPECT_EQ(Before[1]->SwatchColor, QColor(0x28, 0x96, 0x60));
    // Focus would be lost with a replaced control, so it serves as a second sign that the list was
    // not rebuilt.
    Before[1]->setFocus();

    // Names, colours and visibility that keep the order keep the controls and the focus.
    Store->SetCalendarName(Ids[1], "Beta team");
    Store->SetCalendarColor(Ids[1], "#112233");
    Store->SetCalendarVisible(Ids[2], false);
    View->RefreshWeek();
    // Compares the pointers: the very same controls must still be there, not equal ones.
    EXPECT_EQ(Boxes(), Before);
    EXPECT_TRUE(Before[1]->hasFocus());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Alpha", "Beta team", "Gamma"}));
    EXPECT_EQ(Before[1]->SwatchColor, QColor(0x11, 0x22, 0x33));
    EXPECT_FALSE(Before[2]->Checked);

    // A new order builds new boxes and frees the old ones.
    QPointer<TCalendarCheckBox> Old = Before[0];
    Store->SetCalendarName(Ids[0], "Omega");
    View->RefreshWeek();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Beta team", "Gamma", "Omega"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Old.isNull());
    EXPECT_FALSE(Boxes()[1]->Checked) << "Gamma stays hidden";

    // A calendar that arrived behind the view's back rebuilds the list from the handler of the
    // box just clicked.
    TNewRemoteCalendar Added;
    // The calendar goes into the store without a RefreshWeek, so the view first meets it while
    // handling the click below. The new id then forces a rebuild in the middle of that box's mouse
    // handler.
    Added.Id = "caldav-{00000000-0000-4000-8000-0000000000ff}";
    Added.Name = "Delta";
    Added.Url = "https://dav.example.test/cal/delta/";
    Store->AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "user@example.test", {Added});
    TCalendarCheckBox *Clicked = BoxNamed("Beta team");
    EXPECT_FALSE(
        FreesABoxWhile([&] { QTest::mouseClick(Clicked, Qt::LeftButton, Qt::NoModifier, QPoint(9, 16)); }));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Beta team", "Delta", "Gamma", "Omega"}));
    EXPECT_FALSE(Row(Ids[1]).Visible) << "the click itself was stored";
    EXPECT_FALSE(BoxNamed("Beta team")->Checked);

    // No store: an empty list, at least 50 pixels high.
    View->AttachStore(nullptr);
    EXPECT_TRUE(Boxes().empty());
    // An empty list would come to 0 * 36 + 12 = 12 pixels; the minimum of 50 applies instead.
    EXPECT_EQ(Child<QWidget>("CalendarListBox")->height(), 50);
}

TEST_F(CalendarSidebarTest, ThreeCalendarsSideBySideAndVisibilityIsStored)
{
    const auto Ids =
        AddFixtureCalendars(*Store, {{"A", "#3488d8"}, {"B", "#289660"}, {"C", "#d04030"}, {"D", "#9b59b6"}});
    const TDateTime Sunday = EncodeDate(2026, 3, 15);
    // A, C and D get three events and B one, all in the week of Today that the grid shows. With
    // four calendars visible, turning overlay off has to hide one, and B is the clear choice.
    for (int I = 0; I < 4; ++I) {
        TCalendarOccurrences Events;
        for (int E = 0; E < (I == 1 ? 1 : 3); ++E)
            Events.push_back(FixtureOccurrence(Sunday + E, 540, 60, "event"));
        CacheFixtureOccurrences(*Store, Ids[I], Events);
    }
    View->AttachStore(Store.get());
    ShowFixtureMode(*View, cvWeek, Today);
    View->SetOverlay(false);
    EXPECT_FALSE(Row(Ids[1]).Visible) << "the calendar with the fewest events is hidden";
    EXPECT_FALSE(BoxNamed("B")->Checked);

    // A fourth one is refused, and its box is unticked again.
    QString Message;
    {
        // The script has to stand ready before the click: a modal box runs its own event loop, and
        // the click returns only when the box is closed. Finished then proves that the box really
        // appeared.
        TModalScript Script({MessageBoxStep(Message)});
        QTest::mouseClick(BoxNamed("B"), Qt::LeftButton, Qt::NoModifier, QPoint(9, 16));
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_EQ(Message, QString::fromLatin1(ThreeCalendars));
    EXPECT_FALSE(BoxNamed("B")->Checked);
    EXPECT_FALSE(Row(Ids[1]).Visible);

    // Unticking is never refused; then there is room for B (by keyboard).
    QTest::mouseClick(BoxNamed("C"), Qt::LeftButton, Qt::NoModifier, QPoint(9, 16));
    EXPECT_FALSE(Row(Ids[2]).Visible);
    BoxNamed("B")->setFocus();
    QTest::keyClick(BoxNamed("B"), Qt::Key_Space);
    EXPECT_TRUE(Row(Ids[1]).Visible);
    EXPECT_TRUE(BoxNamed("B")->Checked);
    EXPECT_EQ(View->Panes().size(), 3u);

    // With overlay on any number may be shown; the host's call answers as the box does.
    View->SetOverlay(true);
    // This makes four visible calendars again, so turning overlay off has to reduce them to three
    // once more. The test looks up which one was hidden instead of assuming it.
    EXPECT_TRUE(View->SetCalendarVisibility(Ids[2], true));
    View->SetOverlay(false);
    EXPECT_EQ(View->Panes().size(), 3u);
    std::string Hidden;
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        if (!Info.Visible)
            Hidden = Info.Id;
    ASSERT_FALSE(Hidden.empty());
    {
        TModalScript Script({MessageBoxStep(Message)});
        EXPECT_FALSE(View->SetCalendarVisibility(Hidden, true));
        EXPECT_TRUE(Script.Finished());
    }
    {
        // Cleared because Message still holds the earlier sentence, which could otherwise be
        // mistaken for this one.
        Message.clear();
        TModalScript Script({MessageBoxStep(Message)});
        EXPECT_FALSE(View->SetCalendarVisibility("caldav-{not-there}", true));
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_EQ(Message,
              QStringLiteral("Unable to update calendar visibility: The calendar could not be found."));

    // Read back by a new view over the same file.
    std::vector<bool> Shown;
    for (TCalendarCheckBox *Box : Boxes())
        Shown.push_back(Box->Checked);
    // The view is released before the store it uses, as in TearDown. The new pair shares nothing
    // with the old but the file, so matching ticks must come from there.
    View.reset();
    Store.reset();
    Store = std::make_unique<TZarvoCalendarStore>(FileName);
    View = NewView();
    View->AttachStore(Store.get());
    std::vector<bool> ReadBack;
    for (TCalendarCheckBox *Box : Boxes())
        ReadBack.push_back(Box->Checked);
    EXPECT_EQ(ReadBack, Shown);
    // Guards against two lists that agree but are both wrong, for example all unticked.
    EXPECT_EQ(std::count(ReadBack.begin(), ReadBack.end(), true), 3);

    // A failing cache: the sentence, and the box back as the cache holds it.
    BreakCalendarWrites("visible");
    Message.clear();
    {
        TModalScript Script({MessageBoxStep(Message)});
        QTest::mouseClick(Boxes()[0], Qt::LeftButton, Qt::NoModifier, QPoint(9, 16));
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_TRUE(Message.startsWith(QStringLiteral("Unable to update calendar visibility: ")))
        << Message.toStdString();
    EXPECT_TRUE(Message.contains(QStringLiteral("the cache file is damaged")));
    EXPECT_EQ(Boxes()[0]->Checked, ReadBack[0]);
}

TEST_F(CalendarSidebarTest, ColourIsStoredFirstAndTheListFollowsOnlyOnSuccess)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Home", "#289660"}, {"Work", "#3488d8"}});
    // Written past the store and before AttachStore, so the view meets the bad text on its first
    // reading.
    Sql("UPDATE calendars SET color='not a colour' WHERE id='" + Ids[1] + "'");
    View->AttachStore(Store.get());
    QSignalSpy ColourChanges(View.get(), &TZarvoCalendarView::OnCalendarColorChanged);
    EXPECT_EQ(BoxNamed("Work")->SwatchColor, DefaultCalendarColor()) << "a colour text that is not a colour";

    QColor Preset;
    QColor Answer(255, 0, 0);
    bool Confirm = true;
    // The lambda refers to Answer and Confirm, so changing those variables later steers the
    // chooser without installing a new one. It fills Chosen even when it reports a cancel, so the
    // view has to go by the returned value.
    View->SetColorChooser([&](QWidget *Owner, const QColor &Initial, QColor &Chosen) {
        EXPECT_EQ(Owner, View.get());
        Preset = Initial;
        Chosen = Answer;
        return Confirm;
    });
    EXPECT_FALSE(ClickMenuItem(BoxNamed("Work"), QStringLiteral("Change calendar color")));
    // The dialog starts from the colour the box shows, not from the unreadable text in the cache.
    EXPECT_EQ(Preset, DefaultCalendarColor());
    EXPECT_EQ(Row(Ids[1]).Color, "#ff0000") << "pure red as text";
    EXPECT_EQ(BoxNamed("Work")->SwatchColor, QColor(255, 0, 0));
    EXPECT_EQ(ColourChanges.count(), 1);

    EXPECT_FALSE(ClickMenuItem(BoxNamed("Home"), QStringLiteral("Change calendar color")));
    EXPECT_EQ(Preset, QColor(0x28, 0x96, 0x60));
    EXPECT_EQ(Row(Ids[0]).Color, "#ff0000");

    Confirm = false;
    Answer = QColor(0, 0, 255);
    View->ChooseCalendarColor(Ids[0]);
    EXPECT_EQ(Row(Ids[0]).Color, "#ff0000") << "cancelled";
    // The count stays at the two successful changes. It must not move for a cancel, nor below for
    // a failed write.
    EXPECT_EQ(ColourChanges.count(), 2);

    // The write fails: the sentence, the old colour in the cache and on screen, no host event.
    Confirm = true;
    BreakCalendarWrites("color");
    QString Message;
    {
        TModalScript Script({MessageBoxStep(Message)});
        // Answer is still blue while the cache holds red, so a write that slipped through, or a
        // box repainted too early, would be visible.
        EXPECT_FALSE(ClickMenuItem(BoxNamed("Home"), QStringLiteral("Change calendar color")));
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_TRUE(Message.startsWith(QStringLiteral("Unable to update calendar color: ")))
        << Message.toStdString();
    EXPECT_TRUE(Message.contains(QStringLiteral("the cache file is damaged")));
    EXPECT_EQ(Row(Ids[0]).Color, "#ff0000");
    EXPECT_EQ(BoxNamed("Home")->SwatchColor, QColor(255, 0, 0));
    EXPECT_EQ(ColourChanges.count(), 2);

    // Colour texts the list reads but the store would never write.
    RepairCalendarWrites();
    struct TCase {
        const char *Text;
        QColor Shown;
    };
    // A text of the right length with letters outside hexadecimal is not replaced by the default
    // but gives the fixed value listed. A text one digit short and an empty one give the default,
    // and capital digits are read like small ones.
    for (const TCase &Case :
         {TCase{"#zz0000", QColor(52, 0, 0)}, TCase{"#12345", DefaultCalendarColor()},
          TCase{"", DefaultCalendarColor()}, TCase{"#ABCDEF", QColor(0xab, 0xcd, 0xef)}}) {
        Sql(std::string("UPDATE calendars SET color='") + Case.Text + "' WHERE id='" + Ids[0] + "'");
        // The statement went past the store, so the view has to be told to read the calendars
        // again.
        View->RefreshWeek();
        EXPECT_EQ(BoxNamed("Home")->SwatchColor, Case.Shown) << Case.Text;
    }
}

TEST_F(CalendarSidebarTest, RenameFromTheBoxOwnMenuReordersTheListWithoutFreeingTheBoxInItsHandler)
{
    const auto Ids =
        AddFixtureCalendars(*Store, {{"Alpha", "#3488d8"}, {"Beta", "#289660"}, {"Gamma", "#d04030"}});
    View->AttachStore(Store.get());
    QString Current;
    QString Answer = QStringLiteral("Zulu");
    View->SetNameChooser([&](QWidget *, const QString &Name, QString &NewName) {
        Current = Name;
        NewName = Answer;
        return true;
    });
    QPointer<TCalendarCheckBox> Old = BoxNamed("Alpha");
    // Zulu sorts last, so the rename changes the order and the list is rebuilt while the menu of
    // this very box is still handling the click.
    EXPECT_FALSE(ClickMenuItem(Old, QStringLiteral("Rename calendar")))
        << "a box was freed inside its handler";
    EXPECT_EQ(Current, QStringLiteral("Alpha"));
    EXPECT_TRUE(Old.isNull()) << "freed once back in the event loop";
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Beta", "Gamma", "Zulu"}));
    EXPECT_EQ(Row(Ids[0]).Name, "Zulu");

    // The rebuilt boxes act on their own calendars: rename the now last one back to the front,
    // then change the colour of the box that moved.
    Answer = QStringLiteral("  Aardvark  ");
    EXPECT_FALSE(ClickMenuItem(BoxNamed("Zulu"), QStringLiteral("Rename calendar")));
    EXPECT_EQ(Row(Ids[0]).Name, "Aardvark") << "trimmed";
    View->SetColorChooser([](QWidget *, const QColor &, QColor &Chosen) {
        Chosen = QColor(1, 2, 3);
        return true;
    });
    // Gamma's box has been rebuilt at another position. The colour must land on Ids[2], which
    // shows that a box is tied to its calendar and not to a row number.
    EXPECT_FALSE(ClickMenuItem(BoxNamed("Gamma"), QStringLiteral("Change calendar color")));
    EXPECT_EQ(Row(Ids[2]).Color, "#010203");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Aardvark", "Beta", "Gamma"}));

    // A blank name or a cancelled dialog changes nothing, silently.
    QString Message;
    // The script is here to catch a message box that should not come. Finished is not asked, since
    // success means that the step was never used and Message stayed empty.
    TModalScript Script({MessageBoxStep(Message)});
    Answer = QStringLiteral(" \t ");
    View->RenameCalendar(Ids[1]);
    View->SetNameChooser([](QWidget *, const QString &, QString &NewName) {
        NewName = QStringLiteral("Not taken");
        return false;
    });
    View->RenameCalendar(Ids[1]);
    View->RenameCalendar("caldav-{not-there}");
    EXPECT_EQ(Row(Ids[1]).Name, "Beta");
    EXPECT_TRUE(Message.isEmpty());
}

TEST_F(CalendarSidebarTest, OutsideNamesAreStoredWholeAndDrawnOnOneClippedLine)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Plain", "#3488d8"}});
    View->AttachStore(Store.get());
    std::string Long(10000, 'x');
    // Spaces at every seventh character give the text places to wrap, which a single long word
    // would not. Index 0 also becomes a space, so the first character is set again; names are
    // trimmed, and the stored text would no longer equal Long.
    for (std::size_t I = 0; I < Long.size(); I += 7)
        Long[I] = ' ';
    Long.front() = 'L';
    Long.back() = 'g';
    const std::string Names[] = {
        Long,
        "Line one\nLine two\r\nLine three",
        "<b>bold</b> &amp; <a href=\"https://x.test\">link</a> <img src=x>",
        "\xD7\x9C\xD7\x95\xD7\x97 \xD7\xA9\xD7\xA0\xD7\x94 \xE2\x80\xAE reversed",
    };
    QString Answer;
    View->SetNameChooser([&](QWidget *, const QString &, QString &NewName) {
        NewName = Answer;
        return true;
    });
    for (const std::string &Name : Names) {
        SCOPED_TRACE(Name.substr(0, 40));
        Answer = QString::fromStdString(Name);
        View->RenameCalendar(Ids[0]);
        EXPECT_EQ(Row(Ids[0]).Name, Name) << "stored whole";
        ASSERT_EQ(Boxes().size(), 1u);
        TCalendarCheckBox *Box = Boxes()[0];
        EXPECT_EQ(Box->Caption, QString::fromStdString(Name));
        // Reading the tooltip as HTML gives what the user would see. If the name were not escaped,
        // its tags would vanish and "<b>bold<" would not be found at the start. Eight characters
        // also fit "Line one" exactly, before the line break.
        const QString Tip = QTextDocumentFragment::fromHtml(Box->toolTip()).toPlainText();
        EXPECT_TRUE(Tip.startsWith(QString::fromStdString(Name).left(8)))
            << "the tooltip shows the text itself";
        // The tooltip is shortened, while the caption above still has all 10000 characters.
        EXPECT_LE(Tip.size(), 301);

        // One line of text: above and below the caption's line only the background.
        const QImage Image = Box->grab().toImage();
        const int LineHeight = QFontMetrics(Box->font()).height();
        // The single line is centred vertically, so pixels outside this band can only differ from
        // the background if the text wrapped or a line break was drawn.
        const int Top = (Box->height() - LineHeight) / 2;
        for (int Y = 0; Y < Box->height(); ++Y) {
            if (Y >= Top && Y < Top + LineHeight)
                continue;
            // Columns before 29 are left out, so just the part of the box to the right is checked.
            // ASSERT stops at the first wrong pixel instead of reporting thousands.
            for (int X = 29; X < Image.width(); ++X)
                ASSERT_EQ(Pixel(Image, X, Y), Box->BackColor) << X << "," << Y;
        }
    }
}

TEST_F(CalendarSidebarTest, CacheFailingMidRenameKeepsTheOldNameAndShowsTheSentence)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Alpha", "#3488d8"}, {"Beta", "#289660"}});
    View->AttachStore(Store.get());
    bool Break = true;
    View->SetNameChooser([&](QWidget *, const QString &, QString &NewName) {
        // Breaking the cache inside the chooser means that the current name was already read
        // without trouble and the write after the dialog is the step that fails.
        if (Break)
            BreakCalendarWrites("name"); // while the dialog is open
        NewName = QStringLiteral("Zulu");
        return true;
    });
    QString Message;
    {
        TModalScript Script({MessageBoxStep(Message)});
        EXPECT_FALSE(ClickMenuItem(BoxNamed("Alpha"), QStringLiteral("Rename calendar")));
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_TRUE(Message.startsWith(QStringLiteral("Unable to rename calendar: "))) << Message.toStdString();
    EXPECT_TRUE(Message.contains(QStringLiteral("the cache file is damaged")));
    // The list must not run ahead of the cache: box and stored row both keep the old name.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(Row(Ids[0]).Name, "Alpha");

    // Nothing was lost: once the cache takes writes again the same rename goes through.
    RepairCalendarWrites();
    // Has to be cleared before the next rename, or the chooser would install the trigger again.
    Break = false;
    EXPECT_FALSE(ClickMenuItem(BoxNamed("Alpha"), QStringLiteral("Rename calendar")));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Beta", "Zulu"}));
    EXPECT_EQ(Row(Ids[1]).Name, "Beta");
}

TEST_F(CalendarSidebarTest, TwoHundredCalendarsScrollAndRebuildFromTheirOwnMenu)
{
    std::vector<TFixtureCalendar> Many;
    for (int I = 1; I <= 200; ++I) {
        char Name[32];
        // Numbers padded to three digits make the order by name equal the order by number;
        // unpadded, 10 would come before 2.
        std::snprintf(Name, sizeof Name, "Calendar %03d", I);
        Many.push_back({Name, I % 2 ? "#3488d8" : "#d04030"});
    }
    AddFixtureCalendars(*Store, Many);
    View->AttachStore(Store.get());
    const std::vector<TCalendarCheckBox *> All = Boxes();
    ASSERT_EQ(All.size(), 200u);
    // 199 * 36 + 4 is 7168, so positions must keep counting far below the visible part of the
    // sidebar.
    EXPECT_EQ(All.back()->y(), 199 * 36 + 4);
    auto *List = Child<TCalendarScrollBox>("CalendarListBox");
    EXPECT_EQ(List->height(), 200 * 36 + 12);
    auto *Sidebar = Child<TCalendarScrollBox>("SidebarScrollBox");
    EXPECT_GE(Sidebar->Client()->height(), 12 + 200 * 36 + 12 + 248 + 138)
        << "the sidebar scrolls to the last one";
    View->RefreshWeek();
    // A refresh without changes keeps the same 200 controls, compared by pointer.
    EXPECT_EQ(Boxes(), All);

    View->SetNameChooser([](QWidget *, const QString &, QString &NewName) {
        NewName = QStringLiteral("Calendar 999");
        return true;
    });
    // "Calendar 999" sorts behind 200, so the first box moves to the end and the list is rebuilt
    // during that box's own menu click.
    EXPECT_FALSE(ClickMenuItem(All.front(), QStringLiteral("Rename calendar")));
    const std::vector<std::string> Shown = Captions();
    ASSERT_EQ(Shown.size(), 200u);
    EXPECT_EQ(Shown.front(), "Calendar 002");
    EXPECT_EQ(Shown.back(), "Calendar 999");
}

TEST_F(CalendarSidebarTest, RealDialogsAskForTheColourAndTheWholeName)
{
    const auto Ids = AddFixtureCalendars(*Store, {{"Home", "#289660"}});
    // Longer than the 32767 characters a QLineEdit accepts by default, so a dialog that keeps this
    // limit would cut the name.
    const std::string Long(40000, 'n');
    Store->SetCalendarName(Ids[0], Long);
    View->AttachStore(Store.get());

    QString Seen;
    {
        // No chooser is installed in this test, so the real dialogs open. The first function of a
        // step picks the window by its object name, the second acts on it; the cast relies on that
        // name.
        TModalScript Script(
            {{[](QWidget *W) { return W->objectName() == QStringLiteral("RenameCalendarDialog"); },
              [&](QWidget *W) {
                  auto *Dialog = static_cast<QInputDialog *>(W);
                  EXPECT_EQ(Dialog->windowTitle(), QStringLiteral("Rename calendar"));
                  EXPECT_EQ(Dialog->labelText(), QStringLiteral("Calendar name:"));
                  Seen = Dialog->textValue();
                  Dialog->accept();
              }}});
        View->RenameCalendar(Ids[0]);
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_EQ(Seen.size(), 40000) << "the dialog holds the whole name";
    // Accepting the dialog without typing must not shorten the stored name.
    EXPECT_EQ(Row(Ids[0]).Name.size(), 40000u) << "confirming it keeps the whole name";

    {
        TModalScript Script(
            {{[](QWidget *W) { return W->objectName() == QStringLiteral("CalendarColorDialog"); },
              [&](QWidget *W) {
                  auto *Dialog = static_cast<QColorDialog *>(W);
                  EXPECT_EQ(Dialog->currentColor(), QColor(0x28, 0x96, 0x60));
                  Dialog->setCurrentColor(QColor(255, 0, 0));
                  Dialog->accept();
              }}});
        View->ChooseCalendarColor(Ids[0]);
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_EQ(Row(Ids[0]).Color, "#ff0000");
    {
        TModalScript Script(
            {{[](QWidget *W) { return W->objectName() == QStringLiteral("CalendarColorDialog"); },
              [&](QWidget *W) { static_cast<QDialog *>(W)->reject(); }}});
        // Rejecting the dialog has to leave the red stored a moment ago.
        View->ChooseCalendarColor(Ids[0]);
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_EQ(Row(Ids[0]).Color, "#ff0000");
}
