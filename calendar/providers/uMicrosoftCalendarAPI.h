#pragma once

// The Microsoft Graph v1.0 calendar client for work or school ("mswork-") and personal
// ("mspersonal-") accounts: plain functions without state, every request through
// MicrosoftHttpRequest (uMicrosoftHTTP.h), which accepts only the token endpoint and addresses
// under the Graph base (so a next-page link elsewhere is refused before anything is sent). No
// request asks Graph for another zone: every time arrives in UTC and is turned into local
// wall-clock time here. Failures raise std::runtime_error with a finished sentence.
//
// Reading: uMicrosoftCalendarAPI.cpp, its JSON side uMicrosoftGraphJson.h. Writing:
// uMicrosoftCalendarWrite.cpp. Every write gets its own access token, checks that the calendar is
// writable, reads an existing event first and refuses when it no longer looks as the view saw it,
// and sends the version it read as If-Match; a 412 becomes "The event changed on Microsoft.
// Refresh the calendar and try again.".

#include "uCalendarRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// True when Id begins with "mswork-" or "mspersonal-" (case-sensitive): the one test for
// Microsoft calendar ids.
bool IsMicrosoftCalendar(const std::string &Id);
// "openid offline_access User.Read Calendars.ReadWrite " + "Calendars.ReadWrite.Shared" (work or
// school) or "Calendars.Read.Shared" (personal).
std::string MicrosoftScopes(bool IsWork);
// Every calendar of the signed-in account (at most 100 pages), each with a new "mswork-" or
// "mspersonal-" id, named " (read-only)" where the program cannot write; the Graph user id in
// UserId.
TNewRemoteCalendars MicrosoftListCalendars(const std::string &AccessToken, bool IsWork, std::string &UserId);
// A fresh access token for the account whose refresh token is stored under AccountKey, through
// the public client ClientId (checked first, CheckMicrosoftClientId). A reply with a new refresh
// token stores it in place of the old one (the old one stays until the new one is stored); a
// reply without one keeps the stored token. The form, the reply and the refresh tokens are wiped
// on every way out.
std::string MicrosoftAccessToken(const std::string &ClientId, const std::string &AccountKey, bool IsWork);
// The same through the build's client (MicrosoftPublicClientId, uOAuthClients.h).
std::string MicrosoftAccessToken(const std::string &AccountKey, bool IsWork);
// The account's e-mail address, or empty.
std::string MicrosoftAccountEmail(const std::string &AccessToken, const std::string &UserId);
// The events of one calendar (CalendarId is the Graph calendar id, TRemoteCalendar::Url)
// overlapping the local range, cancelled events left out.
TCalendarOccurrences MicrosoftListEvents(const std::string &AccessToken, const std::string &CalendarId,
                                         TDateTime RangeStart, TDateTime RangeEnd);

// ---- Writing (main thread; the view waits) ----
//
// AccountKey is the calendar's AccountId, CalendarId its Url (the Graph calendar id), EventId the
// event's ResourceUrl (empty for a new event), SeriesId and ExpectedSeriesId its SeriesId,
// OrigStart and OrigEnd its OccurrenceStart and OccurrenceEnd as last synchronised (local). Date
// with StartMinute and EndMinute (0 to 1440) are the new local times. ClientId is the public
// client of the account's refresh token (MicrosoftPublicClientId() in the program).

// Creates ("POST", IsNew) or changes ("PATCH") one event. Guests are only ever added; a
// recurrence (RecurrenceMicrosoftJson, with the Windows zone of the local zone), a Teams meeting
// or BodyText only on a new event.
void MicrosoftSaveEvent(const std::string &ClientId, const std::string &AccountKey,
                        const std::string &CalendarId, const std::string &EventId, const std::string &Subject,
                        bool IsWork, TDateTime Date, std::int32_t StartMinute, std::int32_t EndMinute,
                        bool IsNew, const std::vector<std::string> &Guests, const std::string &RecurrenceJson,
                        const std::string &WindowsTimeZone, const std::string &ExpectedSeriesId,
                        TDateTime OrigStart, TDateTime OrigEnd, bool AddTeams, const std::string &BodyText);
// Changes the title and time of day of the series that the occurrence EventId belongs to.
void MicrosoftSaveSeriesEvent(const std::string &ClientId, const std::string &AccountKey,
                              const std::string &CalendarId, const std::string &EventId,
                              const std::string &SeriesId, const std::string &Subject, bool IsWork,
                              TDateTime OrigStart, TDateTime OrigEnd, std::int32_t StartMinute,
                              std::int32_t EndMinute, const std::string &WindowsTimeZone);
// Deletes an event, one occurrence (SeriesId set) or, with DeleteSeries, the whole series.
void MicrosoftDeleteEvent(const std::string &ClientId, const std::string &AccountKey,
                          const std::string &CalendarId, const std::string &EventId, bool IsWork,
                          const std::string &SeriesId, bool DeleteSeries, TDateTime OrigStart,
                          TDateTime OrigEnd);
// Moves an event from OldDate OldStart-OldEnd (minutes) to NewDate NewStart, keeping its length.
void MicrosoftMoveEvent(const std::string &ClientId, const std::string &AccountKey,
                        const std::string &CalendarId, const std::string &EventId, bool IsWork,
                        TDateTime OldDate, std::int32_t OldStart, std::int32_t OldEnd, TDateTime NewDate,
                        std::int32_t NewStart, const std::string &SeriesId);
// Answers an invitation: Response is "ACCEPTED", "TENTATIVE" or "DECLINED" (any case).
void MicrosoftRespondToEvent(const std::string &ClientId, const std::string &AccountKey,
                             const std::string &CalendarId, const std::string &EventId,
                             const std::string &Response, bool IsWork, const std::string &SeriesId);
