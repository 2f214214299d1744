/*
 * Binds the shared provider HTTP layer to Microsoft: one fixed profile carries the two endpoints,
 * the name used in messages and the error-code reader, and each request is passed to
 * ProviderHttpRequest together with it.
 */
#include "uMicrosoftHTTP.h"

#include "uProviderHTTP.h"

std::string MicrosoftTokenEndpoint()
{
    return "https://login.microsoftonline.com/common/oauth2/v2.0/token";
}

std::string MicrosoftCalendarEndpoint()
{
    return "https://graph.microsoft.com/v1.0/";
}

std::string MicrosoftErrorCode(const std::string &Body)
{
    return ProviderErrorCode(Body, "code");
}

std::string MicrosoftHttpRequest(const std::string &Method, const std::string &Url, std::string Body,
                                 const std::string &AccessToken, const std::string &IfMatch,
                                 const std::string &ContentType)
{
    // Built on the first request and reused afterwards. C++ makes the initialisation of a
    // function-local static thread-safe, so sign-in and calendar threads may arrive here at once.
    static const TProviderHttpProfile Microsoft{.Word = "Microsoft",
                                                .UserAgent = "Quillora/MicrosoftCalendar",
                                                .TokenEndpoint = MicrosoftTokenEndpoint(),
                                                .ApiEndpoint = MicrosoftCalendarEndpoint(),
                                                .ChangedOn412 = true,
                                                .ErrorCode = &MicrosoftErrorCode,
                                                .ClientSecretError = nullptr};
    return ProviderHttpRequest(Microsoft, Method, Url, Body, AccessToken, IfMatch, ContentType);
}
