// The window's calendar steps and handlers: each hands over to the calendar hosting
// (uZarvoCalendarHosting.h), which holds the calendar page, the settings section and the
// synchronisation scheduling.

#include "uContainer.h"

#include "uEventEditorDialog.h"
#include "uZarvoCalendarHosting.h"

// ---- Steps of the main timer ----

void TContainerForm::CheckZarvoSync()
{
    Calendar->Sync.CheckZarvoSync();
}

void TContainerForm::CheckAgendaSync()
{
    Calendar->Sync.CheckAgendaSync();
}

void TContainerForm::CheckTaskSync()
{
    Calendar->Sync.CheckTaskSync();
}

void TContainerForm::CheckCalendarReminders()
{
    Calendar->Sync.CheckCalendarReminders();
}

void TContainerForm::PruneZarvoCache()
{
    Calendar->Sync.PruneZarvoCache();
}

void TContainerForm::StopSyncThreads()
{
    if (Calendar)
        Calendar->Sync.StopThreads();
}

// ---- Store, page and settings section ----

bool TContainerForm::EnsureZarvoStore()
{
    return Calendar->EnsureZarvoStore();
}

void TContainerForm::RebuildCalendarSettings()
{
    Calendar->RefreshZarvoSettings();
}

void TContainerForm::SetAppDarkMode()
{
    Calendar->SetAppDarkMode();
}

void TContainerForm::SetZarvoEnabled()
{
    Calendar->SetZarvoEnabled();
}

void TContainerForm::AddFirstCalendar()
{
    Calendar->AddFirstCalendar();
}

void TContainerForm::SelectZarvoCalendar()
{
    Calendar->SelectZarvoCalendar();
}

void TContainerForm::NewZarvoCalendarEvent()
{
    Calendar->NewZarvoCalendarEvent();
}

// ---- Host events of the calendar view ----

void TContainerForm::ZarvoViewModeChanged()
{
    Calendar->ZarvoViewModeChanged();
}

void TContainerForm::ZarvoRangeChanged()
{
    Calendar->ZarvoRangeChanged();
}

void TContainerForm::SidebarZarvoDarkModeChanged()
{
    Calendar->SidebarZarvoDarkModeChanged();
}

void TContainerForm::SidebarZarvoOverlayChanged()
{
    Calendar->SidebarZarvoOverlayChanged();
}

void TContainerForm::ZarvoCalendarWritten()
{
    Calendar->ZarvoCalendarWritten();
}

void TContainerForm::ZarvoCalendarColorChanged()
{
    Calendar->ZarvoCalendarColorChanged();
}

// The event dialogs are always created with their owner, so there is nothing to re-parent.
void TContainerForm::AttachUnparentedDialogs()
{
    ::AttachUnparentedDialogs(this);
}
