// The main window with the real browser engine under Xvfb: services on loopback pages get their
// own profile folders, a linked service shares its parent's, the service list survives a restart
// of the window, and the close waits for every browser. One process: the engine starts once.

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uLoopbackHttpServer.h"
#include "uMainForm.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uSidebarButton.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{
TLoopbackHttpServer *Server = nullptr;
std::string Root;

// Each test case gets its own configuration folder.
class ContainerEngineTest : public testing::Test
{
protected:
    std::string ConfigHome;
    void SetUp() override
    {
        ConfigHome = Root + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::create_directories(ConfigHome);
        ::setenv("XDG_CONFIG_HOME", ConfigHome.c_str(), 1);
    }
    std::string Config() const { return ConfigHome + "quillora/"; }
    std::string Value(const std::string &Section, const std::string &Key) const
    {
        return IniValue(Config() + "preferences.ini", Section, Key);
    }
};

std::string PageTitle(TMainForm *View)
{
    QWebEnginePage *Page = View && View->Chromium1 ? View->Chromium1->Page() : nullptr;
    return Page ? Page->title().toStdString() : std::string();
}

// The window as the screen shows it (the pages are drawn by the engine's own surfaces).
void Shot(TContainerForm &Form, const char *Name)
{
    const char *Folder = std::getenv("QUILLORA_SHOT_DIR");
    if (!Folder || !*Folder)
        return;
    // Let the engine paint what it loaded.
    WaitUntil([] { return false; }, 1000);
    const QRect Bounds = Form.geometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, Bounds.x(), Bounds.y(), Bounds.width(), Bounds.height())
        .save(QString::fromUtf8(Folder) + QStringLiteral("/window-") + QString::fromUtf8(Name) +
              QStringLiteral(".png"));
}

// Asks for the close and waits for the window to close itself once every browser has closed.
void CloseAndWait(TContainerForm &Form)
{
    EXPECT_FALSE(Form.close()) << "the first request only starts the close";
    EXPECT_TRUE(Form.ShuttingDown);
    ASSERT_TRUE(WaitUntil([&] { return !Form.isVisible(); })) << "the window never closed";
    EXPECT_FALSE(Form.MainTimer->isActive());
    for (TMainForm *View : Form.Views) {
        EXPECT_TRUE(View->BrowserClosed);
        if (View->BrowserCreated)
            EXPECT_TRUE(WaitUntil([&] { return View->BrowserDestroyed; }, 5000));
    }
}

void AddCustom(TContainerForm &Form, const QString &Url)
{
    TDialogScript Script;
    const QByteArray Text = Url.toUtf8();
    Script.Input(Text.constData());
    Form.AddService(28);
    EXPECT_TRUE(Script.Done());
}
} // namespace

TEST_F(ContainerEngineTest, ServicesGetOwnProfilesAndSurviveARestartAndTheCloseWaitsForEveryBrowser)
{
    const QString One = Server->Url(QStringLiteral("127.0.0.1"), QStringLiteral("/one.html"));
    const QString Two = Server->Url(QStringLiteral("127.0.0.1"), QStringLiteral("/two.html"));
    std::vector<std::string> Ids;
    {
        TContainerForm Form;
        Form.show();
        ASSERT_TRUE(WaitUntil([&] { return Form.Started; }));
        EXPECT_EQ(Form.PageControl->currentWidget(), Form.SettingsSheet);
        EXPECT_TRUE(Form.AddServicePanel->isVisible());
        Shot(Form, "1-empty-home-add-service");

        AddCustom(Form, One);
        AddCustom(Form, Two);
        ASSERT_EQ(Form.Accounts.size(), 2u);
        for (const auto &Account : Form.Accounts)
            Ids.push_back(Account.Id);
        ASSERT_TRUE(WaitUntil([&] {
            return PageTitle(Form.Views[0]) == "One" && PageTitle(Form.Views[1]) == "Two";
        })) << PageTitle(Form.Views[0])
            << " / " << PageTitle(Form.Views[1]);
        EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[1]);

        // Two services, two profiles in two folders.
        ASSERT_NE(Form.Views[0]->RequestContext, nullptr);
        EXPECT_NE(Form.Views[0]->RequestContext, Form.Views[1]->RequestContext);
        for (int i = 0; i < 2; ++i) {
            const std::string Folder = Config() + "chromium/Profile-" + Ids[i];
            EXPECT_EQ(Form.Views[i]->RequestContext->Profile()->persistentStoragePath().toStdString(),
                      Folder);
            EXPECT_TRUE(WaitUntil([&] { return fs::is_directory(Folder) && !fs::is_empty(Folder); }))
                << Folder;
        }
        Shot(Form, "2-two-custom-services");
        CloseAndWait(Form);
    }
    EXPECT_EQ(Value("services", "count"), "2");
    EXPECT_EQ(Value("sidebar", "order"), Ids[0] + "," + Ids[1]);
    EXPECT_EQ(Value(Ids[0], "startup_url"), One.toStdString());

    {
        TContainerForm Form;
        Form.show();
        ASSERT_EQ(Form.Accounts.size(), 2u);
        EXPECT_EQ(Form.Accounts[0].Id, Ids[0]);
        EXPECT_EQ(Form.Accounts[1].Id, Ids[1]);
        ASSERT_TRUE(WaitUntil([&] { return Form.Started; }));
        // The first service is on screen with its page; the second runs behind it.
        EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[0]);
        EXPECT_TRUE(Form.SidebarButtons[0]->Down());
        ASSERT_TRUE(WaitUntil(
            [&] { return PageTitle(Form.Views[0]) == "One" && PageTitle(Form.Views[1]) == "Two"; }));
        EXPECT_EQ(Form.Views[0]->RequestContext->Profile()->persistentStoragePath().toStdString(),
                  Config() + "chromium/Profile-" + Ids[0]);
        Shot(Form, "3-restarted-first-service-shown");

        {
            TDialogScript Script;
            Script.Message(QMessageBox::Yes);
            Form.RemoveService(1);
            EXPECT_TRUE(Script.Done());
        }
        EXPECT_EQ(Form.Order, (TServiceOrder{0}));
        ASSERT_TRUE(WaitUntil([&] { return Form.Views[1]->BrowserClosed.load(); }));
        EXPECT_EQ(Value("services", "count"), "1");
        EXPECT_EQ(Value("services", "id0"), Ids[0]);
        EXPECT_EQ(Value("sidebar", "order"), Ids[0]);
        // What stays on disk: the removed service's sections and its profile folder.
        EXPECT_EQ(Value("service-" + Ids[1], "provider"), "custom");
        EXPECT_EQ(Value(Ids[1], "startup_url"), Two.toStdString());
        EXPECT_TRUE(fs::is_directory(Config() + "chromium/Profile-" + Ids[1]));
        Shot(Form, "4-second-service-removed");

        // The close waits: right after the request a browser is still open.
        EXPECT_FALSE(Form.close());
        EXPECT_TRUE(Form.isVisible());
        EXPECT_FALSE(Form.Views[0]->BrowserClosed);
        ASSERT_TRUE(WaitUntil([&] { return !Form.isVisible(); }));
        EXPECT_TRUE(Form.Views[0]->BrowserClosed);
        EXPECT_TRUE(Form.Views[1]->BrowserClosed);
    }
    TContainerForm Form;
    ASSERT_EQ(Form.Accounts.size(), 1u);
    EXPECT_EQ(Form.Accounts[0].Id, Ids[0]);
    Form.show();
    Form.close();
    ASSERT_TRUE(WaitUntil([&] { return !Form.isVisible(); }));
}

TEST_F(ContainerEngineTest, ALinkedServiceSharesItsParentsProfileAlsoWhenTheParentSleeps)
{
    std::string GmailId, CalendarId;
    {
        TContainerForm Form;
        Form.show();
        ASSERT_TRUE(WaitUntil([&] { return Form.Started; }));
        Form.AddService(0); // gmail
        ASSERT_EQ(Form.Accounts.size(), 1u);
        Form.AddLinkedService(0 * 8 + 2); // its Google Calendar
        ASSERT_EQ(Form.Accounts.size(), 2u);
        GmailId = Form.Accounts[0].Id;
        CalendarId = Form.Accounts[1].Id;
        EXPECT_EQ(Form.Accounts[1].Provider, "google-calendar");
        EXPECT_EQ(Form.Accounts[1].Parent, GmailId);
        EXPECT_EQ(Form.Views[1]->ProfileDirectory, Config() + "chromium/Profile-" + GmailId);
        EXPECT_EQ(Form.Views[1]->RequestContext, Form.Views[0]->RequestContext);
        EXPECT_TRUE(Form.Views[1]->BrowserCreated);
        EXPECT_EQ(Form.Views[1]->Address(), "https://calendar.google.com/calendar/");

        // The second request only selects the existing calendar.
        Form.PageControl->setCurrentWidget(Form.Sheets[0]);
        Form.AddLinkedService(0 * 8 + 2);
        EXPECT_EQ(Form.Accounts.size(), 2u);
        EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[1]);
        EXPECT_EQ(Value("service-" + CalendarId, "parent"), GmailId);
        CloseAndWait(Form);
    }
    EXPECT_FALSE(fs::exists(Config() + "chromium/Profile-" + CalendarId));
    {
        TIniFile Ini(Config() + "preferences.ini");
        WriteServiceHibernated(Ini, GmailId, true);
    }
    {
        TContainerForm Form;
        Form.show();
        ASSERT_TRUE(WaitUntil([&] { return Form.Started; }));
        // The parent sleeps but lends its profile; only the calendar gets a browser.
        EXPECT_FALSE(Form.Views[0]->BrowserCreated);
        EXPECT_TRUE(Form.Views[1]->BrowserCreated);
        ASSERT_NE(Form.Views[0]->RequestContext, nullptr);
        EXPECT_EQ(Form.Views[1]->RequestContext, Form.Views[0]->RequestContext);
        EXPECT_EQ(Form.Views[1]->ProfileDirectory, Config() + "chromium/Profile-" + GmailId);
        EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[1]);
        CloseAndWait(Form);
    }
    // A close asked for before the first tick: no browser is ever created.
    TContainerForm Form;
    Form.show();
    EXPECT_FALSE(Form.close());
    ASSERT_TRUE(WaitUntil([&] { return !Form.isVisible(); }));
    EXPECT_TRUE(Form.Started);
    for (TMainForm *View : Form.Views)
        EXPECT_FALSE(View->BrowserCreated);
}

TEST_F(ContainerEngineTest, ACustomServiceShowsItsSitesIconAndTheCameraDotWhileItHasTheCamera)
{
    const QString Url = Server->Url(QStringLiteral("127.0.0.1"), QStringLiteral("/camera.html"));
    TContainerForm Form;
    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Form.Started; }));
    AddCustom(Form, Url);
    ASSERT_EQ(Form.Accounts.size(), 1u);
    TSidebarButton *Button = Form.SidebarButtons[0];
    TMainForm *View = Form.Views[0];
    const std::string IconFile = Config() + "custom-icons/" + Form.Accounts[0].Id + ".png";
    auto Pixel = [&](int X, int Y) { return Button->grab().toImage().pixelColor(X, Y); };
    // The site's own icon, fitted onto the background, is what the sidebar button shows.
    ASSERT_TRUE(WaitUntil([&] { return Button->IconFile == IconFile && Pixel(Button->width() / 2, Button->height() / 2) == QColor(30, 160, 90); }))
        << Button->IconFile;
    EXPECT_NE(Pixel(8, 8), QColor(218, 51, 47));

    // The page asks for the camera, the user allows it: the red dot and the hint follow.
    TDialogScript Script;
    Script.Press("Allow");
    View->Chromium1->ExecuteJavaScript(QStringLiteral(
        "navigator.mediaDevices.getUserMedia({video: true}).then(s => { window.stream = s; document.title = 'live'; })"));
    ASSERT_TRUE(WaitUntil([&] { return Button->MediaState == 2 && PageTitle(View) == "live"; }));
    EXPECT_TRUE(Script.Done());
    EXPECT_EQ(Pixel(8, 8), QColor(218, 51, 47));
    EXPECT_EQ(Button->property("QuilloraHint").toString().toStdString(), View->ServiceName + " \u2014 camera in use");
    EXPECT_TRUE(View->MediaIndicator->isVisible());
    Shot(Form, "5-custom-service-camera-in-use");
    // A new document ends it.
    View->Chromium1->Reload();
    ASSERT_TRUE(WaitUntil([&] { return Button->MediaState == 0; }));
    EXPECT_EQ(Button->property("QuilloraHint").toString().toStdString(), View->ServiceName);
    EXPECT_NE(Pixel(8, 8), QColor(218, 51, 47));
    CloseAndWait(Form);
}

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    char Template[] = "/tmp/quillora-window-XXXXXX";
    Root = ::mkdtemp(Template);
    ::setenv("HOME", Root.c_str(), 1);
    // Nothing leaves the machine: only loopback addresses resolve. The engine takes Chromium
    // switches from the program's arguments (its environment variable splits them at blanks).
    std::vector<char *> Arguments(Argv, Argv + Argc);
    char Rules[] = "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
    Arguments.push_back(Rules);
    int ArgumentCount = static_cast<int>(Arguments.size());
    Arguments.push_back(nullptr);

    // Chromium's fake camera (a switch without blanks, so the variable may carry it); the prompt
    // stays the view's to ask.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int Result = 1;
    {
        QApplication Application(ArgumentCount, Arguments.data());
        TLoopbackHttpServer LoopbackServer;
        LoopbackServer.Route(QStringLiteral("/one.html"),
                             {.Body = "<html><head><title>One</title></head><body style='background:#e8f0ff'>"
                                      "<h1>Service one</h1><script>localStorage.setItem('k', 'one');</script>"
                                      "</body></html>"});
        LoopbackServer.Route(QStringLiteral("/two.html"),
                             {.Body = "<html><head><title>Two</title></head><body style='background:#fff0e0'>"
                                      "<h1>Service two</h1><script>localStorage.setItem('k', 'two');</script>"
                                      "</body></html>"});
        QByteArray Icon;
        {
            QImage Image(24, 24, QImage::Format_RGBA8888);
            Image.fill(QColor(30, 160, 90));
            QBuffer Out(&Icon);
            Out.open(QIODevice::WriteOnly);
            Image.save(&Out, "PNG");
        }
        LoopbackServer.Route(QStringLiteral("/camera.html"),
                             {.Body = "<html><head><title>Camera</title><link rel='icon' href='/camera-icon.png'>"
                                      "</head><body><h1>Camera service</h1></body></html>"});
        LoopbackServer.Route(QStringLiteral("/camera-icon.png"), {.ContentType = "image/png", .Body = Icon});
        Server = &LoopbackServer;
        CreateGlobalCEFApp();
        GlobalCEFApp->LogFile = "";
        if (StartMainProcess())
            Result = RUN_ALL_TESTS();
        else
            ADD_FAILURE() << "the browser engine did not start";
        delete GlobalCEFApp;
        GlobalCEFApp = nullptr;
        delete GlobalCEFWorkScheduler;
        GlobalCEFWorkScheduler = nullptr;
        Server = nullptr;
    }
    fs::remove_all(Root);
    return Result;
}
