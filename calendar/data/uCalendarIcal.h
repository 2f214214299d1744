#pragma once

// Reading iCalendar events: one calendar object text becomes the occurrences that fall into a
// time range, with recurring events expanded over libical's rule iterator in each event's local
// time, overrides in place of the instances they replace, cancelled events dropped and the rich
// fields filled (once per event, shared by its instances). Runs on any thread with the caller's
// own TIcalLibrary.

#include "uCalendarIcalText.h"
#include "uCalendarRecords.h"
#include "uLibIcal.h"

#include <string>

// More occurrences than this in one text fail the whole call.
constexpr std::size_t MaxOccurrencesPerParse = 20000;

// A parse that takes longer than this wall-clock limit (10 s by default; libical can spend
// seconds in one call on a rule that never matches) fails with the too-many sentence. For tests.
void SetIcalParseTimeLimit(int Milliseconds);

// RangeStart and RangeEnd are UTC (callers widen their local range by a day on each side);
// UserAddress may carry "mailto:" and may be empty. Raises ECalendarData with a finished
// sentence; any failure discards the whole result. A text refused before it is read (hostile
// shapes, a weekday ordinal its rule's frequency does not allow) raises ECalendarObjectRefused.
// ZoneSource, when given, is a parsed calendar holding the very VTIMEZONEs that Data holds (a
// writer that passes part of its object): its zones, which libical has already expanded, stand
// for the text's own, whose expansion would cost as much as the rest of a small parse.
TCalendarOccurrences ParseCalendarOccurrences(const TIcalLibrary *Lib, const std::string &Data,
                                              TDateTime RangeStart, TDateTime RangeEnd,
                                              const std::string &UserAddress,
                                              PIcalComponent ZoneSource = nullptr);
