// The JSON side of the Graph client: date-time objects, the event reader, the streaming page
// reader and the request bodies. The executable runs twice, with TZ pinned to Europe/Berlin and to
// America/Los_Angeles; expected local times are written per zone, and all-day dates must be the
// same in both.
#include "uMicrosoftCalendarAPI.h"
#include "uMicrosoftGraphJson.h"

#include "uCurlRuntime.h"
#include "uTestSentences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

namespace
{

using TJson = nlohmann::json;

// Compares the whole TZ text, so an unset variable or any other value counts as Los Angeles in
// ByZone.
bool InBerlin()
{
    // getenv returns null when TZ is unset, and building a std::string from null is undefined, so
    // the pointer is tested first.
    const char *Zone = std::getenv("TZ");
    return Zone && std::string(Zone) == "Europe/Berlin";
}

// The zone's text: Berlin's when running there, else Los Angeles'.
std::string ByZone(const std::string &Berlin, const std::string &LosAngeles)
{
    return InBerlin() ? Berlin : LosAngeles;
}

// Times are compared as local stamp text such as 2024-03-01T11:00:00, so a failure prints readable
// times instead of raw TDateTime numbers.
std::string Stamp(TDateTime Value)
{
    return CalendarStampText(Value);
}

// Builds the date-time object as Graph sends it: the text and its zone name are separate members,
// and the text itself has no offset.
TJson Time(const std::string &DateTime, const std::string &Zone = "UTC")
{
    return {{"dateTime", DateTime}, {"timeZone", Zone}};
}

// The smallest event the reader accepts: an ID, a start and an end. Members of Extra are added or
// replace those of the same name, so a test can pass its own start, but it cannot remove one this
// way.
TJson Event(const TJson &Extra = TJson::object())
{
    TJson Result = {{"id", "AAMkAD=="},
                    {"start", Time("2024-03-01T09:00:00.0000000")},
                    {"end", Time("2024-03-01T10:30:00.0000000")}};
    // An empty {} in a case table becomes a JSON null, not an empty object, and update throws on
    // anything but an object. The check lets such cases mean "nothing extra".
    if (Extra.is_object())
        Result.update(Extra);
    return Result;
}

// Joins raw text instead of dumping a tree, because the page tests need what a tree cannot hold:
// repeated members, truncated lists and invalid bytes. Rest follows the value directly, so it must
// start with its own comma.
std::string Page(const std::string &Value, const std::string &Rest = "")
{
    return R"({"@odata.context":"x","value":)" + Value + Rest + "}";
}

// Id and Extra go in unescaped. Extra must begin with a comma, and it can carry broken bytes on
// purpose.
std::string EventText(const std::string &Id, const std::string &Extra = "")
{
    return R"({"id":")" + Id +
           R"(","start":{"dateTime":"2024-03-01T09:00:00.0000000","timeZone":"UTC"},)"
           R"("end":{"dateTime":"2024-03-01T10:00:00.0000000","timeZone":"UTC"})" +
           Extra + "}";
}

} // namespace

TEST(MicrosoftIds, PrefixesAndScopes)
{
    // The prefix counts only at the start of the ID, in lower case and with its hyphen. An ID that
    // merely contains mswork- further on, as the last one does, is not a Microsoft calendar.
    const std::pair<const char *, bool> Ids[] = {{"mswork-{A}", true},  {"mspersonal-{B}", true},
                                                 {"MSWORK-{A}", false}, {"mswork{A}", false},
                                                 {"google-{C}", false}, {"caldav-mswork-", false}};
    for (const auto &[Id, Expected] : Ids)
        EXPECT_EQ(IsMicrosoftCalendar(Id), Expected) << Id;
    // The flag changes only the last scope, between write and read access to shared calendars. The
    // other four are the same in both texts.
    EXPECT_EQ(MicrosoftScopes(true),
              "openid offline_access User.Read Calendars.ReadWrite Calendars.ReadWrite.Shared");
    EXPECT_EQ(MicrosoftScopes(false),
              "openid offline_access User.Read Calendars.ReadWrite Calendars.Read.Shared");
}

// Winter and summer cases are both needed: 10:00 UTC on 1 March is 11:00 in Berlin and 02:00 in
// Los Angeles, while 23:30 UTC on 1 July is 01:30 the next day in Berlin and 16:30 the same day in
// Los Angeles.
TEST(MicrosoftEventTime, UtcTextsBecomeLocalWallClockOrTheirSentence)
{
    struct TCase {
        TJson Value;
        std::string Expected; // local stamp, or the sentence
    };
    const std::string Invalid = "Microsoft returned an invalid event time.";
    // The fraction and the Z are optional, and the zone name UTC matches in any case. A fraction
    // needs at least one digit and nothing but digits. Impossible dates such as 30 February and
    // the hour 24 are refused. A missing dateTime is an invalid time, a missing timeZone is an
    // unsupported zone, and a value that is not an object is an event without a date.
    const TCase Cases[] = {
        {Time("2024-03-01T10:00:00.0000000"), ByZone("2024-03-01T11:00:00", "2024-03-01T02:00:00")},
        {Time("2024-03-01T10:00:00"), ByZone("2024-03-01T11:00:00", "2024-03-01T02:00:00")},
        {Time("2024-03-01T10:00:00Z"), ByZone("2024-03-01T11:00:00", "2024-03-01T02:00:00")},
        {Time("2024-03-01T10:00:00.5Z", "utc"), ByZone("2024-03-01T11:00:00", "2024-03-01T02:00:00")},
        {Time("2024-07-01T23:30:00.0000000"), ByZone("2024-07-02T01:30:00", "2024-07-01T16:30:00")},
        {Time("2024-03-01T10:00:00.00x0000"), Invalid},
        {Time("2024-03-01T10:00:00."), Invalid},
        {Time("2024-03-01T10:00:00.Z"), Invalid},
        {Time("2024-03-01 10:00:00"), Invalid},
        {Time("2024-02-30T10:00:00"), Invalid},
        {Time("2024-03-01T24:00:00"), Invalid},
        {Time(""), Invalid},
        {{{"timeZone", "UTC"}}, Invalid},
        {Time("2024-03-01T10:00:00.0000000", "W. Europe Standard Time"),
         "Microsoft returned an unsupported event time zone."},
        {{{"dateTime", "2024-03-01T10:00:00"}}, "Microsoft returned an unsupported event time zone."},
        {TJson("2024-03-01T10:00:00"), "Microsoft returned an event without a date."},
    };
    for (const TCase &Case : Cases) {
        // Got takes either the stamp or the exception's sentence, so one comparison covers both
        // outcomes. A case that should fail but returns a time still mismatches, and so does the
        // reverse.
        std::string Got;
        try {
            Got = Stamp(MicrosoftEventTime(&Case.Value));
        } catch (const std::exception &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Case.Expected) << Case.Value.dump();
    }
    // A null pointer stands for an absent member and gets the same sentence as a value that is not
    // an object.
    EXPECT_EQ(SentenceOf([] { MicrosoftEventTime(nullptr); }), "Microsoft returned an event without a date.");
}

TEST(MicrosoftEventReader, EveryFieldOfAFullEvent)
{
    // Besides the good values, this event holds entries the reader must skip: an empty toll-free
    // number, an empty phone number, a phone that is a bare string, an attendee that is a bare
    // string and an attendee without an emailAddress.
    const TJson Full =
        Event({{"subject", "Planning"},
               {"seriesMasterId", "MASTER"},
               {"type", "occurrence"},
               {"webLink", "https://outlook.office365.com/owa/?itemid=1"},
               {"showAs", "busy"},
               {"originalStartTimeZone", "W. Europe Standard Time"},
               {"hasAttachments", true},
               {"onlineMeetingProvider", "TeamsForBusiness"},
               {"onlineMeeting",
                {{"joinUrl", "https://teams.microsoft.com/l/meetup-join/1"},
                 {"conferenceId", "123 456"},
                 {"tollNumber", "+49 30 1234"},
                 {"tollFreeNumber", ""},
                 {"quickDial", "+49301234,,123#"},
                 {"phones", {{{"number", "+1 555 0100"}}, {{"number", ""}}, "+1 555 0199"}}}},
               {"isReminderOn", true},
               {"reminderMinutesBeforeStart", 15},
               {"location", {{"displayName", "Room 4"}}},
               {"body", {{"contentType", "HTML"}, {"content", "<p>Agenda</p>"}}},
               {"bodyPreview", "Agenda"},
               {"responseStatus", {{"response", "tentativelyAccepted"}}},
               {"organizer", {{"emailAddress", {{"name", "Bob"}, {"address", "Bob@Contoso.example"}}}}},
               {"attendees",
                {{{"emailAddress", {{"name", "Bob"}, {"address", "bob@contoso.example"}}}},
                 {{"emailAddress", {{"name", "Ann"}, {"address", "ann@contoso.example"}}},
                  {"status", {{"response", "accepted"}}}},
                 {{"emailAddress", {{"name", "Cy"}, {"address", "cy@contoso.example"}}}},
                 "not an attendee",
                 {{"type", "required"}}}}});
    const TCalendarOccurrence O = MicrosoftEventToOccurrence(Full);
    // The event's ID fills both Uid and ResourceUrl.
    EXPECT_EQ(O.Uid, "AAMkAD==");
    EXPECT_EQ(O.ResourceUrl, "AAMkAD==");
    EXPECT_EQ(O.Title, "Planning");
    EXPECT_EQ(O.SeriesId, "MASTER");
    EXPECT_TRUE(O.Recurring);
    EXPECT_EQ(O.WebUrl, "https://outlook.office365.com/owa/?itemid=1");
    EXPECT_EQ(O.EventStatus, "busy");
    EXPECT_EQ(O.OriginalTimeZone, "W. Europe Standard Time");
    // The event only says that attachments exist, not which ones, so the list gets a single
    // placeholder entry.
    EXPECT_EQ(O.Attachments, R"([{"title":"Attachments available in Outlook"}])");
    EXPECT_EQ(O.MeetingUrl, "https://teams.microsoft.com/l/meetup-join/1");
    // Lines are joined with newlines and none trails. The order is provider, conference ID, toll
    // number, quick dial, then the phones list. Empty numbers leave no line behind.
    EXPECT_EQ(O.ConferenceDetails, "Microsoft Teams\nConference ID: 123 456\nDial-in: +49 30 1234\n"
                                   "Quick dial: +49301234,,123#\nDial-in: +1 555 0100");
    // Offsets are in seconds relative to the start, negative when before it: 15 minutes gives -15
    // * 60 = -900.
    EXPECT_EQ(O.Reminders, R"([{"method":"popup","related":"start","offset":-900}])");
    EXPECT_EQ(O.Location, "Room 4");
    // An HTML body goes to HtmlDescription, and bodyPreview then supplies the plain Description.
    EXPECT_EQ(O.HtmlDescription, "<p>Agenda</p>");
    EXPECT_EQ(O.Description, "Agenda");
    EXPECT_EQ(Stamp(O.StartTime), ByZone("2024-03-01T10:00:00", "2024-03-01T01:00:00"));
    EXPECT_EQ(Stamp(O.EndTime), ByZone("2024-03-01T11:30:00", "2024-03-01T02:30:00"));
    EXPECT_FALSE(O.AllDay);
    EXPECT_EQ(O.ResponseStatus, "TENTATIVE");
    // The organizer comes first with an empty status. Bob is also an attendee, and his address
    // differs only in letter case, so he must not appear twice. Cy has no status object and
    // therefore counts as NEEDS-ACTION.
    EXPECT_EQ(O.Participants,
              R"([{"name":"Bob","address":"Bob@Contoso.example","status":"","organizer":true},)"
              R"({"name":"Ann","address":"ann@contoso.example","status":"ACCEPTED","organizer":false},)"
              R"({"name":"Cy","address":"cy@contoso.example","status":"NEEDS-ACTION","organizer":false}])");
    // An occurrence is tied to its series through SeriesId alone; RecurrenceId stays empty.
    EXPECT_TRUE(O.RecurrenceId.empty());
}

TEST(MicrosoftEventReader, MissingAndMistypedMembers)
{
    struct TCase {
        const char *What;
        TJson Extra;
        // Picks the one field a case is about and returns it as text, so cases on different fields
        // fit in one table.
        std::function<std::string(const TCalendarOccurrence &)> Get;
        std::string Expected;
    };
    // A missing or non-text subject gets the placeholder, but a subject that is present and empty
    // stays empty.
    auto Title = [](const TCalendarOccurrence &O) { return O.Title.str(); };
    // Three results must stay distinct. An empty text means the event gave no usable reminder
    // flag, "[]" means the reminder is off or its minutes are unusable, and a list holds a real
    // reminder. Zero minutes is a real one, with offset 0. The largest case, 18446744073709551615,
    // would turn into -1 if read as a signed 64-bit number, so the range must be checked before
    // converting.
    auto Reminders = [](const TCalendarOccurrence &O) { return O.Reminders.str(); };
    // The Teams line needs both the provider and a meeting object: a provider alone gives no
    // details, and a meeting without a provider lists only its own numbers.
    auto Details = [](const TCalendarOccurrence &O) { return O.ConferenceDetails.str(); };
    auto Description = [](const TCalendarOccurrence &O) {
        // The bar separates plain from HTML, so "Plain|" shows that a text body is used itself,
        // that the preview "P" does not replace it and that the HTML side stays empty.
        return O.Description.str() + "|" + O.HtmlDescription.str();
    };
    auto Recurring = [](const TCalendarOccurrence &O) { return std::string(O.Recurring ? "yes" : "no"); };
    // Without an organizer no attendee is dropped or marked as one. No participants at all gives
    // "[]", not an empty text.
    auto People = [](const TCalendarOccurrence &O) { return O.Participants.str(); };
    // The response word is matched in any case, "none" becomes NEEDS-ACTION, and a responseStatus
    // that is not an object leaves the status empty.
    auto Status = [](const TCalendarOccurrence &O) { return O.ResponseStatus.str(); };
    const TCase Cases[] = {
        {"no subject", {}, Title, "(No title)"},
        {"empty subject", {{"subject", ""}}, Title, ""},
        {"subject of another type", {{"subject", 7}}, Title, "(No title)"},
        {"reminder 0 minutes",
         {{"isReminderOn", true}, {"reminderMinutesBeforeStart", 0}},
         Reminders,
         R"([{"method":"popup","related":"start","offset":0}])"},
        {"reminder without minutes", {{"isReminderOn", true}}, Reminders, "[]"},
        {"reminder with negative minutes",
         {{"isReminderOn", true}, {"reminderMinutesBeforeStart", -5}},
         Reminders,
         "[]"},
        {"reminder minutes as text",
         {{"isReminderOn", true}, {"reminderMinutesBeforeStart", "15"}},
         Reminders,
         "[]"},
        {"reminder minutes past any offset",
         {{"isReminderOn", true}, {"reminderMinutesBeforeStart", 18446744073709551615ull}},
         Reminders,
         "[]"},
        {"reminder off", {{"isReminderOn", false}, {"reminderMinutesBeforeStart", 15}}, Reminders, "[]"},
        {"no reminder information", {{"reminderMinutesBeforeStart", 15}}, Reminders, ""},
        {"reminder flag of another type", {{"isReminderOn", "true"}}, Reminders, ""},
        {"meeting without Teams", {{"onlineMeeting", {{"conferenceId", "9"}}}}, Details, "Conference ID: 9"},
        {"Teams provider without a meeting object",
         {{"onlineMeetingProvider", "teamsForConsumer"}},
         Details,
         ""},
        {"text body",
         {{"body", {{"contentType", "text"}, {"content", "Plain"}}}, {"bodyPreview", "P"}},
         Description,
         "Plain|"},
        {"series master", {{"type", "seriesMaster"}}, Recurring, "yes"},
        {"single instance", {{"type", "singleInstance"}}, Recurring, "no"},
        {"no organizer, every attendee listed",
         {{"attendees", {{{"emailAddress", {{"name", "A"}, {"address", "a@x.example"}}}}}}},
         People,
         R"([{"name":"A","address":"a@x.example","status":"NEEDS-ACTION","organizer":false}])"},
        {"no participants", {}, People, "[]"},
        {"response words", {{"responseStatus", {{"response", "DECLINED"}}}}, Status, "DECLINED"},
        {"response none", {{"responseStatus", {{"response", "none"}}}}, Status, "NEEDS-ACTION"},
        {"no response object", {{"responseStatus", "accepted"}}, Status, ""},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(Case.Get(MicrosoftEventToOccurrence(Event(Case.Extra))), Case.Expected) << Case.What;

    // These are written out in full because Event would supply the very member that is missing. An
    // empty ID is as bad as none, and a missing end is refused rather than filled in from the
    // start.
    const std::pair<TJson, const char *> Refused[] = {
        {TJson{{"start", Time("2024-03-01T09:00:00")}, {"end", Time("2024-03-01T10:00:00")}},
         "Microsoft returned an event without an ID."},
        {TJson{{"id", ""}, {"start", Time("2024-03-01T09:00:00")}, {"end", Time("2024-03-01T10:00:00")}},
         "Microsoft returned an event without an ID."},
        {TJson{{"id", "x"}, {"end", Time("2024-03-01T10:00:00")}},
         "Microsoft returned an event without a date."},
        {TJson{{"id", "x"}, {"start", Time("2024-03-01T10:00:00")}},
         "Microsoft returned an event without a date."},
    };
    for (const auto &[Value, Sentence] : Refused)
        EXPECT_EQ(SentenceOf([&] { MicrosoftEventToOccurrence(Value); }), Sentence) << Value.dump();
}

// An all-day event names dates, not instants. Converting midnight UTC on 1 March 2024 to Los
// Angeles time would give 16:00 on 29 February and move the event a day early.
TEST(MicrosoftEventReader, AllDayDatesStayTheirDateInEveryZone)
{
    struct TCase {
        const char *Start;
        const char *End;
        const char *Zone; // originalStartTimeZone
        const char *First;
        const char *Next; // the exclusive end
    };
    // The original zone must not shift the dates either, as the Pacific row shows. The range from
    // 30 March to 1 April contains Berlin's 23-hour day, 31 March, so an end computed by adding
    // 24-hour days would miss midnight.
    const TCase Cases[] = {
        {"2024-03-01T00:00:00.0000000", "2024-03-02T00:00:00.0000000", "UTC", "2024-03-01", "2024-03-02"},
        {"2024-03-01T00:00:00.0000000", "2024-03-03T00:00:00.0000000", "UTC", "2024-03-01", "2024-03-03"},
        {"2024-03-01T00:00:00.0000000", "2024-03-02T00:00:00.0000000", "Pacific Standard Time", "2024-03-01",
         "2024-03-02"},
        {"2024-03-30T00:00:00.0000000", "2024-04-01T00:00:00.0000000", "W. Europe Standard Time",
         "2024-03-30", "2024-04-01"},
        // A zero-length all-day event still covers its day.
        {"2024-03-01T00:00:00.0000000", "2024-03-01T00:00:00.0000000", "UTC", "2024-03-01", "2024-03-02"},
    };
    for (const TCase &Case : Cases) {
        const TCalendarOccurrence O = MicrosoftEventToOccurrence(Event({{"isAllDay", true},
                                                                        {"originalStartTimeZone", Case.Zone},
                                                                        {"start", Time(Case.Start)},
                                                                        {"end", Time(Case.End)}}));
        EXPECT_TRUE(O.AllDay);
        EXPECT_EQ(Stamp(O.StartTime), std::string(Case.First) + "T00:00:00")
            << Case.Start << " " << Case.Zone;
        EXPECT_EQ(Stamp(O.EndTime), std::string(Case.Next) + "T00:00:00") << Case.End << " " << Case.Zone;
    }
    // All-day texts pass the same strict format check: a month of one digit is refused.
    EXPECT_EQ(
        SentenceOf([] {
            MicrosoftEventToOccurrence(Event({{"isAllDay", true}, {"start", Time("2024-3-01T00:00:00")}}));
        }),
        "Microsoft returned an invalid event time.");
}

// The reader streams, yet its result must match what a full parse followed by a look at the
// members would give. That settles repeated members and which of several errors is reported.
TEST(MicrosoftEventPage, PagesAreReadAsTheirParsedTreeWouldBe)
{
    struct TCase {
        const char *What;
        std::string Text;
        std::string Expected; // "<count> <next link>" or the sentence
    };
    const std::string Good = EventText("a");
    // A syntax error anywhere outranks an event error found earlier, so a bad event cannot be
    // reported until the text has ended. A later value member replaces an earlier one together
    // with its events and its error: [1] followed by a good list gives one event. Within one list
    // the first bad element decides. Only a value member of the top-level object is the list.
    const TCase Cases[] = {
        {"two events and a next link",
         Page("[" + Good + "," + EventText("b") + "]",
              R"(,"@odata.nextLink":"https://graph.microsoft.com/v1.0/n")"),
         "2 https://graph.microsoft.com/v1.0/n"},
        {"empty list", Page("[]"), "0 "},
        {"cancelled events are left out",
         Page("[" + EventText("c", R"(,"isCancelled":true)") + "," + Good + "]"), "1 "},
        {"next link of another type", Page("[]", R"(,"@odata.nextLink":{"a":1})"), "0 "},
        {"the last of two value members counts", Page("[" + Good + "]", R"(,"value":[])"), "0 "},
        {"the last of two value members counts, bad first", Page("[1]", R"(,"value":[)" + Good + "]"), "1 "},
        {"nested value members are not the list", R"({"x":{"value":[1]},"value":[)" + Good + "]}", "1 "},
        {"no value", R"({"@odata.nextLink":"x"})", "Microsoft returned an invalid event list."},
        {"value not an array", Page(R"({"id":"a"})"), "Microsoft returned an invalid event list."},
        {"value null", Page("null"), "Microsoft returned an invalid event list."},
        {"element not an object", Page("[" + Good + ",[1,2]]"), "Microsoft returned an invalid event."},
        {"first bad element wins", Page(R"([{"id":""},5])"), "Microsoft returned an event without an ID."},
        {"bad element before bad list", Page("[5]", R"(,"value":7)"),
         "Microsoft returned an invalid event list."},
        {"top level array", "[" + Good + "]", "Microsoft returned invalid calendar data."},
        {"top level string", R"("value")", "Microsoft returned invalid calendar data."},
        {"not JSON", "<html>", "Microsoft returned invalid calendar data."},
        {"cut short", Page("[" + Good), "Microsoft returned invalid calendar data."},
        {"trailing text", Page("[]") + "x", "Microsoft returned invalid calendar data."},
        {"a parse error after a bad event", Page("[5,") + "}", "Microsoft returned invalid calendar data."},
        {"invalid UTF-8", Page("[" + EventText("a", ",\"subject\":\"\xC3\x28\"") + "]"),
         "Microsoft returned invalid calendar data."},
        {"Windows zone name",
         Page(
             R"([{"id":"w","start":{"dateTime":"2024-03-01T09:00:00","timeZone":"Pacific Standard Time"},"end":{"dateTime":"2024-03-01T10:00:00","timeZone":"UTC"}}])"),
         "Microsoft returned an unsupported event time zone."},
    };
    for (const TCase &Case : Cases) {
        TCalendarOccurrences Occurrences(1); // what earlier pages gave stays
        std::string Got;
        try {
            const std::string Next = ReadMicrosoftEventPage(Case.Text, Occurrences);
            // The entry put in beforehand is subtracted from the count. A result such as "0 " with
            // nothing after the space means there is no usable next link.
            Got = std::to_string(Occurrences.size() - 1) + " " + Next;
        } catch (const std::exception &Error) {
            Got = Error.what();
            // Events read before the failure must be taken out again, so a caller never keeps half
            // a page.
            EXPECT_EQ(Occurrences.size(), 1u) << Case.What << ": a failed page leaves the list as it was";
        }
        EXPECT_EQ(Got, Case.Expected) << Case.What;
    }
    // One byte over the limit. Blanks alone would otherwise be reported as invalid calendar data,
    // so the expected sentence shows that the size is checked before parsing.
    const std::string TooLarge(MaxReplyBytes + 1, ' ');
    TCalendarOccurrences None;
    EXPECT_EQ(SentenceOf([&] { ReadMicrosoftEventPage(TooLarge, None); }),
              "Microsoft returned too much data.");
}

TEST(MicrosoftEventPage, FiftyThousandEventsAreTheLimitAndCancelledOnesDoNotCount)
{
    // Starts one short of the limit, which leaves room for exactly one event.
    TCalendarOccurrences Occurrences(MaxMicrosoftEvents - 1);
    const std::string Cancelled = EventText("c", R"(,"isCancelled":true)");
    // Three events arrive but only the middle one counts. Were cancelled ones counted, even for a
    // moment, this page would be refused.
    EXPECT_EQ(ReadMicrosoftEventPage(Page("[" + Cancelled + "," + EventText("last") + "," + Cancelled + "]"),
                                     Occurrences),
              "");
    // Stops the test here on a mismatch, since the next check reads the last element.
    ASSERT_EQ(Occurrences.size(), MaxMicrosoftEvents);
    EXPECT_EQ(Occurrences.back().Uid, "last");
    EXPECT_EQ(
        SentenceOf([&] { ReadMicrosoftEventPage(Page("[" + EventText("one-more") + "]"), Occurrences); }),
        "Microsoft returned too many events.");
    // The refused page must leave the full list unchanged.
    EXPECT_EQ(Occurrences.size(), MaxMicrosoftEvents);
}

TEST(MicrosoftBodies, UtcTimesOfLocalMinutes)
{
    struct TCase {
        TDateTime Date;
        // Minutes by the wall clock from local midnight, 0 to 1440; 1440 is the midnight that ends
        // the day.
        std::int32_t Minute;
        std::string Expected;
    };
    const std::string Gap = "That local time does not exist. Choose another time.";
    // Minute 1440 on 31 March is 00:00 on 1 April, already summer time in Berlin, so 22:00 UTC;
    // adding 1440 elapsed minutes to the day's start would give 23:00. Minute 150 is 02:30, which
    // the clock change skips in Berlin on 31 March and in Los Angeles on 10 March, so each zone
    // refuses it on its own day. The 0.75 adds 18:00 to the date, and that part must be ignored:
    // minute 0 is still midnight.
    const TCase Cases[] = {
        {EncodeDate(2024, 3, 1), 9 * 60, ByZone("2024-03-01T08:00:00", "2024-03-01T17:00:00")},
        {EncodeDate(2024, 3, 31), 1440, ByZone("2024-03-31T22:00:00", "2024-04-01T07:00:00")},
        {EncodeDate(2024, 3, 31), 150, ByZone(Gap, "2024-03-31T09:30:00")},
        {EncodeDate(2024, 3, 10), 150, ByZone("2024-03-10T01:30:00", Gap)},
        {EncodeDate(2024, 3, 10) + 0.75, 0, ByZone("2024-03-09T23:00:00", "2024-03-10T08:00:00")},
        {EncodeDate(2024, 3, 1), -1, "Invalid event time."},
        {EncodeDate(2024, 3, 1), 1441, "Invalid event time."},
    };
    for (const TCase &Case : Cases) {
        std::string Got;
        try {
            Got = MicrosoftUtcTime(Case.Date, Case.Minute);
        } catch (const std::exception &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Case.Expected) << Stamp(Case.Date) << " minute " << Case.Minute;
    }
}

TEST(MicrosoftBodies, EventBodyMembersInOrderAndItsChecks)
{
    // The text is compared whole, so member order matters: a plain nlohmann::json sorts its keys
    // and would put end before start. Minutes 540 and 600 are 09:00 and 10:00 local, which in July
    // is 07:00 and 08:00 UTC from Berlin. The blanks around the title are kept.
    EXPECT_EQ(MicrosoftJsonText(MicrosoftEventBody(" Review ", 540, 600, EncodeDate(2024, 7, 1))),
              ByZone(R"({"start":{"dateTime":"2024-07-01T07:00:00","timeZone":"UTC"},)"
                     R"("end":{"dateTime":"2024-07-01T08:00:00","timeZone":"UTC"},"subject":" Review "})",
                     R"({"start":{"dateTime":"2024-07-01T16:00:00","timeZone":"UTC"},)"
                     R"("end":{"dateTime":"2024-07-01T17:00:00","timeZone":"UTC"},"subject":" Review "})"));
    // A title of blanks alone counts as empty, although blanks around text are kept. The end must
    // be later than the start, so equal minutes fail too. Minutes out of range give this sentence,
    // not the "Invalid event time." of MicrosoftUtcTime.
    const std::tuple<const char *, int, int> Refused[] = {
        {"  ", 540, 600}, {"A", -1, 600}, {"A", 600, 1441}, {"A", 600, 600}, {"A", 601, 600}};
    for (const auto &[Subject, Start, End] : Refused)
        EXPECT_EQ(SentenceOf([&] { MicrosoftEventBody(Subject, Start, End, EncodeDate(2024, 7, 1)); }),
                  "Enter a title and valid event times.")
            << Subject << " " << Start << "-" << End;
}
