#include "uPageScripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

using namespace std::chrono_literals;

constexpr const char *Token = "{0A1B2C3D-0000-4000-8000-00000000000A}";
constexpr const char *OtherToken = "{0A1B2C3D-0000-4000-8000-00000000000B}";
constexpr const char *Secret = "{11111111-2222-4333-8444-555555555555}";

struct TView {
    std::int32_t Kind;
    const char *Provider;
    const char *MainFrame;
    const char *CustomUrl = "";
};

TConsoleMessage Classify(const TView &View, const std::string &Message)
{
    TConsoleContext Context;
    Context.ServiceKind = View.Kind;
    Context.ProviderId = View.Provider;
    Context.ScriptToken = Token;
    Context.NotificationToken = Secret;
    Context.MainFrameUrl = View.MainFrame;
    Context.CustomServiceUrl = View.CustomUrl;
    return ClassifyConsoleMessage(Context, Message);
}

const TView Gmail{2, "gmail", "https://mail.google.com/mail/u/0/"};
const TView GmailElsewhere{2, "gmail", "https://accounts.google.com/signin"};
const TView Outlook{3, "outlook", "https://outlook.office.com/mail/"};
const TView OutlookElsewhere{3, "outlook", "https://login.microsoftonline.com/"};
const TView Messages{5, "google-messages", "https://messages.google.com/web/conversations"};
const TView Zoho{1, "zoho", "https://mail.zoho.eu/zm/"};
const TView Slack{0, "slack", "https://app.slack.com/client/"};
const TView SlackOffSite{0, "slack", "https://example.org/"};
const TView Custom{0, "custom", "https://intranet.test:8443/app", "https://intranet.test:8443/"};
const TView CustomOtherPort{0, "custom", "https://intranet.test/app", "https://intranet.test:8443/"};
const TView Icloud{0, "icloud-mail", "https://www.icloud.com/mail/"};
const TView Popout{0, "gmail", "https://mail.google.com/mail/?view=cm"};

std::string Notification(const std::string &Json, const std::string &WithToken = Secret)
{
    return "QUILLORA_NOTIFICATION:" + WithToken + ":" + Json;
}

TEST(PageScripts, ConsoleClassifier)
{
    const std::string Id = std::string("QUILLORA_GMAIL_ID:") + Token + ":";
    const std::string Contacts = std::string("QUILLORA_GMAIL_CONTACTS:") + Token + ":";
    const std::string Reply = R"({"request":3,"status":"ok","contacts":[]})";
    const std::string Big(16384 - Contacts.size(), 'x');
    const std::string MegabyteTitle(1 << 20, 'T');
    struct TCase {
        const char *Name;
        TView View;
        std::string Message;
        TConsoleKind Kind;
        std::string Text = "";
        std::int32_t Count = -1;
    };
    const TCase Cases[] = {
        {"plain log line", Gmail, "hello", TConsoleKind::NotTaken},
        {"unknown prefix", Gmail, "QUILLORA_OTHER:1", TConsoleKind::NotTaken},
        {"notification", Slack, Notification(R"({"title":"A","body":"B"})"), TConsoleKind::Notification,
         R"({"title":"A","body":"B"})"},
        // Invalid JSON and arrays are taken here and dropped by the hand-off.
        {"notification, bad JSON", Slack, Notification("{nope"), TConsoleKind::Notification, "{nope"},
        {"notification, an array", Slack, Notification("[1,2]"), TConsoleKind::Notification, "[1,2]"},
        {"notification, 1 MB", Slack, Notification(MegabyteTitle), TConsoleKind::Notification, MegabyteTitle},
        {"notification without the secret", Slack, R"(QUILLORA_NOTIFICATION:{"title":"A"})",
         TConsoleKind::NotTaken},
        {"notification with the script token", Slack, Notification("{}", Token), TConsoleKind::NotTaken},
        {"notification with a cut secret", Slack, std::string("QUILLORA_NOTIFICATION:") + Secret + "{}",
         TConsoleKind::NotTaken},
        {"notification off the service's site", SlackOffSite, Notification("{}"), TConsoleKind::NotTaken},
        {"notification on a sign-in page", GmailElsewhere, Notification("{}"), TConsoleKind::Notification,
         "{}"},
        {"notification of a custom service", Custom, Notification("{}"), TConsoleKind::Notification, "{}"},
        {"notification, custom on another port", CustomOtherPort, Notification("{}"), TConsoleKind::NotTaken},
        {"notification, provider without link hosts", Icloud, Notification("{}"), TConsoleKind::Notification,
         "{}"},
        {"notification in a pop-out", Popout, Notification("{}"), TConsoleKind::Notification, "{}"},
        {"Outlook count", Outlook, "QUILLORA_OUTLOOK_UNREAD:12", TConsoleKind::UnreadCount, "", 12},
        {"Outlook unknown", Outlook, "QUILLORA_OUTLOOK_UNREAD:-1", TConsoleKind::UnreadCount, "", -1},
        {"Outlook -2", Outlook, "QUILLORA_OUTLOOK_UNREAD:-2", TConsoleKind::NotTaken},
        {"Outlook 2^31", Outlook, "QUILLORA_OUTLOOK_UNREAD:2147483648", TConsoleKind::NotTaken},
        {"Outlook 2^31-1", Outlook, "QUILLORA_OUTLOOK_UNREAD:2147483647", TConsoleKind::UnreadCount, "",
         2147483647},
        {"Outlook 12abc", Outlook, "QUILLORA_OUTLOOK_UNREAD:12abc", TConsoleKind::NotTaken},
        {"Outlook +3", Outlook, "QUILLORA_OUTLOOK_UNREAD:+3", TConsoleKind::NotTaken},
        {"Outlook empty", Outlook, "QUILLORA_OUTLOOK_UNREAD:", TConsoleKind::NotTaken},
        {"Outlook count off Outlook", OutlookElsewhere, "QUILLORA_OUTLOOK_UNREAD:4", TConsoleKind::NotTaken},
        {"Outlook count in Gmail", Gmail, "QUILLORA_OUTLOOK_UNREAD:4", TConsoleKind::NotTaken},
        {"Messages 1", Messages, "QUILLORA_MESSAGES_UNREAD:1", TConsoleKind::UnreadCount, "", 1},
        {"Messages 0", Messages, "QUILLORA_MESSAGES_UNREAD:0", TConsoleKind::UnreadCount, "", 0},
        {"Messages 2", Messages, "QUILLORA_MESSAGES_UNREAD:2", TConsoleKind::NotTaken},
        {"identity", Gmail, Id + "someone@gmail.com", TConsoleKind::Identity, "someone@gmail.com"},
        {"identity, signed out", Gmail, Id, TConsoleKind::Identity, ""},
        {"identity of Outlook", Outlook, Id + "a@contoso.com", TConsoleKind::Identity, "a@contoso.com"},
        {"identity of Zoho", Zoho, Id + "a@zoho.eu", TConsoleKind::Identity, "a@zoho.eu"},
        {"identity, two addresses", Gmail, Id + "a@x.com,b@x.com", TConsoleKind::NotTaken},
        {"identity, not an address", Gmail, Id + "nobody", TConsoleKind::NotTaken},
        {"identity, padded", Gmail, Id + " a@x.com", TConsoleKind::NotTaken},
        {"identity, another view's token", Gmail, std::string("QUILLORA_GMAIL_ID:") + OtherToken + ":a@x.com",
         TConsoleKind::NotTaken},
        {"identity without token", Gmail, "QUILLORA_GMAIL_ID:a@x.com", TConsoleKind::NotTaken},
        {"identity off the mail site", GmailElsewhere, Id + "a@x.com", TConsoleKind::NotTaken},
        {"identity in a non-mail service", Slack, Id + "a@x.com", TConsoleKind::NotTaken},
        // The mail prefixes are never anything else in a mail service.
        {"identity prefix, notification behind", Gmail, "QUILLORA_GMAIL_ID:" + Notification("{}"),
         TConsoleKind::NotTaken},
        {"contacts", Gmail, Contacts + Reply, TConsoleKind::Contacts, Reply},
        {"contacts, 16384 bytes", Gmail, Contacts + Big, TConsoleKind::Contacts, Big},
        {"contacts, 16385 bytes", Gmail, Contacts + Big + "x", TConsoleKind::NotTaken},
        {"contacts, another view's token", Gmail,
         std::string("QUILLORA_GMAIL_CONTACTS:") + OtherToken + ":" + Reply, TConsoleKind::NotTaken},
        {"contacts in a pop-out", Popout, Contacts + Reply, TConsoleKind::NotTaken},
    };
    for (const TCase &Case : Cases) {
        const TConsoleMessage Result = Classify(Case.View, Case.Message);
        EXPECT_EQ(Result.Kind, Case.Kind) << Case.Name;
        if (Result.Kind == Case.Kind && Case.Kind != TConsoleKind::NotTaken) {
            EXPECT_EQ(Result.Text, Case.Text) << Case.Name;
            EXPECT_EQ(Result.Count, Case.Count) << Case.Name;
        }
    }
}

TEST(PageScripts, CutUtf8KeepsWholeCodePoints)
{
    const std::string Euro = "\xE2\x82\xAC"; // three bytes
    const std::string Emoji = "\xF0\x9F\x98\x80";
    EXPECT_EQ(CutUtf8("abc", 3), "abc");
    EXPECT_EQ(CutUtf8("abcd", 3), "abc");
    EXPECT_EQ(CutUtf8("ab" + Euro, 3), "ab");
    EXPECT_EQ(CutUtf8("ab" + Euro, 4), "ab");
    EXPECT_EQ(CutUtf8("ab" + Euro, 5), "ab" + Euro);
    EXPECT_EQ(CutUtf8(Emoji + Emoji, 7), Emoji);
    EXPECT_EQ(CutUtf8(Emoji, 3), "");
    EXPECT_EQ(CutUtf8("", 0), "");
}

TEST(PageScripts, NotificationArguments)
{
    std::string Error;
    auto Arguments = PageNotificationArguments("Mail", R"({"title":"A","body":"B"})", Error);
    ASSERT_TRUE(Arguments);
    EXPECT_EQ(*Arguments, (std::vector<std::string>{"--app-name=Quillora", "--", "Mail: A", "B"}));

    // Markup is escaped after the cut; a missing or non-string field is empty.
    Arguments = PageNotificationArguments("R&D", R"({"title":"<b>x</b>","body":5})", Error);
    ASSERT_TRUE(Arguments);
    EXPECT_EQ(Arguments->at(2), "R&amp;D: &lt;b&gt;x&lt;/b&gt;");
    EXPECT_EQ(Arguments->at(3), "");
    Arguments = PageNotificationArguments("S", "{}", Error);
    ASSERT_TRUE(Arguments);
    EXPECT_EQ(Arguments->at(2), "S: ");
    EXPECT_EQ(Arguments->at(3), "");

    // 200 and 1000 bytes of the page's text, never inside a character: 66 euro signs are 198
    // bytes, the 67th would pass 200.
    std::string Euros, LongBody;
    for (int I = 0; I < 100; ++I)
        Euros += "\xE2\x82\xAC";
    for (int I = 0; I < 999; ++I)
        LongBody += 'b';
    LongBody += "\xC3\xA9\xC3\xA9";
    Arguments =
        PageNotificationArguments("S", R"({"title":")" + Euros + R"(","body":")" + LongBody + "\"}", Error);
    ASSERT_TRUE(Arguments);
    EXPECT_EQ(Arguments->at(2), "S: " + Euros.substr(0, 198));
    EXPECT_EQ(Arguments->at(3), std::string(999, 'b'));
    // A title that starts like an option stays text behind "--".
    Arguments = PageNotificationArguments("S", R"({"title":"x","body":"-u critical"})", Error);
    ASSERT_TRUE(Arguments);
    EXPECT_EQ(Arguments->at(1), "--");

    // Not an object: ignored without a word; not JSON: a reason.
    for (const char *Json : {"[1,2]", "\"text\"", "12", "null"}) {
        EXPECT_FALSE(PageNotificationArguments("S", Json, Error)) << Json;
        EXPECT_EQ(Error, "") << Json;
    }
    for (const char *Json : {"{nope", "", "{\"title\":\"\xFF\"}", R"({"title":"\ud800"})"}) {
        EXPECT_FALSE(PageNotificationArguments("S", Json, Error)) << Json;
        EXPECT_NE(Error, "") << Json;
    }
}

TEST(PageScripts, RateLimitAllowsFiveInAnyTenSeconds)
{
    TNotificationRateLimit Limit;
    const auto T0 = std::chrono::steady_clock::time_point{} + 1h;
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(Limit.Take(T0 + I * 1s), TNotificationRateLimit::nrAccept) << I;
    // The sixth inside the window is dropped; only the first drop of the burst is reported.
    EXPECT_EQ(Limit.Take(T0 + 5s), TNotificationRateLimit::nrDropFirst);
    EXPECT_EQ(Limit.Take(T0 + 9999ms), TNotificationRateLimit::nrDrop);
    // Ten seconds after the first, one place is free again.
    EXPECT_EQ(Limit.Take(T0 + 10s), TNotificationRateLimit::nrAccept);
    EXPECT_EQ(Limit.Take(T0 + 10s + 1ms), TNotificationRateLimit::nrDropFirst);
    EXPECT_EQ(Limit.Take(T0 + 30s), TNotificationRateLimit::nrAccept);
}

TEST(PageScripts, ContactCommandScript)
{
    EXPECT_EQ(
        ContactCommandScript(GmailAutocompleteObject, 0, "", "", true, Token),
        std::string("if(window.__quilloraGmailAutocomplete){window.__quilloraGmailAutocomplete.close(0);}"
                    "else{console.info('QUILLORA_GMAIL_CONTACTS:") +
            Token + ":'+JSON.stringify({request:0,status:'cleanup-required',contacts:[]}));}");
    // Query and account are JSON strings: quotes, backslashes and line ends cannot leave them.
    const std::string Lookup =
        ContactCommandScript(OutlookAutocompleteObject, 42, "a\"b\\c\n</script>", "me@x.com", false, Token);
    EXPECT_NE(
        Lookup.find(R"(window.__quilloraOutlookAutocomplete.lookup(42,"a\"b\\c\n</script>","me@x.com");)"),
        std::string::npos)
        << Lookup;
}

TEST(PageScripts, ScriptFilesAreReadAsLines)
{
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / "quillora-page-scripts-test";
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder / "scripts");
    std::ofstream(Folder / "scripts" / "notification-bridge.js") << "a();\r\nb();";
    std::ofstream(Folder / "scripts" / "outlook-unread.js") << "c();\n";
    const TPageScripts Scripts = LoadPageScriptFiles(Folder.string() + "/");
    EXPECT_EQ(Scripts.NotificationBridge, "a();\nb();\n");
    EXPECT_EQ(Scripts.OutlookUnread, "c();\n");
    EXPECT_EQ(Scripts.GmailIdentity, ""); // missing
    std::filesystem::remove_all(Folder);

    const std::string Source = NotificationBridgeSource("x(token);", Secret);
    EXPECT_EQ(Source, std::string("(function (token) {\nx(token);\n})(\"") + Secret + "\");\n");
}

} // namespace
