/*
 * Checks the host and address rules that decide whether a link stays in a service's view, opens in
 * the system browser or becomes a mail popout. The cases build up from taking the host out of a
 * URL, through the tables of service and sign-in hosts, to the decisions that combine them. Most
 * are tables whose rows hold the inputs and the expected answer. The loops use EXPECT and usually
 * print the inputs, so a wrong row names itself and the remaining rows still run. The tests share
 * no state of their own and can run in any order.
 */
#include "uExternalLinks.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(ExternalLinks, ExtractHost)
{
    // Only http and https addresses yield a host; other input gives an empty string, which callers
    // can take as "no host". The scheme may be in any case. The host comes back in lower case,
    // without user name, port or trailing dots, and with percent escapes decoded: %61 is "a", so
    // "ex%61mple.com" becomes "example.com". An IPv6 host keeps its brackets, and a space makes
    // the host invalid.
    const std::pair<std::string, std::string> Cases[] = {
        {"https://Mail.Google.COM/mail/u/0/", "mail.google.com"},
        {"HTTP://example.com:8080/x", "example.com"},
        {"https://mail.google.com.../", "mail.google.com"},
        {"https://ex%61mple.com/", "example.com"},
        {"https://user@example.com/", "example.com"},
        {"https://[::1]:8443/", "[::1]"},
        {"ftp://example.com/", ""},
        {"about:blank", ""},
        {"javascript:alert(1)", ""},
        {"mailto:someone@example.com", ""},
        {"example.com/path", ""},
        {"https://exa mple.com/", ""},
        {"", ""},
    };
    for (const auto &[Url, Host] : Cases)
        EXPECT_EQ(ExtractHost(Url), Host) << Url;
}

TEST(ExternalLinks, HostTables)
{
    struct TCase {
        std::string Provider;
        std::string Host;
        bool Service;
    };
    // A subdomain counts only at a dot: "x.mail.google.com" belongs to gmail, while
    // "evilmail.google.com" merely ends in the same letters. The parent "google.com" does not
    // count either. Zoho hosts vary in their country ending, so "mail.zoho.eu" and
    // "mail.zoho.com.au" both pass, but the ending must close the host, which rules out
    // "cliq.zoho.com.evil.test".
    const TCase Cases[] = {
        {"gmail", "mail.google.com", true},
        {"gmail", "x.mail.google.com", true},
        {"gmail", "evilmail.google.com", false},
        {"gmail", "google.com", false},
        {"gmail", "calendar.google.com", false},
        {"outlook", "outlook.office365.com", true},
        {"outlookcom", "outlook.live.com", true},
        {"outlookcom", "outlook.cloud.microsoft", true},
        {"teams", "teams.microsoft.com", true},
        {"zoho", "mail.zoho.eu", true},
        {"zoho", "mail.zoho.com.au", true},
        {"zoho", "calendar.zoho.com", false},
        {"zoho-calendar", "calendar.zoho.in", true},
        {"zoho-linked-cliq", "cliq.zoho.jp", true},
        {"cliq", "cliq.zoho.com.evil.test", false},
        {"slack", "acme.slack.com", true},
        {"jira", "acme.atlassian.net", true},
        {"confluence", "atlassian.com", true},
        {"custom", "example.com", false},
        {"icloud-mail", "www.icloud.com", false},
        {"", "", false},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(IsServiceHost(Case.Provider, Case.Host), Case.Service) << Case.Provider << " " << Case.Host;

    // Sign-in hosts are recognised without naming a provider, so one service can sign in through
    // another company's page.
    for (const char *Host :
         {"accounts.google.com", "login.microsoftonline.com", "login.microsoft.com", "login.live.com",
          "account.live.com", "login.yahoo.com", "auth.openai.com", "auth0.openai.com", "accounts.zoho.com",
          "accounts.zoho.eu", "accounts.zohocloud.ca"})
        EXPECT_TRUE(IsSignInHost(Host)) << Host;
    // The domain above a sign-in host is not one itself: "accounts.google.com" passes,
    // "google.com" does not.
    for (const char *Host :
         {"google.com", "mail.google.com", "microsoftonline.com", "accounts.zoho.evil.test", ""})
        EXPECT_FALSE(IsSignInHost(Host)) << Host;

    EXPECT_TRUE(IsZohoProductHost("mail.zoho.com", "mail"));
    EXPECT_TRUE(IsZohoProductHost("eu.mail.zoho.com", "mail"));
    EXPECT_FALSE(IsZohoProductHost("mail.zoho.org", "mail"));
    // "le.com" is a bare tail of "example.com" with no dot before it, so comparing endings alone
    // is not enough.
    EXPECT_FALSE(HostMatches("le.com", "example.com"));
    // Two empty strings are equal but must not match, or an address without a host could pass for
    // a listed one.
    EXPECT_FALSE(HostMatches("", ""));
    EXPECT_TRUE(SendsLinksOutside("claude"));
    for (const char *Provider : {"custom", "icloud-mail", "aol", "success-ai", ""})
        EXPECT_FALSE(SendsLinksOutside(Provider)) << Provider;
}

TEST(ExternalLinks, OpenLinkInSystemBrowser)
{
    struct TCase {
        const char *Provider;
        const char *Source;
        const char *Target;
        // The initializers below give these flags by position, so their order must stay gesture,
        // redirect, main frame.
        bool Gesture, Redirect, MainFrame;
        bool Outside;
    };
    // The first row is the base case, and the next three each change one flag, which shows that
    // all three conditions are needed together. In the second slack row the sign-in page is the
    // source, not the target, and the link still stays inside.
    const TCase Cases[] = {
        // A user's click in Gmail to an unrelated site leaves; the same without a gesture stays.
        {"gmail", "https://mail.google.com/mail/", "https://example.org/a", true, false, true, true},
        {"gmail", "https://mail.google.com/mail/", "https://example.org/a", false, false, true, false},
        // Redirects and sub-frames never leave.
        {"gmail", "https://mail.google.com/mail/", "https://example.org/a", true, true, true, false},
        {"gmail", "https://mail.google.com/mail/", "https://example.org/a", true, false, false, false},
        // The service's own hosts and every sign-in page stay inside.
        {"gmail", "https://mail.google.com/mail/", "https://mail.google.com/mail/u/1", true, false, true,
         false},
        {"slack", "https://app.slack.com/client/", "https://accounts.google.com/signin", true, false, true,
         false},
        {"slack", "https://accounts.google.com/signin", "https://example.org/", true, false, true, false},
        {"zoho", "https://mail.zoho.eu/", "https://accounts.zoho.eu/signin", true, false, true, false},
        // A custom service never sends links outside.
        {"custom", "https://intranet.test/", "https://example.org/", true, false, true, false},
        // No host: never outside.
        {"gmail", "https://mail.google.com/", "mailto:a@example.org", true, false, true, false},
        {"gmail", "https://mail.google.com/", "not a url", true, false, true, false},
        // Trailing dots are the same host.
        {"gmail", "https://mail.google.com/", "https://mail.google.com./x", true, false, true, false},
        {"gmail", "https://mail.google.com/", "https://example.org./", true, false, true, true},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(OpenLinkInSystemBrowser(Case.Provider, Case.Source, Case.Target, Case.Gesture,
                                          Case.Redirect, Case.MainFrame),
                  Case.Outside)
            << Case.Provider << " " << Case.Source << " -> " << Case.Target;
}

TEST(ExternalLinks, IsMailPopout)
{
    struct TCase {
        const char *Provider;
        const char *Source;
        const char *Target;
        bool Gesture;
        bool Popout;
    };
    // A popout needs a gesture, a source on the mail service's own host, and a target that is
    // blank, empty or on that service. "about:blank" has no host, so the target's text has to be
    // compared, in any letter case. The yahoo and google-calendar rows meet the same conditions
    // but expect no popout.
    const TCase Cases[] = {
        {"gmail", "https://mail.google.com/mail/u/0/", "about:blank", true, true},
        {"gmail", "https://mail.google.com/mail/u/0/", "ABOUT:BLANK", true, true},
        {"gmail", "https://mail.google.com/mail/u/0/", "", true, true},
        {"gmail", "https://mail.google.com/mail/u/0/", "https://mail.google.com/mail/?view=cm", true, true},
        {"gmail", "https://mail.google.com/mail/u/0/", "about:blank", false, false},
        {"gmail", "https://mail.google.com/mail/u/0/", "https://example.org/", true, false},
        {"gmail", "https://example.org/", "about:blank", true, false},
        {"zoho", "https://mail.zoho.com.au/zm/", "https://mail.zoho.com.au/zm/compose", true, true},
        {"zoho", "https://mail.zoho.sa/zm/", "about:blank", true, true},
        {"outlookcom", "https://outlook.live.com/mail/", "https://outlook.live.com/mail/deeplink/compose",
         true, true},
        {"yahoo", "https://mail.yahoo.com/", "about:blank", true, false},
        {"google-calendar", "https://calendar.google.com/", "about:blank", true, false},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(IsMailPopout(Case.Provider, Case.Source, Case.Target, Case.Gesture), Case.Popout)
            << Case.Provider << " " << Case.Source << " -> " << Case.Target;
}

TEST(ExternalLinks, MailSiteAddresses)
{
    EXPECT_TRUE(IsGmailUrl("HTTPS://MAIL.GOOGLE.COM/mail/"));
    EXPECT_FALSE(IsGmailUrl("https://mail.google.com.evil.test/"));
    // The scheme matters here, although ExtractHost accepts http as well.
    EXPECT_FALSE(IsGmailUrl("http://mail.google.com/"));
    for (const char *Url : {"https://outlook.live.com/mail/", "https://outlook.cloud.microsoft/mail/",
                            "https://outlook.office.com/mail/", "https://outlook.office365.com/owa/"})
        EXPECT_TRUE(IsOutlookUrl(Url)) << Url;
    EXPECT_FALSE(IsOutlookUrl("https://outlook.live.com.evil.test/"));
    EXPECT_TRUE(IsGoogleMessagesUrl("https://messages.google.com/web/conversations"));
    // The host alone does not decide: the same host passes with "/web/conversations" and fails
    // with "/other".
    EXPECT_FALSE(IsGoogleMessagesUrl("https://messages.google.com/other"));
}

} // namespace
