/*
 * Prepares the scripts for hosted pages and judges what those pages report back as console
 * messages. LoadPageScriptFiles reads the script texts once into a TPageScripts, and
 * MailSiteScripts hands out pointers into it for the site being shown. ClassifyConsoleMessage
 * sorts a message by prefix, token and main-frame address. PageNotificationArguments turns the
 * JSON of a notification into command arguments, and TNotificationRateLimit decides whether one
 * more may pass. The path of the notification tool is the one piece of global state that changes,
 * and ToolLock guards it.
 */
#include "uPageScripts.h"

#include "uContactSourceMatching.h"
#include "uCustomService.h"
#include "uEventEditorValues.h"
#include "uExternalLinks.h"
#include "uFileRead.h"
#include "uText.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <mutex>

namespace
{

constexpr std::string_view NotificationPrefix = "QUILLORA_NOTIFICATION:";
constexpr std::string_view OutlookUnreadPrefix = "QUILLORA_OUTLOOK_UNREAD:";
constexpr std::string_view MessagesUnreadPrefix = "QUILLORA_MESSAGES_UNREAD:";
constexpr std::string_view IdentityPrefix = "QUILLORA_GMAIL_ID:";
constexpr std::string_view ContactsPrefix = "QUILLORA_GMAIL_CONTACTS:";
constexpr std::size_t MaxContactsMessage = 16384;
constexpr std::size_t MaxTitleBytes = 200;
constexpr std::size_t MaxBodyBytes = 1000;
constexpr const char *DefaultNotificationTool = "/usr/bin/notify-send";

// Providers without hosts in the link tables, and the sites their pages run on.
struct TOwnSite {
    std::string_view ProviderId;
    std::string_view Host;
};
constexpr TOwnSite OwnSites[] = {
    {"icloud-mail", "icloud.com"}, {"aol", "aol.com"}, {"success-ai", "success.ai"}};

std::mutex ToolLock;
std::string NotificationTool = DefaultNotificationTool;

// Maps an empty script, which is also what ReadScript returns for an unreadable file, to null. The
// pointer refers to the caller's string, so the TPageScripts must outlive it.
const std::string *Loaded(const std::string &Script)
{
    return Script.empty() ? nullptr : &Script;
}

std::string ReadScript(const std::string &FileName)
{
    std::string Contents;
    if (ReadWholeFile(FileName, Contents) != 0)
        return "";
    // As lines, each followed by a line feed (CR LF and a lone CR end a line too).
    std::string Result;
    // Line-end conversion never lengthens the text, so one spare byte for the final line feed is
    // enough.
    Result.reserve(Contents.size() + 1);
    for (std::size_t I = 0; I < Contents.size(); ++I) {
        const char C = Contents[I];
        if (C == '\r') {
            // CR LF is consumed as a pair, or it would yield two line feeds: "a\r\nb" becomes
            // "a\nb\n".
            if (I + 1 < Contents.size() && Contents[I + 1] == '\n')
                ++I;
            Result += '\n';
        } else
            Result += C;
    }
    if (!Result.empty() && Result.back() != '\n')
        Result += '\n';
    return Result;
}

// "-1" or decimal digits, within a 32-bit integer.
std::optional<std::int32_t> ParseUnreadNumber(std::string_view Text)
{
    if (Text == "-1")
        return -1;
    // Ten digits are enough for 2147483647, and even 9999999999 fits the 64-bit sum, so the range
    // check can wait until after the loop. "2147483648" passes here and is refused there.
    if (Text.empty() || Text.size() > 10)
        return std::nullopt;
    std::int64_t Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            return std::nullopt;
        Value = Value * 10 + (C - '0');
    }
    if (Value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(Value);
}

// The rest of Message after Prefix + Token + ":", or nothing when it does not start so.
std::optional<std::string_view> AfterToken(std::string_view Message, std::string_view Prefix,
                                           std::string_view Token)
{
    // An empty token matches nothing; otherwise the prefix followed by a bare colon would be
    // accepted.
    if (Token.empty() || !Message.starts_with(Prefix))
        return std::nullopt;
    Message.remove_prefix(Prefix.size());
    // The colon must follow at once, so token "ab" does not match "abc:". When the message ends
    // right after the token, substr gives an empty view and the comparison fails.
    if (!Message.starts_with(Token) || Message.substr(Token.size(), 1) != ":")
        return std::nullopt;
    return Message.substr(Token.size() + 1);
}

// Requires the single parsed address to equal the input, so text that the parser alters or splits
// is refused.
bool IsOneAddress(std::string_view Text)
{
    TGuestAddresses Addresses;
    std::string Error;
    return ParseGuestAddresses(std::string(Text), Addresses, Error) && Addresses.size() == 1 &&
           Addresses.front() == Text;
}

// Gives a quoted literal that can be pasted into script source. Invalid UTF-8 is replaced, because
// the default handler of dump would throw.
std::string JsonString(std::string_view Text)
{
    return nlohmann::json(std::string(Text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string StringMember(const nlohmann::json &Object, const char *Name)
{
    const auto Found = Object.find(Name);
    return Found != Object.end() && Found->is_string() ? Found->get<std::string>() : std::string();
}

} // namespace

TPageScripts LoadPageScriptFiles(const std::string &AssetFolder)
{
    const std::string Folder = AssetFolder + "scripts/";
    TPageScripts Scripts;
    Scripts.NotificationBridge = ReadScript(Folder + "notification-bridge.js");
    Scripts.OutlookUnread = ReadScript(Folder + "outlook-unread.js");
    Scripts.MessagesUnread = ReadScript(Folder + "google-messages-unread.js");
    Scripts.GmailIdentity = ReadScript(Folder + "gmail-identity.js");
    Scripts.GmailAutocomplete = ReadScript(Folder + "gmail-autocomplete.js");
    Scripts.OutlookIdentity = ReadScript(Folder + "outlook-identity.js");
    Scripts.OutlookAutocomplete = ReadScript(Folder + "outlook-autocomplete.js");
    Scripts.ZohoIdentity = ReadScript(Folder + "zoho-identity.js");
    Scripts.ZohoAutocomplete = ReadScript(Folder + "zoho-autocomplete.js");
    Scripts.MailSite = ReadScript(Folder + "mail-site.js");
    return Scripts;
}

// The bridge becomes the body of a function called at once, so the token reaches it as a parameter
// and not as a global variable. The line feed before the closing brace keeps a trailing line
// comment in the bridge from swallowing it.
std::string NotificationBridgeSource(std::string_view Bridge, std::string_view NotificationToken)
{
    std::string Source = "(function (token) {\n";
    Source.append(Bridge);
    Source += "\n})(" + JsonString(NotificationToken) + ");\n";
    return Source;
}

bool IsMailIdentityService(std::int32_t ServiceKind, std::string_view ProviderId)
{
    return ServiceKind == 2 || ServiceKind == 3 || ProviderId == "zoho";
}

bool IsOnMailSite(std::int32_t ServiceKind, std::string_view ProviderId, std::string_view Url)
{
    return (ServiceKind == 2 && IsGmailUrl(Url)) || (ServiceKind == 3 && IsOutlookUrl(Url)) ||
           (ProviderId == "zoho" && IsTrustedZohoMailUrl(std::string(Url)));
}

bool IsNotificationSite(std::string_view ProviderId, std::string_view CustomServiceUrl,
                        std::string_view MainFrameUrl)
{
    // This branch returns before the https test below, so for a custom service the origin
    // comparison alone decides.
    if (ProviderId == "custom")
        return CustomServiceSameOrigin(std::string(CustomServiceUrl), std::string(MainFrameUrl));
    if (!SameTextAscii(MainFrameUrl.substr(0, 8), "https://"))
        return false;
    const std::string Host = ExtractHost(MainFrameUrl);
    if (Host.empty())
        return false;
    // Provider and host must match in the same entry: "aol" is accepted on aol.com but not on
    // icloud.com.
    for (const TOwnSite &Site : OwnSites)
        if (Site.ProviderId == ProviderId && HostMatches(Host, Site.Host))
            return true;
    return IsServiceHost(ProviderId, Host) || IsSignInHost(Host);
}

TConsoleMessage ClassifyConsoleMessage(const TConsoleContext &Context, std::string_view Message)
{
    TConsoleMessage Result;
    // Each prefix above begins like this, so ordinary console output leaves here. A refused
    // message returns Result just as it was constructed.
    if (!Message.starts_with("QUILLORA_"))
        return Result;

    // The mail services' own messages come first and are never read as anything else.
    if (IsMailIdentityService(Context.ServiceKind, Context.ProviderId) &&
        (Message.starts_with(IdentityPrefix) || Message.starts_with(ContactsPrefix))) {
        if (!IsOnMailSite(Context.ServiceKind, Context.ProviderId, Context.MainFrameUrl))
            return Result;
        if (const auto Address = AfterToken(Message, IdentityPrefix, Context.ScriptToken)) {
            // An empty payload is still reported as an identity, with empty text; only a non-empty
            // one must be a single address.
            if (!Address->empty() && !IsOneAddress(*Address))
                return Result;
            Result.Kind = TConsoleKind::Identity;
            Result.Text = *Address;
        } else if (const auto Reply = AfterToken(Message, ContactsPrefix, Context.ScriptToken)) {
            // The limit covers the whole message, prefix and token included.
            if (Message.size() > MaxContactsMessage)
                return Result;
            Result.Kind = TConsoleKind::Contacts;
            Result.Text = *Reply;
        }
        return Result;
    }

    if (const auto Json = AfterToken(Message, NotificationPrefix, Context.NotificationToken)) {
        if (IsNotificationSite(Context.ProviderId, Context.CustomServiceUrl, Context.MainFrameUrl)) {
            Result.Kind = TConsoleKind::Notification;
            Result.Text = *Json;
        }
        return Result;
    }

    // The number follows these prefixes directly: "QUILLORA_OUTLOOK_UNREAD:12" gives 12. Count
    // stays empty when the number does not parse, so no kind is set, while -1 is passed on as a
    // count.
    std::optional<std::int32_t> Count;
    if (Context.ServiceKind == 3 && Message.starts_with(OutlookUnreadPrefix) &&
        IsOutlookUrl(Context.MainFrameUrl))
        Count = ParseUnreadNumber(Message.substr(OutlookUnreadPrefix.size()));
    else if (Context.ServiceKind == 5 && Message.starts_with(MessagesUnreadPrefix) &&
             IsGoogleMessagesUrl(Context.MainFrameUrl)) {
        const std::string_view Rest = Message.substr(MessagesUnreadPrefix.size());
        if (Rest == "0" || Rest == "1")
            Count = Rest == "1" ? 1 : 0;
    }
    if (Count) {
        Result.Kind = TConsoleKind::UnreadCount;
        Result.Count = *Count;
    }
    return Result;
}

std::string_view CutUtf8(std::string_view Text, std::size_t MaxBytes)
{
    if (Text.size() <= MaxBytes)
        return Text;
    // Text is longer than MaxBytes here, so Text[End] is a valid index. With the bytes 61 C3 A9
    // and a limit of 2, Text[2] is a continuation byte, End steps back to 1 and only "a" remains.
    std::size_t End = MaxBytes;
    // Back to the first byte of the sequence the limit falls into.
    while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80)
        --End;
    return Text.substr(0, End);
}

std::optional<std::vector<std::string>> PageNotificationArguments(std::string_view ServiceName,
                                                                  std::string_view Json, std::string &Error)
{
    // Error tells the two failures apart: it holds the parser's message for malformed JSON and
    // stays empty for valid JSON that is not an object.
    Error.clear();
    nlohmann::json Value;
    try {
        Value = nlohmann::json::parse(Json);
    } catch (const nlohmann::json::exception &Failure) {
        Error = Failure.what();
        return std::nullopt;
    }
    if (!Value.is_object())
        return std::nullopt;
    const std::string Title = StringMember(Value, "title");
    const std::string Body = StringMember(Value, "body");
    std::string Summary(ServiceName);
    Summary += ": ";
    Summary.append(CutUtf8(Title, MaxTitleBytes));
    // "--" ends the options, so a text starting with a dash is not taken for one. Cutting comes
    // before escaping; the other order could split an entity. The limits therefore count unescaped
    // bytes, and the service name is not part of the title's 200.
    return std::vector<std::string>{"--app-name=Quillora", "--", EscapeNotificationMarkup(Summary),
                                    EscapeNotificationMarkup(CutUtf8(Body, MaxBodyBytes))};
}

// A sliding window over the times of accepted notifications, oldest first, so expired ones are
// found at the front. Now must not run backwards between calls. Refused notifications are not
// recorded and so do not prolong the wait.
TNotificationRateLimit::TVerdict TNotificationRateLimit::Take(std::chrono::steady_clock::time_point Now)
{
    while (!FAccepted.empty() && Now - FAccepted.front() >= Window)
        FAccepted.pop_front();
    if (FAccepted.size() < Limit) {
        FAccepted.push_back(Now);
        FDropping = false;
        return nrAccept;
    }
    if (FDropping)
        return nrDrop;
    // Only the first refusal of a run returns nrDropFirst; the next accepted notification resets
    // the flag.
    FDropping = true;
    return nrDropFirst;
}

// Builds a call such as close(7) on the page's lookup object. If the object is absent, the script
// logs a reply in the form ClassifyConsoleMessage reads as contacts, so the request still gets an
// answer. Query and Account are quoted by JsonString, but Object and ScriptToken go in as they
// are: pass an identifier and a token without quotes or backslashes.
std::string ContactCommandScript(std::string_view Object, std::int32_t RequestId, std::string_view Query,
                                 std::string_view Account, bool Close, std::string_view ScriptToken)
{
    const std::string Id = std::to_string(RequestId);
    const std::string Call = Close
                                 ? "close(" + Id + ")"
                                 : "lookup(" + Id + "," + JsonString(Query) + "," + JsonString(Account) + ")";
    const std::string Name(Object);
    return "if(window." + Name + "){window." + Name + "." + Call +
           ";}else{console.info('QUILLORA_GMAIL_CONTACTS:" + std::string(ScriptToken) +
           ":'+JSON.stringify({request:" + Id + ",status:'cleanup-required',contacts:[]}));}";
}

TMailSiteScripts MailSiteScripts(const TPageScripts &Scripts, std::int32_t ServiceKind,
                                 std::string_view ProviderId, std::string_view Url)
{
    TMailSiteScripts Result;
    if (!IsOnMailSite(ServiceKind, ProviderId, Url))
        return Result;
    if (ServiceKind == 2) {
        Result.Identity = Loaded(Scripts.GmailIdentity);
        Result.Autocomplete = Loaded(Scripts.GmailAutocomplete);
        Result.LookupObject = GmailAutocompleteObject;
    } else if (ServiceKind == 3) {
        Result.Identity = Loaded(Scripts.OutlookIdentity);
        Result.Autocomplete = Loaded(Scripts.OutlookAutocomplete);
        Result.LookupObject = OutlookAutocompleteObject;
    } else {
        // Only zoho is left here, since IsOnMailSite lets no other provider through without kind 2
        // or 3.
        Result.Identity = Loaded(Scripts.ZohoIdentity);
        Result.Autocomplete = Loaded(Scripts.ZohoAutocomplete);
        Result.LookupObject = ZohoAutocompleteObject;
    }
    // A lookup needs the autocomplete script, so no object is named without it.
    if (!Result.Autocomplete)
        Result.LookupObject = nullptr;
    // The common script is handed out only along with at least one of the other two.
    if (Result.Identity || Result.Autocomplete)
        Result.Common = Loaded(Scripts.MailSite);
    return Result;
}

std::string PageNotificationTool()
{
    // The copy is made under the lock, so a later change of the tool cannot touch the string the
    // caller holds.
    std::lock_guard<std::mutex> Lock(ToolLock);
    return NotificationTool;
}

void SetPageNotificationTool(const std::string &Tool)
{
    std::lock_guard<std::mutex> Lock(ToolLock);
    NotificationTool = Tool.empty() ? std::string(DefaultNotificationTool) : Tool;
}
