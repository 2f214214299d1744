/*
 * Puts an icon with a menu into the system tray and passes its commands to the main window. The
 * constructor makes all its checks before it creates the tray item, so a throw leaves nothing in
 * the tray. The menu has no parent widget and is freed by the destructor, after the item that uses
 * it.
 */
#include "uMacStatusMenu.h"

#include "uSvgIconRenderer.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

TMacStatusMenu::TMacStatusMenu(QWidget *Owner) : QObject(Owner), Form(Owner)
{
    QIcon Icon;
    for (int Size : {16, 22, 32, 48}) {
        const QImage Image = LoadAssetSvgImage("quillora-menubar.svg", Size);
        if (!Image.isNull())
            Icon.addPixmap(QPixmap::fromImage(Image));
    }
    // Sizes that fail to load are left out; only when all four fail is the icon null.
    if (Icon.isNull())
        throw EMacStatusMenu("Unable to load the Quillora menu-bar icon.");
    // A mask: the desktop tints it for light and dark panels.
    Icon.setIsMask(true);

    auto Menu = std::make_unique<QMenu>(QStringLiteral("Quillora"));
    for (const char *Caption : {"Open Quillora", "Show Quillora"})
        connect(Menu->addAction(QString::fromLatin1(Caption)), &QAction::triggered, this, [this] { ShowMainWindow(); });
    Menu->addSeparator();
    connect(Menu->addAction(QStringLiteral("Quit Quillora")), &QAction::triggered, this, [this] { Quit(); });

    // Until this check has passed, the unique_ptr frees the menu on a throw.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw EMacStatusMenu("Unable to create the Quillora menu-bar item.");
    StatusMenu = Menu.release();
    StatusItem = new QSystemTrayIcon(Icon, this);
    StatusItem->setToolTip(QStringLiteral("Quillora"));
    StatusItem->setContextMenu(StatusMenu);
    // A plain click opens the same menu.
    connect(StatusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger && StatusMenu)
            StatusMenu->popup(QCursor::pos());
    });
    StatusItem->show();
}

TMacStatusMenu::~TMacStatusMenu()
{
    if (StatusItem) {
        StatusItem->hide();
        StatusItem->setContextMenu(nullptr);
        delete StatusItem;
    }
    delete StatusMenu;
}

void TMacStatusMenu::ShowMainWindow()
{
    if (!Form)
        return;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    Form->setWindowState(Form->windowState() & ~Qt::WindowMinimized);
    Form->show();
    Form->raise();
    Form->activateWindow();
}

void TMacStatusMenu::Quit()
{
    if (Form)
        Form->close();
}
