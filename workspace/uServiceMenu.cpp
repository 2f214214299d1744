// The popup menu of each service button, what its options write and apply, and the global mute.
//
// Item tags encode the service index i: plain items carry i, the unread styles 2i + style, zoom
// and theme items 3i + choice, "Spawn Service" items 8i + kind. Every option is written to the
// settings file before the running view changes: a failed write shows its sentence and leaves
// the view (and the item's check) as the file says.

#include "uContainer.h"

#include "uAdBlock.h"
#include "uServiceRegistry.h"
#include "uMainForm.h"
#include "uSettings.h"
#include "uSidebar.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>
#include <QSignalBlocker>

namespace
{
// A null rule set and one without rules count alike: there is nothing to block with.
bool AdBlockAvailable()
{
    return GlobalAdBlockRules && GlobalAdBlockRules->RuleCount() > 0;
}

// Blocking the signals keeps a correction made by code from being announced as a toggle.
void SetCheckedQuietly(QAction *Item, bool Value)
{
    const QSignalBlocker Blocker(Item);
    Item->setChecked(Value);
}
} // namespace

// Needs an account and a view at i, since both are read without a test; the sidebar button may be
// null. The handlers capture i by value, so the menu is right only as long as the service keeps
// its position.
void TContainerForm::BuildServiceMenu(int i)
{
    auto *Menu = new QMenu(this);
    const TServiceAccount &Account = Accounts[i];
    const TIniFile Ini = OpenSettings();

    // A checkable item whose handler gets its new state; a failure puts the check back.
    auto Checkable = [this](QMenu *Parent, const QString &Caption, bool Checked,
                            std::function<void(bool)> Handler) {
        QAction *Item = Parent->addAction(Caption);
        Item->setCheckable(true);
        Item->setChecked(Checked);
        // Qt has already flipped the check when triggered arrives, so Value is the new state and
        // !Value the one to go back to.
        connect(Item, &QAction::triggered, this, [this, Item, Handler](bool Value) {
            Guarded([&] {
                try {
                    Handler(Value);
                } catch (...) {
                    SetCheckedQuietly(Item, !Value);
                    // Rethrown so that Guarded still gets the error once the check is back in
                    // place.
                    throw;
                }
            });
        });
        return Item;
    };
    auto Plain = [this](QMenu *Parent, const QString &Caption, std::function<void()> Handler) {
        QAction *Item = Parent->addAction(Caption);
        connect(Item, &QAction::triggered, this, [this, Handler] { Guarded(Handler); });
        return Item;
    };

    Plain(Menu, QStringLiteral("Account Settings"), [this, i] { ShowAccountSettings(i); });
    // Only a root service gets this item; a spawned one has a parent and goes without it.
    if (Account.Parent.empty())
        Checkable(Menu, QStringLiteral("Hibernate"), HibernatedFlags[i],
                  [this, i](bool Value) { SetHibernated(i, Value); });
    // Without rules the item is unchecked and disabled even if the file says on; the file itself
    // is left as it is. The 0 in the caption is replaced by ServiceMenuPopup.
    QAction *AdBlock = Checkable(Menu, QStringLiteral("Enable Ad Blocking (0)"),
                                 AdBlockAvailable() && ReadServiceAdblock(Ini, Account.Id),
                                 [this, i](bool Value) { SetServiceAdblock(i, Value); });
    AdBlock->setEnabled(AdBlockAvailable());
    AdBlockItems[i] = AdBlock;
    Checkable(Menu, QStringLiteral("Show Unread Indicator"), ReadServiceShowUnread(Ini, Account.Id),
              [this, i](bool Value) { SetShowUnread(i, Value); });

    // Radio items: a failed write is undone by reading the menu back from the file.
    auto Radio = [this, i](QMenu *Parent, QActionGroup *Group, const QString &Caption, bool Checked,
                           std::function<void()> Handler, std::function<void()> Restore) {
        QAction *Item = Parent->addAction(Caption);
        Item->setCheckable(true);
        Item->setChecked(Checked);
        Group->addAction(Item);
        connect(Item, &QAction::triggered, this, [this, Handler, Restore] {
            Guarded([&] {
                try {
                    Handler();
                } catch (...) {
                    // Putting back !Value would not do here: choosing a radio item also unchecks
                    // another one, so the whole group has to be restored.
                    Restore();
                    throw;
                }
            });
        });
        return Item;
    };
    const bool MessagesKind = Views[i]->ServiceKind == 5;
    QMenu *Style = Menu->addMenu(QStringLiteral("Unread Indicator Style"));
    auto *StyleGroup = new QActionGroup(Style);
    const auto SyncStyles = [this, i] { SyncAccountMenu(i); };
    QAction *Number = Radio(Style, StyleGroup,
                            MessagesKind ? QStringLiteral("Number (not available)") : QStringLiteral("Number"),
                            !SidebarButtons[i] || !SidebarButtons[i]->DotStyle,
                            [this, i] { SetUnreadStyle(2 * i); }, SyncStyles);
    Number->setEnabled(!MessagesKind);
    Radio(Style, StyleGroup, QStringLiteral("Dot"), SidebarButtons[i] && SidebarButtons[i]->DotStyle,
          [this, i] { SetUnreadStyle(2 * i + 1); }, SyncStyles);

    Checkable(Menu, QStringLiteral("Mute Notifications"), ReadServiceMuteNotifications(Ini, Account.Id),
              [this, i](bool Value) { SetServiceMute(i, Value); });
    Plain(Menu, QStringLiteral("Clear Cache and Reload"), [this, i] { ClearServiceCache(i); });
    Plain(Menu, QStringLiteral("Zoom In"), [this, i] { ServiceZoomMenuClick(3 * i); });
    Plain(Menu, QStringLiteral("Zoom Out"), [this, i] { ServiceZoomMenuClick(3 * i + 1); });
    Plain(Menu, QStringLiteral("Reset Zoom"), [this, i] { ServiceZoomMenuClick(3 * i + 2); });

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
        // Eight tags per service leave room for kinds 0 to 7. Service 2 with kind 4 gives 20, and
        // 20 / 8 = 2 with remainder 4 gives both back.
        const int Tag = i * 8 + Spawn.Kind;
        Plain(SpawnMenu, QString::fromLatin1(Spawn.Caption), [this, Tag] { AddLinkedService(Tag); });
    }
    Plain(Menu, Account.Parent.empty() ? QStringLiteral("Remove Service") : QStringLiteral("Remove spawned service"),
          [this, i] { RemoveService(i); });

    QMenu *Theme = Menu->addMenu(QStringLiteral("Theme"));
    auto *ThemeGroup = new QActionGroup(Theme);
    const int Current = ReadServiceTheme(Ini, Account.Id);
    // Reads the stored theme again and sets each item, the unchecked ones too. It relies on the
    // Theme menu holding just the theme items, in the order of the stored values.
    const auto SyncTheme = [this, i, Theme] {
        const TIniFile File = OpenSettings();
        const int Stored = ReadServiceTheme(File, Accounts[i].Id);
        const QList<QAction *> Items = Theme->actions();
        for (int k = 0; k < Items.size(); ++k)
            SetCheckedQuietly(Items[k], k == Stored);
    };
    for (int k = 0; k < 3; ++k)
        Radio(Theme, ThemeGroup, QString::fromLatin1(ThemeNames[static_cast<std::size_t>(k)]), k == Current,
              [this, Tag = 3 * i + k] { SetServiceTheme(Tag); }, SyncTheme);

    ServiceMenus[i] = Menu;
}

// Updates the menu but does not show it. The blocked count grows while the page runs, so the
// caption is written afresh here, for example "Enable Ad Blocking (12)".
void TContainerForm::ServiceMenuPopup(int i)
{
    if (i < 0 || i >= static_cast<int>(Views.size()) || !Views[i])
        return;
    SyncAccountMenu(i);
    if (AdBlockItems[i])
        AdBlockItems[i]->setText(QStringLiteral("Enable Ad Blocking (%1)").arg(Views[i]->GetBlockedCount()));
}

namespace
{
// Checks the range of Accounts only. Views and SidebarButtons are indexed with the same i, so the
// lists must stay parallel, and the callers test those entries for null themselves.
bool ValidService(const TContainerForm &Form, int i)
{
    return i >= 0 && i < static_cast<int>(Form.Accounts.size());
}
} // namespace

void TContainerForm::SetServiceAdblock(int i, bool Checked)
{
    if (!ValidService(*this, i))
        return;
    {
        // The inner scope ends the settings object before the view is touched. The option is
        // stored even when the service has no view at the moment.
        TIniFile Ini = OpenSettings();
        WriteServiceAdblock(Ini, Accounts[i].Id, Checked);
    }
    if (Views[i])
        Views[i]->SetAdBlockingEnabled(Checked);
}

void TContainerForm::SetShowUnread(int i, bool Checked)
{
    if (!ValidService(*this, i) || !SidebarButtons[i])
        return;
    {
        TIniFile Ini = OpenSettings();
        WriteServiceShowUnread(Ini, Accounts[i].Id, Checked);
    }
    SidebarButtons[i]->ShowUnread = Checked;
    SidebarButtons[i]->Repaint();
    // The same option also has a box in the account settings panel. It is updated only while the
    // panel shows this service, with its signals blocked so that the change does not come back as
    // a click.
    if (AccountSettingsPanel->isVisible() && SelectedAccount == i && UnreadBadgeCheck) {
        const QSignalBlocker Blocker(UnreadBadgeCheck);
        UnreadBadgeCheck->setChecked(Checked);
    }
}

void TContainerForm::SetUnreadStyle(int Tag)
{
    const int i = Tag / 2;
    // The sign has to be tested on Tag and not on i: -1 / 2 is 0 in C++, so a negative tag would
    // reach service 0.
    if (Tag < 0 || !ValidService(*this, i) || !Views[i] || !SidebarButtons[i])
        return;
    // Google Messages tells only whether something is unread.
    const bool Dot = Tag % 2 == 1 || Views[i]->ServiceKind == 5;
    {
        TIniFile Ini = OpenSettings();
        WriteServiceUnreadStyle(Ini, Accounts[i].Id, Dot);
    }
    SidebarButtons[i]->DotStyle = Dot;
    SidebarButtons[i]->Repaint();
    SyncAccountMenu(i);
}

void TContainerForm::SetServiceMute(int i, bool Checked)
{
    if (!ValidService(*this, i))
        return;
    {
        TIniFile Ini = OpenSettings();
        WriteServiceMuteNotifications(Ini, Accounts[i].Id, Checked);
    }
    ApplyNotificationMute();
    if (AccountSettingsPanel->isVisible() && SelectedAccount == i && NotificationsCheck) {
        const QSignalBlocker Blocker(NotificationsCheck);
        // The box says "notifications on", the opposite of muted, hence the negation.
        NotificationsCheck->setChecked(!Checked);
    }
}

void TContainerForm::ApplyNotificationMute()
{
    const TIniFile Ini = OpenSettings();
    // A pop-out asks its owner's switch, so the owners are enough.
    for (std::size_t i = 0; i < Views.size(); ++i)
        if (Views[i] && SidebarButtons[i])
            Views[i]->NotificationsMuted.store(
                GlobalMute || ReadServiceMuteNotifications(Ini, Accounts[i].Id) ? 1 : 0);
}

void TContainerForm::ToggleGlobalMute()
{
    const bool Muted = !GlobalMute;
    {
        TIniFile Ini = OpenSettings();
        WriteGlobalMute(Ini, Muted);
    }
    // Set only after the write has succeeded, and before ApplyNotificationMute, which reads this
    // member.
    GlobalMute = Muted;
    MuteButton->SetHint(Muted ? "Unmute all notifications" : "Mute all notifications");
    SetButtonIcon(MuteButton, ServiceAssetPath(Muted ? "notifications-muted.png" : "notifications.png"));
    MuteButton->Repaint();
    ApplyNotificationMute();
}

void TContainerForm::ClearServiceCache(int i)
{
    if (ValidService(*this, i) && Views[i])
        Views[i]->ClearCache();
}

void TContainerForm::ServiceZoomMenuClick(int Tag)
{
    const int i = Tag / 3;
    if (Tag < 0 || !ValidService(*this, i) || !Views[i])
        return;
    static const int Deltas[] = {1, -1, 0};
    // The remainder picks the step: for service 4 the tags 12, 13 and 14 give 1, -1 and 0, where 0
    // stands for the reset. A negative tag would index before the array, so it is turned away
    // above.
    Views[i]->AdjustServiceZoom(Deltas[Tag % 3]);
}

void TContainerForm::SetServiceTheme(int Tag)
{
    const int i = Tag / 3;
    if (Tag < 0 || !ValidService(*this, i))
        return;
    // Tag 7 is service 2 with theme 1, "Light" in ThemeNames.
    const int Theme = Tag % 3;
    {
        TIniFile Ini = OpenSettings();
        WriteServiceTheme(Ini, Accounts[i].Id, Theme);
    }
    if (Views[i])
        Views[i]->SetThemeMode(Theme);
}
