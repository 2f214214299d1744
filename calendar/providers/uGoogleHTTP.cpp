/*
 * Supplies what is particular to Google for the shared provider request routine: the two
 * addresses, the error readers and the handling of status 412. GoogleHttpRequest hands these over
 * as one profile and passes its own arguments through unchanged. The error readers take a reply
 * body and answer with an empty string when they recognise nothing.
 */
#include "uGoogleHTTP.h"

#include "uProviderHTTP.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

constexpr std::size_t MaxErrorBodyBytes = 65536;

std::string TrimmedLower(const std::string &Text)
{
    const auto Blank = [](unsigned char C) {
        return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\v';
    };
    auto Begin = std::find_if_not(Text.begin(), Text.end(), Blank);
    // The backward search stops at Begin, so text made up of blanks gives an empty range and not a
    // reversed one.
    auto End = std::find_if_not(Text.rbegin(), std::string::const_reverse_iterator(Begin), Blank).base();
    std::string Result(Begin, End);
    std::transform(Result.begin(), Result.end(), Result.begin(), [](unsigned char C) {
        return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : static_cast<char>(C);
    });
    return Result;
}

} // namespace

std::string GoogleTokenEndpoint()
{
    return "https://oauth2.googleapis.com/token";
}

std::string GoogleCalendarEndpoint()
{
    return "https://www.googleapis.com/calendar/v3/";
}

std::string GoogleErrorCode(const std::string &Body)
{
    return ProviderErrorCode(Body, "status");
}

std::string GoogleClientSecretError(const std::string &Body)
{
    // The size is checked before parsing, so an oversized reply counts as unrecognised and costs
    // no parse.
    if (Body.size() > MaxErrorBodyBytes)
        return {};
    const nlohmann::json Reply = nlohmann::json::parse(Body, nullptr, false);
    if (Reply.is_discarded() || !Reply.is_object())
        return {};
    const auto Description = Reply.find("error_description");
    if (Description == Reply.end() || !Description->is_string())
        return {};
    const std::string Text = TrimmedLower(Description->get<std::string>());
    // The whole description has to match, apart from case and outer blanks: " Client_Secret is
    // missing.\n" is recognised, while a longer sentence containing the same words is not.
    if (Text == "client_secret is missing." || Text == "client_secret is missing" ||
        Text == "missing required parameter: client_secret")
        return "Google requires the desktop client secret.";
    return {};
}

std::string GoogleHttpRequest(const std::string &Method, const std::string &Url, std::string Body,
                              const std::string &AccessToken, const std::string &IfMatch,
                              const std::string &ContentType)
{
    // Built once, on the first call, and shared by later ones; it holds nothing that belongs to a
    // single request.
    static const TProviderHttpProfile Google{.Word = "Google",
                                             .UserAgent = "Quillora/GoogleCalendar",
                                             .TokenEndpoint = GoogleTokenEndpoint(),
                                             .ApiEndpoint = GoogleCalendarEndpoint(),
                                             .ChangedOn412 = true,
                                             .ErrorCode = &GoogleErrorCode,
                                             .ClientSecretError = &GoogleClientSecretError};
    return ProviderHttpRequest(Google, Method, Url, Body, AccessToken, IfMatch, ContentType);
}
