// Hosted services on the real Qt WebEngine under Xvfb, on HTTPS pages of the providers' own host
// names, which the engine reaches on a loopback fixture server through the test CA. Each fixture
// page is a few lines that offer the page structure a page script reads. One process for all
// cases: the engine starts once.

#include "uBufferPanel.h"
#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uContainer.h"
#include "uIniFile.h"
#include "uMainForm.h"
#include "uPageScripts.h"
#include "uProcessTree.h"
#include "uQtTestSupport.h"
#include "uSidebarButton.h"
#include "uWebEngineTestEnvironment.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarHosting.h"
#include "uZarvoCalendarView.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QApplication>
#include <QLabel>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace
{
// Points at a local of main, as NotifySend and Opener do, so the three are valid only while the
// tests run. The cases use Home() to build directories of their own.
TWebEngineTestEnvironment *Environment = nullptr;
// Nothing here clears the recorded calls between cases, so each case counts by summaries that no
// other case uses.
TRecordingTool *NotifySend = nullptr;
// Filled by CaptureEngineLog and searched by LoggedWith. It grows over the whole run.
QStringList EngineLog; // what the engine logged of the pages' consoles

// Page messages, timers and window closing reach a case only while events are processed, so cases
// wait here instead of sleeping. The condition is checked repeatedly and may fetch something as a
// side effect, as the ones that set Popup do.
bool WaitFor(const std::function<bool()> &Condition, int TimeoutMs = 20000)
{
    return ProcessEventsUntil(Condition, TimeoutMs);
}

// The system-browser opener of the widget library, captured.
class TOpener : public QObject
{
    Q_OBJECT
public:
    // Kept for the whole run. The links case expects its two addresses at index 0 and 1, so no
    // case before it may open a link.
    QStringList Opened;
    // QDesktopServices calls its handler by method name through the meta-object, hence
    // Q_INVOKABLE, Q_OBJECT and the moc include at the end of the file.
    Q_INVOKABLE void Open(const QUrl &Url) { Opened << Url.toString(); }
};
TOpener *Opener = nullptr;

// Collects the console lines of one view from the moment it is constructed. Create it before
// Start, or before the load or script of interest, or the first lines are missed.
struct TPageLog {
    QStringList Console;
    explicit TPageLog(TMainForm &View)
    {
        QObject::connect(View.Chromium1, &TChromium::ConsoleMessage,
                         [this](int, const QString &Message) { Console << Message; });
    }
    // Compares whole lines and accepts Count or more of them. A page that logs the same line at
    // each load can be awaited a second time: Has("links-ready", 2) holds only after the reload.
    bool Has(const char *Line, int Count = 1) const
    {
        return Console.count(QString::fromUtf8(Line)) >= Count;
    }
};

// Prepares a view but leaves it suspended, so a case can attach its TPageLog before Start lets the
// browser load anything.
std::unique_ptr<TMainForm> NewView(const std::string &Provider, std::int32_t Kind, const std::string &Name,
                                   const std::string &Url)
{
    auto View = std::make_unique<TMainForm>();
    View->StartSuspended = true;
    View->ProviderId = Provider;
    View->ServiceKind = Kind;
    View->ServiceName = Name;
    // The directory depends on the provider alone: the views named Slack and Burst both get
    // Profile-slack.
    View->ProfileDirectory = Environment->Home() + "/.config/quillora/chromium/Profile-" + Provider;
    View->SetAddress(Url);
    View->resize(800, 700);
    return View;
}

// Releases a view made by NewView. FormActivate is called directly, so the start does not hang on
// the window system activating the window.
void Start(TMainForm &View)
{
    View.StartSuspended = false;
    View.show();
    View.FormActivate();
}

// Notification calls whose summary is Summary.
int CallsWith(const std::string &Summary)
{
    int Count = 0;
    // A call has four arguments: application name, "--", summary and body, so the summary is at
    // index 2. The size test comes first and keeps the index in range. The comparison yields 0 or
    // 1, and the summary must match in full, service name included.
    for (const auto &Call : NotifySend->Calls())
        Count += Call.size() == 4 && Call[2] == Summary;
    return Count;
}

// Looks for Text anywhere inside a line, over everything logged since the process began, so a
// negative check needs a text unique to its case, such as a view's token.
bool LoggedWith(const std::string &Text)
{
    for (const QString &Line : EngineLog)
        if (Line.contains(QString::fromStdString(Text)))
            return true;
    return false;
}

// Standard error of this process, captured into a file while the object lives.
class TStdErrCapture
{
public:
    // Redirects descriptor 2 itself, not just the stdio stream, so output that bypasses stdio is
    // caught too.
    TStdErrCapture() : FFile(Environment->Home() + "/stderr.txt")
    {
        // Text buffered before the capture belongs to the old target and must leave before the
        // descriptor is switched.
        std::fflush(stderr);
        FSaved = ::dup(2);
        // O_TRUNC empties the file, so a later capture does not return the text of an earlier one.
        const int File = ::open(FFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(File, 2);
        ::close(File);
    }
    // Puts standard error back when a failed assertion leaves the scope before Stop was called.
    ~TStdErrCapture() { Stop(); }
    // Ends the capture and returns its text. A second call finds FSaved at -1, leaves the
    // descriptors alone and just reads the file again, so the destructor may follow an explicit
    // Stop.
    std::string Stop()
    {
        if (FSaved >= 0) {
            // Flushed while descriptor 2 still leads to the file; otherwise buffered text would
            // come out on the restored stream and be missing from the result.
            std::fflush(stderr);
            ::dup2(FSaved, 2);
            ::close(FSaved);
            FSaved = -1;
        }
        std::ifstream Stream(FFile);
        return std::string((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
    }

private:
    std::string FFile;
    // The duplicate of the original descriptor 2, or -1 when there is nothing to restore.
    int FSaved = -1;
};

// The search moves on by one character after a match, so overlapping matches count as well: "aa"
// occurs twice in "aaa".
int Occurrences(const std::string &Text, const std::string &Part)
{
    int Count = 0;
    for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++Count;
    return Count;
}

// Absence is proved by order: after the unwanted attempts a notification that must pass is sent,
// and once that one is recorded the others would have been too. This case runs first and counts
// all recorded calls, so a case placed before it must not notify.
TEST(ServicePages, NotificationsComeOnlyFromTheServicesMainFrameAndAtMostFiveInTenSeconds)
{
    auto Slack = NewView("slack", 0, "Slack", "https://app.slack.com/client/");
    TPageLog Log(*Slack);
    Start(*Slack);
    // slack-ready comes after the page's own notification and its forged line, frame-done after
    // both attempts of the ad frame. With both lines in, every attempt has been made. The tool's
    // record is awaited separately, because it does not arrive with the console lines.
    ASSERT_TRUE(WaitFor([&] {
        return Log.Has("slack-ready") && Log.Has("frame-done") && !NotifySend->Calls().empty();
    })) << Log.Console.join('|').toStdString();
    // A fence: once its call is recorded, every earlier one is.
    Slack->Chromium1->ExecuteJavaScript(QStringLiteral("new Notification('fence')"));
    ASSERT_TRUE(WaitFor([&] { return CallsWith("Slack: fence") == 1; }));
    // The main frame's notification, markup escaped; the ad frame's and the forged line raise nothing.
    const auto Calls = NotifySend->Calls();
    // The greeting and the fence. A forged line or a frame's notification that got through would
    // make it three or more.
    ASSERT_EQ(Calls.size(), 2u);
    // The summary is the service name, a colon and the page's title. Escaping turns <b> into
    // &lt;b&gt; and the & of the body into &amp;. The "--" ends the options, so a text that begins
    // with a dash cannot be read as one.
    EXPECT_EQ(Calls[0],
              (std::vector<std::string>{"--app-name=Quillora", "--", "Slack: Hello &lt;b&gt;team&lt;/b&gt;",
                                        "Caf\xC3\xA9 &amp; more"}));
    // The engine logs the refused lines and never one it took.
    EXPECT_TRUE(LoggedWith("QUILLORA_NOTIFICATION:{\"title\":\"forged\""));
    EXPECT_TRUE(LoggedWith("QUILLORA_NOTIFICATION:{\"title\":\"ad\""));
    // The view's token would appear here if a line carrying it had been passed on to the log.
    EXPECT_FALSE(LoggedWith(Slack->NotificationToken));

    // A second service: muted it raises nothing; in a burst five go, the rest are dropped with one
    // line on standard error.
    auto Burst = NewView("slack", 0, "Burst", "https://app.slack.com/client/quiet");
    TPageLog BurstLog(*Burst);
    Start(*Burst);
    ASSERT_TRUE(WaitFor([&] { return BurstLog.Has("quiet-ready"); }));
    // Muted: swallowed, nothing started.
    Burst->NotificationsMuted.store(1);
    Burst->Chromium1->ExecuteJavaScript(
        QStringLiteral("new Notification('muted'); console.log('muted-sent')"));
    // The marker is logged by the same script after the notification. Lifting the mute before it
    // is seen could let the notification through and spoil the check below.
    ASSERT_TRUE(WaitFor([&] { return BurstLog.Has("muted-sent"); }));
    Burst->NotificationsMuted.store(0);
    std::string Errors;
    {
        // Opened just before the burst, so the text holds what was written while the burst was
        // handled.
        TStdErrCapture Capture;
        Burst->Chromium1->ExecuteJavaScript(QStringLiteral(
            "for (let i = 1; i <= 7; ++i) new Notification('n' + i); console.log('burst-sent')"));
        const bool Sent = WaitFor([&] { return BurstLog.Has("burst-sent"); });
        Errors = Capture.Stop();
        ASSERT_TRUE(Sent);
    }
    // Two notifications, n6 and n7, are over the limit, yet the warning must appear once, not once
    // for each.
    EXPECT_EQ(
        Occurrences(Errors, "Quillora notification: Burst sent more than 5 notifications in 10 seconds"), 1)
        << Errors;
    // The fence goes through the other view: Burst has used up its five, so a fence of its own
    // would be dropped. For Slack this is only the third.
    Slack->Chromium1->ExecuteJavaScript(QStringLiteral("new Notification('fence 2')"));
    ASSERT_TRUE(WaitFor([&] { return CallsWith("Slack: fence 2") == 1; }));
    // If the muted notification had used up a place in the limit, n5 would be missing here.
    for (int I = 1; I <= 5; ++I)
        EXPECT_EQ(CallsWith("Burst: n" + std::to_string(I)), 1) << I;
    EXPECT_EQ(CallsWith("Burst: n6"), 0);
    EXPECT_EQ(CallsWith("Burst: n7"), 0);
    EXPECT_EQ(CallsWith("Burst: muted"), 0);
    EXPECT_FALSE(LoggedWith(Burst->NotificationToken));
}

// Runs two mail services in the main window and follows what their page scripts report: unread
// counts, signed-in addresses and contact replies. The steps build on one another, so Replies and
// the views carry their state from one to the next.
TEST(ServicePages, WindowBadgesIdentitiesAndTheContactLookupRoundTrip)
{
    // A configuration directory of its own, set before the window is constructed, so the window
    // starts without the services and settings of other cases.
    const std::string Config = Environment->Home() + "/window/";
    ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    TContainerForm Form;
    Form.show();
    ASSERT_TRUE(WaitFor([&] { return Form.Started; }));
    Form.AddService(0); // Gmail: the count from the title
    Form.AddService(1); // Outlook: the count from its page script
    ASSERT_EQ(Form.Accounts.size(), 2u);
    // Views, Accounts and SidebarButtons share one index per service, in the order the services
    // were added.
    TMainForm *Gmail = Form.Views[0];
    TMainForm *Outlook = Form.Views[1];
    // Gmail's 3 stands in its title, "Inbox (3) - ...", and Outlook's 12 in the label "Inbox 12
    // unread" of its inbox entry.
    ASSERT_TRUE(WaitFor([&] {
        return Form.SidebarButtons[0]->BadgeCount == 3 && Form.SidebarButtons[1]->BadgeCount == 12;
    })) << Form.SidebarButtons[0]->BadgeCount
        << " " << Form.SidebarButtons[1]->BadgeCount;
    // The Outlook script follows the page.
    Outlook->Chromium1->ExecuteJavaScript(
        QStringLiteral("document.getElementById('inbox').setAttribute('aria-label', 'Inbox 13 unread')"));
    // Only an attribute changed and nothing was reloaded, so the script has to notice changes in
    // the page as it stands.
    ASSERT_TRUE(WaitFor([&] { return Form.SidebarButtons[1]->BadgeCount == 13; }));
    // On the fixture pages Gmail's address is found only in the title, Outlook's only in the
    // account element.
    ASSERT_TRUE(WaitFor([&] {
        return Gmail->GetGmailEmail() == "someone@gmail.com" &&
               Outlook->GetGmailEmail() == "user@contoso.com";
    })) << Gmail->GetGmailEmail()
        << " / " << Outlook->GetGmailEmail();

    // A lookup through the page's own compose window, then the draft's discarding.
    std::vector<nlohmann::json> Replies;
    // This replaces the window's handler, so replies end here and do not reach the window.
    // CountReplies is the variant that keeps the window informed.
    Gmail->OnGmailContactsReceived = [&](TMainForm *, const std::string &Payload) {
        Replies.push_back(nlohmann::json::parse(Payload));
    };
    TPageLog GmailLog(*Gmail);
    // A reply with another view's token is not taken.
    Gmail->Chromium1->ExecuteJavaScript(QStringLiteral(
        "console.info('QUILLORA_GMAIL_CONTACTS:{00000000-0000-4000-8000-000000000000}:{\"request\":7}')"));
    // Asks for "ali" as request 7. The page offers people whose name contains the text, so Alice
    // Example matches and Bob Builder does not.
    ASSERT_TRUE(Gmail->GmailContactCommand(7, "ali", "someone@gmail.com", false));
    ASSERT_TRUE(WaitFor([&] { return !Replies.empty(); }));
    // The reply with the wrong token was sent before the lookup. Had it been taken, it would be
    // the first entry and lack the status.
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0], nlohmann::json::parse(R"({"request":7,"status":"ok",
        "contacts":[{"email":"alice@example.com","label":"Alice Example"}]})"));
    // Replies that arrive together are handed on one by one, in order.
    Gmail->Chromium1->ExecuteJavaScript(QString::fromStdString(
        "for (const id of [21, 22, 23]) console.info('QUILLORA_GMAIL_CONTACTS:" + Gmail->ScriptToken +
        ":' + JSON.stringify({request: id, status: 'busy', contacts: []}))"));
    // The lookup's reply plus the three sent just now.
    ASSERT_TRUE(WaitFor([&] { return Replies.size() == 4; }));
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Replies[1 + I]["request"], 21 + I);
    // Drops the three extra replies, so the next one lands at index 1.
    Replies.resize(1);
    // The last argument asks for the draft to be discarded instead of a search; its reply carries
    // request number 0. The page's own draft-discarded line shows that its discard button was
    // really clicked, not merely that a reply came.
    ASSERT_TRUE(Gmail->GmailContactCommand(0, "", "", true));
    ASSERT_TRUE(WaitFor([&] { return Replies.size() == 2 && GmailLog.Has("draft-discarded"); }));
    EXPECT_EQ(Replies[1], nlohmann::json::parse(R"({"request":0,"status":"ok","contacts":[]})"));
    // No lookup object on Outlook's page: the page answers at once.
    std::vector<std::string> OutlookReplies;
    Outlook->OnGmailContactsReceived = [&](TMainForm *, const std::string &Payload) {
        OutlookReplies.push_back(Payload);
    };
    Outlook->Chromium1->ExecuteJavaScript(QStringLiteral("delete window.__quilloraOutlookAutocomplete"));
    // The command is still accepted with the lookup object gone, and the reply keeps its request
    // number 4, so the caller can match it and see that cleanup is left to do.
    ASSERT_TRUE(Outlook->GmailContactCommand(4, "x", "user@contoso.com", false));
    ASSERT_TRUE(WaitFor([&] { return !OutlookReplies.empty(); }));
    EXPECT_EQ(nlohmann::json::parse(OutlookReplies[0]),
              nlohmann::json::parse(R"({"request":4,"status":"cleanup-required","contacts":[]})"));

    // Leaving the mail site signs the view out, with one event.
    int IdentityEvents = 0;
    // Set only after both addresses are known, so the sign-ins above are not counted.
    Gmail->OnGmailIdentityChanged = [&](TMainForm *) { ++IdentityEvents; };
    Gmail->Chromium1->LoadURL(QStringLiteral("https://accounts.google.com/signin"));
    ASSERT_TRUE(WaitFor([&] { return Gmail->GetGmailEmail().empty() && IdentityEvents == 1; }));

    // The window refuses the first close and disappears later by itself, so the case must go on
    // processing events until it is hidden.
    EXPECT_FALSE(Form.close());
    ASSERT_TRUE(WaitFor([&] { return !Form.isVisible(); }));
    // Closing a view that is already signed out must not report the change again.
    EXPECT_EQ(IdentityEvents, 1);
}

// A forged contact reply typed into View's page with View's own token.
void SendContactReply(TMainForm &View, std::int32_t Request, const std::string &Email)
{
    // Email goes unescaped into a single-quoted script string, so it must not contain a quote or a
    // backslash.
    View.Chromium1->ExecuteJavaScript(QString::fromStdString(
        "console.info('QUILLORA_GMAIL_CONTACTS:" + View.ScriptToken + ":' + JSON.stringify({request: " +
        std::to_string(Request) + ", status: 'ok', contacts: [{email: '" + Email + "', label: '" + Email + "'}]}))"));
}

// Counts the contact replies of View that reached the window.
void CountReplies(TMainForm &View, int &Count)
{
    // The earlier handler is kept and called before the count rises. Once a case sees the new
    // count, the window has dealt with the reply, and an unchanged list means it was dropped, not
    // that it is still on its way. Count must outlive the handler.
    TGmailContactsEvent Window = View.OnGmailContactsReceived;
    View.OnGmailContactsReceived = [Window, &Count](TMainForm *Sender, const std::string &Payload) {
        Window(Sender, Payload);
        ++Count;
    };
}

// Runs Steps inside the open event editor of the window's calendar, then cancels it.
void InEventEditor(TContainerForm &Form, const std::function<void(QWidget *, QLineEdit *, QListWidget *)> &Steps)
{
    // ShowEventEditor does not return until the dialog is closed, so the steps are queued first
    // and run from the dialog's own event loop. This flag shows that they were reached.
    bool Ran = false;
    QTimer::singleShot(0, [&] {
        QWidget *Dialog = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            Dialog = QApplication::activeModalWidget();
            return Dialog && Dialog->findChild<QLineEdit *>(QStringLiteral("EventGuests"));
        }));
        if (Dialog) {
            Steps(Dialog, Dialog->findChild<QLineEdit *>(QStringLiteral("EventGuests")),
                  Dialog->findChild<QListWidget *>(QStringLiteral("EventGuestSuggestions")));
            // A failed ASSERT inside Steps returns only from Steps. Control still gets here and
            // cancels the dialog, so the blocked call below comes back.
            Ran = true;
            Dialog->findChild<QPushButton *>(QStringLiteral("CancelEvent"))->click();
        }
    });
    // False because the editor was cancelled.
    EXPECT_FALSE(Form.CalendarView->ShowEventEditor(TZarvoEvent(), true, false, false));
    EXPECT_TRUE(Ran);
}

QStringList Listed(QListWidget *List)
{
    // A hidden list gives no labels even if it still holds items, since only what the user can see
    // counts.
    QStringList Labels;
    for (int I = 0; List->isVisible() && I < List->count(); ++I)
        Labels << List->item(I)->text();
    return Labels;
}

// Opens the event editor twice. The first time a lookup must ask the one mail view whose address
// matches the calendar's account; the second time a reply to that first lookup arrives late. The
// replies sent by hand carry valid tokens, so only the sender and the request number can rule them
// out.
TEST(ServicePages, GuestSuggestionsComeFromTheMatchingMailPageOnlyAndItsDraftIsDiscarded)
{
    const std::string Config = Environment->Home() + "/guests/";
    ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    TContainerForm Form;
    Form.show();
    ASSERT_TRUE(WaitFor([&] { return Form.Started; }));
    Form.AddService(0); // Gmail, signed in as someone@gmail.com
    Form.AddService(1); // Outlook
    TMainForm *Gmail = Form.Views[0];
    TMainForm *Outlook = Form.Views[1];
    TPageLog GmailLog(*Gmail);
    ASSERT_TRUE(WaitFor([&] {
        return Gmail->GetGmailEmail() == "someone@gmail.com" && Outlook->GetGmailEmail() == "user@contoso.com";
    }));
    // The store has to exist before a calendar can be added to it.
    ASSERT_TRUE(Form.Calendar->EnsureZarvoStore());
    Form.Store->AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "someone@gmail.com",
                                   {{"google-someone", "Someone", "https://www.googleapis.com/calendar/v3/x"}});
    {
        // Written before the settings rows are built, so the box must start out checked.
        TIniFile Ini(Config + "quillora/preferences.ini");
        Ini.WriteBool("calendar-gmail-contacts", "google-someone", true);
    }
    // The calendar's settings row offers the signed-in Gmail account; its box switches the setting.
    Form.CalendarEnabled = true; // as the settings switch sets it
    Form.Calendar->RefreshZarvoSettings();
    const auto &Rows = Form.Calendar->SettingsCalendars;
    const auto Row = std::find_if(Rows.begin(), Rows.end(), [](const auto &C) { return C.Id == "google-someone"; });
    ASSERT_NE(Row, Rows.end());
    // ContactChecks runs parallel to SettingsCalendars, so the position of the row found above is
    // the index of its box.
    QCheckBox *Check = Form.Calendar->ContactChecks.at(static_cast<std::size_t>(Row - Rows.begin()));
    ASSERT_NE(Check, nullptr);
    EXPECT_EQ(Check->text(), QStringLiteral("Use matching Gmail account for contact suggestions"));
    EXPECT_TRUE(Check->isChecked());
    EXPECT_TRUE(Check->isEnabled());
    Check->click();
    // A new TIniFile is opened for each check, so the stored value is read and not the state of
    // the box.
    EXPECT_EQ(TIniFile(Config + "quillora/preferences.ini").ReadBool("calendar-gmail-contacts", "google-someone", false), 0 == 1);
    Check->click();
    // The default is false, so this can pass only if the click really stored true.
    EXPECT_EQ(TIniFile(Config + "quillora/preferences.ini").ReadBool("calendar-gmail-contacts", "google-someone", false), 1 == 1);

    int GmailReplies = 0, OutlookReplies = 0;
    // Wrapped after both identities are known and before the first editor opens, so lookup replies
    // are counted from the start.
    CountReplies(*Gmail, GmailReplies);
    CountReplies(*Outlook, OutlookReplies);

    // Carried out of the first editor so that its number can be used again in the second.
    std::int32_t FirstRequest = 0;
    InEventEditor(Form, [&](QWidget *, QLineEdit *Guests, QListWidget *List) {
        QTest::keyClicks(Guests, QStringLiteral("ali"));
        ASSERT_TRUE(WaitFor([&] { return List->isVisible(); })) << GmailLog.Console.join('|').toStdString();
        EXPECT_EQ(Listed(List), QStringList{QStringLiteral("Alice Example")});
        // Outlook is signed in too, but it must not be among the views asked.
        EXPECT_EQ(Form.PendingContactLookups, std::vector<TMainForm *>{Gmail});
        FirstRequest = Form.AskedContactRequest;
        // The same request number answered by another mail view is dropped.
        SendContactReply(*Outlook, FirstRequest, "mallory@example.org");
        // The count shows that the window has handled the reply, so the list checked next is its
        // final answer.
        ASSERT_TRUE(WaitFor([&] { return OutlookReplies == 1; }));
        EXPECT_EQ(Listed(List), QStringList{QStringLiteral("Alice Example")});
    });
    // The editor closed: the page discards its draft and confirms within the deadline.
    EXPECT_NE(Form.DraftDeadline, 0);
    // Both sides are awaited: the window has no lookup left open and the page has removed its
    // compose dialog. The deadline, set when the editor closed, must then be back to 0.
    ASSERT_TRUE(WaitFor([&] { return Form.PendingContactLookups.empty() && GmailLog.Has("draft-discarded"); }));
    EXPECT_EQ(Form.DraftDeadline, 0);

    // A late reply to the first editor's lookup does not reach a new editor.
    InEventEditor(Form, [&](QWidget *, QLineEdit *Guests, QListWidget *List) {
        Guests->setText(QStringLiteral("x@y.org, "));
        // Gmail has already answered during the first editor, so the wait is for one more reply
        // than before, not for a fixed number.
        const int Before = GmailReplies;
        SendContactReply(*Gmail, FirstRequest, "late@example.org");
        ASSERT_TRUE(WaitFor([&] { return GmailReplies == Before + 1; }));
        EXPECT_FALSE(List->isVisible());
    });
    EXPECT_FALSE(Form.close());
    ASSERT_TRUE(WaitFor([&] { return !Form.isVisible(); }));
}

// Clicks at a point of the page, as the user does.
void Click(TMainForm &View, QPoint Point)
{
    // Qt WebEngine takes mouse input on the view's focus proxy, not on the view widget itself, so
    // the click is sent there.
    QTest::mouseClick(View.Chromium1->View()->focusProxy(), Qt::LeftButton, {}, Point);
}

// Follows one view through script navigation, user clicks, a pop-out and closing. The difference
// under test is who started a navigation, so the links are clicked with mouse events and not from
// a script.
TEST(ServicePages, LinksLeaveTheServiceSignInStaysAndComposeOpensAPopOut)
{
    auto View = NewView("gmail", 2, "Gmail", "https://mail.google.com/mail/links");
    TPageLog Log(*View);
    Start(*View);
    ASSERT_TRUE(WaitFor([&] { return Log.Has("links-ready") && View->BrowserReady; }));
    const auto Title = [&] { return View->Chromium1->Page()->title().toStdString(); };

    // Without the user's input a foreign address loads inside.
    View->Chromium1->ExecuteJavaScript(QStringLiteral("location.href = 'https://example.org/inside'"));
    ASSERT_TRUE(WaitFor([&] { return Title() == "Example"; })) << Title();
    EXPECT_TRUE(Opener->Opened.isEmpty());
    View->Chromium1->LoadURL(QStringLiteral("https://mail.google.com/mail/links"));
    // The page has loaded a second time, hence the count of 2.
    ASSERT_TRUE(WaitFor([&] { return Log.Has("links-ready", 2); }));

    ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    View->activateWindow();
    View->Panel1->setFocus();
    // The engine takes input once its widget is up: click an empty place until the page sees it.
    bool PageTakesInput = false;
    // At most 20 tries of half a second, ten seconds in all. The point (700, 650) lies right of
    // the 400 pixel wide links and below their end at 600, so repeated clicks follow no link.
    for (int Attempt = 0; Attempt < 20 && !PageTakesInput; ++Attempt) {
        Click(*View, QPoint(700, 650));
        PageTakesInput = WaitFor([&] { return Log.Has("mouse-down"); }, 500);
    }
    ASSERT_TRUE(PageTakesInput);
    // The user's click on a foreign link opens the default browser; the view stays.
    Click(*View, QPoint(100, 75));
    ASSERT_TRUE(WaitFor([&] { return Opener->Opened.size() == 1; }));
    EXPECT_EQ(Opener->Opened[0].toStdString(), "https://example.org/news");
    // A new tab to a foreign site too.
    Click(*View, QPoint(100, 525));
    ASSERT_TRUE(WaitFor([&] { return Opener->Opened.size() == 2; }));
    EXPECT_EQ(Opener->Opened[1].toStdString(), "https://example.org/tab");
    EXPECT_EQ(Title(), "Links");

    // The compose window opens as a pop-out of the service and follows its owner's switches.
    Click(*View, QPoint(100, 375));
    // A QPointer, because the pop-out is deleted by its owner: it turns null then, which the last
    // check relies on.
    QPointer<TMainForm> Popup;
    ASSERT_TRUE(WaitFor([&] {
        // PopupForms is read under StateLock. The lock is taken inside the condition and released
        // after each check, so it is not held while events are processed.
        std::lock_guard<std::mutex> Lock(View->StateLock);
        if (!View->PopupForms.empty())
            Popup = View->PopupForms.front();
        return Popup && Popup->BrowserReady && Popup->Chromium1->Page()->title() == QStringLiteral("Compose");
    }));
    EXPECT_EQ(Popup->windowTitle().toStdString(), "Gmail \u2014 Message");
    EXPECT_TRUE(Popup->isVisible());
    // The shared profile gives the pop-out the cookies of its service, so the user is signed in
    // there too.
    EXPECT_EQ(Popup->Chromium1->Page()->profile(), View->Chromium1->Page()->profile());
    EXPECT_EQ(Popup->Chromium1->MainFrameUrl().toString().toStdString(),
              "https://mail.google.com/mail/?view=cm");
    TPageLog PopupLog(*Popup);
    // The mute is set on the owner; the pop-out has to heed it although its own flag is not
    // touched.
    View->NotificationsMuted.store(1);
    Popup->Chromium1->ExecuteJavaScript(
        QStringLiteral("new Notification('while muted'); console.log('sent-1')"));
    ASSERT_TRUE(WaitFor([&] { return PopupLog.Has("sent-1"); }));
    View->NotificationsMuted.store(0);
    Popup->Chromium1->ExecuteJavaScript(QStringLiteral("new Notification('unmuted')"));
    // This notification is sent after the muted one, so its record also serves as the fence for
    // the check that follows.
    ASSERT_TRUE(WaitFor([&] { return CallsWith("Gmail: unmuted") == 1; }));
    EXPECT_EQ(CallsWith("Gmail: while muted"), 0);
    View->Chromium1->SetAudioMuted(true);
    EXPECT_TRUE(WaitFor([&] { return Popup->Chromium1->AudioMuted(); }));
    View->Chromium1->SetAudioMuted(false);
    EXPECT_TRUE(WaitFor([&] { return !Popup->Chromium1->AudioMuted(); }));
    // The pop-out must have the new setting when the call returns: unlike the audio mute above, it
    // is not waited for.
    View->SetAdBlockingEnabled(true);
    EXPECT_TRUE(Popup->AdBlock.AdBlockingEnabled());

    // A sign-in page stays inside.
    Click(*View, QPoint(100, 225));
    ASSERT_TRUE(WaitFor([&] { return Title() == "Sign in"; })) << Title();
    // Still the two addresses from before, so the sign-in link was not handed to the system
    // browser.
    EXPECT_EQ(Opener->Opened.size(), 2);
    // The hidden back button follows the history.
    ASSERT_TRUE(WaitFor([&] { return View->BackButton->isEnabled(); }));

    // Closing the view closes its pop-out first.
    EXPECT_FALSE(View->close());
    ASSERT_TRUE(WaitFor([&] { return View->BrowserDestroyed && Popup.isNull(); }));
}

// ---------------------------------------------------------------------------------------------
// Hibernation and the global mute in the main window

std::string ViewTitle(TMainForm *View)
{
    // Gives an empty string when the view, its browser or its page is missing. Waits can therefore
    // poll it while a service is closing or asleep.
    QWebEnginePage *Page = View && View->Chromium1 ? View->Chromium1->Page() : nullptr;
    return Page ? Page->title().toStdString() : std::string();
}

// Finds a service's menu entry by its exact caption, or null when there is none.
QAction *MenuItem(TContainerForm &Form, int Service, const char *Caption)
{
    for (QAction *Item : Form.ServiceMenus[Service]->actions())
        if (Item->text() == QLatin1String(Caption))
            return Item;
    return nullptr;
}

// Uses two windows in turn on the same configuration: the first puts a service to sleep and wakes
// it, the second checks that sleep outlives a restart and then tests the global mute. The cookie
// kept by the session page tells a woken service from a fresh one.
TEST(ServicePages, AHibernatedServiceLosesItsRendererKeepsItsSessionAndGlobalMuteSilencesPopOuts)
{
    ::setenv("XDG_CONFIG_HOME", (Environment->Home() + "/hibernation/").c_str(), 1);
    const std::string Config = Environment->Home() + "/hibernation/quillora/";
    // Done by hand because the preferences are written before a window has run here, and ofstream
    // does not create directories.
    std::filesystem::create_directories(Config);
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the window reads it.
        std::ofstream(Config + "preferences.ini")
            << "[services]\nversion=1\ncount=3\nid0=custom-a\nid1=custom-b\nid2=gmail-c\n"
               "[service-custom-a]\nprovider=custom\n[service-custom-b]\nprovider=custom\n"
               "[service-gmail-c]\nprovider=gmail\n"
               "[custom-a]\nname=Alpha\nstartup_url=https://hibernate.test/session\n"
               "[custom-b]\nname=Beta\nstartup_url=https://hibernate.test/other\n";
    }
    {
        // The block destroys the first window before the second one reads the same preferences.
        TContainerForm Form;
        Form.show();
        // The session page shows the cookies it found, then sets its own. On the first visit there
        // are none, so the title is just "C:".
        ASSERT_TRUE(WaitFor([&] {
            return Form.Started && ViewTitle(Form.Views[0]) == "C:" && ViewTitle(Form.Views[1]) == "Other" &&
                   Form.Views[0]->BrowserReady;
        })) << Form.Started << " " << Form.Accounts.size() << " [" << ViewTitle(Form.Views[0]) << "] [" << ViewTitle(Form.Views[1]) << "] " << Form.Views[0]->BrowserReady;
        TMainForm *Old = Form.Views[0];
        const auto Context = Old->RequestContext;
        const std::string Profile = Old->ProfileDirectory;
        // Renderer processes are compared with this count: one fewer while Alpha sleeps, the same
        // again once it is awake. Alpha and Beta must account for at least two.
        const int Before = EngineRendererCount();
        ASSERT_GE(Before, 2);
        Old->Chromium1->ExecuteJavaScript(QStringLiteral("new Notification('awake')"));
        ASSERT_TRUE(WaitFor([&] { return CallsWith("Alpha: awake") == 1; }));

        // Hibernate from the menu: the browser, its page and its renderer go; the profile stays.
        MenuItem(Form, 0, "Hibernate")->trigger();
        // Read without waiting: the setting has to be stored by the time the menu action returns.
        EXPECT_EQ(TIniFile(Config + "preferences.ini").ReadString("custom-a", "hibernated", ""), "1");
        ASSERT_TRUE(WaitFor([&] { return Old->BrowserDestroyed && !Form.RestartPending[0]; }));
        // The view object outlives its browser, so it can still be asked for its page.
        EXPECT_EQ(Old->Chromium1->Page(), nullptr);
        EXPECT_TRUE(WaitFor([&] { return EngineRendererCount() == Before - 1; })) << EngineRendererCount();
        EXPECT_TRUE(std::filesystem::is_directory(Profile));
        // Nothing of it is left to notify: the other service's notification passes, none of its.
        Form.Views[1]->Chromium1->ExecuteJavaScript(QStringLiteral("new Notification('fence')"));
        ASSERT_TRUE(WaitFor([&] { return CallsWith("Beta: fence") == 1; }));
        EXPECT_EQ(CallsWith("Alpha: awake"), 1);

        // Waking makes a new view on the same profile: the cookie set before is back.
        Form.SetHibernated(0, false);
        ASSERT_NE(Form.Views[0], nullptr);
        EXPECT_EQ(Form.Views[0]->RequestContext, Context);
        EXPECT_EQ(Form.Views[0]->ProfileDirectory, Profile);
        // The cookie has a max-age of a day, and finding it here shows that the woken view uses
        // the stored session. A new profile would give "C:" again.
        ASSERT_TRUE(WaitFor([&] { return ViewTitle(Form.Views[0]) == "C:session=kept"; }))
            << ViewTitle(Form.Views[0]);
        EXPECT_EQ(EngineRendererCount(), Before);

        // Hibernated and woken again before the browser has closed: the new view comes once the
        // old browser is gone.
        TMainForm *Closing = Form.Views[0];
        // No events are processed between the two calls, so the old browser cannot have finished
        // closing when the wake-up arrives.
        Form.SetHibernated(0, true);
        Form.SetHibernated(0, false);
        EXPECT_TRUE(Form.RestartPending[0]);
        // The closing view keeps its place until its browser is gone, so the profile is not opened
        // twice.
        EXPECT_EQ(Form.Views[0], Closing);
        EXPECT_EQ(Form.HibernateLabels[0]->text().toStdString(), "Waking this service\u2026");
        ASSERT_TRUE(WaitFor([&] {
            return Form.Views[0] != Closing && ViewTitle(Form.Views[0]) == "C:session=kept";
        })) << ViewTitle(Form.Views[0]);
        EXPECT_FALSE(Form.RestartPending[0]);
        EXPECT_FALSE(Form.HibernateScreens[0]->isVisible());

        // Asleep again for the next start.
        Form.SetHibernated(0, true);
        // Sleep is completed before the window closes, so the next start sees a settled state and
        // no pending restart.
        ASSERT_TRUE(WaitFor([&] { return Form.Views[0]->BrowserDestroyed && !Form.RestartPending[0]; }));
        EXPECT_FALSE(Form.close());
        ASSERT_TRUE(WaitFor([&] { return !Form.isVisible(); }));
    }
    {
        TContainerForm Form;
        Form.show();
        // Waits for the Gmail view, since service 0 is asleep and must not start a browser.
        ASSERT_TRUE(WaitFor([&] { return Form.Started && Form.Views[2]->BrowserReady; }));
        // Hibernation survived the restart: no browser, its screen, its place in the menu.
        EXPECT_TRUE(Form.HibernatedFlags[0]);
        EXPECT_FALSE(Form.Views[0]->BrowserCreated);
        EXPECT_FALSE(Form.SidebarButtons[0]->isVisibleTo(Form.SidebarContent));
        Form.BuildParkedMenu();
        ASSERT_EQ(Form.ParkedMenu->actions().size(), 1);
        EXPECT_EQ(Form.ParkedMenu->actions()[0]->text(), "Alpha");

        // The global mute reaches a pop-out of the mail service.
        TMainForm *Gmail = Form.Views[2];
        TPageLog GmailLog(*Gmail);
        Gmail->Chromium1->LoadURL(QStringLiteral("https://mail.google.com/mail/links"));
        ASSERT_TRUE(WaitFor([&] { return GmailLog.Has("links-ready"); }));
        // The service must be the one shown, or its page would not receive the clicks below.
        Form.SelectService(2);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.activateWindow();
        Gmail->Panel1->setFocus();
        // The engine takes input once its widget is up: click an empty place until the page sees it.
        bool PageTakesInput = false;
        for (int Attempt = 0; Attempt < 20 && !PageTakesInput; ++Attempt) {
            Click(*Gmail, QPoint(700, 650));
            PageTakesInput = WaitFor([&] { return GmailLog.Has("mouse-down"); }, 500);
        }
        ASSERT_TRUE(PageTakesInput);
        Click(*Gmail, QPoint(100, 375));
        QPointer<TMainForm> Popup;
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> Lock(Gmail->StateLock);
            if (!Gmail->PopupForms.empty())
                Popup = Gmail->PopupForms.front();
            return Popup && Popup->BrowserReady && Popup->Chromium1->Page()->title() == QStringLiteral("Compose");
        }));
        TPageLog PopupLog(*Popup);
        // Each click switches the state: the first mutes all services, the second lifts the mute.
        Form.MuteButton->OnClick();
        ASSERT_TRUE(Form.GlobalMute);
        Popup->Chromium1->ExecuteJavaScript(
            QStringLiteral("new Notification('globally muted'); console.log('muted-sent')"));
        ASSERT_TRUE(WaitFor([&] { return PopupLog.Has("muted-sent"); }));
        Form.MuteButton->OnClick();
        Popup->Chromium1->ExecuteJavaScript(QStringLiteral("new Notification('heard again')"));
        // Sent after the muted one, so it is the fence for the check that nothing was raised in
        // between.
        ASSERT_TRUE(WaitFor([&] { return CallsWith("Gmail: heard again") == 1; }));
        EXPECT_EQ(CallsWith("Gmail: globally muted"), 0);
        EXPECT_FALSE(Form.close());
        ASSERT_TRUE(WaitFor([&] { return !Form.isVisible(); }));
    }
}

// The title carries the unread count and the address. A lookup clicks Compose, types into the
// recipient field and reads the options, each with its address in data-hovercard-id. The list is
// rebuilt on every input event, and an empty text matches both people. Discarding removes the
// dialog and logs the line the cases wait for.
const char *const GmailPage =
    R"HTML(<html><head><title>Inbox (3) - someone@gmail.com - Gmail</title></head><body>
<div gh="cm" role="button" id="compose">Compose</div>
<script>
const people = [{email: 'alice@example.com', name: 'Alice Example'}, {email: 'bob@example.com', name: 'Bob Builder'}];
document.getElementById('compose').addEventListener('click', () => {
  const dialog = document.createElement('div');
  dialog.setAttribute('role', 'dialog');
  dialog.innerHTML = '<input aria-label="To recipients"><div role="button" aria-label="Discard draft (Ctrl-Shift-D)">x</div><div role="listbox"></div>';
  document.body.appendChild(dialog);
  const input = dialog.querySelector('input'), list = dialog.querySelector('[role=listbox]');
  input.addEventListener('input', () => {
    list.innerHTML = '';
    for (const p of people)
      if (p.name.toLowerCase().includes(input.value.toLowerCase())) {
        const option = document.createElement('div');
        option.setAttribute('role', 'option');
        option.setAttribute('data-hovercard-id', p.email);
        option.textContent = p.name;
        list.appendChild(option);
      }
  });
  dialog.querySelector('[aria-label^="Discard draft"]').addEventListener('click', () => {
    dialog.remove();
    console.log('draft-discarded');
  });
});
</script></body></html>)HTML";

// The inbox entry has an id so that a case can change its label, and with it the count, while the
// page stays loaded.
const char *const OutlookPage = R"HTML(<html><head><title>Mail - Outlook</title></head><body>
<div id="mectrl_currentAccount_secondary">user@contoso.com</div>
<div role="tree"><div role="treeitem" id="inbox" data-folder-name="inbox" aria-label="Inbox 12 unread">Inbox</div></div>
</body></html>)HTML";

// The greeting has markup in its title and an ampersand in its body to exercise the escaping. The
// forged line has the right prefix but no token. slack-ready comes last, so seeing it means both
// were sent.
const char *const SlackPage = R"HTML(<html><head><title>Slack</title></head><body>
<iframe src="https://ads.adnet.test/frame.html"></iframe>
<script>
window.addEventListener('load', () => {
  new Notification('Hello <b>team</b>', {body: 'Caf\u00e9 & more'});
  console.info('QUILLORA_NOTIFICATION:{"title":"forged","body":"no secret"}');
  console.log('slack-ready');
});
</script></body></html>)HTML";

// The catch lets the script go on if the constructor throws in this frame, so the forged line and
// frame-done are still logged.
const char *const AdFrame = R"HTML(<html><body><script>
try { new Notification('from the ad frame', {body: 'x'}); } catch (e) {}
console.info('QUILLORA_NOTIFICATION:{"title":"ad"}');
console.log('frame-done');
</script></body></html>)HTML";

// Four blocks, 150 pixels high and 400 wide, are stacked without margins. A click at x 100 thus
// hits the outside link at y 75, sign-in at 225, compose at 375 and the new tab at 525. Changing
// the sizes or the order means changing those points.
const char *const LinksPage = R"HTML(<html><head><title>Links</title><style>
body { margin: 0 } a, button { display: block; height: 150px; width: 400px; margin: 0; padding: 0; border: 0 }
</style></head><body>
<a href="https://example.org/news">outside</a>
<a href="https://accounts.google.com/signin">sign in</a>
<button onclick="window.open('https://mail.google.com/mail/?view=cm', '_blank', 'popup,width=600,height=500')">compose</button>
<a target="_blank" href="https://example.org/tab">new tab</a>
<script>
document.addEventListener('mousedown', () => console.log('mouse-down'));
console.log('links-ready');
</script></body></html>)HTML";

TFixtureReply Html(const std::string &Body)
{
    return {200, {{"Content-Type", "text/html; charset=utf-8"}}, Body};
}

void AddRoutes(TFixtureServer &Server)
{
    Server.On("GET", "https://mail.google.com/mail/*", Html(GmailPage));
    Server.On("GET", "https://mail.google.com/mail/links", Html(LinksPage));
    Server.On("GET", "https://mail.google.com/mail/?view=cm",
              Html("<html><head><title>Compose</title></head></html>"));
    Server.On("GET", "https://outlook.office.com/mail/*", Html(OutlookPage));
    Server.On("GET", "https://app.slack.com/client/", Html(SlackPage));
    Server.On("GET", "https://app.slack.com/client/quiet",
              Html("<html><head><title>Quiet</title></head><body><script>console.log('quiet-ready')</"
                   "script></body></html>"));
    Server.On("GET", "https://ads.adnet.test/frame.html", Html(AdFrame));
    // A session cookie page: the title shows the cookies the page found before it sets its own.
    Server.On("GET", "https://hibernate.test/session",
              Html("<html><head><title>...</title></head><body><script>document.title = 'C:' + document.cookie;"
                   "document.cookie = 'session=kept; max-age=86400; path=/';</script></body></html>"));
    Server.On("GET", "https://hibernate.test/other", Html("<html><head><title>Other</title></head></html>"));
    Server.On("GET", "https://example.org/*", Html("<html><head><title>Example</title></head></html>"));
    Server.On("GET", "https://accounts.google.com/*",
              Html("<html><head><title>Sign in</title></head></html>"));
}

// Page console lines arrive in the category "js" and are kept for LoggedWith. Of the rest only
// debug messages are dropped, since QtInfoMsg is numbered above QtWarningMsg; the others go to
// standard error and so also into a running TStdErrCapture.
void CaptureEngineLog(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    if (Context.category && QByteArray(Context.category) == "js")
        EngineLog << Message;
    else if (Type >= QtWarningMsg)
        std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
}
} // namespace

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    // Stays 1 when the engine does not start, so the run fails instead of passing without tests.
    int Result = 1;
    {
        // Lists the hosts that AddRoutes serves; a route on a new host needs its name here too.
        TWebEngineTestEnvironment Setup({"mail.google.com", "outlook.office.com", "app.slack.com",
                                         "ads.adnet.test", "example.org", "accounts.google.com", "hibernate.test"});
        Environment = &Setup;
        AddRoutes(Setup.Server());
        // Installed before the application and the engine exist, so their start messages pass
        // through it as well.
        qInstallMessageHandler(CaptureEngineLog);
        // Qt WebEngine needs this attribute, and it has to be set before the QApplication is
        // constructed.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication Application(Argc, Argv);
        TRecordingTool Notify("notify-send");
        NotifySend = &Notify;
        // Set before any view exists, so no notification of a page reaches the desktop's own tool.
        SetPageNotificationTool(Notify.Path());
        TOpener Browser;
        Opener = &Browser;
        // Both schemes lead to the recorder, so a link that leaves a service is noted and no
        // browser is started.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &Browser, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &Browser, "Open");
        CreateGlobalCEFApp();
        if (StartMainProcess()) {
            // The engine's start sets rules of its own; the pages' console lines at every level.
            QLoggingCategory::setFilterRules(
                QStringLiteral("qt.webenginecontext.info=false\njs.debug=true\njs.info=true"));
            Result = RUN_ALL_TESTS();
        }
        // The handler is a local of this block, so QDesktopServices must let go of it before it is
        // destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // Deleted while the QApplication still lives, the engine's application before its work
        // scheduler. The locals of the block follow in reverse order.
        delete GlobalCEFApp;
        GlobalCEFApp = nullptr;
        delete GlobalCEFWorkScheduler;
        GlobalCEFWorkScheduler = nullptr;
        qInstallMessageHandler(nullptr);
    }
    return Result;
}

#include "ServicePagesTests.moc"
