// The main timer: every 250 ms the window polls its background work, its views and the clock,
// activates the services on the first tick and completes the two-phase close.

#include "uContainer.h"

#include "uCalendarNotifications.h"
#include "uMediaPermissions.h"
#include "uLog.h"
#include "uMainForm.h"
#include "uSidebar.h"

#include <QStackedWidget>
#include <QTimer>

#include <exception>

namespace
{
constexpr std::int64_t PruneInterval = 3'600'000; // one hour
constexpr std::int64_t AgendaInterval = 300'000;  // five minutes
} // namespace

void TContainerForm::OnTick()
{
    // A message box shown by a step runs a nested event loop in which the timer fires again.
    if (FInTick)
        return;
    FInTick = true;
    try {
        // 1. The deadline of a contact lookup's temporary draft.
        if (DraftDeadline != 0 && TickCount() >= DraftDeadline) {
            DraftDeadline = 0;
            if (!PendingContactLookups.empty()) {
                PendingContactLookups.clear();
                ShowMessageText(
                    "The mail service did not confirm that its temporary draft was discarded. Please "
                    "check it for a draft.");
            }
        }

        // 2.
        TrackWindowBounds();

        // 3.
        CheckZarvoSync();
        CheckAgendaSync();
        CheckTaskSync();
        AttachUnparentedDialogs();
        CheckCalendarReminders();

        // 4. Cache pruning, hourly; a failure waits for the next hour.
        if (CalendarEnabled && Store && TickCount() >= NextPruneTick) {
            NextPruneTick = TickCount() + PruneInterval;
            try {
                PruneZarvoCache();
            } catch (const std::exception &Error) {
                WriteStdErrLine(std::string("Quillora: unable to clean calendar cache: ") + Error.what());
            }
        }

        // 5.
        if (Notifier)
            Notifier->Tick();

        // 6. The open agenda, every five minutes.
        if (SidePanelMode == 1 && TickCount() >= NextAgendaRefresh) {
            NextAgendaRefresh = TickCount() + AgendaInterval;
            RefreshRightPanel();
        }

        const int Count = static_cast<int>(Accounts.size());
        if (Started && !ShuttingDown) {
            // 7. Unread counts: repaint only what changed.
            for (int i = 0; i < Count; ++i) {
                TSidebarButton *Button = SidebarButtons[i];
                if (!Button || !Views[i] || HibernatedFlags[i] || RestartPending[i])
                    continue;
                const std::int32_t Unread = Views[i]->GetUnreadCount();
                if (Unread != Button->BadgeCount) {
                    Button->BadgeCount = Unread;
                    Button->Repaint();
                }
            }
            // 8. Camera and microphone use.
            for (int i = 0; i < Count; ++i) {
                TSidebarButton *Button = SidebarButtons[i];
                if (!Button || !Views[i])
                    continue;
                const std::int32_t Media = Views[i]->GetMediaCaptureState();
                if (Media == Button->MediaState)
                    continue;
                Button->MediaState = Media;
                Button->SetHint(Media != 0 ? Views[i]->ServiceName + " \u2014 " +
                                                 MediaRequestDescription(Media) + " in use"
                                           : Views[i]->ServiceName);
                Button->Repaint();
            }
            // 9. Hibernations whose browser has gone.
            for (int i = 0; i < Count; ++i) {
                if (!SidebarButtons[i] || !RestartPending[i] || !Views[i])
                    continue;
                if (Views[i]->BrowserDestroyed) {
                    RestartPending[i] = false;
                    if (!HibernatedFlags[i])
                        WakeService(i);
                } else if (Views[i]->ChromiumInitialized())
                    Views[i]->Close();
            }
        }

        // 10.
        if (!Started) {
            // Set first: a failure below is not retried.
            Started = true;
            // A close asked for before this first tick: no browser may start after it.
            if (!ShuttingDown)
                StartupActivation();
        } else if (ShuttingDown)
            CompleteClose();
    } catch (const std::exception &Error) {
        // One failure ends this tick; the next one starts again at its first step.
        WriteStdErrLine(std::string("Quillora: ") + Error.what());
    } catch (...) {
        WriteStdErrLine("Quillora: unexpected error in the main timer.");
    }
    FInTick = false;
}

void TContainerForm::ActivateService(int i)
{
    TMainForm *View = Views[i];
    View->StartSuspended = false;
    PageControl->setCurrentWidget(Sheets[i]);
    View->show();
    View->FormActivate(this);
    ShowHibernateScreen(i, false, false);
}

void TContainerForm::StartupActivation()
{
    // Root services first, so that linked services find their parent's request context.
    for (const std::int32_t i : Order)
        if (Accounts[i].Parent.empty() && ActiveFlags[i] && !HibernatedFlags[i] && Views[i])
            ActivateService(i);
    for (const std::int32_t i : Order) {
        if (Accounts[i].Parent.empty() || !ActiveFlags[i] || HibernatedFlags[i] || !Views[i])
            continue;
        int Parent = -1;
        for (int j = 0; j < static_cast<int>(Accounts.size()); ++j)
            if (Accounts[j].Id == Accounts[i].Parent) {
                Parent = j;
                break;
            }
        if (Parent < 0 || !Views[Parent])
            continue;
        // A hibernated parent still lends its (suspended) profile.
        Views[Parent]->EnsureRequestContext();
        Views[i]->ProfileDirectory = Views[Parent]->ProfileDirectory;
        Views[i]->RequestContext = Views[Parent]->RequestContext;
        ActivateService(i);
    }
    ShowFirstActiveService();
}

void TContainerForm::CompleteClose()
{
    for (const TMainForm *View : Views)
        if (View && !View->BrowserClosed.load())
            return;
    MainTimer->stop();
    close();
}
