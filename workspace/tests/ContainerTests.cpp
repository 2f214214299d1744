// The main window on the offscreen platform without a browser engine: construction, the Add
// Service page, bounds, adding, removing and persisting services, the first tick, the main
// timer's order and the two-phase close. Views here never get a browser (the engine is not
// started), so they close at once; the engine tests cover real browsers.

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "TestFolder.h"
#include "uMainForm.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uZarvoCalendar.h"

#include <QCheckBox>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>

namespace fs = std::filesystem;

namespace
{
class ContainerTest : public testing::Test
{
protected:
    TTestFolder Folder;

    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", Folder.Path().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_SESSION_TYPE");
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::string Config() const { return Folder.Path() + "quillora/"; }
    std::string Ini() const { return Config() + "preferences.ini"; }
    void Seed(const std::string &Text) const
    {
        fs::create_directories(Config());
        WriteText(Ini(), Text);
    }
    std::string Value(const std::string &Section, const std::string &Key) const
    {
        return IniValue(Ini(), Section, Key);
    }
};

// Seeds a service list: ids in list order, each "<id>=<provider>[:<parent>]".
std::string Services(const std::vector<std::pair<std::string, std::string>> &List,
                     const std::string &Order = "")
{
    std::string Text = "[services]\nversion=1\ncount=" + std::to_string(List.size()) + "\n";
    for (std::size_t i = 0; i < List.size(); ++i)
        Text += "id" + std::to_string(i) + "=" + List[i].first + "\n";
    for (const auto &[Id, Provider] : List) {
        const auto Colon = Provider.find(':');
        Text += "[service-" + Id + "]\nprovider=" + Provider.substr(0, Colon) +
                "\nparent=" + (Colon == std::string::npos ? "" : Provider.substr(Colon + 1)) + "\n";
    }
    if (!Order.empty())
        Text += "[sidebar]\norder=" + Order + "\n";
    return Text;
}

QPoint CentredOnScreen(const QSize &Size)
{
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    return {Area.left() + (Area.width() - Size.width()) / 2,
            Area.top() + (Area.height() - Size.height()) / 2};
}

// The offscreen platform draws a fake two-pixel frame and keeps it off negative coordinates, so a
// position may come back up to two pixels away from the one asked for.
testing::AssertionResult Near(const QPoint &Actual, const QPoint &Expected)
{
    if (std::abs(Actual.x() - Expected.x()) <= 2 && std::abs(Actual.y() - Expected.y()) <= 2)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << Actual.x() << ", " << Actual.y() << ") is not near ("
                                       << Expected.x() << ", " << Expected.y() << ")";
}

// The item of a service's menu with Caption, or null.
QAction *MenuItem(const TContainerForm &Form, int Index, const char *Caption)
{
    for (QAction *Action : Form.ServiceMenus[Index]->actions())
        if (Action->text() == QLatin1String(Caption))
            return Action;
    return nullptr;
}

int IndexOf(const TContainerForm &Form, const std::string &Id)
{
    for (std::size_t i = 0; i < Form.Accounts.size(); ++i)
        if (Form.Accounts[i].Id == Id)
            return static_cast<int>(i);
    return -1;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// First start and the Add Service page

TEST_F(ContainerTest, FirstStartShowsTheAddServicePageAndWritesNothing)
{
    TContainerForm Form;
    Form.show();
    QApplication::processEvents();
    SaveShot(Form, "first-start-offscreen");

    EXPECT_EQ(Form.size(), QSize(1100, 750));
    EXPECT_TRUE(Near(Form.geometry().topLeft(), CentredOnScreen(Form.size())));
    EXPECT_EQ(Form.SidebarPanel->geometry(), QRect(0, 0, 75, Form.centralWidget()->height()));
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.SettingsSheet);
    EXPECT_TRUE(Form.SettingsButton->Down());
    EXPECT_TRUE(Form.AddServicePanel->isVisible());
    for (QWidget *Section :
         {Form.AppearancePanel, Form.AccountsPanel, Form.AccountSettingsPanel, Form.CalendarSettingsPanel})
        EXPECT_FALSE(Section->isVisible());
    EXPECT_FALSE(Form.CalendarButton->isVisible());
    EXPECT_TRUE(Form.Accounts.empty());
    EXPECT_FALSE(fs::exists(Ini())) << "nothing is written until a service is added";
}

TEST_F(ContainerTest, AddServicePageListsTheCatalogueInItsSections)
{
    TContainerForm Form;
    struct TCard {
        const char *Caption;
        int Tag;
        int Left;
        int Top;
    };
    const std::vector<TCard> Expected = {
        {"Google Workspace", 0, 26, 145},
        {"Office 365", 1, 216, 145},
        {"Zoho Workplace", 2, 406, 145},
        {"Fastmail", 12, 596, 145},
        {"Gmail", 0, 26, 290},
        {"Outlook.com", 8, 216, 290},
        {"iCloud Mail", 29, 406, 290},
        {"Yahoo Mail", 3, 596, 290},
        {"Proton Mail", 13, 26, 400},
        {"Discord", 4, 216, 400},
        {"Telegram", 20, 406, 400},
        {"WhatsApp", 21, 596, 400},
        {"AOL Mail", 30, 26, 545},
        {"ChatGPT", 11, 216, 545},
        {"Claude", 31, 406, 545},
        {"Confluence", 17, 596, 545},
        {"GitLab", 18, 26, 655},
        {"GlobalGPT", 15, 216, 655},
        {"Google Messages", 9, 406, 655},
        {"Jira", 16, 596, 655},
        {"monday.com", 14, 26, 765},
        {"Slack", 5, 216, 765},
        {"Splashtop", 10, 406, 765},
        {"Success.ai", 19, 596, 765},
        {"Teams", 6, 26, 875},
        {"Zoho Cliq", 7, 216, 875},
        {"Custom", 28, 406, 875},
    };
    ASSERT_EQ(Form.AddServiceCards.size(), Expected.size());
    for (std::size_t k = 0; k < Expected.size(); ++k) {
        const TServiceCard *Card = Form.AddServiceCards[k];
        EXPECT_EQ(Card->text().toStdString(), Expected[k].Caption) << k;
        EXPECT_EQ(Card->Tag, Expected[k].Tag) << Expected[k].Caption;
        EXPECT_EQ(Card->geometry(), QRect(Expected[k].Left, Expected[k].Top, 174, 94)) << Expected[k].Caption;
    }
    // The scroll box reaches the last card.
    EXPECT_GE(Form.AddServiceBox->widget()->height(), 875 + 94);
}

// ---------------------------------------------------------------------------------------------
// Window bounds

TEST_F(ContainerTest, SavedBoundsAreRestoredWithinTheDesktop)
{
    const QRect Desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    ASSERT_EQ(Desktop.topLeft(), QPoint(0, 0));
    const int Right = Desktop.width();
    const int Bottom = Desktop.height();
    auto Saved = [](int Width, int Height, int Left, int Top) {
        return "saved=1\nwidth=" + std::to_string(Width) + "\nheight=" + std::to_string(Height) +
               "\nleft=" + std::to_string(Left) + "\ntop=" + std::to_string(Top) + "\n";
    };
    struct TCase {
        const char *Name;
        std::string Window;      // [window] lines
        const char *Wayland;     // WAYLAND_DISPLAY or nullptr
        const char *SessionType; // XDG_SESSION_TYPE or nullptr
        QSize Size;
        bool Centred;
        QPoint Position; // when not centred
    };
    const std::vector<TCase> Cases = {
        {"too small", Saved(300, 200, 10, 20), nullptr, nullptr, {400, 300}, false, {10, 20}},
        {"left at the right limit", Saved(500, 400, Right - 100, 20), nullptr, nullptr, {500, 400}, true, {}},
        {"left just inside on the right",
         Saved(500, 400, Right - 101, 20),
         nullptr,
         nullptr,
         {500, 400},
         false,
         {Right - 101, 20}},
        {"left just inside on the left",
         Saved(500, 400, -400, 0),
         nullptr,
         nullptr,
         {500, 400},
         false,
         {-400, 0}},
        {"left beyond the left", Saved(500, 400, -401, 0), nullptr, nullptr, {500, 400}, true, {}},
        {"top at the bottom limit", Saved(500, 400, 10, Bottom - 50), nullptr, nullptr, {500, 400}, true, {}},
        {"top just inside",
         Saved(500, 400, 10, Bottom - 51),
         nullptr,
         nullptr,
         {500, 400},
         false,
         {10, Bottom - 51}},
        {"top above the desktop", Saved(500, 400, 10, -1), nullptr, nullptr, {500, 400}, true, {}},
        {"wayland display", Saved(500, 400, 10, 20), "wayland-0", nullptr, {500, 400}, true, {}},
        {"wayland session", Saved(500, 400, 10, 20), nullptr, "wayland", {500, 400}, true, {}},
        {"x11 session", Saved(500, 400, 10, 20), nullptr, "x11", {500, 400}, false, {10, 20}},
        {"never saved", "width=500\nheight=400\nleft=10\ntop=20\n", nullptr, nullptr, {1100, 750}, true, {}},
    };
    for (const TCase &Case : Cases) {
        Seed("[window]\n" + Case.Window);
        if (Case.Wayland)
            ::setenv("WAYLAND_DISPLAY", Case.Wayland, 1);
        if (Case.SessionType)
            ::setenv("XDG_SESSION_TYPE", Case.SessionType, 1);
        {
            TContainerForm Form;
            Form.show();
            QApplication::processEvents();
            EXPECT_EQ(Form.size(), Case.Size) << Case.Name;
            EXPECT_TRUE(
                Near(Form.geometry().topLeft(), Case.Centred ? CentredOnScreen(Case.Size) : Case.Position))
                << Case.Name;
        }
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_SESSION_TYPE");
    }
}

TEST_F(ContainerTest, AMaximisedWindowSavesItsLastNormalBoundsAndReopensMaximised)
{
    Seed("[window]\nsaved=1\nwidth=520\nheight=410\nleft=30\ntop=40\nagenda_open=0\n");
    {
        TContainerForm Form;
        Form.show();
        QApplication::processEvents();
        ASSERT_EQ(Form.SavedBounds, (TWindowBounds{30, 40, 550, 450}));
        Form.showMaximized();
        QApplication::processEvents();
        Form.SaveWindowBounds();
    }
    EXPECT_EQ(Value("window", "width"), "520");
    EXPECT_EQ(Value("window", "height"), "410");
    EXPECT_EQ(Value("window", "left"), "30");
    EXPECT_EQ(Value("window", "top"), "40");
    EXPECT_EQ(Value("window", "maximized"), "1");
    EXPECT_EQ(Value("window", "agenda_open"), "0");
    TContainerForm Again;
    EXPECT_TRUE(Again.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(Again.SavedBounds, (TWindowBounds{30, 40, 550, 450}));
}

// ---------------------------------------------------------------------------------------------
// Adding, persisting and restoring services

TEST_F(ContainerTest, AddedServicesGetTheirOwnProfilesAndComeBackInOrder)
{
    std::vector<std::string> Ids;
    {
        TContainerForm Form;
        Form.AddService(5);  // slack
        Form.AddService(11); // chatgpt
        ASSERT_EQ(Form.Accounts.size(), 2u);
        for (const auto &Account : Form.Accounts)
            Ids.push_back(Account.Id);
        EXPECT_TRUE(std::regex_match(
            Ids[0], std::regex("slack-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << Ids[0];
        EXPECT_EQ(Form.Views[0]->ProfileDirectory, Config() + "chromium/Profile-" + Ids[0]);
        EXPECT_EQ(Form.Views[1]->ProfileDirectory, Config() + "chromium/Profile-" + Ids[1]);
        EXPECT_EQ(Form.Views[0]->Address(), "https://app.slack.com/client/");
        EXPECT_EQ(Form.Views[1]->ServiceName, "ChatGPT");
        // The new service is started and shown at once (its browser waits for the engine).
        EXPECT_FALSE(Form.Views[1]->StartSuspended);
        ASSERT_NE(Form.Views[1]->RetryTimer, nullptr);
        EXPECT_TRUE(Form.Views[1]->RetryTimer->isActive());
        EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[1]);
        EXPECT_TRUE(Form.SidebarButtons[1]->Down());
        EXPECT_FALSE(Form.SidebarButtons[0]->Down());
        EXPECT_FALSE(Form.SettingsButton->Down());
        EXPECT_EQ(Form.SidebarButtons[0]->text(), QStringLiteral("Sl"));
        EXPECT_EQ(Form.SidebarButtons[1]->Hint(), "ChatGPT");
        // Buttons follow the sidebar order below each other: 60 x 60 every 64 pixels.
        EXPECT_EQ(Form.SidebarButtons[0]->geometry(), QRect(7, 4, 60, 60));
        EXPECT_EQ(Form.SidebarButtons[1]->geometry(), QRect(7, 68, 60, 60));
        EXPECT_EQ(Form.CalendarButton->geometry(), QRect(7, 132, 60, 60));
    }
    EXPECT_EQ(Value("services", "version"), "1");
    EXPECT_EQ(Value("services", "count"), "2");
    EXPECT_EQ(Value("services", "id0"), Ids[0]);
    EXPECT_EQ(Value("services", "id1"), Ids[1]);
    EXPECT_EQ(Value("service-" + Ids[1], "provider"), "chatgpt");
    EXPECT_EQ(Value("service-" + Ids[1], "parent"), "");
    EXPECT_EQ(Value(Ids[0], "adblock"), "1");
    EXPECT_EQ(Value("sidebar", "order"), Ids[0] + "," + Ids[1]);

    // A changed sidebar order wins over the list order on the next start.
    {
        TIniFile File(Ini());
        WriteSidebarOrder(File, Ids[1] + "," + Ids[0]);
    }
    TContainerForm Form;
    ASSERT_EQ(Form.Accounts.size(), 2u);
    EXPECT_EQ(Form.Accounts[0].Id, Ids[0]);
    EXPECT_EQ(Form.Order, (TServiceOrder{1, 0}));
    EXPECT_EQ(ServiceIDs, Ids);
    // Nothing starts before the first tick.
    for (TMainForm *View : Form.Views)
        EXPECT_TRUE(View->StartSuspended);
    Form.OnTick();
    EXPECT_TRUE(Form.Started);
    for (TMainForm *View : Form.Views) {
        EXPECT_FALSE(View->StartSuspended);
        EXPECT_TRUE(View->RetryTimer && View->RetryTimer->isActive());
    }
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[1]);
    EXPECT_TRUE(Form.SidebarButtons[1]->Down());
    EXPECT_EQ(Form.SidebarButtons[1]->geometry().top(), 4);
    EXPECT_EQ(Form.SidebarButtons[0]->geometry().top(), 68);
}

TEST_F(ContainerTest, StartAddressesFollowTheProviderRules)
{
    Seed(Services({{"gmail-a", "gmail"},
                   {"jira-b", "jira"},
                   {"jira-c", "jira"},
                   {"custom-d", "custom"},
                   {"custom-e", "custom"},
                   {"confluence-f", "confluence"}}) +
         "[jira-b]\nstartup_url=https://team.atlassian.net/browse/X-1\n"
         "[custom-d]\nstartup_url=Example.org/Start?a=1\n"
         "[confluence-f]\nstartup_url=http://team.atlassian.net/\n");
    TContainerForm Form;
    EXPECT_EQ(Form.Views[0]->Address(), "https://mail.google.com/mail/");
    EXPECT_EQ(Form.Views[0]->ServiceKind, 2);
    EXPECT_EQ(Form.Views[1]->Address(), "https://team.atlassian.net/jira/your-work");
    EXPECT_EQ(Form.Views[2]->Address(), "https://start.atlassian.com/");
    EXPECT_EQ(Form.Views[3]->Address(), "https://Example.org/Start?a=1");
    EXPECT_EQ(Form.Views[3]->CustomServiceUrl, "https://Example.org/Start?a=1");
    EXPECT_EQ(Form.Views[3]->CustomIconFile, Config() + "custom-icons/custom-d.png");
    EXPECT_EQ(Form.Views[4]->Address(), "about:blank");
    EXPECT_EQ(Form.Views[5]->Address(), "https://start.atlassian.com/");
    // The "atlassian" group shares one profile folder and one request context slot.
    EXPECT_EQ(Form.Views[1]->ProfileDirectory, Config() + "chromium/Profile-jira-b");
    EXPECT_EQ(Form.Views[2]->ProfileDirectory, Config() + "chromium/Profile-jira-b");
    EXPECT_EQ(Form.Views[5]->ProfileDirectory, Config() + "chromium/Profile-jira-b");
    EXPECT_EQ(Form.Views[2]->SharedContextSlot, &Form.SharedProfileContext);
    EXPECT_EQ(Form.Views[0]->SharedContextSlot, nullptr);
    EXPECT_EQ(Value("browser-profile-groups", "atlassian"), "jira-b");
}

TEST_F(ContainerTest, AddingYahooStartsAtItsSignInPage)
{
    TContainerForm Form;
    Form.AddService(3);
    ASSERT_EQ(Form.Views.size(), 1u);
    EXPECT_EQ(Form.Views[0]->Address(), "https://login.yahoo.com/?activity=header-signin");
    EXPECT_EQ(Form.Views[0]->ServiceKind, 4);
}

TEST_F(ContainerTest, ACustomServiceIsAskedForUntilItsAddressIsAcceptable)
{
    TContainerForm Form;
    {
        TDialogScript Script;
        Script.Input("ftp://files.example.org/")
            .Message()
            .Input("https://user:secret@example.org/")
            .Message()
            .Input("127.0.0.1:8080/login");
        Form.AddService(28);
        EXPECT_TRUE(Script.Done());
        EXPECT_TRUE(Script.Unexpected.empty()) << Script.Unexpected.front();
        EXPECT_EQ(Script.Prompts, std::vector<std::string>(3, "Login URL:"));
        // Each new question starts with the refused answer.
        EXPECT_EQ(Script.InitialTexts, (std::vector<std::string>{"", "ftp://files.example.org/",
                                                                 "https://user:secret@example.org/"}));
        EXPECT_EQ(Script.Messages,
                  std::vector<std::string>(
                      2, "Enter a valid HTTP or HTTPS login URL without a username or password."));
    }
    ASSERT_EQ(Form.Accounts.size(), 1u);
    const std::string Id = Form.Accounts[0].Id;
    EXPECT_EQ(Value(Id, "startup_url"), "https://127.0.0.1:8080/login");
    EXPECT_EQ(Form.Views[0]->Address(), "https://127.0.0.1:8080/login");
    EXPECT_EQ(Form.Views[0]->CustomServiceUrl, "https://127.0.0.1:8080/login");

    // Cancelling adds nothing.
    {
        TDialogScript Script;
        Script.Input(nullptr);
        Form.AddService(28);
        EXPECT_TRUE(Script.Done());
    }
    EXPECT_EQ(Form.Accounts.size(), 1u);
    EXPECT_EQ(Value("services", "count"), "1");
}

// ---------------------------------------------------------------------------------------------
// Removing services

TEST_F(ContainerTest, RemovingServicesKeepsTheirDataAndRefusesParentsFirst)
{
    Seed(Services({{"gmail-a", "gmail"}, {"google-chat-b", "google-chat:gmail-a"}, {"slack-c", "slack"}},
                  "slack-c,gmail-a,google-chat-b"));
    fs::create_directories(Config() + "chromium/Profile-gmail-a");
    TContainerForm Form;
    Form.OnTick();
    const int Gmail = IndexOf(Form, "gmail-a");
    const int Chat = IndexOf(Form, "google-chat-b");
    const int Slack = IndexOf(Form, "slack-c");

    {
        TDialogScript Script;
        Script.Message();
        Form.RemoveService(Gmail);
        ASSERT_EQ(Script.Messages, std::vector<std::string>{
                                       "Remove the linked service views before removing this mail account."});
    }
    {
        TDialogScript Script;
        Script.Message(QMessageBox::No);
        Form.RemoveService(Chat);
        ASSERT_EQ(Script.Messages,
                  std::vector<std::string>{
                      "Remove this account from Quillora? Its profile data will remain on disk."});
    }
    EXPECT_EQ(Form.Order.size(), 3u);
    // The linked service's menu item removes it; then the mail account can go.
    const auto Actions = [&](int Index) {
        std::vector<std::string> Captions;
        for (QAction *Action : Form.ServiceMenus[Index]->actions())
            Captions.push_back(Action->text().toStdString());
        return Captions;
    };
    EXPECT_EQ(Actions(Gmail), (std::vector<std::string>{
                                  "Account Settings", "Hibernate", "Enable Ad Blocking (0)",
                                  "Show Unread Indicator", "Unread Indicator Style", "Mute Notifications",
                                  "Clear Cache and Reload", "Zoom In", "Zoom Out", "Reset Zoom",
                                  "Spawn Service", "Remove Service", "Theme"}));
    EXPECT_EQ(Actions(Chat), (std::vector<std::string>{
                                 "Account Settings", "Enable Ad Blocking (0)", "Show Unread Indicator",
                                 "Unread Indicator Style", "Mute Notifications", "Clear Cache and Reload",
                                 "Zoom In", "Zoom Out", "Reset Zoom", "Remove spawned service", "Theme"}));
    EXPECT_EQ(Form.SidebarButtons[Chat]->PopupMenu, Form.ServiceMenus[Chat]);
    {
        TDialogScript Script;
        Script.Message(QMessageBox::Yes).Message(QMessageBox::Yes);
        MenuItem(Form, Chat, "Remove spawned service")->trigger();
        Form.RemoveService(Gmail);
        EXPECT_TRUE(Script.Done());
    }
    EXPECT_EQ(Form.Order, (TServiceOrder{Slack}));
    EXPECT_EQ(Form.SidebarButtons[Chat], nullptr);
    EXPECT_EQ(Form.SidebarButtons[Gmail], nullptr);
    EXPECT_TRUE(Form.Views[Chat]->BrowserClosed);
    // The accounts stay in the arrays for the rest of the run.
    EXPECT_EQ(Form.Accounts.size(), 3u);
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[Slack]);
    EXPECT_TRUE(Form.SidebarButtons[Slack]->Down());
    EXPECT_EQ(Form.SidebarButtons[Slack]->geometry().top(), 4);

    EXPECT_EQ(Value("services", "count"), "1");
    EXPECT_EQ(Value("services", "id0"), "slack-c");
    EXPECT_EQ(Value("sidebar", "order"), "slack-c");
    // Their sections and profile folders stay on disk.
    EXPECT_EQ(Value("service-google-chat-b", "provider"), "google-chat");
    EXPECT_TRUE(fs::is_directory(Config() + "chromium/Profile-gmail-a"));

    {
        TDialogScript Script;
        Script.Message(QMessageBox::Yes);
        Form.RemoveService(Slack);
    }
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.SettingsSheet);
    EXPECT_TRUE(Form.AddServicePanel->isVisibleTo(Form.SettingsSheet));
    EXPECT_EQ(Value("services", "count"), "0");
    EXPECT_EQ(Value("sidebar", "order"), "");
}

TEST_F(ContainerTest, LinkedServicesNeedAnActiveParentOfTheirProvider)
{
    Seed(Services({{"zoho-a", "zoho"}, {"gmail-b", "gmail"}}) + "[zoho-a]\nactive=0\n");
    TContainerForm Form;
    QMenu *Spawn = MenuItem(Form, 1, "Spawn Service")->menu();
    ASSERT_NE(Spawn, nullptr);
    std::vector<std::string> Captions;
    for (QAction *Action : Spawn->actions())
        Captions.push_back(Action->text().toStdString());
    EXPECT_EQ(Captions, (std::vector<std::string>{"Add Google Calendar", "Add Google Chat",
                                                  "Add Google Messages for Web"}));
    {
        TDialogScript Script;
        Script.Message();
        Form.AddLinkedService(0 * 8 + 0); // Zoho Calendar under the inactive Zoho account
        EXPECT_EQ(Script.Messages,
                  std::vector<std::string>{"Activate the parent account and restart Quillora first."});
    }
    // Kinds that do not belong to the parent's provider, and unknown kinds, do nothing.
    Form.AddLinkedService(1 * 8 + 0);
    Form.AddLinkedService(0 * 8 + 2);
    Form.AddLinkedService(1 * 8 + 6);
    Form.AddLinkedService(7 * 8 + 2);
    EXPECT_EQ(Form.Accounts.size(), 2u);
    EXPECT_EQ(Value("services", "count"), "2");
}

// ---------------------------------------------------------------------------------------------
// The first tick

TEST_F(ContainerTest, FirstTickStartsOnlyActiveServicesThatAreAwake)
{
    Seed(Services({{"slack-a", "slack"},
                   {"teams-b", "teams"},
                   {"gitlab-c", "gitlab"},
                   {"google-chat-d", "google-chat:gmail-x"}}) +
         "[slack-a]\nhibernated=1\n[teams-b]\nactive=0\n");
    testing::internal::CaptureStderr();
    TContainerForm Form;
    const std::string Log = testing::internal::GetCapturedStderr();
    // A linked service without its parent is skipped by the loader, which says so.
    EXPECT_NE(Log.find("google-chat-d"), std::string::npos) << Log;
    ASSERT_EQ(Form.Accounts.size(), 3u);
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[2])
        << "the constructor shows the first awake service";
    Form.OnTick();
    EXPECT_TRUE(Form.Views[0]->StartSuspended);
    EXPECT_TRUE(Form.Views[1]->StartSuspended);
    EXPECT_FALSE(Form.Views[2]->StartSuspended);
    EXPECT_EQ(Form.Views[0]->RetryTimer, nullptr);
    EXPECT_EQ(Form.Views[1]->RetryTimer, nullptr);
    EXPECT_NE(Form.Views[2]->RetryTimer, nullptr);
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[2]);
    EXPECT_TRUE(Form.SidebarButtons[2]->Down());
    // The hibernated button is out of the sidebar; the others close up.
    EXPECT_FALSE(Form.SidebarButtons[0]->isVisibleTo(Form.SidebarContent));
    EXPECT_EQ(Form.SidebarButtons[1]->geometry().top(), 4);
    EXPECT_EQ(Form.SidebarButtons[2]->geometry().top(), 68);
}

// ---------------------------------------------------------------------------------------------
// The main timer

namespace
{
// Records the order in which the tick calls the steps that later work fills.
class TRecordingForm : public TContainerForm
{
public:
    std::vector<std::string> Calls;
    std::string FailIn; // the step that raises

    void Step(const char *Name)
    {
        Calls.push_back(Name);
        if (FailIn == Name)
            throw std::runtime_error(std::string(Name) + " failed");
    }

protected:
    void CheckZarvoSync() override { Step("zarvo-sync"); }
    void CheckAgendaSync() override { Step("agenda-sync"); }
    void CheckTaskSync() override { Step("task-sync"); }
    void AttachUnparentedDialogs() override { Step("dialogs"); }
    void CheckCalendarReminders() override { Step("reminders"); }
    void PruneZarvoCache() override { Step("prune"); }
    void RefreshRightPanel() override { Step("agenda-refresh"); }
};
} // namespace

TEST_F(ContainerTest, TickRunsItsStepsInOrderWithTheirIntervals)
{
    TRecordingForm Form;
    std::int64_t Now = 1000;
    Form.TickCount = [&Now] { return Now; };
    Form.CalendarEnabled = true;
    Form.Store = std::make_unique<TZarvoCalendarStore>(Folder.File("calendar.sqlite3"));
    Form.SidePanelMode = 1;

    const std::vector<std::string> Every = {"zarvo-sync", "agenda-sync", "task-sync", "dialogs", "reminders"};
    auto With = [&Every](std::vector<std::string> Extra) {
        std::vector<std::string> All = Every;
        All.insert(All.end(), Extra.begin(), Extra.end());
        return All;
    };
    struct TCase {
        std::int64_t Now;
        std::vector<std::string> Calls;
    };
    // The first eligible tick prunes and refreshes; then hourly and every five minutes.
    const std::vector<TCase> Cases = {
        {1000, With({"prune", "agenda-refresh"})},
        {300999, With({})},
        {301000, With({"agenda-refresh"})},
        {3600999, With({"agenda-refresh"})},
        {3601000, With({"prune"})},
    };
    for (const TCase &Case : Cases) {
        Now = Case.Now;
        Form.Calls.clear();
        Form.OnTick();
        EXPECT_EQ(Form.Calls, Case.Calls) << "at " << Case.Now;
    }
    EXPECT_EQ(Form.NextPruneTick, 3601000 + 3600000);

    // A failing prune is reported, waits an hour, and the tick goes on.
    Form.FailIn = "prune";
    Now = 7201000;
    Form.Calls.clear();
    testing::internal::CaptureStderr();
    Form.OnTick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Quillora: unable to clean calendar cache: prune failed\n");
    EXPECT_EQ(Form.Calls, With({"prune", "agenda-refresh"}));
    EXPECT_EQ(Form.NextPruneTick, 7201000 + 3600000);

    // Any other failure ends the tick; the next tick starts again at its first step.
    Form.FailIn = "task-sync";
    Form.Calls.clear();
    testing::internal::CaptureStderr();
    Form.OnTick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillora: task-sync failed\n");
    EXPECT_EQ(Form.Calls, (std::vector<std::string>{"zarvo-sync", "agenda-sync", "task-sync"}));
    Form.FailIn.clear();
    Form.Calls.clear();
    Form.OnTick();
    EXPECT_EQ(Form.Calls, Every);

    // Without the calendar, the store or the agenda panel those steps stay out.
    Form.CalendarEnabled = false;
    Form.SidePanelMode = 2;
    Now = 99999999;
    Form.Calls.clear();
    Form.OnTick();
    EXPECT_EQ(Form.Calls, Every);
    Form.Store.reset();
}

TEST_F(ContainerTest, TickRepaintsBadgesAndMediaHintsOnlyOnChange)
{
    Seed(Services({{"slack-a", "slack"}, {"teams-b", "teams"}}) + "[slack-a]\nname=Work chat\n");
    TContainerForm Form;
    TSidebarButton *Button = Form.SidebarButtons[0];
    TMainForm *View = Form.Views[0];

    // Before the first tick nothing is polled.
    View->UnreadCount = 5;
    Form.Started = true;
    Form.ShuttingDown = true;
    Form.OnTick();
    EXPECT_EQ(Button->BadgeCount, -1);
    Form.ShuttingDown = false;
    Form.Started = false;
    Form.OnTick(); // activation
    ASSERT_TRUE(Form.Started);

    struct TCase {
        std::int32_t Unread;
        std::int32_t Media;
        std::int32_t Badge;
        std::string Hint;
        int Repaints; // added by this tick
    };
    const std::vector<TCase> Cases = {
        {5, 0, 5, "Work chat", 1},
        {5, 0, 5, "Work chat", 0},
        {-1, 0, -1, "Work chat", 1},
        {-1, 2, -1, "Work chat \u2014 camera in use", 1},
        {-1, 3, -1, "Work chat \u2014 camera and microphone in use", 1},
        {7, 3, 7, "Work chat \u2014 camera and microphone in use", 1},
        {7, 0, 7, "Work chat", 1},
        {8, 1, 8, "Work chat \u2014 microphone in use", 2},
    };
    for (const TCase &Case : Cases) {
        View->UnreadCount = Case.Unread;
        View->MediaCaptureState = Case.Media;
        const int Before = Button->RepaintRequests;
        Form.OnTick();
        EXPECT_EQ(Button->BadgeCount, Case.Badge);
        EXPECT_EQ(Button->MediaState, Case.Media);
        EXPECT_EQ(Button->Hint(), Case.Hint);
        EXPECT_EQ(Button->RepaintRequests - Before, Case.Repaints) << Case.Unread << "/" << Case.Media;
    }
    // A hibernated service's count is not read.
    Form.HibernatedFlags[0] = true;
    View->UnreadCount = 12;
    Form.OnTick();
    EXPECT_EQ(Button->BadgeCount, 8);
    EXPECT_EQ(Form.SidebarButtons[1]->RepaintRequests, 0);
}

TEST_F(ContainerTest, ADraftDeadlineThatPassesEmptiesTheLookupsWithAMessage)
{
    Seed(Services({{"gmail-a", "gmail"}}));
    TContainerForm Form;
    std::int64_t Now = 4999;
    Form.TickCount = [&Now] { return Now; };
    Form.DraftDeadline = 5000;
    Form.PendingContactLookups = {Form.Views[0]};
    TDialogScript Script;
    Script.Message();
    Form.OnTick();
    EXPECT_EQ(Form.DraftDeadline, 5000);
    EXPECT_EQ(Form.PendingContactLookups.size(), 1u);
    Now = 5000;
    Form.OnTick();
    EXPECT_EQ(Form.DraftDeadline, 0);
    EXPECT_TRUE(Form.PendingContactLookups.empty());
    EXPECT_EQ(Script.Messages,
              std::vector<std::string>{"The mail service did not confirm that its temporary draft was "
                                       "discarded. Please check it for a draft."});
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(ContainerTest, ACloseBeforeTheFirstTickStartsNoBrowserAndClosesOnItsOwn)
{
    Seed(Services({{"slack-a", "slack"}, {"teams-b", "teams"}}));
    TContainerForm Form;
    Form.show();
    QApplication::processEvents();
    EXPECT_FALSE(Form.close());
    EXPECT_TRUE(Form.ShuttingDown);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(Value("window", "saved"), "1");
    EXPECT_EQ(Value("window", "width"), "1100");
    for (TMainForm *View : Form.Views)
        EXPECT_TRUE(View->BrowserClosed);
    // A second request is refused while the timer runs.
    EXPECT_FALSE(Form.close());

    Form.OnTick();
    EXPECT_TRUE(Form.Started);
    for (TMainForm *View : Form.Views) {
        EXPECT_TRUE(View->StartSuspended);
        EXPECT_EQ(View->RetryTimer, nullptr);
    }
    EXPECT_TRUE(Form.isVisible());
    Form.OnTick();
    EXPECT_FALSE(Form.MainTimer->isActive());
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(ContainerTest, ClosingWaitsForAPendingContactLookup)
{
    Seed(Services({{"gmail-a", "gmail"}}));
    TContainerForm Form;
    Form.show();
    Form.PendingContactLookups = {Form.Views[0]};
    {
        TDialogScript Script;
        Script.Message();
        EXPECT_FALSE(Form.close());
        EXPECT_EQ(Script.Messages,
                  std::vector<std::string>{"Please wait for the contact lookup to finish cleaning up its "
                                           "temporary draft, then close Quillora."});
    }
    EXPECT_FALSE(Form.ShuttingDown);
    EXPECT_FALSE(Form.Views[0]->BrowserClosed);
    Form.PendingContactLookups.clear();
    EXPECT_FALSE(Form.close());
    EXPECT_TRUE(Form.ShuttingDown);
    ASSERT_TRUE(WaitUntil([&] { return !Form.isVisible(); })) << "the timer completes the close";
}

TEST_F(ContainerTest, ASettingsFileThatCannotBeWrittenDoesNotStopTheClose)
{
    Seed(Services({{"slack-a", "slack"}}));
    TContainerForm Form;
    Form.show();
    // The settings file turns into a folder: every write fails.
    fs::remove(Ini());
    fs::create_directories(Ini());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Form.close());
    const std::string Log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Log.rfind("Quillora: ", 0), 0u) << Log;
    EXPECT_EQ(std::count(Log.begin(), Log.end(), '\n'), 1) << Log;
    EXPECT_TRUE(Form.ShuttingDown);
    Form.OnTick();
    Form.OnTick();
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(ContainerTest, ADamagedServiceListStopsTheConstruction)
{
    Seed("[services]\nversion=1\ncount=5000\n");
    TDialogScript Script;
    Script.Message();
    try {
        TContainerForm Form;
        FAIL() << "constructed";
    } catch (const std::exception &Error) {
        EXPECT_STREQ(Error.what(), "Invalid saved service count");
    }
    ASSERT_EQ(Script.Messages.size(), 1u);
    EXPECT_EQ(Script.Messages[0], "Invalid saved service count\n\nSettings file: " + Ini());
    EXPECT_TRUE(Script.Unexpected.empty());
    EXPECT_EQ(ReadText(Ini()), "[services]\nversion=1\ncount=5000\n");
}

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    QApplication Application(Argc, Argv);
    return RUN_ALL_TESTS();
}
