/*
 * Decides from addresses and provider ids where a link or new window belongs. ExtractHost reduces
 * an address to a normalised host, HostMatches compares it with the table entries, and
 * IsServiceHost and IsSignInHost build on both. IsMailPopout and OpenLinkInSystemBrowser combine
 * these answers with the circumstances of the navigation. An address without a usable host becomes
 * an empty string, which matches no entry. The functions keep no state; the constant tables hold
 * the knowledge about services.
 */
#include "uExternalLinks.h"

#include "uText.h"
#include "uUri.h"

#include <array>
#include <initializer_list>

namespace
{

// Zoho's regional domains: global, Europe, India, Australia, Japan, Canada, Saudi Arabia, China.
constexpr std::array<std::string_view, 8> ZohoDomains = {
    "zoho.com", "zoho.eu", "zoho.in", "zoho.com.au", "zoho.jp", "zohocloud.ca", "zoho.sa", "zoho.com.cn"};

// One row: every provider id in Providers shares all Hosts. The lists only refer to their
// elements, which live as long as the static table, so rows should not be built from temporaries
// elsewhere.
struct TServiceHosts {
    std::initializer_list<std::string_view> Providers;
    std::initializer_list<std::string_view> Hosts;
};

// Zoho's product hosts are tested through IsZohoProductHost.
const TServiceHosts ServiceHostTable[] = {
    {{"gmail"}, {"mail.google.com"}},
    {{"google-calendar"}, {"calendar.google.com"}},
    {{"google-chat"}, {"chat.google.com"}},
    {{"google-messages", "google-linked-messages"}, {"messages.google.com"}},
    {{"outlook", "outlookcom"},
     {"outlook.live.com", "outlook.cloud.microsoft", "outlook.office.com", "outlook.office365.com"}},
    {{"teams"}, {"teams.microsoft.com", "teams.cloud.microsoft"}},
    {{"yahoo"}, {"mail.yahoo.com"}},
    {{"discord"}, {"discord.com"}},
    {{"slack"}, {"slack.com"}},
    {{"splashtop"}, {"my.splashtop.com"}},
    {{"fastmail", "fastmail-calendar"}, {"fastmail.com"}},
    {{"protonmail"}, {"proton.me", "protonmail.com"}},
    {{"monday"}, {"monday.com"}},
    {{"globalgpt"}, {"glbgpt.com"}},
    {{"jira", "confluence"}, {"atlassian.net", "atlassian.com"}},
    {{"gitlab"}, {"gitlab.com"}},
    {{"telegram"}, {"web.telegram.org"}},
    {{"whatsapp"}, {"web.whatsapp.com"}},
    {{"claude"}, {"claude.ai"}},
    {{"chatgpt"}, {"chatgpt.com"}},
};

// Subdomains of these hosts count as well. Zoho's sign-in hosts are added in IsSignInHost, because
// they exist once per regional domain.
constexpr std::string_view SignInHosts[] = {
    "accounts.google.com", // Google
    "login.microsoftonline.com",
    "login.microsoft.com", // Microsoft work or school
    "login.live.com",
    "account.live.com", // Microsoft personal accounts
    "login.yahoo.com",  // Yahoo
    "auth.openai.com",
    "auth0.openai.com", // OpenAI
};

// Each provider here also needs hosts in IsServiceHost. Without them its own pages would count as
// foreign, and OpenLinkInSystemBrowser would send them out of the view.
constexpr std::string_view LinksOutsideProviders[] = {"gmail",
                                                      "google-calendar",
                                                      "google-chat",
                                                      "google-messages",
                                                      "google-linked-messages",
                                                      "outlook",
                                                      "outlookcom",
                                                      "teams",
                                                      "zoho",
                                                      "zoho-calendar",
                                                      "cliq",
                                                      "zoho-linked-cliq",
                                                      "yahoo",
                                                      "discord",
                                                      "slack",
                                                      "splashtop",
                                                      "chatgpt",
                                                      "fastmail",
                                                      "fastmail-calendar",
                                                      "protonmail",
                                                      "monday",
                                                      "globalgpt",
                                                      "jira",
                                                      "confluence",
                                                      "gitlab",
                                                      "telegram",
                                                      "whatsapp",
                                                      "claude"};

constexpr std::string_view MailPopoutProviders[] = {"gmail", "outlook", "outlookcom", "zoho"};

// The comparison is exact, including letter case, so provider ids must be passed as they are
// spelled in the tables.
template <typename TList> bool Contains(const TList &List, std::string_view Value)
{
    for (const std::string_view Entry : List)
        if (Entry == Value)
            return true;
    return false;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A "%" without two hex digits
// after it is kept as it stands.
std::string PercentDecoded(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '%' && I + 2 < Text.size()) {
            const int High = HexDigitValue(Text[I + 1]);
            const int Low = HexDigitValue(Text[I + 2]);
            if (High >= 0 && Low >= 0) {
                Result += static_cast<char>(High * 16 + Low);
                I += 2;
                continue;
            }
        }
        Result += Text[I];
    }
    return Result;
}

bool StartsWithAnyIgnoringCase(std::string_view Url, std::initializer_list<std::string_view> Prefixes)
{
    // The length test keeps a shorter address from being compared as a cut-off prefix.
    for (const std::string_view Prefix : Prefixes)
        if (Url.size() >= Prefix.size() && SameTextAscii(Url.substr(0, Prefix.size()), Prefix))
            return true;
    return false;
}

} // namespace

std::string ExtractHost(std::string_view Url)
{
    const std::optional<TUriParts> Parts = ParseUri(std::string(Url));
    if (!Parts || !Parts->HasScheme || !Parts->HasAuthority)
        return "";
    if (!SameTextAscii(Parts->Scheme, "http") && !SameTextAscii(Parts->Scheme, "https"))
        return "";
    // Decoding comes before lower-casing and the removal of dots, so that "%4D" ends up as "m" and
    // a trailing "%2E" is dropped like a typed dot.
    std::string Host = LowerAscii(PercentDecoded(Parts->Host));
    while (!Host.empty() && Host.back() == '.')
        Host.pop_back();
    return Host;
}

// Expects both texts in lower case, as ExtractHost returns them, because it compares bytes.
bool HostMatches(std::string_view Host, std::string_view Entry)
{
    if (Host.empty() || Entry.empty())
        return false;
    if (Host == Entry)
        return true;
    // The dot test keeps lookalikes out: "app.slack.com" matches "slack.com" since the character
    // at 13 - 9 - 1 = 3 is ".", while "myslack.com" has "y" at that place. The size test comes
    // first so that the index cannot wrap below zero.
    return Host.size() > Entry.size() && Host.ends_with(Entry) && Host[Host.size() - Entry.size() - 1] == '.';
}

bool IsZohoProductHost(std::string_view Host, std::string_view Product)
{
    // The product "mail" is tried as "mail.zoho.com", "mail.zoho.eu" and so on. The bare regional
    // domain is not a product host.
    for (const std::string_view Domain : ZohoDomains)
        if (HostMatches(Host, std::string(Product) + "." + std::string(Domain)))
            return true;
    return false;
}

// The Zoho providers are answered before the table is searched, since their hosts are put together
// from product and region. In the table the first row naming the provider decides, so hosts in a
// second row for the same provider would never be reached.
bool IsServiceHost(std::string_view ProviderId, std::string_view Host)
{
    if (ProviderId == "zoho")
        return IsZohoProductHost(Host, "mail");
    if (ProviderId == "zoho-calendar")
        return IsZohoProductHost(Host, "calendar");
    if (ProviderId == "cliq" || ProviderId == "zoho-linked-cliq")
        return IsZohoProductHost(Host, "cliq");
    for (const TServiceHosts &Entry : ServiceHostTable)
        if (Contains(Entry.Providers, ProviderId)) {
            for (const std::string_view Candidate : Entry.Hosts)
                if (HostMatches(Host, Candidate))
                    return true;
            return false;
        }
    return false;
}

bool IsSignInHost(std::string_view Host)
{
    for (const std::string_view Entry : SignInHosts)
        if (HostMatches(Host, Entry))
            return true;
    return IsZohoProductHost(Host, "accounts");
}

bool SendsLinksOutside(std::string_view ProviderId)
{
    return Contains(LinksOutsideProviders, ProviderId);
}

bool IsMailPopoutProvider(std::string_view ProviderId)
{
    return Contains(MailPopoutProviders, ProviderId);
}

bool IsMailPopout(std::string_view ProviderId, std::string_view SourceUrl, std::string_view TargetUrl,
                  bool UserGesture)
{
    // A source that yields no host fails IsServiceHost, so a window opened from a blank or
    // unparsable page is no compose window.
    if (!UserGesture || !IsMailPopoutProvider(ProviderId) ||
        !IsServiceHost(ProviderId, ExtractHost(SourceUrl)))
        return false;
    // An empty target and "about:blank" need their own tests, because ExtractHost returns an empty
    // host for both and IsServiceHost would reject them.
    return TargetUrl.empty() || SameTextAscii(TargetUrl, "about:blank") ||
           IsServiceHost(ProviderId, ExtractHost(TargetUrl));
}

bool OpenLinkInSystemBrowser(std::string_view ProviderId, std::string_view SourceUrl,
                             std::string_view TargetUrl, bool UserGesture, bool IsRedirect, bool MainFrame)
{
    // The cheap conditions come first, so no address is parsed for providers that keep their links
    // inside.
    if (!UserGesture || IsRedirect || !MainFrame || !SendsLinksOutside(ProviderId))
        return false;
    const std::string Target = ExtractHost(TargetUrl);
    // An empty Target covers addresses that are not http or https, such as "mailto:" or
    // "about:blank"; false only means that this function does not claim them. Sign-in pages stay
    // in the view on both ends, because a sign-in finished in another browser would leave its
    // session cookies there.
    if (Target.empty() || IsSignInHost(Target) || IsSignInHost(ExtractHost(SourceUrl)))
        return false;
    // For "slack" a link to "gitlab.com" gives true, while for "gitlab" the same link stays in the
    // view.
    return !IsServiceHost(ProviderId, Target);
}

bool IsGmailUrl(std::string_view Url)
{
    // The prefix includes the scheme and the slash after the host, so "http" addresses, subdomains
    // and longer host names starting the same way do not match. This is stricter than
    // IsServiceHost.
    return StartsWithAnyIgnoringCase(Url, {"https://mail.google.com/"});
}

bool IsOutlookUrl(std::string_view Url)
{
    // These are the same four hosts as in the Outlook row of ServiceHostTable; a new host has to
    // be added in both places.
    return StartsWithAnyIgnoringCase(Url, {"https://outlook.live.com/", "https://outlook.cloud.microsoft/",
                                           "https://outlook.office.com/", "https://outlook.office365.com/"});
}

bool IsGoogleMessagesUrl(std::string_view Url)
{
    // Only pages below "/web/" count here, whereas IsServiceHost accepts the whole host.
    return StartsWithAnyIgnoringCase(Url, {"https://messages.google.com/web/"});
}
