#include "uCalendarDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{

TEST(CalendarDateTime, EncodesAndDecodesKnownDays)
{
    struct TCase {
        int Y, M, D;
        double Day;
    };
    const TCase Cases[] = {{1899, 12, 30, 0},   {1899, 12, 31, 1},    {1900, 1, 1, 2},
                           {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {2024, 3, 10, 45361},
                           {1899, 12, 29, -1},  {1, 1, 1, -693593},   {9999, 12, 31, 2958465}};
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Day);
        EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Day);
        int Y = 0, M = 0, D = 0;
        DecodeDate(C.Day, Y, M, D);
        EXPECT_EQ(Y, C.Y);
        EXPECT_EQ(M, C.M);
        EXPECT_EQ(D, C.D);
    }
}

TEST(CalendarDateTime, RefusesInvalidFields)
{
    TDateTime V = 0;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, V));
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1, V));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, V));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, V));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, V));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, V));
    EXPECT_THROW(EncodeDate(2023, 2, 29), EDateTimeError);
    EXPECT_THROW(EncodeDateTime(2023, 1, 1, 25, 0), EDateTimeError);
    EXPECT_THROW(DecodeDateTime(NAN), EDateTimeError);
    EXPECT_THROW(DecodeDateTime(1e300), EDateTimeError);
    EXPECT_THROW(DateOf(-1e12), EDateTimeError);
    EXPECT_THROW(DateOf(2958466.0), EDateTimeError);
    EXPECT_EQ(DateOf(2958465.5), 2958465.0);
}

TEST(CalendarDateTime, DecodingRoundsToTheNearestMillisecond)
{
    // 09:30 computed the way callers do (day + minutes / 1440) must not read back as 09:29:59.999.
    for (int Minute = 0; Minute < 1440; ++Minute) {
        const TDateTime V = 45361.0 + Minute / 1440.0;
        const TDateTimeParts P = DecodeDateTime(V);
        ASSERT_EQ(P.Hour * 60 + P.Minute, Minute);
        ASSERT_EQ(P.Second, 0);
        ASSERT_EQ(P.MilliSecond, 0);
        ASSERT_EQ(MinuteOfDay(V - 1e-10), Minute);
    }
    // A hair before midnight belongs to the next day.
    const TDateTime AlmostMidnight = 45361.0 + (86400000.0 - 0.4) / 86400000.0;
    EXPECT_EQ(DateOf(AlmostMidnight), 45362.0);
    EXPECT_EQ(MinuteOfDay(AlmostMidnight), 0);
    EXPECT_EQ(CalendarStampText(AlmostMidnight), "2024-03-11T00:00:00");
}

TEST(CalendarDateTime, DaysBeforeTheEpochCountTheirTimeForward)
{
    // -1.25 is 1899-12-29 06:00, not 18:00.
    const TDateTimeParts P = DecodeDateTime(-1.25);
    EXPECT_EQ(P.Day, 29);
    EXPECT_EQ(P.Hour, 6);
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0), -1.25);
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_EQ(IncMinutes(-1.0, 6 * 60), -1.25);
    EXPECT_EQ(IncMinutes(0.25, -12 * 60), -1.75);
}

TEST(CalendarDateTime, WeekDaysMonthsAndUnixSeconds)
{
    const TDateTime Sunday = EncodeDate(2024, 3, 10);
    EXPECT_EQ(DayOfWeek(Sunday), 1);
    EXPECT_EQ(IsoDayOfWeek(Sunday), 7);
    EXPECT_EQ(DayOfWeek(0), 7); // 1899-12-30 was a Saturday
    EXPECT_EQ(IsoDayOfWeek(EncodeDate(2024, 3, 11)), 1);
    EXPECT_EQ(DayOfWeek(-1.25), 6);

    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2023, 1, 31), 1), EncodeDate(2023, 2, 28));
    EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -13), EncodeDate(2023, 2, 28));
    EXPECT_EQ(IncMonth(EncodeDateTime(2024, 2, 29, 10, 15), 12), EncodeDateTime(2025, 2, 28, 10, 15));
    EXPECT_EQ(DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2025, 1, 1)), 366);
    EXPECT_EQ(DaysBetween(EncodeDate(2025, 1, 1), EncodeDate(2024, 1, 1)), -366);

    EXPECT_EQ(UnixToDateTime(0), 25569.0);
    EXPECT_EQ(UnixToDateTime(1710054000), EncodeDateTime(2024, 3, 10, 7, 0));
    EXPECT_EQ(UnixToDateTime(-1), EncodeDateTime(1969, 12, 31, 23, 59, 59));
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 3, 10, 7, 0)), 1710054000);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 3, 10, 7, 0, 0, 600)), 1710054001);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(-2208988800)), -2208988800); // 1900-01-01
}

TEST(CalendarDateTime, FormatsWithEnglishPatterns)
{
    const TDateTime Morning = EncodeDateTime(2024, 3, 5, 9, 7, 4);
    const TDateTime Evening = EncodeDateTime(2024, 12, 29, 21, 30);
    const TDateTime Midnight = EncodeDate(2024, 1, 1);
    const TDateTime Noon = EncodeDateTime(2024, 1, 1, 12, 0);
    struct TCase {
        const char *Pattern;
        TDateTime Value;
        const char *Expected;
    };
    const TCase Cases[] = {
        {"yyyy-mm-dd", Morning, "2024-03-05"},
        {"yy/m/d", Morning, "24/3/5"},
        {"mmm d, yyyy", Morning, "Mar 5, 2024"},
        {"mmmm", Evening, "December"},
        {"ddd", Morning, "Tue"},
        {"dddd, mmmm d", Evening, "Sunday, December 29"},
        {"h:nn am/pm", Morning, "9:07 am"},
        {"h:nn AM/PM", Evening, "9:30 PM"},
        {"h:nn am/pm", Midnight, "12:00 am"},
        {"h:nn am/pm", Noon, "12:00 pm"},
        {"hh:nn:ss", Evening, "21:30:00"},
        {"h:n:s", Morning, "9:7:4"},
        {"hh:mm", Morning, "09:07"},
        {"hh\":\"mm \"at\" mm", Morning, "09:07 at 03"},
        {"yyyy-mm-dd\"T\"hh:nn:ss", Morning, "2024-03-05T09:07:04"},
        {"\"ddd\" ddd", Morning, "ddd Tue"},
        {"dd.mm.yyyy Am/Pm", Evening, "29.12.2024 Pm"},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(FormatDateTime(C.Pattern, C.Value), C.Expected) << C.Pattern;
}

TEST(CalendarDateTime, CacheDayAndStampTexts)
{
    EXPECT_EQ(CalendarDayText(EncodeDateTime(2024, 3, 5, 23, 59)), "2024-03-05");
    EXPECT_EQ(CalendarDayText(EncodeDate(987, 1, 2)), "0987-01-02");
    EXPECT_EQ(CalendarStampText(EncodeDateTime(2024, 3, 5, 9, 30)), "2024-03-05T09:30:00");

    struct TCase {
        const char *Text;
        bool Valid;
    };
    const TCase Stamps[] = {{"2024-03-05T09:30:00", true},   {"2024-02-29T23:59:59", true},
                            {"2023-02-29T10:00:00", false},  {"2024-03-05 09:30:00", false},
                            {"2024-03-05T24:00:00", false},  {"2024-03-05T09:60:00", false},
                            {"2024-03-05T09:30:00Z", false}, {"2024-3-05T09:30:00", false},
                            {"2024-03-05T09:3a:00", false},  {"", false}};
    for (const TCase &C : Stamps) {
        TDateTime V = -7;
        EXPECT_EQ(TryParseCalendarStamp(C.Text, V), C.Valid) << C.Text;
        if (C.Valid) {
            EXPECT_EQ(CalendarStampText(V), C.Text);
        }
    }
    TDateTime Day = 0;
    EXPECT_TRUE(TryParseCalendarDay("2024-03-05", Day));
    EXPECT_EQ(Day, EncodeDate(2024, 3, 5));
    EXPECT_FALSE(TryParseCalendarDay("2024-03-5", Day));
    EXPECT_FALSE(TryParseCalendarDay("2024/03/05", Day));
}

TEST(CalendarDateTime, LocalNowIsToday)
{
    const TDateTime Now = LocalNow();
    const TDateTime Today = LocalToday();
    EXPECT_GE(Now, Today);
    EXPECT_LT(Now - Today, 1.0 + 1e-6);
}

} // namespace
