#pragma once

// The Google Calendar API v3 client: plain functions without state, every request through
// GoogleHttpRequest (uGoogleHTTP.h). Failures raise std::runtime_error with a finished sentence.
// Reading: the token refresh, the calendar list and the event listing (uGoogleCalendarAPI.cpp,
// with the event reader of uGoogleCalendarEvents.h); writing: the event changes of the calendar
// view (uGoogleCalendarWrite.cpp).
//
// Every write first reads the event as the server has it now with its "etag", refuses when it is
// not what the user saw, and sends the change with If-Match, so that a change someone else made
// meanwhile makes the write fail ("The event changed on Google. ...") instead of being lost.
// Each write takes the client identifier (GoogleDesktopClientId() in the program) and the
// account's refresh token, gets its own access token and wipes it at the end.

#include "uCalendarRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// A new access token for the account whose refresh token is given, through the client ClientId;
// an empty ClientSecret is read from the keyring (LoadGoogleClientSecret). The form and the reply
// are wiped after use. "The Google account needs to be connected again." for an empty
// RefreshToken, "Google did not return a calendar access token." for a reply without one.
std::string GoogleAccessToken(const std::string &ClientId, const std::string &RefreshToken,
                              const std::string &ClientSecret);
// The same through the build's client (GoogleDesktopClientId, uOAuthClients.h).
std::string GoogleAccessToken(const std::string &RefreshToken, const std::string &ClientSecret);
// Every calendar of the signed-in account (at most 100 pages of 250), each with a new "google-"
// id, and the primary calendar's id, the account's e-mail address, in AccountEmail.
TNewRemoteCalendars GoogleListCalendars(const std::string &AccessToken, std::string &AccountEmail);
// The events of one calendar (CalendarId is the Google calendar id, TRemoteCalendar::Url)
// overlapping the local range widened by a day on each side, cancelled events left out.
TCalendarOccurrences GoogleListEvents(const std::string &AccessToken, const std::string &CalendarId,
                                      TDateTime RangeStart, TDateTime RangeEnd);

// ---- Writing ----
//
// CalendarId is the Google calendar id (TRemoteCalendar::Url), EventId the event's ResourceUrl
// (empty for a new event), RecurringEventId and ExpectedRecurringId its SeriesId; OrigStart and
// OrigEnd are the occurrence's start and end as last synchronised (0 when unknown); times are
// minutes of the day (0 to 1440) on a local date.

// Creates (IsNew, "POST") or changes ("PATCH") one event: title and times, guests to invite, for
// a new event a repeat rule ("RRULE:" line, with the local IANA zone TimeZone), a Google Meet
// meeting (AddMeet) and a plain-text Description.
void GoogleSaveEvent(const std::string &ClientId, const std::string &RefreshToken,
                     const std::string &CalendarId, const std::string &EventId, const std::string &Summary,
                     TDateTime Date, std::int32_t StartMinute, std::int32_t EndMinute, bool IsNew,
                     const std::vector<std::string> &Guests, const std::string &RRuleLine,
                     const std::string &TimeZone, const std::string &ExpectedRecurringId, TDateTime OrigStart,
                     TDateTime OrigEnd, bool AddMeet, const std::string &Description);
// Changes the title and the time of day of a whole series, starting from one of its occurrences.
void GoogleSaveSeriesEvent(const std::string &ClientId, const std::string &RefreshToken,
                           const std::string &CalendarId, const std::string &EventId,
                           const std::string &RecurringEventId, const std::string &Summary,
                           TDateTime OrigStart, TDateTime OrigEnd, std::int32_t StartMinute,
                           std::int32_t EndMinute, const std::string &TimeZone);
// Moves an event or one occurrence from OldDate OldStart-OldEnd to NewDate NewStart, keeping
// its length.
void GoogleMoveEvent(const std::string &ClientId, const std::string &RefreshToken,
                     const std::string &CalendarId, const std::string &EventId, TDateTime OldDate,
                     std::int32_t OldStart, std::int32_t OldEnd, TDateTime NewDate, std::int32_t NewStart,
                     const std::string &RecurringEventId);
// Deletes an event, one occurrence, or (DeleteSeries) the whole series.
void GoogleDeleteEvent(const std::string &ClientId, const std::string &RefreshToken,
                       const std::string &CalendarId, const std::string &EventId,
                       const std::string &RecurringEventId, bool DeleteSeries, TDateTime OrigStart,
                       TDateTime OrigEnd);
// Sets the user's own answer: Response is "ACCEPTED", "TENTATIVE" or "DECLINED" (any case).
void GoogleRespondToEvent(const std::string &ClientId, const std::string &RefreshToken,
                          const std::string &CalendarId, const std::string &EventId,
                          const std::string &Response, const std::string &RecurringEventId);
