/*
 * Checks how iCalendar text becomes a list of tasks: which fields are filled in, which resources
 * are refused and with what sentence, and how due dates are read. Small builders wrap task bodies
 * in a calendar, and the result goes through ParseIcalTasks with the shared libical binding.
 * Successful input is compared field by field, refused input by the text of its exception.
 * SetTaskDue is also called directly, for the rules on due text. The pinned-zone test depends on
 * TZ, because a UTC due date is placed on the local day.
 */
#include "IcalTestSupport.h"

#include "uTaskData.h"

#include <gtest/gtest.h>

using namespace IcalTest;

namespace
{

// Body has to end with a line break, or END:VCALENDAR would be glued to its last line. Crlf is
// applied to the joined text, so test bodies can use plain \n.
std::string Tasks(const std::string &Body)
{
    return Crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Zoho//EN\n" + Body + "END:VCALENDAR\n");
}

TTaskItems Parse(const std::string &Data)
{
    return ParseIcalTasks(Data, "https://calendar.zoho.com/caldav/abc/tasks/", "Tasks", "me@zoho.com",
                          &Lib());
}

// Gives the message of the exception, or "(no error)" if parsing succeeds, so unexpected success
// shows up as a wrong sentence. Passing nullptr for L stands for a missing parser.
std::string ParseError(const std::string &Data, const TIcalLibrary *L = &Lib())
{
    try {
        ParseIcalTasks(Data, "list", "List", "me", L);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no error)";
}

std::string ManyTasks(int Count)
{
    std::string body;
    // With a five-digit number a task takes 46 bytes, so 48 per task spares the string from
    // growing again and again.
    body.reserve(std::size_t(Count) * 48);
    for (int i = 0; i < Count; ++i)
        body += "BEGIN:VTODO\nUID:t" + std::to_string(i) + "\nSUMMARY:Task\nEND:VTODO\n";
    return Tasks(body);
}

} // namespace

TEST(IcalTasks, FieldsOfEachTask)
{
    const auto tasks =
        Parse(Tasks("BEGIN:VTODO\nUID:date-due\nSUMMARY:File taxes\nDESCRIPTION:Forms\\, receipts\n"
                    "DUE;VALUE=DATE:20240305\nSTATUS:NEEDS-ACTION\nEND:VTODO\n"
                    "BEGIN:VTODO\nUID:timed-due\nSUMMARY:Call\nDUE;TZID=Europe/Berlin:20240305T173000\n"
                    "STATUS:completed\nEND:VTODO\n"
                    "BEGIN:VTODO\nUID:utc-due\nDUE:20240306T080000Z\nEND:VTODO\n"
                    "BEGIN:VEVENT\nUID:not-a-task\nDTSTART:20240305T080000Z\nEND:VEVENT\n"));
    // Three, not four: the VEVENT in the same calendar is passed over without an error.
    ASSERT_EQ(tasks.size(), 3u);
    const TTaskItem &a = tasks[0];
    EXPECT_EQ(a.Provider, tpCalDAV);
    EXPECT_EQ(a.ListId, "https://calendar.zoho.com/caldav/abc/tasks/");
    EXPECT_EQ(a.ListName, "Tasks");
    EXPECT_EQ(a.Account, "me@zoho.com");
    EXPECT_EQ(a.Id, "date-due");
    EXPECT_EQ(a.Title, "File taxes");
    // The backslash before the comma is iCalendar escaping and must not reach the notes.
    EXPECT_EQ(a.Notes, "Forms, receipts");
    EXPECT_EQ(a.NotesFormat, "text");
    EXPECT_EQ(a.Status, "NEEDS-ACTION");
    EXPECT_FALSE(a.Completed);
    EXPECT_TRUE(a.HasDue);
    EXPECT_FALSE(a.DueHasTime);
    EXPECT_EQ(a.DueText, "2024-03-05");
    EXPECT_EQ(a.DueTimeZone, "");
    EXPECT_EQ(a.DueDate, EncodeDate(2024, 3, 5));
    EXPECT_TRUE(a.ParentId.empty() && a.Position.empty() && a.CompletedAt.empty() && a.Updated.empty() &&
                a.WebLink.empty() && !a.Deleted);

    const TTaskItem &b = tasks[1];
    EXPECT_EQ(b.DueText, "2024-03-05T17:30:00");
    EXPECT_EQ(b.DueTimeZone, "Europe/Berlin");
    EXPECT_TRUE(b.DueHasTime);
    EXPECT_EQ(b.DueDate, EncodeDate(2024, 3, 5)); // the time stays in the text only
    // The input says "completed" in lower case; the status is stored in upper case.
    EXPECT_EQ(b.Status, "COMPLETED");
    EXPECT_TRUE(b.Completed);

    const TTaskItem &c = tasks[2];
    EXPECT_EQ(c.Title, ""); // no placeholder for tasks
    EXPECT_EQ(c.Status, "");
    EXPECT_FALSE(c.Completed);
    // A UTC due keeps its mark (New York: 03:00 the same day).
    EXPECT_EQ(c.DueText, "2024-03-06T08:00:00Z");
    EXPECT_EQ(c.DueTimeZone, "UTC");
    EXPECT_TRUE(c.DueHasTime);
    // 08:00 UTC is still 6 March from UTC-8 up to just below UTC+16, so nearly any pinned zone
    // gives this day.
    EXPECT_EQ(c.DueDate, EncodeDate(2024, 3, 6));
}

TEST(IcalTasks, ACompletionDateMarksTheTaskDone)
{
    const auto tasks =
        Parse(Tasks("BEGIN:VTODO\nUID:done\nCOMPLETED:20261227T170000Z\nEND:VTODO\n"
                    "BEGIN:VTODO\nUID:done-too\nSTATUS:NEEDS-ACTION\nCOMPLETED:20260101T000000Z\n"
                    "END:VTODO\nBEGIN:VTODO\nUID:open\nEND:VTODO\n"));
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].CompletedAt, "2026-12-27T17:00:00Z");
    EXPECT_TRUE(tasks[0].Completed);
    EXPECT_EQ(tasks[1].CompletedAt, "2026-01-01T00:00:00Z");
    EXPECT_TRUE(tasks[1].Completed);
    // The completion date alone sets Completed. The status keeps what the server sent, even where
    // the two disagree.
    EXPECT_EQ(tasks[1].Status, "NEEDS-ACTION");
    EXPECT_EQ(tasks[2].CompletedAt, "");
    EXPECT_FALSE(tasks[2].Completed);
}

// Run in several pinned zones: a UTC due falls on the local day of its instant; a due in a named
// zone, or in a zone nobody knows, keeps its own day and zone name.
TEST(PinnedZoneTasks, AUtcDueFallsOnTheLocalDay)
{
    const char *zone = std::getenv("TZ");
    ASSERT_NE(zone, nullptr);
    // 03:00 UTC on the 28th is 22:00 on the 27th in New York, but 04:00 in Berlin, 08:30 in
    // Kolkata and 03:00 in Monrovia on the 28th.
    const std::pair<std::string, int> localDays[] = {
        {"America/New_York", 27}, {"Europe/Berlin", 28}, {"Asia/Kolkata", 28}, {"Africa/Monrovia", 28}};
    // No month has a day 0, so it marks a zone without a row, and the test fails instead of
    // comparing against a made-up day.
    int expected = 0;
    for (const auto &[name, day] : localDays)
        if (name == zone)
            expected = day;
    ASSERT_NE(expected, 0) << "no expectation for " << zone;
    const auto tasks =
        Parse(Tasks("BEGIN:VTODO\nUID:late\nDUE:20261228T030000Z\nEND:VTODO\n"
                    "BEGIN:VTODO\nUID:named\nDUE;TZID=Asia/Tokyo:20261228T030000\nEND:VTODO\n"
                    "BEGIN:VTODO\nUID:unknown\nDUE;TZID=Mars/Olympus_Mons:20261228T030000\nEND:VTODO\n"));
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].DueText, "2026-12-28T03:00:00Z");
    EXPECT_EQ(tasks[0].DueDate, EncodeDate(2026, 12, expected));
    EXPECT_EQ(tasks[1].DueText, "2026-12-28T03:00:00");
    EXPECT_EQ(tasks[1].DueTimeZone, "Asia/Tokyo");
    // 03:00 in Tokyo is 18:00 UTC on the 27th, so converting this due to local time would give the
    // 27th in New York, Berlin and Monrovia. The 28th shows that the written day is kept.
    EXPECT_EQ(tasks[1].DueDate, EncodeDate(2026, 12, 28));
    EXPECT_EQ(tasks[2].DueTimeZone, "Mars/Olympus_Mons");
    EXPECT_EQ(tasks[2].DueDate, EncodeDate(2026, 12, 28));
}

TEST(IcalTasks, RefusedResources)
{
    // The rows fail at different stages: text that does not begin as a calendar, a calendar cut
    // off in the middle, a task without UID, and dates that do not exist, such as month 13 or 30
    // February.
    struct {
        std::string Data;
        const char *Sentence;
    } cases[] = {
        {"", "The server returned invalid task data."},
        {"<html>error</html>", "The server returned invalid task data."},
        {"x" + Tasks(""), "The server returned invalid task data."},
        {"BEGIN:VCALENDAR\r\nBEGIN:VTO", "Unable to parse task data."},
        {Tasks("BEGIN:VTODO\nSUMMARY:No id\nEND:VTODO\n"), "The server returned a task without an ID."},
        {Tasks("BEGIN:VTODO\nUID:x\nDUE;VALUE=DATE:20241340\nEND:VTODO\n"), "Invalid task due date."},
        {Tasks("BEGIN:VTODO\nUID:x\nDUE:20240230T100000\nEND:VTODO\n"), "Invalid task due date."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseError(c.Data), c.Sentence) << c.Data;
    EXPECT_EQ(ParseError(Tasks(""), nullptr), "Calendar parser is unavailable.");

    std::string huge = Tasks("BEGIN:VTODO\nUID:x\nEND:VTODO\n");
    // Pads a valid calendar with spaces to one byte over the limit, so its size is what gets it
    // refused.
    huge.resize(MaxTaskResourceBytes + 1, ' ');
    EXPECT_EQ(ParseError(huge), "The server returned invalid task data.");
}

// The shapes that crash or stall libical are refused before it reads them, as for events.
TEST(IcalTasks, HostileShapesAreRefusedBeforeLibicalReadsThem)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "BEGIN:VTODO\n";
    // This sentence says "calendar data" where the checks above say "task data", which shows which
    // of them turned the input down.
    const std::string refused = "The server returned invalid calendar data.";
    EXPECT_EQ(ParseError(Tasks(deep)), refused);
    EXPECT_EQ(ParseError(Tasks("BEGIN:VTODO\nUID:x\nDESCRIPTION:" + std::string(10 * 1024 * 1024, 'a') +
                               "\nEND:VTODO\n")),
              refused);
    EXPECT_EQ(ParseError(Tasks("BEGIN:VTIMEZONE\nTZID:X\nBEGIN:STANDARD\nDTSTART:20200101T000000\n"
                               "RRULE:FREQ=MINUTELY\nTZOFFSETFROM:+0000\nTZOFFSETTO:+0100\nEND:STANDARD\n"
                               "END:VTIMEZONE\nBEGIN:VTODO\nUID:x\nEND:VTODO\n")),
              refused);
    // A folded line and invalid UTF-8 are read as they are meant.
    const TTaskItems tasks = Parse(Tasks("BEGIN:VTODO\nUID:x\nSUMMARY:Pay the \n  bill \xff\nEND:VTODO\n"));
    ASSERT_EQ(tasks.size(), 1u);
    // Unfolding removes the line break and one space, so the second space stays and the title has
    // two in a row. The byte FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(tasks[0].Title, "Pay the  bill \xEF\xBF\xBD");
}

TEST(IcalTasks, LeadingBlankLinesAndLetterCaseAreAccepted)
{
    EXPECT_EQ(Parse("\r\n \t\r\n" + Tasks("BEGIN:VTODO\nUID:x\nEND:VTODO\n")).size(), 1u);
    EXPECT_EQ(Parse(Crlf("begin:vcalendar\nBEGIN:VTODO\nUID:x\nEND:VTODO\nend:vcalendar\n")).size(), 1u);
    // A calendar without tasks is a valid empty list, not an error.
    EXPECT_TRUE(Parse(Tasks("")).empty());
}

TEST(IcalTasks, FiftyThousandTasksAndNotOneMore)
{
    // The limit is inclusive: 50000 tasks parse, and one more refuses the whole resource instead
    // of cutting the list short.
    EXPECT_EQ(Parse(ManyTasks(50000)).size(), 50000u);
    EXPECT_EQ(ParseError(ManyTasks(50001)), "Too many tasks.");
}

TEST(IcalTasks, DueTextRules)
{
    // Covers leap years (29 February exists in 2024 but not in 2023), month and day ranges, year
    // 0, and the fixed layout with dashes and two-digit parts.
    struct {
        const char *Text;
        bool Valid;
    } cases[] = {
        {"2024-03-05", true},  {"2024-02-29", true},  {"2024-03-05T17:30:00", true}, {"9999-12-31", true},
        {"2023-02-29", false}, {"2024-13-01", false}, {"2024-00-10", false},         {"2024-04-31", false},
        {"0000-01-01", false}, {"2024-3-05", false},  {"2024/03/05", false},         {"2024-03-5", false},
        {"20240305", false},   {"x024-03-05", false},
    };
    for (const auto &c : cases) {
        // A new task for each row, so that HasDue cannot be left over from an earlier row when a
        // refusal is checked.
        TTaskItem task;
        if (c.Valid) {
            SetTaskDue(task, c.Text, "Zone/Name", true);
            EXPECT_TRUE(task.HasDue) << c.Text;
            EXPECT_EQ(task.DueText, c.Text);
            EXPECT_EQ(task.DueTimeZone, "Zone/Name");
        } else {
            EXPECT_THROW(SetTaskDue(task, c.Text, "", false), std::runtime_error) << c.Text;
            EXPECT_FALSE(task.HasDue);
        }
    }
    // Empty text means that there is no due date: the call returns without an exception and leaves
    // the earlier DueText alone.
    TTaskItem untouched;
    untouched.DueText = "keep";
    SetTaskDue(untouched, "", "Zone", true);
    EXPECT_EQ(untouched.DueText, "keep");
    EXPECT_FALSE(untouched.HasDue);
}
