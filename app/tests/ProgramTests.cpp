// The program body end to end: one real run with the browser engine under Xvfb (first start with
// an empty HOME, the window shown and closed), and two runs of the built executable that must
// fail: without the engine's helper process and with an invalid keychain identity.

#include "uAdBlock.h"
#include "uCefApplication.h"
#include "uContainer.h"
#include "uIniFile.h"
#include "uQuilloraProgram.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace
{
std::string TempFolder()
{
    char Template[] = "/tmp/quillora-program-XXXXXX";
    return ::mkdtemp(Template);
}

// The lines of Text that the program wrote itself (Qt and the engine write their own too).
// The tests run on an Xvfb display without a tray: the window says so and goes on.
const char *const NoTrayLine = "Quillora: unable to create menu-bar icon: Unable to create the Quillora menu-bar item.\n";

std::string QuilloraLines(const std::string &Text)
{
    std::istringstream Lines(Text);
    std::string Line, Result;
    while (std::getline(Lines, Line))
        if (Line.rfind("Quillora", 0) == 0)
            Result += Line + "\n";
    return Result;
}

std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// What the in-process run saw of its main window.
struct TWindowSeen {
    bool Visible = false;
    QSize Size;
    bool EngineRunning = false;
    bool RulesLoaded = false;
    QImage Shot;
} WindowSeen;

// Runs inside the application object's constructor: watches for the main window, looks at it
// and closes it the way the user would.
void WatchForMainWindow()
{
    auto *Poll = new QTimer(QCoreApplication::instance());
    QObject::connect(Poll, &QTimer::timeout, [Poll] {
        for (QWidget *Window : QApplication::topLevelWidgets())
            if (auto *Main = dynamic_cast<TContainerForm *>(Window); Main && Main->isVisible()) {
                Poll->stop();
                WindowSeen.Visible = true;
                WindowSeen.Size = Main->size();
                WindowSeen.EngineRunning = GlobalCEFApp && GlobalCEFApp->GlobalContextInitialized();
                WindowSeen.RulesLoaded = GlobalAdBlockRules && GlobalAdBlockRules->RuleCount() > 1000;
                WindowSeen.Shot = Main->grab().toImage();
                Main->close();
                return;
            }
    });
    Poll->start(50);
}

bool WatchingEnabled = false;
void MaybeWatch()
{
    if (WatchingEnabled)
        WatchForMainWindow();
}
Q_COREAPP_STARTUP_FUNCTION(MaybeWatch)

TEST(ProgramTest, FirstRunWithEmptyHomeShowsTheWindowAndExitsCleanly)
{
    const std::string Home = TempFolder();
    ::setenv("HOME", Home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    WatchingEnabled = true;
    int Argc = 1;
    char Name[] = "quillora";
    char *Argv[] = {Name, nullptr};
    testing::internal::CaptureStderr();
    const int ExitCode = RunQuillora(Argc, Argv);
    const std::string Errors = testing::internal::GetCapturedStderr();
    WatchingEnabled = false;

    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(WindowSeen.Visible);
    EXPECT_TRUE(WindowSeen.EngineRunning);
    EXPECT_TRUE(WindowSeen.RulesLoaded);
    EXPECT_EQ(WindowSeen.Size, QSize(1100, 750));
    EXPECT_FALSE(WindowSeen.Shot.isNull());
    if (const char *ShotFile = std::getenv("QUILLORA_SCREENSHOT"))
        WindowSeen.Shot.save(QString::fromLocal8Bit(ShotFile));

    const std::string Config = Home + "/.config/quillora/";
    EXPECT_TRUE(fs::is_directory(Config + "chromium"));
    // The keychain identity, and the window bounds the close saved.
    const TIniFile Settings(Config + "preferences.ini");
    EXPECT_EQ(Settings.ReadSections(), (std::vector<std::string>{"browser", "window"}));
    EXPECT_EQ(Settings.ReadString("browser", "mac_keychain_identity", ""), "quillora");
    EXPECT_EQ(Settings.ReadString("window", "width", ""), "1100");
    EXPECT_EQ(Settings.ReadString("window", "height", ""), "750");
    // Everything is torn down again.
    EXPECT_EQ(GlobalCEFApp, nullptr);
    EXPECT_EQ(GlobalAdBlockRules, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // No other "Quillora" line: neither the icon nor the filter lists failed.
    EXPECT_EQ(QuilloraLines(Errors), NoTrayLine) << Errors;
    fs::remove_all(Home);
}

// Runs the built program with Environment in an empty HOME; answers its exit status.
int RunProgram(const std::string &Home, const std::string &Environment, std::string &Errors)
{
    const std::string ErrorFile = Home + "/stderr.txt";
    const std::string Command = "env -u XDG_CONFIG_HOME HOME='" + Home + "' QT_QPA_PLATFORM=offscreen " +
                                Environment + " '" QUILLORA_PROGRAM "' 2>'" + ErrorFile + "'";
    const int Status = std::system(Command.c_str());
    Errors = QuilloraLines(ReadFile(ErrorFile));
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Runs the built program on the test's X display and, while it runs, presses Return in the window
// titled "Quillora" that it shows (its message box: the main window is never shown in these
// runs), as a user would. Answered tells whether such a window appeared.
int RunProgramAnsweringItsBox(const std::string &Home, std::string &Errors, bool &Answered)
{
    const std::string ErrorFile = Home + "/stderr.txt";
    const std::string AnsweredFile = Home + "/answered";
    // Without a window manager the box has the keyboard as soon as it shows.
    const std::string Command = "env -u XDG_CONFIG_HOME HOME='" + Home + "' QT_QPA_PLATFORM=xcb '" +
                                QUILLORA_PROGRAM + "' 2>'" + ErrorFile + "' & pid=$!; " +
                                "timeout 60 xdotool search --sync --onlyvisible --name '^Quillora$' "
                                ">/dev/null && touch '" +
                                AnsweredFile + "' && sleep 0.5 && xdotool key Return; wait $pid";
    const int Status = std::system(Command.c_str());
    Errors = QuilloraLines(ReadFile(ErrorFile));
    Answered = fs::exists(AnsweredFile);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

TEST(ProgramTest, EngineThatCannotStartIsReportedAsAFailure)
{
    const std::string Home = TempFolder();
    std::string Errors;
    EXPECT_EQ(RunProgram(Home, "QTWEBENGINEPROCESS_PATH=/nonexistent/QtWebEngineProcess", Errors), 1);
    // Only the one line: no fonts, icon, filter lists or window were tried.
    EXPECT_EQ(Errors, "Quillora: the browser engine could not start.\n");
    // The engine set-up before the start already wrote its folders and the identity.
    EXPECT_TRUE(fs::is_directory(Home + "/.config/quillora/chromium"));
    EXPECT_EQ(ReadFile(Home + "/.config/quillora/preferences.ini"),
              "[browser]\nmac_keychain_identity=quillora\n");
    fs::remove_all(Home);
}

TEST(ProgramTest, InvalidKeychainIdentityStopsTheStart)
{
    const std::string Home = TempFolder();
    const std::string Config = Home + "/.config/quillora/";
    fs::create_directories(Config);
    const std::string Saved = "[browser]\nmac_keychain_identity=Quillora\n";
    std::ofstream(Config + "preferences.ini") << Saved;
    std::string Errors;
    EXPECT_EQ(RunProgram(Home, "", Errors), 1);
    EXPECT_EQ(Errors, "Quillora: The saved browser Keychain identity is invalid.\n");
    EXPECT_EQ(ReadFile(Config + "preferences.ini"), Saved);
    EXPECT_FALSE(fs::exists(Config + "chromium"));
    fs::remove_all(Home);
}
} // namespace

namespace
{
TEST(ProgramTest, AWindowThatCannotBeBuiltEndsTheRunCleanly)
{
    const std::string Home = TempFolder();
    const std::string Config = Home + "/.config/quillora/";
    fs::create_directories(Config + "chromium");
    std::ofstream(Config + "preferences.ini")
        << "[browser]\nmac_keychain_identity=chromium\n[services]\nversion=1\ncount=5000\n";
    std::string Errors;
    bool Answered = false;
    // The sentence also shows in a message box (naming the settings file), which the user closes.
    EXPECT_EQ(RunProgramAnsweringItsBox(Home, Errors, Answered), 1);
    EXPECT_TRUE(Answered) << "no message box was shown";
    EXPECT_EQ(Errors, std::string(NoTrayLine) + "Quillora: Invalid saved service count\n");
    // The engine was torn down all the same: nothing of its profiles stays in Qt's default place.
    EXPECT_FALSE(fs::exists(Home + "/.local/share/Quillora")) << "engine left running";
    fs::remove_all(Home);
}
} // namespace
