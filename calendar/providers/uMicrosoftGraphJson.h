#pragma once

// The JSON side of the Microsoft Graph calendar client, shared by its reading and its writing
// half: the reply parser, Graph date-time objects, the event reader that turns one Graph event
// into a TCalendarOccurrence, the reader of one page of a calendarView listing, and the request
// bodies of the writes.
//
// Replies are read as nlohmann::json (a member of another JSON type than the one asked for counts
// as missing); bodies are written as nlohmann::ordered_json in the member order Graph's
// documentation shows. Failures raise std::runtime_error with one finished sentence.

#include "uCalendarRecords.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using TGraphBody = nlohmann::ordered_json;

// Most events one listing may give (cancelled ones not counted).
inline constexpr std::size_t MaxMicrosoftEvents = 50000;

// The reply as a JSON object: "Microsoft returned too much data." over 32 MiB, "Microsoft
// returned invalid calendar data." for anything that is not one JSON object in UTF-8.
nlohmann::json ParseMicrosoftJson(const std::string &Text);

// A Graph date-time object ({"dateTime", "timeZone": "UTC"}) as local wall-clock time in whole
// seconds; Value null means missing.
TDateTime MicrosoftEventTime(const nlohmann::json *Value);
// "accepted" ACCEPTED, "tentativelyAccepted" TENTATIVE, "declined" DECLINED (any case), anything
// else NEEDS-ACTION.
std::string MicrosoftResponseStatus(std::string_view Response);
// One Graph event object as an occurrence. An all-day event keeps the calendar date written in
// its start, whatever the local zone.
TCalendarOccurrence MicrosoftEventToOccurrence(const nlohmann::json &Event);

// One page of a calendarView listing, read from its text without holding the whole page as a JSON
// tree: its events, cancelled ones left out, appended to Occurrences ("Microsoft returned too
// many events." when it would pass MaxMicrosoftEvents). The sentences and their order are those
// of reading the parsed page member by member: an unreadable page first, then a "value" that is no
// array ("Microsoft returned an invalid event list."), then the first bad event. Returns the
// page's "@odata.nextLink" (empty when there is none). On failure Occurrences holds what it held
// before.
std::string ReadMicrosoftEventPage(const std::string &Text, TCalendarOccurrences &Occurrences);

// ---- Requests shared by the two halves ----

// MicrosoftCalendarEndpoint() (the Graph v1.0 base, ending in "/") followed by Path.
std::string GraphUrl(const std::string &Path);
// A "GET" of an absolute Graph address with the bearer token, read through ParseMicrosoftJson.
nlohmann::json MicrosoftGetJson(const std::string &AccessToken, const std::string &Url);

// ---- Request bodies of the writes ----

// Minute Minute (0 to 1440, 1440 being the next midnight) of the local date Date as UTC text
// "yyyy-mm-ddThh:nn:ss" (no zone letter). "Invalid event time." outside 0 to 1440; "That local
// time does not exist. Choose another time." for a time a clock change skips.
std::string MicrosoftUtcTime(TDateTime Date, std::int32_t Minute);
// {"start": {"dateTime", "timeZone": "UTC"}, "end": {...}, "subject"} for the minutes of Date.
// "Enter a title and valid event times." for a blank title or times that are not
// 0 <= start < end <= 1440.
TGraphBody MicrosoftEventBody(const std::string &Subject, std::int32_t StartMinute, std::int32_t EndMinute,
                              TDateTime Date);
// The JSON text of a body as it is sent (compact; invalid UTF-8 replaced).
std::string MicrosoftJsonText(const TGraphBody &Body);
