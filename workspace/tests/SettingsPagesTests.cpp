// The settings page in the real main window (offscreen, services not started): switching
// sections, the Existing Accounts list and its drag ordering, the account page's options and
// name, the legal links, and the position picker in both palettes.

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "TestFolder.h"
#include "WindowTestFixture.h"
#include "uAccountRow.h"
#include "uAppTheme.h"
#include "uFileSizeLimit.h"
#include "uMainForm.h"
#include "uSettingsPositionChoice.h"
#include "uSidebar.h"
#include "uSystemBrowser.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{
// Gmail with a linked calendar, an inactive Slack and a Zoho; sidebar order puts Zoho first.
const char *const FourServices = "[services]\nversion=1\ncount=4\n"
                                 "id0=gmail-a\nid1=google-calendar-b\nid2=slack-c\nid3=zoho-d\n"
                                 "[service-gmail-a]\nprovider=gmail\n"
                                 "[service-google-calendar-b]\nprovider=google-calendar\nparent=gmail-a\n"
                                 "[service-slack-c]\nprovider=slack\n"
                                 "[service-zoho-d]\nprovider=zoho\n"
                                 "[sidebar]\norder=zoho-d,gmail-a,google-calendar-b,slack-c\n"
                                 "[slack-c]\nactive=0\n"
                                 "[zoho-d]\nhibernated=1\n";

// Each test seeds a preferences text, builds one main window from it and then drives that window's
// own members. Expectations compare three places that have to agree: the widgets, the form's state
// and the file, where Value gives "<missing>" for a key that is not there.
class SettingsPagesTest : public TWindowTest
{
protected:
    std::unique_ptr<TContainerForm> Form;

    // The window is destroyed before the base fixture tears down, so it does not outlive what that
    // fixture set up for it.
    void TearDown() override
    {
        Form.reset();
        TWindowTest::TearDown();
    }
    // Seed comes before the constructor because the form has to find the preferences text when it
    // is built.
    void Open(const std::string &Text)
    {
        Seed(Text);
        Form = std::make_unique<TContainerForm>();
        // With the timer stopped, ticks come when the test calls OnTick, so the timer cannot
        // change the window between two expectations.
        Form->MainTimer->stop();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->OnTick();
    }
    // The rows of the accounts list from top to bottom: (service index, caption).
    std::vector<std::pair<int, std::string>> ListedRows() const
    {
        // findChildren gives no order by position, so each row is paired with its y and the pairs
        // are sorted. The result is what a user sees from top to bottom, whatever order the rows
        // were created in.
        std::vector<std::pair<int, TAccountRow *>> Rows;
        for (TAccountRow *Row : Form->AccountsBox->widget()->findChildren<TAccountRow *>())
            Rows.emplace_back(Row->y(), Row);
        std::sort(Rows.begin(), Rows.end());
        std::vector<std::pair<int, std::string>> Result;
        // Tag is the index in the file's id list, not the place on screen: zoho-d is id3, so its
        // row reports 3 even when it stands first.
        for (const auto &[Top, Row] : Rows)
            Result.emplace_back(Row->Tag, Row->text().toStdString());
        return Result;
    }
    // The text must match in full, and null means that no label below Parent carries it.
    QLabel *LabelWithText(QWidget *Parent, const QString &Text) const
    {
        for (QLabel *Label : Parent->findChildren<QLabel *>())
            if (Label->text() == Text)
                return Label;
        return nullptr;
    }
};

// Presses, moves and releases the mouse as the pressed row receives it.
void DragRow(TAccountRow *Row, int FromY, const std::vector<QPoint> &GlobalPath, bool Drop)
{
    // An x of 10 hits the grip at the left end of the row. A press further right, such as the 120
    // used for a click below, lands on the text and starts no drag.
    QTest::mousePress(Row, Qt::LeftButton, {}, QPoint(10, FromY));
    // The row itself moves during a drag, so each global point is converted against the row's
    // position at that moment. Local points worked out beforehand would be wrong after the first
    // reorder.
    for (const QPoint &Global : GlobalPath)
        QTest::mouseMove(Row, Row->mapFromGlobal(Global));
    // A drop releases at the last point of the path, so GlobalPath must not be empty when Drop is
    // set. Otherwise the drag ends with Escape and no release is sent.
    if (Drop)
        QTest::mouseRelease(Row, Qt::LeftButton, {}, Row->mapFromGlobal(GlobalPath.back()));
    else
        QTest::keyClick(Row, Qt::Key_Escape);
}
} // namespace

TEST_F(SettingsPagesTest, EachSectionShowsAloneAndTheAccountsListIsBuiltInSidebarOrder)
{
    Open(FourServices);
    struct TCase {
        int Tag;
        // A pointer to member lets the table name a panel without a form, and lets the loop below
        // compare sections by identity.
        QWidget *TContainerForm::*Visible;
    };
    const TCase Cases[] = {
        {0, &TContainerForm::AddServicePanel},
        {1, &TContainerForm::AppearancePanel},
        {2, &TContainerForm::AccountsPanel},
        {3, &TContainerForm::CalendarSettingsPanel},
    };
    for (const TCase &Case : Cases) {
        // The account page is opened again in each round so that the section switch has something
        // to hide; otherwise the check at the end of the loop would prove nothing after the first
        // round.
        Form->ShowAccountSettings(0);
        ASSERT_TRUE(Form->AccountSettingsPanel->isVisible());
        Form->ShowSettingsSection(Case.Tag);
        // isVisibleTo looks at the hidden flags up to the sheet and not at whether the sheet is on
        // screen. One section must be shown and the three others hidden.
        for (QWidget *TContainerForm::*Section :
             {&TContainerForm::AddServicePanel, &TContainerForm::AppearancePanel, &TContainerForm::AccountsPanel,
              &TContainerForm::CalendarSettingsPanel})
            EXPECT_EQ((Form.get()->*Section)->isVisibleTo(Form->SettingsSheet), Section == Case.Visible)
                << "tag " << Case.Tag;
        EXPECT_FALSE(Form->AccountSettingsPanel->isVisibleTo(Form->SettingsSheet));
    }

    // The seeded order zoho-d, gmail-a, google-calendar-b, slack-c becomes the indices 3, 0, 1, 2.
    Form->ShowSettingsSection(2);
    // Hibernated services are listed too; the inactive one says so.
    EXPECT_EQ(ListedRows(), (std::vector<std::pair<int, std::string>>{
                                {3, "Zoho Mail"}, {0, "Gmail"}, {1, "Google Calendar"}, {2, "Slack (inactive)"}}));
    // A row takes half of what is left after 52 pixels, but at least 250. A viewport 652 wide
    // gives 300; one 452 wide gives 200, which is raised to 250.
    const int W = (Form->AccountsBox->viewport()->width() - 52) / 2;
    // Rows start at 142 and stand 64 apart. Gmail is second in the sidebar order, so its top is
    // 206 although its index is 0.
    EXPECT_EQ(Form->AccountRows[0]->geometry(), QRect(26, 142 + 64, std::max(W, 250), 56));
    // The box begins 14 pixels right of the row's end (26 + W against W + 40) and 16 below its
    // top, which centres a height of 24 in a row of 56.
    EXPECT_EQ(Form->HibernateCheckBoxes[0]->geometry(), QRect(std::max(W, 250) + 40, 158 + 64, 125, 24));
    EXPECT_TRUE(Form->HibernateCheckBoxes[3]->isChecked());
    EXPECT_TRUE(Form->HibernateCheckBoxes[0]->isEnabled());
    // The calendar has parent=gmail-a in the file, which makes it a spawned service: its box is
    // disabled and the tooltip gives the reason.
    EXPECT_FALSE(Form->HibernateCheckBoxes[1]->isEnabled());
    EXPECT_EQ(Form->HibernateCheckBoxes[1]->toolTip(), "Spawned services cannot be hibernated");
    EXPECT_EQ(Form->HibernateCheckBoxes[0]->toolTip(), "Pause this service until you wake it");
    // A second show rebuilds: one row per service, never two.
    Form->ShowSettingsSection(2);
    EXPECT_EQ(ListedRows().size(), 4u);

    // "+ Add service" opens the Add Service section.
    for (QPushButton *Button : Form->AccountsBox->widget()->findChildren<QPushButton *>())
        if (Button->text() == "+ Add service")
            Button->click();
    EXPECT_TRUE(Form->AddServicePanel->isVisibleTo(Form->SettingsSheet));
}

TEST_F(SettingsPagesTest, AnEmptyListSaysSo)
{
    Open("");
    Form->ShowSettingsSection(2);
    EXPECT_TRUE(ListedRows().empty());
    EXPECT_NE(LabelWithText(Form->AccountsBox->widget(), "No accounts added yet."), nullptr);
}

TEST_F(SettingsPagesTest, DraggingARowByItsGripReordersLiveAndOnlyTheDropSaves)
{
    Open(FourServices);
    // The page has to be on screen here, because the row positions are turned into global mouse
    // points and visibility is checked with isVisible.
    Form->SettingsButton->click();
    Form->ShowSettingsSection(2);
    ASSERT_TRUE(Form->AccountRows[3]->isVisible());
    const std::string Before = Value("sidebar", "order");
    QWidget *Content = Form->AccountsBox->widget();
    // Slot gives the middle of the k-th row on screen, 28 being half the row height. Slot(2) is at
    // 142 + 128 + 28 = 298 in the content.
    auto Slot = [&](int k) { return Content->mapToGlobal(QPoint(100, 142 + 64 * k + 28)); };

    // Cancelled: the order comes back and nothing is written.
    DragRow(Form->AccountRows[3], 28, {Slot(1), Slot(3)}, false);
    EXPECT_FALSE(Form->Dragging);
    // The path led down to the last place before Escape, so cancelling has to restore the order
    // from before the press and not just the last step.
    EXPECT_EQ(Form->Order, (TServiceOrder{3, 0, 1, 2}));
    EXPECT_EQ(Value("sidebar", "order"), Before);

    // The same row pointer is used through the whole drag. Live reordering must therefore move the
    // existing rows; rebuilding the list would destroy the widget that is receiving the mouse.
    TAccountRow *Zoho = Form->AccountRows[3];
    QTest::mousePress(Zoho, Qt::LeftButton, {}, QPoint(10, 28));
    QTest::mouseMove(Zoho, Zoho->mapFromGlobal(Slot(2)));
    // Live: the sidebar and the list follow, the file does not.
    EXPECT_TRUE(Form->Dragging);
    // Zoho is taken out of {3, 0, 1, 2} and put back at place 2, which gives {0, 1, 3, 2}. Its row
    // then sits at 142 + 128 = 270.
    EXPECT_EQ(Form->Order, (TServiceOrder{0, 1, 3, 2}));
    EXPECT_EQ(Zoho->y(), 142 + 64 * 2);
    EXPECT_EQ(Value("sidebar", "order"), Before);
    // Above the first row: the first place.
    QTest::mouseMove(Zoho, Zoho->mapFromGlobal(Content->mapToGlobal(QPoint(400, 110))));
    // A y of 110 lies above the first row's top at 142, so the target place is held at 0.
    EXPECT_EQ(Form->Order, (TServiceOrder{3, 0, 1, 2}));
    QTest::mouseMove(Zoho, Zoho->mapFromGlobal(Slot(3)));
    QTest::mouseRelease(Zoho, Qt::LeftButton, {}, Zoho->mapFromGlobal(Slot(3)));
    EXPECT_FALSE(Form->Dragging);
    EXPECT_EQ(Form->Order, (TServiceOrder{0, 1, 2, 3}));
    // The release writes the order as service ids, not indices: {0, 1, 2, 3} becomes the ids in
    // the order of the [services] list.
    EXPECT_EQ(Value("sidebar", "order"), "gmail-a,google-calendar-b,slack-c,zoho-d");
    EXPECT_FALSE(Form->AccountSettingsPanel->isVisible()) << "a drag is no click";

    // A press on the text is a click: the account page opens.
    QTest::mouseClick(Form->AccountRows[2], Qt::LeftButton, {}, QPoint(120, 28));
    EXPECT_TRUE(Form->AccountSettingsPanel->isVisible());
    EXPECT_EQ(Form->SelectedAccount, 2);
}

TEST_F(SettingsPagesTest, TheAccountPageOptionsWriteTheirKeysAndReachTheService)
{
    Open(FourServices);
    struct TCase {
        int Service;
        QCheckBox *TContainerForm::*Box;
        const char *Section;
        const char *Key;
        bool Start; // the box's state on a fresh file
        const char *Written; // the value written when the box is toggled
    };
    // The notifications box is the reverse of its key: checked means not muted, so unchecking it
    // writes mute_notifications=1. The other boxes write their own state. Slack starts unchecked
    // because the seeded file has active=0.
    const TCase Cases[] = {
        {0, &TContainerForm::NotificationsCheck, "gmail-a", "mute_notifications", true, "1"},
        {0, &TContainerForm::AudioCheck, "gmail-a", "audio", true, "0"},
        {0, &TContainerForm::UnreadBadgeCheck, "gmail-a", "show_unread", true, "0"},
        {2, &TContainerForm::ActiveCheck, "slack-c", "active", false, "1"},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Key);
        // The page is switched to the case's service before the box is used, since the same boxes
        // serve whichever account is selected.
        Form->ShowAccountSettings(Case.Service);
        QCheckBox *Box = Form.get()->*Case.Box;
        ASSERT_NE(Box, nullptr);
        EXPECT_EQ(Box->isChecked(), Case.Start);
        Box->click();
        EXPECT_EQ(Value(Case.Section, Case.Key), Case.Written);
    }
    // The three Gmail cases add up: their clicks are not undone, so the running view must now be
    // muted, silent and without an unread badge.
    TMainForm *Gmail = Form->Views[0];
    EXPECT_EQ(Gmail->NotificationsMuted.load(), 1);
    EXPECT_EQ(Gmail->AudioEnabled.load(), 0);
    EXPECT_FALSE(Form->SidebarButtons[0]->ShowUnread);
    // The menu agrees with the page.
    Form->ServiceMenuPopup(0);
    // The menu's mute entry is ticked where the page's notifications box is unchecked, because the
    // menu names the muting and the page names the notifications.
    for (QAction *Item : Form->ServiceMenus[0]->actions()) {
        if (Item->text() == "Mute Notifications")
            EXPECT_TRUE(Item->isChecked());
        if (Item->text() == "Show Unread Indicator")
            EXPECT_FALSE(Item->isChecked());
    }
    // The active state is a preference for the next start: the running service stays as it was.
    EXPECT_FALSE(Form->ActiveFlags[2]);
}

TEST_F(SettingsPagesTest, ActiveStateRefusalsFollowTheParent)
{
    Open(FourServices);
    {
        // Switching Gmail off while its linked calendar is active is refused.
        Form->ShowAccountSettings(0);
        // The script must be in place before the click, since the refusal is shown as a message
        // while the click is being handled.
        TDialogScript Script;
        Script.Message();
        Form->ActiveCheck->click();
        EXPECT_EQ(Script.Messages, std::vector<std::string>{"Deactivate linked services first."});
        // A refusal puts the box back and writes nothing: the key stays missing, so Gmail keeps
        // its default of active.
        EXPECT_TRUE(Form->ActiveCheck->isChecked());
        EXPECT_EQ(Value("gmail-a", "active"), "<missing>");
    }
    // With the calendar off, Gmail may go off; then the calendar may not come back on.
    Form->ShowAccountSettings(1);
    // Switching off goes from the child to the parent and switching on from the parent to the
    // child, so an active calendar never has an inactive Gmail.
    Form->ActiveCheck->click();
    EXPECT_EQ(Value("google-calendar-b", "active"), "0");
    Form->ShowAccountSettings(0);
    Form->ActiveCheck->click();
    EXPECT_EQ(Value("gmail-a", "active"), "0");
    Form->ShowAccountSettings(1);
    TDialogScript Script;
    Script.Message();
    Form->ActiveCheck->click();
    EXPECT_EQ(Script.Messages, std::vector<std::string>{"Activate the parent account first."});
    EXPECT_FALSE(Form->ActiveCheck->isChecked());
    EXPECT_EQ(Value("google-calendar-b", "active"), "0");
}

TEST_F(SettingsPagesTest, AFailedWriteLeavesTheBoxAndTheServiceAsTheFileSays)
{
    Open(FourServices);
    Form->ShowAccountSettings(0);
    const std::string Before = ReadText(Ini());
    TDialogScript Script;
    Script.Message();
    {
        // Half the current size is too small for the new contents, so the save fails on the way.
        // The inner block lifts the limit again before the file is compared.
        TFileSizeLimit Limit(Before.size() / 2);
        Form->AudioCheck->click();
    }
    ASSERT_EQ(Script.Messages.size(), 1u);
    EXPECT_FALSE(Script.Messages[0].empty());
    EXPECT_TRUE(Form->AudioCheck->isChecked());
    EXPECT_EQ(Form->Views[0]->AudioEnabled.load(), 1);
    // The whole old text must still be there: a failed save may not leave a shortened file behind.
    EXPECT_EQ(ReadText(Ini()), Before);
}

TEST_F(SettingsPagesTest, NamesAreTrimmedRefusedWhenBlankAndShownAsPlainText)
{
    Open(FourServices);
    Form->ShowAccountSettings(2);
    // No name is stored for slack-c yet, so the title falls back to the provider's name.
    EXPECT_EQ(Form->AccountTitleLabel->text(), "Slack");
    {
        TDialogScript Script;
        Script.Message();
        // Three spaces trim to nothing, which counts as blank and is refused before the file is
        // touched.
        Form->AccountNameEdit->setText("   ");
        Form->SaveAccountName();
        EXPECT_EQ(Script.Messages, std::vector<std::string>{"Please enter a service name."});
        EXPECT_EQ(Value("slack-c", "name"), "<missing>");
    }
    Form->AccountNameEdit->setText("  Team chat  ");
    Form->SaveAccountName();
    EXPECT_EQ(Value("slack-c", "name"), "Team chat");
    // One save has to reach the file, the sidebar hint and the running view, all with the trimmed
    // name.
    EXPECT_EQ(Form->SidebarButtons[2]->Hint(), "Team chat");
    EXPECT_EQ(Form->Views[2]->ServiceName, "Team chat");

    // A hand-edited name of 10,000 characters with markup: shown as it is, kept on the next save.
    const std::string Long = "<b>Work & play</b>" + std::string(10000 - 18, 'x');
    // The old window goes first, so that it is not open on the file while that is replaced; the
    // new name is picked up by the form built afterwards.
    Form.reset();
    // The seeded text has [service-gmail-a] but no [gmail-a], so the appended section is new. The
    // markup is 18 characters, which makes the name exactly 10,000 long.
    Seed(std::string(FourServices) + "[gmail-a]\nname=" + Long + "\n");
    Form = std::make_unique<TContainerForm>();
    Form->MainTimer->stop();
    Form->ShowAccountSettings(0);
    // With Qt's automatic text format the label would take the <b> for rich text and hide the
    // tags.
    EXPECT_EQ(Form->AccountTitleLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(Form->AccountTitleLabel->text().toStdString(), Long);
    // A line edit cuts text at its maximum length. The name has to pass through it whole, or the
    // save below would shorten it in the file.
    EXPECT_EQ(Form->AccountNameEdit->text().toStdString(), Long);
    Form->SaveAccountName();
    EXPECT_EQ(Value("gmail-a", "name"), Long);
    Form->ShowSettingsSection(2);
    EXPECT_EQ(Form->AccountRows[0]->text().toStdString(), Long);
}

TEST_F(SettingsPagesTest, LegalLinksOpenTheSystemBrowserAndAFailureIsShown)
{
    Open("");
    const std::string Log = Folder.Path() + "opened.txt";
    const std::string Launcher = Folder.Path() + "launcher.sh";
    // This script takes the browser's place and appends the address it is given to the log, one
    // per line.
    WriteText(Launcher, "#!/bin/sh\necho \"$1\" >> '" + Log + "'\n");
    // Without the execute permission the launcher could not be started.
    fs::permissions(Launcher, fs::perms::owner_all);
    SetSystemBrowserLauncher(Launcher);
    Form->OpenLegalPage(0);
    Form->OpenLegalPage(1);
    // The launcher runs as a process of its own, so the log may not exist yet when OpenLegalPage
    // returns.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Log) && ReadText(Log).find("terms") != std::string::npos; }));
    const std::string Opened = ReadText(Log);
    // The newline in the search text pins the end of the address: nothing may follow the last
    // slash.
    EXPECT_NE(Opened.find("/privacy/\n"), std::string::npos) << Opened;
    EXPECT_NE(Opened.find("/termsofservice/\n"), std::string::npos) << Opened;

    SetSystemBrowserLauncher(Folder.Path() + "missing-launcher");
    TDialogScript Script;
    Script.Message();
    Form->OpenLegalPage(0);
    // The launcher setting outlives the form, so it is changed back before the ASSERT below, which
    // would leave the test at once on failure.
    SetSystemBrowserLauncher("");
    ASSERT_EQ(Script.Messages.size(), 1u);
    // rfind with position 0 tests for a beginning, so the message may go on with details that
    // differ between systems.
    EXPECT_EQ(Script.Messages[0].rfind("Could not open your browser: The default browser could not be started", 0), 0u)
        << Script.Messages[0];
}

TEST_F(SettingsPagesTest, ThePositionPickerTakesClicksAndArrowsAndPaintsBothPalettes)
{
    Open(FourServices);
    Form->ShowSettingsSection(1);
    TSettingsPositionChoice *Choice = Form->PositionChoice;
    struct TStep {
        const char *Name;
        std::function<void()> Act;
        int Expected;
    };
    // The steps build on each other, so their order matters. Items start at y 126 and are 36 high:
    // 126 + 72 + 10 = 208 falls in item 2. Clicks beside or above the items leave 2 in place. Keys
    // wrap both ways, 3 to 0 and 0 to 3. The last click, at 163, is one pixel into item 1.
    const TStep Steps[] = {
        {"click on Top", [&] { QTest::mouseClick(Choice, Qt::LeftButton, {}, QPoint(40, 126 + 2 * 36 + 10)); }, 2},
        {"click right of the names", [&] { QTest::mouseClick(Choice, Qt::LeftButton, {}, QPoint(250, 130)); }, 2},
        {"click above the items", [&] { QTest::mouseClick(Choice, Qt::LeftButton, {}, QPoint(40, 120)); }, 2},
        {"Down", [&] { QTest::keyClick(Choice, Qt::Key_Down); }, 3},
        {"Right wraps", [&] { QTest::keyClick(Choice, Qt::Key_Right); }, 0},
        {"Up on Left", [&] { QTest::keyClick(Choice, Qt::Key_Up); }, 3},
        {"click on Right", [&] { QTest::mouseClick(Choice, Qt::LeftButton, {}, QPoint(18, 126 + 36 + 1)); }, 1},
    };
    for (const TStep &Step : Steps) {
        Step.Act();
        // The control, the form and the file are compared after each step, so a click that changes
        // nothing must leave all three as they were.
        EXPECT_EQ(Choice->ItemIndex(), Step.Expected) << Step.Name;
        EXPECT_EQ(Form->BarPosition, Step.Expected) << Step.Name;
        EXPECT_EQ(Value("sidebar", "position"), std::to_string(Step.Expected)) << Step.Name;
    }

    struct TPalette {
        bool Dark;
        QColor Background;
    };
    for (const TPalette &Palette : {TPalette{true, QColor(12, 25, 42)}, TPalette{false, QColor(242, 239, 231)}}) {
        // The palette is read while painting, so the flag has to be set before grab draws the
        // control.
        AppDarkMode = Palette.Dark;
        const QImage Image = Choice->grab().toImage();
        EXPECT_EQ(Image.pixelColor(5, 5), Palette.Background);
        // Item 1 is selected: its circle is blue with a white dot; item 0's is the background.
        EXPECT_EQ(Image.pixelColor(35, 130 + 36 + 3), QColor(50, 113, 220));
        // The dot is tested five pixels below the point on the blue ring, in the same column.
        EXPECT_EQ(Image.pixelColor(35, 130 + 36 + 8), QColor(Qt::white));
        EXPECT_EQ(Image.pixelColor(35, 130 + 3), Palette.Background);
    }
    // The loop ends with the light palette, so the picture shows the light one.
    SaveShot(*Form, "settings-appearance");
}
