// The sidebar in the real main window (offscreen, services not started): the four bar positions,
// resizing with the grip, reordering by dragging a button (dropped and cancelled), width,
// position and order surviving a restart, badges from the main timer's poll, both palettes with
// pixel probes, and the Services menu's entries. With QUILLORA_SHOT_DIR set it saves pictures
// of the window in the four positions.

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "TestFolder.h"
#include "WindowTestFixture.h"
#include "uAppTheme.h"
#include "uMainForm.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uSidebarDrag.h"
#include "uCustomServiceIcon.h"
#include "uServiceRegistry.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{
const QColor DarkBar(8, 19, 34);
const QColor LightBar(242, 239, 231);
const QColor Tile(45, 103, 169);
const QColor Accent(112, 175, 255);
const QColor BadgeRed(224, 52, 52);
const QColor MediaRed(218, 51, 47);

// Five services; "whatsapp-d" shows a dot, "zoho-e" has its camera on in the badge tests.
const char *const FiveServices = "[services]\nversion=1\ncount=5\n"
                                 "id0=gmail-a\nid1=slack-b\nid2=outlookcom-c\nid3=whatsapp-d\nid4=zoho-e\n"
                                 "[service-gmail-a]\nprovider=gmail\n"
                                 "[service-slack-b]\nprovider=slack\n"
                                 "[service-outlookcom-c]\nprovider=outlookcom\n"
                                 "[service-whatsapp-d]\nprovider=whatsapp\n"
                                 "[service-zoho-e]\nprovider=zoho\n"
                                 "[whatsapp-d]\nunread_style=dot\n";

::testing::AssertionResult Near(const QImage &Image, QPoint At, const QColor &Expected, int Tolerance = 0)
{
    const QColor Got = Image.pixelColor(At);
    if (std::abs(Got.red() - Expected.red()) <= Tolerance &&
        std::abs(Got.green() - Expected.green()) <= Tolerance &&
        std::abs(Got.blue() - Expected.blue()) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << At.x() << ", " << At.y() << ") is " << Got.red() << "," << Got.green() << ","
           << Got.blue() << ", expected " << Expected.red() << "," << Expected.green() << ","
           << Expected.blue();
}

class SidebarWindowTest : public TWindowTest
{
protected:
    // A shown window whose timer does not run (the tests tick it themselves).
    std::unique_ptr<TContainerForm> Open()
    {
        auto Form = std::make_unique<TContainerForm>();
        Form->MainTimer->stop();
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        return Form;
    }
};

QRect InPanel(const TContainerForm &Form, const QWidget *Widget)
{
    return QRect(Widget->mapTo(Form.SidebarPanel, QPoint(0, 0)), Widget->size());
}

// The service indices of the visible buttons, in the order they are placed along the bar.
std::vector<int> PlacedOrder(const TContainerForm &Form)
{
    std::vector<std::pair<int, int>> Placed;
    for (std::size_t i = 0; i < Form.SidebarButtons.size(); ++i)
        if (TSidebarButton *Button = Form.SidebarButtons[i];
            Button && Button->isVisibleTo(Form.SidebarContent))
            Placed.emplace_back(Form.BarPosition <= 1 ? Button->y() : Button->x(), static_cast<int>(i));
    std::sort(Placed.begin(), Placed.end());
    std::vector<int> Result;
    for (const auto &Entry : Placed)
        Result.push_back(Entry.second);
    return Result;
}

struct TPositionCase {
    int Position;
    const char *Name;
    // The bar within the central widget (W x H), and where the grip and the bottom panel sit in it.
    std::function<QRect(int W, int H)> Bar;
    std::function<QRect(int W, int H)> Grip;
    std::function<QRect(int W, int H)> Bottom;
    Qt::CursorShape GripCursor;
};

std::vector<TPositionCase> PositionCases()
{
    return {
        // Panels dock top and bottom first, then left and right: a left or right grip runs along
        // the scroll box only, a top or bottom grip along the whole bar.
        {0, "left", [](int, int H) { return QRect(0, 0, 75, H); },
         [](int, int H) { return QRect(68, 0, 7, H - 240); },
         [](int, int H) { return QRect(0, H - 240, 75, 240); }, Qt::SplitHCursor},
        {1, "right", [](int W, int H) { return QRect(W - 75, 0, 75, H); },
         [](int, int H) { return QRect(0, 0, 7, H - 240); },
         [](int, int H) { return QRect(0, H - 240, 75, 240); }, Qt::SplitHCursor},
        {2, "top", [](int W, int) { return QRect(0, 0, W, 75); },
         [](int W, int) { return QRect(0, 68, W, 7); }, [](int W, int) { return QRect(W - 240, 0, 240, 68); },
         Qt::SplitVCursor},
        {3, "bottom", [](int W, int H) { return QRect(0, H - 75, W, 75); },
         [](int W, int) { return QRect(0, 0, W, 7); }, [](int W, int) { return QRect(W - 240, 7, 240, 68); },
         Qt::SplitVCursor},
    };
}

// Checks the whole bar for its position at thickness 75: panels, the service buttons (service
// 2 hibernated), the calendar's place and the fixed buttons.
void ExpectBarLayout(const TContainerForm &Form, const TPositionCase &Case)
{
    SCOPED_TRACE(Case.Name);
    const int W = Form.centralWidget()->width();
    const int H = Form.centralWidget()->height();
    const bool Vertical = Case.Position <= 1;
    EXPECT_EQ(Form.SidebarPanel->geometry(), Case.Bar(W, H));
    EXPECT_EQ(Form.ResizeGrip->geometry(), Case.Grip(W, H));
    EXPECT_EQ(Form.ResizeGrip->cursor().shape(), Case.GripCursor);
    EXPECT_EQ(Form.SidebarBottomPanel->geometry(), Case.Bottom(W, H));
    EXPECT_EQ(Form.SidebarScrollBox->horizontalScrollBarPolicy(),
              Vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    EXPECT_EQ(Form.SidebarScrollBox->verticalScrollBarPolicy(),
              Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    auto Along = [&](int Start, int Length) {
        return Vertical ? QRect(7, Start, 60, Length) : QRect(Start, 7, Length, 60);
    };
    // Order 4, 0, 2 (hibernated), 1, 3: the buttons close up behind the hidden one.
    const int Expected[] = {4, 0, 1, 3};
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(InPanel(Form, Form.SidebarButtons[Expected[d]]), Along(4 + d * 64, 60)) << "place " << d;
    EXPECT_FALSE(Form.SidebarButtons[2]->isVisibleTo(Form.SidebarPanel));
    EXPECT_EQ(InPanel(Form, Form.CalendarButton), Along(4 + 4 * 64, 60));
    const QRect Bottom = Case.Bottom(W, H);
    const int End = Vertical ? Bottom.top() : Bottom.left();
    const TSidebarButton *Fixed[] = {Form.HibernatedButton, Form.MuteButton, Form.AddButton,
                                     Form.SettingsButton};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(InPanel(Form, Fixed[k]), Along(End + k * 60, 60)) << "fixed button " << k;
}

TEST_F(SidebarWindowTest, TheBarSitsOnEachEdgeWithItsButtonsInPlace)
{
    const std::string Services = std::string(FiveServices) + "[outlookcom-c]\nhibernated=1\n";
    for (const TPositionCase &Case : PositionCases()) {
        // As saved ...
        Seed(Services + "[sidebar]\norder=zoho-e,gmail-a,outlookcom-c,slack-b,whatsapp-d\nposition=" +
             std::to_string(Case.Position) + "\n");
        auto Form = Open();
        EXPECT_EQ(Form->BarPosition, Case.Position);
        ExpectBarLayout(*Form, Case);
        // ... and chosen while the window is open, from every other position.
        for (const TPositionCase &Other : PositionCases()) {
            Form->ChangeBarPosition(Other.Position);
            EXPECT_EQ(Value("sidebar", "position"), std::to_string(Other.Position));
            ExpectBarLayout(*Form, Other);
        }
    }
    // A choice outside the four positions means left.
    auto Form = Open();
    Form->ChangeBarPosition(7);
    EXPECT_EQ(Form->BarPosition, 0);
    EXPECT_EQ(Value("sidebar", "position"), "0");
}

TEST_F(SidebarWindowTest, TheGripResizesTowardsTheWindowAndSavesOnRelease)
{
    struct TCase {
        int Position;
        std::vector<int> Moves; // where the mouse is, from where it was pressed, across the bar
        std::vector<int> Widths;
    };
    // The bar's inner edge follows the mouse: left and top bars grow as the mouse moves right
    // (down), right and bottom bars as it moves left (up). Always within 55..75.
    const TCase Cases[] = {
        {0, {-7, -20, 6, 30}, {58, 55, 71, 75}},
        {1, {-7, 20, 4, -30}, {72, 55, 61, 75}},
        {2, {-2, 40, -10, 3}, {63, 75, 55, 68}},
        {3, {10, -2, -40, 0}, {55, 67, 75, 65}},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Position);
        Seed(std::string(FiveServices) + "[sidebar]\nposition=" + std::to_string(Case.Position) +
             "\nwidth=65\n");
        auto Form = Open();
        QWidget *Grip = Form->ResizeGrip;
        auto At = [&](int Coordinate) {
            return Case.Position <= 1 ? QPoint(Coordinate, 200) : QPoint(200, Coordinate);
        };
        // Only the left button resizes.
        QTest::mousePress(Grip, Qt::RightButton, {}, At(3));
        QTest::mouseMove(Grip, At(-20));
        QTest::mouseRelease(Grip, Qt::RightButton, {}, At(-20));
        EXPECT_EQ(Form->SidebarWidth, 65);

        QTest::mousePress(Grip, Qt::LeftButton, {}, At(3));
        EXPECT_TRUE(Form->Resizing);
        const QPoint Pressed = Grip->mapToGlobal(At(3));
        for (std::size_t k = 0; k < Case.Moves.size(); ++k) {
            // The grip moves with the edge, so the mouse is given on the screen.
            const QPoint Global =
                Pressed + (Case.Position <= 1 ? QPoint(Case.Moves[k], 0) : QPoint(0, Case.Moves[k]));
            const int Before = Form->SidebarWidth;
            QTest::mouseMove(Grip, Grip->mapFromGlobal(Global));
            const int Expected = Case.Widths[k];
            EXPECT_EQ(Form->SidebarWidth, Expected) << "move " << k;
            EXPECT_EQ(Case.Position <= 1 ? Form->SidebarPanel->width() : Form->SidebarPanel->height(),
                      Expected);
            EXPECT_EQ(Form->SidebarButtons[0]->size(), QSize(Expected - 15, Expected - 15));
            EXPECT_EQ(Form->SettingsButton->size(), QSize(Expected - 15, Expected - 15));
            EXPECT_EQ(Form->SidebarButtons[1]->pos(),
                      Case.Position <= 1 ? QPoint(Form->SidebarButtons[0]->x(), 4 + Expected - 11)
                                         : QPoint(4 + Expected - 11, Form->SidebarButtons[0]->y()));
            // Saved only when the button goes up.
            EXPECT_EQ(Value("sidebar", "width"), "65") << Before;
        }
        QTest::mouseRelease(Grip, Qt::LeftButton, {}, At(3));
        EXPECT_FALSE(Form->Resizing);
        EXPECT_EQ(Value("sidebar", "width"), std::to_string(Case.Widths.back()));
        // Moving after the release changes nothing.
        QTest::mouseMove(Grip, At(30));
        EXPECT_EQ(Form->SidebarWidth, Case.Widths.back());
    }
}

class SidebarDragWindowTest : public SidebarWindowTest
{
protected:
    std::unique_ptr<TContainerForm> Form;
    QPoint LastGlobal;

    void OpenFive(int Position, const std::string &Extra = "")
    {
        Seed(std::string(FiveServices) + Extra +
             "[sidebar]\norder=gmail-a,slack-b,outlookcom-c,whatsapp-d,zoho-e\n" +
             "position=" + std::to_string(Position) + "\n");
        Form = Open();
    }
    // The middle of place Slot along the bar, on the screen.
    QPoint SlotCentre(int Slot) const
    {
        const int Along = 4 + Slot * 64 + 30;
        const int Cross = Form->BarPosition <= 1 ? Form->CalendarButton->x() : Form->CalendarButton->y();
        return Form->SidebarContent->mapToGlobal(Form->BarPosition <= 1 ? QPoint(Cross + 30, Along)
                                                                        : QPoint(Along, Cross + 30));
    }
    QPoint WorkspaceCentre() const
    {
        return Form->WorkspacePanel->mapToGlobal(Form->WorkspacePanel->rect().center());
    }
    // The mouse, as the pressed button receives it.
    void Press(TSidebarButton *Button)
    {
        LastGlobal = Button->mapToGlobal(QPoint(30, 30));
        QTest::mousePress(Button, Qt::LeftButton, {}, QPoint(30, 30));
    }
    void MoveTo(TSidebarButton *Button, QPoint Global)
    {
        LastGlobal = Global;
        QTest::mouseMove(Button, Button->mapFromGlobal(Global));
    }
    void Release(TSidebarButton *Button)
    {
        QTest::mouseRelease(Button, Qt::LeftButton, {}, Button->mapFromGlobal(LastGlobal));
    }
};

TEST_F(SidebarDragWindowTest, DroppingAButtonReordersLiveAndSavesOnlyTheOrder)
{
    for (const int Position : {0, 1, 2, 3}) {
        SCOPED_TRACE(Position);
        OpenFive(Position);
        const std::string ServicesBefore = Value("services", "id0") + Value("services", "id1");
        TSidebarButton *Gmail = Form->SidebarButtons[0];
        int Clicks = 0;
        Gmail->OnClick = [&Clicks] { ++Clicks; };
        Press(Gmail);
        MoveTo(Gmail, SlotCentre(1));
        EXPECT_TRUE(Form->Dragging);
        EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{1, 0, 2, 3, 4}));
        MoveTo(Gmail, SlotCentre(3));
        EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{1, 2, 3, 0, 4}));
        // The button sits under the mouse; nothing is saved yet.
        EXPECT_TRUE(Gmail->geometry().contains(Form->SidebarContent->mapFromGlobal(SlotCentre(3))));
        EXPECT_EQ(Value("sidebar", "order"), "gmail-a,slack-b,outlookcom-c,whatsapp-d,zoho-e");
        // Past the last button: the last place.
        MoveTo(Gmail, SlotCentre(6));
        EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{1, 2, 3, 4, 0}));
        MoveTo(Gmail, SlotCentre(2));
        Release(Gmail);
        EXPECT_FALSE(Form->Dragging);
        EXPECT_EQ(Form->Order, (TServiceOrder{1, 2, 0, 3, 4}));
        EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{1, 2, 0, 3, 4}));
        EXPECT_EQ(Value("sidebar", "order"), "slack-b,outlookcom-c,gmail-a,whatsapp-d,zoho-e");
        EXPECT_EQ(Value("services", "id0") + Value("services", "id1"), ServicesBefore);
        // A drag is no click; the Services menu follows the new order.
        EXPECT_EQ(Clicks, 0);
        EXPECT_EQ(Form->ServicesMenuEntries().front().Name, "Slack");
        Form.reset();
    }
}

TEST_F(SidebarDragWindowTest, ADragThatEndsOutsideTheBarRestoresTheOrder)
{
    struct TCase {
        const char *Name;
        bool Escape;
    };
    for (const TCase &Case : {TCase{"released over the workspace", false}, TCase{"escape", true}}) {
        SCOPED_TRACE(Case.Name);
        OpenFive(0);
        TSidebarButton *Zoho = Form->SidebarButtons[4];
        Press(Zoho);
        MoveTo(Zoho, SlotCentre(1));
        EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{0, 4, 1, 2, 3}));
        if (Case.Escape)
            QTest::keyClick(Form.get(), Qt::Key_Escape);
        else
            MoveTo(Zoho, WorkspaceCentre());
        Release(Zoho);
        EXPECT_FALSE(Form->Dragging);
        EXPECT_EQ(Form->Order, (TServiceOrder{0, 1, 2, 3, 4}));
        EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(Value("sidebar", "order"), "gmail-a,slack-b,outlookcom-c,whatsapp-d,zoho-e");
        EXPECT_FALSE(Zoho->Down());
        Form.reset();
    }
}

TEST_F(SidebarDragWindowTest, DragPlacesCountOnlyShownButtonsAndTheCalendarTakesNoDrops)
{
    // Slack hibernated: the shown order is gmail, outlook, whatsapp, zoho.
    OpenFive(2, "[slack-b]\nhibernated=1\n");
    TSidebarButton *Zoho = Form->SidebarButtons[4];
    Press(Zoho);
    MoveTo(Zoho, SlotCentre(1)); // the second shown place: where outlook was
    EXPECT_EQ(Form->Order, (TServiceOrder{0, 1, 4, 2, 3}));
    EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{0, 4, 2, 3}));
    // The calendar button follows the last shown button and takes no drop.
    Form->CalendarButton->show();
    Form->PositionServices();
    MoveTo(Zoho, Form->CalendarButton->mapToGlobal(QPoint(30, 30)));
    Release(Zoho);
    EXPECT_EQ(Form->Order, (TServiceOrder{0, 1, 2, 3, 4}));
    EXPECT_EQ(Value("sidebar", "order"), "gmail-a,slack-b,outlookcom-c,whatsapp-d,zoho-e");
}

TEST_F(SidebarDragWindowTest, AScrolledBarDropsWhereTheMouseIs)
{
    // Twelve services overflow a left bar: the scroll box scrolls.
    std::string Text = "[services]\nversion=1\ncount=12\n";
    for (int i = 0; i < 12; ++i)
        Text += "id" + std::to_string(i) + "=slack-" + std::to_string(i) + "\n";
    for (int i = 0; i < 12; ++i)
        Text += "[service-slack-" + std::to_string(i) + "]\nprovider=slack\n";
    Seed(Text);
    Form = Open();
    QScrollBar *Bar = Form->SidebarScrollBox->verticalScrollBar();
    ASSERT_GT(Bar->maximum(), 0);
    Bar->setValue(Bar->maximum());
    TSidebarButton *Last = Form->SidebarButtons[11];
    ASSERT_TRUE(Form->SidebarScrollBox->viewport()->rect().contains(
        Last->mapTo(Form->SidebarScrollBox->viewport(), QPoint(30, 30))));
    Press(Last);
    // Into the gap just above the seventh place: the scroll box itself is under the mouse.
    const QPoint Gap = Form->SidebarContent->mapToGlobal(QPoint(30, 4 + 6 * 64 - 2));
    QPoint Local;
    MoveTo(Last, Gap);
    EXPECT_EQ(Form->SidebarDrag->TargetAt(Gap, Local), Form->SidebarScrollBox);
    Release(Last);
    EXPECT_EQ(Form->Order, (TServiceOrder{0, 1, 2, 3, 4, 11, 5, 6, 7, 8, 9, 10}));
}

TEST_F(SidebarDragWindowTest, OrderWidthAndPositionSurviveARestart)
{
    OpenFive(1);
    TSidebarButton *Whatsapp = Form->SidebarButtons[3];
    Press(Whatsapp);
    MoveTo(Whatsapp, SlotCentre(0));
    Release(Whatsapp);
    QWidget *Grip = Form->ResizeGrip;
    QTest::mousePress(Grip, Qt::LeftButton, {}, QPoint(3, 100));
    QTest::mouseMove(Grip, QPoint(13, 100)); // a right bar narrows when its grip moves right
    QTest::mouseRelease(Grip, Qt::LeftButton, {}, QPoint(13, 100));
    ASSERT_EQ(Form->SidebarWidth, 65);
    Form->ChangeBarPosition(3);
    Form.reset();

    Form = Open();
    EXPECT_EQ(Form->BarPosition, 3);
    EXPECT_EQ(Form->SidebarWidth, 65);
    EXPECT_EQ(Form->Order, (TServiceOrder{3, 0, 1, 2, 4}));
    EXPECT_EQ(PlacedOrder(*Form), (std::vector<int>{3, 0, 1, 2, 4}));
    const int H = Form->centralWidget()->height();
    EXPECT_EQ(Form->SidebarPanel->geometry(), QRect(0, H - 65, Form->centralWidget()->width(), 65));
    EXPECT_EQ(Form->SidebarButtons[3]->size(), QSize(50, 50));
    EXPECT_EQ(InPanel(*Form, Form->SidebarButtons[0]), QRect(4 + 54, 7, 50, 50));
}

// ---------------------------------------------------------------------------------------------
// Badges, palettes and pictures

// Lets the main timer poll the views once: counts 3 (gmail), 1234 (outlook), 5 as a dot
// (whatsapp), 42 and a camera (zoho); slack reports none.
void PollBadges(TContainerForm &Form)
{
    Form.Started = true;
    Form.Views[0]->UnreadCount = 3;
    Form.Views[2]->UnreadCount = 1234;
    Form.Views[3]->UnreadCount = 5;
    Form.Views[4]->UnreadCount = 42;
    Form.Views[4]->MediaCaptureState = 2;
    Form.OnTick();
}

TEST_F(SidebarWindowTest, BadgesFromThePollInBothPalettes)
{
    for (const bool Dark : {false, true}) {
        SCOPED_TRACE(Dark ? "dark" : "light");
        const QColor Back = Dark ? DarkBar : LightBar;
        Seed(std::string(FiveServices) + "[zarvo-calendar]\ndark_mode=" + (Dark ? "1" : "0") + "\n");
        auto Form = Open();
        EXPECT_EQ(AppDarkMode, Dark);
        PollBadges(*Form);
        EXPECT_EQ(Form->SidebarButtons[2]->BadgeCount, 1234);
        EXPECT_EQ(Form->SidebarButtons[4]->MediaState, 2);
        const QImage Bar = Form->SidebarPanel->grab().toImage();
        auto At = [&](int Service, int X, int Y) {
            return Form->SidebarButtons[Service]->mapTo(Form->SidebarPanel, QPoint(X, Y));
        };
        // The bar itself: grip, the gap between two buttons, the bottom panel.
        EXPECT_TRUE(Near(Bar, QPoint(71, 300), Back));
        EXPECT_TRUE(Near(Bar, QPoint(30, 66), Back));
        EXPECT_TRUE(Near(Bar, QPoint(3, Form->SidebarPanel->height() - 5), Back));
        // The first service is shown: its button is pressed.
        EXPECT_TRUE(Form->SidebarButtons[0]->Down());
        EXPECT_TRUE(Near(Bar, At(0, 1, 30), Accent));
        EXPECT_TRUE(Near(Bar, At(1, 1, 30), Back));
        // The providers' icons from the asset folder (their tile colours; gmail drawn from its
        // SVG file by the SVG library), and the settings button's own grey icon.
        const QColor Icons[5] = {QColor(0xea, 0x43, 0x35), QColor(0x4a, 0x15, 0x4b), QColor(0x00, 0x78, 0xd4),
                                 QColor(0x25, 0xd3, 0x66), QColor(0xe4, 0x25, 0x27)};
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(Near(Bar, At(i, 12, 47), Icons[i], 8)) << i;
        EXPECT_TRUE(Near(Bar, Form->SettingsButton->mapTo(Form->SidebarPanel, QPoint(12, 47)),
                         QColor(0x5b, 0x64, 0x72), 8));
        // Number badges at the top right corner, a dot for whatsapp, none for slack.
        // (probed above the text, which starts 5 pixels down)
        EXPECT_TRUE(Near(Bar, At(0, 60 - 18 - 1 + 9, 3), BadgeRed));
        EXPECT_TRUE(Near(Bar, At(2, 60 - 20, 3), BadgeRed)); // "1234" is wider than 18
        EXPECT_TRUE(Near(Bar, At(0, 60 - 20, 7), Icons[0], 8));
        EXPECT_TRUE(Near(Bar, At(3, 60 - 7, 7), BadgeRed, 10));
        EXPECT_TRUE(Near(Bar, At(3, 60 - 20, 10), Icons[3], 8));
        EXPECT_TRUE(Near(Bar, At(1, 60 - 5, 10), Back));
        EXPECT_TRUE(Near(Bar, At(1, 60 - 10, 10), Icons[1], 8));
        // The camera dot of zoho.
        EXPECT_TRUE(Near(Bar, At(4, 8, 8), MediaRed));
        EXPECT_FALSE(Near(Bar, At(1, 8, 8), MediaRed, 40));
    }
}

TEST_F(SidebarWindowTest, SwitchingThePaletteRecoloursTheBarAndTheSettingsPage)
{
    Seed(FiveServices);
    auto Form = Open();
    // A view choice of the calendar settings follows the palette too.
    auto *Choice = new TCalendarViewChoice(Form->CalendarOptionsBox->widget());
    QLabel *Services = nullptr;
    QLabel *Title = nullptr;
    for (QLabel *Label : Form->SettingsNavigation->findChildren<QLabel *>()) {
        if (Label->text() == QStringLiteral("Services"))
            Services = Label;
        if (Label->text() == QStringLiteral("Settings"))
            Title = Label;
    }
    ASSERT_TRUE(Services && Title);
    struct TCase {
        bool Dark;
        QColor Bar;
        QColor Background;
        QColor Navigation;
        QColor Link;
        QColor Text;
    };
    const TCase Cases[] = {
        {true, DarkBar, QColor(12, 25, 42), QColor(10, 20, 35), QColor(160, 205, 255), QColor(255, 255, 255)},
        {false, LightBar, QColor(242, 239, 231), QColor(235, 232, 224), QColor(36, 91, 166),
         QColor(30, 43, 59)},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Dark);
        Form->DarkMode = Case.Dark;
        Form->ApplySidebarTheme();
        EXPECT_EQ(AppDarkMode, Case.Dark);
        EXPECT_EQ(Form->SidebarPanel->palette().color(QPalette::Window), Case.Bar);
        EXPECT_EQ(Form->WorkspaceToolbar->Color, Case.Bar);
        EXPECT_TRUE(Near(Form->SidebarPanel->grab().toImage(), QPoint(71, 300), Case.Bar));
        EXPECT_EQ(Form->SettingsNavigation->palette().color(QPalette::Window), Case.Navigation);
        EXPECT_EQ(Form->AppearancePanel->palette().color(QPalette::Window), Case.Background);
        EXPECT_EQ(Services->palette().color(QPalette::WindowText), Case.Link);
        EXPECT_EQ(Title->palette().color(QPalette::WindowText), Case.Text);
        EXPECT_EQ(Form->DarkModeCheck->palette().color(QPalette::WindowText), Case.Text);
        EXPECT_EQ(Choice->DarkMode, Case.Dark);
        // Its list keeps the colours the choice gave it.
        EXPECT_EQ(Choice->view()->palette().color(QPalette::Window),
                  Choice->palette().color(QPalette::Window));
    }
}

TEST_F(SidebarWindowTest, TheServicesMenuFollowsTheSidebarAndSelects)
{
    Seed(std::string(FiveServices) + "[slack-b]\nhibernated=1\n[outlookcom-c]\nactive=0\n" +
         "[sidebar]\norder=zoho-e,slack-b,outlookcom-c,gmail-a,whatsapp-d\n");
    auto Form = Open();
    const TMacServiceMenuEntries Expected = {
        {"Zoho Mail", 4, false}, {"Slack", 1, true}, {"Gmail", 0, false}, {"WhatsApp", 3, false}};
    EXPECT_EQ(Form->ServicesMenuEntries(), Expected);
    Form->MacServiceSelected(3, false);
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->Sheets[3]);
    EXPECT_TRUE(Form->SidebarButtons[3]->Down());
    Form->MacServiceSelected(99, false); // no such service: nothing
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->Sheets[3]);
    Form->MacAddService();
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->SettingsSheet);
    EXPECT_TRUE(Form->AddServicePanel->isVisible());
    EXPECT_TRUE(Form->SettingsButton->Down());
    EXPECT_FALSE(Form->SidebarButtons[3]->Down());
}

// The painted window: the first service button is drawn at the start of the bar, and the bar's
// own colour (of the chosen palette) fills its free stretch after the last button. With
// QUILLORA_SHOT_DIR set, each picture is also saved there for looking at.
TEST_F(SidebarWindowTest, PicturesOfTheFourPositions)
{
    auto Check = [](TContainerForm &Form, int Thickness, bool Vertical, const QRect &Bar, bool Dark) {
        const QImage Shot = Form.centralWidget()->grab().toImage();
        // Five buttons (four services and the calendar) end 4 + 5 * 64 = 324 pixels along.
        const QPoint InBar = Vertical ? QPoint(Bar.left() + Thickness / 2, Bar.top() + 340)
                                      : QPoint(Bar.left() + 340, Bar.top() + Thickness / 2);
        const QPoint OnButton = Bar.topLeft() + QPoint(Thickness / 2, Thickness / 2);
        EXPECT_EQ(QColor(Shot.pixel(InBar)), SidebarColor(Dark)) << InBar.x() << "," << InBar.y();
        EXPECT_NE(QColor(Shot.pixel(OnButton)), SidebarColor(Dark)) << OnButton.x() << "," << OnButton.y();
    };
    for (const bool Dark : {false, true})
        for (const TPositionCase &Case : PositionCases()) {
            SCOPED_TRACE(std::string(Case.Name) + (Dark ? " dark" : " light"));
            Seed(std::string(FiveServices) + "[sidebar]\nposition=" + std::to_string(Case.Position) +
                 "\n[zarvo-calendar]\ndark_mode=" + (Dark ? "1" : "0") + "\n");
            auto Form = Open();
            PollBadges(*Form);
            QApplication::processEvents();
            Check(*Form, 75, Case.Position <= 1,
                  Case.Bar(Form->centralWidget()->width(), Form->centralWidget()->height()), Dark);
            SaveShot(*Form, (std::string("sidebar-") + Case.Name + (Dark ? "-dark" : "-light")).c_str());
        }
    // The thinnest bar.
    Seed(std::string(FiveServices) + "[sidebar]\nwidth=55\n");
    auto Form = Open();
    PollBadges(*Form);
    QApplication::processEvents();
    Check(*Form, 55, true, Form->SidebarPanel->geometry(), false);
    SaveShot(*Form, "sidebar-left-light-55");
}
// Every provider of the catalogue as a service: each button and each card of the Add Service page
// shows its provider's icon. With QUILLORA_SHOT_DIR set, the whole bar is saved in both palettes.
TEST_F(SidebarWindowTest, EveryProviderShowsItsIconOnItsButtonAndCard)
{
    for (const bool Dark : {false, true}) {
        SCOPED_TRACE(Dark ? "dark" : "light");
        std::string Text = "[services]\nversion=1\ncount=" + std::to_string(ProviderCount) + "\n";
        std::string Sections;
        for (int Provider = 0; Provider < ProviderCount; ++Provider) {
            const std::string Id = std::string(ProviderIds[Provider]) + "-" + std::to_string(Provider);
            Text += "id" + std::to_string(Provider) + "=" + Id + "\n";
            Sections += "[service-" + Id + "]\nprovider=" + ProviderIds[Provider] + "\n";
        }
        Seed(Text + Sections + "[zarvo-calendar]\ndark_mode=" + (Dark ? "1" : "0") + "\n");
        auto Form = Open();
        // (The window keeps the providers it can host; folded and legacy ones are left out.)
        ASSERT_EQ(Form->SidebarButtons.size(), Form->Accounts.size());
        for (std::size_t i = 0; i < Form->Accounts.size(); ++i) {
            EXPECT_FALSE(Form->SidebarButtons[i]->Glyph.isNull()) << Form->Accounts[i].Id;
            EXPECT_EQ(Form->SidebarButtons[i]->IconFile, Form->ServiceIconFileName(static_cast<int>(i)))
                << Form->Accounts[i].Id;
        }
        ASSERT_FALSE(Form->AddServiceCards.empty());
        for (const TServiceCard *Card : Form->AddServiceCards)
            EXPECT_FALSE(Card->Glyph.isNull()) << Card->text().toStdString();
        // The bar drawn with every icon: the first services' tile colours at their buttons.
        Form->resize(1100, 75 + ProviderCount * 64);
        QApplication::processEvents();
        const QImage Bar = Form->SidebarPanel->grab().toImage();
        EXPECT_TRUE(Near(Bar, Form->SidebarButtons[0]->mapTo(Form->SidebarPanel, QPoint(12, 47)),
                         QColor(0xea, 0x43, 0x35), 8));
        SaveShot(*Form->SidebarPanel, Dark ? "catalogue-icons-dark" : "catalogue-icons-light");
    }
}

// A custom service whose own icon file is damaged: its button keeps the caption tile, the window
// comes up, and one standard-error line names the file.
TEST_F(SidebarWindowTest, ADamagedIconFileGivesTheCaptionTileAndOneLine)
{
    Seed("[services]\nversion=1\ncount=2\nid0=custom-a\nid1=slack-b\n"
         "[service-custom-a]\nprovider=custom\n[service-slack-b]\nprovider=slack\n");
    const std::string IconFile = CustomServiceIconPath(Folder.Path() + "quillora/", "custom-a");
    ASSERT_FALSE(IconFile.empty());
    fs::create_directories(fs::path(IconFile).parent_path());
    WriteText(IconFile, "\x89PNG\r\n\x1a\n but damaged after the signature");
    testing::internal::CaptureStderr();
    auto Form = Open();
    QApplication::processEvents();
    const QImage Bar = Form->SidebarPanel->grab().toImage();
    const std::string Err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(Form->SidebarButtons.size(), 2u);
    EXPECT_EQ(Form->ServiceIconFileName(0), IconFile);
    EXPECT_TRUE(Form->SidebarButtons[0]->Glyph.isNull());
    EXPECT_EQ(Form->SidebarButtons[0]->text(), QStringLiteral("Cu"));
    EXPECT_TRUE(Near(Bar, Form->SidebarButtons[0]->mapTo(Form->SidebarPanel, QPoint(12, 47)), Tile));
    EXPECT_FALSE(Form->SidebarButtons[1]->Glyph.isNull());
    const std::string Line = "Quillora: Unable to read the icon " + IconFile;
    EXPECT_NE(Err.find(Line), std::string::npos) << Err;
    EXPECT_EQ(Err.find(Line), Err.rfind(Line)) << Err;
}
} // namespace
