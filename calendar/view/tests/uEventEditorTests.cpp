// The event editor offscreen over a real cache file: the dialog's controls and calendar offer,
// an input error keeping the dialog open with the input kept, a local event created and then
// changed and moved to another local calendar, and the guest box's availability per calendar.
#include "uCalendarViewModalScript.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The week around this day runs from Sunday 1 March to Saturday 7 March 2026.
const TDateTime Wednesday = EncodeDate(2026, 3, 4);

bool IsEditor(QWidget *W) { return W->findChild<QLineEdit *>(QStringLiteral("EventTitle")) != nullptr; }

template <typename T> T *Control(QWidget *Dialog, const char *Name)
{
    // Searches the dialog's whole tree by type and object name. A missing control is reported by
    // name, but EXPECT does not stop the caller, which gets null.
    auto *Found = Dialog->findChild<T *>(QString::fromLatin1(Name));
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
}

QString ErrorText(QWidget *Dialog) { return Control<QLabel>(Dialog, "EventError")->text(); }

// Each test works on its own cache file in a temporary folder, with the view shown and attached to
// the store before the test adds its calendars.
class EventEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        FileName = Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString();
        // The store comes first because AddLocalCalendar inserts into the calendars table without
        // creating it.
        Store = std::make_unique<TZarvoCalendarStore>(FileName);
        View = std::make_unique<TZarvoCalendarView>();
        View->resize(1280, 860);
        View->show();
        View->AttachStore(Store.get());
        View->RestoreView(cvCustom, Wednesday, 7); // puts the anchor on Wednesday
        // Switching to the week keeps the anchor, so a new event still falls on Wednesday, as the
        // first test expects.
        View->RestoreView(cvWeek, Wednesday, 7);
    }
    void TearDown() override
    {
        // The view goes first because it works with a plain pointer to the store.
        View.reset();
        Store.reset();
    }

    // Local calendars live only in the cache file; they are added the way a cache carries them.
    void AddLocalCalendar(const std::string &Id, const std::string &Name, bool Visible)
    {
        // A second connection to the file the store already has open; it is closed again before
        // the test goes on.
        sqlite3 *Db = nullptr;
        ASSERT_EQ(sqlite3_open(FileName.c_str(), &Db), SQLITE_OK);
        // Id and Name are placed in the statement as they are, so callers pass plain text without
        // quotes.
        const std::string Sql = "INSERT INTO calendars(id, name, color, visible, is_sample) VALUES('" + Id + "', '" +
                                Name + "', '#3488d8', " + (Visible ? "1" : "0") + ", 1)";
        // EXPECT and not ASSERT, so that the connection is closed even when the insert fails.
        EXPECT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(Db);
    }
    void AddConnectedCalendar(const std::string &Id, const std::string &Name)
    {
        TNewRemoteCalendar C;
        C.Id = Id;
        C.Name = Name;
        C.Url = "https://dav.example.test/cal/" + Id + "/";
        // The account id is fixed, so calendars added by separate calls belong to one account. No
        // password is stored, as these tests save nothing to a server.
        Store->AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "user@example.test", {C});
    }
    // Wednesday - 3 is Sunday 1 March and Wednesday + 4 is Sunday 8 March.
    TZarvoEvents EventsOfTheWeek() { return Store->EventsForRange(Wednesday - 3, Wednesday + 4, false, false); }

    QTemporaryDir Dir;
    std::string FileName;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::unique_ptr<TZarvoCalendarView> View;
};

} // namespace

TEST_F(EventEditorTest, NewLocalEventKeepsInputAfterAnErrorAndAppearsInTheWeek)
{
    // The hidden calendar is added first, so that preselecting Beta shows the choice goes by
    // visibility and not by position.
    AddLocalCalendar("local-a", "Alpha", false);
    AddLocalCalendar("local-b", "Beta", true);
    AddConnectedCalendar("caldav-one", "Gamma");
    QString FirstError, Calendar, GuestNote, Caption;
    // Starts as the opposite of what is expected, so the check after the dialog fails if the step
    // never ran.
    bool GuestBoxShown = true;
    int Height = 0;
    QStringList Items;
    TModalScript Script({
        {IsEditor,
         [&](QWidget *D) {
             Caption = D->windowTitle();
             Height = D->height();
             auto *Choice = Control<QComboBox>(D, "EventCalendar");
             for (int I = 0; I < Choice->count(); ++I)
                 Items << Choice->itemText(I);
             Calendar = Choice->currentText(); // the first visible one
             // isVisibleTo tells whether the box would show along with the dialog, so the answer
             // does not depend on the dialog being on screen.
             GuestBoxShown = Control<QLineEdit>(D, "EventGuests")->isVisibleTo(D);
             GuestNote = Control<QLabel>(D, "EventGuestWarning")->text();
             // 1:30 PM is minute 810 and 1:00 PM is 780, so the finish lies before the start and
             // the first save is refused.
             Control<QComboBox>(D, "EventStart")->setCurrentText(QStringLiteral("1:30 PM"));
             Control<QComboBox>(D, "EventEnd")->setCurrentText(QStringLiteral("1:00 PM"));
             // The quotes and the markup must come through as plain text, both in the database and
             // in the view.
             Control<QLineEdit>(D, "EventTitle")->setText(QStringLiteral(" Plan 'Q2' <b>review</b> "));
             Control<QPushButton>(D, "SaveEvent")->click();
         }},
        {[](QWidget *W) { return IsEditor(W) && !ErrorText(W).isEmpty(); },
         [&](QWidget *D) {
             FirstError = ErrorText(D);
             // The spaces are still there: trimming applies to the saved title, not to what the
             // user typed.
             EXPECT_EQ(Control<QLineEdit>(D, "EventTitle")->text(), QStringLiteral(" Plan 'Q2' <b>review</b> "));
             // Only the finish is corrected, to 14 * 60 + 30 = 870; the second save succeeds with
             // the title and start left from the first attempt.
             Control<QComboBox>(D, "EventEnd")->setCurrentText(QStringLiteral("2:30 PM"));
             Control<QPushButton>(D, "SaveEvent")->click();
         }},
    });
    EXPECT_TRUE(View->ShowEventEditor(TZarvoEvent(), true, false, false));
    EXPECT_TRUE(Script.Finished());
    EXPECT_EQ(Caption, QStringLiteral("New Event"));
    EXPECT_EQ(Height, 620);
    EXPECT_EQ(Items, (QStringList{QStringLiteral("Alpha (hidden)"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(Calendar, QStringLiteral("Beta"));
    EXPECT_FALSE(GuestBoxShown);
    EXPECT_EQ(GuestNote, QStringLiteral("Invitations are available for connected calendars only."));
    EXPECT_EQ(FirstError, QStringLiteral("Finish time must be after start time on this date."));

    const TZarvoEvents Events = EventsOfTheWeek();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Title, "Plan 'Q2' <b>review</b>"); // the local store keeps titles trimmed
    EXPECT_EQ(Events[0].CalendarId, "local-b");
    EXPECT_EQ(Events[0].EventDate, Wednesday);
    EXPECT_EQ(Events[0].StartMinute, 810);
    EXPECT_EQ(Events[0].EndMinute, 870);
    // Nothing here reloads the view, so the editor must have refreshed it after saving.
    ASSERT_EQ(View->Events().size(), 1u); // the week shows it at once
    EXPECT_EQ(View->Events()[0].Title, Events[0].Title);
}

TEST_F(EventEditorTest, ChangingALocalEventOffersLocalCalendarsAndMovesIt)
{
    AddLocalCalendar("local-a", "Alpha", true);
    AddLocalCalendar("local-b", "Beta", true);
    AddConnectedCalendar("caldav-one", "Gamma");
    std::string Id;
    ASSERT_TRUE(Store->CreateLocalEvent("local-a", "Dentist", Wednesday, 600, 660, Id));
    // Read back from the store so that the editor gets the event with its stored id and calendar.
    // at(0) throws on an empty week instead of reading past the end.
    const TZarvoEvent Event = EventsOfTheWeek().at(0);

    QStringList Items;
    QString Caption, Start, Selected;
    bool HasRepeat = true, HasZoom = true;
    TModalScript Script({{IsEditor, [&](QWidget *D) {
                              Caption = D->windowTitle();
                              auto *Choice = Control<QComboBox>(D, "EventCalendar");
                              for (int I = 0; I < Choice->count(); ++I)
                                  Items << Choice->itemText(I);
                              Selected = Choice->currentText();
                              Start = Control<QComboBox>(D, "EventStart")->currentText();
                              // Calls findChild directly because these controls are expected to be
                              // absent; Control would report that as a failure.
                              HasRepeat = D->findChild<QComboBox *>(QStringLiteral("RepeatFrequency")) != nullptr;
                              HasZoom = D->findChild<QCheckBox *>(QStringLiteral("AddZoomMeeting")) != nullptr;
                              Control<QLineEdit>(D, "EventTitle")->setText(QStringLiteral("Dentist, moved"));
                              // Index 1 is Beta in the list of two that is checked below.
                              Choice->setCurrentIndex(1);
                              Control<QComboBox>(D, "EventEnd")->setCurrentText(QStringLiteral("12:00 AM"));
                              Control<QPushButton>(D, "SaveEvent")->click();
                          }}});
    EXPECT_TRUE(View->ShowEventEditor(Event, false, false, false));
    EXPECT_TRUE(Script.Finished());
    EXPECT_EQ(Caption, QStringLiteral("Edit Event"));
    // The connected Gamma is left out: a local event can move only between local calendars.
    EXPECT_EQ(Items, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_EQ(Selected, QStringLiteral("Alpha"));
    EXPECT_EQ(Start, QStringLiteral("10:00 AM"));
    EXPECT_FALSE(HasRepeat);
    EXPECT_FALSE(HasZoom);
    const TZarvoEvents Events = EventsOfTheWeek();
    // Still one event, so the change moved it and left no copy in Alpha.
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Title, "Dentist, moved");
    EXPECT_EQ(Events[0].CalendarId, "local-b");
    // A finish of 12:00 AM is stored as the end of the same day, 24 * 60.
    EXPECT_EQ(Events[0].EndMinute, 1440);
}

TEST_F(EventEditorTest, CancelSavesNothingAndEditingARemoteEventOffersOnlyItsCalendar)
{
    AddLocalCalendar("local-a", "Alpha", true);
    AddConnectedCalendar("caldav-one", "Gamma");
    AddConnectedCalendar("google-two", "Delta");
    // Counts the closings through the whole test: 1 after the cancelled new event and 3 at the
    // end, so the call that shows only a message box emits the signal too.
    QSignalSpy Closed(View.get(), &TZarvoCalendarView::OnGuestLookupClosed);
    {
        // The inner block ends this script before the next one is set up, since both wait for the
        // same kind of window.
        TModalScript Script({{IsEditor, [](QWidget *D) {
                                  Control<QLineEdit>(D, "EventTitle")->setText(QStringLiteral("Never"));
                                  Control<QPushButton>(D, "CancelEvent")->click();
                              }}});
        EXPECT_FALSE(View->ShowEventEditor(TZarvoEvent(), true, false, false));
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_TRUE(EventsOfTheWeek().empty());
    EXPECT_EQ(Closed.count(), 1);

    // Built by hand and never put in the store, so the editor has to work from the event it is
    // given; only the calendar is looked up.
    TZarvoEvent Remote;
    Remote.Id = "r1";
    Remote.CalendarId = "google-two";
    Remote.IsRemote = true;
    Remote.Title = "Standup";
    Remote.EventDate = Wednesday;
    Remote.StartMinute = 540;
    Remote.EndMinute = 570;
    QStringList Items;
    bool GuestShown = false;
    QString Online;
    TModalScript Script({{IsEditor, [&](QWidget *D) {
                              auto *Choice = Control<QComboBox>(D, "EventCalendar");
                              for (int I = 0; I < Choice->count(); ++I)
                                  Items << Choice->itemText(I);
                              GuestShown = Control<QLineEdit>(D, "EventGuests")->isVisibleTo(D);
                              Control<QPushButton>(D, "CancelEvent")->click();
                          }}});
    EXPECT_FALSE(View->ShowEventEditor(Remote, false, false, false));
    // Neither the local Alpha nor Gamma from the same account is offered, so a remote event stays
    // in its calendar.
    EXPECT_EQ(Items, QStringList{QStringLiteral("Delta")});
    EXPECT_TRUE(GuestShown); // Google calendars take guests

    // A remote event whose calendar is gone cannot be edited here.
    Remote.CalendarId = "google-gone";
    QString Message;
    // The script expects a message box as its first window, so the editor itself must not open.
    TModalScript Gone({MessageBoxStep(Message)});
    EXPECT_FALSE(View->ShowEventEditor(Remote, false, false, false));
    EXPECT_EQ(Message, QStringLiteral("There are no available calendars."));
    EXPECT_EQ(Closed.count(), 3);
}
