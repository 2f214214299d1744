#pragma once

// The Google Calendar API v3 client: plain functions without state, every request through
// GoogleHttpRequest (uGoogleHTTP.h). Failures raise std::runtime_error with a finished sentence.
//
// The token refresh and the calendar list are built (uGoogleCalendarAPI.cpp); the event listing
// still comes from uCloudCalendarSeams.cpp until the rest of the client (event listing, the event
// reader, the writes) replaces it.

#include "uCalendarRecords.h"

#include <string>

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
