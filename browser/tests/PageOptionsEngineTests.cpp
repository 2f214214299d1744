// Camera and microphone prompts, custom-service favicons, and the page theme, zoom, sound and
// cache setters of a service view on the real Qt WebEngine under Xvfb, with pages from a loopback
// server. Chromium's fake capture devices stand in for a camera and a microphone; the prompt is
// the view's real dialog, answered by the test. One process for all cases: the engine starts once.

#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uEngineTestSupport.h"
#include "uLoopbackHttpServer.h"
#include "uMainForm.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace
{
std::string Home;
TLoopbackHttpServer *Server = nullptr;

// Every modal dialog of the process is answered here from inside its modal loop: a permission
// dialog by the next queued answer (which may first act, for example navigate the page), any
// other dialog or a permission dialog with no answer queued is rejected and counted.
class TPromptDesk
{
public:
    struct TSeen {
        QStringList Texts; // the labels, top to bottom
        QSize Size;
    };
    using TAnswer = std::function<bool(QDialog *)>; // true: Allow
    std::deque<TAnswer> Answers;
    std::vector<TSeen> Seen;
    int Unexpected = 0;

    TPromptDesk()
    {
        FPoll.setInterval(20);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start();
    }
    void Queue(bool Allow) { Answers.push_back([Allow](QDialog *) { return Allow; }); }

private:
    QTimer FPoll;
    QPointer<QWidget> FLast;
    bool FBusy = false;

    void Poll()
    {
        QWidget *Modal = QApplication::activeModalWidget();
        if (FBusy || !Modal || !Modal->isVisible())
            return;
        auto *Dialog = qobject_cast<QDialog *>(Modal);
        if (!Dialog || Dialog == FLast.data() ||
            Dialog->windowTitle() != QLatin1String("Camera and microphone access") || Answers.empty()) {
            ++Unexpected;
            if (Dialog)
                Dialog->reject();
            else
                Modal->close();
            return;
        }
        FLast = Dialog;
        TSeen Record;
        Record.Size = Dialog->size();
        auto Labels = Dialog->findChildren<QLabel *>();
        std::sort(Labels.begin(), Labels.end(), [](QLabel *A, QLabel *B) { return A->y() < B->y(); });
        for (QLabel *Label : Labels)
            Record.Texts << Label->text();
        Seen.push_back(Record);
        const TAnswer Answer = std::move(Answers.front());
        Answers.pop_front();
        FBusy = true;
        const bool Allow = Answer(Dialog);
        FBusy = false;
        for (QPushButton *Button : Dialog->findChildren<QPushButton *>())
            if (Button->text() == (Allow ? QLatin1String("Allow") : QLatin1String("Deny")))
                Button->click();
    }
};
TPromptDesk *Desk = nullptr;

struct TViewLog {
    QStringList Console;
    bool Has(const QString &Line) const { return Console.contains(Line); }
    int Count(const QString &Prefix) const
    {
        int N = 0;
        for (const QString &Line : Console)
            N += Line.startsWith(Prefix);
        return N;
    }
};

std::unique_ptr<TMainForm> NewView(const QString &Url, TViewLog &Log, const std::string &Profile = "media")
{
    auto View = std::make_unique<TMainForm>();
    View->StartSuspended = true;
    View->ServiceName = "Meet & Talk";
    View->ProfileDirectory = Home + "/.config/quillora/chromium/Profile-" + Profile;
    View->SetAddress(Url.toStdString());
    View->resize(800, 600);
    QObject::connect(View->Chromium1, &TChromium::ConsoleMessage,
                     [&Log](int, const QString &Message) { Log.Console << Message; });
    return View;
}

void Start(TMainForm &View)
{
    View.StartSuspended = false;
    View.show();
    View.FormActivate();
}

QString Local(const QString &Path)
{
    return Server->Url(QStringLiteral("127.0.0.1"), Path);
}

QString Origin(const QString &Host)
{
    return QStringLiteral("http://%1:%2").arg(Host).arg(Server->Port());
}

void RunScript(TMainForm &View, const QString &Script)
{
    View.Chromium1->Page()->runJavaScript(Script);
}

class PageOptionsTest : public ::testing::Test
{
protected:
    int UnexpectedBefore = 0;
    void SetUp() override
    {
        UnexpectedBefore = Desk->Unexpected;
        ASSERT_TRUE(StartMainProcess());
    }
    void TearDown() override
    {
        EXPECT_EQ(Desk->Unexpected, UnexpectedBefore);
        EXPECT_TRUE(Desk->Answers.empty());
        Desk->Answers.clear();
    }
};

TEST_F(PageOptionsTest, TheDialogAsksAndOnlyAllowGrantsWhileTheNoticeFollowsTheCapture)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/media")), Log);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("media-ready")); }));
    EXPECT_FALSE(View->MediaIndicator->isVisible());

    Desk->Queue(true);
    RunScript(*View, QStringLiteral("ask('camera', {video: true})"));
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("camera:")) == 1; }));
    EXPECT_TRUE(Log.Has(QStringLiteral("camera: granted video")));
    ASSERT_FALSE(Desk->Seen.empty());
    const TPromptDesk::TSeen &Prompt = Desk->Seen.back();
    EXPECT_EQ(Prompt.Size, QSize(510, 245));
    EXPECT_EQ(Prompt.Texts, (QStringList{QStringLiteral("Allow access to your camera?"),
                                         QStringLiteral("Service: Meet & Talk"),
                                         QStringLiteral("Requesting site: ") + Origin(QStringLiteral("127.0.0.1")),
                                         QStringLiteral("This choice applies to this request.")}));
    // The notice in the bottom strip and the state the sidebar polls.
    ASSERT_TRUE(WaitFor([&] { return View->MediaIndicator->isVisible(); }));
    EXPECT_EQ(View->GetMediaCaptureState(), 2);
    EXPECT_TRUE(View->AddressPnl->isVisible());
    EXPECT_EQ(View->MediaIndicator->text(), QStringLiteral("\u25CF camera in use"));

    // Deny refuses, and the camera stays in use.
    Desk->Queue(false);
    RunScript(*View, QStringLiteral("ask('microphone', {audio: true})"));
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("microphone:")) == 1; }));
    EXPECT_TRUE(Log.Has(QStringLiteral("microphone: denied NotAllowedError")));
    EXPECT_EQ(Desk->Seen.back().Texts.value(0), QStringLiteral("Allow access to your microphone?"));
    EXPECT_EQ(View->GetMediaCaptureState(), 2);

    // Both at once, then the notice names both.
    Desk->Queue(true);
    RunScript(*View, QStringLiteral("ask('both', {audio: true, video: true})"));
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("both:")) == 1; }));
    EXPECT_TRUE(Log.Has(QStringLiteral("both: granted audio,video")));
    ASSERT_TRUE(WaitFor([&] { return View->GetMediaCaptureState() == 3; }));
    ASSERT_TRUE(WaitFor([&] { return View->MediaIndicator->text() == QStringLiteral("\u25CF camera and microphone in use"); }));

    // Screen capture is refused without a dialog.
    const std::size_t Prompts = Desk->Seen.size();
    RunScript(*View, QStringLiteral("ask('screen', {video: {mandatory: {chromeMediaSource: 'desktop'}}});"
                                    "navigator.mediaDevices.getDisplayMedia({video: true}).then("
                                    " () => console.log('display: granted'), e => console.log('display: denied'))"));
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("screen:")) == 1 && Log.Count(QStringLiteral("display:")) == 1; }));
    EXPECT_EQ(Log.Count(QStringLiteral("screen: granted")), 0);
    EXPECT_TRUE(Log.Has(QStringLiteral("display: denied")));
    EXPECT_EQ(Desk->Seen.size(), Prompts);

    // The page cannot talk the notice away while its captures run: a forged report, a patched
    // track prototype and a stopped clone change nothing.
    RunScript(*View, QStringLiteral(
                         "console.log('QUILLORA_MEDIA:{00000000-0000-0000-0000-000000000000}:x:9:0');"
                         "Object.defineProperty(MediaStreamTrack.prototype, 'readyState', {get() { return 'ended'; }});"
                         "window.streams[1].getVideoTracks()[0].clone().stop(); console.log('forged')"));
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("forged")); }));
    Settle(300);
    EXPECT_EQ(View->GetMediaCaptureState(), 3);
    // Stopping the captures: the microphone first, then everything.
    RunScript(*View, QStringLiteral("window.streams[1].getAudioTracks()[0].stop()"));
    ASSERT_TRUE(WaitFor([&] { return View->GetMediaCaptureState() == 2; }));
    EXPECT_EQ(View->MediaIndicator->text(), QStringLiteral("\u25CF camera in use"));
    RunScript(*View, QStringLiteral("for (const s of window.streams) for (const t of s.getTracks()) t.stop()"));
    ASSERT_TRUE(WaitFor([&] { return View->GetMediaCaptureState() == 0 && !View->MediaIndicator->isVisible(); }));
    EXPECT_FALSE(View->AddressPnl->isVisible());

    // A capture the watchers never saw (the old callback API) keeps the notice on for every
    // device granted since the page loaded, even when stopped, until the page navigates.
    Desk->Queue(true);
    RunScript(*View, QStringLiteral("navigator.webkitGetUserMedia({video: true}, s => { window.old = s; console.log('old: granted'); },"
                                    " e => console.log('old: denied'))"));
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("old: granted")); }));
    ASSERT_TRUE(WaitFor([&] { return View->GetMediaCaptureState() == 3; }));
    RunScript(*View, QStringLiteral("for (const t of window.old.getTracks()) t.stop(); console.log('old stopped')"));
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("old stopped")); }));
    Settle(300);
    EXPECT_EQ(View->GetMediaCaptureState(), 3);
    View->Chromium1->Reload();
    ASSERT_TRUE(WaitFor([&] { return !View->MediaIndicator->isVisible(); }));
    EXPECT_EQ(View->GetMediaCaptureState(), 0);
    EXPECT_FALSE(View->AddressPnl->isVisible());
}

TEST_F(PageOptionsTest, ANavigationDuringTheDialogTurnsAllowIntoACancel)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/media")), Log);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("media-ready")); }));
    TMainForm *Target = View.get();
    Desk->Answers.push_back([Target, &Log](QDialog *) {
        // The page goes to its next document while the user reads the dialog; that document asks
        // for the camera itself at once.
        Log.Console.clear();
        RunScript(*Target, QStringLiteral("location.href = '/media?again=1'"));
        EXPECT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("media-ready")); }));
        RunScript(*Target, QStringLiteral("ask('second', {video: true})"));
        Settle(500);
        return true;
    });
    Desk->Queue(false); // the second document's own request gets its own dialog
    RunScript(*View, QStringLiteral("ask('first', {video: true})"));
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("second:")) == 1; }));
    // The Allow of the first document reached nobody: the second document was asked itself.
    EXPECT_TRUE(Log.Has(QStringLiteral("second: denied NotAllowedError")));
    EXPECT_EQ(View->GetMediaCaptureState(), 0);
    EXPECT_FALSE(View->MediaIndicator->isVisible());
}

TEST_F(PageOptionsTest, FourRequestsWaitBehindTheOpenDialogAndMoreAreRefusedWithoutOne)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/frames")), Log);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("frame-ready")) == 5 && Log.Has(QStringLiteral("frames-ready")); }));
    // The first dialog stays open until every request has come: four wait behind it, the sixth
    // is refused.
    Desk->Answers.push_back([](QDialog *) {
        Settle(1000);
        return false;
    });
    for (int i = 0; i < 4; ++i)
        Desk->Queue(false);
    const std::size_t Before = Desk->Seen.size();
    // Six different requests at once: the main frame and five frames, of two origins.
    RunScript(*View, QStringLiteral("ask('main', {audio: true});"
                                    "for (const f of document.querySelectorAll('iframe')) f.contentWindow.postMessage('go', '*')"));
    ASSERT_TRUE(WaitFor([&] {
        return Log.Count(QStringLiteral("main:")) + Log.Count(QStringLiteral("frame ")) == 6;
    })) << Log.Console.join('|').toStdString();
    Settle(300);
    EXPECT_EQ(Desk->Seen.size() - Before, 5u);
    EXPECT_EQ(Log.Count(QStringLiteral("main: granted")) + Log.Count(QStringLiteral("frame granted")), 0);
    // The frames of the other origin were named as embedded.
    int Embedded = 0;
    for (std::size_t i = Before; i < Desk->Seen.size(); ++i)
        Embedded += Desk->Seen[i].Texts.value(3) ==
                    QStringLiteral("The request is embedded in %1.").arg(Origin(QStringLiteral("127.0.0.1")));
    EXPECT_GE(Embedded, 2);
}

TEST_F(PageOptionsTest, AViewClosedDuringTheDialogGrantsNothing)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/media")), Log);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("media-ready")); }));
    TMainForm *Target = View.get();
    Desk->Answers.push_back([Target](QDialog *) {
        Target->Close();
        return true;
    });
    Desk->Queue(false); // the second request, if it were ever asked
    RunScript(*View, QStringLiteral("ask('first', {video: true}); ask('second', {audio: true})"));
    ASSERT_TRUE(WaitFor([&] { return View->BrowserDestroyed; }));
    EXPECT_EQ(Log.Count(QStringLiteral("first: granted")), 0);
    EXPECT_EQ(View->GetMediaCaptureState(), 0);
    Desk->Answers.clear();
    View.reset();
    Settle(200);
}

// --- Custom-service icons ---

QByteArray PngOf(QColor Color, int W, int H, const char *Format = "PNG")
{
    QImage Image(W, H, QImage::Format_RGBA8888);
    Image.fill(Color);
    QByteArray Data;
    QBuffer Out(&Data);
    Out.open(QIODevice::WriteOnly);
    Image.save(&Out, Format);
    return Data;
}

TEST_F(PageOptionsTest, TheSitesOwnIconBecomesTheServiceIconAndTheDefaultOneDoesNotReplaceIt)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/custom/app")), Log, "custom");
    View->ProviderId = "custom";
    const std::string IconFile = Home + "/.config/quillora/custom-icons/custom-1.png";
    int Changed = 0;
    View->ConfigureCustomService(Local(QStringLiteral("/custom/app")).toStdString(), IconFile,
                                 [&Changed](TMainForm *) { ++Changed; });
    EXPECT_TRUE(fs::exists(View->CustomIconBackground)) << View->CustomIconBackground;
    Start(*View);
    auto Centre = [&] {
        return QImage(QString::fromStdString(IconFile)).convertToFormat(QImage::Format_RGBA8888).pixelColor(64, 64);
    };
    // Both icons are fetched (the engine fetches them for itself too); the page's red one wins
    // whichever answer comes first.
    ASSERT_TRUE(WaitFor([&] { return Changed >= 1 && Centre() == QColor(200, 30, 40); }));
    ASSERT_TRUE(WaitFor([&] {
        return Server->CountRequests(QStringLiteral("127.0.0.1"), QStringLiteral("/favicon.ico")) >= 1 &&
               Server->CountRequests(QStringLiteral("127.0.0.1"), QStringLiteral("/custom/icon.png")) >= 1;
    }));
    Settle(500);
    EXPECT_EQ(QImage(QString::fromStdString(IconFile)).size(), QSize(128, 128));
    EXPECT_EQ(Centre(), QColor(200, 30, 40));
    EXPECT_EQ(View->RequestedIconUrls.size(), 2u);
    // A second load keeps the page's icon: the default one is not taken again.
    const int ChangesBefore = Changed;
    View->Chromium1->Reload();
    ASSERT_TRUE(WaitFor([&] { return Server->CountRequests(QStringLiteral("127.0.0.1"), QStringLiteral("/custom/app")) == 2; }));
    Settle(800);
    EXPECT_EQ(Changed, ChangesBefore);
    EXPECT_EQ(Centre(), QColor(200, 30, 40));
}

TEST_F(PageOptionsTest, APageIconThatRedirectsInALoopLeavesTheIconAlone)
{
    TViewLog Log;
    // Another host name: the first case's requests are not counted here.
    const QString Url = Server->Url(QStringLiteral("localhost"), QStringLiteral("/bad/app"));
    auto View = NewView(Url, Log, "custom-bad");
    View->ProviderId = "custom";
    const std::string IconFile = Home + "/.config/quillora/custom-icons/custom-2.png";
    int Changed = 0;
    View->ConfigureCustomService(Url.toStdString(), IconFile, [&Changed](TMainForm *) { ++Changed; });
    Start(*View);
    // The default icon is taken; the page's icon never arrives, so the default stays.
    ASSERT_TRUE(WaitFor([&] { return Changed == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Server->CountRequests(QStringLiteral("localhost"), QStringLiteral("/bad/loop")) >= 6; }));
    Settle(1000);
    EXPECT_EQ(Changed, 1);
    EXPECT_FALSE(View->PageIconApplied);
    EXPECT_EQ(QImage(QString::fromStdString(IconFile)).convertToFormat(QImage::Format_RGBA8888).pixelColor(64, 64),
              QColor(20, 40, 220));
}

// --- Theme, zoom, sound, cache ---

int PageScheme(TMainForm &View)
{
    int Answer = -1;
    View.Chromium1->Page()->runJavaScript(
        QStringLiteral("[matchMedia('(prefers-color-scheme: dark)').matches,"
                       " getComputedStyle(document.body).backgroundColor]"),
        [&Answer](const QVariant &Result) {
            const QVariantList List = Result.toList();
            const bool Dark = List.value(0).toBool();
            const QString Color = List.value(1).toString();
            Answer = Dark && Color == QLatin1String("rgb(0, 0, 0)")               ? 2
                     : !Dark && Color == QLatin1String("rgb(255, 255, 255)") ? 1
                                                                             : 3;
        });
    WaitFor([&] { return Answer != -1; }, 5000);
    return Answer;
}

TEST_F(PageOptionsTest, TheThemeReachesThePageItsStyleSheetsAndItsNextDocuments)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/theme")), Log, "theme");
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("theme-ready")); }));
    EXPECT_EQ(PageScheme(*View), 1); // this machine's scheme is light
    View->SetThemeMode(2);
    EXPECT_TRUE(WaitFor([&] { return PageScheme(*View) == 2; }));
    // A page's debugger statement does not stop the service while the channel is open.
    RunScript(*View, QStringLiteral("debugger; console.log('after-debugger')"));
    EXPECT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("after-debugger")); }));
    // The next document starts dark.
    View->Chromium1->Reload();
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("theme-ready")) == 2; }));
    EXPECT_TRUE(Log.Has(QStringLiteral("first-look dark")));
    View->SetThemeMode(1);
    EXPECT_TRUE(WaitFor([&] { return PageScheme(*View) == 1; }));
    // Out of range is "follow the system": the channel closes and nothing is emulated.
    View->SetThemeMode(2);
    ASSERT_TRUE(WaitFor([&] { return PageScheme(*View) == 2; }));
    View->SetThemeMode(7);
    EXPECT_EQ(View->ThemeMode, 0);
    EXPECT_TRUE(WaitFor([&] { return PageScheme(*View) == 1 && !View->Chromium1->DevToolsOpen(); }));

    // A theme chosen before the browser exists applies from its first page.
    TViewLog EarlyLog;
    auto Early = NewView(Local(QStringLiteral("/theme")), EarlyLog, "theme");
    Early->SetThemeMode(2);
    Start(*Early);
    ASSERT_TRUE(WaitFor([&] { return EarlyLog.Has(QStringLiteral("theme-ready")); }));
    EXPECT_TRUE(WaitFor([&] { return PageScheme(*Early) == 2; }));
}

TEST_F(PageOptionsTest, ZoomStepsStopAtTheLimitsAndResetToZero)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/theme")), Log, "theme");
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("theme-ready")); }));
    for (int i = 0; i < 11; ++i)
        View->AdjustServiceZoom(1);
    EXPECT_EQ(View->ZoomLevel, 5.0);
    EXPECT_NEAR(View->Chromium1->Page()->zoomFactor(), std::pow(1.2, 5), 1e-6);
    View->AdjustServiceZoom(0);
    EXPECT_EQ(View->ZoomLevel, 0.0);
    EXPECT_NEAR(View->Chromium1->Page()->zoomFactor(), 1.0, 1e-6);
    for (int i = 0; i < 30; ++i)
        View->AdjustServiceZoom(-1);
    EXPECT_EQ(View->ZoomLevel, -5.0);
    View->AdjustServiceZoom(3);
    EXPECT_EQ(View->ZoomLevel, -3.5);
}

TEST_F(PageOptionsTest, MutingSilencesTheServiceAndAppliesToABrowserMadeLater)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/theme")), Log, "theme");
    View->SetAudioEnabled(false); // before the browser: stored only
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Has(QStringLiteral("theme-ready")); }));
    EXPECT_TRUE(View->Chromium1->Page()->isAudioMuted());
    View->SetAudioEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return !View->Chromium1->Page()->isAudioMuted(); }));
    View->SetAudioEnabled(false);
    EXPECT_TRUE(WaitFor([&] { return View->Chromium1->Page()->isAudioMuted(); }));
    EXPECT_EQ(View->AudioEnabled.load(), 0);
}

TEST_F(PageOptionsTest, TwoQuickCacheClearsRunTheEngineOnceAndReloadOnce)
{
    TViewLog Log;
    auto View = NewView(Local(QStringLiteral("/cached")), Log, "cache");
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("cached-ready")) == 1; }));
    // The page's script is cached for an hour: a reload alone does not fetch it again.
    View->Chromium1->Reload();
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("cached-ready")) == 2; }));
    ASSERT_EQ(Server->CountRequests(QStringLiteral("127.0.0.1"), QStringLiteral("/cached.js")), 1);
    View->ClearCache();
    View->ClearCache();
    EXPECT_EQ(View->CacheClearing.load(), 1);
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("cached-ready")) == 3; }));
    Settle(800);
    EXPECT_EQ(Log.Count(QStringLiteral("cached-ready")), 3); // one reload
    EXPECT_EQ(Server->CountRequests(QStringLiteral("127.0.0.1"), QStringLiteral("/cached.js")), 2);
    EXPECT_EQ(View->CacheClearing.load(), 0);
    // And again once the first is done.
    View->ClearCache();
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("cached-ready")) == 4; }));
}

const char *AskScript = "function ask(name, c) { navigator.mediaDevices.getUserMedia(c).then("
                        " s => { window.streams = (window.streams || []).concat([s]);"
                        "  console.log(name + ': granted ' + s.getTracks().map(t => t.kind).sort().join(',')); },"
                        " e => console.log(name + ': denied ' + e.name)); }";

void AddRoutes(TLoopbackHttpServer &Http)
{
    Http.Route(QStringLiteral("/media"),
               {"text/html; charset=utf-8",
                QByteArray("<html><body><script>") + AskScript + "; console.log('media-ready')</script></body></html>"});
    // Two frames of the page's origin, three of another (localhost), each asking once when told.
    QByteArray Frames = "<html><body>";
    const char *Frame[] = {"127.0.0.1", "127.0.0.1", "localhost", "localhost", "localhost"};
    const char *Asks[] = {"video", "both", "audio", "video", "both"};
    for (int i = 0; i < 5; ++i)
        Frames += QByteArray("<iframe allow='camera;microphone' src='http://") + Frame[i] +
                  ":{PORT}/frame?ask=" + Asks[i] + "'></iframe>";
    Frames += QByteArray("<script>") + AskScript +
              "; window.onload = () => console.log('frames-ready')</script></body></html>";
    Http.Route(QStringLiteral("/frames"), {"text/html; charset=utf-8", Frames});
    Http.Route(QStringLiteral("/frame"),
               {"text/html; charset=utf-8",
                "<html><body><script>"
                "const kind = new URLSearchParams(location.search).get('ask');"
                "const c = kind === 'both' ? {audio: true, video: true} : {[kind]: true};"
                "addEventListener('message', () => navigator.mediaDevices.getUserMedia(c).then("
                " () => console.log('frame granted ' + kind), e => console.log('frame denied ' + kind)));"
                "console.log('frame-ready')</script></body></html>"});

    Http.Route(QStringLiteral("/custom/app"),
               {"text/html; charset=utf-8",
                "<html><head><link rel='icon' href='/custom/icon.png'></head><body>app</body></html>"});
    Http.Route(QStringLiteral("/custom/icon.png"), {"image/png", PngOf(QColor(200, 30, 40), 32, 32)});
    Http.Route(QStringLiteral("/favicon.ico"), {"image/x-icon", PngOf(QColor(20, 40, 220), 16, 16, "ICO")});
    Http.Route(QStringLiteral("/bad/app"),
               {"text/html; charset=utf-8",
                "<html><head><link rel='icon' href='/bad/loop'></head><body>bad</body></html>"});
    TLoopbackHttpServer::TRoute Loop{"text/html", "moved"};
    Loop.Status = "302 Found";
    Loop.Headers = "Location: /bad/loop\r\n";
    Http.Route(QStringLiteral("/bad/loop"), Loop);

    Http.Route(QStringLiteral("/theme"),
               {"text/html; charset=utf-8",
                "<html><head><style>body { background: rgb(255, 255, 255) }"
                " @media (prefers-color-scheme: dark) { body { background: rgb(0, 0, 0) } }</style></head><body>"
                "<script>console.log('first-look ' + (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'));"
                "console.log('theme-ready')</script></body></html>"});
    Http.Route(QStringLiteral("/cached"),
               {"text/html; charset=utf-8", "<html><body><script src='/cached.js'></script></body></html>"});
    TLoopbackHttpServer::TRoute Script{"text/javascript", "console.log('cached-ready')"};
    Script.CacheControl = "max-age=3600";
    Http.Route(QStringLiteral("/cached.js"), Script);
}
} // namespace

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    TEngineTestHome TestHome("quillora-page-options-");
    Home = TestHome.Path();
    // Chromium's fake camera and microphone; the prompt stays ours to answer.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int Result = 1;
    {
        QApplication Application(Argc, Argv);
        TPromptDesk Dialogs;
        Desk = &Dialogs;
        TLoopbackHttpServer LoopbackServer;
        AddRoutes(LoopbackServer);
        Server = &LoopbackServer;
        CreateGlobalCEFApp();
        Result = RUN_ALL_TESTS();
        ShutDownEngine();
        Server = nullptr;
        Desk = nullptr;
    }
    return Result;
}
