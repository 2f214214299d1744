#pragma once

// The calendar view's modes as the view uses them, apart from any control: the captions of the
// view choice, which modes draw a time grid, the range the view loads and the host
// synchronises (month grids widened to whole Sunday-first weeks), the toolbar title and hint, the
// grid's minimum height, and the custom-range dialog's date checks. Pure functions.

#include "uCalendarRecords.h"

#include <cstdint>
#include <string>

constexpr std::int32_t CalendarViewModeCount = 9;

// "Day", "Week", "Work Week", "Month", "2 Months", "3 Months", "Year", "Agenda", "Custom Range";
// the view choice's item index equals the mode's ordinal. Empty for an ordinal out of range.
std::string CalendarViewModeCaption(std::int32_t Ordinal);

// Day, week, work week, and custom ranges of up to 14 days.
bool IsTimeGridMode(TCalendarViewMode Mode, std::int32_t CustomDays);
// Month, two months and three months.
bool IsMonthGridMode(TCalendarViewMode Mode);

// Whole days from RangeStart to RangeEnd, at least 1.
std::int32_t TimeGridDayCount(TDateTime RangeStart, TDateTime RangeEnd);

// The range the view loads from the store and the host synchronises: RangeStart..RangeEnd
// (exclusive), widened in the month grids to whole Sunday-first weeks so that it covers every
// day a month grid shows.
void CalendarLoadRange(TCalendarViewMode Mode, TDateTime RangeStart, TDateTime RangeEnd, TDateTime &First,
                       TDateTime &Last);

// The toolbar title: "mmm yyyy" in month mode, "mmm d, yyyy" for a one-day range, else
// "mmm d" + " – " + "mmm d, yyyy" of the last day.
std::string CalendarRangeTitle(TCalendarViewMode Mode, TDateTime RangeStart, TDateTime RangeEnd);

// The toolbar hint of a mode (shown while there is no connection status).
std::string CalendarModeHint(TCalendarViewMode Mode, std::int32_t CustomDays);

// The grid paint box height: ClientHeight, raised to the mode's minimum (time grids 1414, two
// months 1240, three months 1860, year 1280, lists EventCount x 34 + 70; month mode fits).
std::int32_t CalendarGridHeight(TCalendarViewMode Mode, std::int32_t CustomDays, std::size_t EventCount,
                                std::int32_t ClientHeight);

// "yyyy-mm-dd": exactly 10 characters, "-" at the 5th and 8th, digits elsewhere, year 1..9998,
// month 1..12, day 1..31, and a date that exists (so 2026-02-30 fails).
bool ParseIsoDate(const std::string &Text, TDateTime &Date);

// The custom-range dialog's check of its two texts (trimmed first): both dates parse, the end
// is not before the start and the range holds at most 366 days. Gives the start and the number
// of days (end inclusive).
bool ParseCustomRange(const std::string &StartText, const std::string &EndText, TDateTime &Start,
                      std::int32_t &Days);

// The message shown when ParseCustomRange refuses the dialog's texts.
inline constexpr const char *CustomRangeRefusedMessage = "Enter a valid range of up to 366 days using YYYY-MM-DD.";
