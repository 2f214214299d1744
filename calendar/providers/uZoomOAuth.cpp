/*
 * Builds the address that starts a Zoom sign-in and reads the redirect that ends it.
 * PrepareZoomAuthorization needs the port of a listener that is already open, and its caller must
 * keep the returned State and Verifier: State is compared when ParseZoomCallback reads the
 * redirect, and Verifier belongs to the later code exchange.
 */
#include "uZoomOAuth.h"

#include <stdexcept>

namespace
{

constexpr std::string_view ZoomAuthorizationEndpoint = "https://zoom.us/oauth/authorize";
constexpr std::size_t MinZoomClientIdChars = 8;
constexpr std::size_t MaxZoomClientIdChars = 128;

} // namespace

std::string ZoomRedirectUri(uint16_t Port)
{
    // Port 0 means that no port has been assigned yet, so a browser could not be sent back to it.
    if (Port == 0)
        throw std::runtime_error("A local sign-in port is required.");
    return LoopbackRedirectUri(Port);
}

TOAuthAuthorization PrepareZoomAuthorization(const std::string &ClientId, uint16_t Port)
{
    if (ClientId.size() < MinZoomClientIdChars || ClientId.size() > MaxZoomClientIdChars)
        throw std::runtime_error("Enter the Zoom public client ID.");
    for (const char C : ClientId) {
        const bool Allowed = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
                             C == '-' || C == '_';
        if (!Allowed)
            throw std::runtime_error("The Zoom public client ID is invalid.");
    }
    const std::string Redirect = ZoomRedirectUri(Port);
    TOAuthAuthorization Result;
    // Two separate random values, because State travels in the address while Verifier must stay
    // private.
    Result.Verifier = SecureRandomToken();
    Result.State = SecureRandomToken();
    // Only the S256 challenge derived from Verifier goes into the address.
    Result.Url = std::string(ZoomAuthorizationEndpoint) +
                 "?response_type=code&client_id=" + GoogleOAuthPercentEncode(ClientId) +
                 "&redirect_uri=" + GoogleOAuthPercentEncode(Redirect) +
                 "&code_challenge=" + GoogleOAuthPercentEncode(GooglePKCEChallenge(Result.Verifier)) +
                 "&code_challenge_method=S256&state=" + GoogleOAuthPercentEncode(Result.State);
    return Result;
}

bool ParseZoomCallback(std::string_view Target, std::string_view ExpectedState, std::string &Code,
                       std::string &Error)
{
    return ParseGoogleOAuthCallback(Target, ExpectedState, Code, Error);
}
