#include "uMicrosoftCalendarAPI.h"

#include "uGuid.h"
#include "uMicrosoftHTTP.h"
#include "uProviderJson.h"
#include "uText.h"

#include <stdexcept>

namespace
{

constexpr int MaxCalendarListPages = 100;

nlohmann::json ParseMicrosoftJson(const std::string &Text)
{
    return ParseProviderJsonObject(Text, "Microsoft returned too much data.",
                                   "Microsoft returned invalid calendar data.");
}

nlohmann::json MicrosoftGetJson(const std::string &AccessToken, const std::string &Url)
{
    return ParseMicrosoftJson(MicrosoftHttpRequest("GET", Url, {}, AccessToken, {}, {}));
}

std::string GraphUrl(const std::string &Path)
{
    return MicrosoftCalendarEndpoint() + Path;
}

} // namespace

bool IsMicrosoftCalendar(const std::string &Id)
{
    return Id.rfind("mswork-", 0) == 0 || Id.rfind("mspersonal-", 0) == 0;
}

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
            const std::optional<std::string> Guid = NewBracedGuid();
            if (!Guid)
                throw std::runtime_error("Could not create a calendar identifier.");
            std::string Name = JsonString(Item, "name");
            if (TrimmedView(Name).empty())
                Name = "Microsoft Calendar";
            if (!JsonTrue(Item, "canEdit") || (!IsWork && JsonTrue(Item, "isSharedWithMe")))
                Name += " (read-only)";
            Result.push_back({.Id = (IsWork ? "mswork-" : "mspersonal-") + *Guid, .Name = Name, .Url = Id});
        }
        // An absolute address; the request routine refuses one outside the Graph base.
        Next = JsonString(Reply, "@odata.nextLink");
    }
    return Result;
}
