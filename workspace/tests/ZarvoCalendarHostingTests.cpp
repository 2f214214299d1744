// The calendar inside the main window on the offscreen platform, over a real cache file and a
// private keyring: the settings section's body and its geometry, removing calendars (with the
// account's keyring item), the welcome panel, switching the calendar on and off, retention and
// dark mode. No synchronisation thread runs here: the window's timer is stopped.

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "uAccountRow.h"
#include "uCalDAVCredentials.h"
#include "uCurlRuntime.h"
#include "uKeyringHarness.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uTestFolder.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarHosting.h"
#include "uZarvoCalendarView.h"
#include "uZarvoCalendarViewWidgets.h"
#include "uZarvoWelcomePanel.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{
// The prefix and the braced identifier together form a calendar's id. Zoho carries the caldav
// prefix like the generic ones, so the id alone does not decide which buttons a row gets; the kind
// passed to Remote does.
const std::string Work = "caldav-{00000000-0000-4000-8000-0000000000a1}";
const std::string Team = "caldav-{00000000-0000-4000-8000-0000000000a2}";
const std::string Family = "caldav-{00000000-0000-4000-8000-0000000000b1}";
const std::string Gmail = "google-{00000000-0000-4000-8000-0000000000c1}";
const std::string Zoho = "caldav-{00000000-0000-4000-8000-0000000000d1}";
// Never registered through AddRemoteCalendars: SeedLocal inserts it straight into the table, so it
// belongs to no account.
const std::string Local = "local-{00000000-0000-4000-8000-0000000000e1}";
// An account's id is also the name under which its password is saved in the keyring, so a test
// seeds both with the same constant.
const std::string AccountA = "{00000000-0000-4000-8000-00000000000a}";
const std::string AccountB = "{00000000-0000-4000-8000-00000000000b}";

// The order of calls matters: settings, cache and keyring are prepared first, Open then builds the
// window over them, and ShowSection and RowIndex need that window. Row numbers hold only until the
// section is rebuilt, so tests look them up again by id.
class ZarvoHostingTest : public testing::Test
{
protected:
    TTestFolder Folder{"quillora-hosting"};
    std::unique_ptr<TContainerForm> Form;

    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", Folder.Path().c_str(), 1);
        // SQLite creates a missing database file but not a missing folder, and Seed and SeedLocal
        // both run before any window exists.
        fs::create_directories(Config());
    }
    void TearDown() override
    {
        // The window goes first, while the variable still names the folder and the folder still
        // exists; Folder itself is destroyed only with the fixture.
        Form.reset();
        ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string Config() const { return Folder.Path() + "/quillora/"; }
    std::string Ini() const { return Config() + "preferences.ini"; }
    std::string StoreFile() const { return Config() + "zarvo-calendar.sqlite3"; }
    // Reads the file rather than the window's fields, so a check proves that the setting was
    // written. An absent key comes back as "<missing>", which differs from a stored "0".
    std::string Value(const std::string &Key) const { return IniValue(Ini(), "zarvo-calendar", Key); }

    void Enable(bool Enabled) const { TIniFile(Ini()).WriteBool("zarvo-calendar", "enabled", Enabled); }

    // Registers calendars before the window opens the cache.
    void Seed(const std::function<void(TZarvoCalendarStore &)> &Fill) const
    {
        // Local to this call, so the seeding store is already destroyed when Open builds the
        // window with its own.
        TZarvoCalendarStore Store(StoreFile());
        Fill(Store);
    }
    // A local calendar, with a colour text the store's own writer would refuse.
    void SeedLocal(const std::string &Name, const std::string &Color) const
    {
        sqlite3 *Db = nullptr;
        // A failed ASSERT returns from this helper only, and the calling test goes on.
        ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &Db), SQLITE_OK);
        // The table must already exist, so Seed has to run first: opening a new file here would
        // give an empty database. Name and Color are pasted between quotes and must not contain a
        // single quote themselves.
        const std::string Sql = "INSERT INTO calendars(id,name,color,visible,is_sample) VALUES('" + Local +
                                "','" + Name + "','" + Color + "',1,1)";
        // EXPECT rather than ASSERT, so that the connection is closed even when the insert fails.
        EXPECT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(Db);
    }

    TZarvoCalendarHosting &Open()
    {
        Form = std::make_unique<TContainerForm>();
        // Stopped before the first processEvents, so that no tick can be delivered while the
        // window comes up.
        Form->MainTimer->stop();
        Form->resize(1200, 800);
        Form->show();
        // Lets the pending show and resize events take effect before a test reads positions or
        // visibility.
        QApplication::processEvents();
        // The reference is good only while Form lives, that is until TearDown or another Open.
        return *Form->Calendar;
    }

    // Shows the calendar section as its navigation link does.
    TZarvoCalendarHosting &ShowSection()
    {
        TZarvoCalendarHosting &Hosting = *Form->Calendar;
        Hosting.AddFirstCalendar();
        QApplication::processEvents();
        return Hosting;
    }

    // The index serves all the section's parallel lists: SettingsCalendars, CalendarRows,
    // RemoveButtons, ContactChecks, ColorButtons and RenameButtons. It is -1 for an unknown id,
    // which must not be used as a subscript.
    int RowIndex(const std::string &Id) const
    {
        const TZarvoCalendarInfos &Rows = Form->Calendar->SettingsCalendars;
        for (std::size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i].Id == Id)
                return static_cast<int>(i);
        return -1;
    }

    // Widens or narrows the window until the options box's client area is Width wide.
    void SetOptionsWidth(int Width)
    {
        // One resize may not be enough: a new width changes the body's height, which can bring or
        // remove the vertical scroll bar and so alter the viewport again. Hence up to four
        // corrections, each from a fresh measurement.
        for (int Attempt = 0; Attempt < 4; ++Attempt) {
            const int Now = Form->CalendarOptionsBox->viewport()->width();
            if (Now == Width)
                return;
            // The window changes by the difference still missing. With a window of 1200 and a
            // viewport of 960, asking for 800 gives 1200 + 800 - 960 = 1040.
            Form->resize(Form->width() + Width - Now, Form->height());
            QApplication::processEvents();
        }
        ASSERT_EQ(Form->CalendarOptionsBox->viewport()->width(), Width);
    }
};

// Support stands last here so that it can be left out, but before Kind in the structure; the
// return statement swaps the two.
TNewRemoteCalendar Remote(const std::string &Id, const std::string &Name, const std::string &Url,
                          TCalDAVProviderKind Kind, TInvitationSupport Support = isUnknown)
{
    return {Id, Name, Url, Support, Kind};
}

// One calendar of each sort is seeded, and each row is then compared with what its sort should
// offer. The local one has to be inserted after Seed, which creates the table.
TEST_F(ZarvoHostingTest, SectionBuildsOneRowPerCalendarWithTheActionsItsKindAllows)
{
    Enable(true);
    Seed([](TZarvoCalendarStore &Store) {
        Store.AddRemoteCalendars(
            AccountA, "ann@example.com",
            {Remote(Work, "Work", "https://dav.example/work/", ckGeneric, isNotAdvertised),
             Remote(Zoho, "Zoho team", "https://calendar.zoho.com/caldav/x/", ckZoho)});
        Store.AddRemoteCalendars(AccountB, "ann@gmail.example",
                                 {Remote(Gmail, "Gmail", "primary", ckLegacy)});
    });
    SeedLocal("Personal", "#zz0000");
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    SaveShot(*Form, "calendar-settings-section");

    ASSERT_EQ(Hosting.SettingsCalendars.size(), 4u);
    EXPECT_EQ(Hosting.CalendarRows.size(), 4u);
    EXPECT_TRUE(Form->CalendarSettingsPanel->isVisible());
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->SettingsSheet);
    struct TCase {
        std::string Id;
        bool Remove;
        bool Contact;
        const char *Subtitle;
    };
    // Work is the only one seeded with isNotAdvertised, so only it has a subtitle. The contact
    // check goes to the Zoho and legacy kinds, and the local calendar has no remove button.
    const TCase Cases[] = {
        {Local, false, false, ""},
        {Work, true, false, "Invitations not advertised"},
        {Zoho, true, true, ""},
        {Gmail, true, true, ""},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Id);
        const int i = RowIndex(Case.Id);
        // Stops the test before a negative index reaches the lists below.
        ASSERT_GE(i, 0);
        TAccountRow *Row = Hosting.CalendarRows[i];
        ASSERT_NE(Row, nullptr);
        EXPECT_TRUE(Row->CheckMode);
        EXPECT_TRUE(Row->Checked);
        EXPECT_EQ(Row->Tag, i);
        EXPECT_EQ(Row->text().toStdString(), Hosting.SettingsCalendars[i].Name);
        EXPECT_EQ(Row->Subtitle, Case.Subtitle);
        // The list has an entry for every row, null where the action is not offered, so that one
        // index fits all the lists.
        EXPECT_EQ(Hosting.RemoveButtons[i] != nullptr, Case.Remove);
        EXPECT_EQ(Hosting.ContactChecks[i] != nullptr, Case.Contact);
        EXPECT_NE(Hosting.ColorButtons[i], nullptr);
        EXPECT_NE(Hosting.RenameButtons[i], nullptr);
    }
    // The swatch survives a colour text that is not hexadecimal. 52 is 0x34, the same red as in
    // the colour of Work below, while green and blue are the 00 and 00 of the text.
    EXPECT_EQ(Hosting.CalendarRows[RowIndex(Local)]->SwatchColor, QColor(52, 0, 0));
    // Work was registered without a colour, so this is the one it gets by default.
    EXPECT_EQ(Hosting.CalendarRows[RowIndex(Work)]->SwatchColor, QColor(0x34, 0x88, 0xd8));
    // The store's order: by name.
    EXPECT_EQ(Hosting.SettingsCalendars[0].Name, "Gmail");
    ASSERT_EQ(Hosting.ProviderCards.size(), 7u);
    EXPECT_EQ(Hosting.ProviderCards[2]->text(), QStringLiteral("Outlook.com"));
    EXPECT_EQ(Hosting.ZoomButton->text(), QStringLiteral("Connect Zoom (beta)"));
    EXPECT_TRUE(Hosting.ZoomRemoveButton->isHidden());
    // With remote calendars the calendar page shows the view.
    EXPECT_TRUE(Form->WelcomePanel->isHidden());
    // The settings sheet is the current page, so isVisible would be false for both widgets of the
    // calendar page. isHidden reports the widget's own state whatever page is in front.
    EXPECT_FALSE(Form->CalendarView->isHidden());
}

// The positions below the cards depend on how many rows the seven cards fill, and everything
// further down moves with them.
TEST_F(ZarvoHostingTest, BodyStandsInOneColumnAt400PixelsAndFourAt800)
{
    Enable(true);
    Seed([](TZarvoCalendarStore &Store) {
        Store.AddRemoteCalendars(AccountA, "ann",
                                 {Remote(Work, "Work", "https://dav.example/work/", ckGeneric),
                                  Remote(Team, "Team", "https://dav.example/team/", ckGeneric)});
    });
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    struct TCase {
        int Width;
        int Columns;
        int RefreshTop;
        int FirstRowTop;
        int RowWidth;
    };
    // Card rows start at 200 and follow every 122 pixels, each 108 high. Four columns give two
    // rows, ending at 322 + 108 = 430, and the button stands 18 lower at 448. One column gives
    // seven rows, the last at 200 + 6 * 122 = 932, ending at 1040, so the button is at 1058. The
    // first calendar row is 74 below the button in both cases.
    for (const TCase &Case : {TCase{800, 4, 448, 522, 374}, TCase{400, 1, 1058, 1132, 190}}) {
        SCOPED_TRACE(Case.Width);
        SetOptionsWidth(Case.Width);
        EXPECT_EQ(Hosting.RefreshCalendarsButton->y(), Case.RefreshTop);
        EXPECT_EQ(Hosting.CalendarsLabel->y(), Case.RefreshTop + 40);
        EXPECT_EQ(Hosting.CalendarRows[0]->geometry(), QRect(26, Case.FirstRowTop, Case.RowWidth, 56));
        EXPECT_EQ(Hosting.CalendarRows[1]->y(), Case.FirstRowTop + 92);
        // The buttons follow the row's width: x is 374 + 246 = 620 in the wide body and 190 + 246
        // = 436 in the narrow one. The 12 centres a 32 high button in a 56 high row.
        EXPECT_EQ(Hosting.RemoveButtons[1]->geometry(),
                  QRect(Case.RowWidth + 246, Case.FirstRowTop + 12 + 92, 90, 32));
        // Two calendars at 92 pixels each, then a gap of 8: 522 + 192 = 714 when wide, 1132 + 192
        // = 1324 when narrow.
        EXPECT_EQ(Hosting.CalendarStatusLabel->y(), Case.FirstRowTop + 2 * 92 + 8);
        // The last card of the first row; the next one in the list must wrap to the left edge of
        // the second row. With one column these are cards 0 and 1.
        EXPECT_EQ(Hosting.ProviderCards[Case.Columns - 1]->y(), 200);
        EXPECT_EQ(Hosting.ProviderCards[Case.Columns]->geometry(), QRect(26, 322, 174, 108));
        // The scroll range reaches the status line.
        EXPECT_GE(Hosting.OptionsContent->height(), Case.FirstRowTop + 2 * 92 + 8 + 40);
    }
}

// Account A has two calendars and account B one, so removing one from each shows both outcomes: a
// password is kept while its account still has a calendar and deleted with the last one.
TEST_F(ZarvoHostingTest, RemovingAnAccountsLastCalendarDeletesItsPasswordOnly)
{
    Enable(true);
    Seed([](TZarvoCalendarStore &Store) {
        Store.AddRemoteCalendars(AccountA, "ann",
                                 {Remote(Work, "Work", "https://dav.example/work/", ckGeneric),
                                  Remote(Team, "Team", "https://dav.example/team/", ckGeneric)});
        Store.AddRemoteCalendars(AccountB, "ann",
                                 {Remote(Family, "Family", "https://dav.example/family/", ckGeneric)});
    });
    SaveCalendarPassword(AccountA, "password-a");
    SaveCalendarPassword(AccountB, "password-b");
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    // As after a synchronisation of the range shown: only the removal asks for another.
    Form->CalendarView->VisibleDateRange(Hosting.Sync.SyncedRangeStart, Hosting.Sync.SyncedRangeEnd);
    // Cleared after the section was opened, so that a request seen later comes from the removal.
    Hosting.Sync.CalendarSyncRequested = false;

    // The first answer is No: nothing changes.
    TDialogScript Dialogs;
    // Answers are used in the order queued: No and then Yes for Work, Yes for Family. Done at the
    // end checks that all three were asked for.
    Dialogs.Message(QMessageBox::No).Message(QMessageBox::Yes).Message(QMessageBox::Yes);
    // A QPointer turns null when its object is destroyed, which lets the test tell a button
    // waiting for deletion from one already gone.
    QPointer<QPushButton> Clicked = Hosting.RemoveButtons[RowIndex(Work)].data();
    Clicked->click();
    EXPECT_EQ(Hosting.SettingsCalendars.size(), 3u);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0],
              "Remove \"Work\" from ZarvoCalendar? This does not delete it from the calendar server.");

    Clicked->click();
    // The body was rebuilt from this button's own click: it goes once the click has returned.
    EXPECT_FALSE(Clicked.isNull());
    EXPECT_FALSE(Clicked->isVisible());
    // The tests run without exec(), so deferred deletions have to be delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Clicked.isNull());
    EXPECT_EQ(Hosting.SettingsCalendars.size(), 2u);
    EXPECT_EQ(RowIndex(Work), -1);
    EXPECT_TRUE(Hosting.Sync.CalendarSyncRequested);
    EXPECT_TRUE(Hosting.Sync.TaskSyncRequested);
    EXPECT_EQ(Hosting.Sync.TaskRequestGeneration, 1);
    EXPECT_EQ(LoadCalendarPassword(AccountA), "password-a") << "the account still has a calendar";

    // The index is looked up anew, because removing Work rebuilt the lists. Family was the only
    // calendar of account B.
    Hosting.RemoveButtons[RowIndex(Family)]->click();
    EXPECT_EQ(Hosting.SettingsCalendars.size(), 1u);
    // Loading throws when the item is not there, so the exception is the proof of deletion.
    EXPECT_THROW(LoadCalendarPassword(AccountB), ECalendarCredentials);
    EXPECT_EQ(LoadCalendarPassword(AccountA), "password-a");
    EXPECT_TRUE(Dialogs.Done());
    EXPECT_TRUE(Dialogs.Unexpected.empty());
    // The store is asked as well, since SettingsCalendars is only the section's list.
    EXPECT_EQ(Form->Store->RemoteCalendars().size(), 1u);
}

TEST_F(ZarvoHostingTest, CalendarRowsShowHideRecolourAndRenameThroughTheView)
{
    Enable(true);
    // Written before the window opens, so that the limit of three panes already applies when the
    // view loads four visible calendars.
    TIniFile(Ini()).WriteBool("zarvo-calendar", "overlay", false);
    Seed([](TZarvoCalendarStore &Store) {
        Store.AddRemoteCalendars(AccountA, "ann",
                                 {Remote(Work, "Work", "https://dav.example/work/", ckGeneric),
                                  Remote(Team, "Team", "https://dav.example/team/", ckGeneric)});
        Store.AddRemoteCalendars(AccountB, "ann",
                                 {Remote(Family, "Family", "https://dav.example/family/", ckGeneric),
                                  Remote(Zoho, "Zoho team", "https://calendar.zoho.com/caldav/x/", ckZoho)});
    });
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    // Asks the store, not the section's list, so it shows what was saved. An id that is not found
    // also gives false.
    const auto Visible = [&](const std::string &Id) {
        for (const TZarvoCalendarInfo &Info : Form->Store->Calendars())
            if (Info.Id == Id)
                return Info.Visible;
        return false;
    };
    // Overlay off: the view kept three of the four.
    std::string Hidden;
    // Which calendar was left out is looked up instead of assumed, so the test does not depend on
    // the view's choice.
    for (const TZarvoCalendarInfo &Info : Hosting.SettingsCalendars)
        if (!Info.Visible)
            Hidden = Info.Id;
    ASSERT_FALSE(Hidden.empty());
    ASSERT_EQ(Form->CalendarView->Panes().size(), 3u);

    TDialogScript Dialogs;
    // The message answers the refused click just below; the input waits in the script until the
    // rename dialog further down.
    Dialogs.Message().Input("Aardvark");
    // A fourth calendar is refused while three are shown, and both the store and the row's check
    // mark must stay as they were.
    Hosting.CalendarRows[RowIndex(Hidden)]->click();
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0],
              "Up to three calendars can be shown side by side. Deselect one or turn on Overlay calendars.");
    EXPECT_FALSE(Visible(Hidden));
    EXPECT_FALSE(Hosting.CalendarRows[RowIndex(Hidden)]->Checked);

    // Hiding one makes room.
    const std::string Shown = Hidden == Work ? Team : Work;
    // With a single calendar hidden, whichever of Work and Team is not that one must be visible,
    // so this click hides it.
    Hosting.CalendarRows[RowIndex(Shown)]->click();
    EXPECT_FALSE(Visible(Shown));
    EXPECT_FALSE(Hosting.CalendarRows[RowIndex(Shown)]->Checked);
    Hosting.CalendarRows[RowIndex(Hidden)]->click();
    EXPECT_TRUE(Visible(Hidden));
    EXPECT_TRUE(Hosting.CalendarRows[RowIndex(Hidden)]->Checked);

    // Rename through the view's dialog; the section is rebuilt once the click has returned.
    QPointer<QPushButton> Rename = Hosting.RenameButtons[RowIndex(Family)].data();
    Rename->click();
    EXPECT_EQ(Dialogs.Prompts, (std::vector<std::string>{"Calendar name:"}));
    EXPECT_EQ(Dialogs.InitialTexts, (std::vector<std::string>{"Family"}));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Rename.isNull());
    // "Aardvark" sorts first by name, where Family stood as well, so index 0 is right after the
    // rebuild.
    EXPECT_EQ(Hosting.SettingsCalendars[0].Name, "Aardvark");
    EXPECT_EQ(Hosting.CalendarRows[0]->text(), QStringLiteral("Aardvark"));
    EXPECT_EQ(Form->CalendarView->Calendars()[0].Name, "Aardvark") << "the view's list follows";

    // Colour through the view's chooser.
    Form->CalendarView->SetColorChooser([](QWidget *, const QColor &, QColor &Chosen) {
        // Stands in for the colour dialog: the choice goes out through the reference, and true
        // means it was accepted.
        Chosen = QColor(255, 0, 0);
        return true;
    });
    Hosting.ColorButtons[RowIndex(Zoho)]->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Hosting.CalendarRows[RowIndex(Zoho)]->SwatchColor, QColor(255, 0, 0));
    EXPECT_EQ(Hosting.SettingsCalendars[RowIndex(Zoho)].Color, "#ff0000");
    EXPECT_TRUE(Dialogs.Done());
    EXPECT_TRUE(Dialogs.Unexpected.empty());
}

TEST_F(ZarvoHostingTest, EachCardAndTheZoomButtonOpenTheirAccountDialog)
{
    Enable(true);
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    // Each dialog is cancelled as soon as it is up: no account is added, nothing is rebuilt.
    std::vector<std::string> Seen;
    // Each click blocks inside a modal dialog, whose own event loop still delivers timer events.
    // The timer therefore notes the dialog and rejects it, and only then does click return;
    // without it the test would hang.
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, [&Seen] {
        if (auto *Dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            Seen.push_back(std::string(Dialog->metaObject()->className()) + ": " +
                           Dialog->windowTitle().toStdString());
            Dialog->reject();
        }
    });
    Poll.start();
    // Remembered for comparison after the clicks: a rebuilt section would have another body
    // widget.
    QPointer<QWidget> Body = Hosting.OptionsContent.data();
    for (int Card = 0; Card < 7; ++Card)
        Hosting.ProviderCards[Card]->click();
    Hosting.ZoomButton->click();
    // Eight entries for seven cards and the Zoom button. The second and third cards share one
    // dialog, which is why its title appears twice in a row.
    EXPECT_EQ(Seen, (std::vector<std::string>{
                        "TGoogleAddDialog: Add Google calendars", "TMicrosoftAddDialog: Add Microsoft calendars",
                        "TMicrosoftAddDialog: Add Microsoft calendars", "TAddDialog: Add Zoho calendar",
                        "TAddDialog: Add Fastmail calendar", "TAddDialog: Add iCloud calendar",
                        "TAddDialog: Add CalDAV calendar", "TZoomDialog: Connect Zoom"}));
    EXPECT_EQ(Hosting.OptionsContent.data(), Body.data());
    EXPECT_TRUE(Form->Store->RemoteCalendars().empty());
}

// With an empty cache the calendar page shows the welcome panel in place of the view, and the path
// from its button to the settings section is followed to the end.
TEST_F(ZarvoHostingTest, WithoutRemoteCalendarsThePageWelcomesAndItsButtonOpensTheSection)
{
    Enable(true);
    TZarvoCalendarHosting &Hosting = Open();
    ASSERT_NE(Form->Store, nullptr);
    Hosting.SelectZarvoCalendar();
    QApplication::processEvents();
    SaveShot(*Form, "calendar-welcome");
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->CalendarSheet);
    EXPECT_TRUE(Form->CalendarButton->Down());
    EXPECT_FALSE(Form->SettingsButton->Down());
    EXPECT_TRUE(Form->WelcomePanel->isVisible());
    EXPECT_TRUE(Form->CalendarView->isHidden());
    EXPECT_EQ(Form->WelcomePanel->geometry(), Form->CalendarSheet->rect());
    TMacCalendarSidebarButton *Button = Form->WelcomePanel->AddButton;
    // Centred across the panel and 70 below its middle: in a panel of 1000 by 700 the button would
    // be at x (1000 - 220) / 2 = 390 and y 350 + 70 = 420.
    EXPECT_EQ(Button->geometry(),
              QRect((Form->WelcomePanel->width() - 220) / 2, Form->WelcomePanel->height() / 2 + 70, 220, 36));
    EXPECT_EQ(Button->objectName(), QStringLiteral("AddFirstCalendar"));

    Button->ActAsClick();
    QApplication::processEvents();
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->SettingsSheet);
    EXPECT_TRUE(Form->SettingsButton->Down());
    EXPECT_TRUE(Form->CalendarSettingsPanel->isVisible());
    EXPECT_TRUE(Form->AddServicePanel->isHidden());
    // The section's body is there once the section has been shown, and the button is needed for
    // the next step.
    ASSERT_NE(Hosting.RefreshCalendarsButton, nullptr);
    Hosting.RefreshCalendarsButton->click();
    EXPECT_EQ(Hosting.CalendarStatusLabel->text(), QStringLiteral("Calendar refresh requested."));
    EXPECT_TRUE(Hosting.Sync.CalendarSyncRequested);
    // The refresh button asks for the agenda too, whereas a written event leaves it alone while
    // the agenda panel is closed.
    EXPECT_TRUE(Hosting.Sync.AgendaSyncRequested);
}

TEST_F(ZarvoHostingTest, SwitchingOffLeavesTheCalendarPageAndKeepsTheStoreOpen)
{
    Enable(true);
    TZarvoCalendarHosting &Hosting = Open();
    Hosting.SelectZarvoCalendar();
    ASSERT_EQ(Form->PageControl->currentWidget(), Form->CalendarSheet);
    // setChecked emits the signal at once, so the handler has finished when the next line runs and
    // no events need processing.
    Form->EnableCalendarCheck->setChecked(false);
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->SettingsSheet);
    EXPECT_FALSE(Form->CalendarEnabled);
    // Switching off hides the page and its options but does not close the cache.
    EXPECT_NE(Form->Store, nullptr);
    EXPECT_TRUE(Form->CalendarButton->isHidden());
    EXPECT_TRUE(Form->CalendarOptionsBox->isHidden());
    EXPECT_EQ(Value("enabled"), "0");
    EXPECT_TRUE(Hosting.Sync.TaskSyncRequested);

    Form->EnableCalendarCheck->setChecked(true);
    EXPECT_TRUE(Form->CalendarEnabled);
    EXPECT_EQ(Value("enabled"), "1");
    EXPECT_FALSE(Form->CalendarButton->isHidden());
    EXPECT_TRUE(Hosting.Sync.AgendaSyncRequested);
    EXPECT_NE(Hosting.OverlayCheck, nullptr);
}

TEST_F(ZarvoHostingTest, EnablingIsUndoneWhenTheCacheCannotBeOpened)
{
    // A folder where the cache file should be: the store cannot be created.
    fs::create_directories(StoreFile());
    // The setting was not enabled beforehand, so the window comes up without a store and the
    // failure is met only when the box is checked.
    Open();
    EXPECT_EQ(Form->Store, nullptr);
    TDialogScript Dialogs;
    Dialogs.Message();
    Form->EnableCalendarCheck->setChecked(true);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest is the error's own text, which is not
    // fixed here.
    EXPECT_EQ(Dialogs.Messages[0].rfind("Unable to open the local Zarvo Calendar: ", 0), 0u)
        << Dialogs.Messages[0];
    EXPECT_FALSE(Form->EnableCalendarCheck->isChecked());
    EXPECT_FALSE(Form->CalendarEnabled);
    EXPECT_EQ(Form->Store, nullptr);
    // Neither "1" nor "0" was written: the failed attempt leaves the settings file without the
    // key.
    EXPECT_EQ(Value("enabled"), "<missing>");
    EXPECT_TRUE(Form->CalendarOptionsBox->isHidden());
}

TEST_F(ZarvoHostingTest, RemovingZoomLocallyForgetsItsTokenAndConnection)
{
    Enable(true);
    // The connection consists of a flag in the settings and a token in the keyring. Both are put
    // there before the window opens, and the removal has to clear both.
    TIniFile(Ini()).WriteBool("zoom", "connected", true);
    SaveCalendarPassword("zoom-oauth", "zoom-refresh-token");
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    EXPECT_EQ(Hosting.ZoomButton->text(), QStringLiteral("Reconnect Zoom"));
    EXPECT_EQ(Hosting.ZoomLabel->text(), QStringLiteral("Zoom connected; revoke access in Zoom"));
    ASSERT_FALSE(Hosting.ZoomRemoveButton->isHidden());
    Hosting.ZoomRemoveButton->click();
    EXPECT_THROW(LoadCalendarPassword("zoom-oauth"), ECalendarCredentials);
    EXPECT_EQ(IniValue(Ini(), "zoom", "connected"), "0");
    EXPECT_EQ(Hosting.ZoomButton->text(), QStringLiteral("Connect Zoom (beta)"));
    EXPECT_TRUE(Hosting.ZoomRemoveButton->isHidden());
}

// The signals are emitted by hand, as the view would emit them. Flags are cleared before each one,
// so that a set flag can only come from the handler under test.
TEST_F(ZarvoHostingTest, TheViewsHostEventsAreAnswered)
{
    Enable(true);
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    TZarvoCalendarView *View = Form->CalendarView;

    // A written event: a new round of the view, and the status says so at once.
    Hosting.Sync.CalendarSyncRequested = false;
    Hosting.Sync.AgendaSyncRequested = false;
    emit View->OnCalendarWritten(View);
    EXPECT_TRUE(Hosting.Sync.CalendarSyncRequested);
    EXPECT_FALSE(Hosting.Sync.AgendaSyncRequested) << "the agenda panel is closed";
    EXPECT_EQ(View->ConnectionStatus(), "Refreshing connected calendars...");

    // A write that failed on the server: the same new round, so the cache becomes the server's.
    Hosting.Sync.CalendarSyncRequested = false;
    // Emptied because the previous event left the very same text, which would otherwise satisfy
    // the check below.
    View->SetConnectionStatus("");
    // The id matches no stored calendar; the new round is requested all the same.
    emit View->OnCalendarReloadNeeded(View, "caldav-{1}");
    EXPECT_TRUE(Hosting.Sync.CalendarSyncRequested);
    EXPECT_EQ(View->ConnectionStatus(), "Refreshing connected calendars...");

    // The mode chosen in the view is kept, with the custom range.
    const TDateTime Start = EncodeDate(2030, 3, 4);
    View->RestoreView(cvCustom, Start, 10);
    emit View->OnViewModeChanged(View);
    EXPECT_EQ(Value("view_mode"), "8");
    EXPECT_EQ(Value("custom_days"), "10");
    // The start is stored as a whole day number, without the fraction of a day.
    EXPECT_EQ(Value("custom_start"), std::to_string(static_cast<int>(Start)));

    // The range: a new round only when it differs from the one synchronised last.
    View->VisibleDateRange(Hosting.Sync.SyncedRangeStart, Hosting.Sync.SyncedRangeEnd);
    Hosting.Sync.CalendarSyncRequested = false;
    emit View->OnRangeChanged(View);
    EXPECT_FALSE(Hosting.Sync.CalendarSyncRequested);
    Hosting.Sync.SyncedRangeEnd += 1;
    emit View->OnRangeChanged(View);
    EXPECT_TRUE(Hosting.Sync.CalendarSyncRequested);

    // The view's own switches: the settings follow them without running their handlers.
    View->SetDarkMode(true);
    // The view changes first and announces it afterwards; the handler then brings the check box,
    // the window, the welcome panel and the file into line.
    emit View->OnDarkModeChanged(View);
    EXPECT_TRUE(Form->DarkModeCheck->isChecked());
    EXPECT_TRUE(Form->DarkMode);
    EXPECT_EQ(Value("dark_mode"), "1");
    EXPECT_TRUE(Form->WelcomePanel->DarkMode);
    View->SetOverlay(false);
    emit View->OnOverlayChanged(View);
    EXPECT_FALSE(Hosting.OverlayCheck->isChecked());
    EXPECT_FALSE(Form->CalendarOverlay);
    EXPECT_EQ(Value("overlay"), "0");
}

TEST_F(ZarvoHostingTest, RetentionAndDarkModeAreWrittenAndApplied)
{
    Enable(true);
    Open();
    TZarvoCalendarHosting &Hosting = ShowSection();
    ASSERT_EQ(Hosting.RetentionChoice->currentText(), QStringLiteral("30 days"));
    // A fixed clock makes the next prune time exact: 5,000,000 + 3,600,000 = 8,600,000.
    Form->TickCount = [] { return std::int64_t{5'000'000}; };
    // Emitting the signal does not move the box's current entry, so the handler has to go by the
    // index it is given: entry 0 stores 0 days and entry 5 stores 365.
    emit Hosting.RetentionChoice->activated(0);
    EXPECT_EQ(Form->RetentionDays, 0);
    EXPECT_EQ(Value("cache_retention_days"), "0");
    EXPECT_EQ(Form->NextPruneTick, 5'000'000 + 3'600'000);
    emit Hosting.RetentionChoice->activated(5);
    EXPECT_EQ(Value("cache_retention_days"), "365");

    Form->DarkModeCheck->setChecked(true);
    EXPECT_TRUE(Form->DarkMode);
    EXPECT_EQ(Value("dark_mode"), "1");
    EXPECT_TRUE(Form->CalendarView->DarkMode());
    EXPECT_TRUE(Form->WelcomePanel->DarkMode);
    // A global of the whole process rather than a member of the window, so its value outlives the
    // form.
    EXPECT_TRUE(AppDarkMode);
    Form->DarkModeCheck->setChecked(false);
    EXPECT_FALSE(Form->WelcomePanel->DarkMode);

    Hosting.OverlayCheck->setChecked(false);
    EXPECT_FALSE(Form->CalendarView->Overlay());
    EXPECT_EQ(Value("overlay"), "0");
}
} // namespace

// One process serves all the tests, so the keyring session and the application object are shared;
// the fixture gives each test its own folder and window.
int main(int Argc, char **Argv)
{
    // Takes the options meant for the test framework out of the arguments, so Qt gets only the
    // rest.
    testing::InitGoogleTest(&Argc, Argv);
    // The keyring's D-Bus session comes first: GLib keeps the first session bus it meets.
    TKeyringHarness Keyring;
    LoadQuilloraCurl();
    // Must exist before any test builds a widget. Being declared after the keyring, it is also
    // destroyed before it.
    QApplication Application(Argc, Argv);
    return RUN_ALL_TESTS();
}
