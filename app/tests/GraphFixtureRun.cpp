// A private program for checks by hand, never the shipped binary: the real program with a
// Microsoft work calendar on the stateful Graph fixture (loopback HTTPS, the test transport routes
// Microsoft's hosts to it), its refresh token in a private keyring, and a configuration folder of
// its own. Build it in a tree configured with -DQUILLORA_MICROSOFT_CLIENT_ID=<the fixture's
// client id> (TGraphFixture::ClientId), run it under Xvfb and open the calendar: the window's own
// synchronisation reads the fixture's events.
//
//   quillora_graph_fixture_run <configuration folder>

#include "FixtureRunSupport.h"
#include "uCalDAVCredentials.h"
#include "uCalendarDateTime.h"
#include "uCurlRuntime.h"
#include "uGraphFixture.h"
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

using TJson = nlohmann::json;

// A local time of today plus Days as a Graph date-time object in UTC.
TJson GraphTime(int Days, int Hour, int Minute = 0)
{
    return {{"dateTime", FixtureUtcText(Days, Hour, Minute, "%Y-%m-%dT%H:%M:%S.0000000")},
            {"timeZone", "UTC"}};
}

TJson Timed(const std::string &Subject, int Days, int StartHour, int EndHour)
{
    return {{"subject", Subject}, {"start", GraphTime(Days, StartHour)}, {"end", GraphTime(Days, EndHour)}};
}

} // namespace

int main(int Argc, char **Argv)
{
    if (!StartFixtureRun(Argc, Argv))
        return 2;
    const TFixtureRunFolder Folder(Argv[1]);
    const std::string &Config = Folder.Config;
    TGraphFixture Graph;
    TProviderRouting Routing(Graph.Port());
    if (MicrosoftPublicClientId() != Graph.ClientId) {
        std::fprintf(stderr, "configure this build with -DQUILLORA_MICROSOFT_CLIENT_ID=%s\n",
                     Graph.ClientId.c_str());
        return 2;
    }

    const std::string Account = "{7C7C7C7C-0000-4000-8000-00000000B0B1}";
    SaveCalendarPassword(Account, Graph.IssueRefreshToken());
    Graph.AddCalendar({.Id = "AAMkAGI2-cal=", .Name = "Calendar"});
    {
        TIniFile Ini(Config + "preferences.ini");
        WriteCalendarEnabled(Ini, true);
        TZarvoCalendarStore Store(Config + "zarvo-calendar.sqlite3");
        Store.AddRemoteCalendars(
            Account, Graph.UserId,
            {{"mswork-{7C7C7C7C-0000-4000-8000-00000000B0B2}", "Ann (Microsoft)", "AAMkAGI2-cal="}});
    }
    TJson Review = Timed("Design review", 0, 10, 11);
    Review["location"] = {{"displayName", "Room 4"}};
    Review["isReminderOn"] = true;
    Review["reminderMinutesBeforeStart"] = 10;
    Review["onlineMeetingProvider"] = "teamsForBusiness";
    Review["onlineMeeting"] = {{"joinUrl", "https://teams.microsoft.com/l/meetup-join/19%3ameeting_1"},
                               {"conferenceId", "123 456 789"}};
    Graph.AddEvent("AAMkAGI2-cal=", Review);
    TJson Lunch = Timed("Lunch with Bob", 0, 12, 13);
    Lunch["organizer"] = {{"emailAddress", {{"name", "Bob"}, {"address", "bob@contoso.example"}}}};
    Lunch["attendees"] = {{{"emailAddress", {{"name", "Ann"}, {"address", "ann@contoso.example"}}},
                           {"status", {{"response", "none"}}}}};
    Lunch["responseStatus"] = {{"response", "notResponded"}};
    Graph.AddEvent("AAMkAGI2-cal=", Lunch);
    Graph.AddEvent("AAMkAGI2-cal=", Timed("Sprint planning", 1, 9, 11));
    Graph.AddEvent(
        "AAMkAGI2-cal=",
        {{"subject", "Offsite"},
         {"isAllDay", true},
         {"originalStartTimeZone", "W. Europe Standard Time"},
         {"start",
          {{"dateTime", CalendarDayText(LocalToday() + 2) + "T00:00:00.0000000"}, {"timeZone", "UTC"}}},
         {"end",
          {{"dateTime", CalendarDayText(LocalToday() + 3) + "T00:00:00.0000000"}, {"timeZone", "UTC"}}}});
    TJson Cancelled = Timed("Cancelled sync", 0, 15, 16);
    Cancelled["isCancelled"] = true;
    Graph.AddEvent("AAMkAGI2-cal=", Cancelled);

    int ProgramArgc = 1; // the folder is ours, not the program's
    const int Result = RunQuillora(ProgramArgc, Argv);
    for (const std::string &Violation : Graph.Violations())
        std::fprintf(stderr, "fixture: %s\n", Violation.c_str());
    std::fprintf(stderr, "fixture: %d token refreshes, %zu requests\n", Graph.Refreshes(),
                 Graph.Server().Requests().size());
    return Result;
}
