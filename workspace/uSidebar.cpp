/*
 * Creates the fixed buttons of the window's sidebar, gives them their icons and opens the settings
 * sheet. The click handlers run inside Guarded, and the Settings and Add buttons share
 * ShowSettings, which tells them apart by the sender. SetButtonIcon only prepares an icon; the
 * button loads the size it needs when it paints. SidebarPanel and SidebarContent must exist before
 * the buttons are built.
 */
#include "uSidebar.h"

#include "uAlignLayout.h"
#include "uAppTheme.h"
#include "uContainer.h"
#include "uIconImages.h"
#include "uLog.h"
#include "uMainForm.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>
#include <filesystem>

namespace
{
QColor Rgb(int Red, int Green, int Blue)
{
    return QColor(Red, Green, Blue);
}

bool FileExists(const std::string &Path)
{
    // The overload with an error code does not throw for a path that cannot be examined; the
    // answer is then false.
    std::error_code Error;
    return std::filesystem::is_regular_file(Path, Error);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The window's sidebar

void TContainerForm::BuildSidebarButtons()
{
    SidebarBottomPanel = new QWidget(SidebarPanel);
    // The height is two buttons of 58, with Settings in the lower half at y = 58.
    SidebarBottomPanel->resize(SidebarPanel->width(), 116);
    SetBackground(SidebarBottomPanel, Rgb(8, 19, 34));
    SetAlign(SidebarBottomPanel, alBottom);

    auto MakeButton = [this](QWidget *Parent, const QRect &Bounds, const std::string &Hint) {
        auto *Button = new TSidebarButton(Parent);
        Button->setGeometry(Bounds);
        Button->SetHint(Hint);
        return Button;
    };
    SettingsButton = MakeButton(SidebarBottomPanel, QRect(4, 58, 58, 58), "Settings");
    SettingsButton->GroupIndex = 1;
    // A click on the button while it is down raises it first; ShowSettings then presses it again,
    // so it stays down as long as the settings are open.
    SettingsButton->AllowAllUp = true;
    SettingsButton->OnClick = [this] { Guarded([this] { ShowSettings(SettingsButton); }); };
    if (FileExists(ServiceAssetPath("settings.png")))
        SetButtonIcon(SettingsButton, ServiceAssetPath("settings.png"));
    else
        SettingsButton->setText(QStringLiteral("Settings"));

    AddButton = MakeButton(SidebarBottomPanel, QRect(4, 0, 58, 58), "Add service");
    // The text is painted on a coloured tile when the icon below cannot be loaded.
    AddButton->setText(QStringLiteral("+"));
    AddButton->OnClick = [this] { Guarded([this] { ShowSettings(AddButton); }); };
    SetButtonIcon(AddButton, ServiceAssetPath("add.png"));

    MuteButton = MakeButton(SidebarBottomPanel, QRect(4, 0, 58, 58),
                            GlobalMute ? "Unmute all notifications" : "Mute all notifications");
    MuteButton->OnClick = [this] { Guarded([this] { ToggleGlobalMute(); }); };
    SetButtonIcon(MuteButton, ServiceAssetPath(GlobalMute ? "notifications-muted.png" : "notifications.png"));

    HibernatedButton = MakeButton(SidebarBottomPanel, QRect(4, 0, 58, 58), "Hibernated services");
    HibernatedButton->OnClick = [this] { Guarded([this] { ShowParkedServices(); }); };
    SetButtonIcon(HibernatedButton, ServiceAssetPath("hibernate.png"));

    ParkedMenu = new QMenu(this);

    CalendarButton = MakeButton(SidebarContent, QRect(4, 4, 58, 58), "Zarvo Calendar");
    CalendarButton->GroupIndex = 1;
    CalendarButton->AllowAllUp = true;
    CalendarButton->OnClick = [this] { Guarded([this] { SelectZarvoCalendar(); }); };
    auto *CalendarMenu = new QMenu(this);
    connect(CalendarMenu->addAction(QStringLiteral("New Event")), &QAction::triggered, this,
            [this] { Guarded([this] { NewZarvoCalendarEvent(); }); });
    CalendarButton->PopupMenu = CalendarMenu;
    SetButtonIcon(CalendarButton, ServiceAssetPath("zarvo-calendar.png"));
}

void TContainerForm::ShowSettings(QObject *Sender)
{
    // These buttons are released one by one because SetDown on SettingsButton reaches only buttons
    // with the same parent.
    for (TSidebarButton *Button : SidebarButtons)
        if (Button)
            Button->SetDown(false);
    if (CalendarButton)
        CalendarButton->SetDown(false);
    PageControl->setCurrentWidget(SettingsSheet);
    SettingsButton->SetDown(true);
    // Only the Add button forces a section; Settings returns to the one used last. If that is the
    // calendar section, it is rebuilt; isVisibleTo asks whether the panel is open within the
    // sheet, whatever the state of the window around it.
    if (Sender == AddButton) {
        for (QWidget *Section : {AppearancePanel, AccountsPanel, AccountSettingsPanel, CalendarSettingsPanel})
            Section->hide();
        AddServicePanel->show();
    } else if (CalendarSettingsPanel->isVisibleTo(SettingsSheet) && CalendarEnabled)
        RebuildCalendarSettings();
}

void TContainerForm::SetButtonIcon(TSidebarButton *Button, const std::string &FileName)
{
    const std::string Resolved = ResolveIconFile(FileName);
    // A missing file leaves the button's previous icon in place.
    if (!FileExists(Resolved))
        return;
    Button->IconFile = FileName;
    // Zero matches no drawing size, so the next paint loads the new file instead of keeping the
    // old image.
    Button->IconSize = 0;
    // The 50 pixel glyph marks the button as having an icon and is what gets painted if the sized
    // image cannot be loaded.
    const QImage Image = LoadIconImageOrReport(FileName, 50);
    if (!Image.isNull())
        Button->Glyph = QPixmap::fromImage(Image);
}
