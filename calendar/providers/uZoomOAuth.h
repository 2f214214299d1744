#pragma once

// Zoom's side of the sign-in helpers (uGoogleCalendarOAuth.h): its redirect address, its
// authorization address and its callback parse. Zoom's client is public: no secret is involved.

#include "uGoogleCalendarOAuth.h"

#include <cstdint>
#include <string>
#include <string_view>

// LoopbackRedirectUri(Port); Port 0 raises "A local sign-in port is required.".
std::string ZoomRedirectUri(uint16_t Port);

// Zoom's authorization address for the client id the user typed. The id must have 8 to 128
// characters ("Enter the Zoom public client ID.") of A-Z, a-z, 0-9, "-" and "_" ("The Zoom public
// client ID is invalid.").
TOAuthAuthorization PrepareZoomAuthorization(const std::string &ClientId, uint16_t Port);

// ParseGoogleOAuthCallback with the same arguments.
bool ParseZoomCallback(std::string_view Target, std::string_view ExpectedState, std::string &Code,
                       std::string &Error);
