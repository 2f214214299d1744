#pragma once

// Every HTTPS request of the Zoom meetings client and of the Zoom sign-in code exchange.

#include <string>

// "https://zoom.us/oauth/token"
std::string ZoomTokenEndpoint();
// "https://api.zoom.us/v2/" (callers append relative paths)
std::string ZoomApiEndpoint();

// One request to ZoomTokenEndpoint exactly, or to an address beginning with ZoomApiEndpoint;
// as GoogleHttpRequest (uGoogleHTTP.h), with "Zoom" in the sentences, no client-secret test,
// and 412 treated as any other failure status.
std::string ZoomHttpRequest(const std::string &Method, const std::string &Url, std::string Body,
                            const std::string &AccessToken, const std::string &IfMatch,
                            const std::string &ContentType);

// The short error code of a JSON error reply ("error" as a string, or its "status" member), or empty.
std::string ZoomErrorCode(const std::string &Body);
