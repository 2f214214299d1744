#pragma once

// Which addresses belong to a hosted service, which are sign-in pages, and which links leave the
// service for the user's default browser. Hosts are compared lower-case; a host matches a table
// entry when it equals the entry or is a subdomain of it.

#include <string>
#include <string_view>

// The lower-cased, percent-decoded host of an http or https address (scheme in any case), every
// trailing "." removed; empty for other schemes and for addresses that cannot be parsed.
std::string ExtractHost(std::string_view Url);
// Host equals Entry or ends with "." + Entry.
bool HostMatches(std::string_view Host, std::string_view Entry);
// Host is one of the web hosts of the provider's service; false for providers without hosts.
bool IsServiceHost(std::string_view ProviderId, std::string_view Host);
// Host is one of the sign-in hosts of Google, Microsoft, Yahoo, OpenAI and Zoho.
bool IsSignInHost(std::string_view Host);
// Host is Product + "." + one of Zoho's regional domains, or a subdomain of one.
bool IsZohoProductHost(std::string_view Host, std::string_view Product);
// Links to foreign sites leave the app for this provider; every other provider keeps them inside.
bool SendsLinksOutside(std::string_view ProviderId);
// The compose windows of this provider open as pop-out windows.
bool IsMailPopoutProvider(std::string_view ProviderId);

// A new window from SourceUrl to TargetUrl is a compose window of a mail pop-out provider: a
// user gesture, the source on the service, and the target empty, "about:blank" or on the service.
bool IsMailPopout(std::string_view ProviderId, std::string_view SourceUrl, std::string_view TargetUrl,
                  bool UserGesture);
// A navigation from SourceUrl to TargetUrl opens in the default browser instead of the view: a
// user gesture, no redirect, the main frame, a provider that sends links outside, a target host
// that is neither a sign-in host nor a host of the service, and a source that is no sign-in page.
bool OpenLinkInSystemBrowser(std::string_view ProviderId, std::string_view SourceUrl,
                             std::string_view TargetUrl, bool UserGesture, bool IsRedirect, bool MainFrame);

// Address tests of the mail sites (each ignores case and tests the address's beginning).
bool IsGmailUrl(std::string_view Url);
bool IsOutlookUrl(std::string_view Url);
bool IsGoogleMessagesUrl(std::string_view Url);
