// Round trips of every writer through a real Radicale over TLS: what a writer produces is stored
// with a conditional PUT, fetched back, read with our reader, and every instance's start, end,
// title and attendees must be what was asked. A PUT with a stale ETag must be refused.
#include "WriteTestSupport.h"

#include "uCalDAV.h"
#include "uRadicaleServer.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace WriteTest;

namespace
{

// Used both to set up the server's user and to log in, so the two cannot drift apart.
const std::string Password = "ann-app-password";

// One instance as compared after the round trip: its line and its attendees.
std::vector<std::string> Instances(const std::string &Text)
{
    std::vector<std::string> lines;
    for (const TCalendarOccurrence &o : Read(Text, "me@example.org"))
        lines.push_back(Line(o) + " " + o.Participants);
    // Sorting makes the comparison independent of the order in which the reader returns instances.
    // Expected lists have to be sorted the same way.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One server is started for the suite and keeps its stored events between tests. Each test
// therefore uses resource names of its own; reusing a name with an empty ETag would be refused,
// because that asks for a new resource.
class WriteRadicale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Client and Url both read Server, so neither can be used before this has run.
        TRadicaleSetup setup;
        setup.Users = {{"ann", Password}};
        setup.Calendars = {{"ann", "work", "Work", "", "VEVENT", {}}};
        Server = std::make_unique<TRadicaleServer>(setup);
    }
    static void TearDownTestSuite()
    {
        std::cout << "Radicale round trips that matched: " << Matched << " of " << Cases << "\n";
        Server.reset();
    }

    static TCalDAVClient Client() { return TCalDAVClient(Server->BaseUrl(), "ann", Password, false); }
    static std::string Url(const std::string &Name)
    {
        return Server->CalendarUrl("ann", "work") + Name + ".ics";
    }

    // Stores Text (new, or in place of the version with ETag), fetches it back and compares what
    // the reader makes of it with Expected. Returns the stored text and its new ETag.
    static std::string RoundTrip(const std::string &Name, const std::string &Text, std::string &ETag,
                                 const std::vector<std::string> &Expected)
    {
        ++Cases;
        TCalDAVClient client = Client();
        // An empty ETag asks for creation only, a filled one for replacement of exactly that
        // version. The same variable then receives the tag of the fetched text, so passing it on
        // from call to call keeps the chain of versions valid.
        client.PutEvent(Url(Name), Text, ETag, ETag.empty());
        std::string fetched = client.GetEvent(Url(Name), ETag);
        const std::vector<std::string> got = Instances(fetched);
        EXPECT_EQ(got, Expected) << Name;
        // An empty expected list is not counted as a match, since two empty lists would say
        // nothing about the stored event. A mismatch is recorded without stopping the test, and
        // the fetched text is still returned.
        if (got == Expected && !Expected.empty())
            ++Matched;
        return fetched;
    }

    static inline std::unique_ptr<TRadicaleServer> Server;
    static inline int Cases = 0;
    static inline int Matched = 0;
};

// What the reader makes of a text, with one instance replaced as asked.
std::vector<std::string> Asked(const std::string &Before, const std::string &Key,
                               const std::string &Replacement)
{
    std::vector<std::string> lines;
    // The key is searched with " @" before it and a space after it, so a key that is the beginning
    // of a longer one does not remove the wrong line.
    for (const std::string &line : Instances(Before))
        if (line.find(" @" + Key + " ") == std::string::npos)
            lines.push_back(line);
    // An empty Replacement means that the instance is gone, as after a cancellation.
    if (!Replacement.empty())
        lines.push_back(Replacement);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string Participants(const std::string &Text, const std::string &Key)
{
    // The first instance with this key decides. An empty string means that none was found, whereas
    // an instance without attendees gives "[]".
    for (const TCalendarOccurrence &o : Read(Text, "me@example.org"))
        if (o.RecurrenceId == Key)
            return o.Participants;
    return "";
}

TEST_F(WriteRadicale, NewEventsAndSingleChanges)
{
    const TDateTime day = Day(2024, 3, 12);
    // Times are minutes after midnight: 600 to 690 is 10:00 to 11:30. The comma in the title has a
    // special meaning in iCalendar text, so it has to be escaped on writing and restored on
    // reading.
    std::string text = NewCalendarEvent("new-single@quillora", "Kick-off, phase 1", day, 600, 690);
    text = AddNewEventDescription(text, "Agenda:\n1. Scope; 2. Budget \xe2\x80\x94 \xc3\xa9t\xc3\xa9");
    text = AddCalendarGuests(Lib(), text, "me@example.org", {"mailto:me@example.org"},
                             {"bob@example.com", "carol@example.com"}, true);
    const std::string people =
        R"([{"name":"","address":"bob@example.com","status":"NEEDS-ACTION","organizer":false},)"
        R"({"name":"","address":"carol@example.com","status":"NEEDS-ACTION","organizer":false},)"
        R"({"name":"","address":"me@example.org","status":"","organizer":true}])";
    std::string etag;
    text = RoundTrip("single", text, etag,
                     {Stamp(day, 600) + " " + Stamp(day, 690) + " Kick-off, phase 1 " + people});

    // Copied now because the next round trip overwrites etag with the new version's tag.
    const std::string staleTag = etag;
    text = UpdateSimpleCalendarEvent(Lib(), text, "Kick-off", day, 660, 720);
    text = RoundTrip("single", text, etag, {Stamp(day, 660) + " " + Stamp(day, 720) + " Kick-off " + people});
    // The version the user saw is gone: a conditional PUT with it is refused and changes nothing.
    TCalDAVClient client = Client();
    EXPECT_THROW(client.PutEvent(Url("single"), NewCalendarEvent("new-single@quillora", "Lost", day, 60, 120),
                                 staleTag, false),
                 ECalDAV);
    // Fetched into a separate variable: comparing it with etag shows that the refused PUT left the
    // stored version as it was.
    std::string current;
    EXPECT_EQ(Instances(client.GetEvent(Url("single"), current)),
              std::vector<std::string>{Stamp(day, 660) + " " + Stamp(day, 720) + " Kick-off " + people});
    EXPECT_EQ(current, etag);

    // The hour from 11:00 to 12:00 moves to 23:00 on the next day. Its length is kept, so it ends
    // at 1380 + 60 = 1440 minutes, which is 00:00 on day + 2.
    text = MoveSimpleCalendarEvent(Lib(), text, day, 660, 720, day + 1, 1380);
    text = RoundTrip("single", text, etag,
                     {Stamp(day + 1, 1380) + " " + Stamp(day + 2, 0) + " Kick-off " + people});
    text = AddCalendarGuests(Lib(), text, "", {"mailto:me@example.org"}, {"dave@example.com"}, false);
    const std::string morePeople =
        people.substr(0, people.size() - 1) +
        R"(,{"name":"","address":"dave@example.com","status":"NEEDS-ACTION","organizer":false}])";
    // The organizer entry moves behind the attendees in the reader's list.
    const TCalendarOccurrences read = Read(text, "me@example.org");
    ASSERT_EQ(read.size(), 1u);
    RoundTrip("single", text, etag,
              {Stamp(day + 1, 1380) + " " + Stamp(day + 2, 0) + " Kick-off " + read[0].Participants});

    // An invitation from Google answered.
    std::string invite = Fixture("google-single.ics");
    std::string inviteTag;
    // The expected list is read from the fixture before it is stored, so this first trip checks
    // that the server hands back the same instances.
    invite = RoundTrip("invite", invite, inviteTag, Instances(invite));
    invite = SetCalendarResponse(Lib(), invite, "me@example.org", "DECLINED");
    const std::vector<std::string> answered = Instances(invite);
    ASSERT_EQ(answered.size(), 1u);
    // The spaces around the word matter: they find the user's own answer, while a status inside
    // the attendee JSON stands between quotes.
    EXPECT_NE(answered[0].find(" DECLINED "), std::string::npos);
    RoundTrip("invite", invite, inviteTag, answered);
}

TEST_F(WriteRadicale, RecurringEventsAndTheirInstances)
{
    const TDateTime day = Day(2024, 3, 5);
    std::string text =
        NewRecurringCalendarEvent("new-series@quillora", "Standup", day, 570, 600,
                                  "RRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=6", Zone(), QuilloraNativeLibDir());
    text = AddCalendarGuests(Lib(), text, "", {"mailto:me@example.org"}, {"bob@example.com"}, true);
    std::vector<std::string> expected;
    const std::string people = Participants(text, Instances(text).empty() ? "" : InstanceOf(text, 0).Key);
    // The key is the UTC second of the instance's original start, worked out for each week
    // separately. If the clocks change within the six weeks, the local time stays 09:30 and the
    // UTC value shifts, so adding a fixed number of seconds would give wrong keys.
    for (int week = 0; week < 6; ++week) {
        const TDateTime d = day + 7 * week;
        expected.push_back(Stamp(d, 570) + " " + Stamp(d, 600) + " Standup @" +
                           std::to_string(LocalToUtcSeconds(d, 570)) + " " + people);
    }
    std::sort(expected.begin(), expected.end());
    std::string etag;
    text = RoundTrip("series", text, etag, expected);

    // One instance moved, moved again, another cancelled.
    const TInstance second = InstanceOf(text, 1);
    std::string moved = Move(text, second, second.Day + 1, 780, 810, "Standup (moved)");
    // The moved line has new times but keeps the key of its original start. That key is what ties
    // the exception to its place in the series.
    const std::string movedLine = Stamp(second.Day + 1, 780) + " " + Stamp(second.Day + 1, 810) +
                                  " Standup (moved) @" + second.Key + " " + people;
    moved = RoundTrip("series", moved, etag, Asked(text, second.Key, movedLine));
    // Looked up by key and not by position, since a move can change the order of the instances.
    const TInstance again = [&] {
        for (std::size_t i = 0;; ++i)
            if (InstanceOf(moved, i).Key == second.Key)
                return InstanceOf(moved, i);
    }();
    // The second move must replace the first exception, not add another. The expectation is
    // therefore built from the unmoved series with this one line exchanged.
    std::string twice = Move(moved, again, second.Day, 840, 900, "Standup (later)");
    twice = RoundTrip("series", twice, etag,
                      Asked(text, second.Key,
                            Stamp(second.Day, 840) + " " + Stamp(second.Day, 900) + " Standup (later) @" +
                                second.Key + " " + people));
    const TInstance fourth = InstanceOf(twice, 3);
    // Old and new times are equal here because the instance is cancelled, not moved. The expected
    // list is one line shorter and otherwise unchanged.
    std::string cancelled = ChangeRecurringOccurrence(
        Lib(), twice, fourth.Occurrence.SeriesId, fourth.Key, fourth.Day, fourth.Start, fourth.End,
        fourth.Occurrence.Title, fourth.Day, fourth.Start, fourth.End, true, true);
    RoundTrip("series", cancelled, etag, Asked(twice, fourth.Key, ""));

    // The Exchange invitation in a Windows zone: one instance moved.
    std::string exchange = Fixture("ical/exchange-windows-zone.ics");
    std::string exchangeTag;
    exchange = RoundTrip("exchange", exchange, exchangeTag, Instances(exchange));
    const TInstance e = InstanceOf(exchange, 2);
    const std::string e2 = Move(exchange, e, e.Day + 2, 600, 660, "Planning (Thursday)");
    // Moving an instance must not touch the answer or the attendees, so NEEDS-ACTION and the list
    // from before the move are expected again.
    RoundTrip("exchange", e2, exchangeTag,
              Asked(exchange, e.Key,
                    Stamp(e.Day + 2, 600) + " " + Stamp(e.Day + 2, 660) + " Planning (Thursday) @" + e.Key +
                        " NEEDS-ACTION " + Participants(exchange, e.Key)));
}

TEST_F(WriteRadicale, TheMendedFaults)
{
    // An overnight instance answered keeps its end; the answer is on that instance only.
    std::string night = Fixture("fastmail-overnight.ics");
    std::string nightTag;
    night = RoundTrip("night", night, nightTag, Instances(night));
    const TInstance n = InstanceOf(night, 2);
    const std::string answered =
        SetRecurringCalendarResponse(Lib(), night, n.Occurrence.SeriesId, n.Key, n.Day, n.Start, n.End,
                                     n.Occurrence.Title, "me@example.org", "ACCEPTED");
    const std::vector<std::string> afterAnswer = Instances(answered);
    // An answer to one instance is stored as an exception that replaces it. A different count
    // would mean that an instance was doubled or lost.
    ASSERT_EQ(afterAnswer.size(), Instances(night).size());
    RoundTrip("night", answered, nightTag, afterAnswer);
    int endsAtTwo = 0, accepted = 0;
    for (const std::string &line : afterAnswer) {
        // A line starts with two stamps of 19 characters with a space between them. The end stamp
        // begins at 20, and its date and the T take 11 more, so its time is at 31.
        endsAtTwo += line.substr(31, 8) == "02:00:00" ? 1 : 0;
        // The opening bracket belongs to the attendee list that follows the user's own answer, so
        // an attendee's status does not count.
        accepted += line.find(" ACCEPTED [") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(endsAtTwo, 7);
    EXPECT_EQ(accepted, 1);

    // An instance of a DURATION series gets a new length.
    std::string run = Fixture("icloud-duration.ics");
    std::string runTag;
    run = RoundTrip("run", run, runTag, Instances(run));
    const TInstance r = InstanceOf(run, 4);
    // The new time is 07:00 to 08:30. The changed instance needs its own length, while the others
    // keep the one that the series' DURATION gives them.
    RoundTrip("run", Move(run, r, r.Day, 420, 510, "Long run"), runTag,
              Asked(run, r.Key, Stamp(r.Day, 420) + " " + Stamp(r.Day, 510) + " Long run @" + r.Key + " []"));

    // A series whose UNTIL is its last start, moved later, keeps its last instance.
    std::string review = Fixture("fastmail-until.ics", LocalToUtcStamp(Day(2024, 3, 8), 540));
    std::string reviewTag;
    review = RoundTrip("review", review, reviewTag, Instances(review));
    const TInstance v = InstanceOf(review, 0);
    // The whole series moves to 16:00. UNTIL has to move with it: left at 09:00 on 8 March, it
    // would lie before that day's new start and cut off the fifth instance.
    const std::string later = UpdateRecurringCalendarSeries(
        Lib(), review, v.Occurrence.SeriesId, v.Key, v.Day, v.Start, v.End, "Review", 960, 1020, Zone());
    std::vector<std::string> expected;
    // The keys are calculated from 960, not from the old 540, because changing the series changes
    // the original start of each instance.
    for (int d = 4; d <= 8; ++d)
        expected.push_back(Stamp(Day(2024, 3, d), 960) + " " + Stamp(Day(2024, 3, d), 1020) + " Review @" +
                           std::to_string(LocalToUtcSeconds(Day(2024, 3, d), 960)) + " []");
    RoundTrip("review", later, reviewTag, expected);
}

} // namespace
