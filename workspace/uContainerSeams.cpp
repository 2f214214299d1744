// The places where the main window's later work plugs in. Each method is called from its fixed
// place in construction, the tick or a handler; until its code arrives it does what is written
// beside it (mostly nothing).

#include "uContainer.h"

#include "uMainForm.h"

#include <QMenu>
#include <QScrollArea>

// ---- Steps of the main timer (dialogs; the calendar's are in uContainerCalendar.cpp) ----

// Gives event dialogs that lost their owner the main window as parent.
void TContainerForm::AttachUnparentedDialogs() {}

// ---- Construction and destruction ----

// The application menu with its Services submenu and its three events.
void TContainerForm::CreateAppMenu() {}
// The menu-bar (tray) item; may raise, the constructor reports it and goes on.
void TContainerForm::CreateStatusMenu() {}

// ---- Settings pages ----

void TContainerForm::ShowSettingsSection(int Tag)
{
    AddServicePanel->setVisible(Tag == 0);
    AppearancePanel->setVisible(Tag == 1);
    AccountsPanel->setVisible(Tag == 2);
    CalendarSettingsPanel->setVisible(Tag == 3);
    AccountSettingsPanel->hide();
    if (Tag == 3 && CalendarEnabled)
        RebuildCalendarSettings();
    // Seam: the accounts section builds its list here when it is shown.
}
// Opens the privacy policy (0) or the terms of service in the system browser.
void TContainerForm::OpenLegalPage(int) {}
// The account page of one service (also where an inactive service's click leads).
void TContainerForm::ShowAccountSettings(int) {}

// ---- Guest suggestions (view events) ----

void TContainerForm::GmailGuestLookup(const QString &, const QString &, std::int32_t) {}
void TContainerForm::GmailGuestLookupClosed() {}
void TContainerForm::GmailIdentityChanged(TMainForm *) {}
void TContainerForm::GmailContactsReceived(TMainForm *, const std::string &) {}

// ---- Hibernation, the service menu, global mute, the application menu ----

// The "This service is hibernated" screen of a root service.
void TContainerForm::CreateHibernateScreen(int) {}
void TContainerForm::ShowHibernateScreen(int, bool, bool) {}
// Starts (or re-creates) a service's browser without changing the visible page.
void TContainerForm::WakeService(int) {}
// The service's popup menu. For now it holds the items whose handlers exist - "Spawn Service"
// for mail accounts and "Remove Service" - in their places at the end of the menu; the option
// items above them (account settings, hibernation, ad blocking, unread indicator, mute, cache,
// zoom) and the "Theme" submenu below come with the per-service options.
void TContainerForm::BuildServiceMenu(int Index)
{
    auto *Menu = new QMenu(this);
    const TServiceAccount &Account = Accounts[Index];
    struct TSpawn {
        const char *Parent;
        const char *Caption;
        int Kind;
    };
    static const TSpawn Spawns[] = {
        {"zoho", "Add Zoho Calendar", 0},
        {"zoho", "Add Zoho Cliq", 1},
        {"gmail", "Add Google Calendar", 2},
        {"gmail", "Add Google Chat", 3},
        {"gmail", "Add Google Messages for Web", 4},
        {"fastmail", "Add Fastmail Calendar", 5},
    };
    QMenu *SpawnMenu = nullptr;
    for (const TSpawn &Spawn : Spawns) {
        if (Account.Provider != Spawn.Parent)
            continue;
        if (!SpawnMenu)
            SpawnMenu = Menu->addMenu(QStringLiteral("Spawn Service"));
        const int Tag = Index * 8 + Spawn.Kind;
        connect(SpawnMenu->addAction(QString::fromLatin1(Spawn.Caption)), &QAction::triggered, this,
                [this, Tag] { Guarded([this, Tag] { AddLinkedService(Tag); }); });
    }
    const QString Remove =
        Account.Parent.empty() ? QStringLiteral("Remove Service") : QStringLiteral("Remove spawned service");
    connect(Menu->addAction(Remove), &QAction::triggered, this,
            [this, Index] { Guarded([this, Index] { RemoveService(Index); }); });
    ServiceMenus[Index] = Menu;
}
void TContainerForm::ServiceMenuPopup(int) {}
void TContainerForm::ToggleGlobalMute() {}
void TContainerForm::ShowParkedServices() {}
// Feeds the application menu's Services submenu (ServicesMenuEntries and whether the calendar
// is available).
void TContainerForm::UpdateMacServicesMenu() {}
// Hibernates or wakes a service.
void TContainerForm::SetHibernated(int, bool) {}
// Re-places the rows of the accounts page in sidebar order while it is shown.
void TContainerForm::PositionAccountRows() {}
