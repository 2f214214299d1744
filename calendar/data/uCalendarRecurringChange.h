#pragma once

// Changing recurring CalDAV events: one instance at a time through an override (a VEVENT with
// the series' UID and a RECURRENCE-ID) in the series' calendar object, or the title and time of
// day of the whole series. Each routine first re-expands the series and proves that the
// instance the user saw is still there at the same time, that the object holds this one series
// and nothing else, and that the series has a shape it can change without losing its schedule;
// otherwise it refuses with a sentence for the user (std::runtime_error) and returns no text.
//
// RecurrenceKey is the instance's key as the reader gives it (decimal Unix seconds of its
// original start); Date and the minutes are the instance as the view shows it.

#include "uCalendarDateTime.h"
#include "uLibIcal.h"

#include <cstdint>
#include <string>

// Raises unless the instance is still there unchanged.
void CheckRecurringOccurrence(const TIcalLibrary &Lib, const std::string &Data, const std::string &Uid,
                              const std::string &RecurrenceKey, TDateTime Date, std::int32_t StartMinute,
                              std::int32_t EndMinute);
// Writes (or rewrites) the override of one instance: moved to NewDate NewStart..NewEnd with
// NewSummary, or cancelled (Cancel, which keeps its time and title). BumpSequence raises SEQUENCE.
std::string ChangeRecurringOccurrence(const TIcalLibrary &Lib, const std::string &Data,
                                      const std::string &Uid, const std::string &RecurrenceKey,
                                      TDateTime OrigDate, std::int32_t OrigStart, std::int32_t OrigEnd,
                                      const std::string &NewSummary, TDateTime NewDate, std::int32_t NewStart,
                                      std::int32_t NewEnd, bool Cancel, bool BumpSequence);
// Answers one instance of a recurring invitation in its override.
std::string SetRecurringCalendarResponse(const TIcalLibrary &Lib, const std::string &Data,
                                         const std::string &Uid, const std::string &RecurrenceKey,
                                         TDateTime Date, std::int32_t StartMinute, std::int32_t EndMinute,
                                         const std::string &Summary, const std::string &AccountEmail,
                                         const std::string &Response);
// New title and time of day of a whole series written in LocalTimeZone (the machine's zone).
std::string UpdateRecurringCalendarSeries(const TIcalLibrary &Lib, const std::string &Data,
                                          const std::string &Uid, const std::string &RecurrenceKey,
                                          TDateTime Date, std::int32_t OccStart, std::int32_t OccEnd,
                                          const std::string &NewSummary, std::int32_t NewStart,
                                          std::int32_t NewEnd, const std::string &LocalTimeZone);
