// A private program for checks by hand, never the shipped binary: the real program with a Google
// calendar on the stateful Google fixture (loopback HTTPS, the test transport routes Google's
// hosts to it), its refresh token and the client secret in a private keyring, and a configuration
// folder of its own. Build it in a tree configured with
// -DQUILLORA_GOOGLE_CLIENT_ID=<the fixture's client id> (TOAuthFixture::GoogleClientId), run it
// under Xvfb and open the calendar: the window's own synchronisation reads the fixture's events.
//
//   quillora_google_fixture_run <configuration folder>

#include "FixtureRunSupport.h"
#include "uCalDAVCredentials.h"
#include "uCalendarDateTime.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarFixture.h"
#include "uGoogleClientCredentials.h"
#include "uIniFile.h"
#include "uOAuthClients.h"
#include "uQuilloraProgram.h"
#include "uSettings.h"
#include "uTestTransport.h"
#include "uZarvoCalendar.h"

#include <cstdio>
#include <string>

namespace
{

// A local time of today plus Days as a Google "dateTime" in UTC.
std::string GoogleTime(int Days, int Hour, int Minute)
{
    return FixtureUtcText(Days, Hour, Minute, "%Y-%m-%dT%H:%M:%SZ");
}

std::string Timed(int Days, int StartHour, int EndHour)
{
    return R"("start": {"dateTime": ")" + GoogleTime(Days, StartHour, 0) + R"(", "timeZone": "Europe/Berlin"},
              "end": {"dateTime": ")" +
           GoogleTime(Days, EndHour, 0) + R"("})";
}

} // namespace

int main(int Argc, char **Argv)
{
    if (!StartFixtureRun(Argc, Argv))
        return 2;
    const TFixtureRunFolder Folder(Argv[1]);
    const std::string &Config = Folder.Config;
    TGoogleCalendarFixture Google;
    TProviderRouting Routing(Google.Port());
    if (GoogleDesktopClientId() != Google.ClientId()) {
        std::fprintf(stderr, "configure this build with -DQUILLORA_GOOGLE_CLIENT_ID=%s\n",
                     Google.ClientId().c_str());
        return 2;
    }

    const std::string Account = "{6B6B6B6B-0000-4000-8000-00000000A0A1}";
    SaveGoogleClientSecret(Google.ClientId(), Google.ClientSecret());
    SaveCalendarPassword(Account, Google.RefreshToken());
    {
        TIniFile Ini(Config + "preferences.ini");
        WriteCalendarEnabled(Ini, true);
        TZarvoCalendarStore Store(Config + "zarvo-calendar.sqlite3");
        Store.AddRemoteCalendars(
            Account, Google.Calendar,
            {{"google-{6B6B6B6B-0000-4000-8000-00000000A0A2}", "Ann (Google)", Google.Calendar}});
    }
    Google.SetDefaultReminders(
        Google.Calendar, TGoogleCalendarFixture::TJson::parse(R"([{"method": "popup", "minutes": 10}])"));
    Google.Add(Google.Calendar, R"({"summary": "Design review", "location": "Room 4",
        "hangoutLink": "https://meet.google.com/abc-defg-hij", "reminders": {"useDefault": true}, )" +
                                    Timed(0, 10, 11) + "}");
    Google.Add(Google.Calendar, R"({"summary": "Lunch with Bob", "organizer": {"email": "bob@example.com"},
        "attendees": [{"email": "bob@example.com", "responseStatus": "accepted"},
                      {"email": "ann@example.com", "self": true}], )" +
                                    Timed(0, 12, 13) + "}");
    Google.Add(Google.Calendar, R"({"summary": "Sprint planning", )" + Timed(1, 9, 11) + "}");
    Google.Add(Google.Calendar, R"({"summary": "Offsite", "start": {"date": ")" +
                                    CalendarDayText(LocalToday() + 2) + R"("}, "end": {"date": ")" +
                                    CalendarDayText(LocalToday() + 3) + R"("}})");
    Google.Add(Google.Calendar,
               R"({"summary": "Cancelled sync", "status": "cancelled", )" + Timed(0, 15, 16) + "}");

    int ProgramArgc = 1; // the folder is ours, not the program's
    const int Result = RunQuillora(ProgramArgc, Argv);
    for (const std::string &Violation : Google.Violations())
        std::fprintf(stderr, "fixture: %s\n", Violation.c_str());
    return Result;
}
