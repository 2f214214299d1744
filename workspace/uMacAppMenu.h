#pragma once

// The application menu: "Quillora" with About and Quit, and a "Services" menu listing the hosted
// services (the hibernated ones in a "Hibernated" submenu), rebuilt once after a burst of
// updates. Owned by the main window, whose menu bar it fills.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QMainWindow;
class QMenu;
class QMenuBar;
class QTimer;

struct TMacServiceMenuEntry {
    std::string Name;       // the service's display name (its sidebar button's hint)
    std::int32_t Index = 0; // service index
    bool Hibernated = false;
    bool operator==(const TMacServiceMenuEntry &) const = default;
};
using TMacServiceMenuEntries = std::vector<TMacServiceMenuEntry>;

// A service item was chosen: its service index and whether it sat in the "Hibernated" submenu.
using TMacServiceMenuAction = std::function<void(std::int32_t Index, bool Hibernated)>;

// The program's version (the build's project version), or "Unknown" when none was set.
std::string MacBundleVersion();

class TMacAppMenu : public QObject
{
public:
    // Builds the menus into Form's menu bar; Form owns the result.
    explicit TMacAppMenu(QMainWindow *Form);

    // Keeps the data and restarts the one-shot rebuild, so that a burst of calls rebuilds once.
    void SetServices(const TMacServiceMenuEntries &NewEntries, bool NewCalendarVisible);
    // The timer's rebuild of the Services menu (public so that a caller can force it).
    void RefreshServices();
    // The About dialog, owned by Form; ShowAbout runs it modally and frees it.
    QDialog *CreateAboutDialog();
    void ShowAbout();
    void Quit();

    TMacServiceMenuAction OnServiceSelected;
    std::function<void()> OnSelectCalendar;
    std::function<void()> OnAddService;

    QPointer<QMainWindow> Form;
    QMenuBar *MainMenu = nullptr;
    QMenu *AppItem = nullptr;
    QMenu *ServicesItem = nullptr;
    QTimer *RefreshTimer = nullptr;
    TMacServiceMenuEntries Entries;
    bool CalendarVisible = false;
};
