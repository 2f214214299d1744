#pragma once

// Every HTTPS request of the Google Calendar client and of the Google sign-in code exchange.

#include <string>

// "https://oauth2.googleapis.com/token"
std::string GoogleTokenEndpoint();
// "https://www.googleapis.com/calendar/v3/" (callers append relative paths)
std::string GoogleCalendarEndpoint();

// One request to GoogleTokenEndpoint exactly, or to an address under GoogleCalendarEndpoint;
// returns the body of a 2xx reply. Method is "GET", "POST", "PATCH" or "DELETE"; Body is sent
// only with "POST" and "PATCH" (pass a form that carries a secret with std::move: it is wiped
// after the transfer, also on failure); an empty AccessToken, IfMatch or ContentType adds no
// header. Failures raise std::runtime_error with a finished sentence naming Google.
std::string GoogleHttpRequest(const std::string &Method, const std::string &Url, std::string Body,
                              const std::string &AccessToken, const std::string &IfMatch,
                              const std::string &ContentType);

// The short error code of a JSON error reply ("error" as a string, or its "status" member), or
// empty when there is none or it is not 1 to 64 of 0-9, A-Z, a-z, "_".
std::string GoogleErrorCode(const std::string &Body);
// "Google requires the desktop client secret." when the reply says the client secret is missing,
// otherwise empty.
std::string GoogleClientSecretError(const std::string &Body);
