// A private program for checks by hand, never the shipped binary: the real program with nothing
// connected yet, for adding accounts through the calendar settings' Google, Microsoft and Zoom
// dialogs. The test transport routes the providers' hosts to the stateful Google fixture (with
// the authorization fixture under it, which also signs in Microsoft and Zoom); the Google
// credentials file waits in the download folder; a fake system browser follows the address a
// dialog opens and replays the redirect to the dialog's listener. This target compiles its own
// copy of the client-id unit with the fixtures' ids, so it runs from the ordinary build tree.
//
//   quillora_signin_fixture_run <configuration folder>

#include "FixtureRunSupport.h"
#include "uGoogleCalendarFixture.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uOAuthClients.h"
#include "uQuilloraProgram.h"
#include "uSettings.h"
#include "uSystemBrowser.h"
#include "uTestTransport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace
{

std::string Timed(const std::string &Title, int Days, int StartHour, int EndHour)
{
    const char *Format = "%Y-%m-%dT%H:%M:%SZ";
    return R"({"summary": ")" + Title + R"(", "start": {"dateTime": ")" +
           FixtureUtcText(Days, StartHour, 0, Format) + R"("}, "end": {"dateTime": ")" +
           FixtureUtcText(Days, EndHour, 0, Format) + R"("}})";
}

// Opens what the dialogs hand to the system browser, as a browser that is signed in already.
class TFakeBrowser
{
public:
    TFakeBrowser(const std::string &Folder, uint16_t FixturePort) : FRecorded(Folder + "/opened")
    {
        const std::string Launcher = Folder + "/browser";
        std::ofstream(Launcher) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << FRecorded << ".tmp' && mv '"
                                << FRecorded << ".tmp' '" << FRecorded << "'\n";
        std::filesystem::permissions(Launcher, std::filesystem::perms::owner_all);
        SetSystemBrowserLauncher(Launcher);
        FThread = std::thread([this, FixturePort] { Run(FixturePort); });
    }
    ~TFakeBrowser()
    {
        FDone = true;
        FThread.join();
    }

private:
    void Run(uint16_t FixturePort)
    {
        while (!FDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::error_code Error;
            if (!std::filesystem::exists(FRecorded, Error))
                continue;
            std::ifstream In(FRecorded);
            const std::string Url((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
            In.close();
            std::filesystem::remove(FRecorded, Error);
            try {
                std::this_thread::sleep_for(std::chrono::seconds(2)); // the user looks at the browser
                const std::string Answer = ReplayRedirect(FetchAuthorizationRedirect(Url, FixturePort));
                WriteStdErrLine("fake browser: " + Answer.substr(0, Answer.find("\r\n")));
            } catch (const std::exception &Failure) {
                WriteStdErrLine(std::string("fake browser: ") + Failure.what());
            }
        }
    }

    const std::string FRecorded;
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

} // namespace

int main(int Argc, char **Argv)
{
    if (!StartFixtureRun(Argc, Argv))
        return 2;
    const TFixtureRunFolder Folder(Argv[1]);
    TGoogleCalendarFixture Google;
    TProviderRouting Routing(Google.Port());
    TOAuthFixture &OAuth = Google.OAuth();
    if (GoogleDesktopClientId() != OAuth.GoogleClientId ||
        MicrosoftPublicClientId() != OAuth.MicrosoftClientId) {
        std::fprintf(stderr, "this build does not carry the fixtures' client ids\n");
        return 2;
    }
    {
        TIniFile Ini(Folder.Config + "preferences.ini");
        WriteCalendarEnabled(Ini, true);
    }
    const std::string Team = "team@group.calendar.google.com";
    Google.AddCalendar(Team);
    Google.Add(Google.Calendar, Timed("Design review", 0, 10, 11));
    Google.Add(Google.Calendar, Timed("Sprint planning", 1, 9, 11));
    Google.Add(Team, Timed("Team lunch", 0, 12, 13));

    const std::string Downloads = Folder.Keyring.HomeFolder() + "/Downloads";
    std::filesystem::create_directories(Downloads);
    std::ofstream(Downloads + "/client_secret_" + OAuth.GoogleClientId + ".json")
        << R"({"installed": {"client_id": ")" << OAuth.GoogleClientId << R"(", "client_secret": ")"
        << OAuth.GoogleSecret << R"("}})";
    const TFakeBrowser Browser(Folder.Keyring.HomeFolder(), Google.Port());

    int ProgramArgc = 1; // the folder is ours, not the program's
    const int Result = RunQuillora(ProgramArgc, Argv);
    for (const std::string &Violation : Google.Violations())
        std::fprintf(stderr, "fixture: %s\n", Violation.c_str());
    return Result;
}
