// The themed controls, offscreen: state changes and their signals, the keyboard, focus and the
// focus rectangle, accessible role and value, and what each control paints.
#include "uZarvoCalendarViewColors.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Exercises each themed control by itself, without the calendar view. Tests of clicks, keys and
// focus place the controls in a TWindow and count signals with spies, while painting tests size a
// control without a parent, render it to an image and sample pixels at positions worked out from
// its geometry. Expected colours come from the shared colour functions or from the values the test
// has just set, so a changed palette needs no new numbers here, whereas a changed layout does.
QImage Render(QWidget &Control)
{
    // The fixed format has no alpha channel, so whole images can be compared with each other and
    // sampled pixels with opaque colours.
    return Control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Near(QColor A, QColor B, int Tolerance = 12)
{
    // Each channel is compared separately. With the default of 12, a red of 250 matches 238 but
    // not 237. Larger tolerances are passed where a thin, smoothed line is sampled.
    return std::abs(A.red() - B.red()) <= Tolerance && std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

// A shown, active top-level window holding the controls, so that focus and Tab work.
struct TWindow {
    // The window is the parent of the controls that tests create with new, and deletes them with
    // itself. A test therefore never deletes them.
    QWidget Window;
    TWindow()
    {
        Window.resize(300, 200);
        Window.show();
        QApplication::setActiveWindow(&Window);
        // ASSERT_TRUE cannot be used in a constructor because it returns from the function, so
        // this records a failure and goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
};

} // namespace

// The change count rises from 0 to 2 and then stays there: the click and Space each add one, while
// setting the same value, Return, a change under blocked signals and input to the disabled box add
// none.
TEST(CalendarCheckBox, ClickSpaceAndProgramChangesFireChangeOnlyOnRealChanges)
{
    TWindow W;
    auto *Box = new TCalendarCheckBox(&W.Window);
    Box->setGeometry(10, 10, 190, 32);
    Box->SetCaption(QStringLiteral("Work"));
    Box->show();
    QSignalSpy Changes(Box, &TCalendarCheckBox::OnChange);
    QSignalSpy Clicks(Box, &TCalendarCheckBox::OnClick);

    Box->SetChecked(false); // already unchecked
    EXPECT_EQ(Changes.count(), 0);

    QTest::mouseClick(Box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 16));
    EXPECT_TRUE(Box->Checked);
    EXPECT_TRUE(Box->hasFocus()) << "a left press takes the focus";
    EXPECT_EQ(Changes.count(), 1);
    EXPECT_EQ(Clicks.count(), 1);

    // keyClick sends a press and a release. A control that reacted to both would toggle twice and
    // end up checked again.
    QTest::keyClick(Box, Qt::Key_Space);
    EXPECT_FALSE(Box->Checked);
    EXPECT_EQ(Changes.count(), 2) << "Space toggles once";

    QTest::keyClick(Box, Qt::Key_Return); // not an activation key of a check box
    EXPECT_FALSE(Box->Checked);
    EXPECT_EQ(Changes.count(), 2);

    {
        // The calendar list sets the state with its change handler detached.
        const QSignalBlocker Detached(Box);
        // The state still changes under the blocker, but no signal leaves the box, so neither a
        // handler nor the spy hears of it.
        Box->SetChecked(true);
    }
    EXPECT_TRUE(Box->Checked);
    EXPECT_EQ(Changes.count(), 2);

    // The box is checked at this point, so a toggle that got through would show as unchecked.
    Box->setEnabled(false);
    QTest::mouseClick(Box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 16));
    QTest::keyClick(Box, Qt::Key_Space);
    EXPECT_TRUE(Box->Checked) << "a disabled check box does not change";
    EXPECT_EQ(Changes.count(), 2);
}

TEST(CalendarThemeToggle, DisabledSwitchIgnoresClicksAndSpaceTogglesEnabledOne)
{
    TWindow W;
    auto *Switch = new TCalendarThemeToggle(&W.Window);
    Switch->setGeometry(18, 4, 190, 30);
    Switch->show();
    QSignalSpy Clicks(Switch, &TCalendarThemeToggle::OnClick);

    Switch->setEnabled(false);
    QTest::mouseClick(Switch, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15));
    EXPECT_FALSE(Switch->Checked);
    EXPECT_EQ(Clicks.count(), 0);

    // The same switch and spy are used again once enabled, which shows that the earlier silence
    // came from the disabled state and not from a wrong click position or connection.
    Switch->setEnabled(true);
    Switch->setFocus();
    QTest::keyClick(Switch, Qt::Key_Space);
    EXPECT_TRUE(Switch->Checked);
    EXPECT_EQ(Clicks.count(), 1);
}

// The track is 20 high and centred: (30 - 20) / 2 = 5. The knob is 16 wide and travels 16, so its
// centre is at x 26 when on and x 10 when off. Each state is probed at the knob's centre and at a
// point of the track that the knob leaves free.
TEST(CalendarThemeToggle, KnobAndTrackFollowTheState)
{
    TCalendarThemeToggle Switch;
    Switch.resize(190, 30); // track from y 5 to 25
    const QColor Back(250, 251, 253);
    SetControlColors(&Switch, Back, QColor(30, 42, 56));

    Switch.SetChecked(true);
    QImage On = Render(Switch);
    EXPECT_TRUE(Near(On.pixelColor(26, 15), CalendarWhite())) << "knob at x 18 to 34 when on";
    EXPECT_TRUE(Near(On.pixelColor(9, 15), CalendarPrimaryColor()));
    EXPECT_TRUE(Near(On.pixelColor(26, 6), CalendarPrimaryColor())) << "track top row";
    EXPECT_TRUE(Near(On.pixelColor(26, 3), Back)) << "above the track";
    EXPECT_TRUE(Near(On.pixelColor(26, 26), Back)) << "below the track";

    Switch.SetChecked(false);
    QImage Off = Render(Switch);
    EXPECT_TRUE(Near(Off.pixelColor(10, 15), CalendarWhite())) << "knob at x 2 to 18 when off";
    EXPECT_TRUE(Near(Off.pixelColor(27, 15), CalendarSwitchOffColor()));
}

TEST(CalendarThemeToggle, CaptionColourFollowsDarkFlag)
{
    TCalendarThemeToggle Switch;
    Switch.resize(190, 30);
    Switch.SetCaption(QStringLiteral("Dark mode"));
    SetControlColors(&Switch, QColor(29, 39, 53), QColor(240, 246, 255));
    QFont Font(QStringLiteral("Lato"));
    // Large letters have strokes with fully coloured pixels. In small text, smoothing could blend
    // each pixel with the background and the search would find no match.
    Font.setPixelSize(18);
    Switch.setFont(Font);
    // The search starts at x 46, to the right of the track, so the colours of knob and track
    // cannot be mistaken for the caption.
    auto CaptionHas = [&](const QColor &Wanted) {
        const QImage Image = Render(Switch);
        for (int Y = 0; Y < Image.height(); ++Y)
            for (int X = 46; X < Image.width(); ++X)
                if (Near(Image.pixelColor(X, Y), Wanted, 20))
                    return true;
        return false;
    };
    Switch.SetDarkMode(true);
    EXPECT_TRUE(CaptionHas(CalendarDarkTextColor()));
    // SetControlColors is not called again, so the new caption colour comes from the flag alone.
    Switch.SetDarkMode(false);
    EXPECT_TRUE(CaptionHas(CalendarLightTextColor()));
    EXPECT_FALSE(CaptionHas(CalendarDarkTextColor()));
}

TEST(CalendarButtons, EnterAndSpaceClickOtherKeysDoNot)
{
    TWindow W;
    auto *Expand = new TMiniExpandButton(&W.Window);
    auto *Sidebar = new TMacCalendarSidebarButton(&W.Window);
    Expand->setGeometry(10, 10, 30, 26);
    Sidebar->setGeometry(10, 50, 28, 27);
    Expand->show();
    Sidebar->show();
    // Both controls are reached through their common base class, whose OnClick signal the spy
    // connects to. The list type is written out because two different pointer types in braces
    // cannot be deduced.
    for (TCalendarPaintedControl *Control : std::initializer_list<TCalendarPaintedControl *>{Expand, Sidebar}) {
        QSignalSpy Clicks(Control, &TCalendarPaintedControl::OnClick);
        Control->setFocus();
        QTest::keyClick(Control, Qt::Key_Return);
        QTest::keyClick(Control, Qt::Key_Enter);
        QTest::keyClick(Control, Qt::Key_Space);
        QTest::keyClick(Control, Qt::Key_A);
        // Return, the keypad's Enter and Space give one click each; the letter gives none.
        EXPECT_EQ(Clicks.count(), 3);
        Control->setEnabled(false);
        QTest::mouseClick(Control, Qt::LeftButton);
        EXPECT_EQ(Clicks.count(), 3);
    }
    EXPECT_EQ(Sidebar->cursor().shape(), Qt::PointingHandCursor);
}

TEST(CalendarButtons, ClickFollowsOnlyAReleaseOverTheControl)
{
    TWindow W;
    auto *Button = new TMacCalendarSidebarButton(&W.Window);
    Button->setGeometry(10, 10, 100, 34);
    Button->show();
    QSignalSpy Clicks(Button, &TCalendarPaintedControl::OnClick);
    QTest::mousePress(Button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // x 150 lies outside the 100 wide button. Qt delivers the release to the widget that took the
    // press, so the control has to test the position itself before it reports a click.
    QTest::mouseRelease(Button, Qt::LeftButton, Qt::NoModifier, QPoint(150, 5));
    EXPECT_EQ(Clicks.count(), 0);
    QTest::mouseClick(Button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Clicks.count(), 0);
    QTest::mouseClick(Button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Clicks.count(), 1);
}

// The controls are siblings, and Tab follows the order in which they were created, not their
// positions. Creating them in another order would break the focus checks.
TEST(CalendarControls, TabMovesFocusThroughThemAndFocusRectangleIsPainted)
{
    TWindow W;
    auto *Box = new TCalendarCheckBox(&W.Window);
    auto *Switch = new TCalendarThemeToggle(&W.Window);
    auto *Button = new TMacCalendarSidebarButton(&W.Window);
    Box->setGeometry(10, 10, 190, 32);
    Switch->setGeometry(10, 50, 190, 30);
    Button->setGeometry(10, 90, 100, 34);
    for (QWidget *Control : std::initializer_list<QWidget *>{Box, Switch, Button})
        Control->show();

    Box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Box->hasFocus());
    QTest::keyClick(&W.Window, Qt::Key_Tab);
    EXPECT_TRUE(Switch->hasFocus());
    QTest::keyClick(&W.Window, Qt::Key_Tab);
    EXPECT_TRUE(Button->hasFocus());

    // Both images show the same button with nothing changed but the focus, so a difference between
    // them comes from the focus drawing.
    const QImage Focused = Render(*Button);
    Box->setFocus();
    const QImage Unfocused = Render(*Button);
    EXPECT_NE(Focused, Unfocused) << "the focused control adds the focus rectangle";
}

TEST(CalendarControls, AccessibleRoleValueAndAction)
{
    TCalendarCheckBox Box;
    Box.SetCaption(QStringLiteral("Team <b>calendar</b>"));
    TCalendarThemeToggle Switch;
    TMiniExpandButton Expand;
    Expand.setAccessibleName(QStringLiteral("Expand mini-calendar"));
    TMacCalendarSidebarButton Button;
    Button.SetCaption(QStringLiteral("New Event"));

    // Qt owns and caches the interface, so the test does not delete it. The same pointer is asked
    // before and after SetChecked, which shows that value and state are read from the control at
    // each query.
    QAccessibleInterface *BoxA = QAccessible::queryAccessibleInterface(&Box);
    ASSERT_NE(BoxA, nullptr);
    EXPECT_EQ(BoxA->role(), QAccessible::CheckBox);
    EXPECT_EQ(BoxA->text(QAccessible::Value), QStringLiteral("Unchecked"));
    EXPECT_EQ(BoxA->text(QAccessible::Name), QStringLiteral("Team <b>calendar</b>"));
    EXPECT_FALSE(BoxA->state().checked);
    Box.SetChecked(true);
    EXPECT_EQ(BoxA->text(QAccessible::Value), QStringLiteral("Checked"));
    EXPECT_TRUE(BoxA->state().checked);
    EXPECT_TRUE(BoxA->state().checkable);

    QAccessibleInterface *SwitchA = QAccessible::queryAccessibleInterface(&Switch);
    EXPECT_EQ(SwitchA->role(), QAccessible::CheckBox);
    EXPECT_EQ(SwitchA->text(QAccessible::Value), QStringLiteral("Unchecked"));
    auto *Action = SwitchA->actionInterface();
    ASSERT_NE(Action, nullptr);
    // Toggling through the accessibility interface has to change the control itself, as assistive
    // tools have no mouse or key press to send.
    Action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(Switch.Checked);
    EXPECT_EQ(SwitchA->text(QAccessible::Value), QStringLiteral("Checked"));

    QAccessibleInterface *ExpandA = QAccessible::queryAccessibleInterface(&Expand);
    EXPECT_EQ(ExpandA->role(), QAccessible::Button);
    // This button has no caption, so its name comes from setAccessibleName. The check box and the
    // sidebar button are named by their captions, with any tags left as they are.
    EXPECT_EQ(ExpandA->text(QAccessible::Name), QStringLiteral("Expand mini-calendar"));
    EXPECT_TRUE(ExpandA->text(QAccessible::Value).isEmpty());

    QAccessibleInterface *ButtonA = QAccessible::queryAccessibleInterface(&Button);
    EXPECT_EQ(ButtonA->role(), QAccessible::Button);
    EXPECT_EQ(ButtonA->text(QAccessible::Name), QStringLiteral("New Event"));
    QSignalSpy Clicks(&Button, &TCalendarPaintedControl::OnClick);
    // The press action ends in the same OnClick signal as a mouse click, so handlers need no
    // second connection.
    ButtonA->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Clicks.count(), 1);
}

TEST(CalendarSidebarButton, NonPrimaryDrawsOnlyAChevronInTheTagsDirection)
{
    const QColor Back(237, 242, 248);
    const QColor Text(30, 42, 56);
    TMacCalendarSidebarButton Left;
    Left.resize(28, 27);
    Left.Tag = -1;
    Left.SetTheme(Back, Text, false);
    Left.SetCaption(QStringLiteral("<"));
    QFont Big(QStringLiteral("Lato"));
    Big.setPixelSize(24);
    Left.setFont(Big);
    const QImage WithCaption = Render(Left);
    Left.SetCaption(QString());
    // Comparing whole images catches a caption drawn anywhere on the button. The 24 pixel font
    // makes sure it would leave a visible mark.
    EXPECT_EQ(Render(Left), WithCaption) << "the caption of a non-primary button is not drawn";

    // The centre of a 28 by 27 button in whole pixels. A left chevron has its tip at x 11 and
    // leaves x 18 white; a right one has its tip at x 17 and leaves x 10 white.
    const int Cx = 14, Cy = 13;
    EXPECT_TRUE(Near(WithCaption.pixelColor(Cx - 3, Cy), Text, 40)) << "tip of a left chevron";
    EXPECT_TRUE(Near(WithCaption.pixelColor(Cx + 4, Cy), CalendarWhite())) << "white face right of the tip";

    // Tag is a plain field and nothing has to be told of the change, because the next Render
    // paints the control anew.
    Left.Tag = 1;
    const QImage Right = Render(Left);
    EXPECT_TRUE(Near(Right.pixelColor(Cx + 3, Cy), Text, 40));
    EXPECT_TRUE(Near(Right.pixelColor(Cx - 4, Cy), CalendarWhite()));

    Left.SetTheme(Back, Text, true);
    EXPECT_TRUE(Near(Render(Left).pixelColor(4, 13), CalendarDarkSecondaryColor())) << "dark face";
    // The dark theme is still set, so this also shows that the primary face takes precedence over
    // the dark one.
    Left.Primary = true;
    Left.SetCaption(QStringLiteral("New Event"));
    EXPECT_TRUE(Near(Render(Left).pixelColor(4, 13), CalendarPrimaryColor()));
}

// The square is 18 wide and starts at x 0, so (9, 16) is its centre and (0, 16) lies on its left
// outline. The outline and the tick are smoothed lines, hence their wider tolerances.
TEST(CalendarCheckBox, PaintsSwatchTickAndPlainCaption)
{
    TCalendarCheckBox Box;
    Box.resize(190, 32);
    const QColor Swatch(200, 30, 30);
    const QColor Back(237, 242, 248);
    Box.SetCalendarColors(Swatch, Back, QColor(30, 42, 56));
    // box top (32 - 18) div 2 = 7: the square spans y 7 to 25
    QImage Image = Render(Box);
    EXPECT_TRUE(Near(Image.pixelColor(9, 16), Back)) << "unchecked box is filled with the background";
    EXPECT_TRUE(Near(Image.pixelColor(0, 16), Swatch, 60)) << "outline";
    Box.SetChecked(true);
    Image = Render(Box);
    // A corner of the square that the tick does not cross, so the fill can be checked apart from
    // it.
    EXPECT_TRUE(Near(Image.pixelColor(3, 10), Swatch));
    EXPECT_TRUE(Near(Image.pixelColor(7, 19), CalendarWhite(), 40)) << "tick corner at (7, y0 + 12)";
    EXPECT_TRUE(Near(Image.pixelColor(24, 16), Back)) << "gap before the caption";
}

// Colors runs parallel to the items: AddCalendar extends both, a plain addItem just the list.
// Drawing must therefore check the index, and item 2 covers that case under both themes, selected
// and not.
TEST(EventCalendarChoice, DrawItemSwatchTextAndBackgroundOnlyBeyondColors)
{
    TEventCalendarChoice Choice;
    Choice.resize(200, 28);
    Choice.AddCalendar(QStringLiteral("Home"), QColor(10, 200, 10));
    Choice.AddCalendar(QStringLiteral("Work"), QColor(200, 10, 10));
    Choice.addItem(QStringLiteral("No colour")); // an item without an entry in Colors
    ASSERT_EQ(Choice.count(), 3);

    struct TCase {
        bool Dark;
        bool Selected;
        QColor Fill;
    };
    const TCase Cases[] = {{false, false, CalendarWhite()},
                           {false, true, CalendarLightSelectedColor()},
                           {true, false, CalendarDarkChoiceColor()},
                           {true, true, CalendarDarkSelectedColor()}};
    for (const TCase &Case : Cases) {
        Choice.SetCalendarTheme(Case.Dark);
        for (int Index = 0; Index < 3; ++Index) {
            QImage Image(200, 24, QImage::Format_RGB32);
            // Magenta occurs in none of the expected fills, so a pixel that DrawItem leaves
            // untouched fails the comparison.
            Image.fill(Qt::magenta);
            {
                // The inner block ends the painter before the image is read.
                QPainter Canvas(&Image);
                Choice.DrawItem(Canvas, Index, QRect(0, 0, 200, 24), Case.Selected);
            }
            // The centre of the swatch: 8 + 16 / 2 = 16 across and 4 + 16 / 2 = 12 down.
            const QColor Swatch = Image.pixelColor(16, 12); // swatch at (8, 4, 24, 20)
            if (Index == 2) {
                bool OnlyFill = true;
                for (int Y = 0; Y < Image.height(); ++Y)
                    for (int X = 0; X < Image.width(); ++X)
                        OnlyFill = OnlyFill && Image.pixelColor(X, Y) == Case.Fill;
                EXPECT_TRUE(OnlyFill) << "item beyond Colors: background only";
            } else {
                EXPECT_EQ(Swatch, Choice.Colors[static_cast<std::size_t>(Index)]);
                EXPECT_EQ(Image.pixelColor(2, 2), Case.Fill);
                // Counts pixels that differ from the fill instead of looking for the text colour,
                // so the check does not depend on how the letters are smoothed. The range stops
                // before x 196, where the text is clipped.
                int TextPixels = 0;
                for (int Y = 0; Y < Image.height(); ++Y)
                    for (int X = 32; X < 196; ++X)
                        TextPixels += Image.pixelColor(X, Y) != Case.Fill;
                EXPECT_GT(TextPixels, 10) << "item text drawn right of the swatch";
                for (int Y = 0; Y < Image.height(); ++Y)
                    EXPECT_EQ(Image.pixelColor(197, Y), Case.Fill) << "text clipped 4 pixels from the right";
            }
        }
    }
}

TEST(CalendarViewChoice, DarkFlagSetsControlAndListColours)
{
    TCalendarViewChoice Choice;
    Choice.addItems({QStringLiteral("Day"), QStringLiteral("Week")});
    Choice.SetDarkMode(true);
    EXPECT_TRUE(Choice.DarkMode);
    EXPECT_EQ(Choice.palette().color(QPalette::Button), CalendarDarkSecondaryColor());
    EXPECT_EQ(Choice.palette().color(QPalette::ButtonText), CalendarDarkTextColor());
    // The drop-down list is a widget of its own with its own palette, so the dark flag has to
    // reach it separately from the closed control.
    EXPECT_EQ(Choice.view()->palette().color(QPalette::Base), CalendarDarkSecondaryColor());
    Choice.SetDarkMode(false);
    EXPECT_EQ(Choice.palette().color(QPalette::Button), CalendarWhite());
    EXPECT_EQ(Choice.view()->palette().color(QPalette::Text), CalendarLightTextColor());
}

TEST(CalendarScrollBox, ScrollRangeFollowsTheChildren)
{
    TCalendarScrollBox Box;
    Box.resize(200, 100);
    Box.show();
    auto *Child = new QWidget(Box.Client());
    Child->setGeometry(10, 12, 150, 400);
    Child->show();
    Box.UpdateScrollRange();
    // The client ends at the bottom of the child, 12 + 400 = 412, which is more than the 100 pixel
    // box can show, so there is something to scroll.
    EXPECT_EQ(Box.Client()->height(), 412);
    EXPECT_GT(Box.verticalScrollBar()->maximum(), 0);
    Child->setGeometry(10, 12, 150, 20);
    // The range is brought up to date by an explicit call after the child has changed. The child
    // now ends at 12 + 20 = 32, but the client does not shrink below the visible height, and the
    // scroll maximum returns to 0.
    Box.UpdateScrollRange();
    EXPECT_EQ(Box.Client()->height(), Box.ClientHeight());
    EXPECT_EQ(Box.verticalScrollBar()->maximum(), 0);
}
