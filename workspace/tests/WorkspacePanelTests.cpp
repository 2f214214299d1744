// The side panel on the offscreen platform: the width rules and the slide of the window's panel
// on a clock the test moves, switching lists, the agenda from a real cache file, the tasks list,
// and the downloads list from a real history file with its open and clear actions.

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "TestFolder.h"
#include "uCalendarDateTime.h"
#include "uDownloadHistory.h"
#include "uPanelAnimation.h"
#include "uSystemBrowser.h"
#include "uWorkspaceActionButton.h"
#include "uWorkspacePanel.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace
{
// The texts of the labels in the panel's list, top to bottom, left to right.
QStringList ListTexts(TWorkspacePanel &Panel)
{
    // Pending events are handled first, so that the positions read below come from the settled
    // layout.
    QApplication::processEvents();
    QWidget *Client = Panel.ListBox->Client();
    // Each label by the place of its row (or its own, when it sits in the list itself), then left
    // to right.
    auto Key = [Client](QLabel *Label) {
        // A label inside a row sorts by the row's y, then by its own x and only then by its own y.
        // An agenda row thus reads time, title, calendar: "3:30 pm", "Review", "Work".
        QWidget *Item = Label->parentWidget() == Client ? Label : Label->parentWidget();
        return std::make_tuple(Item->y(), Label->x(), Label->y());
    };
    QList<QLabel *> Labels;
    // isVisibleTo(Client) asks only about hiding below the list, so the result does not depend on
    // whether the panel itself is on screen.
    for (QLabel *Label : Client->findChildren<QLabel *>())
        if (Label->isVisibleTo(Client))
            Labels << Label;
    std::stable_sort(Labels.begin(), Labels.end(), [&Key](QLabel *A, QLabel *B) { return Key(A) < Key(B); });
    QStringList Texts;
    for (QLabel *Label : Labels)
        Texts << Label->text();
    return Texts;
}

// Clicks the row or card whose label says Text.
void ClickRowOf(TWorkspacePanel &Panel, const QString &Text)
{
    // The first match in findChildren order wins, which need not be the topmost on screen, so Text
    // should be unique in the list. No match is a non-fatal failure and the test goes on.
    for (QLabel *Label : Panel.ListBox->Client()->findChildren<QLabel *>())
        if (Label->text() == Text && Label->isVisibleTo(Panel.ListBox->Client())) {
            QWidget *Row = Label->parentWidget();
            // The click goes to the row and not to the label. The label's geometry is in the row's
            // coordinates, so its centre can be used as it is.
            QTest::mouseClick(Row, Qt::LeftButton, {}, Label->geometry().center());
            return;
        }
    ADD_FAILURE() << "no row says " << Text.toStdString();
}

TEST(PanelWidth, FollowsTheWorkspaceWithinItsLimits)
{
    // The pairs fit the workspace width less 170, held between 150 and 334, and then never wider
    // than the workspace or below zero: 400 gives 230, 300 gives 150 instead of 130, 600 gives 334
    // instead of 430, and 100 gives 100.
    const std::pair<int, int> Widths[] = {{300, 150}, {400, 230}, {600, 334}, {100, 100},
                                          {320, 150}, {504, 334}, {0, 0},     {-20, 0}};
    for (const auto &[Workspace, Panel] : Widths)
        EXPECT_EQ(WorkspacePanelWidth(Workspace), Panel) << Workspace;
    // The widths fit a cubic ease-out. Halfway from 0 to 334 it is 334 x (1 - 0.5^3) = 292.25, so
    // 292; halfway back it is 41.75, so 42. Past the end, or with a duration of zero, the width is
    // the target.
    struct {
        int From, To;
        std::uint64_t Elapsed, Duration;
        int Width;
    } const Slides[] = {{0, 334, 0, 200, 0},     {0, 334, 100, 200, 292}, {0, 334, 199, 200, 334},
                        {0, 334, 250, 200, 334}, {334, 0, 100, 200, 42},  {10, 20, 5, 0, 20}};
    for (const auto &Slide : Slides)
        EXPECT_EQ(AnimatedPanelWidth(Slide.From, Slide.To, Slide.Elapsed, Slide.Duration), Slide.Width)
            << Slide.From << ">" << Slide.To << " at " << Slide.Elapsed;
}

// Runs the real window on a settings folder and a clock of the test's own. SetUp leaves the window
// unbuilt: a test first writes the files it wants found and then calls Open().
class SidePanelTest : public testing::Test
{
protected:
    TTestFolder Folder;
    // The window's clock in milliseconds. Only Slide() moves it, so real time has no part in the
    // widths.
    std::int64_t Now = 10'000;
    std::unique_ptr<TContainerForm> Form;
    // The paths the window asked the desktop to open, in order; nothing is really opened.
    std::vector<std::string> Opened;

    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", Folder.Path().c_str(), 1);
        // The folder has to be there before the window is, because a test may put a history file
        // in it first.
        fs::create_directories(Config());
    }
    void TearDown() override
    {
        // The window goes while the variable still points at the test folder, so that nothing it
        // does on the way out can reach the user's own settings.
        Form.reset();
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::string Config() const { return Folder.Path() + "quillora/"; }

    // The clock and the opener are replaced before the window is shown. Both lambdas hold this
    // fixture, which outlives the window because TearDown destroys it.
    void Open()
    {
        Form = std::make_unique<TContainerForm>();
        Form->TickCount = [this] { return Now; };
        Form->OpenWithDesktop = [this](const std::string &Path) {
            Opened.push_back(Path);
            return true;
        };
        // Wide enough for the workspace to reach 504, from which on the panel has its full 334.
        Form->resize(1100, 750);
        Form->show();
        QApplication::processEvents();
    }
    void Click(TWorkspaceActionButton *Button)
    {
        QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(20, 19));
    }
    // Takes one animation step by hand after moving the clock. Should the real timer fire in
    // between, it reads the same Now and so arrives at the same width.
    void Slide(std::int64_t Ms)
    {
        Now += Ms;
        Form->RightPanelAnimate();
    }
    int PanelLeft() const { return Form->SidePanel->x(); }
    int WorkspaceWidth() const { return Form->WorkspacePanel->width(); }
};

TEST_F(SidePanelTest, PanelSlidesInSwitchesListsInPlaceAndSlidesOut)
{
    Open();
    // The full width is known before the panel has ever been opened.
    EXPECT_EQ(Form->PanelFullWidth, WorkspacePanelWidth(WorkspaceWidth()));
    EXPECT_EQ(Form->AgendaButton->x(), WorkspaceWidth() - 42);
    EXPECT_EQ(Form->TasksButton->x(), WorkspaceWidth() - 126);

    Click(Form->AgendaButton);
    // SidePanelMode is 0 for closed, 1 for the agenda and 2 for the downloads. It changes at the
    // click, while PanelWidth follows with the slide.
    EXPECT_EQ(Form->SidePanelMode, 1);
    EXPECT_TRUE(Form->AgendaButton->Down());
    EXPECT_TRUE(Form->SidePanel->isVisible());
    EXPECT_TRUE(Form->PanelAnimationTimer->isActive());
    EXPECT_EQ(Form->SidePanel->TitleLabel->text(), QStringLiteral("Agenda"));
    Slide(100);
    EXPECT_EQ(Form->PanelWidth, 292);
    // The panel keeps its right edge on the workspace's edge by moving its left one: 292 wide
    // means 292 from the right.
    EXPECT_EQ(PanelLeft(), WorkspaceWidth() - 292);
    EXPECT_FALSE(Form->SidePanelSpacer->isVisible()); // the pages give way only at the end
    // The second 100 ms completes the 200 ms slide. The timer stops, and the spacer takes the
    // panel's width out of the pages.
    Slide(100);
    EXPECT_FALSE(Form->PanelAnimationTimer->isActive());
    EXPECT_EQ(Form->PanelWidth, 334);
    EXPECT_TRUE(Form->SidePanelSpacer->isVisible());
    EXPECT_EQ(Form->SidePanelSpacer->width(), 334);
    EXPECT_EQ(Form->SidePanel->width(), 334);

    // Another list: replaced at once, the panel does not move.
    Click(Form->DownloadsButton);
    EXPECT_EQ(Form->SidePanelMode, 2);
    EXPECT_FALSE(Form->PanelAnimationTimer->isActive());
    EXPECT_EQ(PanelLeft(), WorkspaceWidth() - 334);
    EXPECT_EQ(Form->SidePanel->TitleLabel->text(), QStringLiteral("Downloads"));
    EXPECT_FALSE(Form->AgendaButton->Down());
    EXPECT_TRUE(Form->DownloadsButton->Down());

    // The same button again closes with a slide; the pages widen at its start.
    Click(Form->DownloadsButton);
    EXPECT_EQ(Form->SidePanelMode, 0);
    EXPECT_FALSE(Form->SidePanelSpacer->isVisible());
    EXPECT_TRUE(Form->PanelAnimationTimer->isActive());
    Slide(100);
    // Closing runs the same curve from 334 down to 0, so halfway there are 42 left and not 292.
    EXPECT_EQ(Form->PanelWidth, 42);
    EXPECT_TRUE(Form->SidePanel->isVisible());
    Slide(100);
    // The panel is hidden only when the slide has ended, though the mode has been 0 since the
    // click.
    EXPECT_FALSE(Form->SidePanel->isVisible());
    EXPECT_EQ(Form->PanelWidth, 0);
}

TEST_F(SidePanelTest, ResizingDuringTheSlideScalesItAndGoesOn)
{
    Open();
    Click(Form->AgendaButton);
    Slide(100); // 292 of 334
    // The workspace shrinks so that the open panel is 230 wide.
    Form->resize(Form->width() - WorkspaceWidth() + 400, Form->height());
    QApplication::processEvents();
    // The numbers below hold only for a workspace of exactly 400, where the full width is 400 -
    // 170 = 230, so any other width ends the test here.
    ASSERT_EQ(WorkspaceWidth(), 400);
    EXPECT_EQ(Form->PanelFullWidth, 230);
    EXPECT_EQ(Form->PanelWidth, 201); // 292 x 230 / 334
    // The slide starts afresh from the scaled width at the present time. It therefore needs a
    // whole 200 ms more, not the 100 ms that were left.
    EXPECT_EQ(Form->PanelAnimFrom, 201);
    EXPECT_EQ(Form->PanelAnimStart, Now);
    Slide(200);
    EXPECT_EQ(Form->PanelWidth, 230);
    EXPECT_EQ(PanelLeft(), 400 - 230);
}

TEST_F(SidePanelTest, DownloadsListComesFromTheHistoryFileAndOpensOnlyCompleteFiles)
{
    const std::string Saved = Folder.File("report.pdf");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // window looks for it.
    std::ofstream(Saved) << "pdf";
    {
        // The block ends this writer before the window reads the same file.
        TDownloadHistory History(Config() + "download-history.json");
        // gone.zip is recorded but never created on disk, which makes it the complete download
        // whose file is missing further down.
        History.Update(Folder.File("gone.zip"), "Drive", "Downloading");
        History.Update(Folder.File("gone.zip"), "Drive", "Complete");
        History.Update(Folder.File("stopped.iso"), "Chat", "Canceled");
        History.Update(Saved, "Mail", "Downloading");
        History.Update(Saved, "Mail", "Complete");
    }
    Open();
    Click(Form->DownloadsButton);
    Slide(200);
    // Five updates give three rows, since a second update of a path changes its entry. The newest
    // download comes first.
    EXPECT_EQ(ListTexts(*Form->SidePanel),
              (QStringList{"report.pdf", QStringLiteral("Mail  \u00B7  Complete"), "stopped.iso",
                           QStringLiteral("Chat  \u00B7  Canceled"), "gone.zip",
                           QStringLiteral("Drive  \u00B7  Complete")}));
    EXPECT_TRUE(Form->SidePanel->Footer->isVisible());
    EXPECT_TRUE(Form->SidePanel->ClearButton->isEnabled());
    // Without a footer the list is 82 less than the panel, as the agenda test below shows; the
    // footer takes another 82.
    EXPECT_EQ(Form->SidePanel->ListBox->height(), Form->SidePanel->height() - 164);

    ClickRowOf(*Form->SidePanel, "report.pdf");
    EXPECT_EQ(Opened, std::vector<std::string>{Saved});
    ClickRowOf(*Form->SidePanel, "stopped.iso"); // not complete: nothing
    EXPECT_EQ(Opened.size(), 1u);
    std::vector<std::string> Messages;
    // Messages are collected here instead of being shown, so the clicks below do not wait on a
    // dialog.
    Form->SidePanel->ShowMessage = [&Messages](const std::string &Text) { Messages.push_back(Text); };
    ClickRowOf(*Form->SidePanel, "gone.zip");
    EXPECT_EQ(Messages, std::vector<std::string>{"This file is no longer at its saved location."});
    // The file exists this time but the opener reports failure, which has a message of its own.
    Form->OpenWithDesktop = [](const std::string &) { return false; };
    ClickRowOf(*Form->SidePanel, "report.pdf");
    EXPECT_EQ(Messages.back(), "The file could not be opened.");

    // A failed clear says why and keeps the list; a working one empties file and list.
    fs::rename(Config() + "download-history.json", Folder.File("moved.json"));
    // A folder that is not empty now has the history file's name, so the file cannot be written or
    // replaced there.
    fs::create_directories(Config() + "download-history.json/blocker");
    {
        TDialogScript Dialogs;
        Dialogs.Message();
        QTest::mouseClick(Form->SidePanel->ClearButton, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return Dialogs.Done(); }));
        // The count is asserted first because the next line reads the first message.
        ASSERT_EQ(Dialogs.Messages.size(), 1u);
        // rfind from position 0 compares only the beginning; whatever follows the prefix is left
        // unchecked.
        EXPECT_EQ(Dialogs.Messages[0].rfind("Unable to clear the download list: Unable to write ", 0), 0u)
            << Dialogs.Messages[0];
    }
    // With the blocking folder gone, the same button can write the file again.
    fs::remove_all(Config() + "download-history.json");
    QTest::mouseClick(Form->SidePanel->ClearButton, Qt::LeftButton);
    EXPECT_EQ(ListTexts(*Form->SidePanel), QStringList{"Your downloads will appear here."});
    EXPECT_FALSE(Form->SidePanel->ClearButton->isEnabled());
    // A second history object reads the file, so this checks the disk and not the window's own
    // copy.
    EXPECT_TRUE(TDownloadHistory(Config() + "download-history.json").Items().empty());
    // An empty list could also come of a missing file, so the file itself is looked for too.
    EXPECT_TRUE(fs::exists(Config() + "download-history.json"));
}

TEST_F(SidePanelTest, ADownloadOpensTheDownloadsListAndItsEndRefreshesIt)
{
    Open();
    Click(Form->AgendaButton);
    Slide(200);
    // The panel is already open, so only its list changes and no further slide is needed. With a
    // null source the row names the sender "Service".
    Form->DownloadChanged(nullptr, Folder.File("a.txt"), "Downloading");
    EXPECT_EQ(Form->SidePanelMode, 2);
    EXPECT_EQ(ListTexts(*Form->SidePanel),
              (QStringList{"a.txt", QStringLiteral("Service  \u00B7  Downloading")}));
    // The same path again changes the one entry, so there is still a single row.
    Form->DownloadChanged(nullptr, Folder.File("a.txt"), "Interrupted");
    EXPECT_EQ(ListTexts(*Form->SidePanel),
              (QStringList{"a.txt", QStringLiteral("Service  \u00B7  Interrupted")}));
    EXPECT_EQ(TDownloadHistory(Config() + "download-history.json").Items().at(0).State, "Interrupted");
    // The engine's own dialog announcement opens the list too, but never closes it.
    Form->DownloadDetected(nullptr);
    // A second press of the button would have closed the list at this point; a second announcement
    // leaves it open.
    EXPECT_EQ(Form->SidePanelMode, 2);
}

// ---- The panel itself ----

class PanelTest : public testing::Test
{
protected:
    TTestFolder Folder;
    // The panel stands alone without a window, so its clock, size and click handlers are set by
    // the tests.
    TWorkspacePanel Panel{nullptr};
    // A Thursday, 14:00.
    const TDateTime Today = EncodeDate(2026, 12, 24);
    void SetUp() override
    {
        // Times are day numbers with the time as a fraction, so 14.0 / 24 is two in the afternoon.
        Panel.Now = [this] { return Today + 14.0 / 24; };
        Panel.resize(334, 600);
        Panel.show();
    }
};

TEST_F(PanelTest, AgendaListsTheComingEventsOfARealCacheByDay)
{
    TZarvoCalendarStore Store(Folder.File("zarvo-calendar.sqlite3"));
    const std::string Work = "caldav-{00000000-0000-4000-8000-000000000001}";
    // The occurrences below are stored under this calendar's id, and its name is the last text of
    // each agenda row.
    Store.AddRemoteCalendars("{acct}", "ann",
                             {{Work, "Work", "https://dav.example/work/", isUnknown, ckGeneric}});
    auto Occurrence = [](const char *Title, TDateTime Start, TDateTime End, bool AllDay = false) {
        TCalendarOccurrence O;
        O.Title = Title;
        O.StartTime = Start;
        O.EndTime = End;
        O.AllDay = AllDay;
        O.ResourceUrl = std::string("/work/") + Title + ".ics";
        O.Reminders = "[]";
        return O;
    };
    // Dividing by 1440.0 keeps the fraction: 15:30 is 930 / 1440, about 0.646 of a day, where
    // whole numbers would give 0.
    const auto At = [this](int Day, int Hour, int Minute = 0) {
        return Today + Day + (Hour * 60 + Minute) / 1440.0;
    };
    // The stored range reaches to day 10 and so includes "Too far" on day 8. Its absence from the
    // list then comes from the seven-day query and not from the store.
    Store.ReplaceRemoteOccurrences(
        Work, Today - 1, Today + 10,
        {Occurrence("Ended an hour ago", At(0, 12), At(0, 13)), Occurrence("Holiday", Today, Today + 1, true),
         Occurrence("Review", At(0, 15, 30), At(0, 16)), Occurrence("Standup", At(1, 9), At(1, 9, 15)),
         Occurrence("Planning", At(3, 13), At(3, 14)), Occurrence("Too far", At(8, 9), At(8, 10))});
    // The query starts at midnight, so the event that ended at 13:00 is inside its range; the
    // panel drops it by its own clock of 14:00.
    Panel.ShowAgenda(Store.EventsForRange(Today, Today + 7, true, false), Store.Calendars(), true, false);
    // December 26 has no events and gets no heading. The third day on from Thursday is Sunday the
    // 27th, named by date because only today and tomorrow have words.
    EXPECT_EQ(ListTexts(Panel),
              (QStringList{"TODAY", "All day", "Holiday", "Work", "3:30 pm", "Review", "Work", "TOMORROW",
                           "9:00 am", "Standup", "Work", "SUNDAY, DEC 27", "1:00 pm", "Planning", "Work"}));
    EXPECT_FALSE(Panel.Footer->isVisibleTo(&Panel));
    EXPECT_EQ(Panel.ListBox->height(), 600 - 82);

    std::vector<std::string> Clicked;
    Panel.OnAgendaEventClick = [&Clicked](const TZarvoEvent &Event) { Clicked.push_back(Event.Title); };
    ClickRowOf(Panel, "Standup");
    EXPECT_EQ(Clicked, std::vector<std::string>{"Standup"});

    // As the window wires it: the row opens the event's details in the calendar view.
    TZarvoCalendarView View;
    View.AttachStore(&Store);
    Panel.OnAgendaEventClick = [&View](const TZarvoEvent &Event) { View.OpenEventDetails(Event); };
    QString Caption, Title;
    // The context of the timer shots: once it is destroyed a waiting shot no longer fires, so Poll
    // cannot run after the test's variables are gone.
    QObject Poller;
    // The details open as a modal dialog, which holds up the click until it is closed. Poll runs
    // from inside that wait, looks again every 10 ms until the dialog is there, reads it and
    // closes it. It is a std::function so that it can queue itself by name.
    std::function<void()> Poll = [&] {
        QWidget *Modal = QApplication::activeModalWidget();
        if (!Modal) {
            QTimer::singleShot(10, &Poller, Poll);
            return;
        }
        Caption = Modal->windowTitle();
        QList<QLabel *> Labels = Modal->findChildren<QLabel *>();
        // The labels may have different parents, so their heights are compared in window
        // coordinates. The topmost one is taken as the title.
        std::sort(Labels.begin(), Labels.end(), [](QLabel *A, QLabel *B) {
            return A->mapTo(A->window(), QPoint()).y() < B->mapTo(B->window(), QPoint()).y();
        });
        if (!Labels.isEmpty())
            Title = Labels.front()->text();
        if (auto *Close = Modal->findChild<QPushButton *>(QStringLiteral("CloseButton")))
            Close->click();
    };
    // Queued before the click, because the click does not return while the dialog is open.
    QTimer::singleShot(0, &Poller, Poll);
    ClickRowOf(Panel, "Planning");
    EXPECT_EQ(Caption, "Event details");
    EXPECT_EQ(Title, "Planning");

    // Only past events, none, or the calendar off.
    Panel.Now = [this] { return Today + 30; };
    Panel.ShowAgenda(Store.EventsForRange(Today, Today + 7, true, false), Store.Calendars(), true, false);
    EXPECT_EQ(ListTexts(Panel), QStringList{"No events in the next seven days."});
    Panel.ShowAgenda({}, {}, true, true);
    EXPECT_EQ(ListTexts(Panel), QStringList{"No events in the next seven days."});
    // The third argument decides between the text for an empty week and the hint to enable the
    // calendar.
    Panel.ShowAgenda({}, {}, false, false);
    EXPECT_EQ(ListTexts(Panel), QStringList{"Enable ZarvoCalendar in Settings to see your agenda here."});
}

TEST_F(PanelTest, TasksListShowsTheStateOrTheFirst500Tasks)
{
    // DueDate is filled in even when HasDue is false, so "No due date" shows that the row goes by
    // the flag and not by the date.
    auto Task = [](const std::string &Title, bool Done, bool HasDue) {
        TTaskItem T;
        T.Title = Title;
        T.Completed = Done;
        T.HasDue = HasDue;
        T.DueDate = EncodeDate(2026, 12, 30);
        T.ListName = "Tasks";
        T.Account = "ann";
        return T;
    };
    // The second task has a due date as well, but being completed comes before it; its empty title
    // gets a replacement text.
    Panel.ShowTasks({Task("Send invoice", false, true), Task("", true, true), Task("Call", false, false)},
                    true, false, false, "");
    EXPECT_EQ(Panel.SubtitleLabel->text(), QStringLiteral("Zoho Tasks \u00B7 view only"));
    EXPECT_EQ(ListTexts(Panel),
              (QStringList{"Send invoice", QStringLiteral("Due Dec 30, 2026 \u00B7 Tasks \u00B7 ann"),
                           "(Untitled task)", QStringLiteral("Completed \u00B7 Tasks \u00B7 ann"), "Call",
                           QStringLiteral("No due date \u00B7 Tasks \u00B7 ann")}));

    // The states are in order of precedence: not available, then loading, then a message, then the
    // hint for an empty list. The message "ignored" is there to show that loading wins over it.
    const std::pair<std::tuple<bool, bool, std::string>, QString> States[] = {
        {{false, false, ""}, "Enable ZarvoCalendar to see Zoho tasks."},
        {{true, true, "ignored"}, QStringLiteral("Checking Zoho for tasks\u2026")},
        {{true, false, "Could not refresh Zoho tasks: no."}, "Could not refresh Zoho tasks: no."},
        {{true, false, ""},
         QStringLiteral(
             "No tasks found. In Zoho Calendar, enable Zoho Tasks under Settings \u2192 Synchronize "
             "\u2192 CalDAV \u2192 App Calendars.")},
    };
    for (const auto &[State, Text] : States) {
        const auto &[Available, Loading, Message] = State;
        Panel.ShowTasks({}, Available, false, Loading, Message);
        EXPECT_EQ(ListTexts(Panel), QStringList{Text});
    }

    // One task more than the limit. The 500 rows have two labels each and the closing note is one
    // more, which makes 1001.
    TTaskItems Many(501, Task("Task", false, false));
    Panel.ShowTasks(Many, true, true, false, "");
    const QStringList Texts = ListTexts(Panel);
    EXPECT_EQ(Texts.size(), 1001);
    EXPECT_EQ(Texts.back(), QStringLiteral("Showing the first 500 tasks."));
}

TEST(PanelColors, EventBarColours)
{
    // Two hex digits for each colour: 34 is 52, 88 is 136 and d8 is 216.
    EXPECT_EQ(TWorkspacePanel::ParseHexColor("#3488d8"), QColor(52, 136, 216));
    // An unreadable pair falls back alone, here red to 70, while the others keep their values.
    // Without the leading # all three fall back, to 70, 128, 222.
    EXPECT_EQ(TWorkspacePanel::ParseHexColor("#zz0000"), QColor(70, 0, 0));
    EXPECT_EQ(TWorkspacePanel::ParseHexColor("3488d8"), QColor(70, 128, 222));
    EXPECT_EQ(TWorkspacePanel::ParseHexColor(""), QColor(70, 128, 222));
}
} // namespace

namespace
{
// The panel's files and the downloads folder open through the system opener, as file addresses.
TEST(PanelOpener, FilesOpenAsFileAddressesThroughTheSystemOpener)
{
    TTestFolder Folder;
    const std::string Script = Folder.File("opener");
    // The script writes the number of its arguments and the first one to a temporary name and then
    // renames it. The file "out" therefore appears only once it is complete, and the wait below
    // cannot catch it half written.
    std::ofstream(Script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << Folder.File("out.tmp")
                          << "'\nmv '" << Folder.File("out.tmp") << "' '" << Folder.File("out") << "'\n";
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(Script, fs::perms::owner_all);
    SetSystemBrowserLauncher(Script);
    EXPECT_TRUE(OpenLocalPath("/home/ann/Q4 report #1.pdf"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Folder.File("out")); }));
    std::ifstream In(Folder.File("out"));
    std::string Out;
    std::getline(In, Out);
    // The leading 1 shows that the path with its spaces arrived as a single argument. The # has to
    // become %23, since a bare one would begin a fragment and cut the file name short.
    EXPECT_EQ(Out, "1|file:///home/ann/Q4%20report%20%231.pdf");
    // A launcher that does not exist is reported to the caller as false.
    SetSystemBrowserLauncher(Folder.File("missing"));
    EXPECT_FALSE(OpenLocalPath("/home/ann/a.pdf"));
    SetSystemBrowserLauncher("");
}
} // namespace
