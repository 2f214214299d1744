// The CalDAV account dialog, driven offscreen against a real Radicale on loopback, with the
// passwords in a private keyring and the calendars in a real cache file: the presets, missing
// input, connecting and committing, the failures (wrong password, no CalDAV server, a refusing
// cache), closing while connecting and the setup guide.
// GLib first: its structs have members named like Qt's keyword macros.
#include "uDialogTestSupport.h"

#include "uCalDAVAddDialog.h"

#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uFixtureServer.h"
#include "uPaths.h"
#include "uRadicaleServer.h"
#include "uSystemBrowser.h"
#include "uTestFolder.h"
#include "uTestTransport.h"
#include "uZarvoCalendar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace
{

const std::string AnnPassword = "ann-app-password";
// The spaces at both ends and in the middle reveal any trimming on the way from the input to the
// server and the keyring.
const std::string SpacedPassword = "  two words  ";


// Closes every message box that opens while it lives and keeps their texts.
class TMessageBoxCloser
{
public:
    // A message box run modally blocks its caller but keeps an event loop turning, and this timer
    // fires in that loop. Without it, a test that opens a box would hang until someone clicked.
    TMessageBoxCloser()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // The active modal widget may also be null or another kind of dialog; the cast gives
            // null for both, so only message boxes are closed.
            if (auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // The text is copied before accept, because the box may be gone once its caller
                // continues.
                Texts.push_back(Box->text().toStdString());
                Box->accept();
            }
        });
        FTimer.start(20);
    }
    std::vector<std::string> Texts;

private:
    // Declared after Texts and therefore destroyed before it, so the timeout handler can't append
    // to a vector that no longer exists.
    QTimer FTimer;
};


// Returns what the user would read at this moment; during a connection the text depends on whether
// the event loop has run since the click.
std::string StatusOf(const TAddDialog &Dialog)
{
    return Child<QLabel>(Dialog, "StatusLabel")->text().toStdString();
}

// One Radicale serves the whole suite, while each test gets its own folder and cache. The keyring
// is shared by the whole process, so tests compare it with a snapshot instead of expecting it to
// be empty.
class CalDAVAddDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TRadicaleSetup Setup;
        // "ann" owns three calendars and "spacey" one. "nobody" can log in but owns none, which
        // gives the failure test a discovery that succeeds and finds nothing.
        Setup.Users = {{"ann", AnnPassword}, {"spacey", SpacedPassword}, {"nobody", "nobody-password"}};
        // The display names are test input too: "  Home  " must arrive trimmed, and the blank one
        // must be replaced by the provider's fallback name. Only "work" holds an event, which the
        // last test counts.
        Setup.Calendars = {
            {"ann",
             "work",
             "Work",
             "",
             "VEVENT",
             {{"dentist.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Tests//EN\r\n"
                              "BEGIN:VEVENT\r\nUID:dentist\r\nDTSTAMP:20250101T000000Z\r\n"
                              "DTSTART:20250304T090000Z\r\nDTEND:20250304T093000Z\r\n"
                              "SUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"}}},
            {"ann", "home", "  Home  ", "", "VEVENT", {}},
            {"ann", "nameless", "   ", "", "VEVENT", {}},
            {"spacey", "only", "Only", "", "VEVENT", {}}};
        // The fixed hosts of the Zoho and iCloud presets, which later tests route to this server.
        Setup.ExtraHosts = {"calendar.zoho.com", "caldav.icloud.com"};
        Server = std::make_unique<TRadicaleServer>(Setup);
        // An address book beside the calendars: a collection that is not a calendar.
        const std::filesystem::path Book =
            std::filesystem::path(Server->CollectionFolder("ann", "work")).parent_path() / "contacts";
        // The collection is written straight into the server's storage; its properties file is
        // what tells Radicale that it is an address book.
        std::filesystem::create_directories(Book);
        std::ofstream(Book / ".Radicale.props") << R"({"tag": "VADDRESSBOOK", "D:displayname": "Contacts"})";
    }
    // Stops the server while main is still running. Left to the static member's own destructor, it
    // would go only after main had returned and its keyring was gone.
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        // The folder has to exist first, since the cache file is created inside it.
        Folder = std::make_unique<TTestFolder>("quillora-caldav-dialog");
        Store = std::make_unique<TZarvoCalendarStore>(Folder->File("zarvo-calendar.sqlite3"));
        // Entries left by earlier tests are in this snapshot, so they don't count as new.
        AccountsBefore = KeyringAccounts();
    }
    // The wait runs the event loop, so queued hand-overs are delivered during it. It uses EXPECT,
    // not ASSERT, so that the cleanup below still happens after a timeout.
    void TearDown() override
    {
        // A connection thread frees itself after its hand-over; none may outlive the test's
        // servers, cache and routing.
        EXPECT_TRUE(QTest::qWaitFor([] { return TConnectionThread::LiveCount() == 0; }, 60000));
        // Routes and launcher are set through free functions, not on a fixture object, so they
        // would carry over into the next test.
        ClearTestTransport();
        SetSystemBrowserLauncher("");
        // The cache goes before the folder that holds its file.
        Store.reset();
        Folder.reset();
    }

    // Fills the inputs, clicks Connect and waits for the connection to end.
    static void Connect(TAddDialog &Dialog, const std::string &Url, const std::string &Username,
                        const std::string &Password)
    {
        // Only the generic dialog has a URL row; for the presets Url is ignored.
        if (auto *UrlEdit = Child<QLineEdit>(Dialog, "UrlEdit"))
            UrlEdit->setText(QString::fromStdString(Url));
        Child<QLineEdit>(Dialog, "UsernameEdit")->setText(QString::fromStdString(Username));
        Child<QLineEdit>(Dialog, "PasswordEdit")->setText(QString::fromStdString(Password));
        QTest::mouseClick(Child<QPushButton>(Dialog, "ConnectButton"), Qt::LeftButton);
        // If the input was refused, no connection began and this returns at once. A failed ASSERT
        // leaves only this helper, so the calling test goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.Connecting(); }, 60000));
    }

    std::set<std::string> NewKeyringAccounts() const { return KeyringAccountsAddedSince(AccountsBefore); }

    // Static because SetUpTestSuite, which runs without a fixture object, creates it; inline lets
    // it be defined here.
    static inline std::unique_ptr<TRadicaleServer> Server;
    std::unique_ptr<TTestFolder> Folder;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::set<std::string> AccountsBefore;
};

TEST_F(CalDAVAddDialog, EachPresetShowsItsOwnTextsAndRows)
{
    struct TCase {
        TCalendarProvider Provider;
        std::string Caption, UsernameLabel, PasswordLabel, Hint, Guide;
        QRect HintRect, PasswordRect;
    };
    // The generic dialog's extra URL row pushes the rows below it down by 63 pixels: the password
    // from 102 to 165, the hint from 140 to 203. Its hint is also only 20 high, because 203 + 40 =
    // 243 would run into the status label that starts at 230.
    const TCase Cases[] = {
        {cpZoho, "Add Zoho calendar", "Zoho email address", "App-specific password",
         "Select calendars to sync in Zoho settings first. For other data centers, use CalDAV.",
         "Zoho setup guide", QRect(20, 140, 460, 40), QRect(20, 102, 460, 28)},
        {cpFastmail, "Add Fastmail calendar", "Fastmail username (full email address)",
         "App-specific password", "Use a Fastmail app password with calendar access.", "Fastmail setup guide",
         QRect(20, 140, 460, 40), QRect(20, 102, 460, 28)},
        {cpGeneric, "Add CalDAV calendar", "Username or email address", "Password or app-specific password",
         "Use the CalDAV address and credentials from your provider.", "", QRect(20, 203, 460, 20),
         QRect(20, 165, 460, 28)},
        {cpICloud, "Add iCloud calendar", "Apple Account email address", "App-specific password",
         "Use an Apple app-specific password. Your Apple Account must use two-factor authentication.",
         "Apple password guide", QRect(20, 140, 460, 40), QRect(20, 102, 460, 28)},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Caption);
        // The dialog is never shown, so these sizes and positions must already be set by its
        // constructor.
        TAddDialog Dialog(nullptr, *Store, Case.Provider);
        EXPECT_EQ(Dialog.windowTitle().toStdString(), Case.Caption);
        EXPECT_EQ(Dialog.size(), QSize(500, 340));
        // Row captions are looked up by their text, collected from the labels in the dialog.
        std::set<std::string> Labels;
        for (const QLabel *Label : Dialog.findChildren<QLabel *>())
            Labels.insert(Label->text().toStdString());
        EXPECT_TRUE(Labels.count(Case.UsernameLabel));
        EXPECT_TRUE(Labels.count(Case.PasswordLabel));
        EXPECT_EQ(Labels.count("Calendar server URL"), Case.Provider == cpGeneric ? 1u : 0u);
        EXPECT_EQ(Child<QLineEdit>(Dialog, "UrlEdit") != nullptr, Case.Provider == cpGeneric);
        const auto *Hint = Child<QLabel>(Dialog, "HintLabel");
        EXPECT_EQ(Hint->text().toStdString(), Case.Hint);
        EXPECT_EQ(Hint->geometry(), Case.HintRect);
        const auto *Password = Child<QLineEdit>(Dialog, "PasswordEdit");
        EXPECT_EQ(Password->geometry(), Case.PasswordRect);
        EXPECT_EQ(Password->echoMode(), QLineEdit::Password);
        const auto *Guide = Child<QPushButton>(Dialog, "GuideButton");
        // An empty Guide in the table stands for a dialog without the button, as with the generic
        // one.
        EXPECT_EQ(Guide ? Guide->text().toStdString() : "", Case.Guide);
        EXPECT_EQ(Child<QPushButton>(Dialog, "ConnectButton")->geometry(), QRect(290, 295, 90, 30));
        EXPECT_EQ(Child<QPushButton>(Dialog, "CancelButton")->geometry(), QRect(390, 295, 90, 30));
        EXPECT_EQ(Child<QLabel>(Dialog, "StatusLabel")->geometry(), QRect(20, 230, 460, 55));
    }
}

TEST_F(CalDAVAddDialog, MissingInputStartsNothing)
{
    struct TCase {
        TCalendarProvider Provider;
        std::string Url, Username, Password, Status;
    };
    const std::string Generic = "Enter the server URL, username and password.";
    const std::string Preset = "Enter your username and app-specific password.";
    // URL and username are tried with blanks, which must count as missing. The password is tried
    // empty, since spaces are part of a password. The expected sentence depends on whether the
    // dialog asks for a URL.
    const TCase Cases[] = {{cpGeneric, "   ", "ann", AnnPassword, Generic},
                           {cpGeneric, Server->BaseUrl(), "  \t ", AnnPassword, Generic},
                           {cpGeneric, Server->BaseUrl(), "ann", "", Generic},
                           {cpZoho, "", "", AnnPassword, Preset},
                           {cpICloud, "", "ann", "", Preset}};
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Status + " / " + Case.Url + "/" + Case.Username);
        TAddDialog Dialog(nullptr, *Store, Case.Provider);
        Dialog.show();
        Connect(Dialog, Case.Url, Case.Username, Case.Password);
        EXPECT_EQ(StatusOf(Dialog), Case.Status);
        EXPECT_FALSE(Dialog.Connecting());
        EXPECT_TRUE(Child<QPushButton>(Dialog, "ConnectButton")->isEnabled());
        EXPECT_TRUE(Dialog.isVisible());
    }
    // The cases share one cache and one keyring, so a single check after the loop covers them
    // together.
    EXPECT_TRUE(Store->RemoteCalendars().empty());
    EXPECT_TRUE(NewKeyringAccounts().empty());
}

TEST_F(CalDAVAddDialog, AGenericAccountRegistersItsCalendarsUnderOneNewAccount)
{
    TMessageBoxCloser Boxes;
    TAddDialog Dialog(nullptr, *Store, cpGeneric);
    Dialog.show();
    // The spaces around the URL and the username must be stripped: further down, the stored
    // username is compared with "ann" and the calendar URLs with the server's own.
    Child<QLineEdit>(Dialog, "UrlEdit")->setText(QString::fromStdString("  " + Server->BaseUrl() + " "));
    Child<QLineEdit>(Dialog, "UsernameEdit")->setText(QStringLiteral(" ann "));
    Child<QLineEdit>(Dialog, "PasswordEdit")->setText(QString::fromStdString(AnnPassword));
    QTest::mouseClick(Child<QPushButton>(Dialog, "ConnectButton"), Qt::LeftButton);
    // The steps are done by hand, not through Connect, to see the dialog while it is busy. The
    // result is handed over through the event loop, which doesn't run before the wait below, so
    // these checks don't race with the thread.
    EXPECT_TRUE(Dialog.Connecting());
    EXPECT_EQ(StatusOf(Dialog), "Connecting and checking invitation support...");
    EXPECT_FALSE(Child<QPushButton>(Dialog, "ConnectButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(Dialog, "CancelButton")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(Dialog, "UrlEdit")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(Dialog, "PasswordEdit")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.Connecting(); }, 60000));

    EXPECT_EQ(Dialog.result(), QDialog::Accepted) << StatusOf(Dialog);
    EXPECT_FALSE(Dialog.isVisible());
    // After success the password is cleared from the input; after a failure it stays, as
    // FailuresShowTheirSentenceAndRegisterNothing checks.
    EXPECT_TRUE(Child<QLineEdit>(Dialog, "PasswordEdit")->text().isEmpty());

    // Three calendars (the address book is not one), each with its own id, all under one account.
    const TRemoteCalendars Remote = Store->RemoteCalendars();
    ASSERT_EQ(Remote.size(), 3u);
    std::map<std::string, TRemoteCalendar> ByUrl;
    std::set<std::string> Ids;
    for (const TRemoteCalendar &C : Remote) {
        ByUrl[C.Url] = C;
        Ids.insert(C.CalendarId);
        // rfind with position 0 tests for a prefix.
        EXPECT_EQ(C.CalendarId.rfind("caldav-{", 0), 0u) << C.CalendarId;
        // The 7 characters of "caldav-" plus 38 from the brace on, the same length as the account
        // id checked below.
        EXPECT_EQ(C.CalendarId.size(), 45u);
        EXPECT_EQ(C.AccountId, Remote[0].AccountId);
        EXPECT_EQ(C.Username, "ann");
        EXPECT_EQ(C.ProviderKind, ckGeneric);
        EXPECT_EQ(C.InvitationSupport, isNotAdvertised); // Radicale has no scheduling outbox
    }
    // A set drops duplicates, so three entries mean three different ids.
    EXPECT_EQ(Ids.size(), 3u);
    for (const std::string Name : {"work", "home", "nameless"})
        EXPECT_TRUE(ByUrl.count(Server->CalendarUrl("ann", Name))) << Name;
    std::map<std::string, std::string> Names;
    // Names are kept in the calendar list and URLs in the remote list; the calendar id joins the
    // two.
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        Names[Info.Id] = Info.Name;
    EXPECT_EQ(Names[ByUrl[Server->CalendarUrl("ann", "work")].CalendarId], "Work");
    // The server holds "  Home  " for this one and only blanks for the next, which therefore gets
    // the generic fallback name.
    EXPECT_EQ(Names[ByUrl[Server->CalendarUrl("ann", "home")].CalendarId], "Home");
    EXPECT_EQ(Names[ByUrl[Server->CalendarUrl("ann", "nameless")].CalendarId], "CalDAV Calendar");

    const std::string AccountId = Remote[0].AccountId;
    EXPECT_EQ(AccountId.size(), 38u);
    // Three calendars add a single keyring entry, filed under the account id they share.
    EXPECT_EQ(NewKeyringAccounts(), std::set<std::string>{AccountId});
    EXPECT_EQ(LoadCalendarPassword(AccountId), AnnPassword);

    ASSERT_EQ(Boxes.Texts.size(), 1u);
    // The summary counts calendars by invitation support. All three are isNotAdvertised here,
    // hence one line with a 3.
    EXPECT_EQ(Boxes.Texts[0],
              "Calendars connected.\n\nAutomatic CalDAV invitations:\n3 \u2014 Invitations not "
              "advertised\n\nInvitations are available only when scheduling and organizer details "
              "are confirmed. Test delivery with your provider.");

    // A second connection of the same account makes a second account: no look-up of the first.
    TAddDialog Again(nullptr, *Store, cpGeneric);
    Again.show();
    Connect(Again, Server->BaseUrl(), "ann", AnnPassword);
    EXPECT_EQ(Again.result(), QDialog::Accepted);
    // Three calendars from each connection, although their URLs are the same, and one keyring
    // entry for each of the two accounts.
    EXPECT_EQ(Store->RemoteCalendars().size(), 6u);
    EXPECT_EQ(NewKeyringAccounts().size(), 2u);
}

TEST_F(CalDAVAddDialog, ThePasswordIsTakenAsTyped)
{
    TMessageBoxCloser Boxes;
    TAddDialog Dialog(nullptr, *Store, cpGeneric);
    Dialog.show();
    Connect(Dialog, Server->BaseUrl(), "spacey", SpacedPassword);
    // Logging in at all shows that the server received the spaces; the keyring check below shows
    // that they were stored too.
    ASSERT_EQ(Dialog.result(), QDialog::Accepted) << StatusOf(Dialog);
    const TRemoteCalendars Remote = Store->RemoteCalendars();
    ASSERT_EQ(Remote.size(), 1u);
    EXPECT_EQ(LoadCalendarPassword(Remote[0].AccountId), SpacedPassword);
}

// The fixed servers of the presets are routed to Radicale. Zoho is not probed and shows no
// summary; iCloud is probed, shows "Connecting..." and no summary, and names a calendar without
// a display name after itself.
TEST_F(CalDAVAddDialog, PresetServersUseTheirKindProbeAndFallbackName)
{
    struct TCase {
        TCalendarProvider Provider;
        std::string Host;
        TCalDAVProviderKind Kind;
        TInvitationSupport Support;
        std::string Fallback;
    };
    const TCase Cases[] = {{cpZoho, "calendar.zoho.com", ckZoho, isUnknown, "Zoho Calendar"},
                           {cpICloud, "caldav.icloud.com", ckICloud, isNotAdvertised, "iCloud Calendar"}};
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Host);
        // The preset's address can't be changed in the dialog, so connections to its host on port
        // 443 are led to Radicale's port instead.
        RouteTestHost(Case.Host, 443, static_cast<uint16_t>(Server->Port()));
        // No box is expected. If one opens all the same, it is recorded and fails the check below
        // instead of blocking the test.
        TMessageBoxCloser Boxes;
        // A cache for each case keeps the count at three; a shared one would hold six after the
        // second case.
        TZarvoCalendarStore Cache(Folder->File(Case.Host + ".sqlite3"));
        TAddDialog Dialog(nullptr, Cache, Case.Provider);
        Dialog.show();
        Child<QLineEdit>(Dialog, "UsernameEdit")->setText(QStringLiteral("ann"));
        Child<QLineEdit>(Dialog, "PasswordEdit")->setText(QString::fromStdString(AnnPassword));
        QTest::mouseClick(Child<QPushButton>(Dialog, "ConnectButton"), Qt::LeftButton);
        EXPECT_EQ(StatusOf(Dialog), "Connecting...");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.Connecting(); }, 60000));
        ASSERT_EQ(Dialog.result(), QDialog::Accepted) << StatusOf(Dialog);
        EXPECT_TRUE(Boxes.Texts.empty());

        std::map<std::string, std::string> Names;
        for (const TZarvoCalendarInfo &Info : Cache.Calendars())
            Names[Info.Id] = Info.Name;
        const TRemoteCalendars Remote = Cache.RemoteCalendars();
        ASSERT_EQ(Remote.size(), 3u);
        for (const TRemoteCalendar &C : Remote) {
            // The stored URL must name the provider's host, not the loopback address that the
            // route really leads to.
            EXPECT_EQ(C.Url.rfind("https://" + Case.Host + "/ann/", 0), 0u) << C.Url;
            EXPECT_EQ(C.ProviderKind, Case.Kind);
            EXPECT_EQ(C.InvitationSupport, Case.Support);
            if (C.Url == "https://" + Case.Host + "/ann/nameless/") {
                EXPECT_EQ(Names[C.CalendarId], Case.Fallback);
            }
        }
        // The next case starts with no route but its own. If an ASSERT leaves the loop early,
        // TearDown clears the route.
        ClearTestTransport();
    }
}

TEST_F(CalDAVAddDialog, FailuresShowTheirSentenceAndRegisterNothing)
{
    TFixtureServer NotCalDAV; // answers every request with 404
    const std::string NotCalDAVUrl = "https://127.0.0.1:" + std::to_string(NotCalDAV.Port()) + "/";
    struct TCase {
        std::string Url, Username, Password, Status;
    };
    // One case for each stage that can fail: the login, a server that answers 404, and an address
    // with the wrong scheme, which uses Radicale's own port so that only "http" is at fault. In
    // the last one the login works but the user has no calendars.
    const TCase Cases[] = {
        {Server->BaseUrl(), "ann", "wrong-password",
         "Could not add calendar: The calendar server did not accept the username or password."},
        {NotCalDAVUrl, "ann", AnnPassword, "Could not add calendar: Calendar discovery failed (HTTP 404)."},
        {"http://127.0.0.1:" + std::to_string(Server->Port()) + "/", "ann", AnnPassword,
         "Could not add calendar: Enter a valid HTTPS calendar address without credentials."},
        {Server->BaseUrl(), "nobody", "nobody-password",
         "Could not add calendar: No calendars were found. Check that CalDAV sync is enabled."},
    };
    TMessageBoxCloser Boxes;
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Url);
        TAddDialog Dialog(nullptr, *Store, cpGeneric);
        Dialog.show();
        Connect(Dialog, Case.Url, Case.Username, Case.Password);
        EXPECT_EQ(StatusOf(Dialog), Case.Status);
        EXPECT_TRUE(Dialog.isVisible());
        // Checked besides visibility, because the result is what a caller of the modal dialog goes
        // by.
        EXPECT_NE(Dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(Child<QPushButton>(Dialog, "ConnectButton")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(Dialog, "CancelButton")->isEnabled());
        EXPECT_TRUE(Child<QLineEdit>(Dialog, "UrlEdit")->isEnabled());
        // The password stays, so the user can correct one input and try again.
        EXPECT_EQ(Child<QLineEdit>(Dialog, "PasswordEdit")->text().toStdString(), Case.Password);
    }
    EXPECT_TRUE(Boxes.Texts.empty());
    EXPECT_TRUE(Store->RemoteCalendars().empty());
    EXPECT_TRUE(NewKeyringAccounts().empty());
}

TEST_F(CalDAVAddDialog, ACacheThatRefusesTheCalendarsTakesThePasswordOutOfTheKeyringAgain)
{
    {
        // A second connection to the file that Store already has open. SetUp has created the cache
        // by then, so the table named in the trigger exists; the trigger becomes part of the
        // database and also applies to Store's inserts.
        sqlite3 *Db = nullptr;
        ASSERT_EQ(sqlite3_open(Folder->File("zarvo-calendar.sqlite3").c_str(), &Db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(Db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON remote_calendars BEGIN "
                               "SELECT RAISE(ABORT, 'the cache is full'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(Db);
    }
    TMessageBoxCloser Boxes;
    TAddDialog Dialog(nullptr, *Store, cpGeneric);
    Dialog.show();
    Connect(Dialog, Server->BaseUrl(), "ann", AnnPassword);
    // The text given to RAISE comes through unchanged behind the usual prefix.
    EXPECT_EQ(StatusOf(Dialog), "Could not add calendar: the cache is full");
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_TRUE(Boxes.Texts.empty());
    EXPECT_TRUE(Store->RemoteCalendars().empty());
    // The trigger guards only remote_calendars, so this shows that no local calendar entry is left
    // without its remote half.
    EXPECT_TRUE(Store->Calendars().empty());
    EXPECT_TRUE(NewKeyringAccounts().empty());
}

// While the thread runs, Escape, the close button and Cancel leave the dialog open; the result
// still arrives. A dialog destroyed while its thread runs drops the hand-over.
TEST_F(CalDAVAddDialog, ClosingWhileConnectingIsRefusedAndDestroyingIsSafe)
{
    TFixtureServer Slow;
    TFixtureReply Held{404, {}, ""};
    // The reply is kept back until ReleaseHeld, which pins the thread in the middle of its request
    // for as long as the checks need.
    Held.Hold = true;
    Slow.On("*", "/*", Held);
    const std::string SlowUrl = "https://127.0.0.1:" + std::to_string(Slow.Port()) + "/dav/";

    TAddDialog Dialog(nullptr, *Store, cpGeneric);
    QSignalSpy Rejected(&Dialog, &QDialog::rejected);
    Dialog.show();
    Child<QLineEdit>(Dialog, "UrlEdit")->setText(QString::fromStdString(SlowUrl));
    Child<QLineEdit>(Dialog, "UsernameEdit")->setText(QStringLiteral("ann"));
    Child<QLineEdit>(Dialog, "PasswordEdit")->setText(QString::fromStdString(AnnPassword));
    QTest::mouseClick(Child<QPushButton>(Dialog, "ConnectButton"), Qt::LeftButton);
    // Once the server has seen a request, the thread is known to be waiting on the network and not
    // merely starting.
    ASSERT_TRUE(Slow.WaitForRequests(1, std::chrono::seconds(30)));
    EXPECT_FALSE(Dialog.QueryClose());

    // Tries the ways out one after another: the key, the window's close, a direct reject and the
    // buttons.
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    EXPECT_FALSE(Dialog.close());
    Dialog.reject();
    QTest::mouseClick(Child<QPushButton>(Dialog, "CancelButton"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(Dialog, "ConnectButton"), Qt::LeftButton); // no second thread
    // Delivers anything the attempts have posted, so that a delayed close would show up in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_TRUE(Dialog.Connecting());
    EXPECT_EQ(Rejected.count(), 0);

    Slow.ReleaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.Connecting(); }, 60000));
    // The held 404 now ends the discovery as an ordinary failure; only the start of the sentence
    // is compared.
    EXPECT_EQ(StatusOf(Dialog).rfind("Could not add calendar: ", 0), 0u) << StatusOf(Dialog);
    EXPECT_EQ(Slow.Requests().front().Path, "/dav/");
    EXPECT_TRUE(Dialog.QueryClose());
    // The same key that was refused before now closes the dialog, and the spy counts exactly one
    // rejection.
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_EQ(Rejected.count(), 1);

    // Destroyed mid-connection: the hand-over, queued for the event loop, finds no dialog, so
    // nothing of the successful discovery is stored.
    auto *Gone = new TAddDialog(nullptr, *Store, cpGeneric);
    Gone->show();
    // This time the address and the login are right, so a hand-over that still reached the dialog
    // would register three calendars and be noticed.
    Child<QLineEdit>(*Gone, "UrlEdit")->setText(QString::fromStdString(Server->BaseUrl()));
    Child<QLineEdit>(*Gone, "UsernameEdit")->setText(QStringLiteral("ann"));
    Child<QLineEdit>(*Gone, "PasswordEdit")->setText(QString::fromStdString(AnnPassword));
    QTest::mouseClick(Child<QPushButton>(*Gone, "ConnectButton"), Qt::LeftButton);
    // If the connection had already ended, deleting the dialog would prove nothing.
    ASSERT_TRUE(Gone->Connecting());
    delete Gone;
    // Both snapshots are taken before the event loop runs again, so they show the state before the
    // hand-over can be processed.
    const std::size_t Registered = Store->RemoteCalendars().size();
    const std::set<std::string> Accounts = KeyringAccounts();
    // The thread ends (its hand-over queued before it goes); the hand-over is then processed
    // and dropped.
    ASSERT_TRUE(QTest::qWaitFor([] { return TConnectionThread::LiveCount() == 0; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(Store->RemoteCalendars().size(), Registered);
    EXPECT_EQ(KeyringAccounts(), Accounts);
}

TEST_F(CalDAVAddDialog, TheGuideButtonOpensThePresetsGuideOrSaysWhyNot)
{
    const std::string Recorded = Folder->File("opened");
    const std::string Script = Folder->File("launcher");
    // The script writes its argument to a temporary file and then renames it. The final name thus
    // appears only with complete contents, and the wait below can't read a half-written file.
    std::ofstream(Script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << Recorded << ".tmp' && mv '" << Recorded
                          << ".tmp' '" << Recorded << "'\n";
    // Without the execute permission the script could not be started as a launcher.
    std::filesystem::permissions(Script, std::filesystem::perms::owner_all);

    SetSystemBrowserLauncher(Script);
    TAddDialog Dialog(nullptr, *Store, cpFastmail);
    Dialog.show();
    QTest::mouseClick(Child<QPushButton>(Dialog, "GuideButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(Recorded); }, 10000));
    std::ifstream In(Recorded);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string Opened((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Opened, CalDAVPreset(cpFastmail).GuideUrl);
    EXPECT_EQ(Opened.rfind("https://", 0), 0u);

    // A path that doesn't exist makes the start itself fail, and the system's reason must appear
    // in the message.
    SetSystemBrowserLauncher(Folder->File("no-such-launcher"));
    TMessageBoxCloser Boxes;
    // The click returns only after the box has been closed, which the timer in Boxes sees to.
    QTest::mouseClick(Child<QPushButton>(Dialog, "GuideButton"), Qt::LeftButton);
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    EXPECT_EQ(Boxes.Texts[0], "Could not open the setup guide: The default browser could not be started (No "
                              "such file or directory).");
}

// The settings page's entry point: modal, True only when an account was connected.
TEST_F(CalDAVAddDialog, AddCalDAVAccountAnswersWhetherAnAccountWasConnected)
{
    RouteTestHost("calendar.zoho.com", 443, static_cast<uint16_t>(Server->Port()));
    // AddCalDAVAccount doesn't return while its dialog is open, so the input has to be scheduled
    // before the call. The timer then fires inside the dialog's own event loop.
    const auto Drive = [](bool Fill) {
        QTimer::singleShot(50, [Fill] {
            // The dialog is created inside the call, so the active modal widget is the only way to
            // reach it from here.
            auto *Dialog = qobject_cast<TAddDialog *>(QApplication::activeModalWidget());
            if (!Dialog)
                return;
            if (!Fill) {
                QTest::keyClick(Dialog, Qt::Key_Escape);
                return;
            }
            Child<QLineEdit>(*Dialog, "UsernameEdit")->setText(QStringLiteral("ann"));
            Child<QLineEdit>(*Dialog, "PasswordEdit")->setText(QString::fromStdString(AnnPassword));
            QTest::keyClick(Child<QLineEdit>(*Dialog, "PasswordEdit"),
                            Qt::Key_Return); // Connect is the default
        });
    };
    Drive(false);
    EXPECT_FALSE(AddCalDAVAccount(nullptr, *Store, cpZoho));
    EXPECT_TRUE(Store->RemoteCalendars().empty());
    Drive(true);
    // The call returns by itself once the connection succeeds, as Zoho shows no summary box that
    // would need closing.
    EXPECT_TRUE(AddCalDAVAccount(nullptr, *Store, cpZoho));
    // ann's three calendars come from this call alone, since the cancelled one left the cache
    // empty.
    EXPECT_EQ(Store->RemoteCalendars().size(), 3u);
}

// End to end: an account connected through the dialog synchronises, and its events arrive from
// the thread as occurrences that the cache then shows.
TEST_F(CalDAVAddDialog, AConnectedAccountsEventsArriveFromTheSynchronisationThread)
{
    TMessageBoxCloser Boxes;
    TAddDialog Dialog(nullptr, *Store, cpGeneric);
    Dialog.show();
    Connect(Dialog, Server->BaseUrl(), "ann", AnnPassword);
    ASSERT_EQ(Dialog.result(), QDialog::Accepted) << StatusOf(Dialog);

    // The week contains the dentist event of 4 March 2025.
    const TDateTime First = EncodeDate(2025, 3, 3);
    const TDateTime Last = EncodeDate(2025, 3, 10);
    TCalDAVSyncThread Sync(Store->RemoteCalendars(), QuilloraNativeLibDir(), First, Last);
    Sync.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sync.Finished(); }, 60000));
    const TRemoteCalendars Remote = Store->RemoteCalendars();
    // A calendar without events must report a result as well.
    ASSERT_EQ(Sync.Results().size(), Remote.size());
    std::size_t Occurrences = 0;
    for (const TCalendarSyncResult &Result : Sync.Results()) {
        EXPECT_EQ(Result.Error, "") << Result.CalendarId;
        Occurrences += Result.Occurrences.size();
        // The occurrences replace those in the range the thread itself reports, so the cache is
        // updated for exactly the span that was synchronised.
        Store->ReplaceRemoteOccurrences(Result.CalendarId, Sync.RangeStart(), Sync.RangeEnd(),
                                        Result.Occurrences);
    }
    // "home" and "nameless" are empty, so the total over the three calendars is the one event in
    // "work".
    EXPECT_EQ(Occurrences, 1u);
    const TZarvoEvents Events = Store->EventsForRange(First, Last, true, false);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Title, "Dentist");
    EXPECT_TRUE(Events[0].IsRemote);
    // The event keeps the address of its own file on the server: the calendar's URL followed by
    // the file name from the setup.
    EXPECT_EQ(Events[0].ResourceUrl, Server->CalendarUrl("ann", "work") + "dentist.ics");
}

} // namespace
