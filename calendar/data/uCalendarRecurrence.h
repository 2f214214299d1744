#pragma once

// Repeat rules chosen in the event editor: the check against the series' first day, and the two
// forms the providers take (an iCalendar RRULE line for CalDAV and Google, the recurrence object
// of Microsoft Graph). Every refusal is a std::runtime_error with a sentence for the user.

#include "uCalendarRecords.h"

#include <string>

// Returns when Spec is acceptable for a series whose first occurrence is on Start's day.
void ValidateRecurrence(const TRecurrenceSpec &Spec, TDateTime Start);

// "RRULE:FREQ=...;INTERVAL=n" with the weekday list, UNTIL or COUNT part; empty for rfNone.
// UntilText is the UNTIL value the caller computed for reOnDate (RecurrenceUntilUtc).
std::string RecurrenceIcalRule(const TRecurrenceSpec &Spec, TDateTime Start, const std::string &UntilText);

// The Graph recurrence object ("pattern", "range") as JSON text; empty for rfNone. TimeZone is
// the Windows id of the local zone.
std::string RecurrenceMicrosoftJson(const TRecurrenceSpec &Spec, TDateTime Start,
                                    const std::string &TimeZone);
