// The date button and its in-dialog month grid offscreen: the six Sunday-first weeks, the marks
// of the selected day and of today with pixel probes in both palettes, the band a press counts
// in, OnChange only on a real change, paging and closing, where the grid opens near the dialog's
// edges, one open grid per dialog, and the keyboard.
#include "uEventDatePicker.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

// Each test runs on its own fixture object, so the dialog, the button and the button's grid start
// fresh. The helpers reach the grid through Button, which must have opened it once before Grid or
// GridImage is called.
class DatePickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dialog = std::make_unique<QDialog>();
        Dialog->resize(640, 480);
        // The dialog owns the button as its child. The raw pointer is only for access, and a test
        // that deletes the button has to null it.
        Button = new TEventDateButton(Dialog.get());
        Button->setGeometry(20, 20, 160, 30);
        Dialog->show();
        QApplication::setActiveWindow(Dialog.get());
        // The keyboard test checks hasFocus, which needs an active window, so set-up waits for the
        // activation and fails here if it does not come.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
    }

    // The click toggles: on a button whose grid is showing it closes that grid, so the returned
    // popup can be a hidden one. It is null for a button that never opened a grid.
    TDatePopup *Open(TEventDateButton *Which = nullptr)
    {
        Which = Which ? Which : Button;
        QTest::mouseClick(Which, Qt::LeftButton);
        return Which->Popup();
    }
    QWidget *Grid() { return Button->Popup()->Grid(); }
    QImage GridImage() { return Grid()->grab().toImage(); }
    // The centre of cell I (0..41) of the grid.
    static QPoint Centre(int I) { return QPoint((I % 7) * 36 + 18, (I / 7) * 30 + 38); }
    // The sum of the three channel differences: 0 for equal colours, 765 (3 * 255) between black
    // and white.
    static int Distance(const QColor &A, const QColor &B)
    {
        return std::abs(A.red() - B.red()) + std::abs(A.green() - B.green()) + std::abs(A.blue() - B.blue());
    }
    // The darkest (Dark false) or brightest (Dark true) red value of the text around a centre.
    static int InkRed(const QImage &Image, const QPoint &At, bool Dark)
    {
        // Starts at the extreme opposite to the one searched for, so the first pixel already
        // replaces it. The box is 15 by 11 pixels, wide enough for the digits and inside the 36 by
        // 30 cell.
        int Result = Dark ? 0 : 255;
        for (int Y = At.y() - 5; Y <= At.y() + 5; ++Y)
            for (int X = At.x() - 7; X <= At.x() + 7; ++X) {
                const int Red = QColor(Image.pixel(X, Y)).red();
                Result = Dark ? std::max(Result, Red) : std::min(Result, Red);
            }
        return Result;
    }

    std::unique_ptr<QDialog> Dialog;
    TEventDateButton *Button = nullptr;
};

} // namespace

TEST_F(DatePickerTest, ButtonShowsItsDayAndFiresOnlyOnAnotherDay)
{
    EXPECT_EQ(Button->SelectedDate(), LocalToday());
    QSignalSpy Changes(Button, &TEventDateButton::OnChange);
    // The time of day is dropped on setting, which is why 8:00 on the same day further down is no
    // change and fires nothing.
    Button->SetSelectedDate(EncodeDateTime(2026, 3, 18, 15, 45, 0, 0));
    EXPECT_EQ(Button->SelectedDate(), EncodeDate(2026, 3, 18)) << "a whole day";
    EXPECT_EQ(Button->text(), QString::fromUtf8("Mar 18, 2026  \xE2\x96\xBE"));
    ASSERT_EQ(Changes.count(), 1);
    EXPECT_EQ(Changes.at(0).at(0).value<TEventDateButton *>(), Button);
    Button->SetSelectedDate(EncodeDateTime(2026, 3, 18, 8, 0, 0, 0));
    EXPECT_EQ(Changes.count(), 1) << "the same day at another time";
    Button->SetSelectedDate(EncodeDate(2026, 12, 1));
    EXPECT_EQ(Button->text(), QString::fromUtf8("Dec 1, 2026  \xE2\x96\xBE"));
    EXPECT_EQ(Changes.count(), 2);
}

TEST_F(DatePickerTest, GridShowsSixSundayFirstWeeksAndMarksTheDayAndTodayInBothPalettes)
{
    const TDateTime Today = LocalToday();
    // A day a week from today that stays in today's month, so that both marks are in one grid.
    std::int32_t Year = 0, Month = 0, Day = 0;
    DecodeDate(Today, Year, Month, Day);
    // Day 15 gives the 8th and day 14 gives the 21st, so the result is a valid day of the same
    // month even in February.
    const TDateTime Marked = Day > 14 ? Today - 7 : Today + 7;
    for (bool Dark : {false, true}) {
        SCOPED_TRACE(Dark ? "dark" : "light");
        Button->SetSelectedDate(Marked);
        Button->SetDarkMode(Dark);
        TDatePopup *Popup = Open();
        ASSERT_NE(Popup, nullptr);
        ASSERT_TRUE(Popup->isVisible());
        EXPECT_EQ(Popup->objectName(), QStringLiteral("DatePopup"));
        EXPECT_EQ(Popup->parentWidget(), Dialog.get()) << "a panel inside the dialog";
        EXPECT_EQ(Popup->size(), QSize(280, 270));
        EXPECT_EQ(Popup->palette().color(QPalette::Window), TDatePopup::BackgroundColor(Dark));
        EXPECT_EQ(Popup->MonthLabel()->palette().color(QPalette::WindowText), TDatePopup::TextColor(Dark));
        // DayOfWeek counts from 1 for Sunday. Together with the next two checks this places the
        // 1st in the top row: the grid starts 0 to 6 days before it.
        EXPECT_EQ(DayOfWeek(Popup->FirstShownDay()), 1) << "Sunday first";
        EXPECT_LE(Popup->FirstShownDay(), Popup->MonthStart());
        EXPECT_GT(Popup->FirstShownDay() + 7, Popup->MonthStart());

        const QImage Image = GridImage();
        // Seven columns of 36 make 252. Six rows of 30 make 180, with 23 pixels above for the
        // weekday letters and 7 below, 210 in all.
        ASSERT_EQ(Image.size(), QSize(252, 210));
        const QColor Background = TDatePopup::BackgroundColor(Dark);
        EXPECT_EQ(QColor(Image.pixel(1, 1)), Background);
        EXPECT_EQ(QColor(Image.pixel(250, 208)), Background);
        const QColor Accent(47, 98, 214);
        // Both values are whole days, so their difference is the cell index, counted row by row
        // from the top left.
        const int MarkedCell = static_cast<int>(Marked - Popup->FirstShownDay());
        const int TodayCell = static_cast<int>(Today - Popup->FirstShownDay());
        QPoint C = Centre(MarkedCell);
        // Ten pixels left of the centre lies beside the digits but still within the circle, so the
        // fill colour is met there exactly.
        EXPECT_EQ(QColor(Image.pixel(C.x() - 10, C.y())), Accent) << "the selected day is a filled circle";
        // Dark is passed as true in both palettes because the number is light on the accent fill
        // either way. The accent's own red is 47, so a value above 200 can only come from the
        // digits.
        EXPECT_GT(InkRed(Image, C, true), 200) << "with a white number";
        C = Centre(TodayCell);
        // The outline is thin and smoothed, so no single pixel is sure to have the full accent.
        // The nearest colour in a 3 by 3 block, 12 pixels left of the centre, is taken instead,
        // starting from the largest possible distance.
        int Ring = 765;
        for (int Y = C.y() - 1; Y <= C.y() + 1; ++Y)
            for (int X = C.x() - 13; X <= C.x() - 11; ++X)
                Ring = std::min(Ring, Distance(QColor(Image.pixel(X, Y)), Accent));
        EXPECT_LT(Ring, 40) << "today is a circle outline";
        EXPECT_EQ(QColor(Image.pixel(C.x() - 9, C.y())), Background) << "not filled";

        // Days of the neighbouring months are muted, the month's own in the text colour.
        const int Outside = DayOfWeek(Popup->MonthStart()) > 1 ? 0 : 41;
        // Starts at the cell of the 1st and steps past a marked cell, whose number may have
        // another colour. The two marks are a week apart, so one step is enough.
        int Inside = static_cast<int>(Popup->MonthStart() - Popup->FirstShownDay());
        while (Inside == MarkedCell || Inside == TodayCell)
            ++Inside;
        const int Own = InkRed(Image, Centre(Inside), Dark);
        if (Dark)
            EXPECT_GT(Own, 190) << "ink of a day of the month";
        else
            EXPECT_LT(Own, 100) << "ink of a day of the month";
        // Cell 0 belongs to the previous month unless the 1st is a Sunday. In that case cell 41 is
        // used, which lies beyond even a 31-day month. The tolerance of 40 allows for smoothed
        // glyph edges.
        const int Neighbour = InkRed(Image, Centre(Outside), Dark);
        EXPECT_LT(std::abs(Neighbour - TDatePopup::MutedColor(Dark).red()), 40)
            << "ink " << Neighbour << " of a neighbouring month's day";
        // Without this the click of the second pass would close the grid instead of opening it in
        // the other palette.
        Popup->ClosePopup();
    }
}

TEST_F(DatePickerTest, OnlyTheDayBandCountsAndOnlyAnotherDayFiresOnChange)
{
    Button->SetSelectedDate(EncodeDate(2026, 4, 15)); // April 2026 starts on a Wednesday
    QSignalSpy Changes(Button, &TEventDateButton::OnChange);
    struct TCase {
        QPoint At;
        const char *Chosen; // nullptr: the press does nothing
    };
    // A press maps to column x / 36 and row (y - 23) / 30, for y from 23 to 202. The grid starts
    // on March 29, so (36, 53) is column 1, row 1, cell 8, April 6, while (35, 52), one pixel up
    // and left, is still cell 0.
    const TCase Cases[] = {
        {{100, 22}, nullptr},                       // the weekday letters
        {{100, 203}, nullptr},                      // the strip below the last row
        {{0, 23}, "2026-03-29"},                    // first cell: the Sunday before the 1st
        {{251, 202}, "2026-05-09"},                 // last cell: 42 days on
        {{35, 52}, "2026-03-29"},                   // still row 0, column 0
        {{36, 53}, "2026-04-06"},                   // row 1, column 1
        {{18 + 3 * 36, 38 + 2 * 30}, "2026-04-15"}, // the selected day again
    };
    int Expected = 0;
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.At.x()) + "," + std::to_string(Case.At.y()));
        const TDateTime Before = Button->SelectedDate();
        TDatePopup *Popup = Open();
        ASSERT_TRUE(Popup->isVisible());
        QTest::mouseClick(Grid(), Qt::LeftButton, Qt::NoModifier, Case.At);
        // A press outside the band leaves the grid open, so it is closed here; the next case's
        // click would otherwise toggle it shut.
        if (!Case.Chosen) {
            EXPECT_TRUE(Popup->isVisible());
            EXPECT_EQ(Button->SelectedDate(), Before);
            Popup->ClosePopup();
        } else {
            EXPECT_FALSE(Popup->isVisible());
            EXPECT_EQ(CalendarDayText(Button->SelectedDate()), Case.Chosen);
            if (Button->SelectedDate() != Before)
                ++Expected;
        }
        EXPECT_EQ(Changes.count(), Expected);
        // Going back to April 15 fires OnChange itself when the case chose another day, so the
        // expected count is read anew from the spy.
        Button->SetSelectedDate(EncodeDate(2026, 4, 15));
        Expected = Changes.count();
    }
    // The right button chooses nothing.
    TDatePopup *Popup = Open();
    QTest::mouseClick(Grid(), Qt::RightButton, Qt::NoModifier, Centre(10));
    EXPECT_TRUE(Popup->isVisible());
}

TEST_F(DatePickerTest, PagingAndClosingKeepTheDateAndReopeningResetsTheMonth)
{
    // The 31st has no counterpart in February, so paging there would show up a selected day that
    // was moved or clamped along with the month.
    Button->SetSelectedDate(EncodeDate(2026, 1, 31));
    QSignalSpy Changes(Button, &TEventDateButton::OnChange);
    TDatePopup *Popup = Open();
    EXPECT_EQ(Popup->MonthLabel()->text(), QStringLiteral("January 2026"));
    auto *Next = Popup->findChild<QPushButton *>(QStringLiteral("NextMonthButton"));
    auto *Prev = Popup->findChild<QPushButton *>(QStringLiteral("PrevMonthButton"));
    auto *Close = Popup->findChild<QPushButton *>(QStringLiteral("CloseButton"));
    EXPECT_EQ(Next->geometry(), QRect(198, 8, 32, 30));
    EXPECT_EQ(Close->toolTip(), QStringLiteral("Close date picker"));
    QTest::mouseClick(Next, Qt::LeftButton);
    EXPECT_EQ(Popup->MonthLabel()->text(), QStringLiteral("February 2026"));
    EXPECT_EQ(CalendarDayText(Popup->FirstShownDay()), "2026-02-01") << "a month starting on a Sunday";
    // Two steps back from February pass January and cross into the previous year.
    QTest::mouseClick(Prev, Qt::LeftButton);
    QTest::mouseClick(Prev, Qt::LeftButton);
    EXPECT_EQ(Popup->MonthLabel()->text(), QStringLiteral("December 2025"));
    EXPECT_EQ(CalendarDayText(Popup->SelectedDay()), "2026-01-31");
    QTest::mouseClick(Close, Qt::LeftButton);
    EXPECT_FALSE(Popup->isVisible());
    EXPECT_EQ(CalendarDayText(Button->SelectedDate()), "2026-01-31");
    EXPECT_EQ(Changes.count(), 0);

    // The same popup object is shown again, but its month follows the button's date and not the
    // December it was left on.
    EXPECT_EQ(Open(), Popup) << "kept with its button";
    EXPECT_EQ(Popup->MonthLabel()->text(), QStringLiteral("January 2026"));
    Open();
    EXPECT_FALSE(Popup->isVisible()) << "a second click closes it";

    // The grid goes with its button.
    QPointer<TDatePopup> Kept = Popup;
    // The popup is a child of the dialog, so deleting the button does not remove it through Qt's
    // ownership; the button has to take it along. QPointer turns null once the popup is destroyed.
    delete Button;
    Button = nullptr;
    EXPECT_TRUE(Kept.isNull());
}

TEST_F(DatePickerTest, GridOpensBelowOrAboveAndShiftsLeftToStayInTheDialog)
{
    struct TCase {
        QRect Button;
        QSize DialogSize;
        QPoint GridAt;
    };
    // The grid is 280 by 270. Below the first button it starts at 20 + 30 = 50. A left edge at 500
    // would end at 780, so it moves to 640 - 280 = 360. Below y 400 it would end at 700, so it
    // goes above, to 400 - 270 = 130. The last dialog is smaller than the grid, and both
    // coordinates stop at 0.
    const TCase Cases[] = {
        {QRect(20, 20, 160, 30), QSize(640, 480), QPoint(20, 50)},     // below the button
        {QRect(500, 20, 130, 30), QSize(640, 480), QPoint(360, 50)},   // shifted left
        {QRect(20, 400, 160, 30), QSize(640, 480), QPoint(20, 130)},   // above the button
        {QRect(500, 400, 130, 30), QSize(640, 480), QPoint(360, 130)}, // both
        {QRect(10, 60, 100, 30), QSize(200, 150), QPoint(0, 0)},       // never beyond the top left
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Button.x()) + "," + std::to_string(Case.Button.y()));
        Dialog->resize(Case.DialogSize);
        Button->setGeometry(Case.Button);
        // Lets the pending resize and move events arrive before the grid takes its position from
        // them.
        QApplication::processEvents();
        TDatePopup *Popup = Open();
        EXPECT_EQ(Popup->pos(), Case.GridAt);
        Popup->ClosePopup();
    }
}

TEST_F(DatePickerTest, OneGridOfADialogIsOpenAtATime)
{
    auto *Other = new TEventDateButton(Dialog.get());
    Other->setGeometry(300, 20, 160, 30);
    // A child added to a dialog that is already visible stays hidden until it is shown.
    Other->show();
    TDatePopup *First = Open();
    TDatePopup *Second = Open(Other);
    EXPECT_NE(First, Second);
    EXPECT_FALSE(First->isVisible());
    EXPECT_TRUE(Second->isVisible());
    // The first grid was hidden when the second opened, so this click opens it again and does not
    // count as a closing click.
    Open();
    EXPECT_TRUE(First->isVisible());
    EXPECT_FALSE(Second->isVisible());

    // A button outside any dialog opens nothing.
    TEventDateButton Alone;
    Alone.show();
    QTest::mouseClick(&Alone, Qt::LeftButton);
    EXPECT_EQ(Alone.Popup(), nullptr);
}

TEST_F(DatePickerTest, KeyboardOpensMovesChoosesAndCloses)
{
    Button->SetSelectedDate(EncodeDate(2026, 3, 30));
    QSignalSpy Changes(Button, &TEventDateButton::OnChange);
    // An Escape that reaches a QDialog rejects it, so this count shows whether the grid kept the
    // key to itself.
    QSignalSpy Rejected(Dialog.get(), &QDialog::rejected);
    Button->setFocus();
    QTest::keyClick(Button, Qt::Key_Space);
    TDatePopup *Popup = Button->Popup();
    ASSERT_NE(Popup, nullptr);
    ASSERT_TRUE(Popup->isVisible());
    EXPECT_TRUE(Grid()->hasFocus());
    // From March 30 two steps right reach April 1, a row down April 8 and one left April 7. The
    // moves change the popup's mark alone; the button keeps March 30 until Return.
    QTest::keyClick(Grid(), Qt::Key_Right);
    QTest::keyClick(Grid(), Qt::Key_Right);
    EXPECT_EQ(Popup->MonthLabel()->text(), QStringLiteral("April 2026")) << "the month follows the mark";
    QTest::keyClick(Grid(), Qt::Key_Down);
    QTest::keyClick(Grid(), Qt::Key_Left);
    EXPECT_EQ(CalendarDayText(Popup->SelectedDay()), "2026-04-07");
    EXPECT_EQ(Changes.count(), 0) << "nothing is chosen yet";
    QTest::keyClick(Grid(), Qt::Key_Return);
    EXPECT_FALSE(Popup->isVisible());
    EXPECT_EQ(CalendarDayText(Button->SelectedDate()), "2026-04-07");
    EXPECT_EQ(Changes.count(), 1);
    EXPECT_TRUE(Button->hasFocus()) << "the focus returns to the button";

    // Escape closes the grid, not the dialog; the date stays.
    QTest::keyClick(Button, Qt::Key_Space);
    // Page Down moves the mark a month on, from April 7 to May 7, and Up moves it back a week to
    // April 30. Escape then drops the mark, so the button still has April 7.
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    EXPECT_EQ(CalendarDayText(Popup->SelectedDay()), "2026-05-07");
    QTest::keyClick(Grid(), Qt::Key_Up);
    QTest::keyClick(Grid(), Qt::Key_Escape);
    EXPECT_FALSE(Popup->isVisible());
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Rejected.count(), 0);
    EXPECT_EQ(CalendarDayText(Button->SelectedDate()), "2026-04-07");
    EXPECT_EQ(Changes.count(), 1);

    // Space on the grid takes the marked day too; taking the same day fires nothing.
    QTest::keyClick(Button, Qt::Key_Space);
    // The month is April again because reopening starts from the button's date and not from the
    // mark that was dropped.
    EXPECT_EQ(Popup->MonthLabel()->text(), QStringLiteral("April 2026"));
    QTest::keyClick(Grid(), Qt::Key_Space);
    EXPECT_FALSE(Popup->isVisible());
    EXPECT_EQ(Changes.count(), 1);
}
