/*
 * Checks how a calendar reminder becomes a run of a notification tool. Two tests hand the notifier
 * a launcher callback, so they see the program and argument list, or force a failure, without
 * starting a process. The other two leave the callback out and go through the built-in launch,
 * once with a script that records its arguments and once with a path that does not exist.
 */
#include "IcalTestSupport.h"

#include "uCalendarNotifications.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace IcalTest;
namespace fs = std::filesystem;

TEST(CalendarNotifier, PassesTitleAndBodyAsPlainArguments)
{
    std::string program;
    std::vector<std::string> arguments;
    // The callback writes to locals by reference, so they are declared first and outlive the
    // notifier.
    TCalendarNotifier notifier("/usr/bin/notify-send",
                               [&](const std::string &P, const std::vector<std::string> &A) {
                                   program = P;
                                   arguments = A;
                               });
    // A title that looks like an option stays text, and markup in the body is shown as text.
    EXPECT_TRUE(notifier.Send("-u critical", "<b>Tom & Jerry</b> at 10:00"));
    EXPECT_EQ(program, "/usr/bin/notify-send");
    // "--" ends option parsing, which keeps "-u critical" a title. In the body "&" has to be
    // escaped before "<" and ">", or "&lt;" would turn into "&amp;lt;".
    EXPECT_EQ(arguments, (std::vector<std::string>{"--app-name=Quillora", "--", "-u critical",
                                                   "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; at 10:00"}));
    notifier.Tick();
}

TEST(CalendarNotifier, LauncherFailureIsReportedOnStandardError)
{
    TCalendarNotifier notifier("/usr/bin/notify-send",
                               [](const std::string &, const std::vector<std::string> &) {
                                   throw std::runtime_error("no session bus");
                               });
    ::testing::internal::CaptureStderr();
    // The launcher's exception must stay inside Send and come back as false plus one line on
    // standard error.
    EXPECT_FALSE(notifier.Send("Title", "Body"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quillora calendar reminder: no session bus\n");
}

TEST(CalendarNotifier, StartsTheRealToolWithoutAShellAndLeavesNoChild)
{
    TempDir dir;
    const fs::path out = dir.Path / "argv.txt";
    const fs::path tool = dir.Path / "fake-notify-send";
    // The script writes to a temporary name and then renames it, so the polling loop below cannot
    // find a half-written file.
    WriteText(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.string() +
                        ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
    ::chmod(tool.c_str(), 0755);

    TCalendarNotifier notifier(tool.string());
    // A shell would run the "touch" after the semicolon and expand the body's substitutions; the
    // file check below detects the first.
    EXPECT_TRUE(notifier.Send("Standup; touch " + (dir.Path / "injected").string(), "$(id) `id` \"quoted\""));
    // Send may return before the tool has finished, so wait up to 500 x 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadText(out), "--app-name=Quillora\n--\nStandup; touch " + (dir.Path / "injected").string() +
                                 "\n$(id) `id` \"quoted\"\n");
    EXPECT_FALSE(fs::exists(dir.Path / "injected"));
    // The tool is not our child: nothing is left to reap.
    errno = 0;
    // With WNOHANG a child still running would give 0 and a finished one its pid; only having no
    // children gives -1 with ECHILD.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(CalendarNotifier, MissingToolFailsWithItsReason)
{
    TCalendarNotifier notifier("/nonexistent/notify-send");
    ::testing::internal::CaptureStderr();
    // The start error has to reach Send's caller even though the tool is not its child.
    EXPECT_FALSE(notifier.Send("Title", "Body"));
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "Quillora calendar reminder: Unable to start /nonexistent/notify-send: No such file or directory\n");
}
