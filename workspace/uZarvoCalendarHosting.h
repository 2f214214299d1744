#pragma once

// The built-in calendar inside the main window: the calendar store opened on demand, the
// calendar page showing the view or (while no remote calendar is connected) the welcome panel,
// the answers to the view's host events, the "Zarvo Calendar" settings section (switches,
// retention, Zoom, the provider cards, the connected-calendar rows and their actions), and the
// synchronisation scheduling of the main timer (TZarvoSyncScheduler).
//
// The window owns one TZarvoCalendarHosting and forwards its calendar handlers and timer steps
// to it; the hosting reads and writes the window's calendar fields (Store, CalendarEnabled,
// DarkMode ...) and controls directly. Every handler here may raise; the window runs them behind
// its guard.

#include "uZarvoSyncScheduler.h"

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;
class TAccountRow;
class TCalendarViewChoice;
class TContainerForm;
class TServiceCard;

class TZarvoCalendarHosting : public QObject, public TZarvoSyncHost
{
    Q_OBJECT
public:
    explicit TZarvoCalendarHosting(TContainerForm &Form);
    ~TZarvoCalendarHosting() override;

    TZarvoSyncScheduler Sync;

    // ---- Store and page ----
    // Opens the store when it is not open; shows "Unable to open the local Zarvo Calendar: "
    // and answers false when it cannot. Every later call tries again.
    bool EnsureZarvoStore();
    void RefreshZarvoSettings();
    // Places the body's controls for the options box's client width.
    void ResizeZarvoOptions();
    void SyncZarvoCalendarRows();
    void UpdateZarvoWelcome();
    void SelectZarvoCalendar();
    void NewZarvoCalendarEvent();
    void AddFirstCalendar();

    // ---- Settings handlers (Tag: index into SettingsCalendars) ----
    void SetZarvoEnabled();
    void SetZarvoOverlay();
    void SetAppDarkMode();
    void SetZarvoRetention(int Index);
    void AddZoomAccount();
    void DisconnectZoomAccount();
    void AddGoogleZarvoCalendar();
    // Tag 1: work or school account; 2: personal account.
    void AddMicrosoftZarvoCalendar(int Tag);
    // Tag: cpZoho, cpFastmail, cpGeneric or cpICloud.
    void AddZarvoCalendar(int Tag);
    void RefreshConnectedCalendars();
    void ToggleZarvoCalendar(int Tag);
    void ChangeZarvoCalendarColor(int Tag);
    void RenameZarvoCalendar(int Tag);
    void RemoveZarvoCalendar(int Tag);

    // ---- Host events of the calendar view ----
    void ZarvoViewModeChanged();
    void ZarvoRangeChanged();
    void SidebarZarvoDarkModeChanged();
    void SidebarZarvoOverlayChanged();
    void ZarvoCalendarWritten();
    void ZarvoCalendarColorChanged();

    // ---- Guest suggestions' part of the settings rows (filled by that work) ----
    void SyncGmailContactChecks() override;
    void SetCalendarGmailContacts(int Tag);

    // ---- The settings body (rebuilt by RefreshZarvoSettings; null before the first build) ----
    QPointer<QWidget> OptionsContent;
    QPointer<QCheckBox> OverlayCheck;
    QPointer<TCalendarViewChoice> RetentionChoice;
    QPointer<QPushButton> ZoomButton;
    QPointer<QPushButton> ZoomRemoveButton;
    QPointer<QLabel> ZoomLabel;
    QPointer<QLabel> AddAccountLabel;
    std::vector<QPointer<TServiceCard>> ProviderCards;
    QPointer<QPushButton> RefreshCalendarsButton;
    QPointer<QLabel> CalendarsLabel;
    QPointer<QLabel> CalendarStatusLabel;
    // The calendar rows as last read from the store; every per-calendar control's tag indexes it.
    TZarvoCalendarInfos SettingsCalendars;
    std::vector<QPointer<TAccountRow>> CalendarRows;
    std::vector<QPointer<QPushButton>> ColorButtons;
    std::vector<QPointer<QPushButton>> RenameButtons;
    std::vector<QPointer<QPushButton>> RemoveButtons; // null for local calendars
    std::vector<QPointer<QCheckBox>> ContactChecks;   // null where suggestions are not offered

    // ---- TZarvoSyncHost ----
    TZarvoCalendarStore *CalendarStore() override;
    bool CalendarEnabled() override;
    bool ShuttingDown() override;
    bool GlobalMute() override;
    int SidePanelMode() override;
    int RetentionDays() override;
    TCalendarNotifier *Notifier() override;
    bool VisibleDateRange(TDateTime &First, TDateTime &Last) override;
    void SetViewConnectionStatus(const std::string &Text) override;
    void RefreshCalendarView() override;
    void SetCalendarStatusLabel(const std::string &Text) override;
    void RefreshRightPanel() override;
    void SetMicrosoftAccountEmail(const std::string &CalendarId, const std::string &Email) override;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TContainerForm &Form;
    bool FilterInstalled = false;

    // Runs a handler of one of the body's controls behind the window's guard.
    void Guard(const std::function<void()> &Handler);
    void ClearBody();
    void BuildBody();

    // After an account dialog added calendars: synchronise, redraw and rebuild the section.
    void AccountAdded();
};
