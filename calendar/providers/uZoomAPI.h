#pragma once

// The Zoom meetings client: renews the user's Zoom access with the stored refresh token (Zoom
// rotates it on every renewal) and creates a scheduled meeting for the signed-in user. Zoom is a
// public OAuth client: the client id is the [zoom] "client_id" setting, no secret is involved.
// Every request goes through ZoomHttpRequest (uZoomHTTP.h); failures raise std::runtime_error
// with one finished sentence. Nothing is retried: a meeting request whose reply is lost may still
// have created the meeting. No state; main thread.
//
//   std::string Refresh = LoadCalendarPassword("zoom-oauth");
//   std::string Rotated;
//   std::string Access = ZoomRefreshAccessToken(ClientId, Refresh, Rotated);
//   SaveCalendarPassword("zoom-oauth", Rotated);          // at once: the old one is spent
//   const TZoomMeeting Meeting = ZoomCreateMeeting(Access, "Review", Date, 540, 585);

#include "uCalendarDateTime.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// Zoom replies are read up to this many bytes.
inline constexpr std::size_t MaxZoomReplyBytes = 1048576;

struct TZoomMeeting {
    std::string Id;      // the meeting id as text (a JSON number in decimal)
    std::string JoinUrl; // https on one of Zoom's meeting domains
};

// A new access token; NewRefreshToken gets the rotated refresh token, which the caller must store
// in place of the old one. "Connect your Zoom account again." without a client id or refresh
// token; "Zoom did not return updated credentials." unless the reply has both tokens.
std::string ZoomRefreshAccessToken(const std::string &ClientId, const std::string &RefreshToken,
                                   std::string &NewRefreshToken);
// A scheduled meeting from StartMinute to EndMinute (minutes of the local day Date, the end up to
// 1440). "Enter valid meeting details." for a blank topic, no token or bad times; "Zoom created a
// meeting but returned an invalid join link. Check your Zoom account before retrying." when the
// reply has no id or a join address that ZoomJoinUrlTrusted refuses.
TZoomMeeting ZoomCreateMeeting(const std::string &AccessToken, const std::string &Topic, TDateTime Date,
                               std::int32_t StartMinute, std::int32_t EndMinute);

// ---- The pieces, for tests ----

// Text as a JSON object: over MaxZoomReplyBytes "Zoom returned an unexpectedly large response.";
// no JSON, or not an object, "Zoom returned invalid data.".
nlohmann::json ParseZoomJson(const std::string &Text);
// The UTC instant of minute Minute (0 to 1439) of the local day Date, "yyyy-mm-ddThh:nn:ssZ".
// "Invalid meeting time." outside 0 to 1439; "That local time does not exist. Choose another
// time." for a time a clock change skips.
std::string ZoomUtcTime(TDateTime Date, std::int32_t Minute);
// True for an https address with a host, without user name or password, on zoom.us or
// zoomgov.com or a subdomain of one ("<name>.zoom.us").
bool ZoomJoinUrlTrusted(const std::string &Url);
