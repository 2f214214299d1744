/*
 * Follows reminders from VALARM blocks in iCalendar text to JSON, from JSON to reminder records,
 * and from there to display lines and due times in Unix seconds. The JSON is the shared form
 * between these steps, so most parser results are compared as exact strings, while the reader is
 * tested separately with damaged input. The PinnedZone tests depend on local time, and the first
 * of them needs the TZ variable set to a zone in its table. The last test runs the whole path
 * through a calendar store and checks that an event spread over several day rows notifies once per
 * reminder.
 */
#include "IcalTestSupport.h"

#include "uCalendarIcal.h"
#include "uCalendarReminders.h"
#include "uZarvoCalendar.h"

#include <gtest/gtest.h>

#include <map>

using namespace IcalTest;

namespace
{

// Puts Lines into one alarm of an otherwise valid event. Each line needs its own newline, the last
// one too, because END:VALARM is appended directly. Results can be joined to get several events
// with one alarm each.
std::string Alarm(const std::string &Lines)
{
    return Crlf("BEGIN:VEVENT\nUID:a\nDTSTART:20240305T090000Z\nBEGIN:VALARM\n" + Lines +
                "END:VALARM\nEND:VEVENT\n");
}

// Value follows a plain "TRIGGER:" with no VALUE or RELATED parameter, so the parser has to tell
// durations from date-times by the text alone.
std::string Trigger(const std::string &Value)
{
    return Alarm("ACTION:DISPLAY\nTRIGGER:" + Value + "\n");
}

// No conversion happens here: the fields are encoded as given, and it is the use as an absolute
// reminder time that makes them UTC.
TDateTime Utc(int Y, int M, int D, int h, int n, int s = 0)
{
    return EncodeDateTime(Y, M, D, h, n, s);
}

} // namespace

// REPEAT adds to the first alarm: -PT15M with REPEAT:3 and DURATION:PT5M gives four entries, at
// -900, -600, -300 and 0. Without a usable repeat count or a duration above zero, only the first
// one remains. DISPLAY and a missing action both become "popup"; other actions are kept in lower
// case. An alarm needs both its BEGIN and its END line, otherwise its trigger yields nothing.
TEST(IcalReminders, AlarmsBecomeReminderJson)
{
    struct {
        const char *Name;
        std::string Text;
        std::string Json;
    } cases[] = {
        {"display", Alarm("TRIGGER:-PT15M\nACTION:DISPLAY\n"),
         R"([{"method":"popup","related":"start","offset":-900}])"},
        {"end edge", Alarm("TRIGGER;RELATED=END:PT0S\nACTION:DISPLAY\n"),
         R"([{"method":"popup","related":"end","offset":0}])"},
        {"absolute", Alarm("TRIGGER;VALUE=DATE-TIME:20240305T083000Z\nACTION:DISPLAY\n"),
         R"([{"method":"popup","related":"start","absolute":"2024-03-05T08:30:00Z"}])"},
        {"repeat", Alarm("TRIGGER:-PT15M\nREPEAT:3\nDURATION:PT5M\nACTION:DISPLAY\n"),
         R"([{"method":"popup","related":"start","offset":-900},{"method":"popup","related":"start","offset":-600},)"
         R"({"method":"popup","related":"start","offset":-300},{"method":"popup","related":"start","offset":0}])"},
        {"repeat of an absolute trigger",
         Alarm("TRIGGER;VALUE=DATE-TIME:20240305T083000Z\nREPEAT:2\nDURATION:PT10M\n"),
         R"([{"method":"popup","related":"start","absolute":"2024-03-05T08:30:00Z"},)"
         R"({"method":"popup","related":"start","absolute":"2024-03-05T08:40:00Z"},)"
         R"({"method":"popup","related":"start","absolute":"2024-03-05T08:50:00Z"}])"},
        {"repeat without duration", Alarm("TRIGGER:-PT15M\nREPEAT:3\n"),
         R"([{"method":"popup","related":"start","offset":-900}])"},
        {"repeat with zero duration", Alarm("TRIGGER:-PT15M\nREPEAT:3\nDURATION:PT0S\n"),
         R"([{"method":"popup","related":"start","offset":-900}])"},
        {"negative and bad repeat",
         Alarm("TRIGGER:-PT1M\nREPEAT:-3\nDURATION:PT1M\n") +
             Alarm("TRIGGER:-PT2M\nREPEAT:x\nDURATION:PT1M\n"),
         R"([{"method":"popup","related":"start","offset":-60},{"method":"popup","related":"start","offset":-120}])"},
        {"years are not a unit", Trigger("P1Y"), "[]"},
        {"folded trigger",
         Crlf("BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=EN\n D:-PT1\n\t5M\nEND:VALARM\n"),
         R"([{"method":"popup","related":"end","offset":-900}])"},
        {"any letter case", Crlf("begin:valarm\naction:email\ntrigger:-pt1h\nend:valarm\n"),
         R"([{"method":"email","related":"start","offset":-3600}])"},
        {"actions",
         Alarm("TRIGGER:PT0S\nACTION:AUDIO\n") + Alarm("TRIGGER:PT0S\n") +
             Alarm("TRIGGER:PT0S\nACTION:X-Buzz\n"),
         R"([{"method":"audio","related":"start","offset":0},{"method":"popup","related":"start","offset":0},)"
         R"({"method":"x-buzz","related":"start","offset":0}])"},
        {"no alarm", Crlf("BEGIN:VEVENT\nUID:a\nTRIGGER:-PT5M\nEND:VALARM\nEND:VEVENT\n"), "[]"},
        {"truncated alarm", Crlf("BEGIN:VEVENT\nBEGIN:VALARM\nTRIGGER:-PT5M\n"), "[]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseIcalReminders(c.Text), c.Json) << c.Name;
}

// The cap limits how many entries a single alarm can produce. It applies to the repeats and not to
// the total: of 50 repeats 20 are kept, plus the first alarm, which makes 21. The last one lies at
// -1800 + 1200 = -600 seconds.
TEST(IcalReminders, RepeatIsCappedAtTwenty)
{
    const auto reminders =
        ReadCalendarReminders(ParseIcalReminders(Alarm("TRIGGER:-PT30M\nREPEAT:50\nDURATION:PT1M\n")));
    ASSERT_EQ(reminders.size(), 21u);
    EXPECT_EQ(reminders.front().Offset, -1800);
    EXPECT_EQ(reminders.back().Offset, -1800 + 20 * 60);
}

// Units add up: P1DT2H is 86400 + 7200 = 93600. Weeks and days belong before the T, hours, minutes
// and seconds after it, and a number without a unit or a unit without a number spoils the whole
// value. PT10000000S passes and PT10000001S does not, yet P3650D passes with far more seconds, so
// the first limit is not one on the total. Date-times must exist in the calendar and end in Z.
TEST(IcalReminders, TriggerValues)
{
    // Each trigger value with the offset it gives, or nothing.
    const std::map<std::string, const char *> cases = {
        {"-P1W", "-604800"},
        {"P1DT2H", "93600"},
        {"+PT1H30M", "5400"},
        {"-P0DT0H10M0S", "-600"},
        {"PT10000000S", "10000000"},
        {"P3650D", "315360000"},
        {"P1W2D", "777600"},
        {"PT", nullptr},
        {"P", nullptr},
        {"-", nullptr},
        {"P1H", nullptr},
        {"PT1D", nullptr},
        {"PT1H2", nullptr},
        {"P1DT2HT3M", nullptr},
        {"PT10000001S", nullptr},
        {"P3651D", nullptr},
        {"PT1.5H", nullptr},
        {"PTH", nullptr},
        {"15M", nullptr},
        {"", nullptr},
        {"20240230T083000Z", nullptr},
        {"20240305T083000", nullptr},
        {"20240305T246000Z", nullptr},
        {"00000305T083000Z", nullptr},
    };
    for (const auto &[value, offset] : cases) {
        const std::string json = ParseIcalReminders(Trigger(value));
        // A rejected trigger drops the alarm altogether. It must not turn into offset 0, which
        // would notify at the start of the event.
        if (!offset)
            EXPECT_EQ(json, "[]") << value;
        else
            EXPECT_EQ(json, std::string(R"([{"method":"popup","related":"start","offset":)") + offset + "}]")
                << value;
    }
}

// Text that is empty, cut off or not an array gives an empty list, so callers can pass a stored
// column without checking it first.
TEST(IcalReminders, ReadingJsonNeverFails)
{
    EXPECT_TRUE(ReadCalendarReminders("").empty());
    EXPECT_TRUE(ReadCalendarReminders("  ").empty());
    EXPECT_TRUE(ReadCalendarReminders("{}").empty());
    EXPECT_TRUE(ReadCalendarReminders("[{\"method\":").empty());
    EXPECT_TRUE(ReadCalendarReminders("\"popup\"").empty());

    // Nine elements give six reminders. The number, the string and the object with the unreadable
    // "absolute" are dropped, while the empty object is kept as a popup at the start. An
    // unreadable time therefore removes its entry instead of falling back to the offset.
    const auto r = ReadCalendarReminders(R"([1, "x", {}, {"method":"email","related":"end","offset":-60},)"
                                         R"({"absolute":"yesterday"}, {"absolute":"2024-03-05T08:30:00Z"},)"
                                         R"({"absolute":"2024-03-05T09:30:00+01:00","method":"audio"},)"
                                         R"({"absolute":"2024-03-05"}, {"method":7,"offset":"x"}])");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].Method, "popup");
    EXPECT_EQ(r[0].Related, "start");
    EXPECT_EQ(r[0].Offset, 0);
    EXPECT_FALSE(r[0].HasAbsolute);
    EXPECT_EQ(r[1].Method, "email");
    EXPECT_EQ(r[1].Related, "end");
    EXPECT_EQ(r[1].Offset, -60);
    EXPECT_TRUE(r[2].HasAbsolute);
    // 1709627400 is 2024-03-05 08:30:00 UTC. The next entry says 09:30 at +01:00, and taking off
    // the hour must give the same number.
    EXPECT_EQ(DateTimeToUnix(r[2].Absolute), 1709627400);
    EXPECT_EQ(DateTimeToUnix(r[3].Absolute), 1709627400); // the same instant written with an offset
    EXPECT_EQ(r[3].Method, "audio");
    // A date without a time is read as midnight.
    EXPECT_EQ(CalendarStampText(r[4].Absolute), "2024-03-05T00:00:00");
    EXPECT_EQ(r[5].Method, "popup"); // wrong-typed values read as missing
    EXPECT_EQ(r[5].Offset, 0);
}

// Empty text means that the calendar supplied nothing and is worded differently from an empty
// list. Text that cannot be parsed reads as "None", because the reader returns no entries for it.
// The amount uses the largest unit that divides it evenly: 7200 is 2 hours, but 90 stays 90
// seconds. The case -9223372036854775808 has no positive counterpart in a signed 64-bit integer,
// so its size has to be worked out without negating it as one.
TEST(IcalReminders, FormattedLines)
{
    struct {
        const char *Json;
        const char *Text;
    } cases[] = {
        {"", "Not provided by the calendar"},
        {"[]", "None"},
        {"not json", "None"},
        {R"([{"method":"popup","offset":-900}])", "15 minutes before \xC2\xB7 Notification"},
        {R"([{"method":"email","related":"end","offset":-86400}])", "1 day before the end \xC2\xB7 Email"},
        {R"([{"method":"popup","related":"end","offset":0}])", "At the end \xC2\xB7 Notification"},
        {R"([{"method":"display","related":"START"}])", "At event time \xC2\xB7 Notification"},
        {R"([{"method":"Audio","offset":3600}])", "1 hour after \xC2\xB7 Audio"},
        {R"([{"method":"sms","offset":-7200,"related":"End"}])", "2 hours before the end \xC2\xB7 sms"},
        {R"([{"offset":-90}])", "90 seconds before \xC2\xB7 Notification"},
        {R"([{"offset":-9223372036854775808}])", "9223372036854775808 seconds before \xC2\xB7 Notification"},
        {R"([{"offset":-60}])", "1 minute before \xC2\xB7 Notification"},
        {R"([{"offset":-1}])", "1 second before \xC2\xB7 Notification"},
        {R"([{"offset":-172800}])", "2 days before \xC2\xB7 Notification"},
        {R"([{"method":"default"}])", "Calendar default (time not provided)"},
        {R"([{"method":"popup","offset":-600},{"method":"email","offset":-3600}])",
         "10 minutes before \xC2\xB7 Notification\n1 hour before \xC2\xB7 Email"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatCalendarReminders(c.Json), c.Text) << c.Json;
}

// ---- Zone-dependent: run in every pinned process ----

TEST(PinnedZone, ReminderDueTimesAndAbsoluteLines)
{
    // Event times are local while the results are Unix seconds, so each zone needs its own
    // numbers. In New York 09:00 in July is 13:00 UTC, and ten minutes earlier gives 1719838200.
    struct TExpected {
        std::int64_t TenMinutesBeforeNine; // 2024-07-01 09:00 local, reminder -600
        std::int64_t AtTenEnd;             // end 2024-07-01 10:00 local, related end, offset 0
        const char *AbsoluteLine;          // 2024-03-05T08:30:00Z shown locally
    };
    static const std::map<std::string, TExpected> table = {
        {"America/New_York", {1719838200, 1719842400, "Mar 5, 2024 3:30 am \xC2\xB7 Notification"}},
        {"Europe/Berlin", {1719816600, 1719820800, "Mar 5, 2024 9:30 am \xC2\xB7 Notification"}},
        {"Asia/Kolkata", {1719804000, 1719808200, "Mar 5, 2024 2:00 pm \xC2\xB7 Notification"}},
        {"Africa/Monrovia", {1719823800, 1719828000, "Mar 5, 2024 8:30 am \xC2\xB7 Notification"}},
    };
    // Without TZ the lookup uses an empty name, which is not in the table, so the test fails
    // instead of passing unchecked.
    const char *tz = std::getenv("TZ");
    const auto it = table.find(tz ? tz : "");
    ASSERT_NE(it, table.end()) << "no expectations for this run's zone";
    const TExpected &e = it->second;

    const TDateTime start = EncodeDateTime(2024, 7, 1, 9, 0);
    const TDateTime end = EncodeDateTime(2024, 7, 1, 10, 0);
    TCalendarReminder before;
    before.Offset = -600;
    EXPECT_EQ(ReminderDueUnix(before, start, end), e.TenMinutesBeforeNine);
    TCalendarReminder atEnd;
    // The upper-case spelling must select the end as well, since the comparison ignores letter
    // case.
    atEnd.Related = "END";
    EXPECT_EQ(ReminderDueUnix(atEnd, start, end), e.AtTenEnd);
    TCalendarReminder absolute;
    absolute.HasAbsolute = true;
    absolute.Absolute = Utc(2024, 3, 5, 8, 30);
    absolute.Offset = -99999; // not used for an absolute reminder
    EXPECT_EQ(ReminderDueUnix(absolute, start, end), 1709627400);
    // A stored time past the calendar's last year cannot be converted.
    const TCalendarReminders beyond =
        ReadCalendarReminders(R"([{"method":"popup","absolute":"9999-12-31T23:30:00-01:00"}])");
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(ReminderDueUnix(beyond[0], start, end), -1);
    // So can an offset that takes the time past the range of the integer.
    const TCalendarReminders far =
        ReadCalendarReminders(R"([{"method":"popup","offset":9223372036854775807}])");
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(ReminderDueUnix(far[0], start, end), -1);
    EXPECT_EQ(FormatCalendarReminders(R"([{"method":"popup","absolute":"2024-03-05T08:30:00Z"}])"),
              e.AbsoluteLine);
}

TEST(PinnedZone, OccurrenceOverSeveralCachedDaysNotifiesOncePerReminder)
{
    // A 22:00 to 02:00 (two nights later) event with two alarms, read from iCalendar, cached as
    // three day rows and checked the way the main window checks reminders.
    TempDir dir;
    TZarvoCalendarStore store((dir.Path / "calendar.sqlite").string());
    TNewRemoteCalendar calendar;
    calendar.Id = "caldav-{6F9619FF-8B86-4011-B42D-00C04FC964FF}";
    calendar.Name = "Work";
    calendar.Url = "https://dav.example.com/cal/";
    store.AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "me@example.com", {calendar});

    const std::string text = Crlf("BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:night@test\nSUMMARY:Night shift\n"
                                  "DTSTART:20240701T220000\nDTEND:20240703T020000\n"
                                  "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\n"
                                  "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER:-PT1H\nEND:VALARM\n"
                                  "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;RELATED=END:PT0S\nEND:VALARM\n"
                                  "END:VEVENT\nEND:VCALENDAR\n");
    TCalendarOccurrences occ =
        ParseCalendarOccurrences(&Lib(), text, EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 5), "");
    ASSERT_EQ(occ.size(), 1u);
    // The parser was given only the text, so the address is filled in here. It is part of what
    // identifies a delivered reminder further down.
    occ[0].ResourceUrl = "https://dav.example.com/cal/night.ics";
    store.ReplaceRemoteOccurrences(calendar.Id, EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 5), occ);

    const TZarvoEvents rows =
        store.EventsForRange(EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 5), false, true);
    // The night shift touches 1, 2 and 3 July, one row for each day. Every row carries the full
    // reminder list, so the loop meets each alarm three times.
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::string, int> shown;
    for (const TZarvoEvent &row : rows) {
        for (const TCalendarReminder &r : ReadCalendarReminders(row.Reminders)) {
            // Email alarms are skipped, which leaves two of the three alarms to be counted.
            if (r.Method != "popup" && r.Method != "display" && r.Method != "audio")
                continue;
            // Due time and delivery stamp use the start and end of the whole occurrence, not the
            // part that falls on the row's day. With day-based times each row would look like a
            // different occurrence and notify again.
            const std::int64_t due = ReminderDueUnix(r, row.OccurrenceStart, row.OccurrenceEnd);
            ASSERT_NE(due, -1);
            // Marking succeeds only the first time for the same calendar, address, occurrence
            // start and reminder key. Three rows with two alarms make six calls, and two of them
            // may return true. Notifying only on true is what prevents repeats.
            if (store.MarkReminderDelivered(calendar.Id, row.ResourceUrl,
                                            CalendarStampText(row.OccurrenceStart), CalendarReminderKey(r),
                                            due))
                ++shown[CalendarReminderKey(r)];
        }
    }
    EXPECT_EQ(shown, (std::map<std::string, int>{{"popup|start|-900", 1}, {"audio|end|0", 1}}));
}
