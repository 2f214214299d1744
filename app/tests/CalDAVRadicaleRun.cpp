// A private program for checks by hand, never the shipped binary: the real program with a CalDAV
// calendar on a real Radicale over TLS (loopback, the shared test CA through the test transport),
// its password in a private keyring, and a configuration folder of its own. Run it under Xvfb,
// create an event in the calendar's editor and look for it on the server.
//
//   quillora_radicale_run <configuration folder>

#include "FixtureRunSupport.h"
#include "uCalDAVCredentials.h"
#include "uIniFile.h"
#include "uQuilloraProgram.h"
#include "uRadicaleServer.h"
#include "uSettings.h"
#include "uZarvoCalendar.h"

#include <cstdio>
#include <string>

int main(int Argc, char **Argv)
{
    if (!StartFixtureRun(Argc, Argv))
        return 2;
    const TFixtureRunFolder Folder(Argv[1]);
    TRadicaleSetup Setup;
    Setup.Users = {{"ann@example.org", "ann-app-password"}};
    Setup.Calendars = {{"ann@example.org", "work", "", "", "VEVENT", {}}};
    TRadicaleServer Server(Setup);
    const std::string Account = "{6B6B6B6B-0000-4000-8000-00000000C0C1}";
    SaveCalendarPassword(Account, "ann-app-password");
    {
        TIniFile Ini(Folder.Config + "preferences.ini");
        WriteCalendarEnabled(Ini, true);
        TZarvoCalendarStore Store(Folder.Config + "zarvo-calendar.sqlite3");
        Store.AddRemoteCalendars(Account, "ann@example.org",
                                 {{"caldav-{6B6B6B6B-0000-4000-8000-00000000C0C2}", "Work (Radicale)",
                                   Server.CalendarUrl("ann@example.org", "work")}});
    }
    std::printf("radicale: %s\n", Server.CalendarUrl("ann@example.org", "work").c_str());
    std::fflush(stdout);
    int ProgramArgc = 1;
    return RunQuillora(ProgramArgc, Argv);
}
