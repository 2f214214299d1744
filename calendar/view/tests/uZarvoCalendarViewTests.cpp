// The calendar view offscreen over a real cache file: modes and ranges, refresh, the overlay
// rule, host events and their arguments, a failing store, and the themed switches driven by
// mouse and keyboard.
#include "uCalendarViewFixture.h"
#include "uCalendarViewModalScript.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarRanges.h"
#include "uZarvoCalendarView.h"
#include "uZarvoCalendarViewRanges.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives a real calendar view against a SQLite cache file in a temporary directory and compares
// what it exposes, signals and paints with expected values. The fixture builds a store and a
// shown, active view but leaves them unconnected, so a typical test fills the cache, attaches the
// store and then places anchor and mode with ShowAround. From there a test acts as the user,
// through child widgets found by object name, or as the host, through the view's own methods.
// Signal spies are created after the set-up they must not count. A TModalScript has to exist
// before the action that opens its dialog, because that call does not return until the dialog
// closes.
TModalStep CustomRangeStep(const QString &Start, const QString &End, bool Ok)
{
    // A step pairs a check that recognises the dialog by object name with the action to run on it,
    // so a message box that turns up instead is not taken for the range dialog.
    return {[](QWidget *W) { return W->objectName() == QStringLiteral("CustomRangeDialog"); },
            [=](QWidget *W) {
                // The lambda holds copies of Start, End and Ok: it runs later, when the dialog is
                // open, and by then the temporary strings passed to CustomRangeStep are gone.
                // setText replaces whatever the field holds, so earlier entries do not mix with
                // the new ones.
                W->findChild<QLineEdit *>(QStringLiteral("StartEdit"))->setText(Start);
                W->findChild<QLineEdit *>(QStringLiteral("EndEdit"))->setText(End);
                W->findChild<QPushButton *>(Ok ? QStringLiteral("OkButton") : QStringLiteral("CancelButton"))->click();
            }};
}

// A midweek anchor, so the anchor and the start of its week are different days: the week runs from
// Sunday 1 March to Saturday 7 March 2026. A mix-up of AnchorDate and RangeStart therefore shows
// up.
const TDateTime Wednesday = EncodeDate(2026, 3, 4);

// A calendar id of the connected-calendar form, fixed per test index.
std::string CalendarIdFor(int Index)
{
    // 10 + Index supplies the last two of the twelve final digits: index 0 ends in 10, index 3 in
    // 13. The id keeps its length for indexes 0 to 89.
    return "caldav-{00000000-0000-4000-8000-0000000000" + std::to_string(10 + Index) + "}";
}

// Each test gets its own directory, database, store and view, so neither cached rows nor view
// state carry over. The fixture owns the store; the view is handed a raw pointer to it through
// AttachStore.
class CalendarViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, while TearDown still runs. The resets
        // there accept pointers that were never filled.
        ASSERT_TRUE(Dir.isValid());
        FileName = Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString();
        Store = std::make_unique<TZarvoCalendarStore>(FileName);
        View = std::make_unique<TZarvoCalendarView>();
        View->resize(1280, 860);
        View->show();
        // Keyboard focus works in the active window, and activation may arrive with a later event.
        // The fixture asks for it and then waits; otherwise the focus and Tab checks would depend
        // on timing.
        QApplication::setActiveWindow(View.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(View.get()));
    }

    void TearDown() override
    {
        // The view goes first because it may still hold the raw pointer to the store.
        View.reset();
        Store.reset();
    }

    // Registers calendars with these names (ids in the given order) on one account.
    std::vector<std::string> AddCalendars(const std::vector<std::string> &Names)
    {
        // Call this once in a test: numbering starts at index 0 each time, so a second call would
        // offer the same ids and URLs again.
        TNewRemoteCalendars New;
        std::vector<std::string> Ids;
        for (std::size_t I = 0; I < Names.size(); ++I) {
            TNewRemoteCalendar C;
            // The id follows the position, not the name. With {"Work", "Home"} Work gets the lower
            // id, yet the refresh test expects Home first, so sorting by name can be told from
            // sorting by id.
            C.Id = CalendarIdFor(static_cast<int>(I));
            C.Name = Names[I];
            C.Url = "https://dav.example.test/cal/" + std::to_string(I) + "/";
            New.push_back(C);
            Ids.push_back(C.Id);
        }
        Store->AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "user@example.test", New);
        return Ids;
    }

    void Cache(const std::string &CalendarId, const TCalendarOccurrences &Occurrences)
    {
        // The window passed is the year 2026 for each call, with 1 January 2027 as its end, so
        // fixture occurrences should be dated inside it.
        Store->ReplaceRemoteOccurrences(CalendarId, EncodeDate(2026, 1, 1), EncodeDate(2027, 1, 1), Occurrences);
    }

    // The user picks a mode in the view choice.
    void ChooseMode(TCalendarViewMode Mode)
    {
        // Qt emits activated for a user's choice, not for setCurrentIndex, so the helper sets the
        // index and emits the signal itself. The mode's value doubles as the item index, so the
        // order of the items must match the enum.
        auto *Choice = View->findChild<QComboBox *>(QStringLiteral("ViewChoice"));
        Choice->setCurrentIndex(Mode);
        emit Choice->activated(Mode);
    }

    // Places the anchor on Date (through the custom range of the start-up call), then picks Mode.
    void ShowAround(TDateTime Date, TCalendarViewMode Mode)
    {
        // Not meant for cvCustom as Mode: choosing that entry brings up the range dialog, and this
        // helper has no script to answer it.
        View->RestoreView(cvCustom, Date, 7);
        ChooseMode(Mode);
    }

    // Gives a null pointer if the object name or the type does not match, and LabelText
    // dereferences the result at once. Renaming a widget in the view means renaming it in these
    // tests too.
    template <class T> T *Child(const char *Name) { return View->findChild<T *>(QString::fromLatin1(Name)); }
    QString LabelText(const char *Name) { return Child<QLabel>(Name)->text(); }

    // Members are destroyed in reverse order, so the directory outlasts the store and the view.
    // Its destructor removes the database file, which should be closed by then.
    QTemporaryDir Dir;
    std::string FileName;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::unique_ptr<TZarvoCalendarView> View;
};

std::vector<std::string> Titles(const TZarvoEvents &Events)
{
    // Order and duplicates are kept, so comparing the result with a list checks the sorting of the
    // events as well as their presence.
    std::vector<std::string> Result;
    for (const TZarvoEvent &E : Events)
        Result.push_back(E.Title);
    return Result;
}

std::vector<std::string> Names(const TZarvoCalendarInfos &Calendars)
{
    std::vector<std::string> Result;
    for (const TZarvoCalendarInfo &C : Calendars)
        Result.push_back(C.Name);
    return Result;
}

} // namespace

// Both signals are recorded in one list, because separate spies would give counts but not the
// order between them. Starting from week mode makes the first pick of the loop, cvDay, a real
// change.
TEST_F(CalendarViewTest, SwitchesThroughEveryModeFiringModeChangeBeforeTheRefresh)
{
    View->AttachStore(Store.get());
    ShowAround(Wednesday, cvWeek);
    std::vector<std::string> Fired;
    QObject::connect(View.get(), &TZarvoCalendarView::OnViewModeChanged, [&](TZarvoCalendarView *Sender) {
        EXPECT_EQ(Sender, View.get());
        Fired.push_back("mode " + std::to_string(Sender->ViewMode()));
    });
    QObject::connect(View.get(), &TZarvoCalendarView::OnRangeChanged, [&](TZarvoCalendarView *Sender) {
        EXPECT_EQ(Sender, View.get());
        Fired.push_back("range");
    });

    auto *Grid = Child<QWidget>("GridPaintBox");
    auto *Scroll = Child<TCalendarGridScrollBox>("GridScrollBox");
    // Relies on the values from cvDay to cvAgenda being consecutive and on cvCustom lying outside
    // them, since the checks below expect a hidden "Change range" button and no dialog.
    for (int M = cvDay; M <= cvAgenda; ++M) {
        const auto Mode = static_cast<TCalendarViewMode>(M);
        Fired.clear();
        ChooseMode(Mode);
        EXPECT_EQ(Fired, (std::vector<std::string>{"mode " + std::to_string(M), "range"}));
        EXPECT_EQ(View->ViewMode(), Mode);
        EXPECT_EQ(View->AnchorDate(), Wednesday) << "changing the mode keeps the anchor";

        TDateTime Start, End, First, Last, ShownFirst, ShownLast;
        // CalendarRange gives the range the mode stands for, CalendarLoadRange the days that are
        // loaded for it. The two can differ in month mode, where whole weeks are loaded. Days are
        // compared as text, so a mismatch prints as readable dates.
        CalendarRange(Mode, Wednesday, 7, Start, End);
        CalendarLoadRange(Mode, Start, End, First, Last);
        View->VisibleDateRange(ShownFirst, ShownLast);
        EXPECT_EQ(CalendarDayText(View->RangeStart()), CalendarDayText(Start)) << M;
        EXPECT_EQ(CalendarDayText(ShownFirst), CalendarDayText(First)) << M;
        EXPECT_EQ(CalendarDayText(ShownLast), CalendarDayText(Last)) << M;
        EXPECT_EQ(LabelText("TitleLabel").toStdString(), CalendarRangeTitle(Mode, Start, End)) << M;
        EXPECT_EQ(LabelText("HintLabel").toStdString(), CalendarModeHint(Mode, 7)) << M;
        EXPECT_TRUE(Child<QWidget>("ChangeRangeButton")->isHidden());
        EXPECT_EQ(Grid->height(), CalendarGridHeight(Mode, 7, 0, Scroll->ClientHeight())) << M;
        EXPECT_EQ(Grid->width(), Scroll->ClientWidth());
        EXPECT_EQ(Scroll->verticalScrollBarPolicy(),
                  Mode == cvMonth ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    }
    // Week of Wednesday 4 March 2026 and its month, concretely.
    ChooseMode(cvWeek);
    // Literal dates catch an error that the view and the range functions used in the loop would
    // share. The escapes are the UTF-8 bytes of the dash, and the space after them ends the last
    // escape.
    EXPECT_EQ(LabelText("TitleLabel"), QString::fromUtf8("Mar 1 \xE2\x80\x93 Mar 7, 2026"));
    EXPECT_EQ(View->TimeGridDays(), 7);
    ChooseMode(cvWork);
    EXPECT_EQ(View->TimeGridDays(), 5);
    ChooseMode(cvMonth);
    EXPECT_EQ(LabelText("TitleLabel"), QStringLiteral("Mar 2026"));
}

// Takes the dialog through a cancel, two refused entries, the longest accepted range and a shorter
// one. After a refusal the dialog is available again, which is why one script can hold several
// attempts.
TEST_F(CalendarViewTest, CustomRangeDialogRefusesTooLongRangesAndCancelChangesNothing)
{
    View->AttachStore(Store.get());
    ShowAround(Wednesday, cvWeek);
    QSignalSpy ModeChanges(View.get(), &TZarvoCalendarView::OnViewModeChanged);
    QSignalSpy Ranges(View.get(), &TZarvoCalendarView::OnRangeChanged);

    {
        // The inner block ends this script before the next one starts. Finished() shows that the
        // dialog really appeared; without that check, unchanged state could also mean that nothing
        // had opened.
        TModalScript Script({CustomRangeStep(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-20"), false)});
        ChooseMode(cvCustom);
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_EQ(View->ViewMode(), cvWeek);
    EXPECT_EQ(Child<QComboBox>("ViewChoice")->currentIndex(), int(cvWeek)) << "the previous mode stays selected";
    EXPECT_EQ(ModeChanges.count(), 0);
    EXPECT_EQ(Ranges.count(), 0);

    QString Refusal;
    {
        // Both end dates count. 1 January 2026 to 2 January 2027 is 367 days and is refused, to 1
        // January 2027 it is 366 and passes. "2026-2-1" is a real date but lacks the leading
        // zeros, so it is refused as well. The blanks around the last start date are tolerated.
        TModalScript Script({CustomRangeStep(QStringLiteral("2026-01-01"), QStringLiteral("2027-01-02"), true),
                             MessageBoxStep(Refusal),
                             CustomRangeStep(QStringLiteral("2026-01-01"), QStringLiteral("2026-2-1"), true),
                             MessageBoxStep(Refusal),
                             CustomRangeStep(QStringLiteral(" 2026-01-01 "), QStringLiteral("2027-01-01"), true)});
        ChooseMode(cvCustom);
        EXPECT_TRUE(Script.Finished());
    }
    // Both message steps write into the same string, so this is the text of the second refusal.
    // That the first box appeared is covered by Finished().
    EXPECT_EQ(Refusal, QStringLiteral("Enter a valid range of up to 366 days using YYYY-MM-DD."));
    EXPECT_EQ(View->ViewMode(), cvCustom);
    EXPECT_EQ(View->CustomDays(), 366);
    EXPECT_EQ(CalendarDayText(View->AnchorDate()), "2026-01-01");
    EXPECT_EQ(CalendarDayText(View->MiniMonth()), "2026-03-01") << "the mini calendar month is not moved";
    EXPECT_FALSE(View->IsTimeGrid()) << "366 days are a list";
    EXPECT_EQ(ModeChanges.count(), 1);
    EXPECT_EQ(Ranges.count(), 1);
    EXPECT_FALSE(Child<QWidget>("ChangeRangeButton")->isHidden());
    EXPECT_EQ(LabelText("HintLabel"), QStringLiteral("Events in the selected date range"));

    // "Change range" to 14 days: a time grid again.
    {
        TModalScript Script({CustomRangeStep(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-14"), true)});
        Child<QPushButton>("ChangeRangeButton")->click();
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_EQ(View->CustomDays(), 14);
    EXPECT_TRUE(View->IsTimeGrid());
    EXPECT_EQ(View->TimeGridDays(), 14);
    // The mode was custom before and after, yet accepting a new range fires the mode signal again.
    // A handler must not conclude from the signal that ViewMode() has a new value; CustomDays()
    // may be what changed.
    EXPECT_EQ(ModeChanges.count(), 2);
    EXPECT_EQ(LabelText("HintLabel"), QStringLiteral("Drag events to change their time"));
    EXPECT_GE(Child<QWidget>("GridPaintBox")->height(), 1414);

    // The title now ends where "Change range" begins.
    auto *Title = Child<QLabel>("TitleLabel");
    auto *Change = Child<QWidget>("ChangeRangeButton");
    auto *Choice = Child<QWidget>("ViewChoice");
    // Laid out from the right edge: margin 18, choice 130, gap 8, button 110, gap 10, then the
    // title. With the 1280 wide view and a 240 wide sidebar the toolbar is 1040, so the choice
    // starts at 892, the button at 774, and the title ends at 764. With the button hidden the
    // title reaches 882.
    EXPECT_EQ(Choice->x(), Child<QWidget>("Toolbar")->width() - 130 - 18);
    EXPECT_EQ(Change->x(), Choice->x() - 110 - 8);
    EXPECT_EQ(Title->x() + Title->width(), Change->x() - 10);
    ChooseMode(cvDay);
    EXPECT_TRUE(Change->isHidden());
    EXPECT_EQ(Title->x() + Title->width(), Choice->x() - 10);
}

// April 2026 runs from a Wednesday to a Thursday, so its grid covers Sunday 29 March to Saturday 2
// May. Home has one event just inside and one just outside each border, which pins down both ends
// to the day.
TEST_F(CalendarViewTest, RefreshReadsTheCacheAndMonthGridsLoadWholeWeeks)
{
    const std::vector<std::string> Ids = AddCalendars({"Work", "Home"});
    // The third argument is the start in minutes after midnight: 600 is 10:00, 480 is 08:00. The
    // later event is cached first, so the expected list shows that events are sorted by start.
    Cache(Ids[0], {FixtureOccurrence(EncodeDate(2026, 4, 15), 600, 60, "work 10:00"),
                   FixtureOccurrence(EncodeDate(2026, 4, 15), 480, 30, "work 08:00")});
    Cache(Ids[1], {FixtureOccurrence(EncodeDate(2026, 3, 28), 540, 60, "before the first week"),
                   FixtureOccurrence(EncodeDate(2026, 3, 29), 540, 60, "leading Sunday"),
                   FixtureOccurrence(EncodeDate(2026, 5, 2), 540, 60, "trailing Saturday"),
                   FixtureOccurrence(EncodeDate(2026, 5, 3), 540, 60, "after the last week")});

    QSignalSpy Ranges(View.get(), &TZarvoCalendarView::OnRangeChanged);
    View->AttachStore(Store.get());
    EXPECT_EQ(Ranges.count(), 1);
    EXPECT_EQ(Ranges.at(0).at(0).value<TZarvoCalendarView *>(), View.get());

    ShowAround(EncodeDate(2026, 4, 15), cvMonth);
    EXPECT_EQ(Titles(View->Events()),
              (std::vector<std::string>{"leading Sunday", "work 08:00", "work 10:00", "trailing Saturday"}));
    EXPECT_EQ(Names(View->Calendars()), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(Names(View->Panes()), (std::vector<std::string>{"Home", "Work"}));
    TDateTime First, Last;
    // Last is exclusive: it is 3 May, the event of 2 May is loaded and that of 3 May is not.
    View->VisibleDateRange(First, Last);
    EXPECT_EQ(CalendarDayText(First), "2026-03-29");
    EXPECT_EQ(CalendarDayText(Last), "2026-05-03");

    ChooseMode(cvDay); // 15 April
    EXPECT_EQ(Titles(View->Events()), (std::vector<std::string>{"work 08:00", "work 10:00"}));

    // A calendar hidden in the store drops out at the next refresh: the view keeps no copy.
    Store->SetCalendarVisible(Ids[0], false);
    View->RefreshWeek();
    EXPECT_TRUE(View->Events().empty());
    // Calendars() still lists the hidden calendar, while Panes() holds the visible ones. Code that
    // walks both must not assume equal lengths or matching indexes.
    EXPECT_EQ(Names(View->Calendars()), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(Names(View->Panes()), (std::vector<std::string>{"Home"}));
    EXPECT_EQ(View->PaneCount(), 1) << "overlay on: one pane";

    // The agenda starts at the anchor and not at a week or month border, so it reaches 14 May.
    // Both May events fall inside, the March ones lie before it, and the Work events are missing
    // because that calendar is hidden.
    ChooseMode(cvAgenda); // 30 days from 15 April
    EXPECT_EQ(Titles(View->Events()), (std::vector<std::string>{"trailing Saturday", "after the last week"}));
    // Two rows of 34 plus 70 make 138 pixels. The grid never gets shorter than the scroll box's
    // client area, so the larger value counts.
    EXPECT_EQ(Child<QWidget>("GridPaintBox")->height(),
              std::max(2 * 34 + 70, Child<TCalendarGridScrollBox>("GridScrollBox")->ClientHeight()));

    // Detaching empties all three lists at once, so nothing read from the old store stays on show.
    View->AttachStore(nullptr);
    EXPECT_TRUE(View->Events().empty());
    EXPECT_TRUE(View->Calendars().empty());
    EXPECT_TRUE(View->Panes().empty());
}

// Events inside the week of 1 to 7 March are A 2, B 0, C 3 and D 1. B's event is on 15 March and
// must not count, so B is the calendar that gives way when four visible calendars become three
// panes.
TEST_F(CalendarViewTest, OverlayOffHidesTheCalendarWithTheFewestEventsAndStoresIt)
{
    const std::vector<std::string> Ids = AddCalendars({"A", "B", "C", "D"});
    const TDateTime Sunday = EncodeDate(2026, 3, 1);
    Cache(Ids[0], {FixtureOccurrence(Sunday, 540, 60, "a1"), FixtureOccurrence(Sunday + 1, 540, 60, "a2")});
    Cache(Ids[1], {FixtureOccurrence(Sunday + 14, 540, 60, "b outside the week")});
    Cache(Ids[2], {FixtureOccurrence(Sunday, 600, 60, "c1"), FixtureOccurrence(Sunday + 2, 600, 60, "c2"),
                   FixtureOccurrence(Sunday + 3, 600, 60, "c3")});
    Cache(Ids[3], {FixtureOccurrence(Sunday + 6, 600, 60, "d1")});
    View->AttachStore(Store.get());
    ShowAround(Wednesday, cvWeek);
    EXPECT_EQ(View->Panes().size(), 4u);
    EXPECT_EQ(View->PaneCount(), 1);

    QSignalSpy OverlayChanges(View.get(), &TZarvoCalendarView::OnOverlayChanged);
    auto *Switch = Child<TCalendarThemeToggle>("OverlaySwitch");
    ASSERT_TRUE(Switch->Checked);
    QTest::mouseClick(Switch, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15));
    EXPECT_FALSE(View->Overlay());
    EXPECT_FALSE(Switch->Checked);
    ASSERT_EQ(OverlayChanges.count(), 1);
    EXPECT_EQ(OverlayChanges.at(0).at(0).value<TZarvoCalendarView *>(), View.get());

    EXPECT_EQ(Names(View->Panes()), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(View->PaneCount(), 3);
    const int Width = Child<QWidget>("GridPaintBox")->width();
    // Integer division throughout. A grid of 900 pixels gives panes of 300 and a time column of
    // min(100, 70) = 70; for panes narrower than 210 the column is a third of the pane.
    EXPECT_EQ(View->PaneWidth(), Width / 3);
    EXPECT_EQ(View->TimeColumnWidth(), std::min(Width / 3 / 3, 70));
    // Asks the store and not the view, so a visibility change kept just in the view's memory would
    // fail here.
    for (const TZarvoCalendarInfo &C : Store->Calendars())
        EXPECT_EQ(C.Visible, C.Name != "B") << C.Name << ": the choice is stored";

    // Back to overlay: the stored choice stays, every visible calendar shares one pane.
    QTest::mouseClick(Switch, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15));
    EXPECT_TRUE(View->Overlay());
    EXPECT_EQ(OverlayChanges.count(), 2);
    EXPECT_EQ(View->PaneCount(), 1);
    EXPECT_EQ(Names(View->Panes()), (std::vector<std::string>{"A", "C", "D"}));

    // The host's own call fires no host event.
    View->SetOverlay(false);
    EXPECT_FALSE(Switch->Checked);
    EXPECT_EQ(OverlayChanges.count(), 2);
}

// Separates two ways of reporting. A call made by the host lets the exception through, whereas a
// user action handles it inside the view and shows a message box, since an exception must not
// travel through Qt's event delivery.
TEST_F(CalendarViewTest, FailingStoreIsReportedByEachHandlerAndNothingEscapes)
{
    const std::vector<std::string> Ids = AddCalendars({"Work"});
    Cache(Ids[0], {FixtureOccurrence(Wednesday, 540, 60, "standup")});
    // Done while no store is attached. After the table is renamed, the mode choice inside
    // ShowAround would raise a message box that no script is there to close.
    ShowAround(Wednesday, cvWeek);

    // Break the cache from a second connection while the store holds no transaction.
    sqlite3 *Db = nullptr;
    ASSERT_EQ(sqlite3_open(FileName.c_str(), &Db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(Db, "ALTER TABLE remote_occurrences RENAME TO remote_occurrences_gone", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // Closed before the view reads again, so this connection leaves no lock behind and the failure
    // comes from the renamed table.
    sqlite3_close(Db);

    // The store stays attached although the first refresh fails: the RefreshWeek below throws too,
    // and the user actions after it depend on that.
    EXPECT_THROW(View->AttachStore(Store.get()), std::exception) << "the host's call lets the failure through";
    EXPECT_THROW(View->RefreshWeek(), std::exception);

    QSignalSpy OverlayChanges(View.get(), &TZarvoCalendarView::OnOverlayChanged);
    auto *Switch = Child<TCalendarThemeToggle>("OverlaySwitch");
    QString Message;
    {
        TModalScript Script({MessageBoxStep(Message)});
        QTest::mouseClick(Switch, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15));
        EXPECT_TRUE(Script.Finished());
    }
    EXPECT_TRUE(Message.startsWith(QStringLiteral("Unable to change calendar overlay: "))) << Message.toStdString();
    // Longer than the fixed prefix, so the reason of the failure follows it.
    EXPECT_GT(Message.size(), QStringLiteral("Unable to change calendar overlay: ").size());
    EXPECT_TRUE(View->Overlay());
    EXPECT_TRUE(Switch->Checked) << "the switch is back in its old position";
    EXPECT_EQ(OverlayChanges.count(), 0);

    // The same rollback as for the click, but with an exception in place of the box. No script is
    // running here, so a modal box would block the test.
    EXPECT_THROW(View->SetOverlay(false), std::exception);
    EXPECT_TRUE(View->Overlay());
    EXPECT_TRUE(Switch->Checked);

    // The navigation buttons and the view choice show the failure's own message.
    for (const char *Name : {"NextButton", "TodayButton"}) {
        // A new string for each button, so that text left by the previous one cannot satisfy the
        // check.
        QString Text;
        TModalScript Script({MessageBoxStep(Text)});
        Child<QPushButton>(Name)->click();
        EXPECT_TRUE(Script.Finished()) << Name;
        EXPECT_FALSE(Text.isEmpty()) << Name;
        EXPECT_FALSE(Text.startsWith(QStringLiteral("Unable"))) << Name;
    }
    {
        QString Text;
        TModalScript Script({MessageBoxStep(Text)});
        ChooseMode(cvMonth);
        EXPECT_TRUE(Script.Finished());
        EXPECT_FALSE(Text.isEmpty());
    }
}

TEST_F(CalendarViewTest, DarkModeSwitchByKeyboardAppliesThePalette)
{
    View->AttachStore(Store.get());
    QSignalSpy DarkChanges(View.get(), &TZarvoCalendarView::OnDarkModeChanged);
    auto *Overlay = Child<TCalendarThemeToggle>("OverlaySwitch");
    auto *Dark = Child<TCalendarThemeToggle>("DarkModeSwitch");
    // Focus starts on the neighbouring switch and moves by Tab, so the test covers the tab order
    // from overlay to dark mode as well as the Space key.
    Overlay->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Overlay->hasFocus());
    QTest::keyClick(Overlay, Qt::Key_Tab);
    ASSERT_TRUE(Dark->hasFocus());
    QTest::keyClick(Dark, Qt::Key_Space);

    EXPECT_TRUE(View->DarkMode());
    EXPECT_TRUE(Dark->Checked);
    ASSERT_EQ(DarkChanges.count(), 1);
    EXPECT_EQ(DarkChanges.at(0).at(0).value<TZarvoCalendarView *>(), View.get());
    const TCalendarViewPalette Expected = CalendarViewPalette(true);
    EXPECT_EQ(View->Palette().BackgroundColor, Expected.BackgroundColor);
    // The controls carry their own dark flag, so the view has to hand the change on to each of
    // them; a forgotten control would keep its light colours.
    EXPECT_TRUE(Dark->DarkMode);
    EXPECT_TRUE(Overlay->DarkMode);
    EXPECT_TRUE(Child<TCalendarViewChoice>("ViewChoice")->DarkMode);
    EXPECT_TRUE(Child<TCalendarGridScrollBox>("GridScrollBox")->DarkMode);
    EXPECT_EQ(Child<QWidget>("Toolbar")->palette().color(QPalette::Window), Expected.BackgroundColor);
    EXPECT_EQ(Child<QWidget>("Sidebar")->palette().color(QPalette::Window), Expected.SidebarColor);
    EXPECT_EQ(Child<QWidget>("TodayButton")->palette().color(QPalette::Button), Expected.ButtonColor);
    EXPECT_EQ(Child<QLabel>("HintLabel")->palette().color(QPalette::WindowText), Expected.MutedColor);
    // Palette roles alone do not prove that painting uses them, so one pixel of the grid and one
    // of the sidebar are sampled. grab() renders at once, so no repaint has to be waited for.
    const QImage Grid = Child<QWidget>("GridPaintBox")->grab().toImage();
    EXPECT_EQ(QColor(Grid.pixel(Grid.width() / 2, Grid.height() / 2)), Expected.BackgroundColor);
    const QImage Sidebar = Child<QWidget>("Sidebar")->grab().toImage();
    EXPECT_EQ(QColor(Sidebar.pixel(5, Sidebar.height() / 2)), Expected.SidebarColor);

    // The host applies a stored palette without a host event.
    View->SetDarkMode(false);
    EXPECT_FALSE(Dark->Checked);
    EXPECT_EQ(DarkChanges.count(), 1);
    EXPECT_EQ(View->Palette().BackgroundColor, CalendarViewPalette(false).BackgroundColor);
}

TEST_F(CalendarViewTest, ConnectionStatusReplacesTheHintAsPlainText)
{
    View->AttachStore(Store.get());
    ShowAround(Wednesday, cvMonth);
    auto *Hint = Child<QLabel>("HintLabel");
    const QString Status = QStringLiteral("Sync failed: <b>server</b> said <a href=\"x\">no</a>");
    View->SetConnectionStatus(Status.toStdString());
    EXPECT_EQ(Hint->text(), Status);
    EXPECT_EQ(Hint->textFormat(), Qt::PlainText);
    // Qt tool tips treat text that looks like markup as rich text. The tool tip is therefore
    // turned back from HTML and must give the exact status, tags included, which holds if the
    // status was escaped.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(Hint->toolTip()).toPlainText(), Status);
    ChooseMode(cvWeek);
    EXPECT_EQ(Hint->text(), Status) << "a refresh keeps the status";
    // An empty status brings the hint back, and it is the hint of the current week mode, not that
    // of the month mode in which the status was set.
    View->SetConnectionStatus("");
    EXPECT_EQ(Hint->text(), QStringLiteral("Drag events to change their time"));
    EXPECT_EQ(QTextDocumentFragment::fromHtml(Hint->toolTip()).toPlainText(), Hint->text());
}

// One week a click: 4 March, 11 March, back to 4 March, then 25 February. That last step crosses
// into another month, which is what moves the mini calendar. With "Today" that makes four clicks
// and four range signals.
TEST_F(CalendarViewTest, NavigationMovesTheAnchorByOneRangeAndTheMiniMonthFollows)
{
    View->AttachStore(Store.get());
    ShowAround(Wednesday, cvWeek);
    QSignalSpy ModeChanges(View.get(), &TZarvoCalendarView::OnViewModeChanged);
    QSignalSpy Ranges(View.get(), &TZarvoCalendarView::OnRangeChanged);
    Child<QPushButton>("NextButton")->click();
    EXPECT_EQ(CalendarDayText(View->AnchorDate()), "2026-03-11");
    Child<QPushButton>("PrevButton")->click();
    Child<QPushButton>("PrevButton")->click();
    EXPECT_EQ(CalendarDayText(View->AnchorDate()), "2026-02-25");
    EXPECT_EQ(CalendarDayText(View->MiniMonth()), "2026-02-01");
    EXPECT_EQ(LabelText("MiniMonthLabel"), QStringLiteral("February 2026"));
    EXPECT_EQ(LabelText("TitleLabel"), QString::fromUtf8("Feb 22 \xE2\x80\x93 Feb 28, 2026"));
    Child<QPushButton>("TodayButton")->click();
    EXPECT_EQ(View->AnchorDate(), LocalToday());
    EXPECT_EQ(View->ViewMode(), cvWeek);
    EXPECT_EQ(Ranges.count(), 4);
    EXPECT_EQ(ModeChanges.count(), 0) << "navigation keeps the mode";
}

TEST_F(CalendarViewTest, ConstructedWithoutStoreShowsNoCalendarsAndFixedGeometry)
{
    TZarvoCalendarView Fresh;
    Fresh.resize(1000, 700);
    Fresh.show();
    EXPECT_EQ(Fresh.ViewMode(), cvWeek);
    EXPECT_EQ(Fresh.CustomDays(), 7);
    EXPECT_TRUE(Fresh.Overlay());
    EXPECT_FALSE(Fresh.DarkMode());
    EXPECT_EQ(Fresh.AnchorDate(), LocalToday());
    TDateTime Start, End;
    CalendarRange(cvWeek, LocalToday(), 7, Start, End);
    EXPECT_EQ(Fresh.RangeStart(), Start);
    Fresh.RefreshWeek();
    EXPECT_TRUE(Fresh.Panes().empty());
    // The count is 1 even with no pane at all, so dividing the grid width by it stays defined.
    EXPECT_EQ(Fresh.PaneCount(), 1);
    Fresh.SetOverlay(false); // without a store: no refresh, nothing raised
    EXPECT_FALSE(Fresh.Overlay());
    EXPECT_EQ(Fresh.PaneCount(), 1);

    auto *Sidebar = Fresh.findChild<QWidget *>(QStringLiteral("Sidebar"));
    auto *Toolbar = Fresh.findChild<QWidget *>(QStringLiteral("Toolbar"));
    EXPECT_EQ(Sidebar->width(), 240);
    EXPECT_EQ(Toolbar->height(), 86);
    EXPECT_EQ(Toolbar->x(), 0);
    EXPECT_EQ(Fresh.findChild<QWidget *>(QStringLiteral("OverlaySwitch"))->geometry(), QRect(18, 4, 190, 30));
    auto *NewEvent = Fresh.findChild<TMacCalendarSidebarButton *>(QStringLiteral("NewEventButton"));
    EXPECT_TRUE(NewEvent->Primary);
    EXPECT_EQ(NewEvent->geometry().height(), 34);
    EXPECT_GT(NewEvent->width(), 100);
    // QFontInfo describes the font that was actually matched. The QFont itself would return the
    // requested family even if it were not installed.
    const QFontInfo TitleFont(Fresh.findChild<QLabel *>(QStringLiteral("TitleLabel"))->font());
    EXPECT_EQ(TitleFont.family(), QStringLiteral("Lato")) << "the Lato fonts of the asset folder are used";
    EXPECT_EQ(TitleFont.pixelSize(), 13) << "sizes are pixel sizes";
    EXPECT_TRUE(TitleFont.bold());
    auto *Choice = Fresh.findChild<QWidget *>(QStringLiteral("ViewChoice"));
    Fresh.resize(1200, 700);
    // The new layout may arrive with a later event, hence the wait. At 1200 pixels the toolbar is
    // 960 wide and the choice starts at 812.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Toolbar->width() == 1200 - 240; }));
    EXPECT_EQ(Choice->x(), Toolbar->width() - 130 - 18) << "the view choice follows the toolbar's width";
}
