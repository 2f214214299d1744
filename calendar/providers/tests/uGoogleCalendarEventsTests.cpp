// The Google event reader and the request bodies of the writes, as tables. The test runs with
// TZ=Europe/Berlin (CMake), so that local times can be written down.

#include "uCalendarDateTime.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarEvents.h"
#include "uTestSentences.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Feeds literal JSON to the Google event code and compares the outcome with an expected string.
// Json and Read build the inputs. Most tables run inside a try block that stores either the result
// or the exception text in one string, so good and bad rows share a column; the other failure
// checks go through SentenceOf. The tests climb from single times to whole events, then to pages
// that append to a list owned by the caller, and end with the bodies sent back to Google. The
// expected local and UTC values hold only while the process zone is Berlin.
TGoogleJson Json(const std::string &Text)
{
    return TGoogleJson::parse(Text);
}

// A null Defaults reaches the reader as a null list, which is not the same as "[]": the reminder
// rows expect a placeholder for the first and an empty array for the second.
TCalendarOccurrence Read(const std::string &Event, const char *Defaults = nullptr)
{
    // The optional owns the parsed list for the whole call, because the reader only receives a
    // pointer to it.
    const std::optional<TGoogleJson> List =
        Defaults ? std::optional<TGoogleJson>(Json(Defaults)) : std::nullopt;
    return GoogleEventToOccurrence(Json(Event), List ? &*List : nullptr);
}

// Two members without braces or a closing comma. It therefore has to come last in an event, and
// whatever stands before it must end with a comma. Only the start names a zone, which is where the
// expected OriginalTimeZone comes from.
constexpr const char *Timed =
    R"("start": {"dateTime": "2025-01-15T10:00:00+01:00", "timeZone": "Europe/Berlin"},
                                   "end": {"dateTime": "2025-01-15T11:30:00+01:00"})";

// ---- Times ----

struct TTimeCase {
    const char *Value;
    const char *Local; // stamp text, or the error sentence
    // Compared only in rows that yield a stamp; in the error rows the value has no effect.
    bool AllDay;
};

TEST(GoogleEventTime, ReadsDatesAndInstantsWithAnyOffsetAsLocalTime)
{
    // Berlin is one hour ahead of UTC in January and two in July. So 15:45+05:45 is 10:00 UTC and
    // reads as 11:00, while 08:00Z in July reads as 10:00. The minus sign must survive an hour of
    // zero: 09:30-00:30 is 10:00 UTC, not 09:00. A fraction of a second is cut off, not rounded,
    // so 59.999 stays 59. When both members are present, "date" wins and the event is all-day.
    const TTimeCase Cases[] = {
        {R"({"dateTime": "2025-01-15T10:00:00+01:00"})", "2025-01-15T10:00:00", false},
        {R"({"dateTime": "2025-01-15T10:00:00Z"})", "2025-01-15T11:00:00", false},
        {R"({"dateTime": "2025-07-01T08:00:00z"})", "2025-07-01T10:00:00", false},
        {R"({"dateTime": "2025-01-15T15:45:00+05:45"})", "2025-01-15T11:00:00", false},
        {R"({"dateTime": "2025-01-15T09:30:00-00:30"})", "2025-01-15T11:00:00", false},
        {R"({"dateTime": "2025-01-15T09:30:00-0030"})", "2025-01-15T11:00:00", false},
        {R"({"dateTime": "2025-01-15T05:00:00-05"})", "2025-01-15T11:00:00", false},
        {R"({"dateTime": "2025-01-15T10:00:59.999Z"})", "2025-01-15T11:00:59", false},
        {R"({"dateTime": "2025-01-15T10:00Z"})", "2025-01-15T11:00:00", false},
        {R"({"dateTime": "2024-12-31T23:30:00-01:00"})", "2025-01-01T01:30:00", false},
        {R"({"date": "2024-02-29"})", "2024-02-29T00:00:00", true},
        {R"({"date": "2025-03-01", "dateTime": "2025-01-15T10:00:00Z"})", "2025-03-01T00:00:00", true},
        // Errors, each with its sentence.
        {R"({"date": "2024-02-30"})", "Invalid date.", false},
        {R"({"date": "2024-2-3"})", "Google returned an invalid all-day date.", false},
        {R"({"date": "2024-0a-03"})", "Google returned an invalid all-day date.", false},
        {R"({"dateTime": "2025-01-15T10:00:00"})",
         "Google returned an event time without a time-zone offset.", false},
        {R"({"dateTime": "2025-01-15 10:00:00Z"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": "2025-01-15T25:00:00Z"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": "2025-02-30T10:00:00Z"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": "2025-01-15T10:00:00+05:4"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": "2025-01-15T10:00:00+05:"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": "2025-01-15T10:00:00+24:00"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": "2025-01-15T10:00:00.Z"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": "2025-01-15T10:00:00Z trailing"})", "Google returned an invalid event time.", false},
        {R"({"dateTime": 20250115})", "Google returned an invalid event time.", false},
        {R"({})", "Google returned an invalid event time.", false},
    };
    for (const TTimeCase &Case : Cases) {
        SCOPED_TRACE(Case.Value);
        const TGoogleJson Value = Json(Case.Value);
        // Starts as the opposite of the expected value, so a reader that forgets to set the flag
        // fails the row.
        bool AllDay = !Case.AllDay;
        std::string Got;
        try {
            Got = CalendarStampText(GoogleEventTime(&Value, AllDay));
        } catch (const std::exception &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Case.Local);
        // A stamp such as 2025-01-15T10:00:00 has 19 characters and no error sentence in the table
        // has that length, so this picks out the rows that were read successfully.
        if (Got.size() == 19) {
            EXPECT_EQ(AllDay, Case.AllDay);
        }
    }
    bool AllDay = false;
    // A null pointer stands for an event that lacks the start or end member. It has its own
    // sentence, unlike an empty object, which counts as an invalid time.
    EXPECT_EQ(SentenceOf([&] { GoogleEventTime(nullptr, AllDay); }),
              "Google returned an event without a date.");
}

// ---- Whole events ----

TEST(GoogleEventToOccurrence, ReadsTheFieldsOfATimedEvent)
{
    // The raw string ends with a comma after the description so that Timed can follow and the last
    // brace can close the event.
    const TCalendarOccurrence O = Read(std::string(R"({"id": "e1", "etag": "\"1\"", "summary": "Review",
        "location": "Room 4", "htmlLink": "https://www.google.com/calendar/event?eid=e1", "status": "confirmed",
        "description": "Bring <b>notes</b>", )") +
                                       Timed + "}");
    EXPECT_EQ(O.Uid, "e1");
    // The resource is the bare event ID, the same text as Uid, and not a full address.
    EXPECT_EQ(O.ResourceUrl, "e1");
    EXPECT_EQ(O.Title, "Review");
    EXPECT_EQ(O.Location, "Room 4");
    EXPECT_EQ(O.WebUrl, "https://www.google.com/calendar/event?eid=e1");
    EXPECT_EQ(O.EventStatus, "confirmed");
    EXPECT_EQ(O.Description, "Bring <b>notes</b>");
    // A description with markup fills both fields unchanged. For plain text the HTML field stays
    // empty, even when the text holds a ">", as a row of the field table shows.
    EXPECT_EQ(O.HtmlDescription, "Bring <b>notes</b>");
    EXPECT_EQ(O.OriginalTimeZone, "Europe/Berlin");
    // The offset +01:00 is Berlin's own in January, so the clock digits stay as they were sent.
    EXPECT_EQ(CalendarStampText(O.StartTime), "2025-01-15T10:00:00");
    EXPECT_EQ(CalendarStampText(O.EndTime), "2025-01-15T11:30:00");
    EXPECT_FALSE(O.AllDay);
    EXPECT_FALSE(O.Recurring);
    // Without attendees or an organizer this is an empty JSON array, whereas reminders and
    // attachments that are missing give an empty string. Code that parses these fields has to
    // expect both forms.
    EXPECT_EQ(O.Participants, "[]");
    EXPECT_EQ(O.Reminders, "");
    EXPECT_EQ(O.Attachments, "");
    EXPECT_EQ(O.RecurrenceId, "");
}

struct TFieldCase {
    const char *Name;
    // Either empty or ending with a comma, since the times are appended directly after it.
    std::string Members; // added to an event with id and times
    const char *Defaults;
    // Reduces an occurrence to one string, so that rows about different fields, or about two
    // fields that belong together, can share one comparison.
    std::function<std::string(const TCalendarOccurrence &)> Field;
    std::string Expected;
};

TEST(GoogleEventToOccurrence, FieldTable)
{
    const auto Title = [](const TCalendarOccurrence &O) { return O.Title.str(); };
    // The series itself has a recurrence array but no parent ID, so it reads as "recurring " with
    // nothing after the space. An instance carries the parent's ID, as in "recurring s1". A
    // recurrence that is not an array is ignored and the event counts as single.
    const auto Kind = [](const TCalendarOccurrence &O) {
        return std::string(O.Recurring ? "recurring " : "single ") + O.SeriesId.str() +
               (O.AllDay ? " all-day" : "");
    };
    // Joins the address and the details with a bar, so " | " means that both are empty. Without a
    // hangout link the first video entry point, its type matched in any case, supplies the
    // address, and its own address is then left out of the details. A second video address is
    // still listed there. The leading blanks of the notes are gone but the blank before the line
    // break stays, as when only the ends of the whole text are trimmed.
    const auto Meeting = [](const TCalendarOccurrence &O) {
        return O.MeetingUrl.str() + " | " + O.ConferenceDetails.str();
    };
    // The part after the bar is the answer of the attendee marked "self"; an organizer marked
    // "self" does not supply one. The organizer is matched to an attendee without regard to case,
    // and the attendee's spelling of the address is kept. An answer that is missing or not spelled
    // exactly as Google does, such as "Declined", becomes NEEDS-ACTION, while an organizer added
    // from outside the list has an empty status.
    const auto People = [](const TCalendarOccurrence &O) {
        return O.Participants.str() + " | " + O.ResponseStatus.str();
    };
    // Offsets are seconds relative to the start and negative before it: 10 minutes give -600, and
    // the limit of 40320 minutes, 28 days, gives -2419200. An override needs a non-empty method
    // and a whole number of minutes from 0 to that limit; others are dropped one by one without
    // failing the event. Only a boolean true selects the page defaults, so the text "true" leads
    // to the overrides.
    const auto Reminders = [](const TCalendarOccurrence &O) { return O.Reminders.str(); };
    // A missing title becomes "Attachment" but an empty one stays empty, the same distinction as
    // for the summary. Entries that are not objects are skipped.
    const auto Attachments = [](const TCalendarOccurrence &O) { return O.Attachments.str(); };
    const auto Html = [](const TCalendarOccurrence &O) { return O.HtmlDescription.str(); };

    // Optional members of the wrong type are treated as if they were absent, so one odd field does
    // not cost the user the whole event. The ID and the times are stricter and are covered by the
    // table of bad events.
    const std::vector<TFieldCase> Cases = {
        {"no summary", "", nullptr, Title, "(No title)"},
        {"empty summary stays empty", R"("summary": "",)", nullptr, Title, ""},
        {"summary of another type is missing", R"("summary": 12,)", nullptr, Title, "(No title)"},
        {"instance of a series", R"("recurringEventId": "s1",)", nullptr, Kind, "recurring s1"},
        {"series itself", R"("recurrence": ["RRULE:FREQ=DAILY"],)", nullptr, Kind, "recurring "},
        {"recurrence of another type", R"("recurrence": "RRULE:FREQ=DAILY",)", nullptr, Kind, "single "},
        {"plain text has no HTML copy", R"("description": "a > b",)", nullptr, Html, ""},
        // Meet: the hangout link is the meeting; the video entry point adds only its label.
        {"Meet link and entry points",
         R"("hangoutLink": "https://meet.google.com/abc-defg-hij", "conferenceData": {
              "conferenceSolution": {"name": "Google Meet"}, "conferenceId": "abc-defg-hij",
              "entryPoints": [
                {"entryPointType": "video", "uri": "https://meet.google.com/abc-defg-hij", "label": "meet.google.com/abc-defg-hij"},
                {"entryPointType": "phone", "uri": "tel:+1-555-0100", "label": "+1 555-0100", "pin": "123456"},
                {"entryPointType": "more", "uri": "https://tel.meet/abc-defg-hij?pin=1"}, 7]},)",
         nullptr, Meeting,
         "https://meet.google.com/abc-defg-hij | Google Meet\nMeeting ID: "
         "abc-defg-hij\nmeet.google.com/abc-defg-hij\n"
         "+1 555-0100\ntel:+1-555-0100\nPIN: 123456\nhttps://tel.meet/abc-defg-hij?pin=1"},
        {"first video entry point without a hangout link",
         R"("conferenceData": {"notes": "  Join early ", "entryPoints": [
              {"entryPointType": "VIDEO", "uri": "https://zoom.example/j/1", "label": "Zoom",
               "passcode": "42", "meetingCode": "1"},
              {"entryPointType": "video", "uri": "https://other.example/2"}]},)",
         nullptr, Meeting,
         "https://zoom.example/j/1 | Join early \nZoom\nPasscode: 42\nMeeting code: "
         "1\nhttps://other.example/2"},
        {"conference data of another type", R"("conferenceData": [1],)", nullptr, Meeting, " | "},
        // Attendees and the organizer.
        {"organizer among the attendees appears once, marked",
         R"("organizer": {"email": "bob@example.com", "displayName": "Bob"}, "attendees": [
              {"email": "BOB@example.com", "displayName": "Bob", "responseStatus": "accepted"},
              {"email": "ann@example.com", "self": true, "responseStatus": "tentative"},
              {"email": "cy@example.com"}, "stray",
              {"email": "di@example.com", "responseStatus": "Declined", "organizer": true}],)",
         nullptr, People,
         R"([{"name":"Bob","address":"BOB@example.com","status":"ACCEPTED","organizer":true},)"
         R"({"name":"","address":"ann@example.com","status":"TENTATIVE","organizer":false},)"
         R"({"name":"","address":"cy@example.com","status":"NEEDS-ACTION","organizer":false},)"
         R"({"name":"","address":"di@example.com","status":"NEEDS-ACTION","organizer":true}] | TENTATIVE)"},
        {"organizer absent from the attendees is added last",
         R"("organizer": {"email": "bob@example.com", "displayName": "Bob"}, "attendees": [
              {"email": "ann@example.com", "self": true, "responseStatus": "declined"}],)",
         nullptr, People,
         R"([{"name":"","address":"ann@example.com","status":"DECLINED","organizer":false},)"
         R"({"name":"Bob","address":"bob@example.com","status":"","organizer":true}] | DECLINED)"},
        {"no attendees member", R"("organizer": {"email": "ann@example.com", "self": true},)", nullptr,
         People, R"([{"name":"","address":"ann@example.com","status":"","organizer":true}] | )"},
        {"attendees of another type", R"("attendees": {"email": "x@example.com"},)", nullptr, People,
         "[] | "},
        // Reminders.
        {"no reminders object", R"("reminders": true,)", nullptr, Reminders, ""},
        {"calendar defaults", R"("reminders": {"useDefault": true},)",
         R"([{"method": "popup", "minutes": 10}, {"method": "email", "minutes": 1440}])", Reminders,
         R"([{"method":"popup","related":"start","offset":-600},{"method":"email","related":"start","offset":-86400}])"},
        {"defaults without a page list give the placeholder", R"("reminders": {"useDefault": true},)",
         nullptr, Reminders, R"([{"method":"default","offset":0}])"},
        {"empty page defaults", R"("reminders": {"useDefault": true},)", "[]", Reminders, "[]"},
        {"overrides within 0 to 28 days",
         R"("reminders": {"useDefault": false, "overrides": [{"method": "popup", "minutes": 0},
              {"method": "popup", "minutes": 40320}, {"method": "popup", "minutes": 40321},
              {"method": "popup", "minutes": -5}, {"method": "popup", "minutes": 10.5}, {"method": "", "minutes": 5},
              {"minutes": 5}, {"method": "email", "minutes": "5"}, 3]},)",
         "[{\"method\": \"sms\", \"minutes\": 1}]", Reminders,
         R"([{"method":"popup","related":"start","offset":0},{"method":"popup","related":"start","offset":-2419200}])"},
        {"useDefault of another type reads the overrides",
         R"("reminders": {"useDefault": "true", "overrides": [{"method": "popup", "minutes": 30}]},)",
         nullptr, Reminders, R"([{"method":"popup","related":"start","offset":-1800}])"},
        // Attachments.
        {"attachments", R"("attachments": [{"title": "Agenda", "fileUrl": "https://drive.example/a"},
              {"fileUrl": "https://drive.example/b"}, {"title": ""}, 5],)",
         nullptr, Attachments,
         R"([{"title":"Agenda","url":"https://drive.example/a"},{"title":"Attachment","url":"https://drive.example/b"},)"
         R"({"title":"","url":""}])"},
        {"attachments of another type", R"("attachments": {"title": "x"},)", nullptr, Attachments, ""},
    };
    for (const TFieldCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // With empty Members the text is the ID followed directly by the times, which is the
        // smallest timed event used here.
        const std::string Event = R"({"id": "e1", )" + Case.Members + Timed + "}";
        std::string Got;
        try {
            Got = Case.Field(Read(Event, Case.Defaults));
        } catch (const std::exception &Error) {
            // The prefix keeps an exception text from being taken for a field value, and catching
            // it here lets the remaining rows run.
            Got = std::string("error: ") + Error.what();
        }
        EXPECT_EQ(Got, Case.Expected);
    }
}

TEST(GoogleEventToOccurrence, AllDayEventsKeepTheirMidnights)
{
    // Google's end date is exclusive, so this event covers 1 and 2 March. The reader keeps 3 March
    // as the end and does not step back a day.
    const TCalendarOccurrence O =
        Read(R"({"id": "d1", "start": {"date": "2025-03-01"}, "end": {"date": "2025-03-03"}})");
    EXPECT_TRUE(O.AllDay);
    EXPECT_EQ(CalendarStampText(O.StartTime), "2025-03-01T00:00:00");
    EXPECT_EQ(CalendarStampText(O.EndTime), "2025-03-03T00:00:00");
    // An end before the start is Google's to answer for; the reader keeps what it was given.
    const TCalendarOccurrence Backwards =
        Read(R"({"id": "d2", "start": {"date": "2025-03-05"}, "end": {"date": "2025-03-01"}})");
    EXPECT_LT(Backwards.EndTime, Backwards.StartTime);
}

TEST(GoogleEventToOccurrence, BadEventsFailWithTheirSentence)
{
    // An absent start or end is an event without a date, while one that is present but is a string
    // or null is invalid data. Both ends must be of the same kind: a date at the start and a
    // dateTime at the end is inconsistent even if each can be read. The ID must be a non-empty
    // string, so the number 5 counts as none.
    const std::pair<const char *, const char *> Cases[] = {
        {R"({"start": {"date": "2025-03-01"}, "end": {"date": "2025-03-02"}})",
         "Google returned an event without an ID."},
        {R"({"id": "", "start": {"date": "2025-03-01"}, "end": {"date": "2025-03-02"}})",
         "Google returned an event without an ID."},
        {R"({"id": 5, "start": {"date": "2025-03-01"}, "end": {"date": "2025-03-02"}})",
         "Google returned an event without an ID."},
        {R"({"id": "e", "end": {"date": "2025-03-02"}})", "Google returned an event without a date."},
        {R"({"id": "e", "start": {"date": "2025-03-02"}})", "Google returned an event without a date."},
        {R"({"id": "e", "start": {"date": "2025-03-01"}, "end": {"dateTime": "2025-03-01T10:00:00Z"}})",
         "Google returned inconsistent event dates."},
        {R"({"id": "e", "start": "2025-03-01", "end": {"date": "2025-03-02"}})",
         "Google returned invalid calendar data."},
        {R"({"id": "e", "start": {"date": "2025-03-01"}, "end": null})",
         "Google returned invalid calendar data."},
        {R"({"id": "e", "start": {"date": "2025-02-30"}, "end": {"date": "2025-03-02"}})", "Invalid date."},
    };
    for (const auto &[Event, Sentence] : Cases) {
        SCOPED_TRACE(Event);
        // The lambda captures Event, which is a structured binding; the language allows that from
        // C++20 on.
        EXPECT_EQ(SentenceOf([&] { Read(Event); }), Sentence);
    }
}

// ---- Pages and replies ----

std::string EventItems(std::size_t Count, const char *Status)
{
    // Returns objects separated by commas but without brackets, so that callers can join several
    // runs in one array. The IDs are the status followed by a counter: two items of "x" become x0
    // and x1.
    std::string Items;
    for (std::size_t I = 0; I < Count; ++I)
        Items += std::string(Items.empty() ? "" : ",") + R"({"id": ")" + Status + std::to_string(I) +
                 R"(", "status": ")" + Status +
                 R"(", "start": {"date": "2025-03-01"}, "end": {"date": "2025-03-02"}})";
    return Items;
}

TEST(ReadGoogleEventPage, LeavesCancelledEventsOutAndStopsAtFiftyThousand)
{
    TCalendarOccurrences Occurrences;
    // The cancelled item has no start or end. It must be skipped before its times are read, or it
    // would fail the page as an event without a date.
    const std::string Token = ReadGoogleEventPage(
        Json(R"({"nextPageToken": "p2", "defaultReminders": [{"method": "popup", "minutes": 5}], "items": [
                 {"id": "a", "status": "cancelled"},
                 {"id": "b", "reminders": {"useDefault": true}, "start": {"date": "2025-03-01"}, "end": {"date": "2025-03-02"}}]})"),
        Occurrences);
    EXPECT_EQ(Token, "p2");
    ASSERT_EQ(Occurrences.size(), 1u);
    EXPECT_EQ(Occurrences[0].Uid, "b");
    // The event asks for the defaults and the page supplies 5 minutes, hence -300. This shows that
    // the page's own list is handed on to the event reader.
    EXPECT_EQ(Occurrences[0].Reminders, R"([{"method":"popup","related":"start","offset":-300}])");

    // Exactly 50,000 are read, however many cancelled ones come with them; one more fails.
    TCalendarOccurrences Many;
    // Of 35,000 items only the 30,000 confirmed ones are kept. The empty return value means that
    // no further page follows.
    EXPECT_EQ(ReadGoogleEventPage(Json("{\"items\": [" + EventItems(30000, "confirmed") + "," +
                                       EventItems(5000, "cancelled") + "]}"),
                                  Many),
              "");
    // The same list is passed again and 20,000 more are appended, which reaches the limit exactly.
    // The limit therefore counts the occurrences of all pages together, not those of one page.
    ReadGoogleEventPage(Json("{\"items\": [" + EventItems(20000, "tentative") + "]}"), Many);
    EXPECT_EQ(Many.size(), MaxGoogleEvents);
    // The status "x" is unknown, yet the item counts as an event; only "cancelled" is left out.
    EXPECT_EQ(
        SentenceOf([&] { ReadGoogleEventPage(Json("{\"items\": [" + EventItems(1, "x") + "]}"), Many); }),
        "Google returned too many events.");
    // The list is already full and this page still succeeds, so cancelled items have to be dropped
    // before the limit is tested.
    EXPECT_EQ(ReadGoogleEventPage(Json("{\"items\": [" + EventItems(3, "cancelled") + "]}"), Many), "");

    TCalendarOccurrences None;
    // An item that is not an object fails the whole page, although stray entries inside an event's
    // attendees or attachments are merely skipped.
    EXPECT_EQ(SentenceOf([&] {
                  ReadGoogleEventPage(Json(R"({"items": [{"id": "a", "status": "cancelled"}, 4]})"), None);
              }),
              "Invalid Google event data.");
    // An "items" member that is not an array reads as an empty page, and a token that is not a
    // string reads as the last page.
    EXPECT_EQ(ReadGoogleEventPage(Json(R"({"items": {"id": "a"}, "nextPageToken": 7})"), None), "");
    EXPECT_TRUE(None.empty());
}

TEST(ParseGoogleJson, AcceptsOnlyOneObjectOfValidUtf8)
{
    // The row of blanks is one byte over the limit and would not parse either. Its different
    // sentence shows that the size is tested before the parser runs. The row with \xC3 holds only
    // the first byte of a two-byte character, and the row with two objects shows that text after
    // the first one is refused.
    const std::pair<std::string, const char *> Cases[] = {
        {"<!DOCTYPE html><html><body>Service unavailable</body></html>",
         "Google returned invalid calendar data."},
        {"[{\"id\": \"a\"}]", "Google returned invalid calendar data."},
        {"\"text\"", "Google returned invalid calendar data."},
        {"{\"summary\": \"caf\xC3\"}", "Google returned invalid calendar data."},
        {"{\"summary\": \"\xFF\xFE\"}", "Google returned invalid calendar data."},
        {"{\"a\": 1} {\"b\": 2}", "Google returned invalid calendar data."},
        {"", "Google returned invalid calendar data."},
        {std::string(MaxReplyBytes + 1, ' '), "Google returned too much calendar data."},
    };
    for (const auto &[Text, Sentence] : Cases) {
        // Cut to 40 bytes so that a failure in the oversized row does not print the whole reply.
        SCOPED_TRACE(Text.substr(0, 40));
        EXPECT_EQ(SentenceOf([&] { ParseGoogleJson(Text); }), Sentence);
    }
    // The complete pair C3 A9 is accepted and comes back byte for byte.
    EXPECT_EQ(ParseGoogleJson("{\"summary\": \"caf\xC3\xA9\"}")["summary"], "caf\xC3\xA9");
}

// ---- Request bodies ----

TEST(GoogleUtcTime, WritesLocalMinutesAsUtcAndRefusesSkippedTimes)
{
    const struct {
        TDateTime Date;
        // Minutes on the wall clock of the given day, from 0 to 1440, where 1440 is the midnight
        // that ends the day. It is not elapsed time: on 30 March 2025 minute 180 is 03:00 summer
        // time, or 01:00 UTC, although only two hours have passed since midnight.
        std::int32_t Minute;
        const char *Expected;
    } Cases[] = {
        {EncodeDate(2025, 3, 10), 540, "2025-03-10T08:00:00Z"},
        {EncodeDate(2025, 7, 1), 540, "2025-07-01T07:00:00Z"},
        {EncodeDate(2025, 3, 10) + 0.75, 0, "2025-03-09T23:00:00Z"}, // the time of day of Date is ignored
        {EncodeDate(2025, 3, 10), 1440, "2025-03-10T23:00:00Z"},
        {EncodeDate(2025, 12, 31), 1440, "2025-12-31T23:00:00Z"},
        {EncodeDate(2025, 3, 30), 150, "That local time does not exist. Choose another time."},
        {EncodeDate(2025, 3, 30), 180, "2025-03-30T01:00:00Z"},
        {EncodeDate(2025, 10, 26), 150, "2025-10-26T00:30:00Z"}, // the repeated hour: the C library's choice
        {EncodeDate(2025, 3, 10), -1, "Invalid event time."},
        {EncodeDate(2025, 3, 10), 1441, "Invalid event time."},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Minute);
        std::string Got;
        try {
            Got = GoogleUtcTime(Case.Date, Case.Minute);
        } catch (const std::exception &Error) {
            Got = Error.what();
        }
        // On 26 October 02:30 occurs twice, in summer time as 00:30 UTC and in winter time as
        // 01:30 UTC. Either is accepted, and the row is recognised by its expected text.
        if (std::string(Case.Expected) == "2025-10-26T00:30:00Z")
            EXPECT_TRUE(Got == "2025-10-26T00:30:00Z" || Got == "2025-10-26T01:30:00Z") << Got;
        else
            EXPECT_EQ(Got, Case.Expected);
    }
}

TEST(GoogleEventBody, HasSummaryStartAndEndInThatOrder)
{
    // Minutes 1380 and 1440 are 23:00 and the following midnight in Berlin, so both UTC times
    // still fall on 10 March. The whole text is compared, so the JSON type must keep the order of
    // insertion; sorted names would put "end" first.
    EXPECT_EQ(GoogleJsonText(GoogleEventBody("Zeta review", 1380, 1440, EncodeDate(2025, 3, 10))),
              R"({"summary":"Zeta review","start":{"dateTime":"2025-03-10T22:00:00Z"},)"
              R"("end":{"dateTime":"2025-03-10T23:00:00Z"}})");
    // Covers titles that are blank once trimmed, an end at or before the start, and minutes
    // outside 0 to 1440. The body builder tests the range itself, so the caller sees its sentence
    // and not the "Invalid event time." of GoogleUtcTime.
    const struct {
        const char *Summary;
        std::int32_t Start, End;
    } Refused[] = {{"  \t", 540, 600}, {"", 540, 600}, {"A", 600, 600},
                   {"A", 601, 600},    {"A", -1, 600}, {"A", 540, 1441}};
    for (const auto &Case : Refused) {
        SCOPED_TRACE(std::to_string(Case.Start) + "-" + std::to_string(Case.End));
        EXPECT_EQ(
            SentenceOf([&] { GoogleEventBody(Case.Summary, Case.Start, Case.End, EncodeDate(2025, 3, 10)); }),
            "Enter a title and valid event times.");
    }
}

TEST(GoogleGuestList, AppendsNewGuestsToTheAttendeesGoogleHas)
{
    const struct {
        const char *Name;
        // No value means a new event and is passed as a null pointer. An existing event without
        // attendees takes the other path but gives the same kind of list.
        std::optional<std::string> Existing;
        // Blanks around an address are trimmed, as the first row shows, and known guests are found
        // without regard to case.
        std::vector<std::string> Guests;
        std::string Expected; // list text and " appended"/" unchanged", or the error sentence
    } Cases[] = {
        {"new event",
         std::nullopt,
         {"cy@example.com ", "di@example.com"},
         R"([{"email":"cy@example.com"},{"email":"di@example.com"}] appended)"},
        {"event without the member",
         R"({"id": "e"})",
         {"cy@example.com"},
         R"([{"email":"cy@example.com"}] appended)"},
        {"known guests in another case",
         R"({"attendees": [{"email": "Cy@Example.com", "responseStatus": "accepted"}]})",
         {"cy@example.com"},
         R"([{"email":"Cy@Example.com","responseStatus":"accepted"}] unchanged)"},
        {"one new among known ones",
         R"({"attendees": [{"email": "cy@example.com", "self": true}]})",
         {"cy@example.com", "ed@example.com"},
         R"([{"email":"cy@example.com","self":true},{"email":"ed@example.com"}] appended)"},
        {"attendees of another type",
         R"({"attendees": {"email": "cy@example.com"}})",
         {"ed@example.com"},
         "Google returned an invalid guest list."},
        {"attendee of another type",
         R"({"attendees": [{"email": "cy@example.com"}, "ed@example.com"]})",
         {"ed@example.com"},
         "Google returned an invalid guest list."},
        {"truncated list",
         R"({"attendeesOmitted": true, "attendees": []})",
         {"ed@example.com"},
         "Google returned an incomplete guest list. Refresh the event before inviting people."},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::optional<TGoogleJson> Existing =
            Case.Existing ? std::optional<TGoogleJson>(Json(*Case.Existing)) : std::nullopt;
        std::string Got;
        try {
            bool Appended = false;
            // The result is the complete list: entries Google already has come first and keep all
            // their members, such as the answer, and new guests follow with only an address. Input
            // that cannot be kept whole, such as an entry that is not an object or a list marked
            // as omitted, is refused rather than shortened.
            const TGoogleJson List = GoogleGuestList(Existing ? &*Existing : nullptr, Case.Guests, Appended);
            Got = GoogleJsonText(List) + (Appended ? " appended" : " unchanged");
        } catch (const std::exception &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Case.Expected);
    }
}

TEST(GoogleAnsweredAttendees, SetsTheUsersOwnAnswerInPlace)
{
    // Only the first entry whose "self" is the boolean true is changed. An existing answer is
    // replaced where it stands, a missing one is added at the end of the entry, and the other
    // members and entries stay as they are. Being the organizer does not make the user a
    // participant. A list marked as omitted is refused even when the user's own entry is in it.
    const std::pair<const char *, const char *> Cases[] = {
        {R"({"attendees": [{"email": "bob@example.com"},
                           {"email": "ann@example.com", "self": true, "responseStatus": "needsAction", "comment": "x"}]})",
         R"([{"email":"bob@example.com"},{"email":"ann@example.com","self":true,"responseStatus":"declined","comment":"x"}])"},
        {R"({"attendees": [{"email": "ann@example.com", "self": true}, {"email": "ann2@example.com", "self": true}]})",
         R"([{"email":"ann@example.com","self":true,"responseStatus":"declined"},{"email":"ann2@example.com","self":true}])"},
        {R"({"attendees": [{"email": "bob@example.com", "self": "true"}]})",
         "Your Google account is not listed as a participant."},
        {R"({"organizer": {"email": "ann@example.com", "self": true}})",
         "Your Google account is not listed as a participant."},
        {R"({"attendeesOmitted": true, "attendees": [{"email": "ann@example.com", "self": true}]})",
         "Google did not return the complete participant list."},
    };
    for (const auto &[Event, Expected] : Cases) {
        SCOPED_TRACE(Event);
        std::string Got;
        try {
            Got = GoogleJsonText(GoogleAnsweredAttendees(Json(Event), "declined"));
        } catch (const std::exception &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Expected);
    }
    // The given ID goes into the request unchanged, braces included.
    EXPECT_EQ(GoogleJsonText(GoogleMeetRequest("{0-1}")),
              R"({"createRequest":{"conferenceSolutionKey":{"type":"hangoutsMeet"},"requestId":"{0-1}"}})");
}

} // namespace
