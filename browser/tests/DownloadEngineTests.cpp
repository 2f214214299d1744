// Downloads, file pickers and file drops of a service view on the real Qt WebEngine under Xvfb,
// with pages and files from a loopback server. The dialogs are real file dialogs, answered by the
// test. One process for all cases: the engine starts once.

#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uDownloads.h"
#include "uEngineTestSupport.h"
#include "uLoopbackHttpServer.h"
#include "uMainForm.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <QWebEngineView>
#include <deque>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string Home;
TLoopbackHttpServer *Server = nullptr;

std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// Every modal dialog of the process is answered here, from inside its modal loop, so none is
// ever left open: a file dialog by the next answer a test has queued; a file dialog with no
// answer queued, one that an answer did not close, or any other modal dialog is closed and
// counted as unexpected.
class TDialogDesk
{
public:
    struct TSeen {
        QString Title;
        QString Directory;
        QString InitialName;
    };
    std::deque<std::function<void(QFileDialog *)>> Answers;
    std::vector<TSeen> Seen;
    int Unexpected = 0;

    TDialogDesk()
    {
        FPoll.setInterval(20);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start();
    }

private:
    QTimer FPoll;
    QPointer<QWidget> FLast;

    void Poll()
    {
        QWidget *Modal = QApplication::activeModalWidget();
        if (!Modal || !Modal->isVisible())
            return;
        auto *Dialog = qobject_cast<QFileDialog *>(Modal);
        if (!Dialog || Modal == FLast.data()) {
            ++Unexpected;
            if (auto *Other = qobject_cast<QDialog *>(Modal))
                Other->reject();
            else
                Modal->close();
            return;
        }
        FLast = Dialog;
        Seen.push_back({Dialog->windowTitle(), Dialog->directory().absolutePath(),
                        Dialog->selectedFiles().value(0).section(QLatin1Char('/'), -1)});
        if (Answers.empty()) {
            ++Unexpected;
            Dialog->reject();
            return;
        }
        const auto Answer = std::move(Answers.front());
        Answers.pop_front();
        Answer(Dialog);
    }
};
TDialogDesk *Desk = nullptr;

// Queues Answer for the next file dialog; Wait() runs the event loop until that dialog was seen.
struct TDialogAnswer {
    std::size_t Index;
    explicit TDialogAnswer(std::function<void(QFileDialog *)> Answer)
        : Index(Desk->Seen.size() + Desk->Answers.size())
    {
        Desk->Answers.push_back(std::move(Answer));
    }
    bool Answered() const { return Desk->Seen.size() > Index; }
    const TDialogDesk::TSeen &Seen() const { return Desk->Seen.at(Index); }
};

// Types Text into the dialog's file name box and confirms, as a user does. Typing, unlike
// selectFile, does not race with the dialog's folder listing, which loads in the background.
void TypeAndAccept(QFileDialog *Dialog, const QString &Text)
{
    auto *Edit = Dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(Edit, nullptr);
    Edit->setText(Text);
    static_cast<QDialog *>(Dialog)->accept();
}

// Chooses Path in a save dialog and confirms.
void SaveAs(QFileDialog *Dialog, const std::string &Path)
{
    TypeAndAccept(Dialog, QString::fromStdString(Path));
}

// What one view reported.
struct TViewLog {
    QStringList Console;
    std::vector<std::pair<std::string, std::string>> Changes; // file name, state
    int Detected = 0;
};

std::unique_ptr<TMainForm> StartView(const QString &Path, TViewLog &Log)
{
    auto View = std::make_unique<TMainForm>();
    View->ProfileDirectory = Home + "/.config/quillora/chromium/Profile-downloads";
    View->ServiceName = "Mail";
    View->SetAddress(Server->Url("127.0.0.1", Path).toStdString());
    View->resize(800, 600);
    View->OnDownloadDetected = [&Log](TMainForm *) { ++Log.Detected; };
    View->OnDownloadChanged = [&Log](TMainForm *, const std::string &FileName, const std::string &State) {
        Log.Changes.emplace_back(FileName, State);
    };
    QObject::connect(View->Chromium1, &TChromium::ConsoleMessage,
                     [&Log](int, const QString &Message) { Log.Console << Message; });
    View->show();
    View->FormActivate();
    return View;
}

void StartDownload(TMainForm &View, const QString &Path, const QString &Name = QString())
{
    View.Chromium1->Page()->runJavaScript(
        QStringLiteral("(() => { const a = document.createElement('a'); a.href = '%1'; %2"
                       "document.body.appendChild(a); a.click(); })()")
            .arg(Path, Name.isEmpty() ? QString() : QStringLiteral("a.download = %1;").arg(Name)));
}

class DownloadEngineTest : public ::testing::Test
{
protected:
    int UnexpectedBefore = 0;
    bool AllowExtraDialogs = false;
    void SetUp() override
    {
        UnexpectedBefore = Desk->Unexpected;
        ASSERT_TRUE(StartMainProcess());
    }
    // Every dialog the case opened was one it answered, and every answer closed its dialog.
    void TearDown() override
    {
        if (!AllowExtraDialogs)
            EXPECT_EQ(Desk->Unexpected, UnexpectedBefore);
        Desk->Answers.clear();
    }
};

TEST(DownloadNames, SuggestedNamesNeverLeaveTheChosenFolder)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"report.pdf", "report.pdf"},
        {"..\\..\\Windows\\evil.exe", "evil.exe"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"/etc/passwd", "passwd"},
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        {"folder/", "download"},
        {".bashrc", "bashrc"},
        {"...hidden..txt", "hidden..txt"},
        {"a\tb\r\nc\x7f.txt", "abc.txt"},
        {"nul\x01\x1f"
         "byte",
         "nulbyte"},
        {"c1\xc2\x85"
         "control",
         "c1control"},
        {"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
        {std::string(300, 'a'), std::string(255, 'a')},
        // Cut at a character boundary: 127 two-byte letters fill 254 bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 130; ++i)
                 s += "\xc3\xa9";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 127; ++i)
                 s += "\xc3\xa9";
             return s;
         }()},
    };
    for (const auto &[Suggested, Expected] : Cases)
        EXPECT_EQ(SanitizeDownloadFileName(Suggested), Expected) << Suggested;
}

TEST(DownloadNames, DownloadsFolderIsTheXdgFolderWhenItExists)
{
    EXPECT_EQ(SystemDownloadsFolder(), Home + "/Downloads");
}

TEST_F(DownloadEngineTest, ADownloadIsSavedWhereTheUserChoseAndReportedOnce)
{
    TViewLog Log;
    auto View = StartView("/page.html", Log);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("page-ready")); }));

    const std::string Target = Home + "/chosen/saved-report.pdf";
    fs::create_directories(Home + "/chosen");
    TDialogAnswer Answer([&](QFileDialog *Dialog) { SaveAs(Dialog, Target); });
    StartDownload(*View, QStringLiteral("/files/report.pdf"),
                  QStringLiteral("'..\\\\..\\\\.evil\\u0001name.pdf'"));
    ASSERT_TRUE(WaitFor([&] { return Log.Changes.size() >= 2; })) << Log.Changes.size();
    EXPECT_EQ(Log.Detected, 1);
    EXPECT_EQ(Answer.Seen().Title, QStringLiteral("Save download"));
    EXPECT_EQ(Answer.Seen().Directory.toStdString(), Home + "/Downloads");
    EXPECT_EQ(Answer.Seen().InitialName, QStringLiteral("evilname.pdf"));
    ASSERT_EQ(Log.Changes.size(), 2u);
    EXPECT_EQ(Log.Changes[0], std::make_pair(Target, std::string("Downloading")));
    EXPECT_EQ(Log.Changes[1], std::make_pair(Target, std::string("Complete")));
    EXPECT_EQ(ReadFile(Target), std::string(40000, 'r'));
}

TEST_F(DownloadEngineTest, ACancelledSaveDialogStartsNothing)
{
    TViewLog Log;
    auto View = StartView("/page.html", Log);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("page-ready")); }));
    TDialogAnswer Answer([](QFileDialog *Dialog) { Dialog->reject(); });
    StartDownload(*View, QStringLiteral("/files/report.pdf"));
    ASSERT_TRUE(WaitFor([&] { return Answer.Answered(); }));
    // The page can still start the next one: the first was dropped, not left hanging.
    const std::string Target = Home + "/chosen/second.pdf";
    TDialogAnswer Second([&](QFileDialog *Dialog) { SaveAs(Dialog, Target); });
    StartDownload(*View, QStringLiteral("/files/report.pdf"));
    ASSERT_TRUE(WaitFor([&] { return Log.Changes.size() >= 2; }));
    EXPECT_EQ(Log.Detected, 2);
    EXPECT_EQ(Log.Changes.front().first, Target);
    EXPECT_FALSE(fs::exists(Home + "/Downloads/report.pdf"));
}

// A server that cuts every answer: the engine retries by itself and then gives up; the download
// ends as interrupted, reported once. One cut and then a whole answer: the engine's own retry
// completes it and it is never reported as interrupted.
TEST_F(DownloadEngineTest, TheStateReportedIsTheOneTheDownloadEndsIn)
{
    TViewLog Log;
    auto View = StartView("/page.html", Log);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("page-ready")); }));
    struct TCase {
        QString Path;
        std::string Name;
        std::string Final;
    };
    const TCase Cases[] = {
        {QStringLiteral("/files/cut-always.bin"), "cut-always.bin", "Interrupted"},
        {QStringLiteral("/files/cut-once.bin"), "cut-once.bin", "Complete"},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Log.Changes.clear();
        const std::string Target = Home + "/chosen/" + Case.Name;
        TDialogAnswer Answer([&](QFileDialog *Dialog) { SaveAs(Dialog, Target); });
        StartDownload(*View, Case.Path);
        ASSERT_TRUE(WaitFor([&] { return Log.Changes.size() >= 2; }, 60000)) << Log.Changes.size();
        // Nothing more arrives for it.
        WaitFor([] { return false; }, 1000);
        ASSERT_EQ(Log.Changes.size(), 2u);
        EXPECT_EQ(Log.Changes[0], std::make_pair(Target, std::string("Downloading")));
        EXPECT_EQ(Log.Changes[1], std::make_pair(Target, Case.Final));
        if (Case.Final == "Complete")
            EXPECT_EQ(ReadFile(Target), std::string(300000, 'c'));
    }
}

TEST_F(DownloadEngineTest, AFilePickerGetsTheFilesTheUserChose)
{
    TViewLog Log;
    auto View = StartView("/picker.html", Log);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("page-ready")); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    for (const char *Name : {"one.txt", "two.txt"})
        std::ofstream(Home + "/" + Name) << Name;
    TDialogAnswer Answer([&](QFileDialog *Dialog) {
        TypeAndAccept(Dialog, QString::fromStdString("\"" + Home + "/one.txt\" \"" + Home + "/two.txt\""));
    });
    // A file picker opens only on a user's click; a click the page missed is repeated. A picker
    // that a repeated click opens as well is closed unanswered by the desk.
    AllowExtraDialogs = true;
    for (int Attempt = 0; Attempt < 5 && !Answer.Answered(); ++Attempt) {
        QTest::mouseClick(View->Chromium1->View()->focusProxy(), Qt::LeftButton, {}, QPoint(100, 50));
        WaitFor([&] { return Answer.Answered(); }, 3000);
    }
    ASSERT_TRUE(Answer.Answered());
    EXPECT_EQ(Answer.Seen().Title, QStringLiteral("Choose files"));
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("chosen:one.txt,two.txt")); }))
        << Log.Console.join('|').toStdString();
}

TEST_F(DownloadEngineTest, DroppedFilesReachThePageAndFoldersDoNot)
{
    TViewLog Log;
    auto View = StartView("/drop.html", Log);
    ASSERT_TRUE(WaitFor([&] { return Log.Console.contains(QStringLiteral("page-ready")); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    fs::create_directories(Home + "/drops/folder");
    for (const char *Name : {"a.txt", "b.txt"})
        std::ofstream(Home + "/drops/" + Name) << Name;
    QWidget *Target = View->Chromium1->View();
    auto Drag = [&](const QStringList &Paths) {
        QMimeData Data;
        QList<QUrl> Urls;
        for (const QString &Path : Paths)
            Urls << QUrl::fromLocalFile(QString::fromStdString(Home + "/drops/") + Path);
        Data.setUrls(Urls);
        const QPoint Point(200, 150);
        QDragEnterEvent Enter(Point, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &Data, Qt::LeftButton,
                              {});
        QApplication::sendEvent(Target, &Enter);
        const bool Accepted = Enter.isAccepted() && Enter.dropAction() == Qt::CopyAction;
        QDragMoveEvent Move(Point, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &Data, Qt::LeftButton,
                            {});
        QApplication::sendEvent(Target, &Move);
        WaitFor([] { return false; }, 300);
        QDropEvent Drop(Point, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &Data, Qt::LeftButton, {});
        QApplication::sendEvent(Target, &Drop);
        return Accepted;
    };
    // Only a folder and a missing file: no operation, the page hears nothing.
    EXPECT_FALSE(Drag({QStringLiteral("folder"), QStringLiteral("missing.txt")}));
    // Two files and a folder: the two files reach the page's drop handler; the page stays.
    EXPECT_TRUE(Drag({QStringLiteral("a.txt"), QStringLiteral("folder"), QStringLiteral("b.txt")}));
    ASSERT_TRUE(WaitFor([&] { return Log.Console.filter(QStringLiteral("dropped:")).size() >= 1; }))
        << Log.Console.join('|').toStdString();
    EXPECT_EQ(Log.Console.filter(QStringLiteral("dropped:")),
              QStringList{QStringLiteral("dropped:a.txt,b.txt")});
    EXPECT_TRUE(View->Address().find("/drop.html") != std::string::npos) << View->Address();
}

void AddRoutes(TLoopbackHttpServer &Loopback)
{
    Loopback.Route(QStringLiteral("/page.html"),
                   {"text/html; charset=utf-8", "<html><body><script>console.log('page-ready');</script>"
                                                "</body></html>"});
    const QByteArray Attachment = "Content-Disposition: attachment\r\n";
    Loopback.Route(QStringLiteral("/files/report.pdf"),
                   {"application/pdf", QByteArray(40000, 'r'), Attachment});
    Loopback.Route(QStringLiteral("/files/cut-always.bin"),
                   {"application/octet-stream", QByteArray(300000, 'a'), Attachment, -1});
    Loopback.Route(QStringLiteral("/files/cut-once.bin"),
                   {"application/octet-stream", QByteArray(300000, 'c'), Attachment, 1});
    Loopback.Route(
        QStringLiteral("/picker.html"),
        {"text/html; charset=utf-8",
         "<html><body style='margin:0'><input id=f type=file multiple "
         "style='position:absolute;left:0;top:0;width:400px;height:200px'>"
         "<script>f.onchange = () => console.log('chosen:' + [...f.files].map(x => x.name).join(','));"
         "console.log('page-ready');</script></body></html>"});
    Loopback.Route(QStringLiteral("/drop.html"),
                   {"text/html; charset=utf-8",
                    "<html><body style='margin:0;width:100vw;height:100vh'><script>"
                    "document.addEventListener('dragover', e => e.preventDefault());"
                    "document.addEventListener('drop', e => { e.preventDefault();"
                    " console.log('dropped:' + [...e.dataTransfer.files].map(x => x.name).join(',')); });"
                    "console.log('page-ready');</script></body></html>"});
}
} // namespace

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    TEngineTestHome TestHome("quillora-downloads-");
    Home = TestHome.Path();
    fs::create_directories(Home + "/Downloads");
    fs::create_directories(Home + "/chosen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int Result = 1;
    {
        QApplication Application(Argc, Argv);
        TDialogDesk Dialogs;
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
