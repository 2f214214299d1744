#pragma once

// The small routines under every OAuth 2.0 sign-in of the program (authorization-code flow with
// PKCE, RFC 7636, through a loopback redirect, RFC 8252), shared by all providers despite the
// unit's name: URL-safe Base64, random tokens, the S256 challenge, the percent-encoder every
// client passes its values through, Google's authorization address, the constant-time state
// comparison and the parser of the callback the loopback listener receives.
//
// Pure functions without state, callable from any thread. Failures raise std::runtime_error with
// one finished sentence.

#include <cstdint>
#include <string>
#include <string_view>

// Longest callback request target the parser accepts.
inline constexpr std::size_t MaxOAuthCallbackTarget = 8192;
// Every accepted callback target begins with this (case-sensitive).
inline constexpr std::string_view OAuthCallbackPrefix = "/oauth2/callback?";

// Base64 (RFC 4648) with "-" for "+", "_" for "/" and no "=" padding.
std::string Base64UrlEncode(std::string_view Data);
// 32 bytes from /dev/urandom as Base64UrlEncode: always 43 characters of A-Z, a-z, 0-9, "-", "_".
// The PKCE verifier and the OAuth state. Raises "Could not read random bytes from /dev/urandom."
std::string SecureRandomToken();
// The S256 challenge of a verifier: Base64UrlEncode(SHA-256(Verifier)), 43 characters.
std::string GooglePKCEChallenge(const std::string &Verifier);
// Keeps A-Z, a-z, 0-9, "-", ".", "_", "~"; every other byte becomes "%XX" (upper-case hex), the
// blank "%20", never "+". Every value the program puts into an address or a form goes through it.
std::string GoogleOAuthPercentEncode(std::string_view Value);

// Raises unless ClientId is a Google installed-application client id: "A Google desktop client ID
// is required." when empty, "Invalid Google client ID." for a character outside A-Z, a-z, 0-9,
// "-", ".", "_", "Invalid Google desktop client ID." without the ".apps.googleusercontent.com"
// suffix (any case). Checked before the id builds an address, a file name or a keyring account.
void CheckGoogleClientId(const std::string &ClientId);

// "http://127.0.0.1:<Port>/oauth2/callback": the loopback redirect of Google and Zoom.
std::string LoopbackRedirectUri(uint16_t Port);

// What a sign-in needs to send the browser off: two fresh tokens and the address to open. The
// verifier and the state are secrets of the session; the destructor wipes them.
struct TOAuthAuthorization {
    std::string Verifier;
    std::string State;
    std::string Url;
    TOAuthAuthorization() = default;
    TOAuthAuthorization(TOAuthAuthorization &&) = default;
    TOAuthAuthorization &operator=(TOAuthAuthorization &&) = default;
    ~TOAuthAuthorization();
};

// Google's authorization address for ClientId with the redirect to Port. An empty ClientId or
// Port 0 raises "A Google desktop client ID and loopback port are required."; then
// CheckGoogleClientId.
TOAuthAuthorization PrepareGoogleCalendarAuthorization(const std::string &ClientId, uint16_t Port);

// Equal, in a time that depends on the length alone; an empty Expected never matches.
bool GoogleOAuthStateMatches(std::string_view Expected, std::string_view Received);

// Reads a callback target ("/oauth2/callback?" + query, at most 8,192 characters). True only when
// "state" occurred exactly once and matches ExpectedState, and either "code" occurred exactly once
// with a value and "error" did not occur, or "error" did so and "code" did not. Values are
// percent-decoded ("%" without two hex digits is dropped, "+" stays "+"). On False, Code and
// Error are empty; True with a non-empty Error is a refusal by the user or the server. Never
// raises.
bool ParseGoogleOAuthCallback(std::string_view Target, std::string_view ExpectedState, std::string &Code,
                              std::string &Error);
