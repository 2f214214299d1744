/*
 * Trades a stored refresh token for a short-lived access token, then uses that token to page
 * through an account's calendars or one calendar's events. Both listings follow "nextPageToken"
 * until a page comes without one, and they throw at the page limit instead of returning a partial
 * list. Replies are parsed by the shared JSON reader. Event pages go on to ReadGoogleEventPage,
 * which appends to the result and hands back the next page's token. Nothing is kept between calls,
 * so the caller passes the access token in each time.
 */
#include "uGoogleCalendarAPI.h"

#include "uCalendarDateTime.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarEvents.h"
#include "uGoogleCalendarOAuth.h"
#include "uGoogleClientCredentials.h"
#include "uGoogleHTTP.h"
#include "uGuid.h"
#include "uOAuthClients.h"
#include "uProviderHTTP.h"
#include "uProviderJson.h"
#include "uText.h"

#include <stdexcept>

namespace
{

// Ends the loop if the server keeps handing out page tokens: page 100 is still fetched, and asking
// for page 101 throws.
constexpr int MaxCalendarListPages = 100;
constexpr int MaxEventPages = 100;

// A local range bound as Google's query wants it: the local value written with a "Z".
std::string GoogleQueryTime(TDateTime Value)
{
    return CalendarStampText(Value) + "Z";
}

} // namespace

std::string GoogleAccessToken(const std::string &ClientId, const std::string &RefreshToken,
                              const std::string &ClientSecret)
{
    if (RefreshToken.empty())
        throw std::runtime_error("The Google account needs to be connected again.");
    // A copy in either case, so wiping it below leaves the caller's ClientSecret as it was.
    std::string Secret = ClientSecret.empty() ? LoadGoogleClientSecret(ClientId) : ClientSecret;
    std::string Form = "client_id=" + GoogleOAuthPercentEncode(ClientId) +
                       "&client_secret=" + GoogleOAuthPercentEncode(Secret) +
                       "&refresh_token=" + GoogleOAuthPercentEncode(RefreshToken) +
                       "&grant_type=refresh_token";
    WipeString(Secret);
    std::string Reply = PostProviderForm(&GoogleHttpRequest, GoogleTokenEndpoint(), Form);
    std::string Token;
    try {
        // The parsed document holds its own copies of the tokens, so wiping Reply alone would
        // leave them in memory. Token is copied out first because the wipe clears the document's
        // strings.
        TGoogleJson Document = ParseGoogleJson(Reply);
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
    // Cleared first so that the check after the loop sees only what this listing found. An old
    // value from the caller would otherwise hide a missing primary calendar.
    AccountEmail.clear();
    std::string PageToken;
    for (int Page = 1;; ++Page) {
        if (Page > MaxCalendarListPages)
            throw std::runtime_error("Google returned too many calendar pages.");
        std::string Path = "users/me/calendarList?maxResults=250&showHidden=true";
        if (!PageToken.empty())
            Path += "&pageToken=" + GoogleOAuthPercentEncode(PageToken);
        const TGoogleJson Reply = GoogleGetJson(AccessToken, Path);
        const auto Items = Reply.find("items");
        // A page without "items" counts as empty, and its page token is still followed.
        if (Items != Reply.end() && Items->is_array()) {
            for (const TGoogleJson &Item : *Items) {
                if (!Item.is_object())
                    throw std::runtime_error("Invalid Google calendar data.");
                const std::string Id = JsonString(Item, "id");
                if (Id.empty())
                    throw std::runtime_error("Google returned a calendar without an ID.");
                if (JsonTrue(Item, "primary"))
                    AccountEmail = Id;
                // The identifier is new on every call, so the same calendar gets a different Id in
                // the next listing. Url, which holds Google's own id, is the value to match
                // calendars by.
                const std::optional<std::string> Guid = NewBracedGuid();
                if (!Guid)
                    throw std::runtime_error("Could not create a calendar identifier.");
                const auto Override = Item.find("summaryOverride");
                // The user's own name for the calendar wins over its general title, even when it
                // is blank: a blank override ends up as "Google Calendar", not as the "summary".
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

TCalendarOccurrences GoogleListEvents(const std::string &AccessToken, const std::string &CalendarId,
                                      TDateTime RangeStart, TDateTime RangeEnd)
{
    TCalendarOccurrences Result;
    // The bounds are local clock times labelled as UTC, so they are wrong by the zone's offset. No
    // zone is more than 14 hours from UTC, so the extra day on each side covers the error. The
    // result can therefore hold events that lie outside the range asked for.
    const std::string Query = "calendars/" + GoogleOAuthPercentEncode(CalendarId) +
                              "/events?singleEvents=true&maxResults=2500&timeMin=" +
                              GoogleOAuthPercentEncode(GoogleQueryTime(RangeStart - 1)) +
                              "&timeMax=" + GoogleOAuthPercentEncode(GoogleQueryTime(RangeEnd + 1));
    std::string PageToken;
    for (int Page = 1;; ++Page) {
        if (Page > MaxEventPages)
            throw std::runtime_error("Google returned too many event pages.");
        std::string Path = Query;
        if (!PageToken.empty())
            Path += "&pageToken=" + GoogleOAuthPercentEncode(PageToken);
        // One page's document at a time: it is freed before the next page is fetched.
        PageToken = ReadGoogleEventPage(GoogleGetJson(AccessToken, Path), Result);
        if (PageToken.empty())
            break;
    }
    return Result;
}
