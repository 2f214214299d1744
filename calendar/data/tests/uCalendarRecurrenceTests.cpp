// Repeat rules: the validator's order of checks, and the RRULE line and Graph object built from
// the same rule.
#include "uCalendarRecurrence.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{

// The defaults describe an endless rule with interval 1, so a case spells out only the fields it
// is about. EndDate matters for reOnDate and Count for reAfterCount.
TRecurrenceSpec Spec(TRecurrenceFrequency Frequency, int Interval = 1, TRecurrenceEnd EndKind = reNever,
                     TDateTime EndDate = 0, int Count = 1)
{
    TRecurrenceSpec s;
    s.Frequency = Frequency;
    s.Interval = Interval;
    s.EndKind = EndKind;
    s.EndDate = EndDate;
    s.Count = Count;
    return s;
}

// Turns the outcome into text that fits in a table: the message of the exception, or an empty
// string when the rule is accepted. Only std::runtime_error is caught; an exception of another
// type would end the test as a failure.
std::string ValidationError(const TRecurrenceSpec &S, TDateTime Start)
{
    try {
        ValidateRecurrence(S, Start);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

// A TDateTime counts days, with the time as the fraction: 0.375 * 24 = 9 hours. The time is needed
// here because an end day stored as midnight is numerically smaller than a 09:00 start on that
// same day, and must still be accepted.
const TDateTime Monday = EncodeDate(2024, 3, 4) + 0.375; // 09:00
const TDateTime Sunday = EncodeDate(2024, 3, 10) + 0.375;

// Only the first broken rule is reported, in the order interval, weekday, then end day or count.
// Rows that break two rules at once fix that order, so moving a check inside the validator changes
// the message they get.
TEST(Recurrence, ValidationChecksInOrder)
{
    const std::string Interval = "Enter a repeat interval between 1 and 999.";
    const std::string Weekday = "A weekday meeting must start on a weekday and repeat every week.";
    const std::string EndDate = "The repeat end date must not be before the first meeting.";
    const std::string Count = "Enter a number of occurrences between 1 and 9999.";
    struct TCase {
        TRecurrenceSpec Spec;
        TDateTime Start;
        std::string Error;
    };
    // Limits are tested on both sides: 999 passes and 1000 fails for the interval, 9999 passes and
    // 10000 fails for the count. The row with an end on 3 March and a start on Sunday 10 March
    // breaks the weekday and the end-day rule, and the weekday message wins.
    const TCase Cases[] = {
        // rfNone is valid whatever the other fields hold.
        {Spec(rfNone, 0, reAfterCount, 0, 0), Monday, ""},
        {Spec(rfDaily, 0), Monday, Interval},
        {Spec(rfDaily, 1000), Monday, Interval},
        {Spec(rfDaily, 999), Monday, ""},
        // The interval is checked before the weekday rule.
        {Spec(rfWeekdays, 0), Sunday, Interval},
        {Spec(rfWeekdays, 2), Monday, Weekday},
        {Spec(rfWeekdays, 1), Sunday, Weekday},
        {Spec(rfWeekdays, 1), EncodeDate(2024, 3, 9), Weekday},
        {Spec(rfWeekdays, 1), EncodeDate(2024, 3, 8), ""},
        // The end day compares days, not times: the start day itself is allowed.
        {Spec(rfWeekly, 1, reOnDate, EncodeDate(2024, 3, 4)), Monday, ""},
        {Spec(rfWeekly, 1, reOnDate, EncodeDate(2024, 3, 3) + 0.99), Monday, EndDate},
        {Spec(rfWeekdays, 1, reOnDate, EncodeDate(2024, 3, 3)), Sunday, Weekday},
        {Spec(rfMonthly, 1, reAfterCount, 0, 0), Monday, Count},
        {Spec(rfMonthly, 1, reAfterCount, 0, 10000), Monday, Count},
        {Spec(rfMonthly, 1, reAfterCount, 0, 9999), Monday, ""},
        // The count is not looked at for other end kinds.
        {Spec(rfYearly, 1, reNever, 0, 0), Monday, ""},
    };
    for (const TCase &C : Cases) {
        // Several rows share one message, so the trace names the fields of the failing rule.
        SCOPED_TRACE(testing::Message() << "frequency " << C.Spec.Frequency << " interval " << C.Spec.Interval
                                        << " end " << C.Spec.EndKind << " count " << C.Spec.Count);
        EXPECT_EQ(ValidationError(C.Spec, C.Start), C.Error);
    }
}

// The parts come in a fixed order: FREQ, INTERVAL, BYDAY for weekday rules, then COUNT or UNTIL.
// INTERVAL is written even when it is 1, and a rule without an end gets neither COUNT nor UNTIL.
TEST(Recurrence, IcalRuleLines)
{
    struct TCase {
        TRecurrenceSpec Spec;
        TDateTime Start;
        // The caller supplies UNTIL as finished UTC text, and it is copied into the line
        // unchanged. The value 20240630T215959Z is the last second of 30 June in a zone two hours
        // ahead of UTC.
        std::string Until;
        std::string Line;
    };
    const TCase Cases[] = {
        {Spec(rfNone, 0, reAfterCount, 0, 0), Monday, "", ""},
        {Spec(rfDaily, 3), Monday, "", "RRULE:FREQ=DAILY;INTERVAL=3"},
        {Spec(rfWeekdays), Monday, "", "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR"},
        {Spec(rfWeekdays, 1, reAfterCount, 0, 5), Monday, "",
         "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR;COUNT=5"},
        {Spec(rfWeekly, 2, reAfterCount, 0, 10), Sunday, "", "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10"},
        // The series follows its first day: no BYMONTHDAY even from the 31st.
        {Spec(rfMonthly, 1, reOnDate, EncodeDate(2024, 6, 30)), EncodeDate(2024, 1, 31), "20240630T215959Z",
         "RRULE:FREQ=MONTHLY;INTERVAL=1;UNTIL=20240630T215959Z"},
        {Spec(rfYearly, 1), EncodeDate(2024, 2, 29), "", "RRULE:FREQ=YEARLY;INTERVAL=1"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Line);
        EXPECT_EQ(RecurrenceIcalRule(C.Spec, C.Start, C.Until), C.Line);
    }
    // The rule is validated first; an end day without its UNTIL value is refused.
    EXPECT_THROW(RecurrenceIcalRule(Spec(rfWeekdays), Sunday, ""), std::runtime_error);
    // The message is compared as well as the type, which EXPECT_THROW cannot do. ADD_FAILURE is
    // reached only if the call returns normally.
    try {
        RecurrenceIcalRule(Spec(rfDaily, 1, reOnDate, EncodeDate(2024, 4, 1)), Monday, "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "The repeat end time could not be determined.");
    }
}

// The pattern takes its missing details from the start: the weekday for a weekly rule, the day for
// a monthly one, day and month for a yearly one. A weekday rule lists its five days instead,
// whatever day it starts on.
TEST(Recurrence, MicrosoftObjects)
{
    struct TCase {
        TRecurrenceSpec Spec;
        TDateTime Start;
        std::string Json;
    };
    // Range dates carry no time: an end of 31 December plus 0.5, which is noon, is written as
    // "2024-12-31". The time zone is named in each range, including those with "noEnd".
    const TCase Cases[] = {
        {Spec(rfNone), Monday, ""},
        {Spec(rfDaily, 2), Monday,
         R"({"pattern":{"type":"daily","interval":2},"range":{"startDate":"2024-03-04",)"
         R"("recurrenceTimeZone":"W. Europe Standard Time","type":"noEnd"}})"},
        {Spec(rfWeekdays, 1, reAfterCount, 0, 7), Monday,
         R"({"pattern":{"type":"weekly","daysOfWeek":["monday","tuesday","wednesday","thursday","friday"],)"
         R"("firstDayOfWeek":"monday","interval":1},"range":{"startDate":"2024-03-04",)"
         R"("recurrenceTimeZone":"W. Europe Standard Time","type":"numbered","numberOfOccurrences":7}})"},
        {Spec(rfWeekly, 1), Sunday,
         R"({"pattern":{"type":"weekly","daysOfWeek":["sunday"],"firstDayOfWeek":"monday","interval":1},)"
         R"("range":{"startDate":"2024-03-10","recurrenceTimeZone":"W. Europe Standard Time","type":"noEnd"}})"},
        {Spec(rfMonthly, 1, reOnDate, EncodeDate(2024, 12, 31) + 0.5), EncodeDate(2024, 1, 31),
         R"({"pattern":{"type":"absoluteMonthly","dayOfMonth":31,"interval":1},"range":{"startDate":"2024-01-31",)"
         R"("recurrenceTimeZone":"W. Europe Standard Time","type":"endDate","endDate":"2024-12-31"}})"},
        {Spec(rfYearly, 4), EncodeDate(2024, 2, 29),
         R"({"pattern":{"type":"absoluteYearly","dayOfMonth":29,"month":2,"interval":4},"range":{)"
         R"("startDate":"2024-02-29","recurrenceTimeZone":"W. Europe Standard Time","type":"noEnd"}})"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Json);
        // The text is compared as a whole, so a change in key order fails even though the JSON
        // would mean the same.
        EXPECT_EQ(RecurrenceMicrosoftJson(C.Spec, C.Start, "W. Europe Standard Time"), C.Json);
    }
    // An empty zone name is refused for a rule that repeats, because the range could not be given
    // its recurrenceTimeZone.
    try {
        RecurrenceMicrosoftJson(Spec(rfDaily), Monday, "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "The local time zone is not supported by Microsoft Calendar.");
    }
    // With rfNone even a missing zone is no error.
    EXPECT_EQ(RecurrenceMicrosoftJson(Spec(rfNone), Monday, ""), "");
}

} // namespace
