// The event editor against real peers: a new event with a Zoom meeting created in the editor and
// saved to a real Radicale over TLS (read back by the synchronisation thread), and the guard
// against duplicate meetings when the meeting request or the calendar write has an uncertain
// outcome, against the Zoom fixture. A private keyring holds the Zoom refresh token.
#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uCalendarViewModalScript.h"
#include "uFixtureServer.h"
#include "uGuid.h"
#include "uKeyringHarness.h"
#include "uOAuthFixture.h"
#include "uPaths.h"
#include "uRadicaleServer.h"
#include "uSettings.h"
#include "uTestFolder.h"
#include "uTestTransport.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

const std::string User = "ann@example.org";
const std::string Password = "ann-app-password";
// None of the tests enters a date in the editor; SetUp puts the view on this day and the new event
// takes its date from there.
const TDateTime Day = EncodeDate(2030, 3, 5);
// The id does not fit in 32 bits (the limit is 4294967295), and the tests expect it whole in the
// notices. The join link has to turn up in the saved description.
const std::string MeetingReply =
    R"({"id":85746065432,"topic":"Review","join_url":"https://us05web.zoom.us/j/85746065432?pwd=abc"})";

// Keeps one keyring alive for the whole test run: googletest calls SetUp before the first test and
// TearDown after the last.
class TKeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Keyring = std::make_unique<TKeyringHarness>(); }
    void TearDown() override { Keyring.reset(); }

private:
    std::unique_ptr<TKeyringHarness> Keyring;
};
// Registered during static initialisation, so it is in place before the tests run. googletest
// takes ownership of the object, so nothing here deletes it.
const auto *const Keyring = ::testing::AddGlobalTestEnvironment(new TKeyringEnvironment);

// Recognises the editor by a child with this object name, which tells it apart from the message
// box that follows in some scripts.
bool IsEditor(QWidget *W) { return W->findChild<QLineEdit *>(QStringLiteral("EventTitle")) != nullptr; }
// Dereferences the label straight away, so it is for windows that IsEditor has accepted.
QString ErrorText(QWidget *D) { return D->findChild<QLabel *>(QStringLiteral("EventError"))->text(); }

// The editor is shown again with this error.
std::function<bool(QWidget *)> EditorShowing(const QString &Error)
{
    // Error is copied into the lambda because the predicate outlives this call. IsEditor comes
    // first so that ErrorText is not run on another kind of window. Matching the exact text tells
    // a reshown editor from its first showing.
    return [Error](QWidget *W) { return IsEditor(W) && ErrorText(W) == Error; };
}

void Press(QWidget *D, const char *Button) { D->findChild<QPushButton *>(QString::fromLatin1(Button))->click(); }

// The user fills in a new event with a Zoom meeting.
void FillZoomEvent(QWidget *D)
{
    // The spaces are there to be trimmed: the event read back from the server is expected to be
    // called "Review".
    D->findChild<QLineEdit *>(QStringLiteral("EventTitle"))->setText(QStringLiteral(" Review "));
    D->findChild<QComboBox *>(QStringLiteral("EventStart"))->setCurrentText(QStringLiteral("2:00 PM"));
    D->findChild<QComboBox *>(QStringLiteral("EventEnd"))->setCurrentText(QStringLiteral("3:00 PM"));
    auto *Zoom = D->findChild<QCheckBox *>(QStringLiteral("AddZoomMeeting"));
    // SetUp has already stored the Zoom connection, so the box has to be available for a new
    // event.
    EXPECT_TRUE(Zoom->isEnabled());
    Zoom->setChecked(true);
    // Saving comes last, since the checks run on what the controls hold at the click.
    Press(D, "SaveEvent");
}

// One Radicale server is shared by the suite, while each test gets its own folder, Zoom fixture,
// cache and view. Tests that write successfully to the server need a calendar of their own to keep
// their counts right.
class EventEditorServers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TRadicaleSetup Setup;
        Setup.Users = {{User, Password}};
        // Makes c0 to c3. A test that counts what it reads back relies on no other test writing to
        // its calendar.
        for (int i = 0; i < 4; ++i)
            Setup.Calendars.push_back({User, "c" + std::to_string(i), "", "", "VEVENT", {}});
        Radicale = std::make_unique<TRadicaleServer>(Setup);
    }
    static void TearDownTestSuite() { Radicale.reset(); }

    void SetUp() override
    {
        // Has to be set before the configuration folder is asked for. The assertion after it stops
        // the test before any settings are written outside the temporary folder.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Folder.File("config")));
        ASSERT_EQ(QuilloraConfigDir(), Folder.File("config/quillora/"));
        QDir().mkpath(QString::fromStdString(QuilloraConfigDir()));
        {
            TIniFile Ini(SettingsPath());
            WriteZoomConnected(Ini, true);
            WriteZoomClientId(Ini, Zoom.ZoomClientId);
        }
        // Stored under the same key that the first test reads back to see that the rotated token
        // was kept.
        SaveCalendarPassword("zoom-oauth", Zoom.IssueRefreshToken("Zoom"));
        Zoom.Server().On("POST", "https://api.zoom.us/v2/users/me/meetings", [this](const TFixtureRequest &Request) {
            // Counted before the outcome is decided, so Meetings is the number of requests that
            // arrived, including refused and failed ones.
            ++Meetings;
            if (!Zoom.AcceptsBearer(Request, "Zoom"))
                return TFixtureReply{401, {}, "{}"};
            // A gateway error leaves it open whether the meeting was made, which is the uncertain
            // case the editor has to guard against.
            if (MeetingFails)
                return TFixtureReply{502, {}, "Bad gateway"};
            return TFixtureReply{201, {{"Content-Type", "application/json"}}, MeetingReply};
        });
        Store = std::make_unique<TZarvoCalendarStore>(Folder.File("zarvo-calendar.sqlite3"));
        View.RestoreView(cvCustom, Day, 7);
        View.AttachStore(Store.get());
    }

    // Registers a CalDAV calendar at Url and returns its id.
    std::string Register(const std::string &Url)
    {
        // The password is filed under the account id, not the calendar id, so both calls below
        // must use the same Account.
        const std::string Account = *NewBracedGuid();
        const std::string Id = "caldav-" + *NewBracedGuid();
        Store->AddRemoteCalendars(Account, User, {{Id, "Work", Url}});
        SaveCalendarPassword(Account, Password);
        return Id;
    }

    TTestFolder Folder{"quillora-editor-servers"};
    TOAuthFixture Zoom;
    // Takes its port from Zoom, so it has to be declared after it.
    TProviderRouting Routing{Zoom.Port()};
    // Atomic because the request handler may run on another thread than the test that reads the
    // count.
    std::atomic<int> Meetings = 0;
    std::atomic<bool> MeetingFails = false;
    std::unique_ptr<TZarvoCalendarStore> Store;
    // Declared after Store, so it is destroyed first and does not outlive the store attached to
    // it.
    TZarvoCalendarView View;
    static inline std::unique_ptr<TRadicaleServer> Radicale;
};

} // namespace

TEST_F(EventEditorServers, ANewEventWithItsZoomMeetingReachesRadicale)
{
    const std::string Id = Register(Radicale->CalendarUrl(User, "c0"));
    int Written = 0;
    QObject::connect(&View, &TZarvoCalendarView::OnCalendarWritten, [&] { ++Written; });
    // The script must exist before ShowEventEditor, which returns only once the dialog is
    // finished.
    TModalScript Script({{IsEditor, FillZoomEvent}});
    EXPECT_TRUE(View.ShowEventEditor(TZarvoEvent(), true, false, false));
    EXPECT_TRUE(Script.Finished());
    EXPECT_EQ(Meetings, 1);
    EXPECT_EQ(Written, 1);
    EXPECT_EQ(Zoom.Violations(), std::vector<std::string>{});
    EXPECT_EQ(LoadCalendarPassword("zoom-oauth"), Zoom.LastRefreshToken("Zoom")); // the rotated one is kept

    // Reads the calendar back from the server, independently of what the editor believes it saved.
    // The range reaches a week to either side of Day, and WaitFor has to come before the results
    // are read.
    TCalDAVSyncThread Sync(Store->RemoteCalendars(), QuilloraNativeLibDir(), Day - 7, Day + 7);
    Sync.Start();
    Sync.WaitFor();
    ASSERT_EQ(Sync.Results().size(), 1u);
    const TCalendarSyncResult &Result = Sync.Results()[0];
    ASSERT_EQ(Result.Error, "");
    ASSERT_EQ(Result.CalendarId, Id);
    ASSERT_EQ(Result.Occurrences.size(), 1u);
    EXPECT_EQ(Result.Occurrences[0].Title.str(), "Review");
    EXPECT_EQ(Result.Occurrences[0].Description.str(),
              "Join Zoom Meeting: https://us05web.zoom.us/j/85746065432?pwd=abc");
}

TEST_F(EventEditorServers, AnUncertainCalendarSaveNeverCreatesASecondMeeting)
{
    Register(Radicale->CalendarUrl(User, "missing")); // the write fails after the meeting exists
    QString Notice;
    const QString Uncertain =
        QStringLiteral("Calendar save uncertain. Check the calendar and Zoom meeting 85746065432 before retrying.");
    const QString Blocked =
        QStringLiteral("The calendar may have saved the event. Check the calendar and Zoom before retrying.");
    // The first save creates the meeting and then fails to write the event. The second press is
    // stopped by the checks before any request goes out, which is why Meetings stays at 1.
    // Cancelling then brings up the notice about the meeting left behind.
    TModalScript Script({{IsEditor, FillZoomEvent},
                         {EditorShowing(Uncertain), [](QWidget *D) { Press(D, "SaveEvent"); }},
                         {EditorShowing(Blocked), [](QWidget *D) { Press(D, "CancelEvent"); }},
                         MessageBoxStep(Notice)});
    EXPECT_FALSE(View.ShowEventEditor(TZarvoEvent(), true, false, false));
    EXPECT_TRUE(Script.Finished());
    EXPECT_EQ(Meetings, 1);
    EXPECT_EQ(Notice, QStringLiteral("Zoom meeting 85746065432 was created. The calendar save may also have "
                                     "succeeded. Check both before retrying or cancelling the meeting."));
}

TEST_F(EventEditorServers, AnUncertainMeetingRequestBlocksEverySaveOfThatEditor)
{
    Register(Radicale->CalendarUrl(User, "c1"));
    MeetingFails = true;
    QString Notice;
    const QString Uncertain = QStringLiteral("Zoom may have created the meeting. Check Zoom before starting again.");
    const QString Blocked = QStringLiteral(
        "Zoom may have created the meeting. Check Zoom before starting a new event to avoid duplicates.");
    // Here the meeting request itself fails, so no id is known and the notice names none. The
    // second save is refused before the calendar is written.
    TModalScript Script({{IsEditor, FillZoomEvent},
                         {EditorShowing(Uncertain),
                          [](QWidget *D) {
                              // Even without Zoom the editor refuses: the meeting may exist.
                              D->findChild<QCheckBox *>(QStringLiteral("AddZoomMeeting"))->setChecked(false);
                              Press(D, "SaveEvent");
                          }},
                         {EditorShowing(Blocked), [](QWidget *D) { Press(D, "CancelEvent"); }},
                         MessageBoxStep(Notice)});
    EXPECT_FALSE(View.ShowEventEditor(TZarvoEvent(), true, false, false));
    EXPECT_TRUE(Script.Finished());
    // Save was pressed twice, but only the first press sent a request.
    EXPECT_EQ(Meetings, 1);
    EXPECT_EQ(Notice, QStringLiteral("Zoom may have created the meeting. Check your Zoom account before retrying."));
    // The event must not have reached the local cache either.
    EXPECT_TRUE(Store->EventsForRange(Day - 7, Day + 7, false, false).empty());
}
