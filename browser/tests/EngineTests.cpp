// Service views on the real Qt WebEngine under Xvfb, on pages from a loopback server. The engine
// maps every host name to 127.0.0.1, so pages can load from "listed" hosts of a small filter list.
// One process for all cases: the engine starts once.

#include "uAdBlock.h"
#include "uBufferPanel.h"
#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uLoopbackHttpServer.h"
#include "uMainForm.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string Home;
TLoopbackHttpServer *Server = nullptr;

std::string Config()
{
    return Home + "/.config/quillora/";
}

// Runs the event loop until Condition holds or TimeoutMs passed.
bool WaitFor(const std::function<bool()> &Condition, int TimeoutMs = 15000)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void EnsureEngine()
{
    ASSERT_TRUE(StartMainProcess());
}

// What a view's page reported: its console lines and titles, as the engine layer delivers them.
struct TPageLog {
    QStringList Console;
    QStringList Titles;
    explicit TPageLog(TMainForm &View)
    {
        QObject::connect(View.Chromium1, &TChromium::ConsoleMessage,
                         [this](int, const QString &Message) { Console << Message; });
        QObject::connect(View.Chromium1, &TChromium::TitleChange,
                         [this](const QString &Title) { Titles << Title; });
    }
};

std::unique_ptr<TMainForm> NewView(const std::string &ProfileId, const QString &Url)
{
    auto View = std::make_unique<TMainForm>();
    View->StartSuspended = true;
    View->ProfileDirectory = Config() + "chromium/Profile-" + ProfileId;
    View->SetAddress(Url.toStdString());
    View->resize(800, 600);
    return View;
}

// Keys reach a page only while its window is active and the page has the input focus, as after
// the user clicks into it. Answers whether the page reported its Count-th focus.
bool FocusPage(TMainForm &View, const TPageLog &Log, int Count)
{
    if (!QTest::qWaitForWindowExposed(&View))
        return false;
    View.activateWindow();
    // Without a window manager the activation may go unreported; the page focus decides.
    static_cast<void>(QTest::qWaitForWindowActive(&View, 2000));
    View.Panel1->setFocus();
    for (int Attempt = 0; Attempt < 10; ++Attempt) {
        QTest::mouseClick(View.Chromium1->View()->focusProxy(), Qt::LeftButton, {}, QPoint(5, 5));
        if (WaitFor([&] { return Log.Console.count(QStringLiteral("page-focused")) >= Count; }, 1000))
            return true;
    }
    return false;
}

void Start(TMainForm &View)
{
    View.StartSuspended = false;
    View.show();
    View.FormActivate();
}

// Views can be activated before the engine runs; the first retry after the engine is up creates
// the browser, once.
TEST(EngineTest, ActivationBeforeTheEngineStartsCreatesTheBrowserOnce)
{
    auto View = NewView("early", Server->Url("127.0.0.1", "/plain.html"));
    Start(*View);
    if (!GlobalCEFApp->GlobalContextInitialized()) {
        ASSERT_NE(View->RetryTimer, nullptr);
        EXPECT_TRUE(View->RetryTimer->isActive());
        EXPECT_FALSE(View->BrowserCreated);
    }
    EnsureEngine();
    ASSERT_TRUE(WaitFor([&] { return View->BrowserReady; }));
    EXPECT_TRUE(View->BrowserCreated);
    EXPECT_FALSE(View->RetryTimer && View->RetryTimer->isActive());
    QWebEnginePage *Page = View->Chromium1->Page();
    View->FormActivate();
    View->FormActivate();
    EXPECT_EQ(View->Chromium1->Page(), Page);
    // The address box follows the main frame.
    ASSERT_TRUE(
        WaitFor([&] { return View->Address() == Server->Url("127.0.0.1", "/plain.html").toStdString(); }));
}

TEST(EngineTest, ViewLoadsInItsOwnProfileFolderAndReportsTitleAndConsole)
{
    EnsureEngine();
    auto View = NewView("gmail-0001", Server->Url("127.0.0.1", "/store.html"));
    TPageLog Log(*View);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("stored")); }))
        << Log.Console.join('|').toStdString();
    ASSERT_TRUE(WaitFor([&] { return Log.Titles.contains(QStringLiteral("Inbox (3)")); }));

    // The profile is persistent and lives in the service's folder.
    QWebEngineProfile *Profile = View->RequestContext->Profile();
    ASSERT_NE(Profile, nullptr);
    EXPECT_FALSE(Profile->isOffTheRecord());
    EXPECT_EQ(Profile->persistentStoragePath().toStdString(), Config() + "chromium/Profile-gmail-0001");
    EXPECT_EQ(Profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
    const std::string Folder = Config() + "chromium/Profile-gmail-0001";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(Folder + "/Local Storage"); }))
        << "nothing written below " << Folder;
}

TEST(EngineTest, InterceptorBlocksListedHostsLetsExceptionsThroughAndSwitchesWithoutReload)
{
    EnsureEngine();
    auto View = NewView("adblock", Server->Url("127.0.0.1", "/ads.html"));
    View->SetAdBlockingEnabled(true);
    TPageLog Log(*View);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("page-done")); }))
        << Log.Console.join('|').toStdString();
    // ads.adnet.test is listed; cdn.adnet.test is an exception below the listed domain; the
    // IDN host is listed in its punycode form.
    EXPECT_TRUE(Log.Console.contains(QStringLiteral("cdn-ran")));
    EXPECT_FALSE(Log.Console.contains(QStringLiteral("ad-ran")));
    EXPECT_FALSE(Log.Console.contains(QStringLiteral("idn-ran")));
    EXPECT_EQ(Server->CountRequests("ads.adnet.test", "/ad.js"), 0);
    EXPECT_EQ(Server->CountRequests("cdn.adnet.test", "/cdn.js"), 1);
    EXPECT_EQ(Server->CountRequests("xn--bcher-kva.test", "/idn.js"), 0);
    EXPECT_EQ(View->GetBlockedCount(), 2);

    // Off: the next request of the same page goes through, no reload.
    const int Loads = Server->CountRequests("127.0.0.1", "/ads.html");
    View->SetAdBlockingEnabled(false);
    View->Chromium1->Page()->runJavaScript(
        QStringLiteral("addScript('http://ads.adnet.test:%1/ad.js?late')").arg(Server->Port()));
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("ad-ran")); }));
    EXPECT_EQ(Server->CountRequests("ads.adnet.test", "/ad.js?late"), 1);
    EXPECT_EQ(Server->CountRequests("127.0.0.1", "/ads.html"), Loads);
    EXPECT_EQ(View->GetBlockedCount(), 2);

    // On again: a main-frame navigation to a listed host is never blocked, and every main-frame
    // navigation starts a new count.
    View->SetAdBlockingEnabled(true);
    View->Chromium1->LoadURL(Server->Url("ads.adnet.test", "/plain.html"));
    ASSERT_TRUE(WaitFor([&] { return Log.Titles.contains(QStringLiteral("Plain")); }));
    EXPECT_EQ(Server->CountRequests("ads.adnet.test", "/plain.html"), 1);
    View->Chromium1->LoadURL(Server->Url("127.0.0.1", "/store.html"));
    ASSERT_TRUE(WaitFor([&] { return Log.Titles.contains(QStringLiteral("Inbox (3)")); }));
    EXPECT_EQ(View->GetBlockedCount(), 0);
}

TEST(EngineTest, ServicesOfOneGroupShareOneRequestContext)
{
    EnsureEngine();
    ICefRequestContext Slot;
    auto First = NewView("atlassian-1", Server->Url("127.0.0.1", "/cookie-set.html"));
    auto Second = NewView("atlassian-2", Server->Url("127.0.0.1", "/cookie-get.html"));
    First->SharedContextSlot = &Slot;
    Second->SharedContextSlot = &Slot;
    TPageLog FirstLog(*First), SecondLog(*Second);
    Start(*First);
    ASSERT_TRUE(WaitFor([&] { return FirstLog.Console.contains(QStringLiteral("cookie-set")); }));
    ASSERT_NE(Slot, nullptr);
    EXPECT_EQ(First->RequestContext, Slot);
    Start(*Second);
    EXPECT_EQ(Second->RequestContext, Slot);
    // The second service sees what the first stored.
    ASSERT_TRUE(WaitFor([&] { return SecondLog.Console.contains(QStringLiteral("group=shared")); }))
        << SecondLog.Console.join('|').toStdString();
    EXPECT_FALSE(fs::exists(Config() + "chromium/Profile-atlassian-2"));
}

TEST(EngineTest, ZoomKeysAndTheEditMenu)
{
    EnsureEngine();
    auto View = NewView("keys", Server->Url("127.0.0.1", "/keys.html"));
    TPageLog Log(*View);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("keys-ready")); }));
    QWidget *Target = View->Chromium1->View()->focusProxy();
    ASSERT_NE(Target, nullptr);
    ASSERT_TRUE(FocusPage(*View, Log, 1)) << Log.Console.join('|').toStdString();

    // Control with "+" zooms and never reaches the page; other keys do.
    QTest::keyClick(Target, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(Target, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(Target, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(Target, Qt::Key_A);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("key:a")); }))
        << Log.Console.join('|').toStdString();
    EXPECT_DOUBLE_EQ(View->ZoomLevel, 0.5);
    EXPECT_NEAR(View->Chromium1->Page()->zoomFactor(), std::pow(1.2, 0.5), 1e-6);
    // The page saw the Control key itself, but none of the three zoom keys.
    for (const char *Key : {"key:=", "key:-", "key:+"})
        EXPECT_FALSE(Log.Console.contains(QString::fromLatin1(Key))) << Key;

    // The level stays across navigations to other sites.
    View->Chromium1->LoadURL(Server->Url("other.test", "/plain.html"));
    ASSERT_TRUE(WaitFor([&] { return Log.Titles.contains(QStringLiteral("Plain")); }));
    EXPECT_NEAR(View->Chromium1->Page()->zoomFactor(), std::pow(1.2, 0.5), 1e-6);
    View->Chromium1->LoadURL(Server->Url("127.0.0.1", "/keys.html"));
    ASSERT_TRUE(WaitFor([&] { return Log.Console.count(QStringLiteral("keys-ready")) == 2; }));
    EXPECT_NEAR(View->Chromium1->Page()->zoomFactor(), std::pow(1.2, 0.5), 1e-6);
    ASSERT_TRUE(FocusPage(*View, Log, 2));

    // Select All and Copy of the view's own menu reach the page.
    QApplication::clipboard()->clear();
    View->EditCommand(3);
    View->EditCommand(1);
    EXPECT_TRUE(
        WaitFor([] { return QApplication::clipboard()->text().contains(QStringLiteral("Copy me")); }));
    // Paste with an empty clipboard queues nothing.
    QApplication::clipboard()->clear();
    View->EditCommand(2);
    EXPECT_TRUE(View->PendingPasteTexts.empty());
}

TEST(EngineTest, TwoPhaseCloseWaitsForTheEngine)
{
    EnsureEngine();
    auto View = NewView("close", Server->Url("127.0.0.1", "/plain.html"));
    TPageLog Log(*View);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return View->BrowserReady && Log.Titles.contains(QStringLiteral("Plain")); }));
    QPointer<QWebEnginePage> Page = View->Chromium1->Page();

    // First phase: refused, the form hides and the browser closes.
    EXPECT_FALSE(View->close());
    EXPECT_TRUE(View->Closing);
    EXPECT_FALSE(View->isVisible());
    EXPECT_FALSE(View->BrowserClosed.load());
    EXPECT_FALSE(View->BrowserDestroyed);
    // A second request while closing changes nothing.
    EXPECT_FALSE(View->close());

    // Second phase: once the engine reports the browser gone, the form closes itself.
    ASSERT_TRUE(WaitFor([&] { return View->BrowserDestroyed; }));
    EXPECT_TRUE(View->BrowserClosed.load());
    EXPECT_TRUE(Page.isNull());
    EXPECT_FALSE(View->ChromiumInitialized());
    // A destroyed view is never started again.
    View->FormActivate();
    EXPECT_FALSE(View->ChromiumInitialized());
    EXPECT_TRUE(View->close());

    // The owner builds a new view from the old one's context, folder and address; the profile
    // outlived the closed page.
    auto Successor = NewView("close", QString::fromStdString(View->Address()));
    Successor->RequestContext = View->RequestContext;
    View.reset();
    TPageLog SuccessorLog(*Successor);
    Start(*Successor);
    ASSERT_TRUE(WaitFor([&] { return SuccessorLog.Titles.contains(QStringLiteral("Plain")); }));
    EXPECT_EQ(Successor->RequestContext->Profile(), Successor->Chromium1->Page()->profile());
}

#define NoIcon "<link rel='icon' href='data:,'>"

void AddRoutes(TLoopbackHttpServer &S)
{
    const QByteArray Script = "text/javascript";
    // No page asks for a favicon: a late favicon request of a listed host would count as blocked.
    S.Route("/plain.html",
            {.Body = "<html><head><title>Plain</title>" NoIcon "</head><body>plain</body></html>"});
    S.Route("/store.html",
            {.Body = "<html><head><title>Inbox (3)</title>" NoIcon "</head><body><script>"
                     "localStorage.setItem('k', 'v'); console.log('stored');</script></body></html>"});
    S.Route("/ads.html",
            {.Body = "<html><head><title>Ads</title><script>"
                     "function addScript(src) { var s = document.createElement('script'); s.src = src;"
                     " document.head.appendChild(s); }</script></head><body>"
                     "<script src='http://ads.adnet.test:{PORT}/ad.js'></script>"
                     "<script src='http://cdn.adnet.test:{PORT}/cdn.js'></script>"
                     "<script src='http://b\xc3\xbc"
                     "cher.test:{PORT}/idn.js'></script>"
                     "<script>console.log('page-done')</script></body></html>"});
    S.Route("/ad.js", {.ContentType = Script, .Body = "console.log('ad-ran');"});
    S.Route("/cdn.js", {.ContentType = Script, .Body = "console.log('cdn-ran');"});
    S.Route("/idn.js", {.ContentType = Script, .Body = "console.log('idn-ran');"});
    S.Route("/cookie-set.html", {.Body = "<html><body><script>document.cookie = 'group=shared; max-age=3600';"
                                         "console.log('cookie-set');</script></body></html>"});
    S.Route("/cookie-get.html",
            {.Body = "<html><body><script>console.log(document.cookie);</script></body></html>"});
    S.Route("/keys.html", {.Body = "<html><body><p>Copy me</p><script>"
                                   "document.addEventListener('keydown', e => console.log('key:' + e.key));"
                                   "document.addEventListener('mousedown', () => setTimeout(() => {"
                                   " if (document.hasFocus()) console.log('page-focused'); }, 0));"
                                   "console.log('keys-ready');</script></body></html>"});
}

std::string WriteFilterLists()
{
    const std::string Folder = Home + "/filters";
    fs::create_directories(Folder);
    std::ofstream(Folder + "/easylist.txt")
        << "[Adblock Plus 2.0]\n! comment\n||adnet.test^\n@@||cdn.adnet.test^\n"
           "||xn--bcher-kva.test^\n||broken^$script\n";
    std::ofstream(Folder + "/easyprivacy.txt") << "||tracker.test^\n";
    return Folder;
}
} // namespace

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    char Template[] = "/tmp/quillora-engine-XXXXXX";
    Home = ::mkdtemp(Template);
    ::setenv("HOME", Home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // Every host name reaches the loopback server; nothing leaves the machine.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP * 127.0.0.1\"", 1);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int Result = 1;
    {
        QApplication Application(Argc, Argv);
        InitializeAdBlock(WriteFilterLists());
        TLoopbackHttpServer LoopbackServer;
        AddRoutes(LoopbackServer);
        Server = &LoopbackServer;
        CreateGlobalCEFApp();
        Result = RUN_ALL_TESTS();
        delete GlobalCEFApp;
        GlobalCEFApp = nullptr;
        // Nothing of the profiles stays in Qt's default place for them.
        const std::string QtDefault =
            Home + "/.local/share/" + QCoreApplication::applicationName().toStdString();
        if (fs::exists(QtDefault)) {
            std::fprintf(stderr, "Profile data left in %s\n", QtDefault.c_str());
            Result = 1;
        }
        delete GlobalCEFWorkScheduler;
        GlobalCEFWorkScheduler = nullptr;
        Server = nullptr;
    }
    FinalizeAdBlock();
    fs::remove_all(Home);
    return Result;
}
