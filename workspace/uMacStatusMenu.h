#pragma once

// The tray item: the program's mask icon with a menu that brings the main window back or quits.
// Owned by the main window; the item leaves the tray when this goes.

#include <QObject>
#include <QPointer>

#include <stdexcept>

class QMenu;
class QSystemTrayIcon;
class QWidget;

class EMacStatusMenu : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TMacStatusMenu : public QObject
{
public:
    // Raises EMacStatusMenu with "Unable to load the Quillora menu-bar icon." or "Unable to
    // create the Quillora menu-bar item." (no tray on this desktop).
    explicit TMacStatusMenu(QWidget *Form);
    ~TMacStatusMenu() override;

    void ShowMainWindow();
    void Quit();

    QPointer<QWidget> Form;
    QSystemTrayIcon *StatusItem = nullptr;
    QMenu *StatusMenu = nullptr;
};
