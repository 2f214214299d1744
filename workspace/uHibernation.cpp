// Hibernation and waking: the hibernate screen of a root service, the transitions, re-creating a
// view whose browser was destroyed, and the Hibernated services menu.
//
// A hibernated service costs nothing but its button's place: its view closes its browser (and
// with it its pop-outs and renderer), and waking builds a new view on the same profile folder and
// request context, so cookies and storage come back.

#include "uContainer.h"

#include "uAccountRow.h"
#include "uAlignLayout.h"
#include "uAppTheme.h"
#include "uIconImages.h"
#include "uMainForm.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uZarvoCalendarHosting.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <algorithm>
#include <filesystem>

namespace
{
const QColor ScreenColor(12, 25, 42);

QLabel *ScreenLabel(QWidget *Parent, const char *Text, int Top, int Height, int PixelSize, bool Bold,
                    const QColor &Color)
{
    auto *Label = new QLabel(QString::fromUtf8(Text), Parent);
    Label->setTextFormat(Qt::PlainText);
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label->setFont(LatoFont(PixelSize, Bold));
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Label->setPalette(Palette);
    Label->setGeometry(0, Top, 420, Height);
    return Label;
}

// Menu captions take "&" as a mnemonic mark; a service name is shown as it is.
QString MenuCaption(const std::string &Text)
{
    return QString::fromStdString(Text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The hibernate screen

void TContainerForm::CreateHibernateScreen(int i)
{
    auto *Screen = new QWidget(Sheets[i]);
    SetBackground(Screen, ScreenColor);
    Screen->setProperty("QuilloraServiceIndex", i);
    SetAlign(Screen, alClient);
    auto *Box = new QWidget(Screen);
    SetBackground(Box, ScreenColor);
    Box->resize(420, 150);
    HibernateLabels[i] = ScreenLabel(Box, "This service is hibernated", 8, 32, 18, true, Qt::white);
    ScreenLabel(Box, "Notifications are paused while this service sleeps.", 48, 26, 10, false,
                QColor(192, 192, 192));
    auto *Wake = new QPushButton(QStringLiteral("Wake service"), Box);
    Wake->setGeometry(145, 90, 130, 34);
    connect(Wake, &QPushButton::clicked, this, [this, i] { Guarded([this, i] { SetHibernated(i, false); }); });
    HibernateScreens[i] = Screen;
    HibernateBoxes[i] = Box;
    WakeButtons[i] = Wake;
    Screen->installEventFilter(this);
    ResizeHibernateScreen(i);
    ShowHibernateScreen(i, HibernatedFlags[i], false);
}

void TContainerForm::ResizeHibernateScreen(int i)
{
    QWidget *Screen = HibernateScreens[i];
    QWidget *Box = HibernateBoxes[i];
    if (!Screen || !Box)
        return;
    Box->move((Screen->width() - Box->width()) / 2, (Screen->height() - Box->height()) / 2);
}

void TContainerForm::ShowHibernateScreen(int i, bool Show, bool Waking)
{
    if (i < 0 || i >= static_cast<int>(HibernateScreens.size()) || !HibernateScreens[i])
        return;
    HibernateLabels[i]->setText(Waking ? QStringLiteral("Waking this service\u2026")
                                       : QStringLiteral("This service is hibernated"));
    WakeButtons[i]->setEnabled(!Waking);
    if (Show) {
        HibernateScreens[i]->show();
        HibernateScreens[i]->raise();
    } else
        HibernateScreens[i]->hide();
}

// ---------------------------------------------------------------------------------------------
// Transitions

void TContainerForm::SetHibernated(int i, bool Value)
{
    if (i < 0 || i >= static_cast<int>(Accounts.size()) || !SidebarButtons[i])
        return;
    if (Value && std::find(PendingContactLookups.begin(), PendingContactLookups.end(), Views[i]) !=
                     PendingContactLookups.end()) {
        ShowMessageText("Please wait for the contact lookup to finish cleaning up its temporary draft.");
        return;
    }
    if ((Value && !Accounts[i].Parent.empty()) || HibernatedFlags[i] == Value) {
        // The account list's box and the menu item may have checked themselves.
        if (i < static_cast<int>(HibernateCheckBoxes.size()) && HibernateCheckBoxes[i]) {
            const QSignalBlocker Blocker(HibernateCheckBoxes[i]);
            HibernateCheckBoxes[i]->setChecked(HibernatedFlags[i]);
        }
        SyncAccountMenu(i);
        return;
    }
    // The file first: a failed write leaves the service as it was.
    {
        TIniFile Ini = OpenSettings();
        WriteServiceHibernated(Ini, Accounts[i].Id, Value);
    }
    HibernatedFlags[i] = Value;
    if (i < static_cast<int>(HibernateCheckBoxes.size()) && HibernateCheckBoxes[i]) {
        const QSignalBlocker Blocker(HibernateCheckBoxes[i]);
        HibernateCheckBoxes[i]->setChecked(Value);
    }
    SyncAccountMenu(i);
    PositionServices();
    UpdateMacServicesMenu();

    TMainForm *View = Views[i];
    if (Value) {
        View->StartSuspended = true;
        SidebarButtons[i]->BadgeCount = -1;
        SidebarButtons[i]->SetDown(false);
        SidebarButtons[i]->Repaint();
        ShowHibernateScreen(i, true, false);
        if (View->BrowserCreated && !View->BrowserDestroyed) {
            RestartPending[i] = true;
            // The timer finishes the close of a browser that is not ready to close yet.
            if (View->ChromiumInitialized())
                View->Close();
        }
    } else {
        ShowHibernateScreen(i, true, true);
        if (Started && ActiveFlags[i])
            WakeService(i);
        else if (!ActiveFlags[i])
            ShowHibernateScreen(i, false, false);
    }
    if (Store && Calendar)
        Calendar->SyncGmailContactChecks();
}

void TContainerForm::WakeService(int i)
{
    if (!Started || ShuttingDown || i < 0 || i >= static_cast<int>(Accounts.size()))
        return;
    if (HibernatedFlags[i] || !ActiveFlags[i] || RestartPending[i])
        return;
    TMainForm *View = Views[i];
    if (View->BrowserCreated && !View->BrowserDestroyed)
        return;

    if (View->BrowserDestroyed) {
        // A closed view never starts again: a new one takes over its profile and address.
        const ICefRequestContext Context = View->RequestContext;
        const std::string Address = View->Address();
        const std::string Profile = View->ProfileDirectory;
        auto *Fresh = new TMainForm(Sheets[i]);
        Fresh->StartSuspended = true;
        ConfigureServiceView(i, Fresh);
        Fresh->SetAddress(Address);
        Fresh->ProfileDirectory = Profile;
        Fresh->RequestContext = Context;
        SetAlign(Fresh, alClient);
        delete View;
        Views[i] = Fresh;
        View = Fresh;
    }
    // Yahoo wakes in its mail web app rather than on the page it was last on.
    if (Accounts[i].Provider == "yahoo")
        View->SetAddress("https://mail.yahoo.com/");
    if (!Accounts[i].Parent.empty()) {
        TMainForm *Parent = nullptr;
        for (std::size_t j = 0; j < Accounts.size(); ++j)
            if (Accounts[j].Id == Accounts[i].Parent) {
                Parent = Views[j];
                break;
            }
        if (!Parent)
            return;
        Parent->EnsureRequestContext();
        View->ProfileDirectory = Parent->ProfileDirectory;
        View->RequestContext = Parent->RequestContext;
    }

    View->StartSuspended = false;
    QWidget *Shown = PageControl->currentWidget();
    PageControl->setCurrentWidget(Sheets[i]);
    View->show();
    View->FormActivate(this);
    ShowHibernateScreen(i, false, false);
    if (Shown != Sheets[i])
        PageControl->setCurrentWidget(Shown);
}

// ---------------------------------------------------------------------------------------------
// The Hibernated services menu

void TContainerForm::BuildParkedMenu()
{
    ParkedMenu->clear();
    const TIniFile Ini = OpenSettings();
    for (const std::int32_t i : Order) {
        if (!HibernatedFlags[i] || !SidebarButtons[i])
            continue;
        const int Provider = ProviderIndex(Accounts[i].Provider);
        if (Provider < 0)
            continue;
        QAction *Item =
            ParkedMenu->addAction(MenuCaption(ReadServiceName(Ini, Accounts[i].Id, ProviderNames[Provider])));
        const std::string IconFile = ServiceIconFileName(i);
        std::error_code Error;
        if (!IconFile.empty() && std::filesystem::is_regular_file(ResolveIconFile(IconFile), Error)) {
            const QImage Icon = LoadIconImageOrReport(IconFile, 32);
            if (!Icon.isNull())
                Item->setIcon(QIcon(QPixmap::fromImage(Icon)));
        }
        connect(Item, &QAction::triggered, this, [this, i] { Guarded([this, i] { WakeParkedService(i); }); });
    }
    if (ParkedMenu->actions().isEmpty())
        ParkedMenu->addAction(QStringLiteral("No hibernated services"))->setEnabled(false);
}

void TContainerForm::ShowParkedServices()
{
    BuildParkedMenu();
    const QSize Size = ParkedMenu->sizeHint();
    const QPoint TopLeft = HibernatedButton->mapToGlobal(QPoint(0, 0));
    const int W = HibernatedButton->width();
    const int H = HibernatedButton->height();
    QPoint At;
    switch (BarPosition) {
    case 1: // right: the menu's right edge at the button's left edge
        At = TopLeft - QPoint(Size.width(), 0);
        break;
    case 2: // top: below the button
        At = TopLeft + QPoint(0, H);
        break;
    case 3: // bottom: above the button
        At = TopLeft - QPoint(0, Size.height());
        break;
    default: // left: at the button's right edge
        At = TopLeft + QPoint(W, 0);
        break;
    }
    ParkedMenu->popup(At);
}

void TContainerForm::WakeParkedService(int i)
{
    if (i < 0 || i >= static_cast<int>(Accounts.size()) || !SidebarButtons[i])
        return;
    SetHibernated(i, false);
    SidebarButtons[i]->SetDown(true);
    SelectService(i);
}
