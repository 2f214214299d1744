// Start-up units against temporary folders: the keychain identity, the engine set-up before the
// engine starts, the floating-point masking on threads, and the font registration.

#include "uAppFonts.h"
#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uMacBrowserKeychain.h"
#include "uMacCefThreadFpu.h"
#include "uMainForm.h"
#include "uPaths.h"

#include <QApplication>
#include <QFontDatabase>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string TempFolder()
{
    char Template[] = "/tmp/quillora-startup-XXXXXX";
    return ::mkdtemp(Template);
}

std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// Points HOME at a fresh folder for one test; the configuration folder is HOME/.config/quillora/.
class TTempHome
{
public:
    TTempHome() : Home(TempFolder())
    {
        ::setenv("HOME", Home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~TTempHome() { fs::remove_all(Home); }
    std::string Config() const { return Home + "/.config/quillora/"; }
    const std::string Home;
};

TEST(MacBrowserKeychainTest, IdentityIsDecidedOnceAndValidated)
{
    struct TCase {
        const char *Name;
        bool ChromiumFolder;
        const char *Saved; // null: no settings file
        bool Expected;
        const char *Stored;
    } Cases[] = {
        {"first run", false, nullptr, true, "quillora"},
        {"older installation", true, nullptr, false, "chromium"},
        {"empty value counts as undecided", true, "[browser]\nmac_keychain_identity=\n", false, "chromium"},
        {"decided quillora stays", true, "[browser]\nmac_keychain_identity=quillora\n", true, "quillora"},
        {"decided chromium stays", false, "[Browser]\nMAC_KEYCHAIN_IDENTITY=chromium\n", false, "chromium"},
    };
    for (const TCase &Case : Cases) {
        const std::string Folder = TempFolder();
        if (Case.ChromiumFolder)
            fs::create_directory(Folder + "/chromium");
        if (Case.Saved)
            std::ofstream(Folder + "/preferences.ini") << Case.Saved;
        EXPECT_EQ(UseQuilloraBrowserKeychain(Folder), Case.Expected) << Case.Name;
        // A second run gives the same answer from the saved value, whatever the folder holds now.
        fs::create_directories(Folder + "/chromium");
        EXPECT_EQ(UseQuilloraBrowserKeychain(Folder + "/"), Case.Expected) << Case.Name;
        const std::string Text = ReadFile(Folder + "/preferences.ini");
        EXPECT_NE(Text.find(std::string("=") + Case.Stored + "\n"), std::string::npos)
            << Case.Name << ": " << Text;
        fs::remove_all(Folder);
    }
}

TEST(MacBrowserKeychainTest, InvalidIdentityFailsAndLeavesTheFile)
{
    for (const char *Value : {"Quillora", "CHROMIUM", "safari", " quillora"}) {
        const std::string Folder = TempFolder();
        const std::string Saved = std::string("[browser]\nmac_keychain_identity=") + Value + "\n";
        std::ofstream(Folder + "/preferences.ini") << Saved;
        try {
            UseQuilloraBrowserKeychain(Folder);
            ADD_FAILURE() << Value << ": accepted";
        } catch (const EMacBrowserKeychain &Error) {
            EXPECT_STREQ(Error.what(), "The saved browser Keychain identity is invalid.");
        }
        EXPECT_EQ(ReadFile(Folder + "/preferences.ini"), Saved);
        fs::remove_all(Folder);
    }
}

void FreeEngineObjects()
{
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
    delete GlobalCEFWorkScheduler;
    GlobalCEFWorkScheduler = nullptr;
}

TEST(CreateGlobalCEFAppTest, FirstRunMakesTheFoldersAndUsesOurKeychainNames)
{
    TTempHome Home;
    CreateGlobalCEFApp();
    ASSERT_NE(GlobalCEFApp, nullptr);
    ASSERT_NE(GlobalCEFWorkScheduler, nullptr);
    EXPECT_TRUE(fs::is_directory(Home.Config()));
    EXPECT_TRUE(fs::is_directory(Home.Config() + "chromium"));
    EXPECT_EQ(ReadFile(Home.Config() + "preferences.ini"), "[browser]\nmac_keychain_identity=quillora\n");
    EXPECT_EQ(GlobalCEFApp->MacKeychainService, "Quillora Safe Storage");
    EXPECT_EQ(GlobalCEFApp->MacKeychainAccount, "Quillora");
    EXPECT_EQ(GlobalCEFApp->RootCache, Home.Config() + "chromium");
    EXPECT_EQ(GlobalCEFApp->Cache, Home.Config() + "chromium/Default");
    EXPECT_FALSE(GlobalCEFApp->NoSandbox);
    EXPECT_TRUE(GlobalCEFApp->PersistSessionCookies);
    EXPECT_EQ(GlobalCEFApp->LogFile, Home.Config() + "cef-debug.log");
    // Autoplay without a gesture reaches the engine, and so does the quiet network.
    const std::string Switches = GlobalCEFApp->ChromiumSwitches();
    EXPECT_NE(Switches.find("--autoplay-policy=no-user-gesture-required"), std::string::npos) << Switches;
    EXPECT_NE(Switches.find("--disable-background-networking"), std::string::npos) << Switches;
    // Nothing of the engine runs yet.
    EXPECT_FALSE(GlobalCEFApp->GlobalContextInitialized());
    EXPECT_EQ(GlobalCEFApp->NewRequestContext(Home.Config() + "chromium/Profile-x", true), nullptr);
    FreeEngineObjects();
}

TEST(CreateGlobalCEFAppTest, ExistingChromiumFolderKeepsTheEngineNames)
{
    TTempHome Home;
    fs::create_directories(Home.Config() + "chromium");
    CreateGlobalCEFApp();
    EXPECT_EQ(GlobalCEFApp->MacKeychainService, "");
    EXPECT_EQ(GlobalCEFApp->MacKeychainAccount, "");
    EXPECT_EQ(ReadFile(Home.Config() + "preferences.ini"), "[browser]\nmac_keychain_identity=chromium\n");
    FreeEngineObjects();
}

TEST(CreateGlobalCEFAppTest, InvalidIdentityStopsTheSetUp)
{
    TTempHome Home;
    fs::create_directories(Home.Config());
    std::ofstream(Home.Config() + "preferences.ini") << "[browser]\nmac_keychain_identity=Quillora\n";
    try {
        CreateGlobalCEFApp();
        ADD_FAILURE() << "accepted";
    } catch (const std::exception &Error) {
        EXPECT_STREQ(Error.what(), "The saved browser Keychain identity is invalid.");
    }
    // Later steps did not run.
    EXPECT_FALSE(fs::exists(Home.Config() + "chromium"));
    FreeEngineObjects();
}

// MXCSR mask bits and x87 control-word mask bits of the six exceptions.
struct TTrap {
    const char *Name;
    std::uint32_t MxcsrMask;
    std::uint16_t X87Mask;
};
const TTrap Traps[] = {
    {"invalid", 0x0080, 0x01},  {"denormal", 0x0100, 0x02},  {"divide-by-zero", 0x0200, 0x04},
    {"overflow", 0x0400, 0x08}, {"underflow", 0x0800, 0x10}, {"inexact", 0x1000, 0x20},
};

// Runs the operations that raise all six exceptions, on SSE and on x87.
double RaiseEveryException()
{
    volatile double Zero = 0, One = 1, Huge = 1e308, Tiny = 1e-308, Denormal = 1e-310;
    volatile double Sum = One / Zero; // divide-by-zero
    Sum = Sum + Zero / Zero;          // invalid
    Sum = Sum + Huge * Huge;          // overflow, inexact
    Sum = Sum + Tiny * Tiny;          // underflow
    Sum = Sum + Denormal * One;       // denormal operand
    volatile long double Wide = (long double)One / (long double)Zero;
    Wide = Wide + (long double)Zero / (long double)Zero;
    return Sum + double(Wide);
}

TEST(MacCefThreadFpuTest, EveryTrapEnabledOnAThreadIsMaskedAgainByTheHook)
{
    InstallMacCefThreadFpuCompatibility();
    InstallMacCefThreadFpuCompatibility(); // a second call does nothing
    EXPECT_TRUE(MacCefThreadFpuInstalled());
    EXPECT_EQ(MacFPExceptionEnables(), 0u);
    for (const TTrap &Trap : Traps) {
        std::uint64_t EnabledBefore = 0, EnabledAfter = 1;
        std::thread([&] {
            // A library on this engine thread switched the trap on, in both units.
            const std::uint64_t Value = ReadFpcr();
            WriteFpcr(Value & ~(std::uint64_t(Trap.MxcsrMask) | (std::uint64_t(Trap.X87Mask) << 32)));
            EnabledBefore = MacFPExceptionEnables();
            MacCefThreadFpuHook(); // the entry of one of our handlers
            EnabledAfter = MacFPExceptionEnables();
            RaiseEveryException(); // would end the process with SIGFPE if a trap were left on
        }).join();
        EXPECT_EQ(EnabledBefore, std::uint64_t(Trap.MxcsrMask) | (std::uint64_t(Trap.X87Mask) << 32))
            << Trap.Name;
        EXPECT_EQ(EnabledAfter, 0u) << Trap.Name;
    }
    // Status flags and rounding survive the masking.
    std::thread([] {
        std::fesetround(FE_UPWARD);
        feenableexcept(FE_DIVBYZERO | FE_OVERFLOW);
        MacCefThreadFpuHook();
        EXPECT_EQ(std::fegetround(), FE_UPWARD);
        EXPECT_EQ(fegetexcept(), 0);
    }).join();
}

TEST(AppFontsTest, RegistersTheSixLatoFiles)
{
    // The built asset folder holds all six.
    EXPECT_TRUE(ConfigureQuilloraFonts(""));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Lato")));
    EXPECT_EQ(QToolTip::font().family(), QStringLiteral("Lato"));
    EXPECT_EQ(QApplication::font("QMenu").family(), QStringLiteral("Lato"));

    // A folder with a missing and a broken file registers the others and answers false.
    const std::string Folder = TempFolder();
    for (const char *File : {"Lato-Regular.ttf", "Lato-Bold.ttf", "Lato-Semibold.ttf", "Lato-Italic.ttf"})
        fs::copy_file(QuilloraAssetDir() + "fonts/" + File, Folder + "/" + File);
    std::ofstream(Folder + "/Lato-BoldItalic.ttf") << "not a font";
    EXPECT_FALSE(ConfigureQuilloraFonts(Folder));
    fs::remove_all(Folder);
}
} // namespace

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    QApplication Application(Argc, Argv);
    return RUN_ALL_TESTS();
}
