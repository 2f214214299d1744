// The in-process drag controller on real widgets: a drag reports start, drag-over on the
// widget under the mouse, the drop and the end, and never clicks its source; releasing over no
// target, Escape and a vanished source end the drag without a drop; a short press is a click.

#include "uSidebarButton.h"
#include "uSidebarDrag.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds a small sidebar with three draggable buttons and one plain one, wires the drag
// controller's callbacks to a text log and drives it with synthetic mouse events. The tests press,
// move and release through helpers that take window coordinates, then compare Log with the exact
// callback order and Clicks with the clicks that got through. GoogleTest makes a new fixture for
// each test, so a test may replace a callback or delete a button without affecting the next one.
// Within one test, Log has to be cleared between drags.
class SidebarDragTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = std::make_unique<QWidget>();
        Window->resize(300, 400);
        Panel = new QWidget(Window.get());
        Panel->setGeometry(0, 0, 80, 400);
        Content = new QWidget(Panel);
        Content->setGeometry(0, 0, 80, 300);
        // A step of 64 leaves 4 pixels between buttons: they cover y 4 to 63, 68 to 127 and 132 to
        // 191. The y values expected in the logs are window y minus these tops.
        for (int i = 0; i < 3; ++i) {
            auto *Button = new TSidebarButton(Content);
            Button->setGeometry(10, 4 + i * 64, 60, 60);
            Button->OnClick = [this, i] { Clicks.push_back(i); };
            Buttons.push_back(Button);
        }
        // Inside the panel but without drag handlers, like the calendar button.
        Other = new TSidebarButton(Content);
        Other->setGeometry(10, 200, 60, 60);
        Drag.OnStartDrag = [this](QWidget *Source) { Log.push_back("start " + Name(Source)); };
        // Returning true accepts the drop. Pos is relative to the target, not to the source or the
        // window.
        Drag.OnDragOver = [this](QWidget *Sender, QWidget *Source, QPoint Pos) {
            Log.push_back("over " + Name(Sender) + " " + std::to_string(Pos.y()));
            return true;
        };
        Drag.OnDragDrop = [this](QWidget *Sender, QWidget *Source, QPoint Pos) {
            Log.push_back("drop " + Name(Sender) + " " + std::to_string(Pos.y()));
        };
        Drag.OnEndDrag = [this](QWidget *Source) { Log.push_back("end " + Name(Source)); };
        for (TSidebarButton *Button : Buttons) {
            Drag.AddSource(Button);
            Drag.AddTarget(Button);
        }
        // Content covers the top 300 pixels of the panel, so it, not Panel, is the widget found
        // under the mouse there. Naming it here makes those hits count for the panel. Both start
        // at (0, 0), so y is the same in either.
        Drag.AddTarget(Panel, {Content});
        Window->show();
        // Targets are looked up by position on screen, so the window has to be up before any mouse
        // event. A failed assertion here also skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    std::string Name(QWidget *Widget) const
    {
        // Tested before the loop, because Buttons can hold a null entry once a test has deleted a
        // button, and null would match it.
        if (!Widget)
            return "none";
        for (size_t i = 0; i < Buttons.size(); ++i)
            if (Buttons[i] == Widget)
                return "button" + std::to_string(i);
        return Widget == Panel ? "panel" : "other";
    }

    // Mouse events as the grabbing source receives them, at points of the window.
    void Press(QWidget *Source, QPoint At)
    {
        // The point may lie outside the source: window (40, 100) is (30, 96) in button 0, which is
        // only 60 high. This is how a widget holding the mouse grab sees a drag that has left it.
        QTest::mousePress(Source, Qt::LeftButton, {}, Source->mapFrom(Window.get(), At));
    }
    void Move(QWidget *Source, QPoint At) { QTest::mouseMove(Source, Source->mapFrom(Window.get(), At)); }
    void Release(QWidget *Source, QPoint At)
    {
        QTest::mouseRelease(Source, Qt::LeftButton, {}, Source->mapFrom(Window.get(), At));
    }

    // Owns the widgets through Qt's parent chain; the raw pointers below do not. Being declared
    // before Drag, it is destroyed after it, so the widgets outlive the controller.
    std::unique_ptr<QWidget> Window;
    QWidget *Panel = nullptr;
    QWidget *Content = nullptr;
    std::vector<TSidebarButton *> Buttons;
    TSidebarButton *Other = nullptr;
    TSidebarDragController Drag;
    std::vector<std::string> Log;
    std::vector<int> Clicks;
};

// The release point differs from the last move on purpose: the release must itself report a
// drag-over on button 2 (150 - 132 = 18) before the drop, rather than drop on the panel that was
// last hovered.
TEST_F(SidebarDragTest, ADragReportsTheWidgetUnderTheMouseAndDropsWithoutAClick)
{
    TSidebarButton *Source = Buttons[0];
    Press(Source, QPoint(40, 30));
    Move(Source, QPoint(40, 32)); // within the drag distance: nothing yet
    EXPECT_TRUE(Log.empty());
    Move(Source, QPoint(40, 100)); // over button 1, 32 pixels into it
    EXPECT_TRUE(Drag.IsDragging());
    Move(Source, QPoint(5, 180)); // beside the buttons: the panel's content counts as the panel
    Release(Source, QPoint(40, 150));
    const std::vector<std::string> Expected = {"start button0",   "over button1 32", "over panel 180",
                                               "over button2 18", "drop button2 18", "end button0"};
    EXPECT_EQ(Log, Expected);
    EXPECT_TRUE(Clicks.empty());
    EXPECT_FALSE(Drag.IsDragging());
    EXPECT_FALSE(Source->isDown());
    EXPECT_FALSE(Source->Down());
}

// Each case first hovers button 0 (20 - 4 = 16), so a target is set and must be forgotten when the
// mouse leaves it. The plain button is a child of Content, yet it does not count as the panel:
// only the widgets named in AddTarget do.
TEST_F(SidebarDragTest, ReleasingOverNoTargetEndsWithoutADrop)
{
    struct TCase {
        const char *Name;
        QPoint At;
    };
    // Outside the sidebar (the window's own area is no target) and over a button of the
    // sidebar that takes no drops.
    const TCase Cases[] = {{"outside", QPoint(200, 100)},
                           {"other button", QPoint(40, 230)},
                           {"outside the window", QPoint(500, 100)}};
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Log.clear();
        TSidebarButton *Source = Buttons[1];
        Press(Source, QPoint(40, 90));
        Move(Source, QPoint(40, 20));
        Move(Source, Case.At);
        Release(Source, Case.At);
        const std::vector<std::string> Expected = {"start button1", "over button0 16", "end button1"};
        EXPECT_EQ(Log, Expected);
        // The drag cursor must be taken off the source again, whatever way the drag ends.
        EXPECT_EQ(Source->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_TRUE(Clicks.empty());
}

TEST_F(SidebarDragTest, EscapeOrAVanishingSourceCancelsTheDrag)
{
    TSidebarButton *Source = Buttons[2];
    Press(Source, QPoint(40, 150));
    Move(Source, QPoint(40, 40));
    // The key goes to the window, not to the source, so the controller has to notice it without
    // the source having focus.
    QTest::keyClick(Window.get(), Qt::Key_Escape);
    EXPECT_FALSE(Drag.IsDragging());
    // The button is still held when Escape ends the drag. This late release must add neither a
    // second end nor a click.
    Release(Source, QPoint(40, 40));
    const std::vector<std::string> Expected = {"start button2", "over button0 36", "end button2"};
    EXPECT_EQ(Log, Expected);

    Log.clear();
    Press(Source, QPoint(40, 150));
    Move(Source, QPoint(40, 40));
    // No release follows here; hiding the source alone has to end the drag.
    Source->hide();
    EXPECT_FALSE(Drag.IsDragging());
    EXPECT_EQ(Log.back(), "end button2");

    Log.clear();
    TSidebarButton *Doomed = Buttons[0];
    Press(Doomed, QPoint(40, 30));
    Move(Doomed, QPoint(40, 100));
    delete Doomed;
    Buttons[0] = nullptr;
    EXPECT_FALSE(Drag.IsDragging());
    // The end is still reported for a deleted source, but with a null pointer, so a handler must
    // not rely on getting a widget.
    EXPECT_EQ(Log.back(), "end none");
    EXPECT_TRUE(Clicks.empty());
    QTest::mouseRelease(Window.get(), Qt::LeftButton);
}

TEST_F(SidebarDragTest, AShortPressIsAClick)
{
    TSidebarButton *Source = Buttons[1];
    Press(Source, QPoint(40, 90));
    Move(Source, QPoint(41, 91));
    Release(Source, QPoint(41, 91));
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Clicks, std::vector<int>{1});
}

// The new handler accepts the panel only. Button 1 is asked twice, once for the move and once more
// for the release, and the second refusal is what keeps the drop out of the log.
TEST_F(SidebarDragTest, ARefusingTargetGetsNoDrop)
{
    Drag.OnDragOver = [this](QWidget *Sender, QWidget *, QPoint) {
        Log.push_back("over " + Name(Sender));
        return Sender == Panel;
    };
    TSidebarButton *Source = Buttons[0];
    Press(Source, QPoint(40, 30));
    Move(Source, QPoint(40, 100));
    EXPECT_EQ(Source->cursor().shape(), Qt::ForbiddenCursor);
    Release(Source, QPoint(40, 100));
    const std::vector<std::string> Expected = {"start button0", "over button1", "over button1",
                                               "end button0"};
    EXPECT_EQ(Log, Expected);
}
} // namespace
