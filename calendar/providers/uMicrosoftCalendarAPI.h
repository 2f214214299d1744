#pragma once

// The Microsoft Graph v1.0 calendar client for work or school ("mswork-") and personal
// ("mspersonal-") accounts: plain functions without state, every request through
// MicrosoftHttpRequest (uMicrosoftHTTP.h). Failures raise std::runtime_error with a finished
// sentence.
//
// IsMicrosoftCalendar, MicrosoftScopes and MicrosoftListCalendars are built; the routines the
// synchronisation thread calls still come from uCloudCalendarSeams.cpp until the rest of the
// Graph client replaces it.

#include "uCalendarRecords.h"

#include <string>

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
// A fresh access token for the account whose refresh token is stored under AccountKey; saves the
// rotated refresh token.
std::string MicrosoftAccessToken(const std::string &AccountKey, bool IsWork);
// The account's e-mail address, or empty.
std::string MicrosoftAccountEmail(const std::string &AccessToken, const std::string &UserId);
// The events of one calendar (CalendarId is the Graph calendar id, TRemoteCalendar::Url)
// overlapping the local range, cancelled events left out.
TCalendarOccurrences MicrosoftListEvents(const std::string &AccessToken, const std::string &CalendarId,
                                         TDateTime RangeStart, TDateTime RangeEnd);
