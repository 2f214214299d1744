/*
 * Binds the shared provider request routine to Zoom: it supplies the two endpoints, the error
 * reader and the fixed profile that ProviderHttpRequest consults.
 */
#include "uZoomHTTP.h"

#include "uProviderHTTP.h"

std::string ZoomTokenEndpoint()
{
    return "https://zoom.us/oauth/token";
}

std::string ZoomApiEndpoint()
{
    // The closing slash counts, since this text is matched as a prefix: without it, a path
    // starting with "v20" would pass too.
    return "https://api.zoom.us/v2/";
}

std::string ZoomErrorCode(const std::string &Body)
{
    return ProviderErrorCode(Body, "status");
}

std::string ZoomHttpRequest(const std::string &Method, const std::string &Url, std::string Body,
                            const std::string &AccessToken, const std::string &IfMatch,
                            const std::string &ContentType)
{
    // Zoom has no conditional writes: a 412 is an ordinary failure status there.
    static const TProviderHttpProfile Zoom{.Word = "Zoom",
                                           .UserAgent = "Quillora/ZoomCalendar",
                                           .TokenEndpoint = ZoomTokenEndpoint(),
                                           .ApiEndpoint = ZoomApiEndpoint(),
                                           .ChangedOn412 = false,
                                           .ErrorCode = &ZoomErrorCode,
                                           .ClientSecretError = nullptr};
    // Body is this function's own by-value copy, so the wipe inside does not reach a string the
    // caller copied in.
    return ProviderHttpRequest(Zoom, Method, Url, Body, AccessToken, IfMatch, ContentType);
}
