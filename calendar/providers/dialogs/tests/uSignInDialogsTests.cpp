// The Google, Microsoft and Zoom account dialogs, driven offscreen against the fixture
// authorization and calendar servers (loopback HTTPS), with the tokens in a private keyring, the
// calendars in a real cache file and a fake system browser: a launcher script that records the
// authorization address, which the test then follows like a browser (fetching it without
// following the redirect and replaying the redirect to the dialog's loopback listener).
// GLib first: its structs have members named like Qt's keyword macros.
#include "uDialogTestSupport.h"

#include "uGoogleCalendarAddDialog.h"
#include "uGoogleCalendarSelectionDialog.h"
#include "uMicrosoftCalendarAddDialog.h"
#include "uZoomAddDialog.h"

#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uGoogleCalendarFixture.h"
#include "uGoogleClientCredentials.h"
#include "uIniFile.h"
#include "uPaths.h"
#include "uSettings.h"
#include "uSystemBrowser.h"
#include "uTestFolder.h"
#include "uTestTransport.h"
#include "uZarvoCalendar.h"
#include "uZoomAPI.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using TFailure = TOAuthFixture::TFailure;
using TSelectionEntries = std::vector<std::pair<std::string, bool>>;

// Reads the text of the child named StatusLabel. The result of Child is used without a null check,
// so Dialog must have a label of that name.
std::string StatusOf(const QWidget &Dialog)
{
    return Child<QLabel>(Dialog, "StatusLabel")->text().toStdString();
}

// Replaces what the file held before. The stream is a temporary, so it is flushed and closed by
// the end of the statement and the file can be read as soon as this returns. Binary mode keeps
// line ends and sizes exactly as given.
void WriteFile(const std::string &Name, const std::string &Text)
{
    std::ofstream(Name, std::ios::binary) << Text;
}

// Both values are pasted between the quotes without escaping, so a JSON escape in Secret reaches
// the file as an escape. A caller that passes a backslash and an n gets a secret with a line break
// once the file is parsed.
std::string CredentialsJson(const std::string &ClientId, const std::string &Secret)
{
    return R"({"installed":{"client_id":")" + ClientId + R"(","project_id":"quillora","client_secret":")" +
           Secret + R"(","redirect_uris":["http://localhost"]}})";
}

// Answers the modal dialogs that open on top of an account dialog while it lives: the
// credentials-file question and the calendar selection. Each answer is set before the dialog
// opens; a dialog without an answer is cancelled.
class TModalDesk
{
public:
    // A modal dialog runs its own event loop inside the click or wait that opened it, so the
    // test's next statement cannot answer it. The timer fires in that inner loop, every 20 ms, and
    // answers from there. The desk must therefore exist before the click that may open a modal
    // dialog.
    TModalDesk()
    {
        // The timer is a member, so the connection ends with the desk and the captured this does
        // not outlive it.
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
        FTimer.start(20);
    }
    std::function<void(QFileDialog &)> OnFile;
    std::function<void(TGoogleCalendarSelectionDialog &)> OnSelection;
    // Counts the file questions, whether they were answered or cancelled.
    int FilesAsked = 0;
    std::vector<TSelectionEntries> Selections; // what each selection showed
    std::vector<std::string> SelectionCaptions;

private:
    // Looks at whichever modal widget is active on this tick. With none open the pointer is null,
    // each cast gives null and the tick does nothing.
    void Answer()
    {
        QWidget *Modal = QApplication::activeModalWidget();
        if (auto *File = qobject_cast<QFileDialog *>(Modal)) {
            ++FilesAsked;
            EXPECT_EQ(File->windowTitle().toStdString(), "Choose Google Desktop app credentials");
            // An unset std::function tests false, so a question nobody prepared for is rejected
            // and the click that opened it can return.
            OnFile ? OnFile(*File) : File->reject();
        } else if (auto *Box = qobject_cast<QMessageBox *>(Modal)) {
            // No test here expects a message box. It is reported as a failure and then dismissed,
            // because leaving it open would keep the test stuck in the box's event loop.
            ADD_FAILURE() << "unexpected message: " << Box->text().toStdString();
            Box->reject();
        } else if (auto *Selection = qobject_cast<TGoogleCalendarSelectionDialog *>(Modal)) {
            // The entries are read before the answer changes them, so Selections holds the state
            // in which the dialog opened, not the state the test left it in.
            TSelectionEntries Shown;
            const auto *List = Child<QListWidget>(*Selection, "CheckList");
            for (int I = 0; I < List->count(); ++I)
                Shown.emplace_back(List->item(I)->text().toStdString(), Selection->IsSelected(I));
            // The list and caption are stored before OnSelection runs, because an answer may
            // destroy the dialog: one test deletes the owner from inside it. Nothing may touch
            // Selection after that call.
            Selections.push_back(Shown);
            SelectionCaptions.push_back(Selection->windowTitle().toStdString());
            OnSelection ? OnSelection(*Selection) : Selection->reject();
        }
    }
    QTimer FTimer;
};

// Has the signature of OnSelection, so it can be assigned directly as the answer that accepts the
// checks as they were offered.
void Continue(TGoogleCalendarSelectionDialog &Selection)
{
    QTest::mouseClick(Child<QPushButton>(Selection, "ContinueButton"), Qt::LeftButton);
}

// Checks each entry first, including those the dialog offered unchecked because their calendars
// were hidden before.
void ContinueWithAll(TGoogleCalendarSelectionDialog &Selection)
{
    QTest::mouseClick(Child<QPushButton>(Selection, "SelectAllButton"), Qt::LeftButton);
    Continue(Selection);
}

// Unchecks entry Index, then continues.
std::function<void(TGoogleCalendarSelectionDialog &)> ContinueWithout(int Index)
{
    // Index is captured by value because the returned function runs long after this call has
    // ended. The other entries keep the check they opened with.
    return [Index](TGoogleCalendarSelectionDialog &Selection) {
        auto *List = Child<QListWidget>(Selection, "CheckList");
        List->item(Index)->setCheckState(Qt::Unchecked);
        Continue(Selection);
    };
}

// Makes a later write to the cache fail with a known message. The trigger is stored in the
// database file, so it also applies to the store that opens the file next. The table it names must
// already exist, which is why callers first let a TZarvoCalendarStore create the file, close it,
// call this and open a new store.
void MakeRefusingCache(const std::string &FileName, const std::string &Trigger)
{
    sqlite3 *Db = nullptr;
    ASSERT_EQ(sqlite3_open(FileName.c_str(), &Db), SQLITE_OK);
    // Trigger is the timing, event and table. "BEFORE UPDATE ON calendars" gives CREATE TRIGGER
    // refuse BEFORE UPDATE ON calendars BEGIN ... END. RAISE(ABORT) fails the statement with the
    // text "the cache is full", which the tests then look for at the end of the status line.
    ASSERT_EQ(sqlite3_exec(Db,
                           ("CREATE TRIGGER refuse " + Trigger +
                            " BEGIN SELECT RAISE(ABORT, 'the cache is full'); END")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(Db);
}

// Gives each test its own folder, cache, browser script and fixture servers, plus a snapshot of
// the keyring to compare with. The browser script and the test meet in one file, Recorded: the
// script writes the address there and Browse consumes it.
class SignInDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folder = std::make_unique<TTestFolder>("quillora-signin-dialogs");
        CacheFile = Folder->File("zarvo-calendar.sqlite3");
        Store = std::make_unique<TZarvoCalendarStore>(CacheFile);
        // The launcher script is written around this path, so the name must be settled before the
        // script text is built.
        Recorded = Folder->File("opened");
        const std::string Script = Folder->File("browser");
        // The script writes the address to a .tmp name and then renames it. A rename within one
        // folder is atomic, so once Browse sees Recorded exist, the whole address is in it. The
        // printf format adds no line end that would become part of the address.
        WriteFile(Script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + Recorded + ".tmp' && mv '" + Recorded +
                              ".tmp' '" + Recorded + "'\n");
        // A newly written file has no execute permission, and the launcher has to be started as a
        // program.
        std::filesystem::permissions(Script, std::filesystem::perms::owner_all);
        SetSystemBrowserLauncher(Script);
        Google = std::make_unique<TGoogleCalendarFixture>();
        Google->AddCalendar("team@group.calendar.google.com");
        // Needs the port of the running Google fixture, so the fixture is created first and, in
        // TearDown, destroyed after the routing.
        Routing = std::make_unique<TProviderRouting>(Google->Port());
        std::filesystem::create_directories(QuilloraConfigDir());
        // Each test starts without the Google client secret and without a credentials file in
        // the download folder.
        DeleteCalendarPassword(GoogleClientSecretAccount(OAuth().GoogleClientId));
        // Does nothing when the folder is absent. A test that wants a file there has to create the
        // folder again.
        std::filesystem::remove_all(Downloads());
        // Taken after the client secret was deleted, so a secret stored during the test counts as
        // new. The first test relies on this when it expects exactly two added accounts.
        AccountsBefore = KeyringAccounts();
    }
    void TearDown() override
    {
        // Has to be read while the fixture still exists. It covers the requests of the whole test.
        EXPECT_EQ(Google->Violations(), std::vector<std::string>{});
        SetSystemBrowserLauncher("");
        // The reverse of the order in SetUp: the routing goes before the server whose port it was
        // given, and the store closes its database before the folder that holds it is removed.
        Routing.reset();
        Google.reset();
        Store.reset();
        Folder.reset();
    }

    TOAuthFixture &OAuth() { return Google->OAuth(); }

    static std::string Downloads()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    }

    // Does what the system browser does with the address the dialog opened.
    void Browse()
    {
        // The wait runs the event loop, so the dialog keeps working meanwhile. A failed ASSERT
        // leaves just this helper; the calling test goes on and fails at its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(Recorded); }, 20000));
        std::ifstream In(Recorded);
        const std::string Url((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        In.close();
        // Removed once read, so the next sign-in in the same test waits for its own address
        // instead of replaying this one.
        std::filesystem::remove(Recorded);
        // Two steps: the fetch obtains the redirect from the fixture's authorization server, and
        // the replay delivers it to the listener of the dialog, which then continues on its own.
        const std::string Answer = ReplayRedirect(FetchAuthorizationRedirect(Url, Google->Port()));
        // rfind with position 0 compares the start of the answer only, so this is a starts-with
        // test. It must also hold for sign-ins that are going to fail: the denied one still gets a
        // 200 page.
        EXPECT_EQ(Answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << Answer;
    }

    // Clicks Sign in, lets the browser through and waits until the attempt (selection and commit
    // included) has ended.
    void SignIn(TSignInDialog &Dialog)
    {
        // A start that is refused shows at once, inside the click. SigningIn is then false and the
        // helper returns without waiting for a browser, leaving the status line for the caller to
        // check.
        QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
        if (!Dialog.SigningIn())
            return;
        // While an attempt runs the button is disabled, so a second click cannot start another one
        // beside it.
        EXPECT_FALSE(Child<QPushButton>(Dialog, "SignInButton")->isEnabled());
        Browse();
        // The selection opens and is answered inside this wait, by the timer of TModalDesk. A test
        // that gets this far to a selection therefore needs a desk in scope.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.SigningIn(); }, 60000));
    }

    // Compares with the snapshot from SetUp. An account that existed then and had its token
    // replaced does not show up here.
    std::set<std::string> NewKeyringAccounts() const { return KeyringAccountsAddedSince(AccountsBefore); }

    // A whole Google sign-in with the secret already stored, answered by Desk.
    void AddGoogle(TModalDesk &Desk, int Expected = QDialog::Accepted)
    {
        // Stored ahead of the dialog, so these sign-ins do not depend on a credentials file. The
        // dialog itself ends with this helper; what remains to check is in Store, the keyring and
        // Desk.
        SaveGoogleClientSecret(OAuth().GoogleClientId, OAuth().GoogleSecret);
        TGoogleAddDialog Dialog(nullptr, *Store, OAuth().GoogleClientId);
        Dialog.show();
        SignIn(Dialog);
        EXPECT_EQ(Dialog.result(), Expected) << StatusOf(Dialog);
    }

    std::unique_ptr<TTestFolder> Folder;
    std::string CacheFile;
    // Held by pointer so that a test can close the database, plant a trigger in the file and open
    // it again.
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::string Recorded;
    std::unique_ptr<TGoogleCalendarFixture> Google;
    std::unique_ptr<TProviderRouting> Routing;
    std::set<std::string> AccountsBefore;
};

// Follows one account from the file question to a stored event. The team calendar is unchecked in
// the selection to show that such a calendar is still registered, but hidden.
TEST_F(SignInDialogs, AGoogleAccountIsAddedThroughTheCredentialsFileAndItsEventsSynchronise)
{
    const std::string Credentials = Folder->File("credentials.json");
    WriteFile(Credentials, CredentialsJson(OAuth().GoogleClientId, OAuth().GoogleSecret));
    Google->Add(Google->Calendar, R"({"summary":"Dentist","start":{"dateTime":"2025-03-04T09:00:00Z"},)"
                                  R"("end":{"dateTime":"2025-03-04T09:30:00Z"}})");
    // In place before the click, since the file question opens inside it.
    TModalDesk Desk;
    Desk.OnFile = [&](QFileDialog &File) {
        // Typed as a user does: the dialog's own selection follows its file model, which
        // loads in the background.
        auto *Name = File.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(Name, nullptr);
        Name->setText(QString::fromStdString(Credentials));
        // accept is a protected slot of QFileDialog, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(&File, "accept");
    };
    Desk.OnSelection = ContinueWithout(1);

    TGoogleAddDialog Dialog(nullptr, *Store, OAuth().GoogleClientId);
    EXPECT_EQ(Dialog.windowTitle().toStdString(), "Add Google calendars");
    EXPECT_EQ(Dialog.size(), QSize(510, 200));
    EXPECT_EQ(Child<QLabel>(Dialog, "IntroLabel")->text().toStdString(),
              "Sign in with Google in your browser to connect your calendars to ZarvoCalendar.");
    EXPECT_EQ(Child<QPushButton>(Dialog, "SignInButton")->geometry(), QRect(286, 150, 104, 30));
    EXPECT_EQ(Child<QPushButton>(Dialog, "CancelButton")->geometry(), QRect(400, 150, 90, 30));
    Dialog.show();
    // The file question is opened and answered before this click returns, which is why the checks
    // below can look at FilesAsked and the stored secret without waiting.
    QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
    ASSERT_TRUE(Dialog.SigningIn()) << StatusOf(Dialog);
    EXPECT_EQ(StatusOf(Dialog), "Waiting for Google sign-in in your browser...");
    EXPECT_EQ(Desk.FilesAsked, 1);
    // The secret is stored before the sign-in, whatever its outcome.
    EXPECT_EQ(LoadGoogleClientSecret(OAuth().GoogleClientId), OAuth().GoogleSecret);
    Browse();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.SigningIn(); }, 60000));
    ASSERT_EQ(Dialog.result(), QDialog::Accepted) << StatusOf(Dialog);
    ASSERT_EQ(Desk.Selections.size(), 1u);
    // The team calendar's override is blank, so it shows Google's fallback name.
    EXPECT_EQ(Desk.Selections[0], (TSelectionEntries{{"Ann", true}, {"Google Calendar", true}}));
    EXPECT_EQ(Desk.SelectionCaptions[0], "Choose Google calendars");

    const TRemoteCalendars Remote = Store->RemoteCalendars();
    // Both calendars are stored, although one was unchecked. They share one account id, under
    // which the single refresh token is kept.
    ASSERT_EQ(Remote.size(), 2u);
    const std::string AccountId = Remote[0].AccountId;
    EXPECT_EQ(AccountId.size(), 38u);
    for (const TRemoteCalendar &C : Remote) {
        EXPECT_EQ(C.CalendarId.rfind("google-{", 0), 0u) << C.CalendarId;
        EXPECT_EQ(C.AccountId, AccountId);
        EXPECT_EQ(C.Username, OAuth().GoogleAccount);
    }
    std::map<std::string, bool> Visible;
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        Visible[Info.Name] = Info.Visible;
    EXPECT_EQ(Visible, (std::map<std::string, bool>{{"Ann", true}, {"Google Calendar", false}}));
    EXPECT_EQ(LoadCalendarPassword(AccountId), OAuth().LastRefreshToken("Google"));
    // Exact equality: one item for the account and one for the client secret, and no leftover from
    // the steps between.
    EXPECT_EQ(NewKeyringAccounts(),
              (std::set<std::string>{AccountId, GoogleClientSecretAccount(OAuth().GoogleClientId)}));

    // The registered account synchronises with what was stored.
    const TDateTime First = EncodeDate(2025, 3, 3);
    // The event on 4 March, 09:00 to 09:30, lies inside the range from 3 to 10 March.
    const TDateTime Last = EncodeDate(2025, 3, 10);
    TCalDAVSyncThread Sync(Remote, QuilloraNativeLibDir(), First, Last, OAuth().GoogleClientId);
    Sync.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sync.Finished(); }, 60000));
    for (const TCalendarSyncResult &Result : Sync.Results()) {
        EXPECT_EQ(Result.Error, "") << Result.CalendarId;
        // Replaces over the range the thread reports, not over First and Last, so the stretch that
        // is cleared in the cache is the one the results were fetched for.
        Store->ReplaceRemoteOccurrences(Result.CalendarId, Sync.RangeStart(), Sync.RangeEnd(),
                                        Result.Occurrences);
    }
    const TZarvoEvents Events = Store->EventsForRange(First, Last, true, false);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Title, "Dentist");
}

// The same account again: its id, its calendars' ids, names and visibility stay, a calendar new
// on the server is added, the token is replaced. When the cache then refuses, the token before
// comes back.
TEST_F(SignInDialogs, AKnownGoogleAccountKeepsItsIdAndGetsItsTokenBackWhenTheCacheRefuses)
{
    // Signs in three times with the same account: once to create it, once to update it, and once
    // against a cache that refuses the update.
    TModalDesk Desk;
    Desk.OnSelection = ContinueWithout(1);
    AddGoogle(Desk);
    const TRemoteCalendars First = Store->RemoteCalendars();
    ASSERT_EQ(First.size(), 2u);
    const std::string AccountId = First[0].AccountId;
    // A local rename, unknown to the server. The second selection must offer this name, and the
    // sign-in must not put the server's name back.
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        if (Info.Name == "Ann")
            Store->SetCalendarName(Info.Id, "Ann (renamed)");
    const std::string FirstToken = LoadCalendarPassword(AccountId);

    Desk.OnSelection = ContinueWithAll;
    AddGoogle(Desk);
    ASSERT_EQ(Desk.Selections.size(), 2u);
    // The checks come from the stored visibility. The team calendar was hidden by the first
    // sign-in, so it is offered unchecked here, although a new account offers it checked.
    EXPECT_EQ(Desk.Selections[1], (TSelectionEntries{{"Ann (renamed)", true}, {"Google Calendar", false}}));
    const TRemoteCalendars Second = Store->RemoteCalendars();
    ASSERT_EQ(Second.size(), 2u);
    for (std::size_t I = 0; I < 2; ++I) {
        EXPECT_EQ(Second[I].CalendarId, First[I].CalendarId);
        EXPECT_EQ(Second[I].AccountId, AccountId);
    }
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        EXPECT_TRUE(Info.Visible) << Info.Name; // the team calendar was checked again
    const std::string SecondToken = LoadCalendarPassword(AccountId);
    // The tokens must differ, otherwise the comparison after the refused update could not tell a
    // restored token from one that was simply never changed.
    EXPECT_NE(SecondToken, FirstToken);
    EXPECT_EQ(SecondToken, OAuth().LastRefreshToken("Google"));

    // The store is closed while the trigger is added and then opened on the changed file. The
    // trigger refuses updates, because a known account changes rows that already exist.
    Store.reset();
    MakeRefusingCache(CacheFile, "BEFORE UPDATE ON calendars");
    Store = std::make_unique<TZarvoCalendarStore>(CacheFile);
    // Asks for a change, hiding the first calendar, so that a partly applied update would be
    // visible in the check at the end.
    Desk.OnSelection = ContinueWithout(0);
    SaveGoogleClientSecret(OAuth().GoogleClientId, OAuth().GoogleSecret);
    // Built here and not through AddGoogle, because the status line and the buttons are checked
    // after the attempt has failed.
    TGoogleAddDialog Dialog(nullptr, *Store, OAuth().GoogleClientId);
    Dialog.show();
    SignIn(Dialog);
    EXPECT_EQ(StatusOf(Dialog), "Could not add Google calendars: the cache is full");
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_TRUE(Child<QPushButton>(Dialog, "SignInButton")->isEnabled());
    // The server did issue a newer token in this attempt. Together with the next check this shows
    // that the newer token did not stay in the keyring.
    EXPECT_NE(OAuth().LastRefreshToken("Google"), SecondToken);
    EXPECT_EQ(LoadCalendarPassword(AccountId), SecondToken);
    for (const TZarvoCalendarInfo &Info : Store->Calendars())
        EXPECT_TRUE(Info.Visible) << Info.Name;
}

// Both kinds sign in with the same Microsoft user id, so what keeps them apart is the account id
// and the prefix of the calendar ids.
TEST_F(SignInDialogs, MicrosoftWorkAndPersonalAccountsAreAddedAsTwoAccounts)
{
    TModalDesk Desk;
    Desk.OnSelection = Continue;
    std::vector<std::string> Accounts;
    for (const bool Work : {true, false}) {
        SCOPED_TRACE(Work ? "work" : "personal");
        TMicrosoftAddDialog Dialog(nullptr, *Store, Work, OAuth().MicrosoftClientId);
        EXPECT_EQ(Dialog.windowTitle().toStdString(), "Add Microsoft calendars");
        EXPECT_EQ(Child<QLabel>(Dialog, "IntroLabel")->text().toStdString(),
                  "Sign in with Microsoft in your browser to connect your calendars to ZarvoCalendar.");
        Dialog.show();
        SignIn(Dialog);
        ASSERT_EQ(Dialog.result(), QDialog::Accepted) << StatusOf(Dialog);
        const std::string Prefix = Work ? "mswork-{" : "mspersonal-{";
        std::string AccountId;
        // On the second pass the store already holds the work calendars, so the prefix selects
        // those of the current pass. AccountId stays empty if none match, which the ASSERT below
        // catches.
        for (const TRemoteCalendar &C : Store->RemoteCalendars())
            if (C.CalendarId.rfind(Prefix, 0) == 0) {
                EXPECT_EQ(C.Username, OAuth().MicrosoftUserId);
                AccountId = C.AccountId;
            }
        ASSERT_FALSE(AccountId.empty());
        // Checked inside the loop, because the next sign-in makes a different token the last one.
        EXPECT_EQ(LoadCalendarPassword(AccountId), OAuth().LastRefreshToken("Microsoft"));
        Accounts.push_back(AccountId);
    }
    EXPECT_NE(Accounts[0], Accounts[1]);
    // Two calendars for each of the two accounts. Had the second sign-in been taken for the first
    // account, there would be two.
    EXPECT_EQ(Store->RemoteCalendars().size(), 4u);
    ASSERT_EQ(Desk.Selections.size(), 2u);
    EXPECT_EQ(Desk.SelectionCaptions[0], "Choose Microsoft calendars");
    EXPECT_EQ(Desk.Selections[0], (TSelectionEntries{{"Calendar", true}, {"Shared (read-only)", true}}));
    EXPECT_EQ(NewKeyringAccounts(), (std::set<std::string>(Accounts.begin(), Accounts.end())));
}

// The counterpart of the refused update: with a new account there is no earlier token to put back,
// so the item has to go altogether.
TEST_F(SignInDialogs, ANewAccountThatTheCacheRefusesLeavesNoKeyringItem)
{
    Store.reset();
    MakeRefusingCache(CacheFile, "BEFORE INSERT ON remote_calendars");
    Store = std::make_unique<TZarvoCalendarStore>(CacheFile);
    TModalDesk Desk;
    Desk.OnSelection = Continue;
    TMicrosoftAddDialog Dialog(nullptr, *Store, true, OAuth().MicrosoftClientId);
    Dialog.show();
    SignIn(Dialog);
    EXPECT_EQ(StatusOf(Dialog), "Could not add Microsoft calendars: the cache is full");
    // The selection was shown, so the refusal came at the commit, after the user's choice.
    EXPECT_EQ(Desk.Selections.size(), 1u);
    EXPECT_TRUE(Store->RemoteCalendars().empty());
    // The trigger is on remote_calendars alone. That calendars is empty as well shows that no
    // half-registered calendar remains.
    EXPECT_TRUE(Store->Calendars().empty());
    EXPECT_TRUE(NewKeyringAccounts().empty());
}

// Credentials files that cannot be used, from the download folder: the start-failure line,
// no session, no secret stored.
TEST_F(SignInDialogs, BadCredentialsFilesStartNoSignInAndStoreNoSecret)
{
    const std::string Id = OAuth().GoogleClientId;
    std::string Padded = CredentialsJson(Id, OAuth().GoogleSecret);
    // Puts spaces before the closing brace until the text is 65 * 1024 = 66560 bytes long; a text
    // of 200 bytes gets 66360 spaces. It stays well-formed JSON with the right id and secret, so
    // its size is what gets it refused.
    Padded.insert(Padded.size() - 1, std::string(65 * 1024 - Padded.size(), ' '));
    struct TCase {
        std::string Text, Sentence;
    };
    // In order: too large, a secret that holds a line break once parsed, another client's id, a
    // "web" client where "installed" is needed, and text that is not JSON.
    const TCase Cases[] = {
        {Padded, "The Google credentials file is invalid."},
        {CredentialsJson(Id, "first\\nsecond"),
         "The Google credentials file does not contain a valid desktop client secret."},
        {CredentialsJson("999999999999-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com", "s"),
         "This credentials file is for a different Google OAuth client."},
        {R"({"web":{"client_id":")" + Id + R"(","client_secret":"s"}})",
         "Choose a Google Desktop app credentials JSON file."},
        {"client_id=" + Id, "The Google credentials file is invalid."},
    };
    // SetUp removed this folder, and WriteFile does not create folders.
    std::filesystem::create_directories(Downloads());
    TModalDesk Desk;
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Sentence);
        // The same name in each round, so each case overwrites the one before and the dialog finds
        // exactly one file for this client id.
        WriteFile(GoogleCredentialsFileName(Downloads(), Id), Case.Text);
        TGoogleAddDialog Dialog(nullptr, *Store, Id);
        Dialog.show();
        QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
        EXPECT_EQ(StatusOf(Dialog), "Could not start Google sign-in: " + Case.Sentence);
        EXPECT_FALSE(Dialog.SigningIn());
        EXPECT_TRUE(Child<QPushButton>(Dialog, "SignInButton")->isEnabled());
    }
    // A file that was found but is bad ends the attempt. The dialog does not fall back to asking
    // for another one.
    EXPECT_EQ(Desk.FilesAsked, 0);
    EXPECT_EQ(FindStoredGoogleClientSecret(Id), "");

    // No file anywhere and the question cancelled: nothing happens, nothing is said.
    std::filesystem::remove(GoogleCredentialsFileName(Downloads(), Id));
    // The desk has no OnFile, so it rejects the question that now opens. Cancelling is not an
    // error, hence the blank status.
    TGoogleAddDialog Dialog(nullptr, *Store, Id);
    Dialog.show();
    QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
    EXPECT_EQ(Desk.FilesAsked, 1);
    EXPECT_EQ(StatusOf(Dialog), "");
    EXPECT_FALSE(Dialog.SigningIn());
    EXPECT_TRUE(NewKeyringAccounts().empty());
}

// A sign-in that does not succeed shows its reason, never a selection or a keyring sentence,
// and leaves the dialog ready for another attempt.
TEST_F(SignInDialogs, FailedSignInsShowTheirReasonAndStoreNothing)
{
    struct TCase {
        TFailure Failure;
        int DeadlineMs;
        std::string Status;
    };
    // The first three let the browser through and fail at the server's answer. The last has no
    // server failure but a deadline of 300 ms, which passes because nobody follows the address.
    const TCase Cases[] = {
        {TFailure::Deny, OAuthSessionDeadlineMs,
         "Could not add Google calendars: Google sign-in failed: Google sign-in was cancelled or denied."},
        {TFailure::NoCalendars, OAuthSessionDeadlineMs,
         "Could not add Google calendars: Google sign-in failed: Google did not identify the primary "
         "calendar for "
         "this account."},
        {TFailure::NoRefreshToken, OAuthSessionDeadlineMs,
         "Could not add Google calendars: Google sign-in failed: Google did not provide a refresh token. Try "
         "connecting again."},
        {TFailure::None, 300, "Could not add Google calendars: Google sign-in timed out. Please try again."},
    };
    SaveGoogleClientSecret(OAuth().GoogleClientId, OAuth().GoogleSecret);
    // Taken after the client secret was saved, so the comparisons below need not allow for it.
    const std::set<std::string> Before = KeyringAccounts();
    TModalDesk Desk;
    Desk.OnSelection = Continue;
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Status);
        OAuth().SetFailure(Case.Failure);
        TGoogleAddDialog Dialog(nullptr, *Store, OAuth().GoogleClientId, {Case.DeadlineMs});
        Dialog.show();
        // SignIn would follow the address and race with the short deadline, so the timeout case
        // clicks and then just waits.
        if (Case.DeadlineMs == OAuthSessionDeadlineMs) {
            SignIn(Dialog);
        } else {
            QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.SigningIn(); }, 20000));
            // The launcher may have recorded an address that nobody followed. Left in place, the
            // next Browse would replay it to a session that has ended.
            std::filesystem::remove(Recorded);
        }
        EXPECT_EQ(StatusOf(Dialog), Case.Status);
        EXPECT_TRUE(Dialog.isVisible());
        EXPECT_TRUE(Child<QPushButton>(Dialog, "SignInButton")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(Dialog, "CancelButton")->isEnabled());
    }
    // A Microsoft account without calendars: no empty selection either.
    OAuth().SetFailure(TFailure::NoCalendars);
    TMicrosoftAddDialog Empty(nullptr, *Store, false, OAuth().MicrosoftClientId);
    Empty.show();
    SignIn(Empty);
    EXPECT_EQ(StatusOf(Empty),
              "Could not add Microsoft calendars: Microsoft sign-in failed: No Microsoft calendars "
              "were found.");
    OAuth().SetFailure(TFailure::None);
    // No attempt so far, Google or Microsoft, got as far as a selection.
    EXPECT_TRUE(Desk.Selections.empty());
    EXPECT_TRUE(Store->RemoteCalendars().empty());
    EXPECT_EQ(KeyringAccounts(), Before);

    // A browser that cannot be started: the start-failure line stays once the session stopped.
    SetSystemBrowserLauncher(Folder->File("no-such-browser"));
    TGoogleAddDialog Dialog(nullptr, *Store, OAuth().GoogleClientId);
    Dialog.show();
    QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
    const std::string Line =
        "Could not start Google sign-in: The default browser could not be started (No such file "
        "or directory).";
    EXPECT_EQ(StatusOf(Dialog), Line);
    // The failed start leaves a session that still has to stop. The line is compared before and
    // after this wait because the end of the session must not overwrite it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.SigningIn(); }, 20000));
    EXPECT_EQ(StatusOf(Dialog), Line);
    EXPECT_TRUE(Child<QPushButton>(Dialog, "SignInButton")->isEnabled());
    EXPECT_TRUE(Desk.Selections.empty());
    EXPECT_EQ(KeyringAccounts(), Before);
}

// Escape, the close button and Cancel while the browser is open stop the session first; the
// dialog closes once it has stopped, its listener closed, nothing stored.
TEST_F(SignInDialogs, ClosingDuringTheSignInStopsTheSessionFirst)
{
    // In the second entry close() returns false: the dialog refuses to close for the moment and
    // does so itself later.
    const std::vector<std::pair<const char *, std::function<void(QDialog &)>>> Ways = {
        {"Escape", [](QDialog &Dialog) { QTest::keyClick(&Dialog, Qt::Key_Escape); }},
        {"close button", [](QDialog &Dialog) { EXPECT_FALSE(Dialog.close()); }},
        {"Cancel",
         [](QDialog &Dialog) {
             QTest::mouseClick(Child<QPushButton>(Dialog, "CancelButton"), Qt::LeftButton);
         }},
    };
    SaveGoogleClientSecret(OAuth().GoogleClientId, OAuth().GoogleSecret);
    const std::set<std::string> Before = KeyringAccounts();
    for (const auto &[Name, Close] : Ways) {
        // Three ways with two dialogs each, so six rounds. The base class pointer lets the steps
        // below serve both dialogs.
        for (const bool Zoom : {false, true}) {
            SCOPED_TRACE(std::string(Name) + (Zoom ? " (Zoom)" : " (Google)"));
            std::unique_ptr<TSignInDialog> Dialog;
            if (Zoom) {
                auto *ZoomDialog = new TZoomDialog(nullptr, SettingsPath());
                // Without a valid client id the Zoom dialog refuses to start, and there would be
                // no session to stop.
                Child<QLineEdit>(*ZoomDialog, "ClientIdEdit")
                    ->setText(QString::fromStdString(OAuth().ZoomClientId));
                Dialog.reset(ZoomDialog);
            } else {
                Dialog = std::make_unique<TGoogleAddDialog>(nullptr, *Store, OAuth().GoogleClientId);
            }
            // Watches from before the close, to prove that the delayed closing rejects the dialog
            // once and not a second time when the session ends.
            QSignalSpy Rejected(Dialog.get(), &QDialog::rejected);
            Dialog->show();
            QTest::mouseClick(Child<QPushButton>(*Dialog, "SignInButton"), Qt::LeftButton);
            ASSERT_TRUE(Dialog->SigningIn()) << StatusOf(*Dialog);
            // Read while the session is running, for use after it has stopped.
            const uint16_t Port = Dialog->Session()->Port();
            Close(*Dialog);
            // Still visible directly after the request: closing is put off until the session has
            // stopped, and Cancel is disabled meanwhile.
            EXPECT_TRUE(Dialog->isVisible());
            EXPECT_EQ(StatusOf(*Dialog), "Cancelling sign-in...");
            EXPECT_FALSE(Child<QPushButton>(*Dialog, "CancelButton")->isEnabled());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog->isVisible(); }, 20000));
            EXPECT_EQ(Rejected.count(), 1);
            EXPECT_FALSE(Dialog->SigningIn());
            // A connection to the port must now fail, which shows that the listener is closed and
            // not just ignored.
            EXPECT_THROW(RawLoopbackExchange(Port, "GET / HTTP/1.1\r\n\r\n"), std::runtime_error);
            std::filesystem::remove(Recorded);
        }
    }
    EXPECT_EQ(KeyringAccounts(), Before);
    EXPECT_FALSE(ReadZoomConnected(TIniFile(SettingsPath())));

    // A dialog destroyed during the sign-in or on top of its own selection leaves nothing behind.
    TModalDesk Desk;
    auto *Gone = new TGoogleAddDialog(nullptr, *Store, OAuth().GoogleClientId);
    Gone->show();
    QTest::mouseClick(Child<QPushButton>(*Gone, "SignInButton"), Qt::LeftButton);
    ASSERT_TRUE(Gone->SigningIn());
    // Deleted in the middle of the sign-in, with no close request before it, so the destructor
    // alone has to end the session.
    delete Gone;
    std::filesystem::remove(Recorded);
    // QPointer turns null when the dialog is destroyed, which lets the test see a deletion that
    // happens inside the answer.
    QPointer<TGoogleAddDialog> Owner = new TGoogleAddDialog(nullptr, *Store, OAuth().GoogleClientId);
    Desk.OnSelection = [&Owner](TGoogleCalendarSelectionDialog &) { delete Owner.data(); };
    Owner->show();
    SignIn(*Owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Owner.isNull(); }, 20000));
    EXPECT_EQ(Desk.Selections.size(), 1u);
    EXPECT_TRUE(Store->RemoteCalendars().empty());
    EXPECT_EQ(KeyringAccounts(), Before);
}

TEST_F(SignInDialogs, ZoomConnectsAndItsTokenCreatesAMeeting)
{
    {
        // The inner scope ends this TIniFile before the dialog opens the same settings file.
        TIniFile Ini(SettingsPath());
        WriteZoomClientId(Ini, "SavedClient1");
    }
    TZoomDialog Dialog(nullptr, SettingsPath());
    EXPECT_EQ(Dialog.windowTitle().toStdString(), "Connect Zoom");
    EXPECT_EQ(Dialog.size(), QSize(510, 255));
    auto *Edit = Child<QLineEdit>(Dialog, "ClientIdEdit");
    EXPECT_EQ(Edit->text().toStdString(), "SavedClient1");
    EXPECT_EQ(Edit->geometry(), QRect(20, 82, 470, 28));
    Dialog.show();
    // Focus belongs to the active window, and showing a window offscreen need not make it active,
    // so it is activated explicitly.
    QApplication::setActiveWindow(&Dialog);
    EXPECT_EQ(QApplication::focusWidget(), Edit); // what the user types goes into the client id

    // Too short: refused before any listener opens.
    Edit->setText(QStringLiteral("Short77"));
    QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
    EXPECT_EQ(StatusOf(Dialog), "Could not start Zoom sign-in: Enter the Zoom public client ID.");
    EXPECT_FALSE(Dialog.SigningIn());

    // The blanks around the id must not matter: the sign-in starts, and the settings later hold
    // the id without them.
    Edit->setText(QString::fromStdString("  " + OAuth().ZoomClientId + " "));
    QTest::mouseClick(Child<QPushButton>(Dialog, "SignInButton"), Qt::LeftButton);
    ASSERT_TRUE(Dialog.SigningIn()) << StatusOf(Dialog);
    EXPECT_EQ(StatusOf(Dialog), "Waiting for Zoom sign-in in your browser...");
    EXPECT_FALSE(Edit->isEnabled());
    Browse();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog.SigningIn(); }, 60000));
    ASSERT_EQ(Dialog.result(), QDialog::Accepted) << StatusOf(Dialog);

    // Opened after the sign-in, so it reads what the dialog wrote.
    const TIniFile Ini(SettingsPath());
    EXPECT_EQ(ReadZoomClientId(Ini), OAuth().ZoomClientId);
    EXPECT_TRUE(ReadZoomConnected(Ini));
    const std::string Stored = LoadCalendarPassword(ZoomKeyringAccount);
    EXPECT_EQ(Stored, OAuth().LastRefreshToken("Zoom"));

    // What the event editor does with it: renew, store the rotated token, create the meeting.
    Google->Server().On(
        "POST", "https://api.zoom.us/v2/users/me/meetings", [this](const TFixtureRequest &Request) {
            // The meeting is created only for a bearer token the fixture accepts for Zoom, so a
            // success below also proves that the renewal gave a usable access token.
            if (!OAuth().AcceptsBearer(Request, "Zoom"))
                return TFixtureReply{401, {}, "{}"};
            return TFixtureReply{201,
                                 {{"Content-Type", "application/json"}},
                                 R"({"id":98765432101,"join_url":"https://us05web.zoom.us/j/98765432101"})"};
        });
    std::string Rotated;
    // Returns the access token and puts the new refresh token in Rotated. That one has to be
    // saved, since it takes the place of the one in Stored.
    const std::string Access = ZoomRefreshAccessToken(ReadZoomClientId(Ini), Stored, Rotated);
    SaveCalendarPassword(ZoomKeyringAccount, Rotated);
    const TZoomMeeting Meeting = ZoomCreateMeeting(Access, "Review", EncodeDate(2025, 3, 4), 540, 585);
    // The reply carries the id as a JSON number above 4294967295, so it does not fit in 32 bits.
    // The text must come out with all its digits.
    EXPECT_EQ(Meeting.Id, "98765432101");
    EXPECT_EQ(Meeting.JoinUrl, "https://us05web.zoom.us/j/98765432101");
    EXPECT_EQ(LoadCalendarPassword(ZoomKeyringAccount), OAuth().LastRefreshToken("Zoom"));
    EXPECT_NE(LoadCalendarPassword(ZoomKeyringAccount), Stored);
}

TEST_F(SignInDialogs, TheSelectionShowsItsEntriesAndAnswersForEachIndex)
{
    // Three names but two flags, so the last entry has no flag of its own.
    TGoogleCalendarSelectionDialog Selection(nullptr, {"A", "B", "C"}, {false, true});
    EXPECT_EQ(Selection.windowTitle().toStdString(), "Choose Google calendars");
    EXPECT_EQ(Selection.minimumSize(), QSize(460, 280));
    EXPECT_EQ(Selection.Count(), 3);
    EXPECT_FALSE(Selection.IsSelected(0));
    EXPECT_TRUE(Selection.IsSelected(1));
    EXPECT_TRUE(Selection.IsSelected(2)); // past the end of Checked: checked
    // Indexes outside 0 to 2 answer false and do not fail.
    EXPECT_FALSE(Selection.IsSelected(-1));
    EXPECT_FALSE(Selection.IsSelected(3));
    QTest::mouseClick(Child<QPushButton>(Selection, "ClearAllButton"), Qt::LeftButton);
    // Entry 0 was unchecked from the start, so the other two are what shows that the button
    // worked.
    EXPECT_FALSE(Selection.IsSelected(1) || Selection.IsSelected(2));
    QTest::mouseClick(Child<QPushButton>(Selection, "SelectAllButton"), Qt::LeftButton);
    EXPECT_TRUE(Selection.IsSelected(0) && Selection.IsSelected(1) && Selection.IsSelected(2));
    EXPECT_TRUE(Child<QPushButton>(Selection, "ContinueButton")->isDefault());
}

} // namespace
