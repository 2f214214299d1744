// Time-grid arithmetic: bounds, slots and overlap columns.
#include "uZarvoCalendarLayout.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

constexpr std::int32_t GridTop = 98;
// 1414 less the 98 pixels above the grid and 12 below it, so the grid ends at 1402.
constexpr std::int32_t GridHeight = 1304; // a 1414-pixel paint box

// Sets just the fields the layout tests compare. AllDay keeps its default, and the test that needs
// an all-day event sets it afterwards.
TZarvoEvent Timed(TDateTime Day, std::int32_t Start, std::int32_t End, const std::string &Calendar = "cal-a")
{
    TZarvoEvent Event;
    Event.CalendarId = Calendar;
    Event.EventDate = Day;
    Event.StartMinute = Start;
    Event.EndMinute = End;
    return Event;
}

// (event index, column, column count) of every placement, in order.
std::vector<std::tuple<int, int, int>> Columns(const TEventPlacements &Placements)
{
    std::vector<std::tuple<int, int, int>> Result;
    for (const TEventPlacement &P : Placements)
        Result.emplace_back(P.EventIndex, P.Column, P.ColumnCount);
    return Result;
}

} // namespace

// The end is the start plus 30 minutes, held at 1440. A start at 1430 therefore gives a ten-minute
// event and not one that runs into the next day.
TEST(TimeGridLayout, DefaultEndIsHalfAnHourLaterWithinTheDay)
{
    EXPECT_EQ(DefaultTimeGridEnd(600), 630);
    EXPECT_EQ(DefaultTimeGridEnd(1410), 1440);
    EXPECT_EQ(DefaultTimeGridEnd(1430), 1440);
    EXPECT_EQ(DefaultTimeGridEnd(0), 30);
}

// An edge is the minutes since the first shown hour times the height, divided by the shown minutes
// and rounded down, plus GridTop. For 540 that is 540 x 1304 / 1440 = 489, and 489 + 98 = 587.
// Minute 541 also gives 587, hence the raise to 588. With hours 8 to 18, minute 1020 lies 540 of
// 600 minutes down: 900 of 1000 pixels.
TEST(TimeGridLayout, EventBounds)
{
    struct TCase {
        std::int32_t Start, End, FirstHour, LastHour, Height;
        bool Ok;
        std::int32_t Top, Bottom;
    };
    const TCase Cases[] = {
        {540, 541, 0, 24, GridHeight, true, 587, 588},   // one minute: raised to one pixel
        {540, 600, 0, 24, GridHeight, true, 587, 641},
        {1380, 1440, 0, 24, GridHeight, true, 1347, GridTop + GridHeight},
        {0, 1440, 0, 24, GridHeight, true, GridTop, GridTop + GridHeight},
        {0, 0, 0, 24, GridHeight, false, 0, 0},          // ends at 0
        {1440, 1441, 0, 24, GridHeight, false, 0, 0},    // past the day
        {1440, 1440, 0, 24, GridHeight, false, 0, 0},    // starts at 1440
        {600, 540, 0, 24, GridHeight, false, 0, 0},      // inverted
        {-1, 30, 0, 24, GridHeight, false, 0, 0},
        {420, 480, 8, 18, 1000, false, 0, 0},            // ends where the shown hours begin
        {1080, 1100, 8, 18, 1000, false, 0, 0},          // starts where they end
        {450, 540, 8, 18, 1000, true, GridTop, GridTop + 100}, // clipped at the first hour
        {1020, 1200, 8, 18, 1000, true, GridTop + 900, GridTop + 1000},
        {540, 600, 0, 24, 0, false, 0, 0},
        {540, 600, 5, 5, GridHeight, false, 0, 0},
        {540, 600, -1, 24, GridHeight, false, 0, 0},
        {540, 600, 0, 25, GridHeight, false, 0, 0},
    };
    for (const TCase &Case : Cases) {
        // The start value -5 occurs in no expected result, so the rejected cases also prove that
        // both outputs are set to 0 and not left as they were.
        std::int32_t Top = -5, Bottom = -5;
        const bool Ok = TimeGridEventBounds(Case.Start, Case.End, Case.FirstHour, Case.LastHour, GridTop, Case.Height,
                                            Top, Bottom);
        EXPECT_EQ(Ok, Case.Ok) << Case.Start << "-" << Case.End;
        EXPECT_EQ(Top, Case.Top) << Case.Start << "-" << Case.End;
        EXPECT_EQ(Bottom, Case.Bottom) << Case.Start << "-" << Case.End;
    }
}

TEST(TimeGridLayout, SlotUnderAPoint)
{
    // Two panes of 700 pixels, time column 70, seven days: day width (700 - 70 - 12) div 7 = 88.
    struct TCase {
        std::int32_t X, Y;
        bool Ok;
        std::int32_t Pane, Day, Minute;
    };
    // A refused point still reports the pane when it lies within the grid's height and not left of
    // the view; otherwise the pane is -1. The last row of the grid gives (48 x 1304 - 1) div 1304
    // = 47, the slot of 23:30, so no point inside reaches a 49th slot.
    const TCase Cases[] = {
        {70, GridTop, true, 0, 0, 0},
        {70, GridTop + 26, true, 0, 0, 0},     // (48 x 27 - 1) div 1304 = 0
        {70, GridTop + 27, true, 0, 0, 30},    // the 28th row: (48 x 28 - 1) div 1304 = 1
        {70 + 88 * 6 + 87, GridTop + GridHeight - 1, true, 0, 6, 1410},
        {700 + 70 + 88 * 2, GridTop + 652, true, 1, 2, 720},
        {69, GridTop + 100, false, 0, -1, -1},          // time column
        {70 + 88 * 7, GridTop + 100, false, 0, -1, -1}, // right margin
        {699, GridTop + 100, false, 0, -1, -1},
        {1400, GridTop + 100, false, 2, -1, -1},        // beyond the last pane
        {100, GridTop - 1, false, -1, -1, -1},          // above the grid
        {100, GridTop + GridHeight, false, -1, -1, -1}, // below it
        {-1, GridTop + 100, false, -1, -1, -1},
    };
    for (const TCase &Case : Cases) {
        // 9 is no expected value, so an output that the function failed to set would be noticed.
        std::int32_t Pane = 9, Day = 9, Minute = 9;
        const bool Ok = TimeGridSlot(Case.X, Case.Y, 700, 2, 70, GridTop, GridHeight, 7, 0, 24, Pane, Day, Minute);
        EXPECT_EQ(Ok, Case.Ok) << Case.X << "," << Case.Y;
        EXPECT_EQ(std::make_tuple(Pane, Day, Minute), std::make_tuple(Case.Pane, Case.Day, Case.Minute))
            << Case.X << "," << Case.Y;
    }

    std::int32_t Pane, Day, Minute;
    EXPECT_FALSE(TimeGridSlot(100, 200, 0, 1, 70, GridTop, GridHeight, 7, 0, 24, Pane, Day, Minute));
    EXPECT_FALSE(TimeGridSlot(100, 200, 700, 1, 70, GridTop, GridHeight, 0, 0, 24, Pane, Day, Minute));
    // 80 - 70 - 12 is negative, so there is no day width to divide by. The pane is still worked
    // out, as the check on Pane below shows.
    EXPECT_FALSE(TimeGridSlot(50, 200, 80, 1, 70, GridTop, GridHeight, 7, 0, 24, Pane, Day, Minute))
        << "no room for a day column";
    EXPECT_EQ(Pane, 0);
    // Hours 8 to 18 over 1000 pixels: 20 slots of 50 pixels.
    ASSERT_TRUE(TimeGridSlot(100, GridTop + 50, 700, 1, 70, GridTop, 1000, 7, 8, 18, Pane, Day, Minute));
    // (20 x 51 - 1) div 1000 = 1, so the second slot, counted from 8:00 and not from midnight.
    EXPECT_EQ(Minute, 8 * 60 + 30);
}

// A group goes on as long as an event starts before the latest end so far, and its members share
// one column count. Events 0 and 2 do not overlap each other, but both overlap event 1. Event 2
// starts at 600, when event 0 ends, so it takes column 0 again and the group needs two columns,
// not three.
TEST(TimeGridLayout, OverlapGroupsShareFirstFitColumns)
{
    const TDateTime Day = 46082; // 2026-03-01
    const TZarvoEvents Events = {
        Timed(Day, 540, 600),  // 09:00-10:00
        Timed(Day, 570, 660),  // 09:30-11:00
        Timed(Day, 600, 630),  // 10:00-10:30
        Timed(Day, 660, 720),  // 11:00: only touches the group, so a new one
        Timed(Day, 800, 900),
        Timed(Day, 810, 820),
        Timed(Day, 815, 830),  // three deep
    };
    EXPECT_EQ(Columns(LayoutDay(Events, Day, "")),
              (std::vector<std::tuple<int, int, int>>{
                  {0, 0, 2}, {1, 1, 2}, {2, 0, 2}, {3, 0, 1}, {4, 0, 3}, {5, 1, 3}, {6, 2, 3}}));
}

TEST(TimeGridLayout, OnlyTimedEventsOfTheDayAndCalendarArePlaced)
{
    const TDateTime Day = 46082;
    TZarvoEvent AllDay = Timed(Day, 0, 1440);
    AllDay.AllDay = true;
    const TZarvoEvents Events = {
        Timed(Day - 1, 540, 600),        // the day before
        AllDay,
        Timed(Day, 540, 600, "cal-a"),
        Timed(Day + 0.75, 560, 620, "cal-b"), // same day, a time of day in the date value
        Timed(Day + 1, 540, 600),        // the day after
    };
    // The first number is the position in Events, not among the events placed: 2 and 3, as the
    // skipped ones keep their index. Choosing a calendar comes before the columns are shared out,
    // so cal-b alone gets the full width.
    EXPECT_EQ(Columns(LayoutDay(Events, Day, "")), (std::vector<std::tuple<int, int, int>>{{2, 0, 2}, {3, 1, 2}}))
        << "an empty calendar id places every calendar together";
    EXPECT_EQ(Columns(LayoutDay(Events, Day, "cal-b")), (std::vector<std::tuple<int, int, int>>{{3, 0, 1}}));
    EXPECT_TRUE(LayoutDay(Events, Day, "cal-c").empty());
    EXPECT_TRUE(LayoutDay({}, Day, "").empty());
}
