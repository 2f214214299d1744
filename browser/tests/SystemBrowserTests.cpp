// Opening an address in the default browser: the launcher gets the address as its one argument,
// untouched by any shell, the call does not wait for it, the finished launcher leaves no zombie,
// and a launcher that cannot start gives its sentence.
#include "uSystemBrowser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

class SystemBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char Template[] = "/tmp/quillora-browser-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Folder = Template;
        // Records its arguments once the test lets it go, so the caller must not wait for it.
        Script = Folder + "/launcher";
        std::ofstream(Script) << "#!/bin/sh\n"
                                 "for i in $(seq 1 200); do [ -e '" +
                                     Folder +
                                     "/go' ] && break; sleep 0.05; done\n"
                                     "[ -e '" +
                                     Folder +
                                     "/go' ] && state=released || state=timeout\n"
                                     "printf '%s %s|%s' \"$state\" \"$#\" \"$1\" > '" +
                                     Folder +
                                     "/out.tmp'\n"
                                     "mv '" +
                                     Folder + "/out.tmp' '" + Folder + "/out'\n";
        ASSERT_EQ(chmod(Script.c_str(), 0700), 0);
    }
    void TearDown() override
    {
        SetSystemBrowserLauncher("");
        std::filesystem::remove_all(Folder);
    }

    // Lets the launcher go and reads what it recorded.
    std::string Release()
    {
        std::ofstream(Folder + "/go") << "go";
        for (int I = 0; I < 400 && !std::filesystem::exists(Folder + "/out"); ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream In(Folder + "/out");
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }

    // Children of this process that have ended but were not reaped.
    static int ZombieChildren()
    {
        int Count = 0;
        const std::string Parent = std::to_string(getpid());
        for (const auto &Entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream Stat(Entry.path() / "stat");
            std::string Line;
            if (!std::getline(Stat, Line))
                continue;
            const std::size_t Close = Line.rfind(')');
            if (Close == std::string::npos)
                continue;
            std::istringstream Fields(Line.substr(Close + 2));
            std::string State, ParentId;
            Fields >> State >> ParentId;
            Count += State == "Z" && ParentId == Parent;
        }
        return Count;
    }

    std::string Folder;
    std::string Script;
};

TEST_F(SystemBrowser, TheAddressIsTheOnlyArgumentAndNoShellSeesIt)
{
    const std::string Url = "https://example.org/a b?x=1&y=$(touch pwned);`id` 'q'";
    RunSystemBrowserLauncher(Script, Url);
    EXPECT_EQ(Release(), "released 1|" + Url);
    EXPECT_FALSE(std::filesystem::exists(Folder + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    bool Reaped = false;
    for (int I = 0; I < 200 && !Reaped; ++I) {
        Reaped = ZombieChildren() == 0;
        if (!Reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(Reaped);
}

TEST_F(SystemBrowser, AnAddressWithoutASchemeIsNeverPassedOn)
{
    for (const std::string Url : {"--help", "-x https://example.org/", "", "example.org/page", "1http://a/",
                                  "ht tp://a/", "/etc/passwd"}) {
        SCOPED_TRACE(Url);
        try {
            RunSystemBrowserLauncher(Script, Url);
            ADD_FAILURE() << "no error";
        } catch (const ESystemBrowser &Error) {
            EXPECT_EQ(std::string(Error.what()),
                      "The default browser could not be started (the address is not absolute).");
        }
    }
    RunSystemBrowserLauncher(Script, "mailto:ann@example.org");
    EXPECT_EQ(Release(), "released 1|mailto:ann@example.org");
}

TEST_F(SystemBrowser, OpenSystemBrowserStartsTheConfiguredLauncher)
{
    EXPECT_EQ(SystemBrowserLauncher(), "/usr/bin/xdg-open");
    SetSystemBrowserLauncher(Script);
    EXPECT_EQ(SystemBrowserLauncher(), Script);
    OpenSystemBrowser("https://www.zoho.com/calendar/help/");
    EXPECT_EQ(Release(), "released 1|https://www.zoho.com/calendar/help/");
    SetSystemBrowserLauncher("");
    EXPECT_EQ(SystemBrowserLauncher(), "/usr/bin/xdg-open");
}

TEST_F(SystemBrowser, ALauncherThatCannotStartReachesTheCaller)
{
    const struct {
        std::string Launcher;
        std::string Sentence;
    } Cases[] = {
        {Folder + "/missing", "The default browser could not be started (No such file or directory)."},
        {Folder, "The default browser could not be started (Permission denied)."},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Launcher);
        SetSystemBrowserLauncher(Case.Launcher);
        try {
            OpenSystemBrowser("https://example.org/");
            ADD_FAILURE() << "no error";
        } catch (const ESystemBrowser &Error) {
            EXPECT_EQ(std::string(Error.what()), Case.Sentence);
        }
    }
}

} // namespace
