#pragma once

// The JSON side of the Google Calendar client, shared by its reading and its writing half: the
// reply parser, the event reader that turns one Google event object into a TCalendarOccurrence,
// the reader of one page of an event listing, and the request bodies the writes send.
//
// Replies are read as nlohmann::ordered_json, so that an object that is changed and sent back
// (the attendees of an answer) keeps Google's member order, and bodies are written in the order
// Google's documentation shows. A member read as a string, a Boolean or an integer counts as
// missing when it is absent or of another JSON type. Failures raise std::runtime_error with one
// finished sentence.

#include "uCalendarRecords.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TGoogleJson = nlohmann::ordered_json;

// Most events one listing may give (cancelled ones not counted).
inline constexpr std::size_t MaxGoogleEvents = 50000;
// Longest reminder accepted, in minutes before the start (28 days).
inline constexpr std::int64_t MaxGoogleReminderMinutes = 40320;

// The reply as a JSON object. "Google returned too much calendar data." over 32 MiB, "Google
// returned invalid calendar data." for anything that is not one JSON object in UTF-8.
TGoogleJson ParseGoogleJson(const std::string &Text);
// GET GoogleCalendarEndpoint() + Path with the bearer token, read through ParseGoogleJson.
TGoogleJson GoogleGetJson(const std::string &AccessToken, const std::string &Path);

// A "start" or "end" object as local time: a "date" gives its midnight with AllDay true, a
// "dateTime" (with "Z" or an offset) the local time of that instant. Value null means missing.
TDateTime GoogleEventTime(const TGoogleJson *Value, bool &AllDay);
// The reminders JSON of an event: empty without a "reminders" object, else an array of
// {"method", "related", "offset"} entries from its overrides or, with "useDefault", from
// DefaultReminders (the page's "defaultReminders"; null when the page has none, which gives the
// single {"method": "default", "offset": 0} placeholder).
std::string GoogleReminders(const TGoogleJson &Event, const TGoogleJson *DefaultReminders);
// One event object as an occurrence.
TCalendarOccurrence GoogleEventToOccurrence(const TGoogleJson &Event, const TGoogleJson *DefaultReminders);
// One page of an event listing: its events, cancelled ones left out, appended to Occurrences
// ("Google returned too many events." past MaxGoogleEvents). Returns the page's nextPageToken.
std::string ReadGoogleEventPage(const TGoogleJson &Page, TCalendarOccurrences &Occurrences);

// ---- Request bodies of the writes ----

// The UTC instant of minute Minute (0 to 1440, 1440 being the next midnight) of the local date
// Date, as "yyyy-mm-ddThh:nn:ssZ". "Invalid event time." outside 0 to 1440; "That local time does
// not exist. Choose another time." for a time a clock change skips.
std::string GoogleUtcTime(TDateTime Date, std::int32_t Minute);
// {"summary", "start": {"dateTime"}, "end": {"dateTime"}} for the minutes of Date. "Enter a title
// and valid event times." for a blank title or times that are not 0 <= start < end <= 1440.
TGoogleJson GoogleEventBody(const std::string &Summary, std::int32_t StartMinute, std::int32_t EndMinute,
                            TDateTime Date);
// The "attendees" list of a save: a copy of Existing's (Existing null for a new event) with every
// guest appended as {"email"} whose trimmed address is not in it yet (ignoring case). Appended
// tells whether any was. "Google returned an incomplete guest list. ..." when Existing says
// "attendeesOmitted"; "Google returned an invalid guest list." for an "attendees" member that is
// not an array of objects. A missing member is an empty list.
TGoogleJson GoogleGuestList(const TGoogleJson *Existing, const std::vector<std::string> &Guests,
                            bool &Appended);
// Event's "attendees" with "responseStatus" of the first attendee marked "self" set to Answer
// ("accepted", "tentative", "declined"). "Google did not return the complete participant list."
// when Event says "attendeesOmitted"; "Your Google account is not listed as a participant." when
// no attendee is the user.
TGoogleJson GoogleAnsweredAttendees(const TGoogleJson &Event, const std::string &Answer);
// The "conferenceData" member that asks Google for a new Meet meeting.
TGoogleJson GoogleMeetRequest(const std::string &RequestId);
// The JSON text of a value as the program writes it (compact; invalid UTF-8 replaced).
std::string GoogleJsonText(const TGoogleJson &Value);
