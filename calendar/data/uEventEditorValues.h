#pragma once

// The event editor's values: time texts, guest address lists and avatar initials.

#include "uCalendarRecords.h"

#include <cstdint>
#include <string>

// "h:mm AM"/"h:mm PM" for a minute of the day; 1440 gives "12:00 AM (next day)". Raises
// std::runtime_error("Invalid event time.") below 0 or above 1440.
std::string FormatEventTime(std::int32_t Minute);
// Reads "h" or "h:mm" followed by AM or PM (any case); "(next day)" is accepted only on an end
// time of 12:00 AM, which gives 1440. Minute is 0 when the text is refused.
bool ParseEventTime(const std::string &Text, bool IsEnd, std::int32_t &Minute);
// Addresses separated by commas, semicolons or line breaks; duplicates (ignoring case) dropped.
// On False, Error holds "Enter valid email addresses separated by commas." or "Enter no more
// than 100 guests." and only Error should be used.
bool ParseGuestAddresses(const std::string &Text, TGuestAddresses &Addresses, std::string &Error);
// The first character of the name and, for several words, of the last word; single-octet
// characters upper-cased.
std::string GuestNameInitials(const std::string &Name);
