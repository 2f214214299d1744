// The window's side panel: the three toolbar toggles, the slide on the monotonic clock, the width
// rules, the refreshes of the three lists, and the download history the views feed.

#include "uContainer.h"

#include "uCalendarDateTime.h"
#include "uDownloadHistory.h"
#include "uDownloads.h"
#include "uLog.h"
#include "uMainForm.h"
#include "uPanelAnimation.h"
#include "uPaths.h"
#include "uWorkspaceActionButton.h"
#include "uWorkspacePanel.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarHosting.h"
#include "uZarvoCalendarView.h"

#include <QTimer>

#include <cmath>
#include <exception>

namespace
{
constexpr std::uint64_t SlideDuration = 200; // ms
}

// Pressing the button of the open list closes the panel, and another button switches to its list.
// With mode 1 open, tag 2 gives mode 2, and tag 2 again gives 0. A null Sender counts as tag 0,
// which closes the panel from any mode.
void TContainerForm::ToggleRightPanel(TWorkspaceActionButton *Sender)
{
    const int Tag = Sender ? Sender->Tag() : 0;
    SidePanelMode = Tag == SidePanelMode ? 0 : Tag;
    for (TWorkspaceActionButton *Button : {AgendaButton, DownloadsButton, TasksButton})
        Button->SetDown(Button->Tag() == SidePanelMode);
    if (SidePanelMode != 0) {
        SidePanel->SetScrollPosition(0);
        // The task request goes before the refresh because RefreshRightPanel hands
        // TaskSyncPending() to the task list. The agenda is shown without such a flag, so its
        // request can follow the refresh.
        if (SidePanelMode == 3)
            Calendar->Sync.TaskSyncRequested = true;
        RefreshRightPanel();
        if (SidePanelMode == 1)
            Calendar->Sync.AgendaSyncRequested = true;
    }
    PanelAnimationTimer->stop();
    const int Target = SidePanelMode != 0 ? PanelFullWidth : 0;
    // When closing, the pages get their room back before the slide begins.
    if (SidePanelMode == 0)
        SidePanelSpacer->hide();
    // The slide starts from the present width, so a press in mid-slide turns the panel round where
    // it stands instead of making it jump.
    PanelAnimFrom = PanelWidth;
    PanelAnimStart = TickCount();
    if (SidePanel->isHidden()) {
        PositionRightPanel();
        SidePanel->show();
    }
    SidePanel->raise();
    // Switching between two open lists does not move the panel.
    if (Target == PanelWidth)
        RightPanelAnimate();
    else
        PanelAnimationTimer->start();
}

// The width is worked out from the time since PanelAnimStart, not added up step by step, so late
// timer ticks make the slide coarser but not longer. ToggleRightPanel also calls this directly
// when the width is already right, to run the closing steps below without a slide.
void TContainerForm::RightPanelAnimate()
{
    const int Target = SidePanelMode != 0 ? PanelFullWidth : 0;
    // A negative difference would become a huge number in the unsigned cast below, hence the floor
    // of 0.
    const std::int64_t Elapsed = std::max<std::int64_t>(0, TickCount() - PanelAnimStart);
    PanelWidth =
        AnimatedPanelWidth(PanelAnimFrom, Target, static_cast<std::uint64_t>(Elapsed), SlideDuration);
    PositionRightPanel();
    if (Elapsed < static_cast<std::int64_t>(SlideDuration) && PanelWidth != Target)
        return;
    PanelAnimationTimer->stop();
    PanelWidth = Target;
    PositionRightPanel();
    if (SidePanelMode == 0) {
        SidePanel->hide();
        return;
    }
    // The pages give way to the panel only once it is fully in.
    SidePanelSpacer->setFixedWidth(PanelFullWidth);
    SidePanelSpacer->show();
    SidePanel->raise();
}

// The panel keeps its full width and is shifted, not squeezed, so its lists need no new layout
// during the slide. In a workspace 1000 wide, a full width of 300 and a PanelWidth of 100 put its
// left edge at 900, with 200 pixels past the right edge.
void TContainerForm::PositionRightPanel()
{
    if (!SidePanel || !WorkspaceToolbar)
        return;
    const int Top = WorkspaceToolbar->height();
    SidePanel->setGeometry(WorkspacePanel->width() - PanelWidth, Top, PanelFullWidth,
                           std::max(0, WorkspacePanel->height() - Top));
}

void TContainerForm::WorkspaceResized()
{
    const int Width = WorkspacePanel->width();
    // Three buttons of 42 pixels make 126, so the row ends flush with the right edge.
    int Left = Width - 126;
    for (TWorkspaceActionButton *Button : {TasksButton, DownloadsButton, AgendaButton}) {
        Button->setGeometry(Left, 0, 42, WorkspaceToolbar->height());
        Button->raise();
        Left += 42;
    }
    const int New = WorkspacePanelWidth(Width);
    // The present width keeps its share of the full width: 150 of 300 becomes 200 when the full
    // width grows to 400. A full width below 1 means there is nothing to scale yet, and the test
    // also avoids a division by zero.
    if (New != PanelFullWidth) {
        PanelWidth =
            PanelFullWidth < 1 ? 0 : static_cast<int>(std::lround(double(PanelWidth) * New / PanelFullWidth));
        PanelFullWidth = New;
        if (PanelAnimationTimer->isActive()) {
            // The slide goes on from the scaled width.
            PanelAnimFrom = PanelWidth;
            PanelAnimStart = TickCount();
        } else if (SidePanelMode != 0)
            PanelWidth = New;
        if (SidePanelSpacer->isVisibleTo(WorkspacePanel))
            SidePanelSpacer->setFixedWidth(New);
    }
    PositionRightPanel();
}

void TContainerForm::RefreshRightPanel()
{
    if (!SidePanel || SidePanelMode == 0)
        return;
    // The position is read before the list is filled and put back afterwards, so a refresh keeps
    // the reader's place. ToggleRightPanel sets it to 0 first, so a newly opened list starts at
    // its top.
    const int Scroll = SidePanel->GetScrollPosition();
    const bool Available = CalendarEnabled && Store;
    switch (SidePanelMode) {
    case 2:
        SidePanel->ShowDownloads(DownloadHistory ? DownloadHistory->Items() : TDownloadEntries(), DarkMode);
        break;
    case 3:
        SidePanel->ShowTasks(Calendar->Sync.Tasks, Available, DarkMode, Calendar->Sync.TaskSyncPending(),
                             Calendar->Sync.TaskMessage);
        break;
    default: {
        TZarvoEvents Events;
        TZarvoCalendarInfos Calendars;
        // Without the calendar both lists stay empty, and Available tells the panel why.
        if (Available) {
            const TDateTime Today = LocalToday();
            Events = Store->EventsForRange(Today, Today + 7, true, false);
            Calendars = Store->Calendars();
        }
        SidePanel->ShowAgenda(Events, Calendars, Available, DarkMode);
        break;
    }
    }
    SidePanel->SetScrollPosition(Scroll);
}

void TContainerForm::AgendaEventClicked(const TZarvoEvent &Event)
{
    if (!CalendarView || !Store)
        return;
    CalendarView->OpenEventDetails(Event);
    // The dialog may have changed the event.
    if (SidePanelMode == 1)
        RefreshRightPanel();
}

// ---- Download history ----

void TContainerForm::CreateDownloadHistory()
{
    DownloadHistory = std::make_unique<TDownloadHistory>(QuilloraConfigDir() + "download-history.json");
    // A function set earlier is kept. The callback below reads the member at each click, so it
    // also follows a later change.
    if (!OpenWithDesktop)
        OpenWithDesktop = OpenLocalPath;
    SidePanel->OpenFile = [this](const std::string &Path) { return OpenWithDesktop(Path); };
}

void TContainerForm::FreeDownloadHistory()
{
    DownloadHistory.reset();
}

void TContainerForm::DownloadDetected(TMainForm *)
{
    // The test for mode 2 matters: ToggleRightPanel would close the download list if it were
    // already open.
    if (ShuttingDown || SidePanelMode == 2)
        return;
    ToggleRightPanel(DownloadsButton);
}

void TContainerForm::DownloadChanged(TMainForm *Sender, const std::string &FileName, const std::string &State)
{
    if (ShuttingDown || !DownloadHistory)
        return;
    std::string Service = "Service";
    if (const int Index = ServiceOfView(Sender); Index >= 0)
        Service = Views[Index]->ServiceName;
    // The history is updated before the panel, so the refresh shows the new state. A failed save
    // is only logged, as the entry is already in memory and can still be shown.
    try {
        DownloadHistory->Update(FileName, Service, State);
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: unable to save download history: ") + Error.what());
    }
    if (State == "Downloading" && SidePanelMode != 2)
        ToggleRightPanel(DownloadsButton);
    else if (SidePanelMode == 2)
        RefreshRightPanel();
}

void TContainerForm::ClearDownloads()
{
    try {
        if (DownloadHistory)
            DownloadHistory->Clear();
        RefreshRightPanel();
    } catch (const std::exception &Error) {
        ShowMessageText(std::string("Unable to clear the download list: ") + Error.what());
    }
}

void TContainerForm::OpenDownloadsFolder()
{
    if (!OpenWithDesktop(SystemDownloadsFolder()))
        ShowMessageText("Unable to open the downloads folder.");
}
