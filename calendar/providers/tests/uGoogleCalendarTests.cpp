// The Google Calendar client against a stateful Google fixture on loopback HTTPS (the test CA, the
// fixed Google hosts routed to loopback), with the client secret and the refresh tokens in a
// private keyring: the listing with its paging and limits, every write read back by the listing,
// the checks that keep a change made on Google from being overwritten, bad replies, and whole
// synchronisation rounds into a real cache file. Local times are Europe/Berlin (the test's TZ).

#include "uCurlKeyringEnvironment.h"
#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uCalendarDateTime.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarAPI.h"
#include "uGoogleCalendarFixture.h"
#include "uGoogleClientCredentials.h"
#include "uKeyringHarness.h"
#include "uPaths.h"
#include "uTestFolder.h"
#include "uTestSentences.h"
#include "uTestTransport.h"
#include "uZarvoCalendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using TJson = TGoogleCalendarFixture::TJson;

// A namespace-scope initialiser, so the environment is registered before RUN_ALL_TESTS starts,
// which GoogleTest requires. GoogleTest takes ownership of the object and deletes it, so nothing
// here may delete it; the pointer exists only to give the call a place to run.
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new TCurlKeyringEnvironment);

// Berlin winter time: UTC + 1.
std::string Timed(const std::string &Day, const std::string &Start, const std::string &End)
{
    // Returns two bare members without braces, so the caller supplies the surrounding object and
    // the comma before them. Timed("2025-03-10", "09:00", "10:00") starts at 09:00+01:00, which is
    // 08:00Z. The offset is fixed, so it fits Berlin only for days before the clocks change on 30
    // March 2025.
    return R"("start": {"dateTime": ")" + Day + "T" + Start + R"(:00+01:00", "timeZone": "Europe/Berlin"},
              "end": {"dateTime": ")" +
           Day + "T" + End + R"(:00+01:00", "timeZone": "Europe/Berlin"})";
}

// A TDateTime counts days, so a time of day is added as a fraction: March10 + 8.0 / 24 is 08:00.
// 10 March 2025 is a Monday, which the weekly BYDAY=MO,WE rule further down relies on.
const TDateTime March10 = EncodeDate(2025, 3, 10);
const TDateTime March11 = EncodeDate(2025, 3, 11);

// GoogleTest builds a new object of this class for each test, so the events, recorded requests and
// routing of one test do not reach the next.
class GoogleCalendar : public ::testing::Test
{
protected:
    // The calls under test are given the client id but not the secret, so the secret has to be in
    // the keyring before the first token is asked for.
    void SetUp() override { SaveGoogleClientSecret(Google.ClientId(), Google.ClientSecret()); }
    // Runs after a failed ASSERT too. Comparing with an empty vector, rather than asking whether
    // it is empty, makes a failure print the violations themselves.
    void TearDown() override { EXPECT_EQ(Google.Violations(), std::vector<std::string>{}); }

    // Reads through the client itself rather than from the fixture's store, so a write is checked
    // by what a user would get back. Only events around 3 to 17 March 2025 are asked for; a test
    // event outside that window would not show up here.
    TCalendarOccurrences List(const std::string &CalendarId = "ann@example.com")
    {
        // Each listing fetches its own access token, which adds a POST to the recorded requests.
        // Listing requests themselves are GETs, so counting GETs counts pages.
        const std::string Token = GoogleAccessToken(Google.ClientId(), Google.RefreshToken(), std::string());
        return GoogleListEvents(Token, CalendarId, EncodeDate(2025, 3, 3), EncodeDate(2025, 3, 17));
    }
    // The pointer refers into the list passed in and is null when no title matches. With a
    // temporary, as in Find(List(), ...), it is valid only until the end of that full expression,
    // which is why callers copy the occurrence out with *Find(...).
    const TCalendarOccurrence *Find(const TCalendarOccurrences &List, const std::string &Title)
    {
        const auto It = std::find_if(List.begin(), List.end(),
                                     [&](const TCalendarOccurrence &O) { return O.Title.str() == Title; });
        return It == List.end() ? nullptr : &*It;
    }
    // The requests of one method, in order.
    std::vector<TFixtureRequest> Sent(const std::string &Method)
    {
        // Copies the requests, so the result stays valid when the server records more or is
        // cleared. Token requests are POSTs as well, so after a create the event is
        // Sent("POST").back(), not the only entry.
        std::vector<TFixtureRequest> Result;
        for (const TFixtureRequest &Request : Google.Server().Requests())
            if (Request.Method == Method)
                Result.push_back(Request);
        return Result;
    }

    // Start and End are minutes after local midnight: 540 is 09:00. An empty EventId means a new
    // event and also sets the flag for it. Seen is the occurrence as the view last read it; its
    // series id and times are what the client compares with Google before writing. Without it an
    // empty id and zero times are passed.
    void Save(const std::string &EventId, const std::string &Summary, TDateTime Date, std::int32_t Start,
              std::int32_t End, const std::vector<std::string> &Guests = {},
              const TCalendarOccurrence *Seen = nullptr)
    {
        GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, EventId, Summary, Date,
                        Start, End, EventId.empty(), Guests, "", "",
                        Seen ? Seen->SeriesId.str() : std::string(), Seen ? Seen->StartTime : 0,
                        Seen ? Seen->EndTime : 0, false, "");
    }

    // Declared before Routing because members are initialised in this order and Routing needs the
    // port. Destruction runs the other way, so the routing ends before the fixture it points to.
    TGoogleCalendarFixture Google;
    TProviderRouting Routing{Google.Port()};
};

// ---- Reading ----

TEST_F(GoogleCalendar, ListsEveryPageOfTheWidenedRangeAndLeavesCancelledEventsOut)
{
    // Five stored events at two to a page make three pages: 2 + 2 + 1. The cancelled event still
    // takes a place in the paging, so it is the client that has to drop it.
    Google.SetPageSize(2);
    for (int I = 1; I <= 4; ++I)
        Google.Add(Google.Calendar, R"({"summary": "Event )" + std::to_string(I) + R"(", )" +
                                        Timed("2025-03-1" + std::to_string(I), "09:00", "10:00") + "}");
    Google.Add(Google.Calendar, R"({"summary": "Gone", "status": "cancelled", )" +
                                    Timed("2025-03-10", "12:00", "13:00") + "}");

    // The events are on 11 to 14 March and are expected in that order, so the pages must be joined
    // without loss, repetition or reordering.
    const TCalendarOccurrences Listed = List();
    ASSERT_EQ(Listed.size(), 4u);
    for (int I = 1; I <= 4; ++I) {
        EXPECT_EQ(Listed[I - 1].Title, "Event " + std::to_string(I));
        EXPECT_EQ(CalendarStampText(Listed[I - 1].StartTime), "2025-03-1" + std::to_string(I) + "T09:00:00");
    }

    const std::vector<TFixtureRequest> Pages = Sent("GET");
    ASSERT_EQ(Pages.size(), 3u);
    // The range, widened by a day on each side, as local values marked "Z"; the token encoded.
    EXPECT_EQ(Pages[0].Target,
              "/calendar/v3/calendars/ann%40example.com/events?singleEvents=true&maxResults=2500"
              "&timeMin=2025-03-02T00%3A00%3A00Z&timeMax=2025-03-18T00%3A00%3A00Z");
    // The third page is asked for with the token from the second reply. It contains a space and a
    // slash, so pasting it into the query unencoded would fail here.
    EXPECT_EQ(Pages[2].Query.substr(Pages[2].Query.find("&pageToken=")), "&pageToken=next%20page%2F4");
    for (const TFixtureRequest &Page : Pages)
        EXPECT_EQ(Page.Header("if-match"), "");
}

// Replies a listing must refuse or read; each through the real request layer.
TEST_F(GoogleCalendar, BadListingsEndWithTheirSentence)
{
    const std::string Events = "https://www.googleapis.com/calendar/v3/calendars/ann%40example.com/events";
    // More is pasted directly after the items array, so a non-empty value has to begin with its
    // own comma.
    const auto Page = [](const std::string &Items, const std::string &More = "") {
        return TFixtureReply{
            200, {{"Content-Type", "application/json"}}, R"({"items": [)" + Items + "]" + More + "}"};
    };
    // Both outcomes are compared as text: a listing that succeeds becomes its count, such as "2
    // events", and one that throws becomes its message. One loop can then run refusals and
    // successes alike.
    struct TCase {
        const char *Name;
        TFixtureHandler Reply;
        std::string Expected; // the sentence, or "n events"
    };
    // The cases cover limits, replies that are no valid JSON, and valid JSON with wrong content.
    // In the UTF-8 case, C3 opens a two-byte sequence and must be followed by a byte from 80 to
    // BF; 28 is a plain parenthesis, so the text is malformed although its JSON structure is
    // intact.
    const std::vector<TCase> Cases = {
        {"a foreign token that loops",
         [&](const TFixtureRequest &) { return Page("", R"(, "nextPageToken": "same")"); },
         "Google returned too many event pages."},
        {"501 pages",
         [&](const TFixtureRequest &Request) {
             // Each page here carries an event as well as a further token, so the limit has to
             // count pages and not depend on the pages being empty.
             return Page(R"({"id": "p", "start": {"date": "2025-03-10"}, "end": {"date": "2025-03-11"}})",
                         R"(, "nextPageToken": "p)" + std::to_string(Request.Target.size()) + "\"");
         },
         "Google returned too many event pages."},
        {"a 33 MiB page",
         [](const TFixtureRequest &) { return TFixtureReply{.Status = 200, .StreamBytes = 33u << 20}; },
         "Google returned too much data."},
        {"an HTML error page with status 200",
         [](const TFixtureRequest &) {
             // Status 200 alone must not make a reply count as a listing; otherwise this page
             // could pass for a calendar without events, and a synchronisation would clear the
             // cached rows.
             return TFixtureReply{
                 200, {{"Content-Type", "text/html"}}, "<html><body>Backend Error</body></html>"};
         },
         "Google returned invalid calendar data."},
        {"invalid UTF-8", [&](const TFixtureRequest &) { return Page("{\"id\": \"\xC3\x28\"}"); },
         "Google returned invalid calendar data."},
        {"an event without an id", [&](const TFixtureRequest &) { return Page(R"({"summary": "x"})"); },
         "Google returned an event without an ID."},
        {"an item that is not an object", [&](const TFixtureRequest &) { return Page(R"("event")"); },
         "Invalid Google event data."},
        {"a start of another type",
         [&](const TFixtureRequest &) {
             // The end is valid, so the number in place of the start object is the only thing that
             // can cause the refusal.
             return Page(R"({"id": "a", "start": 5, "end": {"date": "2025-03-11"}})");
         },
         "Google returned invalid calendar data."},
        {"an impossible date",
         [&](const TFixtureRequest &) {
             // The text has the right shape for a date, but February 2024 has 29 days. The check
             // therefore has to be on the calendar and not just on the format.
             return Page(R"({"id": "a", "start": {"date": "2024-02-30"}, "end": {"date": "2024-03-01"}})");
         },
         "Invalid date."},
        {"odd offsets and an all-day event that ends before it starts",
         [&](const TFixtureRequest &) {
             // The first event looks reversed but is not: 15:45 at +05:45 is 10:00Z and 10:30 at
             // -00:30 is 11:00Z, so it lasts one hour. The second really ends a day before it
             // starts. Both are still counted, so one odd event does not cost the user the whole
             // listing.
             return Page(R"({"id": "a", "start": {"dateTime": "2025-03-10T15:45:00+05:45"},
                                        "end": {"dateTime": "2025-03-10T10:30:00-00:30"}},
                            {"id": "b", "start": {"date": "2025-03-12"}, "end": {"date": "2025-03-11"}})");
         },
         "2 events"},
        {"an error status with Google's code",
         [](const TFixtureRequest &) {
             return TFixtureReply{404,
                                  {{"Content-Type", "application/json"}},
                                  R"({"error": {"code": 404, "status": "NOT_FOUND"}})"};
         },
         "Google returned HTTP 404 (NOT_FOUND)."},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Sets the reply for the same URL in each round, so every case runs against its own
        // handler.
        Google.Server().On("GET", Events, Case.Reply);
        Google.Server().ClearRequests();
        std::string Got;
        try {
            Got = std::to_string(List().size()) + " events";
        } catch (const std::exception &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Case.Expected);
    }
    // The loop ended on the 101st page without asking for it.
    Google.Server().On("GET", Events, Cases[0].Reply);
    // The requests of the loop's last case have to go first, as the count below must cover this
    // one listing only.
    Google.Server().ClearRequests();
    EXPECT_EQ(SentenceOf([&] { List(); }), "Google returned too many event pages.");
    EXPECT_EQ(Sent("GET").size(), 100u);
}

// ---- Writing: every routine, read back by the listing ----

TEST_F(GoogleCalendar, EventsCreatedChangedMovedAnsweredAndDeletedAreReadBack)
{
    // Create with a guest, a description and a Meet meeting.
    GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, "", "Planning", March10, 540,
                    600, true, {" cy@example.com "}, "", "", "", 0, 0, true,
                    "Zoom: https://zoom.example/j/1");
    // The last POST is the create; the one for the access token comes before it.
    const TFixtureRequest Created = Sent("POST").back();
    EXPECT_EQ(Created.Target,
              "/calendar/v3/calendars/ann%40example.com/events?sendUpdates=all&conferenceDataVersion=1");
    // A new event has no version yet, so there is nothing an If-Match could name.
    EXPECT_EQ(Created.Header("if-match"), "");
    const TJson Body = TJson::parse(Created.Body);
    std::vector<std::string> Members;
    for (const auto &[Key, Value] : Body.items())
        Members.push_back(Key);
    // Compares the full list of members in order, so an unexpected extra one, such as a recurrence
    // on a single event, fails as surely as an absent one.
    EXPECT_EQ(Members, (std::vector<std::string>{"summary", "start", "end", "description", "conferenceData",
                                                 "attendees"}));
    // Minute 540 is 09:00 in Berlin, sent as 08:00Z. No timeZone goes with a single event, since
    // the instant says it all; a series needs one, as the repeat test shows.
    EXPECT_EQ(Body["start"], TJson({{"dateTime", "2025-03-10T08:00:00Z"}}));
    // The guest was passed with spaces on both sides and is expected without them.
    EXPECT_EQ(Body["attendees"], TJson::parse(R"([{"email": "cy@example.com"}])"));

    TCalendarOccurrences Listed = List();
    ASSERT_EQ(Listed.size(), 1u);
    // A copy, because Listed is assigned again below while this occurrence is still needed, both
    // for its id and as the state the first edit was based on.
    const TCalendarOccurrence Planning = Listed[0];
    EXPECT_EQ(Planning.Title, "Planning");
    EXPECT_EQ(CalendarStampText(Planning.StartTime), "2025-03-10T09:00:00");
    EXPECT_EQ(Planning.Description, "Zoom: https://zoom.example/j/1");
    EXPECT_EQ(Planning.MeetingUrl.substr(0, 24), "https://meet.google.com/");
    EXPECT_NE(Planning.Participants.find("cy@example.com"), std::string::npos);

    // Edit: title, times and one more guest, against the times the view saw.
    Save(Planning.ResourceUrl, "Planning v2", March10, 600, 690, {"cy@example.com", "ed@example.com"},
         &Planning);
    const TFixtureRequest Edited = Sent("PATCH").back();
    EXPECT_EQ(Edited.Target,
              "/calendar/v3/calendars/ann%40example.com/events/" + Planning.ResourceUrl + "?sendUpdates=all");
    // An edit reads the event first and sends that version back, so Google can refuse the write if
    // the event changed in between.
    EXPECT_FALSE(Edited.Header("if-match").empty());
    Listed = List();
    ASSERT_EQ(Listed.size(), 1u);
    EXPECT_EQ(Listed[0].Title, "Planning v2");
    EXPECT_EQ(CalendarStampText(Listed[0].StartTime), "2025-03-10T10:00:00");
    EXPECT_EQ(CalendarStampText(Listed[0].EndTime), "2025-03-10T11:30:00");
    EXPECT_NE(Listed[0].Participants.find("ed@example.com"), std::string::npos);

    // Guests already invited: no attendees member and no sendUpdates.
    Save(Planning.ResourceUrl, "Planning v3", March10, 600, 690, {"ED@example.com"}, &Listed[0]);
    // The guest differs from the invited one only in case, so addresses must be matched without
    // regard to it. The other invited guest is not in the list passed, and still no attendees
    // member is sent: leaving someone out does not withdraw the invitation. This save uses
    // Listed[0] because the first edit changed the times held in Planning.
    EXPECT_EQ(Sent("PATCH").back().Query, "");
    EXPECT_FALSE(TJson::parse(Sent("PATCH").back().Body).contains("attendees"));

    // Move to the next day at 14:00, keeping the 90 minutes.
    GoogleMoveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Planning.ResourceUrl, March10,
                    600, 690, March11, 840, "");
    Listed = List();
    ASSERT_EQ(Listed.size(), 1u);
    EXPECT_EQ(Listed[0].Title, "Planning v3");
    EXPECT_EQ(CalendarStampText(Listed[0].StartTime), "2025-03-11T14:00:00");
    // The move is given the old span and only a new start. 690 - 600 keeps 90 minutes, so a start
    // at 840 ends at 930, which is 15:30.
    EXPECT_EQ(CalendarStampText(Listed[0].EndTime), "2025-03-11T15:30:00");

    // An invitation from someone else, answered; the answer is added where there was none.
    const std::string Invite =
        Google.Add(Google.Calendar, R"({"summary": "Offsite", "organizer": {"email": "bob@example.com"},
        "attendees": [{"email": "bob@example.com", "organizer": true, "responseStatus": "accepted"},
                      {"email": "ann@example.com", "self": true}], )" +
                                        Timed("2025-03-12", "09:00", "17:00") + "}");
    // The answer is given in lower case here and read back in upper case below, so callers need
    // not match Google's spelling.
    GoogleRespondToEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Invite, "tentative", "");
    EXPECT_EQ(Sent("PATCH").back().Target, "/calendar/v3/calendars/ann%40example.com/events/" + Invite);
    EXPECT_EQ(Find(List(), "Offsite")->ResponseStatus, "TENTATIVE");
    // A PATCH replaces an array as a whole. The answer must therefore be sent with the complete
    // attendee list, or the organizer's own entry and answer would be lost.
    EXPECT_EQ(Google.Event(Google.Calendar, Invite)["attendees"][0]["responseStatus"], "accepted");

    // Delete, against the times the view saw.
    const TCalendarOccurrence Moved = *Find(List(), "Planning v3");
    GoogleDeleteEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Moved.ResourceUrl, "", false,
                      Moved.StartTime, Moved.EndTime);
    // Without a series id the deletion carries no sendUpdates, even though this event has guests.
    // Deleting an occurrence or a series does carry it, as the repeat test checks.
    EXPECT_EQ(Sent("DELETE").back().Query, "");
    Listed = List();
    ASSERT_EQ(Listed.size(), 1u);
    EXPECT_EQ(Listed[0].Title, "Offsite");
}

// The event Google returns here has no attendees member at all, so the client has to start a list
// instead of extending one. The stored list must then hold the new guest and nobody else.
TEST_F(GoogleCalendar, GuestsCanBeAddedToAnEventThatHadNone)
{
    const std::string Id =
        Google.Add(Google.Calendar, R"({"summary": "Solo", )" + Timed("2025-03-10", "09:00", "10:00") + "}");
    const TCalendarOccurrence Seen = *Find(List(), "Solo");
    Save(Id, "Solo", March10, 540, 600, {"cy@example.com"}, &Seen);
    EXPECT_EQ(Google.Event(Google.Calendar, Id)["attendees"],
              TJson::parse(R"([{"email": "cy@example.com"}])"));
}

// The steps build on each other: each works on the occurrences and versions the previous one left.
// The fixture does not expand rules itself, so the instances of the daily series are added by
// hand, tied to their master by recurringEventId.
TEST_F(GoogleCalendar, RepeatRulesOccurrencesAndSeries)
{
    // A new series: the rule, and the zone on both times.
    GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, "", "Standup", March10, 555,
                    570, true, {}, "RRULE:FREQ=WEEKLY;BYDAY=MO,WE", "Europe/Berlin", "", 0, 0, false, "");
    const TJson Series = TJson::parse(Sent("POST").back().Body);
    EXPECT_EQ(Series["recurrence"], TJson::parse(R"(["RRULE:FREQ=WEEKLY;BYDAY=MO,WE"])"));
    // Minute 555 is 09:15 in Berlin, thus 08:15Z. The zone has to go along because a repeat
    // follows local time: fixed to UTC alone, the 09:15 meeting would show at 10:15 once summer
    // time begins.
    EXPECT_EQ(Series["start"],
              TJson::parse(R"({"dateTime": "2025-03-10T08:15:00Z", "timeZone": "Europe/Berlin"})"));
    EXPECT_EQ(Series["end"]["timeZone"], "Europe/Berlin");

    // An existing series with three instances, as Google expands it.
    Google.Add(Google.Calendar,
               R"({"id": "daily", "summary": "Daily", "recurrence": ["RRULE:FREQ=DAILY;COUNT=3"], )" +
                   Timed("2025-03-10", "08:00", "08:30") + "}");
    for (const char *Day : {"10", "11", "12"})
        Google.Add(Google.Calendar, std::string(R"({"id": "daily_202503)") + Day +
                                        R"(", "recurringEventId": "daily",
            "summary": "Daily", )" + Timed(std::string("2025-03-") + Day, "08:00", "08:30") +
                                        "}");
    TCalendarOccurrences Listed = List();
    // Five events are stored, but the two masters are not listed: only the three daily instances
    // are.
    ASSERT_EQ(Listed.size(), 3u);
    EXPECT_TRUE(Listed[1].Recurring);
    EXPECT_EQ(Listed[1].SeriesId, "daily");

    // Changing an instance as if it were a single event is refused.
    EXPECT_EQ(SentenceOf([&] { Save(Listed[1].ResourceUrl, "Daily", March11, 480, 510); }),
              "Changing recurring Google events is not supported yet.");

    // One occurrence deleted: to the instance with its own etag, guests told.
    const std::string InstanceETag = Google.Event(Google.Calendar, "daily_20250311")["etag"];
    GoogleDeleteEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Listed[1].ResourceUrl,
                      "daily", false, Listed[1].StartTime, Listed[1].EndTime);
    EXPECT_EQ(Sent("DELETE").back().Target,
              "/calendar/v3/calendars/ann%40example.com/events/daily_20250311?sendUpdates=all");
    EXPECT_EQ(Sent("DELETE").back().Header("if-match"), InstanceETag);
    Listed = List();
    ASSERT_EQ(Listed.size(), 2u);

    // The whole series from its first occurrence: the master, with the master's etag and zone.
    const std::string MasterETag = Google.Event(Google.Calendar, "daily")["etag"];
    GoogleSaveSeriesEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Listed[0].ResourceUrl,
                          "daily", "Daily sync", Listed[0].StartTime, Listed[0].EndTime, 510, 540,
                          "europe/berlin");
    const TFixtureRequest Patched = Sent("PATCH").back();
    EXPECT_EQ(Patched.Target, "/calendar/v3/calendars/ann%40example.com/events/daily?sendUpdates=all");
    EXPECT_EQ(Patched.Header("if-match"), MasterETag);
    // Minutes 510 and 540 are 08:30 and 09:00 in Berlin, or 07:30Z and 08:00Z. The zone was passed
    // in lower case and is sent in the master's spelling. There is no recurrence in the body, so
    // the PATCH leaves the repeat rule as it is.
    EXPECT_EQ(TJson::parse(Patched.Body), TJson::parse(R"({"summary": "Daily sync",
        "start": {"dateTime": "2025-03-10T07:30:00Z", "timeZone": "Europe/Berlin"},
        "end": {"dateTime": "2025-03-10T08:00:00Z", "timeZone": "Europe/Berlin"}})"));
    EXPECT_EQ(Google.Event(Google.Calendar, "daily")["summary"], "Daily sync");

    // An occurrence retitled alone no longer stands for the series.
    Google.Change(Google.Calendar, "daily_20250312", {{"summary", "Daily (moved room)"}});
    const TCalendarOccurrence Retitled = *Find(List(), "Daily (moved room)");
    EXPECT_EQ(
        SentenceOf([&] {
            GoogleSaveSeriesEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar,
                                  Retitled.ResourceUrl, "daily", "Daily", Retitled.StartTime,
                                  Retitled.EndTime, 480, 510, "Europe/Berlin");
        }),
        "This occurrence differs from the series. Choose an unchanged occurrence to edit the entire series.");

    // The series deleted: the master, with its etag; its instances go with it.
    const std::string Latest = Google.Event(Google.Calendar, "daily")["etag"];
    GoogleDeleteEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Retitled.ResourceUrl,
                      "daily", true, Retitled.StartTime, Retitled.EndTime);
    EXPECT_EQ(Sent("DELETE").back().Target,
              "/calendar/v3/calendars/ann%40example.com/events/daily?sendUpdates=all");
    EXPECT_EQ(Sent("DELETE").back().Header("if-match"), Latest);
    EXPECT_TRUE(List().empty());
}

TEST_F(GoogleCalendar, SeriesWhoseScheduleCannotBeKeptAreRefused)
{
    // Moving a series is allowed only when its master holds one plain rule in the same zone. A
    // second line such as EXDATE names fixed instants that a new start would leave behind, and
    // BYHOUR sets the time by itself; its lower-case spelling must be recognised too. The entry 7
    // is not text, and the last case is a string where an array belongs.
    const struct {
        const char *Recurrence;
        const char *Zone;
        const char *Expected;
    } Cases[] = {
        {R"(["RRULE:FREQ=DAILY", "EXDATE:20250311T070000Z"])", "Europe/Berlin",
         "This series has a complex repeat pattern. Edit it in Google Calendar."},
        {R"([7])", "Europe/Berlin", "This series has a complex repeat pattern. Edit it in Google Calendar."},
        {R"(["rrule:FREQ=DAILY;byhour=9"])", "Europe/Berlin",
         "This series has a time-specific repeat pattern. Edit it in Google Calendar."},
        {R"(["RRULE:FREQ=DAILY"])", "America/New_York",
         "This series uses a different time zone. Edit it in Google Calendar to preserve its schedule."},
        {R"("RRULE:FREQ=DAILY")", "Europe/Berlin", "Google did not return the expected recurring series."},
    };
    int Index = 0;
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Expected);
        // The fixture keeps its events for the whole test, so each case needs a master id of its
        // own.
        const std::string Master = "series" + std::to_string(++Index);
        // The start carries the Berlin offset whatever the zone is, so in the New York case the
        // instant still agrees and only the zone's name can cause the refusal.
        Google.Add(Google.Calendar,
                   R"({"id": ")" + Master + R"(", "summary": "S", "recurrence": )" + Case.Recurrence +
                       R"(, "start": {"dateTime": "2025-03-10T08:00:00+01:00", "timeZone": ")" + Case.Zone +
                       R"("}, "end": {"dateTime": "2025-03-10T08:30:00+01:00"}})");
        // Same title and times as the master, so that the refusal comes from the recurrence or the
        // zone and not from an occurrence that differs from its series.
        const std::string Instance =
            Google.Add(Google.Calendar, R"({"recurringEventId": ")" + Master + R"(", "summary": "S", )" +
                                            Timed("2025-03-10", "08:00", "08:30") + "}");
        const std::size_t Patches = Sent("PATCH").size();
        EXPECT_EQ(SentenceOf([&] {
                      // The span seen is 08:00 to 08:30, matching the instance. The new one, 540
                      // to 570, is a real change, so there would be something to write if the
                      // check let it through.
                      GoogleSaveSeriesEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar,
                                            Instance, Master, "T", March10 + 8.0 / 24, March10 + 8.5 / 24,
                                            540, 570, "Europe/Berlin");
                  }),
                  Case.Expected);
        EXPECT_EQ(Sent("PATCH").size(), Patches);
    }
}

// ---- Never overwrite what someone else changed ----

TEST_F(GoogleCalendar, AChangeMadeOnGoogleSinceTheLastSynchronisationIsNotOverwritten)
{
    const std::string Id = Google.Add(Google.Calendar, R"({"summary": "Review", )" +
                                                           Timed("2025-03-10", "09:00", "10:00") + "}");
    // The snapshot the view holds, 09:00 to 10:00. The attempts below pass these old times while
    // Google already has 11:00 to 12:00.
    const TCalendarOccurrence Seen = List().at(0);
    // Someone moves and retitles it on Google after the synchronisation.
    Google.Change(
        Google.Calendar, Id,
        TJson::parse(R"({"summary": "Review, moved", )" + Timed("2025-03-10", "11:00", "12:00") + "}"));

    constexpr const char *Changed = "The occurrence changed on Google. Refresh the calendar and try again.";
    EXPECT_EQ(SentenceOf([&] { Save(Id, "Review", March10, 540, 600, {}, &Seen); }), Changed);
    EXPECT_EQ(SentenceOf([&] {
                  GoogleDeleteEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Id, "", false,
                                    Seen.StartTime, Seen.EndTime);
              }),
              Changed);
    EXPECT_EQ(SentenceOf([&] {
                  // A move takes the old position as a day with minutes, not as two date-times,
                  // and reports a mismatch with its own sentence.
                  GoogleMoveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Id, March10, 540,
                                  600, March11, 540, "");
              }),
              "The event changed on Google. Refresh the calendar and try again.");
    // All three were stopped by comparing times after the read, so no write was sent. Below, the
    // times agree and the version has to do the work.
    EXPECT_TRUE(Sent("PATCH").empty());
    EXPECT_TRUE(Sent("DELETE").empty());
    EXPECT_EQ(Google.Event(Google.Calendar, Id)["summary"], "Review, moved");

    // A change that lands between the write's read and its request: If-Match makes it fail.
    const TCalendarOccurrence Fresh = List().at(0);
    // Set up after List(), because the next read has to be the one Save makes before its PATCH.
    Google.ChangeAfterNextRead(Google.Calendar, Id, {{"location", "Room 9"}});
    EXPECT_EQ(SentenceOf([&] { Save(Id, "Review again", March10, 660, 720, {}, &Fresh); }),
              "The event changed on Google. Refresh the calendar and try again.");
    // The new location shows that the other change did land, and the old title that the save did
    // not get past it.
    const TJson Now = Google.Event(Google.Calendar, Id);
    EXPECT_EQ(Now["summary"], "Review, moved");
    EXPECT_EQ(Now["location"], "Room 9");
}

// These inputs are wrong by themselves, so they must be refused before a token is fetched. The
// closing check therefore expects no request at all, and the event id e1 need not exist in the
// fixture.
TEST_F(GoogleCalendar, RequestsThatCannotBeRightFailBeforeAskingGoogle)
{
    // The day is 30 March 2025, when clocks in Berlin jump from 02:00 to 03:00. Minute 120 is
    // 02:00 and does not exist; minute 600 is 10:00 and does, so the cases that use it reach the
    // check they are meant for.
    const auto SaveNew = [&](const std::string &Summary, std::int32_t Start,
                             const std::vector<std::string> &Guests, const std::string &Rule,
                             const std::string &Zone) {
        GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, "", Summary,
                        EncodeDate(2025, 3, 30), Start, Start + 60, true, Guests, Rule, Zone, "", 0, 0, false,
                        "");
    };
    // Changes an existing event with valid title and times, leaving the rule, the meeting or the
    // description as the one thing to object to: all three are accepted only when an event is
    // created.
    const auto SaveOld = [&](bool AddMeet, const std::string &Description, const std::string &Rule) {
        GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, "e1", "A", March10, 540,
                        600, false, {}, Rule, "Europe/Berlin", "", 0, 0, AddMeet, Description);
    };
    // A rule needs its RRULE: prefix, a zone and a single line; the line break in one case would
    // otherwise carry a second property into the event. A guest entry must be one bare address, so
    // a display name or two addresses joined by a comma are refused.
    const std::pair<std::function<void()>, const char *> Cases[] = {
        {[&] { SaveNew("Night", 120, {}, "", ""); }, "That local time does not exist. Choose another time."},
        {[&] { SaveNew(" ", 600, {}, "", ""); }, "Enter a title and valid event times."},
        {[&] { SaveNew("A", 600, {}, "FREQ=DAILY", "Europe/Berlin"); }, "Invalid recurring Google event."},
        {[&] { SaveNew("A", 600, {}, "RRULE:FREQ=DAILY", ""); }, "Invalid recurring Google event."},
        {[&] { SaveNew("A", 600, {}, "RRULE:FREQ=DAILY\r\nEXDATE:20250101", "Europe/Berlin"); },
         "Invalid recurring Google event."},
        {[&] { SaveOld(false, "", "RRULE:FREQ=DAILY"); }, "Invalid recurring Google event."},
        {[&] { SaveOld(true, "", ""); }, "A meeting can only be added to a new event."},
        {[&] { SaveOld(false, "Zoom", ""); }, "A meeting can only be added to a new event."},
        {[&] { SaveNew("A", 600, {"Cy <cy@example.com>"}, "", ""); }, "Enter valid guest email addresses."},
        {[&] { SaveNew("A", 600, {"cy@example.com, di@example.com"}, "", ""); },
         "Enter valid guest email addresses."},
        {[&] { SaveNew("A", 600, {"not an address"}, "", ""); }, "Enter valid guest email addresses."},
        {[&] {
             GoogleRespondToEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, "e1", "maybe",
                                  "");
         },
         "Invalid invitation response."},
        {[&] {
             GoogleSaveSeriesEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, "e1", "", "A",
                                   0, 0, 1, 2, "Europe/Berlin");
         },
         "The recurring series cannot be identified."},
    };
    for (const auto &[Action, Sentence] : Cases) {
        SCOPED_TRACE(Sentence);
        EXPECT_EQ(SentenceOf(Action), Sentence);
    }
    EXPECT_TRUE(Google.Server().Requests().empty());
}

// Most of these need an answer from Google before they can be refused, so unlike the test above
// reads and token requests are allowed. What must not happen is a write.
TEST_F(GoogleCalendar, EventsGoogleCannotChangeThisWayAreRefusedBeforeTheWrite)
{
    // The false marks a calendar without Meet, which the case that asks for a meeting on it
    // depends on.
    Google.AddCalendar("team@group.calendar.google.com", false);
    const std::string AllDay =
        Google.Add(Google.Calendar, R"({"summary": "Holiday", "start": {"date": "2025-03-10"},
                                                              "end": {"date": "2025-03-11"}})");
    // Runs from 09:00 to 09:00 the next day, which minutes within one day cannot express. It has
    // neither attendees nor a series, so it also serves the cases for a missing participant and a
    // missing series id.
    const std::string Long = Google.Add(Google.Calendar, R"({"summary": "Trip",
        "start": {"dateTime": "2025-03-10T09:00:00+01:00"}, "end": {"dateTime": "2025-03-11T09:00:00+01:00"}})");
    // Without an etag no If-Match can be sent, and a write could then overwrite a newer version
    // unnoticed.
    const std::string NoTag = Google.Add(Google.Calendar, R"({"etag": "", "summary": "Odd", )" +
                                                              Timed("2025-03-10", "09:00", "10:00") + "}");
    // Google marks the guest list as incomplete. Since a PATCH replaces the whole array, adding a
    // guest or an answer to a partial list would drop those who were left out.
    const std::string Busy =
        Google.Add(Google.Calendar, R"({"summary": "Big", "attendeesOmitted": true, "attendees": [], )" +
                                        Timed("2025-03-10", "09:00", "10:00") + "}");
    const std::pair<std::function<void()>, const char *> Cases[] = {
        {[&] { Save(AllDay, "Holiday", March10, 540, 600); },
         "Editing all-day Google events is not supported yet."},
        {[&] { Save(Long, "Trip", March10, 540, 600); },
         "Editing multi-day Google events is not supported yet."},
        {[&] { Save(NoTag, "Odd", March10, 540, 600); },
         "Google did not provide an event version. Refresh the calendar."},
        {[&] { Save(Busy, "Big", March10, 540, 600, {"cy@example.com"}); },
         "Google returned an incomplete guest list. Refresh the event before inviting people."},
        {[&] { Save("nosuchevent", "X", March10, 540, 600); }, "Google returned HTTP 404 (NOT_FOUND)."},
        {[&] {
             GoogleMoveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, AllDay, March10, 0,
                             1440, March11, 0, "");
         },
         "Moving all-day Google events is not supported yet."},
        {[&] {
             GoogleDeleteEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Long, "", true, 0,
                               0);
         },
         "Refresh this recurring event before deleting the series."},
        {[&] {
             GoogleRespondToEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Busy, "ACCEPTED",
                                  "");
         },
         "Google did not return the complete participant list."},
        {[&] {
             GoogleRespondToEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Long, "ACCEPTED",
                                  "");
         },
         "Your Google account is not listed as a participant."},
        {[&] {
             GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), "team@group.calendar.google.com", "",
                             "Sync", March10, 540, 600, true, {}, "", "", "", 0, 0, true, "");
         },
         "Google Meet is not available on this calendar."},
        {[&] {
             GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), "", "", "A", March10, 540, 600, true,
                             {}, "", "", "", 0, 0, false, "");
         },
         "The Google calendar ID is missing."},
        {[&] {
             GoogleSaveEvent(Google.ClientId(), "", Google.Calendar, "", "A", March10, 540, 600, true, {}, "",
                             "", "", 0, 0, false, "");
         },
         "The Google account needs to be connected again."},
    };
    for (const auto &[Action, Sentence] : Cases) {
        SCOPED_TRACE(Sentence);
        EXPECT_EQ(SentenceOf(Action), Sentence);
    }
    // Creating an event is a POST too, so every POST must be a token request. This also shows that
    // the Meet case was refused before its event was created.
    for (const TFixtureRequest &Request : Sent("POST"))
        EXPECT_EQ(Request.Path, "/token");
    EXPECT_TRUE(Sent("PATCH").empty());
    EXPECT_TRUE(Sent("DELETE").empty());
}

// ---- Whole synchronisation rounds ----

class GoogleSync : public GoogleCalendar
{
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the client secret is stored only if the
        // base version is called here. TearDown has to pass on to the base for the same reason, or
        // the fixture's violations would go unchecked.
        GoogleCalendar::SetUp();
        Store = std::make_unique<TZarvoCalendarStore>(Folder.Path() + "/calendar.sqlite");
        // The round finds an account's refresh token in the keyring under the account id. Deleting
        // the other account's entry makes sure that no leftover token lets it connect.
        SaveCalendarPassword(Account, Google.RefreshToken());
        DeleteCalendarPassword(LostAccount);
    }
    void TearDown() override
    {
        DeleteCalendarPassword(Account);
        GoogleCalendar::TearDown();
    }

    // A round as the main window runs it: the thread, then the results into the cache.
    void Synchronise(const TDateTime First, const TDateTime Last, TCalendarSyncResults &Results)
    {
        // Returns its results through a parameter because ASSERT_TRUE can be used only in a
        // function that returns void.
        TCalDAVSyncThread Sync(Store->RemoteCalendars(), QuilloraNativeLibDir(), First, Last,
                               Google.ClientId());
        Sync.Start();
        // A steady clock is not affected by changes to the system time. The limit turns a round
        // that hangs into a failed assertion instead of a test run that does not end.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Sync.Finished() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(Sync.Finished());
        Results = Sync.Results();
        // Only a calendar that was read without an error has its rows replaced. An error comes
        // with no usable occurrences, and storing those would empty the calendar in the cache. The
        // range is the thread's own, so the rows replaced are those of the span it covered.
        for (const TCalendarSyncResult &Result : Results)
            if (!Result.CalendarId.empty() && Result.Error.empty())
                Store->ReplaceRemoteOccurrences(Result.CalendarId, Sync.RangeStart(), Sync.RangeEnd(),
                                                Result.Occurrences);
    }

    const std::string Account = "{0F0E0D0C-0000-4000-8000-00000000D004}";
    const std::string LostAccount = "{0F0E0D0C-0000-4000-8000-00000000E005}";
    // Declared before Store, so the store is destroyed first, while the folder with its database
    // file is still in place.
    TTestFolder Folder;
    std::unique_ptr<TZarvoCalendarStore> Store;
};

TEST_F(GoogleSync, ARoundFillsTheCacheAndAFailingCalendarKeepsItsRows)
{
    // The account's calendars as its sign-in lists them, and one of an account whose token is gone.
    Google.AddCalendar("team@group.calendar.google.com");
    std::string Email;
    const TNewRemoteCalendars Found = GoogleListCalendars(
        GoogleAccessToken(Google.ClientId(), Google.RefreshToken(), std::string()), Email);
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_EQ(Email, "ann@example.com");
    Store->AddRemoteCalendars(Account, Email, Found);
    // The calendar is in the store but its account has no token, so the round must report an error
    // for it and still finish the other two.
    Store->AddRemoteCalendars(
        LostAccount, "lost@example.com",
        {{.Id = "google-{0F0E0D0C-0000-4000-8000-0000000000F6}", .Name = "Lost", .Url = "lost@example.com"}});

    Google.SetDefaultReminders(Google.Calendar, TJson::parse(R"([{"method": "popup", "minutes": 15}])"));
    Google.Add(Google.Calendar, R"({"summary": "Review", "reminders": {"useDefault": true},
        "hangoutLink": "https://meet.google.com/rev-iew", )" +
                                    Timed("2025-03-10", "09:00", "10:00") + "}");
    // The end date of an all-day event is exclusive, so 11 to 13 March gives rows on the 11th and
    // the 12th but none on the 13th.
    Google.Add(Google.Calendar,
               R"({"summary": "Fair", "start": {"date": "2025-03-11"}, "end": {"date": "2025-03-13"}})");
    Google.Add(Google.Calendar, R"({"summary": "Late", )" + Timed("2025-03-12", "23:00", "23:59") + "}");
    Google.Add("team@group.calendar.google.com",
               R"({"summary": "Team lunch", )" + Timed("2025-03-10", "12:00", "13:00") + "}");

    TCalendarSyncResults Results;
    Synchronise(March10, EncodeDate(2025, 3, 17), Results);
    // One result for each calendar in the store, including the one that could not be read.
    ASSERT_EQ(Results.size(), 3u);
    for (const TCalendarSyncResult &Result : Results) {
        SCOPED_TRACE(Result.CalendarId);
        if (Result.CalendarId == "google-{0F0E0D0C-0000-4000-8000-0000000000F6}")
            EXPECT_EQ(Result.Error, "The calendar password was not found in system keyring.");
        else
            EXPECT_EQ(Result.Error, "");
    }

    TZarvoEvents Rows = Store->EventsForRange(March10, EncodeDate(2025, 3, 17), false, false);
    std::vector<std::string> Seen;
    // Puts day, minutes, title and the all-day mark into one line of text, so a single comparison
    // checks content and order, and a failure prints the rows in readable form.
    for (const TZarvoEvent &Row : Rows)
        Seen.push_back(CalendarDayText(Row.EventDate) + " " + std::to_string(Row.StartMinute) + "-" +
                       std::to_string(Row.EndMinute) + " " + Row.Title + (Row.AllDay ? " (all day)" : ""));
    EXPECT_EQ(Seen,
              (std::vector<std::string>{"2025-03-10 540-600 Review", "2025-03-10 720-780 Team lunch",
                                        "2025-03-11 0-1440 Fair (all day)",
                                        "2025-03-12 0-1440 Fair (all day)", "2025-03-12 1380-1439 Late"}));
    // A reference into Rows, so it may be used only until Rows is loaded again after the second
    // round.
    const TZarvoEvent &Review = Rows.front();
    EXPECT_EQ(Review.MeetingUrl, "https://meet.google.com/rev-iew");
    // The event itself only says useDefault; the calendar's default of 15 minutes has to be filled
    // in. It is stored in seconds before the start: 15 * 60 = 900, with a minus sign.
    EXPECT_EQ(Review.Reminders, R"([{"method":"popup","related":"start","offset":-900}])");
    EXPECT_FALSE(Review.ResourceUrl.empty());

    // A later round in which one calendar's listing breaks leaves that calendar's rows as they were.
    Google.Server().On(
        "GET", "https://www.googleapis.com/calendar/v3/calendars/team%40group.calendar.google.com/events",
        TFixtureReply{200, {{"Content-Type", "text/html"}}, "<html>Try again later</html>"});
    // A new event on the healthy calendar, so that finding it proves the second round did reach
    // the cache. Without it, unchanged rows could just mean that nothing was stored.
    Google.Add(Google.Calendar, R"({"summary": "Added", )" + Timed("2025-03-14", "09:00", "10:00") + "}");
    Synchronise(March10, EncodeDate(2025, 3, 17), Results);
    Rows = Store->EventsForRange(March10, EncodeDate(2025, 3, 17), false, false);
    // Captures Rows by reference, so it searches whatever was loaded last.
    const auto Has = [&](const std::string &Title) {
        return std::any_of(Rows.begin(), Rows.end(),
                           [&](const TZarvoEvent &Row) { return Row.Title == Title; });
    };
    EXPECT_TRUE(Has("Added"));
    EXPECT_TRUE(Has("Team lunch"));
    // The five rows of the first round and the added one: the healthy calendar's rows were
    // replaced, not doubled, and the broken one's row is still there.
    EXPECT_EQ(Rows.size(), 6u);
}

} // namespace
