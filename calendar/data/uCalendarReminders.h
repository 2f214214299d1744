#pragma once

// Reminders: the VALARM blocks of an iCalendar event as reminders JSON, that JSON read back and
// formatted for people, and the second at which a reminder is due. The delivery key of a
// reminder is CalendarReminderKey (uCalendarRecords.h).

#include "uCalendarRecords.h"

#include <cstdint>
#include <string>

// The reminders JSON of the VALARMs in one event's iCalendar text ("[]" when there are none).
// Alarms that cannot be read yield nothing; it never fails. A REPEAT count is capped at 20.
std::string ParseIcalReminders(const std::string &Text);

// The entries of a reminders JSON text; unreadable input gives an empty list, never an error.
TCalendarReminders ReadCalendarReminders(const std::string &Json);

// One readable line per reminder, joined with LF, such as "15 minutes before · Notification";
// "Not provided by the calendar" for an empty text and "None" when no reminder can be read.
std::string FormatCalendarReminders(const std::string &Json);

// The Unix second at which Reminder is due for an occurrence with these local start and end
// times, or -1 when the time cannot be converted (the local time, or an absolute time beyond
// the years 1 to 9999).
std::int64_t ReminderDueUnix(const TCalendarReminder &Reminder, TDateTime OccurrenceStart,
                             TDateTime OccurrenceEnd);
