/*
 * Judges microphone and camera requests and whether an answer to one still applies. No state is
 * kept here: the caller passes in the mask, the address, or the old and new values to compare. The
 * text functions signal refusal with an empty string.
 */
#include "uMediaPermissions.h"

#include "uCustomService.h"
#include "uText.h"
#include "uUri.h"

namespace
{
constexpr std::size_t MaxRequestUrl = 4096;
constexpr std::size_t MaxOrigin = 512;
} // namespace

bool ValidMediaRequest(std::uint32_t Mask)
{
    return Mask >= 1 && Mask <= 3;
}

std::string MediaRequestDescription(std::uint32_t Mask)
{
    switch (Mask) {
    case MediaMicrophone:
        return "microphone";
    case MediaCamera:
        return "camera";
    case MediaMicrophone | MediaCamera:
        return "camera and microphone";
    default:
        return "";
    }
}

std::string MediaOrigin(const std::string &Url)
{
    if (Url.empty() || Url.size() > MaxRequestUrl || NormalizeCustomServiceURL(Url) != Url)
        return {};
    const auto Separator = Url.find("://");
    if (Separator == std::string::npos)
        return {};
    const std::string Origin = Url.substr(0, Url.find_first_of("/?#", Separator + 3));
    if (Origin.size() > MaxOrigin)
        return {};
    const auto Parts = ParseUri(Origin);
    if (!Parts || !Parts->HasAuthority)
        return {};
    if (SameTextAscii(Parts->Scheme, "https"))
        return Origin;
    if (!SameTextAscii(Parts->Scheme, "http"))
        return {};
    // The IPv6 loopback is compared with and without brackets, so either form of the parsed host
    // matches.
    const std::string &Host = Parts->Host;
    if (SameTextAscii(Host, "localhost") || Host == "127.0.0.1" || Host == "[::1]" || Host == "::1")
        return Origin;
    return {};
}

bool MediaRequestStillValid(bool Closing, bool BrowserValid, bool FrameValid, std::int32_t OldGeneration,
                            std::int32_t NewGeneration, const std::string &OldFrameUrl,
                            const std::string &NewFrameUrl, const std::string &OldMainUrl,
                            const std::string &NewMainUrl)
{
    return !Closing && BrowserValid && FrameValid && OldGeneration == NewGeneration &&
           OldFrameUrl == NewFrameUrl && OldMainUrl == NewMainUrl;
}
