// The service menu, its options, the global mute and hibernation in the real main window
// (offscreen, services not started: the views have no browser, so their setters only store).

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "TestFolder.h"
#include "WindowTestFixture.h"
#include "uAdBlock.h"
#include "uFileSizeLimit.h"
#include "uMainForm.h"
#include "uSidebar.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{
// Builds the settings text the tests seed: the [services] list, then one [service-<id>] section
// for each entry. The second half of a pair is "provider" or "provider:parent", so
// {"google-chat-b", "google-chat:gmail-a"} gives provider=google-chat and parent=gmail-a. Extra
// goes in unchanged at the end and carries the sections with per-service options.
std::string ServiceList(const std::vector<std::pair<std::string, std::string>> &List, const std::string &Extra = "")
{
    std::string Text = "[services]\nversion=1\ncount=" + std::to_string(List.size()) + "\n";
    for (std::size_t i = 0; i < List.size(); ++i)
        Text += "id" + std::to_string(i) + "=" + List[i].first + "\n";
    for (const auto &[Id, Provider] : List) {
        const auto Colon = Provider.find(':');
        // Without a colon, find gives npos: substr(0, npos) is then the whole text, but npos + 1
        // wraps to 0 and would repeat the provider as its own parent, hence the separate test for
        // the empty parent.
        Text += "[service-" + Id + "]\nprovider=" + Provider.substr(0, Colon) +
                "\nparent=" + (Colon == std::string::npos ? "" : Provider.substr(Colon + 1)) + "\n";
    }
    return Text + Extra;
}

// Holds the one window a test works on. Open seeds the settings file and builds the window from
// it; Item, Submenu and Captions then read the menus by their visible text, so tests act on what a
// user would see.
class ServiceMenuTest : public TWindowTest
{
protected:
    std::unique_ptr<TContainerForm> Form;

    void TearDown() override
    {
        // The window goes first, while whatever the base fixture set up for it is still in place.
        Form.reset();
        TWindowTest::TearDown();
    }
    // The settings must be written before the form is constructed, because its constructor already
    // reads them. With Tick false a test can look at that state before the first tick has acted on
    // it.
    void Open(const std::string &Text, bool Tick = true)
    {
        Seed(Text);
        Form = std::make_unique<TContainerForm>();
        // The wait for exposure runs the event loop; with the timer stopped it cannot fire there,
        // and the only tick is the explicit one below.
        Form->MainTimer->stop();
        Form->show();
        // A failed ASSERT returns from Open alone, not from the test that called it, and the tick
        // is then left out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        if (Tick)
            Form->OnTick();
    }
    // Finds an action by its exact caption, in the given menu or, when Menu is null, in the
    // service's own menu. It returns null when nothing matches, so callers that trigger the result
    // directly depend on the caption being there. A count inside a caption is part of the match.
    QAction *Item(int Service, const QString &Caption, QMenu *Menu = nullptr) const
    {
        for (QAction *Action : (Menu ? Menu : Form->ServiceMenus[Service])->actions())
            if (Action->text() == Caption)
                return Action;
        return nullptr;
    }
    // Null when the service has no such entry. Captions turns that into an empty list, which is
    // how a service without "Spawn Service" compares equal to {}.
    QMenu *Submenu(int Service, const char *Caption) const
    {
        QAction *Action = Item(Service, QString::fromLatin1(Caption));
        return Action ? Action->menu() : nullptr;
    }
};

// Flattens a menu to text, with " [off]" for a disabled item and " [x]" for a ticked one, in that
// order. One comparison of two lists then covers wording, sequence, enabled state and tick
// together.
std::vector<std::string> Captions(QMenu *Menu)
{
    std::vector<std::string> Result;
    if (Menu)
        for (QAction *Action : Menu->actions())
            Result.push_back(Action->text().toStdString() + (Action->isEnabled() ? "" : " [off]") +
                             (Action->isChecked() ? " [x]" : ""));
    return Result;
}
} // namespace

// Compares whole menus for six services that differ in provider, link and saved options. No filter
// rules are loaded here, and the ad blocking item is expected greyed out; the next test loads a
// rule and expects it enabled.
TEST_F(ServiceMenuTest, MenuItemsAndTheirStatesPerProviderKind)
{
    Open(ServiceList({{"gmail-a", "gmail"},
                      {"google-chat-b", "google-chat:gmail-a"},
                      {"google-messages-c", "google-messages"},
                      {"zoho-d", "zoho"},
                      {"fastmail-e", "fastmail"},
                      {"slack-f", "slack"}},
                     "[gmail-a]\nmute_notifications=1\ntheme=2\n[slack-f]\nshow_unread=0\ntheme=9\n"
                     "[google-messages-c]\nunread_style=number\n"));
    const std::vector<std::string> Root = {"Account Settings", "Hibernate", "Enable Ad Blocking (0) [off]",
                                           "Show Unread Indicator [x]", "Unread Indicator Style",
                                           "Mute Notifications", "Clear Cache and Reload", "Zoom In", "Zoom Out",
                                           "Reset Zoom"};
    // Both helpers take the list by value and return the changed copy, so Root stays as it is for
    // the following cases.
    auto With = [](std::vector<std::string> Items, std::vector<std::string> Tail) {
        Items.insert(Items.end(), Tail.begin(), Tail.end());
        return Items;
    };
    // Matches complete entries, marker included: "Show Unread Indicator" would not find "Show
    // Unread Indicator [x]", and a text that matches nothing leaves the list unchanged.
    auto Replace = [](std::vector<std::string> Items, const std::string &From, const std::string &To) {
        std::replace(Items.begin(), Items.end(), From, To);
        return Items;
    };
    // A linked service has the same menu without "Hibernate", which is entry 1 of Root.
    std::vector<std::string> Linked = Root;
    Linked.erase(Linked.begin() + 1);
    struct TCase {
        int Service;
        std::vector<std::string> Items;
        std::vector<std::string> Spawn;
        std::vector<std::string> Styles;
        std::vector<std::string> Themes;
    };
    // What a service shows when its section has no unread_style and no theme.
    const std::vector<std::string> NumberStyle = {"Number [x]", "Dot"};
    const std::vector<std::string> SystemTheme = {"Match System [x]", "Light", "Dark"};
    // Service is the position in the list seeded above, so case 0 is gmail-a with its saved mute
    // and theme=2, and case 5 is slack-f with show_unread=0 and theme=9.
    const TCase Cases[] = {
        {0,
         With(Replace(Root, "Mute Notifications", "Mute Notifications [x]"),
              {"Spawn Service", "Remove Service", "Theme"}),
         {"Add Google Calendar", "Add Google Chat", "Add Google Messages for Web"},
         NumberStyle,
         {"Match System", "Light", "Dark [x]"}},
        {1, With(Linked, {"Remove spawned service", "Theme"}), {}, NumberStyle, SystemTheme},
        // Google Messages knows only whether something is unread: always the dot.
        {2, With(Root, {"Remove Service", "Theme"}), {}, {"Number (not available) [off]", "Dot [x]"}, SystemTheme},
        {3, With(Root, {"Spawn Service", "Remove Service", "Theme"}), {"Add Zoho Calendar", "Add Zoho Cliq"},
         NumberStyle, SystemTheme},
        {4, With(Root, {"Spawn Service", "Remove Service", "Theme"}), {"Add Fastmail Calendar"}, NumberStyle,
         SystemTheme},
        // A theme out of range reads as "Match System".
        {5, With(Replace(Root, "Show Unread Indicator [x]", "Show Unread Indicator"), {"Remove Service", "Theme"}),
         {}, NumberStyle, SystemTheme},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Form->Accounts[Case.Service].Id);
        // Called as on a real opening, since the popup brings the menu up to date before it is
        // shown; the blocked-request count, for one, reaches its caption there.
        Form->ServiceMenuPopup(Case.Service);
        EXPECT_EQ(Captions(Form->ServiceMenus[Case.Service]), Case.Items);
        EXPECT_EQ(Captions(Submenu(Case.Service, "Spawn Service")), Case.Spawn);
        EXPECT_EQ(Captions(Submenu(Case.Service, "Unread Indicator Style")), Case.Styles);
        EXPECT_EQ(Captions(Submenu(Case.Service, "Theme")), Case.Themes);
    }
    // The view must agree with the menu: the saved 2 arrives as it is, while the 9 that ticks
    // "Match System" arrives as 0.
    EXPECT_EQ(Form->Views[0]->ThemeMode, 2);
    EXPECT_EQ(Form->Views[5]->ThemeMode, 0);
}

// Triggers each menu action and checks both ends of its path: the key in the settings file and the
// field in the view or sidebar button. The second service shows that an option set on the first
// stays with the first.
TEST_F(ServiceMenuTest, EachOptionWritesItsKeyAndReachesTheView)
{
    const std::string Rules = Folder.Path() + "rules/";
    fs::create_directories(Rules);
    // In filter list syntax this rule matches the host ads.example and its subdomains, which is
    // what the requests at the end of the test ask for.
    WriteText(Rules + "easylist.txt", "||ads.example^\n");
    // The rules are loaded by a free function before the window exists, so the menu is built with
    // ad blocking available. FinalizeAdBlock at the end is its counterpart, as the form does not
    // own the rules.
    InitializeAdBlock(Rules);
    Open(ServiceList({{"slack-a", "slack"}, {"google-messages-b", "google-messages"}}));
    TMainForm *View = Form->Views[0];
    TSidebarButton *Button = Form->SidebarButtons[0];

    // The action is kept in a variable because its caption changes later: once the count is 12, a
    // search for "(0)" would find nothing.
    QAction *AdBlock = Item(0, "Enable Ad Blocking (0)");
    ASSERT_TRUE(AdBlock && AdBlock->isEnabled());
    EXPECT_FALSE(AdBlock->isChecked()) << "the file has no \"adblock\" for this service";
    AdBlock->trigger();
    EXPECT_EQ(Value("slack-a", "adblock"), "1");
    EXPECT_TRUE(View->AdBlock.AdBlockingEnabled());

    Item(0, "Show Unread Indicator")->trigger();
    EXPECT_EQ(Value("slack-a", "show_unread"), "0");
    EXPECT_FALSE(Button->ShowUnread);

    Item(0, "Dot", Submenu(0, "Unread Indicator Style"))->trigger();
    EXPECT_EQ(Value("slack-a", "unread_style"), "dot");
    EXPECT_TRUE(Button->DotStyle);
    Item(0, "Number", Submenu(0, "Unread Indicator Style"))->trigger();
    EXPECT_EQ(Value("slack-a", "unread_style"), "number");
    EXPECT_FALSE(Button->DotStyle);
    // Google Messages keeps the dot whatever is asked.
    Form->SetUnreadStyle(2 * 1);
    // The seeded file has no unread_style for this service, so a call that merely returned would
    // leave the key missing. The test wants the dot written.
    EXPECT_EQ(Value("google-messages-b", "unread_style"), "dot");

    Item(0, "Light", Submenu(0, "Theme"))->trigger();
    EXPECT_EQ(Value("slack-a", "theme"), "1");
    EXPECT_EQ(View->ThemeMode, 1);

    // Each step is 0.5: three steps in give 1.5, one out gives 1.0 and the reset gives 0.0. These
    // values are exact in binary.
    for (int k = 0; k < 3; ++k)
        Item(0, "Zoom In")->trigger();
    EXPECT_DOUBLE_EQ(View->ZoomLevel, 1.5);
    Item(0, "Zoom Out")->trigger();
    EXPECT_DOUBLE_EQ(View->ZoomLevel, 1.0);
    Item(0, "Reset Zoom")->trigger();
    EXPECT_DOUBLE_EQ(View->ZoomLevel, 0.0);
    EXPECT_EQ(Value("slack-a", "zoom"), "<missing>") << "zoom is not saved";

    Item(0, "Mute Notifications")->trigger();
    EXPECT_EQ(Value("slack-a", "mute_notifications"), "1");
    EXPECT_EQ(View->NotificationsMuted.load(), 1);
    // The other view keeps 0, so a service's own mute is not spread over the window.
    EXPECT_EQ(Form->Views[1]->NotificationsMuted.load(), 0);

    // The blocked-request count reaches the caption when the menu opens.
    for (int k = 0; k < 12; ++k)
        View->AdBlock.CancelsRequest("https://ads.example/x.js", false);
    // Twelve matching requests were counted since the menu was built, but the caption takes the
    // number over only in the popup.
    Form->ServiceMenuPopup(0);
    EXPECT_EQ(AdBlock->text(), "Enable Ad Blocking (12)");
    FinalizeAdBlock();
}

// Every case makes the settings file unwritable beyond half its size and then uses an option. The
// order this pins is write first, change the state after: a failure must leave tick, view, button
// and file as they were, and tell the user once.
TEST_F(ServiceMenuTest, AFailedWriteShowsItsSentenceAndLeavesItemAndViewAlone)
{
    Open(ServiceList({{"slack-a", "slack"}}));
    TMainForm *View = Form->Views[0];
    // As every case is expected to fail, this one snapshot stays valid for the whole loop, and all
    // cases can share the window.
    const std::string Before = ReadText(Ini());
    // Act performs the user's step, Unchanged looks at the state afterwards. Both look the items
    // up when called, not when the table is built.
    struct TCase {
        const char *Name;
        std::function<void()> Act;
        std::function<bool()> Unchanged;
    };
    const TCase Cases[] = {
        {"mute", [&] { Item(0, "Mute Notifications")->trigger(); },
         [&] { return !Item(0, "Mute Notifications")->isChecked() && View->NotificationsMuted.load() == 0; }},
        {"theme", [&] { Item(0, "Dark", Submenu(0, "Theme"))->trigger(); },
         [&] { return Item(0, "Match System", Submenu(0, "Theme"))->isChecked() && View->ThemeMode == 0; }},
        {"style", [&] { Item(0, "Dot", Submenu(0, "Unread Indicator Style"))->trigger(); },
         [&] {
             // The tick and the button are checked together, because Qt ticks a checkable action
             // before its handler runs; after a failed write the tick has to be put back.
             return Item(0, "Number", Submenu(0, "Unread Indicator Style"))->isChecked() &&
                    !Form->SidebarButtons[0]->DotStyle;
         }},
        {"hibernate", [&] { Item(0, "Hibernate")->trigger(); },
         [&] { return !Item(0, "Hibernate")->isChecked() && !Form->HibernatedFlags[0]; }},
        {"global mute", [&] { Form->MuteButton->OnClick(); },
         [&] { return !Form->GlobalMute && View->NotificationsMuted.load() == 0; }},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The answer is arranged before the action, since a message box would otherwise wait for a
        // user. The script also records the text for the checks below.
        TDialogScript Script;
        Script.Message();
        {
            // Half the current size is too little for the complete settings, so the save fails
            // partway. The inner scope lifts the limit before the results are read.
            TFileSizeLimit Limit(Before.size() / 2);
            Case.Act();
        }
        // An ASSERT, because the next line reads element 0.
        ASSERT_EQ(Script.Messages.size(), 1u);
        EXPECT_NE(Script.Messages[0].find("preferences.ini"), std::string::npos) << Script.Messages[0];
        EXPECT_TRUE(Case.Unchanged());
        EXPECT_EQ(ReadText(Ini()), Before);
    }
}

// A view is silent when its own mute or the global one is on. The test walks through the
// combinations, with one service muted in the file and one not.
TEST_F(ServiceMenuTest, GlobalMuteReachesEveryViewAndOutlastsAServiceUnmute)
{
    Open(ServiceList({{"slack-a", "slack"}, {"discord-b", "discord"}}, "[discord-b]\nmute_notifications=1\n"));
    Form->ToggleGlobalMute();
    EXPECT_TRUE(Form->GlobalMute);
    EXPECT_EQ(Value("notifications", "muted"), "1");
    EXPECT_EQ(Form->MuteButton->Hint(), "Unmute all notifications");
    for (TMainForm *View : Form->Views)
        EXPECT_EQ(View->NotificationsMuted.load(), 1);
    // Unmuting one service keeps it silent while the global mute is on.
    Item(1, "Mute Notifications")->trigger();
    // The service's own key changes at once even though the view stays silent for now.
    EXPECT_EQ(Value("discord-b", "mute_notifications"), "0");
    EXPECT_EQ(Form->Views[1]->NotificationsMuted.load(), 1);
    Form->ToggleGlobalMute();
    EXPECT_EQ(Value("notifications", "muted"), "0");
    EXPECT_EQ(Form->MuteButton->Hint(), "Mute all notifications");
    EXPECT_EQ(Form->Views[0]->NotificationsMuted.load(), 0);
    // Discord started muted, so 0 here shows that the unmute made during the global mute was
    // remembered and not replaced by the earlier state.
    EXPECT_EQ(Form->Views[1]->NotificationsMuted.load(), 0);
    // The next start reads it back.
    Form->ToggleGlobalMute();
    // The second window is built directly on the file the first one left. Open would seed that
    // file anew and lose the saved mute.
    Form.reset();
    Form = std::make_unique<TContainerForm>();
    EXPECT_TRUE(Form->GlobalMute);
    EXPECT_EQ(Form->Views[0]->NotificationsMuted.load(), 1);
}

// ---------------------------------------------------------------------------------------------
// Hibernation without a browser

TEST_F(ServiceMenuTest, HibernatingTheShownServiceAtEachPlaceLeavesItsScreenAndWakingComesBack)
{
    const std::vector<std::pair<std::string, std::string>> Three = {
        {"slack-a", "slack"}, {"discord-b", "discord"}, {"teams-c", "teams"}};
    // First, middle and last position are tried in turn, because index arithmetic and the choice
    // of a fallback tend to differ at the ends.
    for (int Place = 0; Place < 3; ++Place) {
        SCOPED_TRACE(Place);
        Open(ServiceList(Three));
        const int i = Place;
        Form->SelectService(i);
        ASSERT_EQ(Form->PageControl->currentWidget(), Form->Sheets[i]);
        // A count to lose: without it, the -1 expected after hibernating would not show that a
        // badge had been cleared.
        Form->SidebarButtons[i]->BadgeCount = 4;

        Item(i, "Hibernate")->trigger();
        EXPECT_TRUE(Form->HibernatedFlags[i]);
        EXPECT_EQ(Value(Form->Accounts[i].Id, "hibernated"), "1");
        // isVisibleTo asks whether the button would show if its container did, so the answer does
        // not depend on what else is hidden on screen.
        EXPECT_FALSE(Form->SidebarButtons[i]->isVisibleTo(Form->SidebarContent));
        EXPECT_EQ(Form->SidebarButtons[i]->BadgeCount, -1);
        // The page stays, covered by the screen with its wake button.
        EXPECT_EQ(Form->PageControl->currentWidget(), Form->Sheets[i]);
        EXPECT_TRUE(Form->HibernateScreens[i]->isVisibleTo(Form->Sheets[i]));
        EXPECT_EQ(Form->HibernateLabels[i]->text(), "This service is hibernated");
        EXPECT_TRUE(Form->WakeButtons[i]->isEnabled());
        EXPECT_TRUE(Form->Views[i]->StartSuspended);
        // The first awake service is now the first one the window falls back on.
        EXPECT_EQ(Form->FirstActiveService(), i == 0 ? 1 : 0);

        // Only one service is hibernated, so its entry is the single one. Triggering it both wakes
        // the service and selects it, hence the checks for the pressed button and the current
        // page.
        Form->BuildParkedMenu();
        ASSERT_EQ(Form->ParkedMenu->actions().size(), 1);
        EXPECT_EQ(Form->ParkedMenu->actions()[0]->text().toStdString(), Form->Views[i]->ServiceName);
        Form->ParkedMenu->actions()[0]->trigger();
        EXPECT_FALSE(Form->HibernatedFlags[i]);
        EXPECT_EQ(Value(Form->Accounts[i].Id, "hibernated"), "0");
        EXPECT_TRUE(Form->SidebarButtons[i]->isVisibleTo(Form->SidebarContent));
        EXPECT_TRUE(Form->SidebarButtons[i]->Down());
        EXPECT_EQ(Form->PageControl->currentWidget(), Form->Sheets[i]);
        EXPECT_FALSE(Form->HibernateScreens[i]->isVisibleTo(Form->Sheets[i]));
        EXPECT_FALSE(Form->Views[i]->StartSuspended);
        // The old window must be gone before the next round seeds the file again.
        Form.reset();
    }
}

TEST_F(ServiceMenuTest, RemovingTheShownServiceAtEachPlaceShowsTheFirstAwakeOne)
{
    for (int Place = 0; Place < 3; ++Place) {
        SCOPED_TRACE(Place);
        // The service after the removed one is hibernated, so the fallback must skip it.
        Open(ServiceList({{"slack-a", "slack"}, {"discord-b", "discord"}, {"teams-c", "teams"}}));
        // Place 2 wraps round to service 0, so each round has one removed, one hibernated and one
        // awake service.
        Form->SetHibernated((Place + 1) % 3, true);
        Form->SelectService(Place);
        {
            TDialogScript Script;
            Script.Message(QMessageBox::Yes);
            Form->RemoveService(Place);
        }
        // The three indexes add up to 3, so taking off the removed and the hibernated one leaves
        // the awake one: place 0 gives 3 - 0 - 1 = 2, place 1 gives 0, place 2 gives 1. The result
        // indexes Sheets and SidebarButtons as they were numbered before the removal.
        const int Left = 3 - Place - ((Place + 1) % 3);
        EXPECT_EQ(Form->PageControl->currentWidget(), Form->Sheets[Left]) << "expected " << Left;
        EXPECT_TRUE(Form->SidebarButtons[Left]->Down());
        Form.reset();
    }
    // The last awake service goes: the settings page, not a hibernated one.
    Open(ServiceList({{"slack-a", "slack"}, {"discord-b", "discord"}}));
    Form->SetHibernated(1, true);
    TDialogScript Script;
    Script.Message(QMessageBox::Yes);
    Form->RemoveService(0);
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->SettingsSheet);
}

TEST_F(ServiceMenuTest, HandEditedHibernationIsReadSafely)
{
    // A hibernated linked service reads as awake; a hibernated first service is not the one shown.
    // (The linked service is inactive: without the engine it could not get its parent's profile.)
    Open(ServiceList({{"gmail-a", "gmail"}, {"google-chat-b", "google-chat:gmail-a"}, {"slack-c", "slack"}},
                     "[gmail-a]\nhibernated=1\n[google-chat-b]\nhibernated=1\nactive=0\n"),
         false);
    // Read before the first tick, so the flags come from loading alone.
    EXPECT_TRUE(Form->HibernatedFlags[0]);
    EXPECT_FALSE(Form->HibernatedFlags[1]);
    // A linked service has no hibernate screen at all, so code that goes through HibernateScreens
    // has to expect null.
    EXPECT_EQ(Form->HibernateScreens[1], nullptr);
    Form->OnTick();
    // The first tick passes over service 0, which is hibernated, and service 1, which is inactive.
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->Sheets[2]);
    EXPECT_TRUE(Form->Views[0]->StartSuspended);
    EXPECT_FALSE(Form->Views[2]->StartSuspended);
    // A linked service is never hibernated, also not when asked.
    Form->SetHibernated(1, true);
    EXPECT_FALSE(Form->HibernatedFlags[1]);
    // The seeded file said 1 for this service, so the wrong value must also have gone from the
    // file by now.
    EXPECT_NE(Value("google-chat-b", "hibernated"), "1");
    // Waking from the accounts list keeps the settings page in front.
    Form->SettingsButton->click();
    Form->ShowSettingsSection(2);
    Form->HibernateCheckBoxes[0]->click();
    EXPECT_FALSE(Form->HibernatedFlags[0]);
    EXPECT_FALSE(Form->Views[0]->StartSuspended);
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->SettingsSheet);
    Form->BuildParkedMenu();
    // With nothing hibernated the menu holds one disabled line instead of being empty.
    EXPECT_EQ(Captions(Form->ParkedMenu), std::vector<std::string>{"No hibernated services [off]"});
}

TEST_F(ServiceMenuTest, AnInactiveServiceWokenStartsNoBrowserAndHidesItsScreen)
{
    Open(ServiceList({{"slack-a", "slack"}, {"discord-b", "discord"}}, "[discord-b]\nactive=0\nhibernated=1\n"));
    ASSERT_TRUE(Form->HibernatedFlags[1]);
    Form->SetHibernated(1, false);
    EXPECT_FALSE(Form->HibernatedFlags[1]);
    EXPECT_FALSE(Form->HibernateScreens[1]->isVisibleTo(Form->Sheets[1]));
    // Waking clears the hibernated flag only; the view stays suspended because the service is
    // still inactive.
    EXPECT_TRUE(Form->Views[1]->StartSuspended);
    EXPECT_FALSE(Form->Views[1]->BrowserCreated);
}
