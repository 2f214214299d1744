#pragma once

// Every HTTPS request of the Microsoft Graph calendar client and of the Microsoft sign-in code
// exchange.

#include <string>

// "https://login.microsoftonline.com/common/oauth2/v2.0/token"
std::string MicrosoftTokenEndpoint();
// "https://graph.microsoft.com/v1.0/" (callers append relative paths)
std::string MicrosoftCalendarEndpoint();

// One request to MicrosoftTokenEndpoint exactly, or to an address under
// MicrosoftCalendarEndpoint; as GoogleHttpRequest (uGoogleHTTP.h), with "Microsoft" in the
// sentences and no client-secret test.
std::string MicrosoftHttpRequest(const std::string &Method, const std::string &Url, std::string Body,
                                 const std::string &AccessToken, const std::string &IfMatch,
                                 const std::string &ContentType);

// The short error code of a JSON error reply ("error" as a string, or its "code" member), or empty.
std::string MicrosoftErrorCode(const std::string &Body);
