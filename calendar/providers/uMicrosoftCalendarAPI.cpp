/*
 * Reads calendars, events and the account address from Microsoft Graph, and trades a stored
 * refresh token for an access token. A caller first gets the token from MicrosoftAccessToken and
 * then passes it to the listing functions, which keep nothing between calls. Both listings follow
 * next-page links until a reply has none, with a page limit that ends an endless chain. JSON
 * checks and the conversion of events are left to the helpers of uMicrosoftGraphJson.h and
 * uProviderJson.h.
 */
#include "uMicrosoftCalendarAPI.h"

#include "uCalDAVCredentials.h"
#include "uEventEditorValues.h"
#include "uGoogleCalendarOAuth.h"
#include "uGuid.h"
#include "uMicrosoftGraphJson.h"
#include "uMicrosoftHTTP.h"
#include "uOAuthClients.h"
#include "uProviderHTTP.h"
#include "uProviderJson.h"
#include "uText.h"

#include <stdexcept>

namespace
{

constexpr int MaxCalendarListPages = 100;
constexpr int MaxEventListPages = 500;

// Local wall-clock digits sent as if they were UTC ("2024-03-01T00:00:00Z").
std::string RangeBoundText(TDateTime Value)
{
    return CalendarStampText(Value) + "Z";
}

} // namespace

std::string GraphUrl(const std::string &Path)
{
    return MicrosoftCalendarEndpoint() + Path;
}

nlohmann::json MicrosoftGetJson(const std::string &AccessToken, const std::string &Url)
{
    return ParseMicrosoftJson(MicrosoftHttpRequest("GET", Url, {}, AccessToken, {}, {}));
}

bool IsMicrosoftCalendar(const std::string &Id)
{
    return Id.rfind("mswork-", 0) == 0 || Id.rfind("mspersonal-", 0) == 0;
}

// The refresh in MicrosoftAccessToken asks for this same text. Personal accounts get read access
// alone to shared calendars, which is why a shared calendar counts as read-only for them.
std::string MicrosoftScopes(bool IsWork)
{
    return std::string("openid offline_access User.Read Calendars.ReadWrite ") +
           (IsWork ? "Calendars.ReadWrite.Shared" : "Calendars.Read.Shared");
}

TNewRemoteCalendars MicrosoftListCalendars(const std::string &AccessToken, bool IsWork, std::string &UserId)
{
    TNewRemoteCalendars Result;
    UserId = JsonString(MicrosoftGetJson(AccessToken, GraphUrl("me?$select=id")), "id");
    if (UserId.empty())
        throw std::runtime_error("Microsoft did not identify this account.");
    std::string Next = GraphUrl("me/calendars?$top=100");
    for (int Page = 1; !Next.empty(); ++Page) {
        // Tested before the request: a hundredth page without a next link is accepted, while a
        // link to page 101 raises without being fetched. Calendars collected so far are then
        // dropped with Result.
        if (Page > MaxCalendarListPages)
            throw std::runtime_error("Microsoft returned too many calendar pages.");
        const nlohmann::json Reply = MicrosoftGetJson(AccessToken, Next);
        const auto Value = Reply.find("value");
        if (Value == Reply.end() || !Value->is_array())
            throw std::runtime_error("Microsoft returned an invalid calendar list.");
        for (const nlohmann::json &Item : *Value) {
            if (!Item.is_object())
                throw std::runtime_error("Microsoft returned an invalid calendar.");
            const std::string Id = JsonString(Item, "id");
            if (Id.empty())
                throw std::runtime_error("Microsoft returned a calendar without an ID.");
            // The local id is random and not derived from Graph's id, so listing the same account
            // twice gives different ids. Graph's own id travels in Url, and that is what
            // MicrosoftListEvents and the writing functions take as CalendarId.
            const std::optional<std::string> Guid = NewBracedGuid();
            if (!Guid)
                throw std::runtime_error("Could not create a calendar identifier.");
            std::string Name = JsonString(Item, "name");
            if (TrimmedView(Name).empty())
                Name = "Microsoft Calendar";
            // The same condition as in CheckMicrosoftCalendarWritable; the two have to agree, or a
            // calendar shown as writable would refuse its changes.
            if (!JsonTrue(Item, "canEdit") || (!IsWork && JsonTrue(Item, "isSharedWithMe")))
                Name += " (read-only)";
            Result.push_back({.Id = (IsWork ? "mswork-" : "mspersonal-") + *Guid, .Name = Name, .Url = Id});
        }
        // An absolute address; the request routine refuses one outside the Graph base.
        Next = JsonString(Reply, "@odata.nextLink");
    }
    return Result;
}

std::string MicrosoftAccessToken(const std::string &ClientId, const std::string &AccountKey, bool IsWork)
{
    CheckMicrosoftClientId(ClientId);
    std::string RefreshToken = LoadCalendarPassword(AccountKey);
    if (RefreshToken.empty())
        throw std::runtime_error("The Microsoft account needs to be connected again.");
    std::string Form = "client_id=" + GoogleOAuthPercentEncode(ClientId) +
                       "&grant_type=refresh_token&refresh_token=" + GoogleOAuthPercentEncode(RefreshToken) +
                       "&scope=" + GoogleOAuthPercentEncode(MicrosoftScopes(IsWork));
    // The encoded copy in Form is all that is needed from here on, so the plain one goes before
    // the request starts.
    WipeString(RefreshToken);
    std::string Reply = PostProviderForm(&MicrosoftHttpRequest, MicrosoftTokenEndpoint(), Form);
    std::string AccessToken, NewRefreshToken;
    try {
        nlohmann::json Document = ParseMicrosoftJson(Reply);
        WipeString(Reply);
        AccessToken = JsonString(Document, "access_token");
        NewRefreshToken = JsonString(Document, "refresh_token");
        // Both tokens have been copied out by now, so the parsed reply can be wiped before the
        // checks that may raise.
        WipeJsonStrings(Document);
        if (AccessToken.empty())
            throw std::runtime_error("Microsoft did not return a calendar access token.");
        // Stored in place of the old token: until the keyring holds the new one, the old one stays.
        if (!NewRefreshToken.empty())
            SaveCalendarPassword(AccountKey, NewRefreshToken);
    } catch (...) {
        // Reached as well when the keyring refuses the new refresh token: the caller then gets the
        // error and no access token, although Microsoft had issued one.
        WipeString(Reply);
        WipeString(AccessToken);
        WipeString(NewRefreshToken);
        throw;
    }
    WipeString(NewRefreshToken);
    return AccessToken;
}

std::string MicrosoftAccessToken(const std::string &AccountKey, bool IsWork)
{
    return MicrosoftAccessToken(MicrosoftPublicClientId(), AccountKey, IsWork);
}

std::string MicrosoftAccountEmail(const std::string &AccessToken, const std::string &UserId)
{
    if (TrimmedView(UserId).empty())
        return {};
    const nlohmann::json Me = MicrosoftGetJson(AccessToken, GraphUrl("me?$select=id,mail,userPrincipalName"));
    // An address is given out only if the token belongs to the expected user; a token of another
    // account yields an empty result, not an error.
    if (!SameTextAscii(JsonString(Me, "id"), UserId))
        return {};
    std::string Candidate = TrimText(JsonString(Me, "mail"));
    if (Candidate.empty())
        Candidate = TrimText(JsonString(Me, "userPrincipalName"));
    TGuestAddresses Addresses;
    std::string Error;
    // The candidate must parse as exactly one guest address equal to itself, ignoring case. A
    // userPrincipalName that is a sign-in name but no valid address is dropped here.
    if (Candidate.empty() || !ParseGuestAddresses(Candidate, Addresses, Error) || Addresses.size() != 1 ||
        !SameTextAscii(Addresses.front(), Candidate))
        return {};
    return Candidate;
}

TCalendarOccurrences MicrosoftListEvents(const std::string &AccessToken, const std::string &CalendarId,
                                         TDateTime RangeStart, TDateTime RangeEnd)
{
    // One day more on each side covers every UTC offset of the local digits sent as UTC.
    std::string Next =
        GraphUrl("me/calendars/" + GoogleOAuthPercentEncode(CalendarId) +
                 "/calendarView?startDateTime=" + GoogleOAuthPercentEncode(RangeBoundText(RangeStart - 1)) +
                 "&endDateTime=" + GoogleOAuthPercentEncode(RangeBoundText(RangeEnd + 1)) + "&$top=100");
    TCalendarOccurrences Result;
    for (int Page = 1; !Next.empty(); ++Page) {
        if (Page > MaxEventListPages)
            throw std::runtime_error("Microsoft returned too many event pages.");
        // An absolute address; the request routine refuses one outside the Graph base, so the
        // token never goes to another host.
        const std::string Text = MicrosoftHttpRequest("GET", Next, {}, AccessToken, {}, {});
        // Appends the page's events to Result and returns the next link; an empty one ends the
        // loop.
        Next = ReadMicrosoftEventPage(Text, Result);
    }
    return Result;
}
