// The view's modes without controls: titles, loaded ranges, hints, grid heights and the custom
// range dialog's checks.
#include "uZarvoCalendarRanges.h"
#include "uZarvoCalendarViewRanges.h"

#include <gtest/gtest.h>

namespace {

// Compares dates as text such as 2026-03-04, so a failed check prints a readable day.
std::string Day(TDateTime Value)
{
    return CalendarDayText(Value);
}

// The shown range beside the loaded one. They differ in the month modes, where whole weeks are
// loaded: April 2026 is titled by its own days but loads 29 March up to 3 May.
struct TViewRange {
    TDateTime RangeStart = 0, RangeEnd = 0, LoadFirst = 0, LoadLast = 0;
};

// Takes the two steps in their required order: the range to load is derived from the range shown.
// The rows below pass 7 as CustomDays for each mode other than cvCustom.
TViewRange RangeOf(TCalendarViewMode Mode, TDateTime Anchor, std::int32_t CustomDays = 7)
{
    TViewRange R;
    CalendarRange(Mode, Anchor, CustomDays, R.RangeStart, R.RangeEnd);
    CalendarLoadRange(Mode, R.RangeStart, R.RangeEnd, R.LoadFirst, R.LoadLast);
    return R;
}

} // namespace

TEST(CalendarViewRanges, TitlesAndLoadedRangesOfEveryMode)
{
    struct TCase {
        TCalendarViewMode Mode;
        TDateTime Anchor;
        std::int32_t CustomDays;
        const char *Title;
        const char *LoadFirst;
        const char *LoadLast; // exclusive
    };
    const TDateTime Wed = EncodeDate(2026, 3, 4);
    // The bytes E2 80 93 are the UTF-8 en dash. Sunday 8 March still gives the work week of 2 to 6
    // March, the days before it, although the week view starts on Sunday. 31 January 2027 is a
    // Sunday, so three months from November load its whole week, up to 7 February. The year is not
    // widened to weeks, and the agenda covers 30 days.
    const TCase Cases[] = {
        {cvDay, Wed, 7, "Mar 4, 2026", "2026-03-04", "2026-03-05"},
        {cvWeek, Wed, 7, "Mar 1 \xE2\x80\x93 Mar 7, 2026", "2026-03-01", "2026-03-08"},
        {cvWork, Wed, 7, "Mar 2 \xE2\x80\x93 Mar 6, 2026", "2026-03-02", "2026-03-07"},
        {cvWork, EncodeDate(2026, 3, 8), 7, "Mar 2 \xE2\x80\x93 Mar 6, 2026", "2026-03-02", "2026-03-07"},
        // April 2026 starts on a Wednesday and May 1 is a Friday: whole Sunday-first weeks.
        {cvMonth, EncodeDate(2026, 4, 15), 7, "Apr 2026", "2026-03-29", "2026-05-03"},
        // February 2026 starts on a Sunday and March 1 is a Sunday: nothing to widen.
        {cvMonth, EncodeDate(2026, 2, 10), 7, "Feb 2026", "2026-02-01", "2026-03-01"},
        {cvTwoMonths, EncodeDate(2026, 4, 15), 7, "Apr 1 \xE2\x80\x93 May 31, 2026", "2026-03-29", "2026-06-07"},
        {cvThreeMonths, EncodeDate(2026, 11, 2), 7, "Nov 1 \xE2\x80\x93 Jan 31, 2027", "2026-11-01", "2027-02-07"},
        {cvYear, Wed, 7, "Jan 1 \xE2\x80\x93 Dec 31, 2026", "2026-01-01", "2027-01-01"},
        {cvAgenda, Wed, 7, "Mar 4 \xE2\x80\x93 Apr 2, 2026", "2026-03-04", "2026-04-03"},
        {cvCustom, Wed, 1, "Mar 4, 2026", "2026-03-04", "2026-03-05"},
        {cvCustom, Wed, 14, "Mar 4 \xE2\x80\x93 Mar 17, 2026", "2026-03-04", "2026-03-18"},
    };
    for (const TCase &Case : Cases) {
        // The title is built from the shown range, not from the loaded one.
        const TViewRange R = RangeOf(Case.Mode, Case.Anchor, Case.CustomDays);
        EXPECT_EQ(CalendarRangeTitle(Case.Mode, R.RangeStart, R.RangeEnd), Case.Title) << Case.Title;
        EXPECT_EQ(Day(R.LoadFirst), Case.LoadFirst) << Case.Title;
        EXPECT_EQ(Day(R.LoadLast), Case.LoadLast) << Case.Title;
    }
}

TEST(CalendarViewRanges, CustomRangesUpToFourteenDaysAreTimeGrids)
{
    // Starting on 1 January makes the month counts easy to follow: 31, then 31 + 28 = 59, then 59
    // + 31 = 90.
    const TDateTime Anchor = EncodeDate(2026, 1, 1);
    struct TCase {
        TCalendarViewMode Mode;
        std::int32_t CustomDays;
        bool TimeGrid;
        std::int32_t Days;
        const char *Hint;
    };
    // The limit lies between 14 and 15 days, and the hint changes with it. A custom length of 0 is
    // raised to 1 and 367 is cut to 366 when the range is made. The day count is also defined for
    // modes that are no time grid.
    const TCase Cases[] = {
        {cvDay, 7, true, 1, "Drag events to change their time"},
        {cvWeek, 7, true, 7, "Drag events to change their time"},
        {cvWork, 7, true, 5, "Drag events to change their time"},
        {cvCustom, 14, true, 14, "Drag events to change their time"},
        {cvCustom, 15, false, 15, "Events in the selected date range"},
        {cvCustom, 366, false, 366, "Events in the selected date range"},
        {cvCustom, 367, false, 366, "Events in the selected date range"}, // clamped by the range
        {cvCustom, 0, true, 1, "Drag events to change their time"},
        {cvMonth, 7, false, 31, "Select a date to open its day view"},
        {cvTwoMonths, 7, false, 59, "Select a date to open its day view"},
        {cvThreeMonths, 7, false, 90, "Select a date to open its day view"},
        {cvYear, 7, false, 365, "Select a date to open its day view"},
        {cvAgenda, 7, false, 30, "Events in the selected date range"},
    };
    for (const TCase &Case : Cases) {
        const TViewRange R = RangeOf(Case.Mode, Anchor, Case.CustomDays);
        EXPECT_EQ(IsTimeGridMode(Case.Mode, Case.CustomDays), Case.TimeGrid) << Case.Mode << "/" << Case.CustomDays;
        EXPECT_EQ(TimeGridDayCount(R.RangeStart, R.RangeEnd), Case.Days) << Case.Mode << "/" << Case.CustomDays;
        EXPECT_EQ(CalendarModeHint(Case.Mode, Case.CustomDays), Case.Hint) << Case.Mode << "/" << Case.CustomDays;
    }
    // An empty range still counts as one day, so a column width can be divided by the result.
    EXPECT_EQ(TimeGridDayCount(Anchor, Anchor), 1) << "at least one day";
}

TEST(CalendarViewRanges, GridHeightMinimumsByMode)
{
    struct TCase {
        TCalendarViewMode Mode;
        std::int32_t CustomDays;
        std::size_t Events;
        std::int32_t Client;
        std::int32_t Height;
    };
    // Time grids take at least 1414 pixels and grow with a taller client area. Two and three
    // months need 620 each, 1240 and 1860. Lists need 70 + 34 for each event: 20 events give 750
    // and 50000 give 1700070, with no upper cap at that count. A custom range of 15 days follows
    // the list rule, one of 14 the time grid.
    const TCase Cases[] = {
        {cvWeek, 7, 0, 600, 1414},     {cvWeek, 7, 0, 1500, 1500},  {cvCustom, 14, 0, 600, 1414},
        {cvMonth, 7, 0, 600, 600},     {cvTwoMonths, 7, 0, 600, 1240}, {cvThreeMonths, 7, 0, 600, 1860},
        {cvYear, 7, 0, 600, 1280},     {cvAgenda, 7, 0, 600, 600},  {cvAgenda, 7, 20, 600, 750},
        {cvCustom, 15, 100, 600, 3470}, {cvAgenda, 7, 50000, 600, 1700070},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(CalendarGridHeight(Case.Mode, Case.CustomDays, Case.Events, Case.Client), Case.Height)
            << Case.Mode << "/" << Case.Events;
}

TEST(CalendarViewRanges, CaptionsFollowTheModeOrdinals)
{
    // The position in this list is the mode's ordinal. A new mode needs its caption at the same
    // place, as the loop runs up to CalendarViewModeCount and reads one entry for each.
    const char *Expected[] = {"Day",      "Week", "Work Week", "Month",       "2 Months",
                              "3 Months", "Year", "Agenda",    "Custom Range"};
    for (std::int32_t I = 0; I < CalendarViewModeCount; ++I)
        EXPECT_EQ(CalendarViewModeCaption(I), Expected[I]);
    // Ordinals just outside the range on either side give an empty caption instead of reading past
    // the list.
    EXPECT_EQ(CalendarViewModeCaption(-1), "");
    EXPECT_EQ(CalendarViewModeCaption(9), "");
}

TEST(CalendarViewRanges, IsoDates)
{
    struct TCase {
        const char *Text;
        bool Ok;
        const char *Day;
    };
    // Years run from 0001 to 9998. Month and day need two digits each, so signs, blanks and single
    // digits are refused, and the day must exist: 29 February passes in 2024 but not in 2025.
    const TCase Cases[] = {
        {"2026-03-04", true, "2026-03-04"}, {"2024-02-29", true, "2024-02-29"}, {"0001-01-01", true, "0001-01-01"},
        {"9998-12-31", true, "9998-12-31"}, {"9999-01-01", false, ""},          {"0000-01-01", false, ""},
        {"2026-02-30", false, ""},          {"2025-02-29", false, ""},          {"2026-13-01", false, ""},
        {"2026-00-10", false, ""},          {"2026-01-32", false, ""},          {"2026-2-1", false, ""},
        {"2026/02/01", false, ""},          {"2026-+2-01", false, ""},          {"2026- 2-01", false, ""},
        {" 2026-02-01", false, ""},         {"", false, ""},                    {"<b>2026</b>", false, ""},
    };
    for (const TCase &Case : Cases) {
        TDateTime Value = -1;
        EXPECT_EQ(ParseIsoDate(Case.Text, Value), Case.Ok) << Case.Text;
        if (Case.Ok) {
            EXPECT_EQ(Day(Value), Case.Day);
        }
    }
}

TEST(CalendarViewRanges, CustomRangeDialogAcceptsUpTo366Days)
{
    struct TCase {
        const char *Start;
        const char *End;
        bool Ok;
        std::int32_t Days;
    };
    // Both ends count, so 1 January 2026 to 1 January 2027 is 365 + 1 = 366 days. One day more is
    // refused, not shortened as CalendarRange does with 367. Blanks and tabs around a date are
    // dropped here, while ParseIsoDate refuses a leading blank. An end before the start or a
    // missing end is refused too.
    const TCase Cases[] = {
        {"2026-01-01", "2027-01-01", true, 366},
        {"2026-01-01", "2027-01-02", false, 0},
        {"2026-03-04", "2026-03-04", true, 1},
        {"2026-03-04", "2026-03-17", true, 14},
        {"2026-03-04", "2026-03-18", true, 15},
        {"  2026-03-04\t", " 2026-03-10 ", true, 7},
        {"2026-03-04", "2026-03-03", false, 0},
        {"2026-2-1", "2026-03-03", false, 0},
        {"2026-02-01", "", false, 0},
    };
    for (const TCase &Case : Cases) {
        TDateTime Start = -1;
        // An impossible length, which shows afterwards whether the call wrote to it.
        std::int32_t Days = -1;
        EXPECT_EQ(ParseCustomRange(Case.Start, Case.End, Start, Days), Case.Ok) << Case.Start << " " << Case.End;
        if (Case.Ok) {
            EXPECT_EQ(Days, Case.Days);
            // The start must be a whole day without a time of day.
            EXPECT_EQ(Start, DateOf(Start));
        } else {
            EXPECT_EQ(Days, -1) << "nothing changes on refusal";
        }
    }
}
