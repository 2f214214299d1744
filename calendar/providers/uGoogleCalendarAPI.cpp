#include "uGoogleCalendarAPI.h"

#include "uCurlRuntime.h"
#include "uGoogleCalendarOAuth.h"
#include "uGoogleClientCredentials.h"
#include "uGoogleHTTP.h"
#include "uGuid.h"
#include "uOAuthClients.h"
#include "uProviderHTTP.h"
#include "uProviderJson.h"
#include "uText.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace
{

constexpr int MaxCalendarListPages = 100;

nlohmann::json ParseGoogleJson(const std::string &Text)
{
    return ParseProviderJsonObject(Text, "Google returned too much calendar data.",
                                   "Google returned invalid calendar data.");
}

nlohmann::json GoogleGetJson(const std::string &AccessToken, const std::string &Path)
{
    return ParseGoogleJson(
        GoogleHttpRequest("GET", GoogleCalendarEndpoint() + Path, {}, AccessToken, {}, {}));
}

} // namespace

std::string GoogleAccessToken(const std::string &ClientId, const std::string &RefreshToken,
                              const std::string &ClientSecret)
{
    if (RefreshToken.empty())
        throw std::runtime_error("The Google account needs to be connected again.");
    std::string Secret = ClientSecret.empty() ? LoadGoogleClientSecret(ClientId) : ClientSecret;
    std::string Form = "client_id=" + GoogleOAuthPercentEncode(ClientId) +
                       "&client_secret=" + GoogleOAuthPercentEncode(Secret) +
                       "&refresh_token=" + GoogleOAuthPercentEncode(RefreshToken) +
                       "&grant_type=refresh_token";
    WipeString(Secret);
    std::string Reply = PostProviderForm(&GoogleHttpRequest, GoogleTokenEndpoint(), Form);
    std::string Token;
    try {
        nlohmann::json Document = ParseGoogleJson(Reply);
        Token = JsonString(Document, "access_token");
        WipeJsonStrings(Document);
    } catch (...) {
        WipeString(Reply);
        throw;
    }
    WipeString(Reply);
    if (Token.empty())
        throw std::runtime_error("Google did not return a calendar access token.");
    return Token;
}

std::string GoogleAccessToken(const std::string &RefreshToken, const std::string &ClientSecret)
{
    return GoogleAccessToken(GoogleDesktopClientId(), RefreshToken, ClientSecret);
}

TNewRemoteCalendars GoogleListCalendars(const std::string &AccessToken, std::string &AccountEmail)
{
    TNewRemoteCalendars Result;
    AccountEmail.clear();
    std::string PageToken;
    for (int Page = 1;; ++Page) {
        if (Page > MaxCalendarListPages)
            throw std::runtime_error("Google returned too many calendar pages.");
        std::string Path = "users/me/calendarList?maxResults=250&showHidden=true";
        if (!PageToken.empty())
            Path += "&pageToken=" + GoogleOAuthPercentEncode(PageToken);
        const nlohmann::json Reply = GoogleGetJson(AccessToken, Path);
        const auto Items = Reply.find("items");
        if (Items != Reply.end() && Items->is_array()) {
            for (const nlohmann::json &Item : *Items) {
                if (!Item.is_object())
                    throw std::runtime_error("Invalid Google calendar data.");
                const std::string Id = JsonString(Item, "id");
                if (Id.empty())
                    throw std::runtime_error("Google returned a calendar without an ID.");
                if (JsonTrue(Item, "primary"))
                    AccountEmail = Id;
                const std::optional<std::string> Guid = NewBracedGuid();
                if (!Guid)
                    throw std::runtime_error("Could not create a calendar identifier.");
                const auto Override = Item.find("summaryOverride");
                std::string Name = Override != Item.end() && Override->is_string()
                                       ? Override->get<std::string>()
                                       : JsonString(Item, "summary");
                if (TrimmedView(Name).empty())
                    Name = "Google Calendar";
                Result.push_back({.Id = "google-" + *Guid, .Name = Name, .Url = Id});
            }
        }
        PageToken = JsonString(Reply, "nextPageToken");
        if (PageToken.empty())
            break;
    }
    if (AccountEmail.empty())
        throw std::runtime_error("Google did not identify the primary calendar for this account.");
    return Result;
}
