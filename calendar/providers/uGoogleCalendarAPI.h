#pragma once

// The Google Calendar API v3 client: plain functions without state, every request through
// GoogleHttpRequest (uGoogleHTTP.h). Failures raise std::runtime_error with a finished sentence.
//
// Only the routines the synchronisation thread calls are declared so far; the client itself
// (token refresh, calendar and event listings, the event reader, the writes) comes with the
// Google Calendar client, which replaces uCloudCalendarSeams.cpp.

#include "uCalendarRecords.h"

#include <string>

// A new access token for the account whose refresh token is given; an empty ClientSecret is
// read from the keyring.
std::string GoogleAccessToken(const std::string &RefreshToken, const std::string &ClientSecret);
// The events of one calendar (CalendarId is the Google calendar id, TRemoteCalendar::Url)
// overlapping the local range widened by a day on each side, cancelled events left out.
TCalendarOccurrences GoogleListEvents(const std::string &AccessToken, const std::string &CalendarId,
                                      TDateTime RangeStart, TDateTime RangeEnd);
