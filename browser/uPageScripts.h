#pragma once

// The page scripts of the asset folder and the console-message protocol they speak with the
// view. Every message that the view takes starts with one of the prefixes below; everything else
// is left to the engine's own console log.
//
//   "QUILLORA_NOTIFICATION:" + notification token + ":" + {"title", "body"}
//   "QUILLORA_OUTLOOK_UNREAD:" + a count >= -1          (Outlook, main frame on Outlook)
//   "QUILLORA_MESSAGES_UNREAD:" + "0" or "1"            (Google Messages, main frame there)
//   "QUILLORA_GMAIL_ID:" + script token + ":" + address (the mail services, main frame on the mail site)
//   "QUILLORA_GMAIL_CONTACTS:" + script token + ":" + a contact reply of at most 16384 bytes in all
//
// The notification token is a secret of the view that only the bridge's closure in the main frame
// holds: sub-frames never get the bridge, and page code never sees the token, so a message without
// it (an ad frame's, or a page's own console line) raises nothing.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The page scripts, UTF-8; a missing file leaves its text empty.
struct TPageScripts {
    std::string NotificationBridge;  // "notification-bridge.js": every service
    std::string OutlookUnread;       // "outlook-unread.js": kind 3
    std::string MessagesUnread;      // "google-messages-unread.js": kind 5
    std::string GmailIdentity;       // "gmail-identity.js": kind 2
    std::string GmailAutocomplete;   // "gmail-autocomplete.js"
    std::string OutlookIdentity;     // "outlook-identity.js": kind 3
    std::string OutlookAutocomplete; // "outlook-autocomplete.js"
    std::string ZohoIdentity;        // "zoho-identity.js": provider "zoho"
    std::string ZohoAutocomplete;    // "zoho-autocomplete.js"
    std::string MailSite;            // "mail-site.js": what the six mail-site scripts share
};

// Reads the scripts from the folder "scripts" of AssetFolder (with a trailing separator). Each file
// is read as lines, each line followed by a line feed.
TPageScripts LoadPageScriptFiles(const std::string &AssetFolder);

// The bridge as it runs in a page: Bridge is the body of a function whose one parameter, token,
// receives NotificationToken, so the token never becomes a global of the page.
std::string NotificationBridgeSource(std::string_view Bridge, std::string_view NotificationToken);

// Url is on the mail site of a view: kind 2 and Gmail, kind 3 and Outlook, provider "zoho" and
// Zoho Mail.
bool IsOnMailSite(std::int32_t ServiceKind, std::string_view ProviderId, std::string_view Url);
// A mail service whose identity and contact messages the view takes: kind 2 or 3, or "zoho".
bool IsMailIdentityService(std::int32_t ServiceKind, std::string_view ProviderId);
// The page in the main frame, at MainFrameUrl, may raise notifications for the service: for a
// custom service, the same origin as CustomServiceUrl; for the catalogue's providers, a host of
// the service or a sign-in host.
bool IsNotificationSite(std::string_view ProviderId, std::string_view CustomServiceUrl,
                        std::string_view MainFrameUrl);

struct TConsoleContext {
    std::int32_t ServiceKind = 0;
    std::string_view ProviderId;
    std::string_view ScriptToken;
    std::string_view NotificationToken;
    std::string_view CustomServiceUrl;
    std::string_view MainFrameUrl; // the address of the browser's main frame now
};

enum class TConsoleKind {
    NotTaken,     // not ours, or refused: left to the engine
    Notification, // Text: the JSON text
    UnreadCount,  // Count
    Identity,     // Text: the signed-in address, empty when signed out
    Contacts,     // Text: the reply, unchanged
};

struct TConsoleMessage {
    TConsoleKind Kind = TConsoleKind::NotTaken;
    std::string Text;
    std::int32_t Count = -1;
};

// Decides what one console message (UTF-8) of the page means for the view.
TConsoleMessage ClassifyConsoleMessage(const TConsoleContext &Context, std::string_view Message);

// The longest start of Text of at most MaxBytes bytes that ends at a code-point boundary.
std::string_view CutUtf8(std::string_view Text, std::size_t MaxBytes);

// The arguments of notify-send for a page notification: "--app-name=Quillora", "--", the service
// name, ": " and the first 200 bytes of "title", then the first 1000 bytes of "body", both with
// markup characters escaped. Empty when Json is not an object (ignored); when it is not JSON at
// all, Error gets the reason.
std::optional<std::vector<std::string>> PageNotificationArguments(std::string_view ServiceName,
                                                                  std::string_view Json, std::string &Error);

// At most 5 notifications of one service in any 10 seconds.
class TNotificationRateLimit
{
public:
    static constexpr std::size_t Limit = 5;
    static constexpr std::chrono::milliseconds Window{10'000};

    enum TVerdict {
        nrAccept,
        nrDropFirst, // the first drop of a burst: worth one line on standard error
        nrDrop,
    };
    // Now: a monotonic time.
    TVerdict Take(std::chrono::steady_clock::time_point Now);

private:
    std::deque<std::chrono::steady_clock::time_point> FAccepted;
    bool FDropping = false;
};

// The identity and autocomplete scripts of the mail site Url is on, with the autocomplete
// script's lookup object; all null when Url is not on the view's mail site. A script that is not
// loaded is null. Common runs before the other two.
struct TMailSiteScripts {
    const std::string *Common = nullptr;
    const std::string *Identity = nullptr;
    const std::string *Autocomplete = nullptr;
    const char *LookupObject = nullptr; // set with Autocomplete
};
TMailSiteScripts MailSiteScripts(const TPageScripts &Scripts, std::int32_t ServiceKind,
                                 std::string_view ProviderId, std::string_view Url);

// The notification tool that page notifications start: "/usr/bin/notify-send" unless replaced.
// Tests put a recording script in its place; an empty value restores the default.
std::string PageNotificationTool();
void SetPageNotificationTool(const std::string &Tool);

// The lookup object of a mail site's autocomplete script.
inline constexpr const char *GmailAutocompleteObject = "__quilloraGmailAutocomplete";
inline constexpr const char *OutlookAutocompleteObject = "__quilloraOutlookAutocomplete";
inline constexpr const char *ZohoAutocompleteObject = "__quilloraZohoAutocomplete";

// The script that runs "close(RequestId)" or "lookup(RequestId, Query, Account)" on the lookup
// object Object, or, when the page has no such object, answers at once with "cleanup-required".
std::string ContactCommandScript(std::string_view Object, std::int32_t RequestId, std::string_view Query,
                                 std::string_view Account, bool Close, std::string_view ScriptToken);
