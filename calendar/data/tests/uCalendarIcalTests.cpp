/*
 * Feeds iCalendar text to ParseCalendarOccurrences and compares what comes back. The text is read
 * from a corpus file or wrapped by Event; Parse turns the range stamps into dates and calls the
 * parser, Lines flattens the result into sorted strings, and ParseError turns a failure into its
 * sentence. Ranges are given in UTC but results are in local time, so expectations depend on the
 * TZ variable: most of them assume New York, while the PinnedZone tests hold in several zones. The
 * tests share the library object from Lib() and the parse time limit, which one test lowers and
 * then sets again.
 */
#include "IcalTestSupport.h"

#include "uCalendarIcal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

using namespace IcalTest;

namespace
{

// The directory comes from a macro set by the build, so the tests do not depend on the working
// directory.
std::string Corpus(const std::string &Name)
{
    return ReadText(std::string(QUILLORA_ICAL_TEST_DATA) + "/" + Name);
}

// Throws on a malformed stamp, so that a typing error in a test cannot pass as the zero date.
// Inside ParseError it is reported as the wrong exception class.
TDateTime Stamp(const std::string &Text)
{
    TDateTime value = 0;
    if (!TryParseCalendarStamp(Text, value))
        throw std::invalid_argument("bad stamp in test: " + Text);
    return value;
}

// From and To are UTC although the resulting times are local. In the New York run an event listed
// at 04:00 on 8 April is found by a range that starts at 08:15 UTC, because it ends at 08:30 UTC.
// User is the address whose response is looked up, with or without "mailto:"; left empty, no
// response is reported.
TCalendarOccurrences Parse(const std::string &Data, const std::string &From, const std::string &To,
                           const std::string &User = "")
{
    return ParseCalendarOccurrences(&Lib(), Data, Stamp(From), Stamp(To), User);
}

// Returns the failure as text so that a test can compare it in one line. The default range is the
// year 2024, into which most of the small test events fall.
std::string ParseError(const std::string &Data, const std::string &From = "2024-01-01T00:00:00",
                       const std::string &To = "2025-01-01T00:00:00")
{
    try {
        Parse(Data, From, To);
    } catch (const ECalendarData &e) {
        return e.what();
    } catch (const std::exception &e) {
        // The prefix makes the comparison fail even if an exception of another class carries the
        // expected sentence.
        return std::string("wrong exception class: ") + e.what();
    }
    // Also serves as an expected value, for rows that must parse.
    return "(no error)";
}

// One occurrence as one comparable line: local start and end, title, "allday", "recurring" with
// its instance key, and the user's own response.
std::string Line(const TCalendarOccurrence &O)
{
    std::string line = CalendarStampText(O.StartTime) + " " + CalendarStampText(O.EndTime) + " " + O.Title;
    if (O.AllDay)
        line += " allday";
    // The key is the instance's original start in seconds since 1970, not its present start.
    // 1709542800 is 4 March 2024, 09:00 UTC, which the New York run shows as 04:00.
    if (O.Recurring)
        line += " recurring@" + O.RecurrenceId;
    if (!O.ResponseStatus.empty())
        line += " " + O.ResponseStatus;
    return line;
}

std::vector<std::string> Lines(const TCalendarOccurrences &Occurrences)
{
    std::vector<std::string> lines;
    // The checks on the series fields sit here, so each test that compares through Lines makes
    // them as well.
    for (const auto &o : Occurrences) {
        // Whatever the source, an instance of a series names its series by UID; others name none.
        EXPECT_EQ(o.SeriesId, o.Recurring ? o.Uid : "") << Line(o);
        EXPECT_EQ(o.RecurrenceId.empty(), !o.Recurring) << Line(o);
        lines.push_back(Line(o));
    }
    // Lines begin with the start stamp, so sorting the text sorts by time and the tests need not
    // rely on the parser's own order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Body must end with a line break, or END:VCALENDAR would join its last line.
std::string Event(const std::string &Body)
{
    return Crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\n" + Body + "END:VCALENDAR\n");
}

// One-hour events from midnight UTC on 1 January 2000. Rule is passed without a final line break
// and may hold several lines, such as an RRULE followed by an EXRULE.
std::string DailySeries(const std::string &Rule)
{
    return Event("BEGIN:VEVENT\nUID:daily@test\nDTSTART:20000101T000000Z\nDTEND:20000101T010000Z\n" + Rule +
                 "\nSUMMARY:Daily\nEND:VEVENT\n");
}

// RangeStart + Days days + one minute, as stamp text (ranges are UTC).
std::string DaysAfter2000(int Days)
{
    // The extra minute lets the instance that starts on that day into the range. For a daily
    // series from 1 January 2000, DaysAfter2000(19999) admits instances 0 to 19999, which is
    // 20,000 of them.
    return CalendarStampText(IncMinutes(EncodeDate(2000, 1, 1), std::int64_t(Days) * 1440 + 1));
}

} // namespace

// Every expected time below is local time in America/New_York, the zone this test program's
// main run is pinned to (see CMakeLists.txt).
struct TCorpusCase {
    const char *File;
    const char *From;
    const char *To;
    // When empty, the expected lines carry no response at their end.
    const char *User;
    std::vector<std::string> Expected;
};

// Adds nothing of its own; it gives TEST_P a fixture through which GetParam hands over one corpus
// case.
class IcalCorpus : public ::testing::TestWithParam<TCorpusCase>
{
};

TEST_P(IcalCorpus, ExpandsOccurrenceByOccurrence)
{
    // In another zone nearly all rows would differ by some hours. Stopping here gives one clear
    // reason instead.
    ASSERT_STREQ(std::getenv("TZ"), "America/New_York") << "the corpus expectations are New York times";
    const TCorpusCase &c = GetParam();
    EXPECT_EQ(Lines(Parse(Corpus(c.File), c.From, c.To, c.User)), c.Expected);
}

// The weekly series shows why zones must be applied per date. 10:00 in Berlin is 04:00 in New York
// on 4 March, 05:00 on 11 March after New York has changed its clocks, and 04:00 again from 1
// April, when Berlin has followed. The moved instance keeps the key of its original slot:
// 1711357200 is 25 March, 09:00 UTC, though it now starts on the 26th. Floating and all-day keys
// are the wall-clock time read as UTC.
INSTANTIATE_TEST_SUITE_P(
    ServerStyles, IcalCorpus,
    ::testing::Values(
        // Google: weekly series in a zone the object defines, an EXDATE, one instance moved to
        // another day; Berlin and New York change to summer time on different dates.
        TCorpusCase{
            "google-weekly-override.ics",
            "2024-03-01T00:00:00",
            "2024-04-16T00:00:00",
            "mailto:me@example.org",
            {"2024-03-04T04:00:00 2024-03-04T04:30:00 Team sync recurring@1709542800 NEEDS-ACTION",
             "2024-03-11T05:00:00 2024-03-11T05:30:00 Team sync recurring@1710147600 NEEDS-ACTION",
             "2024-03-26T10:00:00 2024-03-26T10:30:00 Team sync (moved) recurring@1711357200 ACCEPTED",
             "2024-04-01T04:00:00 2024-04-01T04:30:00 Team sync recurring@1711958400 NEEDS-ACTION",
             "2024-04-08T04:00:00 2024-04-08T04:30:00 Team sync recurring@1712563200 NEEDS-ACTION",
             "2024-04-15T04:00:00 2024-04-15T04:30:00 Team sync recurring@1713168000 NEEDS-ACTION"}},
        // A range that starts inside the series: earlier instances stay out.
        TCorpusCase{"google-weekly-override.ics",
                    "2024-04-08T08:15:00",
                    "2024-04-08T09:00:00",
                    "",
                    {"2024-04-08T04:00:00 2024-04-08T04:30:00 Team sync recurring@1712563200"}},
        // iCloud: a yearly all-day birthday and a three-day trip, midnight to midnight.
        TCorpusCase{"icloud-all-day.ics",
                    "2024-06-01T00:00:00",
                    "2026-01-01T00:00:00",
                    "",
                    {"2024-07-01T00:00:00 2024-07-02T00:00:00 Grace's birthday allday recurring@1719792000",
                     "2024-07-10T00:00:00 2024-07-13T00:00:00 Conference trip allday",
                     "2025-07-01T00:00:00 2025-07-02T00:00:00 Grace's birthday allday recurring@1751328000"}},
        // Fastmail: floating daily series with DURATION, an EXDATE and a cancelled override;
        // an untitled UTC event.
        TCorpusCase{"fastmail-floating.ics",
                    "2024-05-01T00:00:00",
                    "2024-06-01T00:00:00",
                    "",
                    {"2024-05-06T09:00:00 2024-05-06T09:45:00 Morning pages recurring@1714986000",
                     "2024-05-07T09:00:00 2024-05-07T09:45:00 Morning pages recurring@1715072400",
                     "2024-05-07T09:00:00 2024-05-07T10:00:00 (No title)",
                     "2024-05-10T09:00:00 2024-05-10T09:45:00 Morning pages recurring@1715331600"}},
        // Exchange: Windows zone name defined by the object, also on the override's
        // RECURRENCE-ID; UNTIL equal to the last start keeps it; the user's address in
        // another letter case.
        TCorpusCase{
            "exchange-windows-zone.ics",
            "2024-07-01T00:00:00",
            "2024-08-01T00:00:00",
            "mailto:me@example.org",
            {"2024-07-02T04:00:00 2024-07-02T05:00:00 Planning recurring@1719907200 NEEDS-ACTION",
             "2024-07-09T08:00:00 2024-07-09T09:00:00 Planning (afternoon) recurring@1720512000 ACCEPTED",
             "2024-07-16T04:00:00 2024-07-16T05:00:00 Planning recurring@1721116800 NEEDS-ACTION",
             "2024-07-23T04:00:00 2024-07-23T05:00:00 Planning recurring@1721721600 NEEDS-ACTION"}},
        // A cancelled master leaves its live override; a cancelled override removes only its
        // instance; a cancelled single event is gone.
        TCorpusCase{"cancellations.ics",
                    "2024-09-01T00:00:00",
                    "2024-10-01T00:00:00",
                    "",
                    {"2024-09-03T11:00:00 2024-09-03T12:00:00 Live series recurring@1725375600",
                     "2024-09-09T13:00:00 2024-09-09T14:00:00 Kept instance recurring@1725894000",
                     "2024-09-17T11:00:00 2024-09-17T12:00:00 Live series recurring@1726585200"}}));

TEST(IcalDetails, GoogleParticipantsRemindersAndDescription)
{
    // The range holds the instances of 4 and 11 March and the moved one of the 26th; that of the
    // 18th is excluded by the series. The user is given without "mailto:" here, unlike in the
    // corpus rows.
    const auto occ = Parse(Corpus("google-weekly-override.ics"), "2024-03-01T00:00:00", "2024-03-27T00:00:00",
                           "me@example.org");
    // Indexing below needs three entries, so a wrong count has to end the test.
    ASSERT_EQ(occ.size(), 3u);
    const TCalendarOccurrence &master = occ[0];
    EXPECT_EQ(master.Uid, "7kukuqrfedlm2f9t0vr0qfqn1k@google.com");
    // Participants travel as JSON text in a fixed key order, so the comparison also pins order and
    // spelling. The organizer is among the attendees here and is flagged in place, not listed
    // twice.
    EXPECT_EQ(
        master.Participants,
        R"([{"name":"Ada Lovelace","address":"ada@example.com","status":"ACCEPTED","organizer":true},)"
        R"({"name":"me@example.org","address":"me@example.org","status":"NEEDS-ACTION","organizer":false}])");
    EXPECT_EQ(master.Reminders, R"([{"method":"popup","related":"start","offset":-600}])");
    EXPECT_EQ(master.Description,
              "Weekly sync\n\nJoin with Google Meet: https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(master.Location, "");
    EXPECT_EQ(master.OriginalTimeZone, "Europe/Berlin");

    // The override lists the organizer last because it is not among its attendees, and has
    // no alarms of its own.
    const TCalendarOccurrence &moved = occ[2];
    EXPECT_EQ(moved.Title, "Team sync (moved)");
    EXPECT_EQ(
        moved.Participants,
        R"([{"name":"me@example.org","address":"me@example.org","status":"ACCEPTED","organizer":false},)"
        R"({"name":"Ada Lovelace","address":"ada@example.com","status":"","organizer":true}])");
    // The override does not inherit the alarm of its series; without one of its own it gets an
    // empty JSON array.
    EXPECT_EQ(moved.Reminders, "[]");

    // The instances of one event hold its texts once; the override has its own.
    const TCalendarOccurrence &second = occ[1];
    EXPECT_TRUE(second.Description.SharesWith(master.Description));
    EXPECT_TRUE(second.Participants.SharesWith(master.Participants));
    EXPECT_TRUE(second.Reminders.SharesWith(master.Reminders));
    EXPECT_FALSE(moved.Participants.SharesWith(master.Participants));
}

TEST(IcalDetails, ExchangeAndICloudFields)
{
    const auto exchange =
        Parse(Corpus("exchange-windows-zone.ics"), "2024-07-01T00:00:00", "2024-07-03T00:00:00");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].HtmlDescription, "<html><body><p>Quarterly planning</p></body></html>");
    EXPECT_EQ(exchange[0].Location, "Microsoft Teams Meeting");
    // The name is passed on as the text wrote it, not translated to a name like Europe/Berlin.
    EXPECT_EQ(exchange[0].OriginalTimeZone, "W. Europe Standard Time");
    EXPECT_EQ(exchange[0].ResponseStatus, ""); // no user address given
    EXPECT_EQ(exchange[0].Reminders, R"([{"method":"popup","related":"start","offset":-900}])");

    const auto icloud = Parse(Corpus("icloud-all-day.ics"), "2024-06-01T00:00:00", "2024-12-31T00:00:00");
    ASSERT_EQ(icloud.size(), 2u);
    // An alarm set for a fixed moment is reported under "absolute" as a UTC time, one set relative
    // to the event under "offset". A negative offset lies before the start.
    EXPECT_EQ(icloud[0].Reminders,
              R"([{"method":"popup","related":"start","absolute":"2024-06-30T07:00:00Z"},)"
              R"({"method":"audio","related":"start","offset":-54000}])");
    EXPECT_EQ(icloud[1].WebUrl, "https://example.com/conference");
    EXPECT_EQ(icloud[1].Participants, "[]");
}

TEST(IcalDetails, UserWithoutPartstatNeedsAction)
{
    // The user is listed twice with different letter case: first without a PARTSTAT, then as
    // declined. Addresses must be compared without regard to case for both entries to count.
    const std::string text =
        Event("BEGIN:VEVENT\nUID:u@test\nDTSTART:20240105T100000Z\nDTEND:20240105T110000Z\n"
              "ATTENDEE;CN=Someone:mailto:other@test\nATTENDEE:MAILTO:ME@TEST\n"
              "ATTENDEE;PARTSTAT=DECLINED:mailto:me@test\nEND:VEVENT\n");
    // The last matching attendee wins.
    EXPECT_EQ(Parse(text, "2024-01-01T00:00:00", "2024-02-01T00:00:00", "me@test")[0].ResponseStatus,
              "DECLINED");
    const std::string single = Event("BEGIN:VEVENT\nUID:u@test\nDTSTART:20240105T100000Z\n"
                                     "ATTENDEE:mailto:me@test\nEND:VEVENT\n");
    const auto occ = Parse(single, "2024-01-01T00:00:00", "2024-02-01T00:00:00", "mailto:Me@Test");
    ASSERT_EQ(occ.size(), 1u);
    // An attendee without a PARTSTAT has not answered, so the user's response falls back to
    // NEEDS-ACTION. The participant list below still shows the empty status, since there the text
    // is reported as it stands. The name is empty too, because no CN was given.
    EXPECT_EQ(occ[0].ResponseStatus, "NEEDS-ACTION");
    EXPECT_EQ(occ[0].Participants, R"([{"name":"","address":"me@test","status":"","organizer":false}])");
    // No DTEND and no DURATION: the event takes no time.
    EXPECT_EQ(occ[0].EndTime, occ[0].StartTime);
}

TEST(IcalRanges, RangeEdgesAreExclusive)
{
    // The event runs from 13:00 to 14:00 UTC.
    const std::string text =
        Event("BEGIN:VEVENT\nUID:edge@test\nDTSTART:20240507T130000Z\nDTEND:20240507T140000Z\n"
              "SUMMARY:Edge\nEND:VEVENT\n");
    // An event with a length belongs to a range when it starts before the range's end and ends
    // after the range's start. Merely touching is not enough: ending at 13:00 or starting at 14:00
    // gives 0. Otherwise an event could be listed in two adjoining ranges.
    struct {
        const char *From, *To;
        std::size_t Count;
    } cases[] = {
        {"2024-05-07T13:30:00", "2024-05-08T00:00:00", 1}, // started before the range
        {"2024-05-07T00:00:00", "2024-05-07T13:30:00", 1}, // ends after the range
        {"2024-05-07T00:00:00", "2024-05-07T13:00:00", 0}, // ends where the event starts
        {"2024-05-07T14:00:00", "2024-05-08T00:00:00", 0}, // starts where the event ends
        {"2024-05-07T13:00:00", "2024-05-07T14:00:00", 1}, // exactly the event
    };
    for (const auto &c : cases)
        EXPECT_EQ(Parse(text, c.From, c.To).size(), c.Count) << c.From << " .. " << c.To;
}

TEST(IcalRanges, InstanceProducedTwiceIsListedOnce)
{
    // An RDATE that repeats a rule instance, and a second rule that meets the first.
    const std::string text =
        Event("BEGIN:VEVENT\nUID:dup@test\nDTSTART:20240101T100000Z\nDTEND:20240101T110000Z\n"
              "RRULE:FREQ=DAILY;COUNT=3\nRRULE:FREQ=DAILY;INTERVAL=2;COUNT=2\n"
              "RDATE:20240102T100000Z,20240110T100000Z\nEND:VEVENT\n");
    // The first rule gives 1, 2 and 3 January, the second gives 1 and 3, and the dates add 2 and
    // 10. These seven hits are four different starts, so four lines remain.
    EXPECT_EQ(Lines(Parse(text, "2024-01-01T00:00:00", "2024-02-01T00:00:00")),
              (std::vector<std::string>{
                  "2024-01-01T05:00:00 2024-01-01T06:00:00 (No title) recurring@1704103200",
                  "2024-01-02T05:00:00 2024-01-02T06:00:00 (No title) recurring@1704189600",
                  "2024-01-03T05:00:00 2024-01-03T06:00:00 (No title) recurring@1704276000",
                  "2024-01-10T05:00:00 2024-01-10T06:00:00 (No title) recurring@1704880800"}));
}

TEST(IcalRanges, CountedSeriesEndsAtItsLastInstanceFarFromItsStart)
{
    // A range deep into a counted series, past a change of offset, holds the instances that the
    // count still allows and none after the last one.
    struct {
        const char *Start;
        const char *Rule;
        const char *From, *To;
        // Original starts in seconds since 1970. In the first row the fiftieth instance is 49 * 3
        // = 147 days after 1 March, which is 26 July; the range runs to 10 August but its last key
        // is 26 July, 07:30 UTC. In the second, nine steps of two weeks lead from 5 January to 10
        // May. In the third, the hundredth day of the year is 9 April.
        std::vector<std::string> Keys;
    } cases[] = {
        {"DTSTART;TZID=Europe/Berlin:20240301T093000",
         "FREQ=DAILY;INTERVAL=3;COUNT=50",
         "2024-07-20T00:00:00",
         "2024-08-10T00:00:00",
         {"1721460600", "1721719800", "1721979000"}},
        {"DTSTART;TZID=Europe/Berlin:20240105T180000",
         "FREQ=WEEKLY;INTERVAL=2;COUNT=10",
         "2024-04-01T00:00:00",
         "2024-06-01T00:00:00",
         {"1712937600", "1714147200", "1715356800"}},
        {"DTSTART;VALUE=DATE:20240101",
         "FREQ=DAILY;COUNT=100",
         "2024-04-05T00:00:00",
         "2024-04-20T00:00:00",
         {"1712275200", "1712361600", "1712448000", "1712534400", "1712620800"}},
    };
    for (const auto &c : cases) {
        const std::string text = Event(std::string("BEGIN:VEVENT\nUID:counted@test\n") + c.Start +
                                       "\nDURATION:PT1H\nRRULE:" + c.Rule + "\nEND:VEVENT\n");
        std::vector<std::string> keys;
        for (const TCalendarOccurrence &o : Parse(text, c.From, c.To))
            keys.push_back(o.RecurrenceId);
        // All keys here have ten digits, so sorting them as text equals sorting them by time.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.Keys) << c.Rule;
    }
}

TEST(IcalRanges, BrokenRulesAreDroppedNotFatal)
{
    // libical drops a rule it cannot read, leaving the event itself; a rule that can never
    // match gives no instance. Neither fails the text.
    struct {
        const char *Rule;
        // A dropped rule leaves one plain event. A readable rule decides alone which days count,
        // so a start that does not match it is not listed: 30 February gives 0. 5 January 2024 is
        // no fifth Friday either, and the four hits are 29 March, 31 May, 30 August and 29
        // November.
        std::size_t Count;
    } cases[] = {
        {"RRULE:FREQ=BOGUS;COUNT=3", 1},
        {"RRULE:FREQ=DAILY;COUNT=abc", 1},
        {"RRULE:garbage", 1},
        {"RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", 0},
        {"RRULE:FREQ=MONTHLY;BYDAY=5FR;COUNT=4", 4},
    };
    for (const auto &c : cases) {
        const std::string text = Event(std::string("BEGIN:VEVENT\nUID:r@test\nDTSTART:20240105T100000Z\n"
                                                   "DTEND:20240105T110000Z\n") +
                                       c.Rule + "\nEND:VEVENT\n");
        EXPECT_EQ(Parse(text, "2024-01-01T00:00:00", "2025-01-01T00:00:00").size(), c.Count) << c.Rule;
    }
}

// What a person expects where libical's own expansion errs. Europe/Berlin changes to summer
// time on 31 March 2024 at 02:00 and back on 27 October at 03:00; New York (this run's zone) is
// on summer time throughout both.
// A rule walked from just before the range must land on the instances a walk from the series
// start reaches; a COUNT large enough not to end the series forces the walk from the start.
TEST(IcalExpansion, ARuleReadFarFromItsStartKeepsItsGrid)
{
    // Intervals of 3 and 4 hours divide a day evenly and 5 does not, so its hours differ from day
    // to day. The series starts in winter time and is read in July, so a shifted clock would show
    // as well.
    for (const char *Rule : {"FREQ=HOURLY;INTERVAL=3", "FREQ=HOURLY;INTERVAL=4", "FREQ=HOURLY;INTERVAL=5",
                             "FREQ=DAILY;INTERVAL=3", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"}) {
        // Builds the same series with or without a COUNT, so that nothing but the way the rule is
        // walked can differ.
        const auto text = [&](const std::string &Extra) {
            return Event(std::string("BEGIN:VEVENT\nUID:g@test\nSUMMARY:E\n"
                                     "DTSTART;TZID=Europe/Berlin:20240101T001000\nDURATION:PT30M\nRRULE:") +
                         Rule + Extra + "\nEND:VEVENT\n");
        };
        const auto unbounded = Lines(Parse(text(""), "2024-07-01T00:00:00", "2024-07-08T00:00:00"));
        const auto counted = Lines(Parse(text(";COUNT=15000"), "2024-07-01T00:00:00", "2024-07-08T00:00:00"));
        // Two empty lists would be equal too, and the comparison below would then prove nothing.
        EXPECT_FALSE(counted.empty()) << Rule;
        EXPECT_EQ(unbounded, counted) << Rule;
    }
}

TEST(IcalExpansion, InstancesAsAPersonReadsThem)
{
    struct {
        const char *Name;
        // The lines between the event's summary and its end. Each must end in a line break, since
        // END:VEVENT follows directly.
        const char *Body;
        const char *From, *To;
        // Times are New York and keys are UTC. In the first case 14:00 in Berlin in July is 12:00
        // UTC and so 08:00 here. In the gap case the middle instance lands on 01:30 UTC, which is
        // 03:30 Berlin summer time, and the next is back at 02:30, which is 00:30 UTC. A move that
        // carried over to later instances would show in the third line.
        std::vector<std::string> Expected;
    } cases[] = {
        {"an RDATE with a TZID is local time in that zone (14:00 Berlin, not 14:00 UTC)",
         "DTSTART;TZID=Europe/Berlin:20240701T090000\nDTEND;TZID=Europe/Berlin:20240701T100000\n"
         "RDATE;TZID=Europe/Berlin:20240705T140000\n",
         "2024-07-01T00:00:00",
         "2024-07-08T00:00:00",
         {"2024-07-01T03:00:00 2024-07-01T04:00:00 E recurring@1719817200",
          "2024-07-05T08:00:00 2024-07-05T09:00:00 E recurring@1720180800"}},
        {"every value of an RDATE list with a TZID is local time in that zone",
         "DTSTART;TZID=Europe/Berlin:20240701T090000\nDTEND;TZID=Europe/Berlin:20240701T100000\n"
         "RDATE;TZID=Europe/Berlin:20240703T140000,20240705T140000\n",
         "2024-07-01T00:00:00",
         "2024-07-08T00:00:00",
         {"2024-07-01T03:00:00 2024-07-01T04:00:00 E recurring@1719817200",
          "2024-07-03T08:00:00 2024-07-03T09:00:00 E recurring@1720008000",
          "2024-07-05T08:00:00 2024-07-05T09:00:00 E recurring@1720180800"}},
        {"an EXDATE with a TZID removes the instance at that local time",
         "DTSTART;TZID=Europe/Berlin:20240701T090000\nDTEND;TZID=Europe/Berlin:20240701T100000\n"
         "RRULE:FREQ=DAILY;COUNT=3\nEXDATE;TZID=Europe/Berlin:20240702T090000\n",
         "2024-07-01T00:00:00",
         "2024-07-08T00:00:00",
         {"2024-07-01T03:00:00 2024-07-01T04:00:00 E recurring@1719817200",
          "2024-07-03T03:00:00 2024-07-03T04:00:00 E recurring@1719990000"}},
        {"an RDATE period is an instance with that start and end, or that duration",
         "DTSTART:20240709T120000Z\nDTEND:20240709T123000Z\n"
         "RDATE;VALUE=PERIOD:20240710T120000Z/20240710T150000Z,20240711T120000Z/PT2H\n",
         "2024-07-09T00:00:00",
         "2024-07-12T00:00:00",
         {"2024-07-09T08:00:00 2024-07-09T08:30:00 E recurring@1720526400",
          "2024-07-10T08:00:00 2024-07-10T11:00:00 E recurring@1720612800",
          "2024-07-11T08:00:00 2024-07-11T10:00:00 E recurring@1720699200"}},
        {"a nominal day keeps the wall-clock time across the change (12:00 to 12:00 Berlin)",
         "DTSTART;TZID=Europe/Berlin:20240330T120000\nDURATION:P1D\n",
         "2024-03-29T00:00:00",
         "2024-04-02T00:00:00",
         {"2024-03-30T07:00:00 2024-03-31T06:00:00 E"}},
        {"a zero-length event at the range start belongs to the range",
         "DTSTART:20240507T130000Z\n",
         "2024-05-07T13:00:00",
         "2024-05-08T00:00:00",
         {"2024-05-07T09:00:00 2024-05-07T09:00:00 E"}},
        {"a zero-length event at the range end does not",
         "DTSTART:20240507T130000Z\n",
         "2024-05-07T00:00:00",
         "2024-05-07T13:00:00",
         {}},
        {"only the instance in the spring-forward gap moves (02:30 Berlin becomes 03:30 once)",
         "DTSTART;TZID=Europe/Berlin:20240330T023000\nDURATION:PT30M\nRRULE:FREQ=DAILY;COUNT=3\n",
         "2024-03-29T00:00:00",
         "2024-04-02T00:00:00",
         {"2024-03-29T21:30:00 2024-03-29T22:00:00 E recurring@1711762200",
          "2024-03-30T21:30:00 2024-03-30T22:00:00 E recurring@1711848600",
          "2024-03-31T20:30:00 2024-03-31T21:00:00 E recurring@1711931400"}},
        {"an ambiguous autumn time is its first occurrence (02:30 summer time)",
         "DTSTART;TZID=Europe/Berlin:20241027T023000\nDURATION:PT30M\n",
         "2024-10-26T00:00:00",
         "2024-10-28T00:00:00",
         {"2024-10-26T20:30:00 2024-10-26T21:00:00 E"}},
        {"an hourly series read far from its start stays on its three-hour grid",
         "DTSTART:20240101T000000Z\nDURATION:PT30M\nRRULE:FREQ=HOURLY;INTERVAL=3\n",
         "2024-07-01T00:00:00",
         "2024-07-01T06:00:00",
         {"2024-06-30T20:00:00 2024-06-30T20:30:00 E recurring@1719792000",
          "2024-06-30T23:00:00 2024-06-30T23:30:00 E recurring@1719802800"}},
        {"and on its four-hour grid",
         "DTSTART:20240101T000000Z\nDURATION:PT30M\nRRULE:FREQ=HOURLY;INTERVAL=4\n",
         "2024-07-01T00:00:00",
         "2024-07-01T06:00:00",
         {"2024-06-30T20:00:00 2024-06-30T20:30:00 E recurring@1719792000",
          "2024-07-01T00:00:00 2024-07-01T00:30:00 E recurring@1719806400"}},
        {"an all-day instance ending at the range start is not listed",
         "DTSTART;VALUE=DATE:20240701\nDTEND;VALUE=DATE:20240702\n",
         "2024-07-02T00:00:00",
         "2024-07-03T00:00:00",
         {}},
        {"one that ends after the range start is",
         "DTSTART;VALUE=DATE:20240701\nDTEND;VALUE=DATE:20240702\n",
         "2024-07-01T23:00:00",
         "2024-07-03T00:00:00",
         {"2024-07-01T00:00:00 2024-07-02T00:00:00 E allday"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            Lines(Parse(Event(std::string("BEGIN:VEVENT\nUID:e@test\nSUMMARY:E\n") + c.Body + "END:VEVENT\n"),
                        c.From, c.To)),
            c.Expected)
            << c.Name;
}

namespace
{

// Gives an event with further components inside it, Depth levels deep counting the calendar
// itself. A Depth of 16 adds 14 inner components.
std::string Nested(int Depth)
{
    // VCALENDAR and VEVENT count as two levels.
    std::string inner;
    // Each pass wraps what has been built so far, so begin and end lines stay paired at any depth.
    for (int level = 2; level < Depth; ++level)
        inner = "BEGIN:X-LEVEL\n" + inner + "END:X-LEVEL\n";
    return Event("BEGIN:VEVENT\nUID:n@test\nDTSTART:20240105T100000Z\nSUMMARY:Nested\n" + inner +
                 "END:VEVENT\n");
}

// Length counts the whole unfolded line, including the 12 characters of "DESCRIPTION:", and so
// must be at least 12; a smaller number would wrap around in the unsigned subtraction.
std::string WithDescription(std::size_t Length)
{
    // Folded every 74 characters, as servers send long lines.
    std::string line = "DESCRIPTION:" + std::string(Length - 12, 'd'), folded;
    // A continuation starts with one blank, which unfolding removes again. The line breaks and
    // blanks therefore do not count towards Length.
    for (std::size_t i = 0; i < line.size(); i += 74)
        folded += (i ? "\n " : "") + line.substr(i, 74);
    return Event("BEGIN:VEVENT\nUID:d@test\nDTSTART:20240105T100000Z\n" + folded + "\nEND:VEVENT\n");
}

// Defines a zone named Custom from the given parts and one event that uses it, so the zone has to
// be read to place the event.
std::string ZoneWith(const std::string &Parts)
{
    return Event(
        "BEGIN:VTIMEZONE\nTZID:Custom\n" + Parts +
        "END:VTIMEZONE\nBEGIN:VEVENT\nUID:z@test\nDTSTART;TZID=Custom:20240105T100000\nEND:VEVENT\n");
}

// One change from +0200 to +0100. Rule may be empty, which leaves a single change in 1970;
// otherwise it needs its own line break at the end.
std::string ZonePart(const char *Rule)
{
    return std::string("BEGIN:STANDARD\nDTSTART:19701025T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n") +
           Rule + "END:STANDARD\n";
}

} // namespace

TEST(IcalHostile, ShapesThatWouldCrashOrHangLibicalAreRefusedAtOnce)
{
    // The table below keeps pointers into this string, so it must outlive the table.
    const std::string refused = "The server returned invalid calendar data.";
    std::string manyParts;
    // One part more than the limit allows. The parts carry no rule, so their number alone is the
    // reason for the refusal.
    for (int i = 0; i < MaxIcalTimeZoneParts + 1; ++i)
        manyParts += ZonePart("");
    // Has no END lines, so a reader that descends level by level would go 100,000 levels down
    // before meeting the end of the text.
    std::string hundredThousand = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 100000; ++i)
        hundredThousand += "BEGIN:VEVENT\r\n";
    // Most rows come in pairs on either side of a limit: 16 levels are read and 17 refused,
    // likewise a line of the full length and one byte more. A zone may change by a yearly or
    // monthly rule but not by a more frequent one. Weekday numbers must be possible: a month has
    // at most five of a weekday and a year at most 53, so 5TU and 53MO are read, while 9TU, -6TU
    // and 54MO are refused, in an EXRULE too.
    struct {
        const char *Name;
        std::string Text;
        const char *Sentence; // nullptr: read, one occurrence
    } cases[] = {
        {"16 levels", Nested(16), nullptr},
        {"17 levels", Nested(17), refused.c_str()},
        {"100,000 nested events", hundredThousand, refused.c_str()},
        {"a line of 1 MiB after unfolding", WithDescription(MaxIcalContentLine), nullptr},
        {"a line one byte longer", WithDescription(MaxIcalContentLine + 1), refused.c_str()},
        {"a yearly zone rule", ZoneWith(ZonePart("RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n")), nullptr},
        {"a monthly zone rule", ZoneWith(ZonePart("RRULE:FREQ=MONTHLY;BYDAY=-1SU\n")), nullptr},
        {"a weekly zone rule", ZoneWith(ZonePart("RRULE:FREQ=WEEKLY\n")), refused.c_str()},
        {"a per-minute zone rule", ZoneWith(ZonePart("RRULE:FREQ=MINUTELY\n")), refused.c_str()},
        {"a per-second zone exclusion", ZoneWith(ZonePart("EXRULE:FREQ=SECONDLY\n")), refused.c_str()},
        {"more zone parts than allowed", ZoneWith(manyParts), refused.c_str()},
        {"a monthly 5th Tuesday", DailySeries("RRULE:FREQ=MONTHLY;BYDAY=5TU;COUNT=2"), nullptr},
        {"a monthly 9th Tuesday", DailySeries("RRULE:FREQ=MONTHLY;BYDAY=9TU"), refused.c_str()},
        {"a monthly 6th-last Tuesday", DailySeries("RRULE:FREQ=MONTHLY;BYDAY=-6TU"), refused.c_str()},
        {"a yearly 53rd Monday", DailySeries("RRULE:FREQ=YEARLY;BYDAY=53MO;COUNT=1"), nullptr},
        {"a yearly 54th Monday", DailySeries("RRULE:FREQ=YEARLY;BYDAY=54MO"), refused.c_str()},
        {"an excluding monthly 9th Tuesday", DailySeries("RRULE:FREQ=DAILY\nEXRULE:FREQ=MONTHLY;BYDAY=9TU"),
         refused.c_str()},
    };
    for (const auto &c : cases) {
        if (!c.Sentence) {
            // The range from 1999 to 2025 covers both the daily series of 2000 and the single
            // events of January 2024.
            EXPECT_FALSE(Parse(c.Text, "1999-01-01T00:00:00", "2025-01-01T00:00:00").empty()) << c.Name;
            continue;
        }
        try {
            Parse(c.Text, "1999-01-01T00:00:00", "2025-01-01T00:00:00");
            ADD_FAILURE() << c.Name << ": read";
        } catch (const ECalendarObjectRefused &e) {
            EXPECT_STREQ(e.what(), c.Sentence) << c.Name;
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.Name << ": " << e.what();
        }
    }
    // The long line arrives whole.
    const auto occ = Parse(WithDescription(MaxIcalContentLine), "2024-01-01T00:00:00", "2025-01-01T00:00:00");
    ASSERT_EQ(occ.size(), 1u);
    // The name and colon take 12 bytes of the line; the rest must arrive without being cut.
    EXPECT_EQ(occ[0].Description.size(), MaxIcalContentLine - 12);
}

TEST(IcalHostile, EveryTzidIsCheckedLikeTheStartsOwn)
{
    // The check reaches lines that do not set the event's time, even a property that is not known
    // at all. A name shaped like a file path is just an unknown zone, and the error repeats it
    // unchanged. The Berlin row shows that a known zone on such a line passes.
    struct {
        const char *Line;
        const char *Sentence;
    } cases[] = {
        {"EXDATE;TZID=Nowhere/Land:20240106T100000", "Unsupported calendar time zone: Nowhere/Land"},
        {"RDATE;TZID=../../etc/passwd:20240106T100000", "Unsupported calendar time zone: ../../etc/passwd"},
        {"X-SOMETHING;TZID=Mars/Base:whatever", "Unsupported calendar time zone: Mars/Base"},
        {"RDATE;TZID=Europe/Berlin:20240106T100000", "(no error)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseError(Event(std::string("BEGIN:VEVENT\nUID:t@test\nDTSTART:20240105T100000Z\n") +
                                   c.Line + "\nEND:VEVENT\n")),
                  c.Sentence)
            << c.Line;
}

TEST(IcalHostile, LineEndsAndBrokenUtf8AreReadAsAPersonWould)
{
    // The bar stands for a line end and is replaced below by each kind in turn, so one text serves
    // all four.
    const std::string body =
        "BEGIN:VCALENDAR|VERSION:2.0|BEGIN:VEVENT|UID:l@test|DTSTART:20240105T100000Z|"
        "SUMMARY:Caf\xC3\xA9 \xFF|DESCRIPTION:cut \xE2\x82| folded|LOCATION:ok|END:VEVENT|"
        "END:VCALENDAR|";
    // With a doubled carriage return the sequence must count as one line end. Read as two, it
    // would put an empty line between DESCRIPTION and its continuation, and the fold would be
    // lost.
    for (const char *end : {"\r\n", "\n", "\r", "\r\r\n"}) {
        std::string text;
        for (char c : body)
            text += c == '|' ? std::string(end) : std::string(1, c);
        const auto occ = Parse(text, "2024-01-01T00:00:00", "2025-01-01T00:00:00");
        ASSERT_EQ(occ.size(), 1u) << "line end " << ::testing::PrintToString(std::string(end));
        // The valid two-byte character is kept, and the stray byte becomes the replacement
        // character U+FFFD, whose UTF-8 form is EF BF BD.
        EXPECT_EQ(occ[0].Title, "Caf\xC3\xA9 \xEF\xBF\xBD");
        // The fold joins the cut sequence with a blank: the sequence is still broken.
        EXPECT_EQ(occ[0].Description, "cut \xEF\xBF\xBD"
                                      "folded");
        EXPECT_EQ(occ[0].Location, "ok");
    }
}

TEST(IcalRanges, TextWithoutEventsGivesNothing)
{
    // A well-formed calendar without events is an empty result, not an error; text that is no
    // calendar at all fails.
    EXPECT_TRUE(Parse(Event(""), "2024-01-01T00:00:00", "2025-01-01T00:00:00").empty());
    EXPECT_TRUE(
        Parse(Event("BEGIN:VTODO\nUID:t\nSUMMARY:Task\nEND:VTODO\nBEGIN:X-UNKNOWN\nFOO:bar\nEND:X-UNKNOWN\n"),
              "2024-01-01T00:00:00", "2025-01-01T00:00:00")
            .empty());
}

TEST(IcalFailures, SentencesForBadInput)
{
    const std::string noStart = Event("BEGIN:VEVENT\nUID:x\nSUMMARY:No start\nEND:VEVENT\n");
    const std::string overrideWithoutUid =
        Event("BEGIN:VEVENT\nRECURRENCE-ID:20240105T100000Z\nDTSTART:20240105T120000Z\nEND:VEVENT\n");
    // Windows zone names are accepted when the text defines them, as the Exchange corpus does.
    // Here no definition is given, so the name cannot be resolved.
    const std::string windowsZoneUndefined =
        Event("BEGIN:VEVENT\nUID:x\nDTSTART;TZID=Pacific Standard Time:20240105T100000\nEND:VEVENT\n");
    const std::string dotted =
        Event("BEGIN:VEVENT\nUID:x\nDTSTART;TZID=../../../etc/hostname:20240105T100000\n"
              "END:VEVENT\n");
    const std::string pathLike = Event("BEGIN:VEVENT\nUID:x\nDTSTART;TZID=/usr/share/zoneinfo/Europe/Berlin:"
                                       "20240105T100000\nEND:VEVENT\n");
    // The start is in UTC and valid, so the failure shows that the end's zone is checked
    // separately.
    const std::string badEndZone = Event("BEGIN:VEVENT\nUID:x\nDTSTART:20240105T100000Z\n"
                                         "DTEND;TZID=Mars/Olympus_Mons:20240105T110000\nEND:VEVENT\n");
    // The series itself is fine; the zone on the override's RECURRENCE-ID alone makes the text
    // fail.
    const std::string badOverrideZone =
        Event("BEGIN:VEVENT\nUID:x\nDTSTART:20240105T100000Z\nRRULE:FREQ=DAILY\nEND:VEVENT\n"
              "BEGIN:VEVENT\nUID:x\nRECURRENCE-ID;TZID=Romance Standard Time:20240106T100000\n"
              "DTSTART:20240106T120000Z\nEND:VEVENT\n");
    // An unknown zone even on a cancelled event fails the text: zones are resolved first.
    const std::string cancelledBadZone = Event("BEGIN:VEVENT\nUID:x\nSTATUS:CANCELLED\n"
                                               "DTSTART;TZID=Nowhere/Land:20240105T100000\nEND:VEVENT\n");
    // An empty text gets the sentence for bad arguments, while text that cannot be read as a
    // calendar gets the one for bad server data. The row of raw bytes gives its length explicitly,
    // because its first byte is zero and would otherwise end the string at once.
    struct {
        std::string Data;
        std::string Sentence;
    } cases[] = {
        {"", "Invalid calendar data or date range."},
        {"garbage", "The server returned invalid calendar data."},
        {"BEGIN:VCALENDAR\r\nBEGIN:VEV", "The server returned invalid calendar data."},
        {std::string("\0\1\xff\xfe", 4), "The server returned invalid calendar data."},
        {noStart, "A calendar event is missing its start time."},
        {overrideWithoutUid, "A recurring event is missing its identifier."},
        {windowsZoneUndefined, "Unsupported calendar time zone: Pacific Standard Time"},
        {dotted, "Unsupported calendar time zone: ../../../etc/hostname"},
        {pathLike, "Unsupported calendar time zone: /usr/share/zoneinfo/Europe/Berlin"},
        {badEndZone, "Unsupported calendar time zone: Mars/Olympus_Mons"},
        {badOverrideZone, "Unsupported calendar time zone: Romance Standard Time"},
        {cancelledBadZone, "Unsupported calendar time zone: Nowhere/Land"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseError(c.Data), c.Sentence) << c.Data;

    // This event parses in other ranges, so the failures below come from the range alone: the
    // first is reversed and the second has no length.
    const std::string valid = Event("BEGIN:VEVENT\nUID:x\nDTSTART:20240105T100000Z\nEND:VEVENT\n");
    EXPECT_EQ(ParseError(valid, "2024-02-01T00:00:00", "2024-01-01T00:00:00"),
              "Invalid calendar data or date range.");
    EXPECT_EQ(ParseError(valid, "2024-02-01T00:00:00", "2024-02-01T00:00:00"),
              "Invalid calendar data or date range.");
    // A missing library object is reported through the same exception class as bad data.
    EXPECT_THROW(ParseCalendarOccurrences(nullptr, valid, Stamp("2024-01-01T00:00:00"),
                                          Stamp("2024-02-01T00:00:00"), ""),
                 ECalendarData);
}

TEST(IcalLimit, TwentyThousandOccurrencesAndNotOneMore)
{
    const std::string daily = DailySeries("RRULE:FREQ=DAILY");
    // The first instance starts exactly at the range start; instance k starts k days later.
    EXPECT_EQ(Parse(daily, "2000-01-01T00:00:00", DaysAfter2000(19999)).size(), 20000u);
    // One day further admits instance number 20,001, and the parse then fails as a whole instead
    // of returning a shortened list.
    EXPECT_EQ(ParseError(daily, "2000-01-01T00:00:00", DaysAfter2000(20000)),
              "Too many events or an invalid calendar time was returned.");

    // The same boundary when the last instances come from RDATE values, which libical adds
    // after the rule's own.
    auto withDates = [](int Dates) {
        // The rule gives 19,990 instances, so ten dates reach the limit exactly and the eleventh
        // passes it.
        std::string body = "BEGIN:VEVENT\nUID:rdate@test\nDTSTART:20000101T000000Z\nDTEND:20000101T003000Z\n"
                           "RRULE:FREQ=DAILY;COUNT=19990\n";
        // The dates fall at 01:00, 02:00 and so on of the first day. None meets a midnight
        // instance of the rule, so none is merged as a duplicate and each one counts.
        for (int k = 1; k <= Dates; ++k)
            body += "RDATE:" +
                    FormatDateTime("yyyymmdd\"T\"hhnnss\"Z\"", IncMinutes(EncodeDate(2000, 1, 1), k * 60)) +
                    "\n";
        return Event(body + "END:VEVENT\n");
    };
    EXPECT_EQ(Parse(withDates(10), "1999-12-31T00:00:00", "2060-01-01T00:00:00").size(), 20000u);
    // The end in 2060 lies beyond the rule's last instance, so the limit is met by the count and
    // not by the range.
    EXPECT_EQ(ParseError(withDates(11), "1999-12-31T00:00:00", "2060-01-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");

    // The limit counts the whole text, not one event.
    const std::string two =
        Event("BEGIN:VEVENT\nUID:a@test\nDTSTART:20000101T000000Z\nRRULE:FREQ=DAILY;COUNT=10000\n"
              "END:VEVENT\nBEGIN:VEVENT\nUID:b@test\nDTSTART:20000101T120000Z\n"
              "RRULE:FREQ=DAILY;COUNT=10001\nEND:VEVENT\n");
    // The events give 10,000 and 10,001 instances. Neither would fail alone; together they are one
    // over the limit.
    EXPECT_EQ(ParseError(two, "1999-12-31T00:00:00", "2040-01-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");

    // Instances an override replaces, or an EXDATE removes, do not count.
    std::string replaced = "BEGIN:VEVENT\nUID:daily@test\nDTSTART:20000101T000000Z\nDTEND:20000101T010000Z\n"
                           "RRULE:FREQ=DAILY\nEXDATE:20000102T000000Z\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:daily@test\nRECURRENCE-ID:20000103T000000Z\n"
                           "DTSTART:20000103T020000Z\nDTEND:20000103T030000Z\nSTATUS:CANCELLED\nEND:VEVENT\n";
    // The range admits instances 0 to 20,001, which is 20,002. The EXDATE removes that of 2
    // January and the cancelled override that of 3 January, leaving exactly 20,000. Counting
    // before the removal would make this fail.
    EXPECT_EQ(Parse(Event(replaced), "2000-01-01T00:00:00", DaysAfter2000(20001)).size(), 20000u);
}

TEST(IcalLimit, RulesThatWouldRunForeverFailWithoutExpanding)
{
    // One instance per second over a year is 31 million instances; the parse must refuse it
    // before libical produces them (without the early count this takes about 40 seconds).
    const std::string secondly =
        Event("BEGIN:VEVENT\nUID:s@test\nDTSTART:20240101T000000Z\nDTEND:20240101T000001Z\n"
              "RRULE:FREQ=SECONDLY\nEND:VEVENT\n");
    EXPECT_EQ(ParseError(secondly, "2024-01-01T00:00:00", "2025-01-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");
    // A huge COUNT that starts long before the range produces nothing in it but would still
    // be walked through instance by instance.
    const std::string counted =
        Event("BEGIN:VEVENT\nUID:c@test\nDTSTART:20000101T000000Z\nDTEND:20000101T000001Z\n"
              "RRULE:FREQ=SECONDLY;COUNT=900000000\nEND:VEVENT\n");
    // The count is large enough to reach into the range, so the work lies in the 24 years of
    // seconds before it.
    EXPECT_EQ(ParseError(counted, "2024-01-01T00:00:00", "2024-02-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");
    // An event with tens of thousands of RDATE or EXDATE lines: each line costs its own check,
    // not one per instance, so the excluded series is read and the dated one meets the limit.
    auto manyLines = [](const char *Name, const char *Rule) {
        // Rule, when given, must end in a line break, since the generated lines follow it
        // directly.
        std::string body = std::string("BEGIN:VEVENT\nUID:lines@test\nDTSTART:20000101T000000Z\n") + Rule;
        // The dates lie one hour apart from 1 January 2030, so 30,000 of them span 1,250 days and
        // hit one midnight on each.
        for (int k = 1; k <= 30000; ++k)
            body += std::string(Name) + ":" +
                    FormatDateTime("yyyymmdd\"T\"hhnnss\"Z\"", IncMinutes(EncodeDate(2030, 1, 1), k * 60)) +
                    "\n";
        return Event(body + "END:VEVENT\n");
    };
    EXPECT_EQ(ParseError(manyLines("RDATE", ""), "1999-12-31T00:00:00", "2040-01-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");
    // 14,610 midnights from 2000 to 2039, of which the hourly EXDATEs hit 1,250.
    EXPECT_EQ(
        Parse(manyLines("EXDATE", "RRULE:FREQ=DAILY\n"), "1999-12-31T00:00:00", "2040-01-01T00:00:00").size(),
        13360u);
    // Rules whose BY parts never match make libical walk candidate after candidate: those
    // that cannot walk far pass with no instance, those that would walk a long way fail.
    auto never = [](const char *Rule) {
        // The BY parts passed in ask for 30 February, so no candidate can match and the cost lies
        // in the search alone.
        return Event(
            std::string("BEGIN:VEVENT\nUID:n@test\nDTSTART:20000105T100000Z\nDTEND:20000105T110000Z\n") +
            Rule + "\nEND:VEVENT\n");
    };
    EXPECT_TRUE(
        Parse(never("RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30"), "2024-01-01T00:00:00", "2025-01-01T00:00:00")
            .empty());
    // Without a COUNT the search can begin close to the range, and two days hold just 2,880
    // minutes.
    EXPECT_TRUE(Parse(never("RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30"), "2024-01-01T00:00:00",
                      "2024-01-03T00:00:00")
                    .empty());
    EXPECT_EQ(ParseError(never("RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30"), "2024-01-01T00:00:00",
                         "2024-02-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");
    // The same rule and range as in the passing case above, but the COUNT forces a walk from
    // January 2000, which is more than 12 million minutes.
    EXPECT_EQ(ParseError(never("RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30;COUNT=3"), "2024-01-01T00:00:00",
                         "2024-01-03T00:00:00"),
              "Too many events or an invalid calendar time was returned.");
    // The RRULE is harmless by itself; the excluding rule is held to the same bound.
    EXPECT_EQ(ParseError(never("RRULE:FREQ=DAILY\nEXRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30"),
                         "2024-01-01T00:00:00", "2024-02-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");
    // A monthly rule for the 31st of February makes libical search for centuries in one call,
    // whatever the rule's end; only the parse's time limit stops a text full of them.
    std::string searches;
    // Each event has its own UID, so they are separate series and each starts its own search.
    for (int i = 0; i < 20; ++i)
        searches +=
            "BEGIN:VEVENT\nUID:m" + std::to_string(i) +
            "@test\nDTSTART:20240105T100000Z\nRRULE:FREQ=MONTHLY;BYMONTHDAY=31;BYMONTH=2\nEND:VEVENT\n";
    // Lowered so that the test reaches the limit soon. The setting outlives the call and would
    // also apply to later tests, so it has to be set again below.
    SetIcalParseTimeLimit(300);
    EXPECT_EQ(ParseError(Event(searches), "2024-01-01T00:00:00", "2025-01-01T00:00:00"),
              "Too many events or an invalid calendar time was returned.");
    // Run while the low limit still applies and right after a parse that used it up: an ordinary
    // text passes, so each parse gets its own time and a timeout leaves nothing behind.
    EXPECT_EQ(Parse(Corpus("exchange-windows-zone.ics"), "2024-07-01T00:00:00", "2024-08-01T00:00:00").size(),
              4u);
    // An assertion that leaves the test before this line would keep the low limit for the tests
    // that follow, so the checks in between are of the kind that continue after a failure.
    SetIcalParseTimeLimit(10000);
    // A per-second rule over a short range is fine.
    EXPECT_EQ(Parse(secondly, "2024-03-01T00:00:00", "2024-03-01T01:00:00").size(), 3600u);
}

TEST(IcalThreads, ParsesOnSeveralThreadsAtOnce)
{
    const std::string text = Corpus("exchange-windows-zone.ics");
    // Computed on this thread with the shared library object before the others start, as the
    // reference for all of them.
    const auto expected = Lines(Parse(text, "2024-07-01T00:00:00", "2024-08-01T00:00:00"));
    // Sized in advance: each thread writes its own slot, so no lock is needed and the vector does
    // not move while threads hold references to it.
    std::vector<std::vector<std::string>> results(6);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads are running. The
    // rest is captured by reference and stays alive until the joins below.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread opens its own library object instead of sharing the one from Lib().
            TIcalLibrary own(QuilloraNativeLibDir());
            // Repeating the parse makes it likelier that the threads really overlap. Each round
            // overwrites the slot, so the last result is the one compared.
            for (int round = 0; round < 5; ++round)
                results[i] = Lines(ParseCalendarOccurrences(&own, text, Stamp("2024-07-01T00:00:00"),
                                                            Stamp("2024-08-01T00:00:00"), ""));
        });
    // The results may be read only after the joins, and a thread object destroyed without one
    // would end the program.
    for (auto &t : threads)
        t.join();
    for (const auto &r : results)
        EXPECT_EQ(r, expected);
}

// ---- Runs pinned to other zones: the same checks, expectations per zone ----

namespace
{

struct TZoneExpectation {
    const char *BerlinSummer; // 2024-07-01 09:00 Europe/Berlin, as local time here
    const char *BerlinWinter; // 2024-01-15 09:00 Europe/Berlin
    const char *Utc1971;      // 1971-03-01 12:00:00 UTC (Monrovia's offset then had seconds)
};

const TZoneExpectation &ExpectationForThisZone()
{
    // Berlin's 09:00 is 07:00 UTC in summer and 08:00 in winter, so Kolkata, at five and a half
    // hours ahead, shows 12:30 and 13:30. Monrovia was 44 minutes 30 seconds behind UTC in 1971,
    // so noon becomes 11:15:30; an offset rounded to minutes would fail here.
    static const std::map<std::string, TZoneExpectation> table = {
        {"America/New_York", {"2024-07-01T03:00:00", "2024-01-15T03:00:00", "1971-03-01T07:00:00"}},
        {"Europe/Berlin", {"2024-07-01T09:00:00", "2024-01-15T09:00:00", "1971-03-01T13:00:00"}},
        {"Asia/Kolkata", {"2024-07-01T12:30:00", "2024-01-15T13:30:00", "1971-03-01T17:30:00"}},
        {"Africa/Monrovia", {"2024-07-01T07:00:00", "2024-01-15T08:00:00", "1971-03-01T11:15:30"}},
    };
    // The variable may be unset, and building a string from a null pointer is not allowed, so an
    // empty name is looked up instead and is not found.
    const char *tz = std::getenv("TZ");
    const auto it = table.find(tz ? tz : "");
    // A run in a zone without a row must fail; skipping it would look like a pass.
    if (it == table.end())
        throw std::runtime_error("no expectations for this run's zone");
    return it->second;
}

} // namespace

TEST(PinnedZone, NamedZonesConvertToLocalTime)
{
    const TZoneExpectation &e = ExpectationForThisZone();
    // The zone is named without being defined in the text, so its rules have to come from
    // elsewhere. One event gives its end and another a DURATION.
    const std::string text = Event("BEGIN:VEVENT\nUID:s@test\nDTSTART;TZID=Europe/Berlin:20240701T090000\n"
                                   "DTEND;TZID=Europe/Berlin:20240701T100000\nEND:VEVENT\n"
                                   "BEGIN:VEVENT\nUID:w@test\nDTSTART;TZID=Europe/Berlin:20240115T090000\n"
                                   "DURATION:PT1H\nEND:VEVENT\n"
                                   "BEGIN:VEVENT\nUID:old@test\nDTSTART:19710301T120000Z\nEND:VEVENT\n");
    // The range begins in 1970 to take in the event of 1971.
    const auto occ = Parse(text, "1970-01-01T00:00:00", "2025-01-01T00:00:00");
    ASSERT_EQ(occ.size(), 3u);
    // The events are expected in the order of the text, July before January, so the indexes do not
    // follow time.
    EXPECT_EQ(CalendarStampText(occ[0].StartTime), e.BerlinSummer);
    EXPECT_EQ(CalendarStampText(occ[1].StartTime), e.BerlinWinter);
    EXPECT_EQ(CalendarStampText(occ[2].StartTime), e.Utc1971);
    // Dates count in days, so an hour is 1/24, which has no exact binary form; the tolerance is
    // about a tenth of a millisecond.
    EXPECT_NEAR(occ[0].EndTime - occ[0].StartTime, 1.0 / 24, 1e-9);
}

TEST(PinnedZone, FloatingAndAllDayTimesIgnoreTheMachineZone)
{
    // The result is not needed, as the expectations below are the same in each zone. The call
    // makes the test fail in a run whose zone is not in the table.
    ExpectationForThisZone();
    const auto floating =
        Parse(Corpus("fastmail-floating.ics"), "2024-05-06T00:00:00", "2024-05-07T00:00:00");
    ASSERT_EQ(floating.size(), 1u);
    // Floating time is the wall clock wherever it is read, so 09:00 stays 09:00. The key stays the
    // same too, because it is that wall-clock time read as UTC and not a converted moment.
    EXPECT_EQ(Line(floating[0]),
              "2024-05-06T09:00:00 2024-05-06T09:45:00 Morning pages recurring@1714986000");
    const auto allDay = Parse(Corpus("icloud-all-day.ics"), "2024-06-01T00:00:00", "2024-12-31T00:00:00");
    ASSERT_EQ(allDay.size(), 2u);
    EXPECT_EQ(Line(allDay[0]),
              "2024-07-01T00:00:00 2024-07-02T00:00:00 Grace's birthday allday recurring@1719792000");
    EXPECT_EQ(Line(allDay[1]), "2024-07-10T00:00:00 2024-07-13T00:00:00 Conference trip allday");
}

TEST(PinnedZone, AllDayLengthComesFromTheEventNotTheEndOfItsLastDay)
{
    ExpectationForThisZone();
    // The end date is exclusive: 1 to 2 July is one day. Without an end, or with an end equal to
    // the start, the event still lasts one day. A duration of two days ends on the 3rd, and 28
    // February to 1 March 2024 spans the leap day.
    struct {
        const char *Body;
        const char *Expected;
    } cases[] = {
        {"DTSTART;VALUE=DATE:20240701\nDTEND;VALUE=DATE:20240702\n",
         "2024-07-01T00:00:00 2024-07-02T00:00:00"},
        {"DTSTART;VALUE=DATE:20240701\n", "2024-07-01T00:00:00 2024-07-02T00:00:00"},
        {"DTSTART;VALUE=DATE:20240701\nDURATION:P2D\n", "2024-07-01T00:00:00 2024-07-03T00:00:00"},
        {"DTSTART;VALUE=DATE:20240701\nDTEND;VALUE=DATE:20240701\n",
         "2024-07-01T00:00:00 2024-07-02T00:00:00"},
        {"DTSTART;VALUE=DATE:20240228\nDTEND;VALUE=DATE:20240301\n",
         "2024-02-28T00:00:00 2024-03-01T00:00:00"},
    };
    for (const auto &c : cases) {
        const auto occ = Parse(Event(std::string("BEGIN:VEVENT\nUID:a@test\n") + c.Body + "END:VEVENT\n"),
                               "2024-01-01T00:00:00", "2025-01-01T00:00:00");
        ASSERT_EQ(occ.size(), 1u) << c.Body;
        EXPECT_TRUE(occ[0].AllDay);
        // Comparing both stamps at midnight catches an end that comes out as 23:59 or is shifted
        // by the zone's offset.
        EXPECT_EQ(CalendarStampText(occ[0].StartTime) + " " + CalendarStampText(occ[0].EndTime), c.Expected)
            << c.Body;
    }
}
