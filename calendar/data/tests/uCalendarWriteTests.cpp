// The iCalendar writers on the real libical: new events, changed single events and changed
// recurring events, over small objects in the styles Google, iCloud, Fastmail and Exchange send.
// What a writer produces is read back with the reader and compared with what was asked; lines
// the change did not touch must come back as they were. The process's zone is pinned (TZ), and
// fixtures written in "the local zone" name it through @ZONE@.
#include "WriteTestSupport.h"

#include "uCalendarChange.h"
#include "uCalendarIcal.h"
#include "uCalendarRecurringChange.h"
#include "uCalendarWrite.h"
#include "uPortableTime.h"
#include "uText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

using namespace IcalTest;
using namespace WriteTest;

namespace
{
// ---- New events ----

TEST(WriteNewEvents, SingleEventsInUtc)
{
    // Times are minutes of the local day: 23 * 60 is 23:00, and 1440 is the midnight that ends the
    // day. The title holds the four things iCalendar TEXT must escape: comma, semicolon, backslash
    // and line break.
    const std::string text =
        NewCalendarEvent("uid-1", "Plan, review; \\ done\nnext", Day(2024, 3, 5), 23 * 60, 1440);
    // The CRLF on both sides makes this a match on one whole, unfolded line. A title that was
    // escaped wrongly or folded early would not be found.
    EXPECT_NE(text.find("\r\nSUMMARY:Plan\\, review\\; \\\\ done\\nnext\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nPRODID:-//Quillora//ZarvoCalendar//EN\r\n"), std::string::npos);
    // The expected stamp is computed from the local time, because the UTC value depends on the
    // zone the process runs in.
    EXPECT_EQ(Value(text, "DTSTART"), LocalToUtcStamp(Day(2024, 3, 5), 1380));
    // DTSTAMP is the moment of writing, so it can be checked for freshness but not against a fixed
    // value.
    EXPECT_TRUE(Fresh(Value(text, "DTSTAMP"))) << Value(text, "DTSTAMP");
    const TCalendarOccurrences read = Read(text);
    // ASSERT rather than EXPECT, since read[0] below would index an empty vector if nothing came
    // back. The same pattern guards the other indexed reads.
    ASSERT_EQ(read.size(), 1u);
    // The end given as minute 1440 of 5 March comes back as 00:00 on 6 March, and the title comes
    // back with its escapes undone.
    EXPECT_EQ(Line(read[0]), "2024-03-05T23:00:00 2024-03-06T00:00:00 Plan, review; \\ done\nnext");

    // In Berlin the clocks jump from 02:00 to 03:00 on 31 March 2024 and repeat 02:00 to 03:00 on
    // 27 October. The other dates follow the United States rules: a gap at 02:00 on 10 March and a
    // repeated 01:00 to 02:00 on 3 November.
    const TDateTime gapDay = InBerlin() ? Day(2024, 3, 31) : Day(2024, 3, 10);
    const TDateTime repeatDay = InBerlin() ? Day(2024, 10, 27) : Day(2024, 11, 3);
    const std::string repeatedMinute = InBerlin() ? "02:30" : "01:30";
    struct TCase {
        std::string Uid, Summary;
        TDateTime Date;
        int Start, End;
        std::string Error;
    };
    // Each row spoils one argument. A blank uid or title and an end equal to its start count as
    // bad details, while minutes outside 0 to 1440 count as a bad time. Minute 150 is 02:30, which
    // falls in the gap of either zone. The last row starts in the repeated hour and has to be
    // accepted, so its expected sentence is the one for no error.
    const TCase Cases[] = {
        {" ", "Title", Day(2024, 3, 5), 60, 120, "Invalid event details."},
        {"u", "\t", Day(2024, 3, 5), 60, 120, "Invalid event details."},
        {"u", "Title", Day(2024, 3, 5), 120, 120, "Invalid event details."},
        {"u", "Title", Day(2024, 3, 5), -1, 120, "Invalid event time."},
        {"u", "Title", Day(2024, 3, 5), 60, 1441, "Invalid event time."},
        {"u", "Title", gapDay, 150, 240, "That local time does not exist. Choose another time."},
        {"u", "Title", repeatDay, InBerlin() ? 150 : 90, 300, "(no error)"},
    };
    for (const TCase &C : Cases) {
        // Several rows share the same sentence, so the start minute is added to tell them apart in
        // a failure message.
        SCOPED_TRACE(C.Error + " " + std::to_string(C.Start));
        EXPECT_EQ(SentenceOf([&] { NewCalendarEvent(C.Uid, C.Summary, C.Date, C.Start, C.End); }), C.Error);
    }
    // A start that occurs twice must still read back as the wall-clock minute asked for.
    // Characters 11 to 15 of "2024-10-27T02:30:00" are "02:30". Which of the two moments was
    // chosen is not checked here.
    EXPECT_EQ(CalendarStampText(
                  Read(NewCalendarEvent("u", "T", repeatDay, InBerlin() ? 150 : 90, 300))[0].StartTime)
                  .substr(11, 5),
              repeatedMinute);
}

TEST(WriteNewEvents, RecurringEventsInTheLocalZone)
{
    const std::string text =
        NewRecurringCalendarEvent("series-1", "Standup", Day(2024, 3, 5), 570, 600,
                                  "RRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=6", Zone(), QuilloraNativeLibDir());
    // The TZID of the VTIMEZONE must be spelled exactly as in DTSTART and DTEND below, since that
    // name is what links the times to the zone's rules.
    EXPECT_NE(text.find("BEGIN:VTIMEZONE\r\nTZID:" + Zone() + "\r\n"), std::string::npos);
    // The zones built into libical carry a TZID prefix with this word in it. Finding it would mean
    // that the prefixed name went out instead of the plain zone name.
    EXPECT_EQ(text.find("freeassociation"), std::string::npos);
    EXPECT_NE(text.find("\r\nDTSTART;TZID=" + Zone() + ":20240305T093000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nDTEND;TZID=" + Zone() + ":20240305T100000\r\n"), std::string::npos);
    // The series keeps its local time across the change to summer time (late March in both zones).
    const std::vector<std::string> lines = Lines(Read(text));
    // Six weekly starts from 5 March run to 9 April, so the series passes the change of 31 March
    // in Berlin and that of 10 March in the other zone.
    ASSERT_EQ(lines.size(), 6u);
    // A line reads "2024-03-05T09:30:00 2024-03-05T10:00:00 Standup". The first clock time starts
    // at character 11 and the second at 20 + 11 = 31, eight characters each.
    for (const std::string &line : lines)
        EXPECT_EQ(line.substr(11, 8) + line.substr(31, 8), "09:30:0010:00:00") << line;

    // UTC: the single-event form with the rule line, also when the summary looks like an end line.
    const std::string utc =
        NewRecurringCalendarEvent("s", "END:VEVENT", Day(2024, 3, 5), 600, 660,
                                  "RRULE:FREQ=DAILY;INTERVAL=1;COUNT=2", "etc/utc", "/nowhere");
    // The zone is given in lower case and the directory holds no zone data, so UTC has to be
    // recognised whatever its case and handled without loading a zone.
    EXPECT_EQ(utc.find("VTIMEZONE"), std::string::npos);
    // The rule has to stand directly before the line that closes the event. Placing it before the
    // first "END:VEVENT" in the text would break the SUMMARY line, whose value is that same word.
    EXPECT_NE(utc.find("\r\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=2\r\nEND:VEVENT\r\n"), std::string::npos)
        << utc;
    EXPECT_EQ(Read(utc).size(), 2u);

    struct TCase {
        std::string Rule, Zone, Error;
    };
    // A rule must start with "RRULE:" in capitals and stay on one line, as a line break inside it
    // would add a property of its own. Zone names that are empty, look like paths or contain a
    // space are refused by their form. "Mars/Olympus" is well formed, so it gets as far as the
    // zone data and the message names it.
    const TCase Cases[] = {
        {"FREQ=DAILY", Zone(), "Invalid recurring event details."},
        {"rrule:FREQ=DAILY", Zone(), "Invalid recurring event details."},
        {"RRULE:FREQ=DAILY\r\nATTENDEE:mailto:x@example.com", Zone(), "Invalid recurring event details."},
        {"RRULE:FREQ=DAILY", "", "Invalid local calendar time zone."},
        {"RRULE:FREQ=DAILY", "/etc/passwd", "Invalid local calendar time zone."},
        {"RRULE:FREQ=DAILY", "Europe/../../etc", "Invalid local calendar time zone."},
        {"RRULE:FREQ=DAILY", "Europe/Ber lin", "Invalid local calendar time zone."},
        {"RRULE:FREQ=DAILY", "Mars/Olympus",
         "The bundled calendar data does not contain the local time zone: Mars/Olympus"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Rule + " in " + C.Zone);
        EXPECT_EQ(SentenceOf([&] {
                      NewRecurringCalendarEvent("s", "S", Day(2024, 3, 5), 600, 660, C.Rule, C.Zone,
                                                QuilloraNativeLibDir());
                  }),
                  C.Error);
    }

    // The limit is the last second of the local day, 23:59:59, written in UTC. In Berlin summer
    // time is two hours ahead, giving 21:59:59 on the same day; the other zone is four hours
    // behind, giving 03:59:59 on 1 July.
    EXPECT_EQ(RecurrenceUntilUtc(Day(2024, 6, 30)), InBerlin() ? "20240630T215959Z" : "20240701T035959Z");
}

// Monrovia's offset had seconds until 1972, so local 23:59 was no whole UTC minute.
TEST(WriteZoneWithSeconds, UntilNeedsAWholeUtcMinute)
{
    // The results below hold for this one zone, so the test stops at once when the process was
    // started with another TZ.
    ASSERT_EQ(Zone(), "Africa/Monrovia") << "runs in its own process (see CMakeLists.txt)";
    // The offset then was 44 minutes 30 seconds behind UTC, so local 23:59 was 00:43:30 UTC. That
    // leaves 30 seconds over, and the function refuses it instead of rounding.
    EXPECT_EQ(SentenceOf([] { RecurrenceUntilUtc(Day(1971, 1, 1)); }), "Invalid recurrence end time.");
    // By 1973 the offset is zero, so the same function gives the local end of day unchanged.
    EXPECT_EQ(RecurrenceUntilUtc(Day(1973, 1, 1)), "19730101T235959Z");
}

TEST(WriteNewEvents, DescriptionsFoldOnCharacterBoundaries)
{
    // A plain event without a description is the input AddNewEventDescription expects; the
    // refusals at the end of this test show what else it turns down.
    const std::string event = NewCalendarEvent("u", "T", Day(2024, 3, 5), 600, 660);
    // "DESCRIPTION:" is 12 octets, so the two octets of the "é" straddle the 75-octet cut.
    const std::string description = std::string(62, 'a') + "\xc3\xa9" + std::string(200, 'b') + "\n;end";
    const std::string text = AddNewEventDescription(event, description);
    const std::size_t at = text.find("DESCRIPTION:");
    // The slice runs from the property name to the end of the event, so it relies on DESCRIPTION
    // being the last property. Anything written after it would be counted as part of the
    // description.
    const std::string folded = text.substr(at, text.find("\r\nEND:VEVENT") - at);
    std::vector<std::string> physical;
    // Splits at each CRLF. The slice stops before the CRLF of its last line, so the last piece is
    // found by a search that fails; it is stored first and then ends the loop.
    for (std::size_t from = 0;;) {
        const std::size_t end = folded.find("\r\n", from);
        physical.push_back(folded.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            break;
        from = end + 2;
    }
    // Escaping turns the line break and the semicolon into two octets each, so the property has 12
    // + 62 + 2 + 200 + 7 = 283 octets. Cut into 74 per line, that makes three full lines and one
    // of 61.
    ASSERT_GE(physical.size(), 4u);
    // 12 octets of name plus 62 letters make 74. The next character needs two octets and would end
    // at 76, so the line has to stop one octet short of the limit.
    EXPECT_EQ(physical[0].size(), 74u);
    EXPECT_EQ(physical[1].substr(0, 3), " \xc3\xa9");
    // A continuation line starts with one space, which the reader removes again. That space counts
    // towards the 75 octets.
    for (std::size_t i = 1; i < physical.size(); ++i) {
        EXPECT_EQ(physical[i][0], ' ');
        EXPECT_LE(physical[i].size(), 75u);
    }
    // After the early cut the next line is filled to the limit: one space, two octets of "é" and
    // 72 of the letters that follow.
    EXPECT_EQ(physical[1].size(), 75u);
    const TCalendarOccurrences read = Read(text);
    ASSERT_EQ(read.size(), 1u);
    // Unfolding and unescaping together must restore the description octet for octet, including
    // the character that was moved to the next line.
    EXPECT_EQ(read[0].Description, description);

    // Most of a megabyte goes through whole; ten megabytes are refused before anything is sent.
    const std::string big(900 * 1024, 'x');
    const TCalendarOccurrences bigRead = Read(AddNewEventDescription(event, big));
    ASSERT_EQ(bigRead.size(), 1u);
    EXPECT_EQ(bigRead[0].Description, big);
    EXPECT_EQ(SentenceOf([&] { AddNewEventDescription(event, std::string(10 * 1024 * 1024, 'x')); }),
              "The event description is too long.");

    // The text already has a description, so a second call is refused rather than writing the
    // property twice.
    EXPECT_EQ(SentenceOf([&] { AddNewEventDescription(text, "again"); }), "Invalid new calendar event.");
    // A calendar without an event has no place to put the description, and gets the same refusal.
    EXPECT_EQ(SentenceOf([&] { AddNewEventDescription("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "x"); }),
              "Invalid new calendar event.");
}

// ---- Changing single events ----

std::string WithAttendee(const std::string &Text, const std::string &Address, const std::string &Status)
{
    // Compares the part after the last colon of each ATTENDEE line with the address, ignoring
    // ASCII case and a "mailto:" prefix. The first matching line decides. When its PARTSTAT
    // differs the line itself is returned, so a failed comparison with "yes" prints what was
    // really written; "absent" means that no line matched.
    for (const std::string &line : ContentLines(Text))
        if (NameOf(line) == "ATTENDEE" &&
            SameTextAscii(line.substr(line.rfind(':') + 1), WithoutMailto(Address)))
            return line.find("PARTSTAT=" + Status) != std::string::npos ? "yes" : line;
    return "absent";
}

TEST(WriteSimpleChanges, EditMoveAnswerAndInvite)
{
    const std::string google = Fixture("google-single.ics");
    const std::string icloud = Fixture("icloud-single.ics");
    // This event is stored in UTC, so its local day and minutes differ between the zones the tests
    // run in. They are taken from the reader and not written as constants.
    const TCalendarOccurrence dentist = Read(icloud).at(0);
    const TDateTime dentistDay = DateOf(dentist.StartTime);
    const int dentistStart = MinuteOfDay(dentist.StartTime);

    // A new time raises SEQUENCE and DTSTAMP; a new title alone does not.
    std::string out =
        UpdateSimpleCalendarEvent(Lib(), google, "Design review (v2)", Day(2024, 3, 6), 900, 960);
    EXPECT_EQ(Lines(Read(out)),
              std::vector<std::string>{"2024-03-06T15:00:00 2024-03-06T16:00:00 Design review (v2)"});
    // The fixture has SEQUENCE 3, and a change of time counts it up by one.
    EXPECT_EQ(Value(out, "SEQUENCE"), "4");
    EXPECT_TRUE(Fresh(Value(out, "DTSTAMP")));
    EXPECT_EQ(Value(out, "DTSTART"), LocalToUtcStamp(Day(2024, 3, 6), 900));
    // The braces name the properties this change may rewrite; the other lines of the event are
    // expected back as they were.
    ExpectKept(google, out, {"DTSTART", "DTEND", "SUMMARY"});

    // 840 to 900 is 14:00 to 15:00, the time the event already has. With just the title differing,
    // SEQUENCE stays at 3 and DTSTAMP keeps the fixture's value.
    out = UpdateSimpleCalendarEvent(Lib(), google, "Renamed", Day(2024, 3, 6), 840, 900);
    EXPECT_EQ(Value(out, "SEQUENCE"), "3");
    EXPECT_EQ(Value(out, "DTSTAMP"), "20240301T120000Z");

    // A move names the time the caller saw and then the new day and start. No new end is passed:
    // the hour from 840 to 900 is kept, so a start at 600 ends at 660, or 11:00.
    out = MoveSimpleCalendarEvent(Lib(), google, Day(2024, 3, 6), 840, 900, Day(2024, 3, 8), 600);
    EXPECT_EQ(Lines(Read(out)),
              std::vector<std::string>{"2024-03-08T10:00:00 2024-03-08T11:00:00 Design review"});
    EXPECT_EQ(Value(out, "SEQUENCE"), "4");
    ExpectKept(google, out, {"DTSTART", "DTEND"});

    // An object without SEQUENCE gets 1.
    out = MoveSimpleCalendarEvent(Lib(), icloud, dentistDay, dentistStart, dentistStart + 30, Day(2024, 3, 9),
                                  1410);
    // Start 1410 plus the event's 30 minutes is exactly 1440, so an end at midnight is still
    // within the day and accepted.
    EXPECT_EQ(Lines(Read(out)), std::vector<std::string>{"2024-03-09T23:30:00 2024-03-10T00:00:00 Dentist"});
    EXPECT_EQ(Value(out, "SEQUENCE"), "1");
    ExpectKept(icloud, out, {"DTSTART", "DTEND"});

    // Answers change the account's own PARTSTAT and nothing else.
    out = SetCalendarResponse(Lib(), google, "MAILTO:Me@Example.org", "accepted");
    EXPECT_EQ(WithAttendee(out, "mailto:me@example.org", "ACCEPTED"), "yes");
    EXPECT_EQ(WithAttendee(out, "mailto:ada@example.com", "ACCEPTED"), "yes");
    // SEQUENCE counts the organizer's revisions of the event. A participant's answer is not one,
    // so the number must not move.
    EXPECT_EQ(Value(out, "SEQUENCE"), "3");
    // When the reader is given an account address, it reports that participant's answer as the
    // occurrence's ResponseStatus.
    EXPECT_EQ(Read(out, "me@example.org").at(0).ResponseStatus, "ACCEPTED");
    ExpectKept(google, out, {"ATTENDEE"});

    // Guests: the organizer invites; a guest already listed in another case is not added twice.
    out = AddCalendarGuests(Lib(), google, "ada@example.com",
                            {"mailto:other@example.com", "mailto:ada@example.com"},
                            {"bob@example.com", "ME@example.org"}, false);
    // The account has two addresses and the second is the organizer's, so one match in the list is
    // enough to allow inviting.
    EXPECT_EQ(WithAttendee(out, "mailto:bob@example.com", "NEEDS-ACTION"), "yes");
    EXPECT_EQ(Count(out, ":mailto:me@example.org"), 1);
    const std::vector<std::string> lines = ContentLines(out);
    // The whole line is compared, because the new guest must be asked for a reply (RSVP=TRUE) and
    // start out as not having answered.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@example.com"),
        lines.end());
    // A guest who was really added raises SEQUENCE from 3 to 4. The next call asks for someone
    // already listed, and there it stays at 3.
    EXPECT_EQ(Value(out, "SEQUENCE"), "4");
    // No property is exempted here, so the ATTENDEE lines already present must return unchanged
    // although a new one joins them.
    ExpectKept(google, out, {});
    out = AddCalendarGuests(Lib(), google, "", {"mailto:ada@example.com"}, {"me@EXAMPLE.org"}, false);
    EXPECT_EQ(Value(out, "SEQUENCE"), "3");
    // Without organizer and guests the account becomes the organizer first.
    out = AddCalendarGuests(Lib(), icloud, "", {"mailto:me@example.org"}, {"bob@example.com"}, false);
    // ORGANIZER has to come before the first ATTENDEE. If it were missing, find would return npos,
    // the largest value, and the comparison would fail as well.
    EXPECT_LT(out.find("ORGANIZER:mailto:me@example.org"), out.find("ATTENDEE"));
    EXPECT_EQ(Value(out, "SEQUENCE"), "1");
    // With no guests to add the text comes back identical, even though no account address is
    // given. The empty list is therefore settled before the organizer is checked.
    EXPECT_EQ(AddCalendarGuests(Lib(), google, "", {}, {}, false), google);

    struct TCase {
        std::string Name;
        std::function<void()> Action;
        std::string Error;
    };
    const std::string allDay =
        Crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:x\nBEGIN:VEVENT\nUID:a\nDTSTAMP:20240101T000000Z\n"
             "DTSTART;VALUE=DATE:20240306\nSUMMARY:Trip\nEND:VEVENT\nEND:VCALENDAR\n");
    // These variants each change one thing in a fixture that can be edited, so the refusal they
    // cause can be put down to that one thing.
    const std::string byDuration = Replace(icloud, "DTEND:20240307T093000Z", "DURATION:PT30M");
    const std::string twoDays = Replace(icloud, "DTEND:20240307T093000Z", "DTEND:20240308T093000Z");
    const std::string series =
        Replace(icloud, "DTEND:20240307T093000Z", "DTEND:20240307T093000Z\r\nRRULE:FREQ=DAILY");
    // "TZID=" is the form used on DTSTART and DTEND, while a VTIMEZONE names itself with "TZID:".
    // The event thus refers to a zone the object does not define.
    const std::string otherZone = Replace(google, "TZID=" + Zone(), "TZID=Mars/Olympus");
    // The sentences are part of the behaviour, as they tell the user what to do next. In the stale
    // move the caller believes in 13:00 to 14:00 while the event is at 14:00 to 15:00, so nothing
    // may be written. In the move past midnight, start 1400 plus 60 minutes gives 1460, beyond the
    // 1440 a day can hold.
    const TCase Cases[] = {
        {"all-day", [&] { UpdateSimpleCalendarEvent(Lib(), allDay, "T", Day(2024, 3, 6), 60, 120); },
         "Editing all-day events is not supported yet."},
        {"duration", [&] { UpdateSimpleCalendarEvent(Lib(), byDuration, "T", Day(2024, 3, 6), 60, 120); },
         "Editing events specified by duration is not supported yet."},
        {"multi-day",
         [&] { MoveSimpleCalendarEvent(Lib(), twoDays, dentistDay, dentistStart, 1440, dentistDay, 60); },
         "Editing multi-day events is not supported yet."},
        {"series", [&] { UpdateSimpleCalendarEvent(Lib(), series, "T", Day(2024, 3, 6), 60, 120); },
         "Editing or deleting recurring events is not supported yet."},
        {"series delete", [&] { CheckSimpleCalendarEvent(Lib(), series); },
         "Editing or deleting recurring events is not supported yet."},
        {"zone", [&] { UpdateSimpleCalendarEvent(Lib(), otherZone, "T", Day(2024, 3, 6), 60, 120); },
         "The event uses an unsupported time zone."},
        {"empty title", [&] { UpdateSimpleCalendarEvent(Lib(), google, " ", Day(2024, 3, 6), 60, 120); },
         "Invalid event details."},
        {"stale move",
         [&] { MoveSimpleCalendarEvent(Lib(), google, Day(2024, 3, 6), 780, 840, Day(2024, 3, 7), 60); },
         "The event time changed on the server. Refresh it and try again."},
        {"move past midnight",
         [&] { MoveSimpleCalendarEvent(Lib(), google, Day(2024, 3, 6), 840, 900, Day(2024, 3, 7), 1400); },
         "Invalid event time."},
        {"not text", [&] { CheckSimpleCalendarEvent(Lib(), "garbage"); },
         "The event contains invalid calendar data."},
        {"no event",
         [&] { CheckSimpleCalendarEvent(Lib(), Crlf("BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n")); },
         "This calendar item is not an event."},
        {"response word", [&] { SetCalendarResponse(Lib(), google, "me@example.org", "maybe"); },
         "Invalid invitation response."},
        {"no account", [&] { SetCalendarResponse(Lib(), google, "mailto:", "DECLINED"); },
         "The calendar account has no email address."},
        {"not invited", [&] { SetCalendarResponse(Lib(), icloud, "me@example.org", "DECLINED"); },
         "The account email is not listed as a participant in this invitation."},
        {"not organizer",
         [&] { AddCalendarGuests(Lib(), google, "", {"mailto:me@example.org"}, {"b@example.com"}, false); },
         "Only the event organizer can invite additional people."},
        {"no organizer address",
         [&] {
             // Ada's address lacks the "mailto:" prefix it has in the calls that succeed, and the
             // second entry has nothing after its prefix. This list is refused with its own
             // sentence, different from the one for an account that is not the organizer.
             AddCalendarGuests(Lib(), google, "", {"ada@example.com", "mailto:"}, {"b@example.com"}, false);
         },
         "The calendar server did not provide a usable organizer email address."},
        {"bad guest",
         [&] {
             // One entry must hold one address. Two of them joined by a comma are refused and not
             // split.
             AddCalendarGuests(Lib(), google, "", {"mailto:ada@example.com"},
                               {"b@example.com, c@example.com"}, false);
         },
         "Enter valid guest email addresses."},
        {"guests without organizer",
         [&] {
             // With ORGANIZER removed the guests remain, so somebody else may have invited them.
             // The account is then not made the organizer, unlike in the event above that had
             // neither.
             AddCalendarGuests(Lib(),
                               Replace(google, "ORGANIZER;CN=Ada Lovelace:mailto:ada@example.com\r\n", ""),
                               "", {"mailto:me@example.org"}, {"b@example.com"}, false);
         },
         "This event has guests but no organizer; refresh it before inviting people."},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(SentenceOf(C.Action), C.Error);
    }
}

// ---- Changing recurring events ----

TEST(WriteRecurringChanges, MovingAnInstanceWritesOneOverride)
{
    for (const std::string name :
         {"ical/google-weekly-override.ics", "ical/exchange-windows-zone.ics", "icloud-duration.ics"}) {
        SCOPED_TRACE(name);
        const std::string before = Fixture(name);
        const TInstance i = InstanceOf(before, 0);
        // A TDateTime counts days, so adding 1 gives the same time on the next day.
        const TDateTime target = i.Day + 1;
        const std::string once = Move(before, i, target, 13 * 60, 14 * 60 + 15);
        // The expectation is the original reading with the line of this one instance replaced. It
        // therefore also fails when a neighbouring instance moves, vanishes or appears twice.
        EXPECT_EQ(Lines(Read(once)),
                  WithInstance(before, i.Key, Stamp(target, 780) + " " + Stamp(target, 855) + " Moved"));
        ExpectKept(before, once, {"DTSTART", "DTEND", "SUMMARY"});
        // The override: a RECURRENCE-ID in the master's zone, UTC times, the master's SEQUENCE
        // plus one, no rule and no DURATION.
        std::string rid;
        // Finds the line that tells the override from the master, and the Value calls below use it
        // to look inside that event. The loop does not stop at the first hit, so in an object with
        // several overrides the checks look at the last one.
        for (const std::string &line : ContentLines(once))
            if (NameOf(line) == "RECURRENCE-ID")
                rid = line;
        ASSERT_FALSE(rid.empty());
        const std::string master = Value(before, "SEQUENCE");
        // A master without SEQUENCE gives the override 1; otherwise it gets the master's number
        // plus one, for example 4 after 3.
        EXPECT_EQ(Value(once, "SEQUENCE", rid), std::to_string(master.empty() ? 1 : std::stoi(master) + 1));
        EXPECT_TRUE(Fresh(Value(once, "DTSTAMP", rid)));
        EXPECT_TRUE(Fresh(Value(once, "LAST-MODIFIED", rid)));
        // An event may not have both DTEND and DURATION, so a DURATION copied from the master has
        // to go once the override has its own end.
        EXPECT_EQ(Value(once, "DURATION", rid), "");
        // An RRULE copied from the master would make the single override repeat.
        EXPECT_EQ(Value(once, "RRULE", rid), "");
        EXPECT_TRUE(EndsWith(Value(once, "DTSTART", rid), "Z"));

        // Moving it again rewrites that override.
        const TInstance moved = InstanceOf(once, 0).Key == i.Key ? InstanceOf(once, 0) : InstanceOf(once, 1);
        // The key belongs to the original slot and stays the same when the instance moves. Its
        // place in the list can change, as it may now come after its former neighbour, so it is
        // looked for at index 0 and then at 1.
        ASSERT_EQ(moved.Key, i.Key);
        const std::string twice = Move(once, moved, target + 1, 600, 630, "Again");
        EXPECT_EQ(
            Lines(Read(twice)),
            WithInstance(before, i.Key, Stamp(target + 1, 600) + " " + Stamp(target + 1, 630) + " Again"));
        // An equal number of events shows that the existing override was rewritten and that no
        // second one for the same key was added.
        EXPECT_EQ(Count(twice, "BEGIN:VEVENT"), Count(once, "BEGIN:VEVENT"));

        // Deleting one instance writes a cancelled override at its own time.
        const TInstance second = InstanceOf(before, 1);
        // The new time equals the old one. What makes this a deletion is the first of the two
        // flags at the end, which is false in the calls that move an instance.
        const std::string cancelled = ChangeRecurringOccurrence(
            Lib(), before, second.Occurrence.SeriesId, second.Key, second.Day, second.Start, second.End,
            second.Occurrence.Title, second.Day, second.Start, second.End, true, true);
        // The empty replacement means that the instance is missing from the reading while the
        // others remain.
        EXPECT_EQ(Lines(Read(cancelled)), WithInstance(before, second.Key, ""));
        EXPECT_EQ(Count(cancelled, "STATUS:CANCELLED"), 1);
    }
}

TEST(WriteRecurringChanges, OvernightInstancesKeepTheirEnd)
{
    const std::string before = Fixture("fastmail-overnight.ics");
    const TInstance i = InstanceOf(before, 2);
    ASSERT_EQ(i.Start, 22 * 60);
    // The instance runs from 22:00 to 02:00, but the view shows it cut at midnight. The caller
    // therefore passes 1440 as its end, and the writer has to find the real end by itself.
    ASSERT_EQ(i.End, 1440); // the first day's piece
    const std::string ends = Stamp(i.Day + 1, 120);

    const std::string answered =
        SetRecurringCalendarResponse(Lib(), before, i.Occurrence.SeriesId, i.Key, i.Day, i.Start, i.End,
                                     i.Occurrence.Title, "me@example.org", "Tentative");
    // Writing the override with the shown end would shorten the shift to two hours. Its end must
    // still be 02:00 on the following day.
    EXPECT_EQ(Lines(Read(answered)),
              WithInstance(before, i.Key, Stamp(i.Day, 1320) + " " + ends + " Night shift"));
    const std::vector<TCalendarOccurrence> mine = Read(answered, "me@example.org");
    int tentative = 0;
    // One instance was answered, so exactly one may carry the new status. The answer word was
    // given in mixed case and is stored in capitals.
    for (const auto &o : mine)
        tentative += o.ResponseStatus == "TENTATIVE" ? 1 : 0;
    EXPECT_EQ(tentative, 1);
    EXPECT_NE(before.find("PARTSTAT=NEEDS-ACTION"), std::string::npos);
    EXPECT_EQ(Count(answered, "SEQUENCE:4"), 2); // the master's, copied unchanged
    ExpectKept(before, answered, {"DTSTART", "DTEND"});

    // Moved by the view's rule (same shown length): the four hours stay.
    const std::string moved = Move(before, i, i.Day + 1, 21 * 60, 21 * 60 + (i.End - i.Start), "Night shift");
    // The shown length is 1440 - 1320 = 120 minutes, and the move asks for 21:00 to 23:00, which
    // is the same length. That is taken as a move without resizing, so the real 240 minutes apply
    // and the end is 01:00 one day later.
    EXPECT_EQ(
        Lines(Read(moved)),
        WithInstance(before, i.Key, Stamp(i.Day + 1, 1260) + " " + Stamp(i.Day + 2, 60) + " Night shift"));
    // A shorter length asked for is taken as asked.
    const std::string shorter = Move(before, i, i.Day, 1320, 1380, "Short");
    // 1320 to 1380 is 60 minutes, which differs from the 120 shown, so it counts as a new length
    // and the override ends at 23:00.
    EXPECT_EQ(Lines(Read(shorter)),
              WithInstance(before, i.Key, Stamp(i.Day, 1320) + " " + Stamp(i.Day, 1380) + " Short"));
}

TEST(WriteRecurringChanges, SeriesTimeChanges)
{
    // A series whose UNTIL is its last start keeps all its instances when moved later or earlier.
    const std::string until = LocalToUtcStamp(Day(2024, 3, 8), 540);
    const std::string before = Fixture("fastmail-until.ics", until);
    ASSERT_EQ(Read(before).size(), 5u);
    const TInstance i = InstanceOf(before, 1);
    // The old UNTIL is 09:00 on the last day. Moved to 11:00, the series would lose its last
    // instance unless UNTIL moves too; the second pair moves it to 07:00. The lengths differ as
    // well, 60 and 30 minutes.
    for (const auto &[start, end] : {std::pair{660, 720}, std::pair{420, 450}}) {
        // The call names the second instance, yet the change applies to the whole series. The old
        // times serve to verify that the caller saw the current state.
        const std::string out =
            UpdateRecurringCalendarSeries(Lib(), before, i.Occurrence.SeriesId, i.Key, i.Day, i.Start, i.End,
                                          "Review (new time)", start, end, Zone());
        std::vector<std::string> expected;
        for (int d = 4; d <= 8; ++d)
            expected.push_back(Stamp(Day(2024, 3, d), start) + " " + Stamp(Day(2024, 3, d), end) +
                               " Review (new time)");
        std::vector<std::string> got;
        for (const TCalendarOccurrence &o : Read(out))
            got.push_back(CalendarStampText(o.StartTime) + " " + CalendarStampText(o.EndTime) + " " +
                          o.Title);
        // The stamps start with year, month and day, so sorting them as text puts them in order of
        // time and the comparison does not depend on the order of reading.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(Value(out, "SEQUENCE"), "2");
        // The series must still start on 4 March and not on the day of the instance it was edited
        // from, or the earlier instance would be lost.
        EXPECT_NE(out.find("DTSTART;TZID=" + Zone() + ":20240304T"), std::string::npos);
        // RRULE is among the properties that may change, because UNTIL is part of it and has to
        // follow the new start.
        ExpectKept(before, out, {"DTSTART", "DTEND", "SUMMARY", "RRULE"});
    }

    // A series given by DURATION gets its new end as DTEND.
    const std::string run = Fixture("icloud-duration.ics");
    const TInstance r = InstanceOf(run, 0);
    const std::string out = UpdateRecurringCalendarSeries(Lib(), run, r.Occurrence.SeriesId, r.Key, r.Day,
                                                          r.Start, r.End, "Long run", 420, 540, Zone());
    // The master's own DURATION must be gone, since it cannot stand beside the new DTEND.
    EXPECT_EQ(Value(out, "DURATION"), "");
    const std::vector<std::string> lines = Lines(Read(out));
    ASSERT_EQ(lines.size(), 10u);
    // Two stamps of 19 characters and the space between them make 39, which leaves the title out.
    // The tenth instance shows that the new time holds to the end of the series.
    EXPECT_EQ(lines[9].substr(0, 39), Stamp(Day(2024, 3, 13), 420) + " " + Stamp(Day(2024, 3, 13), 540));
    EXPECT_EQ(Value(out, "SEQUENCE"), "1");
}

TEST(WriteRecurringChanges, RefusalsAndBadInput)
{
    const std::string google = Fixture("ical/google-weekly-override.ics");
    const std::string overnight = Fixture("fastmail-overnight.ics");
    const TInstance g = InstanceOf(google, 0);
    const TInstance n = InstanceOf(overnight, 0);
    const std::string uid = g.Occurrence.SeriesId;
    // Moves an instance onto its own time. That is a valid request, so a refusal comes from the
    // object and not from the arguments.
    const auto move = [&](const std::string &Text, const TInstance &I) {
        return Move(Text, I, I.Day, I.Start, I.End);
    };
    // Cuts the object before its second event. This leaves the zone and the master without the
    // closing END:VCALENDAR, which is added where the text is used.
    const std::string master = google.substr(0, google.find("BEGIN:VEVENT", google.find("END:VEVENT")));
    // The counterpart: everything before the first event, joined to everything from the second one
    // on, so the override stands without its master.
    const std::string overrideOnly = google.substr(0, google.find("BEGIN:VEVENT")) +
                                     google.substr(google.find("BEGIN:VEVENT", google.find("END:VEVENT")));
    // The 12 added to the end position are the ten characters of "END:VEVENT" and its CRLF, so the
    // copy can be inserted before another line as it is.
    const std::string firstEvent = google.substr(
        google.find("BEGIN:VEVENT"), google.find("END:VEVENT") + 12 - google.find("BEGIN:VEVENT"));
    const std::string twoMasters = Replace(google, "END:VCALENDAR", firstEvent + "END:VCALENDAR");
    const std::string unrelated =
        Replace(google, "END:VCALENDAR", Replace(firstEvent, uid, "other@google.com") + "END:VCALENDAR");
    const std::string futureRange = Replace(google, "RECURRENCE-ID;", "RECURRENCE-ID;RANGE=THISANDFUTURE;");
    // FOO-BAR is neither a standard property nor an X- name. The expected answer is a refusal, so
    // that a rewrite does not lose a line the user had; the unknown parameter below is treated the
    // same way.
    const std::string lossy = Replace(google, "TRANSP:OPAQUE", "TRANSP:OPAQUE\r\nFOO-BAR:unknown property");
    const std::string dropsParameter =
        Replace(google, "ORGANIZER;CN=Ada Lovelace:", "ORGANIZER;FOO=bar;CN=Ada Lovelace:");
    const std::string unknownZone = Replace(overnight, "TZID=" + Zone(), "TZID=Mars/Olympus");
    // Adding as many spaces as the limit allows puts the text over it whatever the size of the
    // fixture.
    const std::string huge = google + std::string(MaxCalendarObjectSize, ' ');
    struct TCase {
        std::string Name;
        std::function<void()> Action;
        std::string Error;
    };
    const TCase Cases[] = {
        {"stale instance",
         [&] {
             // The key is right but the start is 15 minutes off. The key alone is not enough: the
             // time the caller saw must match too.
             ChangeRecurringOccurrence(Lib(), google, uid, g.Key, g.Day, g.Start + 15, g.End, "T", g.Day, 60,
                                       120, false, true);
         },
         "The recurring event changed on the server. Refresh it and try again."},
        {"unknown key",
         [&] {
             // Here the time is right and the key belongs to no instance, so it cannot be matched
             // and the change stops.
             ChangeRecurringOccurrence(Lib(), google, uid, "12345", g.Day, g.Start, g.End, "T", g.Day, 60,
                                       120, false, true);
         },
         "The recurring occurrence could not be uniquely verified. Refresh the calendar."},
        {"no key", [&] { CheckRecurringOccurrence(Lib(), google, uid, "", g.Day, g.Start, g.End); },
         "Refresh this recurring event before changing it."},
        {"two masters", [&] { move(twoMasters, g); },
         "The recurring occurrence could not be uniquely verified. Refresh the calendar."},
        {"override without master",
         [&] {
             // An override on its own can still be read, and InstanceOf finds it. Changing it
             // needs the master, so it is refused at that point.
             const TInstance o = InstanceOf(overrideOnly, 0);
             move(overrideOnly, o);
         },
         "The recurring series cannot be uniquely verified."},
        {"unrelated", [&] { move(unrelated, g); },
         "This calendar resource contains unrelated events and cannot be changed safely."},
        {"future range", [&] { move(futureRange, g); },
         "This series has a future-range exception and cannot be changed safely."},
        {"unknown property", [&] { move(lossy, g); }, "The event contains invalid calendar data."},
        {"unknown parameter", [&] { move(dropsParameter, g); }, "The event contains invalid calendar data."},
        {"unknown zone",
         [&] {
             CheckRecurringOccurrence(Lib(), unknownZone, n.Occurrence.SeriesId, n.Key, n.Day, n.Start,
                                      n.End);
         },
         "Unsupported calendar time zone: Mars/Olympus"},
        {"over 32 MiB", [&] { move(huge, g); }, "The event contains invalid calendar data."},
        {"invalid details", [&] { Move(google, g, g.Day, 600, 600); }, "Invalid event details."},
        {"answer word",
         [&] {
             SetRecurringCalendarResponse(Lib(), google, uid, g.Key, g.Day, g.Start, g.End, "T",
                                          "me@example.org", "yes");
         },
         "Invalid invitation response."},
        {"answer key",
         [&] {
             SetRecurringCalendarResponse(Lib(), google, uid, "x", g.Day, g.Start, g.End, "T",
                                          "me@example.org", "accepted");
         },
         "The recurring invitation cannot be identified."},
        {"answer stranger",
         [&] {
             SetRecurringCalendarResponse(Lib(), google, uid, g.Key, g.Day, g.Start, g.End, "T",
                                          "zed@example.org", "accepted");
         },
         "The account is not listed on this recurring invitation."},
        {"series with override",
         [&] {
             // Changing the time of a whole series requires an object with one event. An existing
             // override is tied to an original start that would no longer exist.
             UpdateRecurringCalendarSeries(Lib(), google, uid, g.Key, g.Day, g.Start, g.End, "T", 60, 120,
                                           "Europe/Berlin");
         },
         "This event contains more than one component."},
        {"series with exdate",
         [&] {
             // Without the override the object has one event, so this row gets past the check
             // above and reaches the one on the repeat pattern.
             UpdateRecurringCalendarSeries(Lib(), master + "END:VCALENDAR\r\n", uid, g.Key, g.Day, g.Start,
                                           g.End, "T", 60, 120, "Europe/Berlin");
         },
         "This series has a complex repeat pattern. Edit it in the calendar provider."},
        {"series by hour",
         [&] {
             // BYHOUR fixes the hour inside the rule, so a new DTSTART alone would not move the
             // instances.
             const std::string text = Replace(overnight, "COUNT=7", "COUNT=7;BYHOUR=22");
             UpdateRecurringCalendarSeries(Lib(), text, n.Occurrence.SeriesId, n.Key, n.Day, n.Start, n.End,
                                           "T", 60, 120, Zone());
         },
         "This series has a time-specific repeat pattern. Edit it in the calendar provider."},
        {"series elsewhere",
         [&] {
             UpdateRecurringCalendarSeries(Lib(), overnight, n.Occurrence.SeriesId, n.Key, n.Day, n.Start,
                                           n.End, "T", 60, 120, "Asia/Tokyo");
         },
         "This series uses a different time zone. Edit it in the calendar provider to preserve its "
         "schedule."},
        {"series floating",
         [&] {
             // Without TZID the times are floating. The instance is read again from the changed
             // text, so that the request fits it and the zone is what gets refused.
             const std::string text = Replace(overnight, ";TZID=" + Zone(), "");
             const TInstance f = InstanceOf(text, 0);
             UpdateRecurringCalendarSeries(Lib(), text, f.Occurrence.SeriesId, f.Key, f.Day, f.Start, f.End,
                                           "T", 60, 120, Zone());
         },
         "This series uses a different or floating time zone. Edit it in the calendar provider."},
        {"series overnight",
         [&] {
             // The zone matches this time, so the request gets as far as the check on length,
             // where 22:00 to 02:00 spans two days.
             UpdateRecurringCalendarSeries(Lib(), overnight, n.Occurrence.SeriesId, n.Key, n.Day, n.Start,
                                           n.End, "T", 60, 120, Zone());
         },
         "Editing multi-day recurring series is not supported yet."},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(SentenceOf(C.Action), C.Error);
    }
}

TEST(WriteRecurringChanges, OddButReadableObjectsChangeCorrectly)
{
    const std::string overnight = Fixture("fastmail-overnight.ics");
    // A master with RDATEs only; an EXDATE written in another zone; a folded line cut inside
    // a UTF-8 character; a ten-megabyte description.
    const std::string rdates = Replace(overnight, "RRULE:FREQ=DAILY;COUNT=7",
                                       "RDATE;TZID=" + Zone() + ":20240306T220000,20240308T220000");
    // Tokyo (UTC+9 all year) wall-clock time of the local 22:00 instance on 7 March.
    const std::string tokyo = UtcStamp(LocalToUtcSeconds(Day(2024, 3, 7), 1320) + 9 * 3600).substr(0, 15);
    // In Berlin 22:00 on 7 March is 21:00 UTC and 06:00 on 8 March in Tokyo. The exception carries
    // another date and hour than the instance, so it has to be matched as a moment and not as
    // text.
    const std::string exdate = Replace(overnight, "RRULE:FREQ=DAILY;COUNT=7",
                                       "RRULE:FREQ=DAILY;COUNT=7\r\nEXDATE;TZID=Asia/Tokyo:" + tokyo);
    // The first octet of "é" ends one line and the second starts the next. Lines must be joined as
    // octets before they are read as UTF-8.
    const std::string cutInside =
        Replace(overnight, "SUMMARY:Night shift", "SUMMARY:Night shift \xc3\r\n \xa9t\xc3\xa9");
    std::string description = "DESCRIPTION:";
    // Each round adds 70 letters and a fold, so the whole is 910,000 letters over 13,000 lines,
    // with "end" on a last one.
    for (int i = 0; i < 13000; ++i)
        description += std::string(70, 'd') + "\r\n ";
    const std::string longText =
        Replace(overnight, "SUMMARY:Night shift", "SUMMARY:Night shift\r\n" + description + "end");
    for (const std::string *text : {&rdates, &exdate, &cutInside, &longText}) {
        // The trace is cut to 2000 characters, since one of the texts is close to a megabyte long.
        SCOPED_TRACE(text->substr(0, 2000));
        const TInstance i = InstanceOf(*text, 1);
        // A length other than the shown one, so that the end is the one asked for.
        const int end = 600 + (i.End - i.Start) + 15;
        // The shown length is 120 minutes, so the end is 600 + 135 = 735. Asking for exactly 120
        // would bring back the full four hours, as in the overnight test.
        const std::string out = Move(*text, i, i.Day, 600, end, i.Occurrence.Title);
        EXPECT_EQ(Lines(Read(out)),
                  WithInstance(*text, i.Key,
                               Stamp(i.Day, 600) + " " + Stamp(i.Day, end) + " " + i.Occurrence.Title));
        ExpectKept(*text, out, {"DTSTART", "DTEND"});
    }
    EXPECT_EQ(Read(cutInside).at(0).Title, "Night shift \xc3\xa9t\xc3\xa9");
    // The same description on one unfolded line.
    const std::string unfolded =
        Replace(overnight, "SUMMARY:Night shift",
                "SUMMARY:Night shift\r\nDESCRIPTION:" + std::string(70 * 13000, 'd') + "end");
    // The instance comes from the short fixture. A description changes neither key nor times, so
    // it fits the long text too, and also the one below that the reader refuses.
    const TInstance i = InstanceOf(overnight, 1);
    const std::string out = Move(unfolded, i, i.Day, 600, 660, i.Occurrence.Title);
    EXPECT_EQ(Lines(Read(out)),
              WithInstance(overnight, i.Key, Stamp(i.Day, 600) + " " + Stamp(i.Day, 660) + " Night shift"));
    // 70 * 13000 letters and the three of "end": the override must not cost the description any of
    // its 910,003 characters.
    EXPECT_EQ(Read(out).at(0).Description.size(), 70u * 13000 + 3);
    // Ten megabytes on one line are refused as the reader refuses them.
    const std::string huge =
        Replace(overnight, "SUMMARY:Night shift",
                "SUMMARY:Night shift\r\nDESCRIPTION:" + std::string(10 * 1024 * 1024, 'd'));
    EXPECT_EQ(SentenceOf([&] { Move(huge, i, i.Day, 600, 660); }),
              "The event contains invalid calendar data.");
    // The rule gives seven instances and the exception removes one, which shows that the Tokyo
    // time was matched.
    EXPECT_EQ(Read(exdate).size(), 6u);
}

} // namespace
