/*
 * Renews Zoom access and creates scheduled meetings, checking what Zoom sends back before handing
 * it on. Both calls go out through ZoomHttpRequest, and their replies pass ParseZoomJson before
 * members are read. The caller renews first, stores the rotated refresh token, then passes the
 * access token to ZoomCreateMeeting. Nothing is kept between calls, so the tokens live only in the
 * caller's strings and in temporaries here.
 */
#include "uZoomAPI.h"

#include "uCurlRuntime.h"
#include "uGoogleCalendarOAuth.h"
#include "uPortableTime.h"
#include "uProviderHTTP.h"
#include "uProviderJson.h"
#include "uText.h"
#include "uUri.h"
#include "uZoomHTTP.h"

#include <stdexcept>
#include <string_view>

namespace
{

// Zoom's meeting domain and its government one.
constexpr std::string_view ZoomMeetingDomains[] = {"zoom.us", "zoomgov.com"};

// The id member as text: a string as it is, an integer in decimal; anything else is no id.
std::string MeetingIdText(const nlohmann::json &Reply)
{
    const auto It = Reply.find("id");
    if (It == Reply.end())
        return {};
    if (It->is_string())
        return It->get<std::string>();
    // The unsigned test comes first because the library also reports unsigned values as integers;
    // reading them as int64 would spoil ids above its maximum. Negative integers reach the next
    // test, and a fraction such as 1.5 gives no id.
    if (It->is_number_unsigned())
        return std::to_string(It->get<std::uint64_t>());
    if (It->is_number_integer())
        return std::to_string(It->get<std::int64_t>());
    return {};
}

} // namespace

nlohmann::json ParseZoomJson(const std::string &Text)
{
    // Zoom's own limit is applied before the shared parser's MaxReplyBytes limit; both raise the
    // same sentence.
    if (Text.size() > MaxZoomReplyBytes)
        throw std::runtime_error("Zoom returned an unexpectedly large response.");
    return ParseProviderJsonObject(Text, "Zoom returned an unexpectedly large response.",
                                   "Zoom returned invalid data.");
}

std::string ZoomUtcTime(TDateTime Date, std::int32_t Minute)
{
    if (Minute < 0 || Minute >= 1440)
        throw std::runtime_error("Invalid meeting time.");
    // Minute 540 is 09:00 local time; where the local clock is two hours ahead of UTC, the text
    // ends in "T07:00:00Z".
    return CalendarStampText(UnixToDateTime(LocalToUtcSeconds(Date, Minute))) + "Z";
}

bool ZoomJoinUrlTrusted(const std::string &Url)
{
    const std::optional<TUriParts> Parts = ParseUri(Url);
    if (!Parts || !Parts->HasAuthority || Parts->HasUserInfo || Parts->HostIsIpLiteral ||
        !SameTextAscii(Parts->Scheme, "https"))
        return false;
    const std::string Host = LowerAscii(Parts->Host);
    for (const std::string_view Domain : ZoomMeetingDomains) {
        if (Host == Domain)
            return true;
        // A subdomain: the domain after a dot, not merely at the end ("evilzoom.us").
        const std::string Suffix = "." + std::string(Domain);
        // For "us02web.zoom.us" the suffix ".zoom.us" matches the last 8 of 15 characters. The
        // strict size test demands at least one character before the dot.
        if (Host.size() > Suffix.size() &&
            Host.compare(Host.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
            return true;
    }
    return false;
}

std::string ZoomRefreshAccessToken(const std::string &ClientId, const std::string &RefreshToken,
                                   std::string &NewRefreshToken)
{
    // Cleared first and filled last, so after a failure the caller finds it empty and cannot store
    // a half-finished renewal.
    NewRefreshToken.clear();
    if (ClientId.empty() || RefreshToken.empty())
        throw std::runtime_error("Connect your Zoom account again.");
    // Percent-encoding keeps a "&", "+" or "=" inside a value from being read as form syntax.
    std::string Form = "grant_type=refresh_token&client_id=" + GoogleOAuthPercentEncode(ClientId) +
                       "&refresh_token=" + GoogleOAuthPercentEncode(RefreshToken);
    std::string Reply = PostProviderForm(&ZoomHttpRequest, ZoomTokenEndpoint(), Form);
    nlohmann::json Tokens;
    try {
        Tokens = ParseZoomJson(Reply);
    } catch (...) {
        WipeString(Reply);
        throw;
    }
    WipeString(Reply);
    std::string Access = JsonString(Tokens, "access_token");
    std::string Rotated = JsonString(Tokens, "refresh_token");
    // JsonString has already copied both tokens out, so the parsed tree can be overwritten now;
    // doing it earlier would lose them.
    WipeJsonStrings(Tokens);
    if (Access.empty() || Rotated.empty()) {
        WipeString(Access);
        WipeString(Rotated);
        throw std::runtime_error("Zoom did not return updated credentials.");
    }
    NewRefreshToken = std::move(Rotated);
    return Access;
}

TZoomMeeting ZoomCreateMeeting(const std::string &AccessToken, const std::string &Topic, TDateTime Date,
                               std::int32_t StartMinute, std::int32_t EndMinute)
{
    // A negative StartMinute is not caught here; ZoomUtcTime refuses it below with its own
    // sentence, still before any request is sent.
    if (TrimmedView(Topic).empty() || AccessToken.empty() || StartMinute >= EndMinute || EndMinute > 1440)
        throw std::runtime_error("Enter valid meeting details.");
    nlohmann::ordered_json Body = nlohmann::ordered_json::object();
    Body["topic"] = Topic;
    Body["type"] = 2; // a scheduled meeting
    Body["start_time"] = ZoomUtcTime(Date, StartMinute);
    // In minutes: 540 to 585 gives 45. Only the start is converted to UTC, which is why an end of
    // 1440 is acceptable.
    Body["duration"] = EndMinute - StartMinute;
    // With the replace handler, invalid UTF-8 in the topic becomes a replacement character instead
    // of making dump throw.
    const std::string Text = Body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const nlohmann::json Reply = ParseZoomJson(ZoomHttpRequest(
        "POST", ZoomApiEndpoint() + "users/me/meetings", Text, AccessToken, "", "application/json"));
    TZoomMeeting Meeting;
    Meeting.Id = MeetingIdText(Reply);
    Meeting.JoinUrl = JsonString(Reply, "join_url");
    // By now the meeting exists, so this failure does not mean that nothing was created.
    if (Meeting.Id.empty() || !ZoomJoinUrlTrusted(Meeting.JoinUrl))
        throw std::runtime_error("Zoom created a meeting but returned an invalid join link. Check your Zoom "
                                 "account before retrying.");
    return Meeting;
}
