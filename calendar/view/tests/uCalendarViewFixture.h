#pragma once

// A calendar cache filled for the calendar view's tests, screenshots and benchmark: connected
// calendars with their colours and cached occurrences in a real SQLite file, and the calls that
// put a view into a mode around a date the way the user would.

#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QImage>
#include <QRect>

#include <string>
#include <vector>

struct TFixtureCalendar {
    std::string Name;
    std::string Color; // "#rrggbb"
};

// A timed occurrence of Minutes minutes from StartMinute on Day, or an all-day one.
TCalendarOccurrence FixtureOccurrence(TDateTime Day, int StartMinute, int Minutes, const std::string &Title);
TCalendarOccurrence FixtureAllDay(TDateTime Day, const std::string &Title);

// Registers the calendars on one account (ids in the given order, colours set) and returns
// their ids.
std::vector<std::string> AddFixtureCalendars(TZarvoCalendarStore &Store,
                                             const std::vector<TFixtureCalendar> &Calendars);
// Replaces the calendar's cached occurrences of 2020 to 2035 with Occurrences.
void CacheFixtureOccurrences(TZarvoCalendarStore &Store, const std::string &CalendarId,
                             const TCalendarOccurrences &Occurrences);

// The user picks Mode in the view choice (the custom range opens no dialog here: Days days from
// Date are set as the start-up call does).
void ShowFixtureMode(TZarvoCalendarView &View, TCalendarViewMode Mode, TDateTime Date, int Days = 7);

// The grid paint box of a view, and Region of it rendered through its own paint handler into an
// image of Region's size (pixel (0, 0) is Region's top left).
QWidget *FixtureGrid(TZarvoCalendarView &View);
QImage RenderFixtureGrid(TZarvoCalendarView &View, const QRect &Region);
QImage RenderFixtureGrid(TZarvoCalendarView &View);

// An invitation from a connected calendar as the details form shows it: answers pending, three
// participants, a meeting, reminders, an attachment and an HTML description of about
// DescriptionBytes bytes (paragraphs, lists, links and some hostile markup).
TZarvoEvent FixtureInvitation(std::size_t DescriptionBytes);
