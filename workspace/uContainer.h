#pragma once

// The program's one main window: a sidebar of service buttons, a workspace with a toolbar, a page
// control without tabs (one page per hosted service, one for the calendar, one for the settings)
// and a side panel. It builds its whole interface in code, hosts one browser view (TMainForm) per
// configured service, and drives everything periodic from one 250 ms timer.
//
// Per-service state lives in parallel arrays indexed by the service index of Accounts; they all
// have the same length and grow together by one when a service is added. A removed service keeps
// its index, its account and its (closed) view until the window is destroyed; only its place in
// Order and its sidebar button go.
//
// Closing is two-phase: the first close request saves the window bounds, closes every view and is
// refused; the main timer waits until every browser has closed and closes the window again.

#include "uCefApplication.h"
#include "uMacAppMenu.h"
#include "uServiceRegistry.h"
#include "uSidebarOrder.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class TCalendarNotifier;
class TMacAppMenu;
class TMacStatusMenu;
class TDownloadHistory;
class TMainForm;
class TServiceCard;
class TAccountRow;
class TSettingsPositionChoice;
class TSidebarButton;
class TWorkspaceActionButton;
class TWorkspacePanel;
struct TZarvoEvent;
class TSidebarDragController;
class TWorkspaceToolbar;
class TZarvoCalendarStore;
enum TContactMatch : std::int32_t;
class TZarvoCalendarHosting;
class TZarvoCalendarView;
class TZarvoWelcomePanel;

// Left, top, right and bottom of a window rectangle; right and bottom are exclusive.
struct TWindowBounds {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TWindowBounds &) const = default;
};

// The monotonic millisecond tick count the window measures its intervals with.
using TTickClock = std::function<std::int64_t()>;
// The system's monotonic clock in milliseconds.
std::int64_t SystemTickCount();

// The settings section holding a calendar's contact-suggestion switch (key: the calendar id).
std::string ContactSuggestionSection(const std::string &CalendarId, bool IsZoho);

// A plain workspace toolbar: it fills itself with its colour.
class TWorkspaceToolbar : public QWidget
{
public:
    explicit TWorkspaceToolbar(QWidget *Parent);
    QColor Color;

protected:
    void paintEvent(QPaintEvent *Event) override;
};

class TContainerForm : public QMainWindow
{
    Q_OBJECT
    // The calendar page, its settings section and the calendar steps of the timer.
    friend class TZarvoCalendarHosting;

public:
    // Builds the window in its fixed order (settings, services, calendar page, settings page,
    // sidebar, timer). No browser is created here: every view waits for the first tick. Raises
    // the registry's sentence for a damaged service list, "Unknown service provider" for a
    // service of an unknown provider, and the settings file's errors; the half-built window is
    // destroyed then.
    explicit TContainerForm(QWidget *Owner = nullptr);
    // Stops and waits for the background threads, frees the store and the other non-visual
    // parts; the controls and views go with the widget tree.
    ~TContainerForm() override;

    // ---- Test seam ----
    // The clock of every interval (draft deadline, cache pruning, agenda refresh). Replace it
    // before the first tick.
    TTickClock TickCount = SystemTickCount;

    // ---- Per-service arrays (same length, indexed by service index) ----
    TServiceAccounts Accounts;
    std::vector<TMainForm *> Views;
    std::vector<QWidget *> Sheets;
    std::vector<TSidebarButton *> SidebarButtons; // nullptr once the service was removed
    std::vector<QAction *> AdBlockItems;          // "Enable Ad Blocking" of the service's menu
    std::vector<QMenu *> ServiceMenus;            // the button's popup menu
    std::vector<bool> ActiveFlags;                // active this run (read at start-up / when added)
    std::vector<bool> HibernatedFlags;
    std::vector<bool> RestartPending;        // a hibernated view's browser is still closing
    std::vector<QWidget *> HibernateScreens; // root services only, else nullptr
    std::vector<QWidget *> HibernateBoxes;
    std::vector<QLabel *> HibernateLabels;
    std::vector<QPushButton *> WakeButtons;

    TServiceOrder Order;             // sidebar order of the services still hosted
    TServiceOrder DragOriginalOrder; // Order before a drag started

    // ---- Settings held for the run ----
    int SidebarWidth = 75; // 55..75, the sidebar's thickness
    int BarPosition = 0;   // 0 left, 1 right, 2 top, 3 bottom
    bool GlobalMute = false;
    bool CalendarEnabled = false;
    bool CalendarOverlay = true;
    bool DarkMode = false;
    int RetentionDays = 30;
    TWindowBounds SavedBounds; // last bounds in the normal window state

    // ---- Run state ----
    bool Started = false;      // the first tick has run
    bool ShuttingDown = false; // the first close request was made
    bool Resizing = false;
    int ResizeStart = 0;
    bool Dragging = false;
    TSidebarDragController *SidebarDrag = nullptr; // the service buttons' drag (in-process)
    // The request context shared by the services of the "atlassian" profile group.
    ICefRequestContext SharedProfileContext;
    std::int64_t DraftDeadline = 0; // tick count; 0 = none
    std::vector<TMainForm *> PendingContactLookups;
    std::vector<std::string> MicrosoftAccountEmails;
    // The newest contact lookup sent to a mail view; a reply counts only from that view.
    std::int32_t AskedContactRequest = 0;
    TMainForm *AskedContactView = nullptr;
    std::int64_t NextPruneTick = 0;
    std::int64_t NextAgendaRefresh = 0;
    int SidePanelMode = 0; // 0 closed, 1 agenda, 2 downloads, 3 tasks
    int PanelWidth = 0;     // the width shown now (0 closed)
    int PanelFullWidth = 0; // the open panel's width for the workspace's width
    int PanelAnimFrom = 0;  // the width at the start of the slide
    std::int64_t PanelAnimStart = 0;
    std::unique_ptr<TDownloadHistory> DownloadHistory;
    std::unique_ptr<TCalendarNotifier> Notifier;
    std::unique_ptr<TZarvoCalendarStore> Store;
    // The calendar hosting: store, page, settings section and synchronisation (a child object).
    TZarvoCalendarHosting *Calendar = nullptr;

    // ---- Controls ----
    QWidget *SidebarPanel = nullptr;
    QWidget *ResizeGrip = nullptr;
    QWidget *SidebarBottomPanel = nullptr;
    QScrollArea *SidebarScrollBox = nullptr;
    QWidget *SidebarContent = nullptr; // the scroll box's content: service buttons, CalendarButton
    TSidebarButton *HibernatedButton = nullptr;
    TSidebarButton *MuteButton = nullptr;
    TSidebarButton *AddButton = nullptr;
    TSidebarButton *SettingsButton = nullptr;
    TSidebarButton *CalendarButton = nullptr;
    QMenu *ParkedMenu = nullptr;
    QWidget *WorkspacePanel = nullptr;
    TWorkspaceToolbar *WorkspaceToolbar = nullptr;
    TWorkspaceActionButton *TasksButton = nullptr; // toolbar toggles (tags 3, 2, 1)
    TWorkspaceActionButton *DownloadsButton = nullptr;
    TWorkspaceActionButton *AgendaButton = nullptr;
    QWidget *SidePanelSpacer = nullptr;
    QStackedWidget *PageControl = nullptr;
    TWorkspacePanel *SidePanel = nullptr;
    QTimer *PanelAnimationTimer = nullptr;
    QTimer *MainTimer = nullptr;
    QWidget *CalendarSheet = nullptr;
    TZarvoCalendarView *CalendarView = nullptr;
    TZarvoWelcomePanel *WelcomePanel = nullptr;
    QWidget *SettingsSheet = nullptr;
    // Settings page skeleton.
    QWidget *SettingsNavigation = nullptr;
    QWidget *CalendarSettingsPanel = nullptr;
    QCheckBox *EnableCalendarCheck = nullptr;
    QScrollArea *CalendarOptionsBox = nullptr;
    QWidget *AccountsPanel = nullptr;
    QScrollArea *AccountsBox = nullptr;
    QWidget *AccountSettingsPanel = nullptr;
    QScrollArea *AccountSettingsBox = nullptr;
    QWidget *AppearancePanel = nullptr;
    TSettingsPositionChoice *PositionChoice = nullptr;
    QCheckBox *DarkModeCheck = nullptr;
    QWidget *AddServicePanel = nullptr;
    QScrollArea *AddServiceBox = nullptr;
    std::vector<TServiceCard *> AddServiceCards;
    // The application menu and the tray item (none when the desktop has no tray); owned by the
    // window.
    TMacAppMenu *AppMenu = nullptr;
    TMacStatusMenu *StatusMenu = nullptr;
    // The accounts list and the account page (rebuilt on every show).
    std::vector<TAccountRow *> AccountRows;         // by service index; nullptr when not listed
    std::vector<QCheckBox *> HibernateCheckBoxes;   // by service index; nullptr when not listed
    int SelectedAccount = -1;                       // the service the account page shows
    QLineEdit *AccountNameEdit = nullptr;
    QLabel *AccountTitleLabel = nullptr;
    QCheckBox *ActiveCheck = nullptr; // account page options, tags 0 to 3
    QCheckBox *NotificationsCheck = nullptr;
    QCheckBox *AudioCheck = nullptr;
    QCheckBox *UnreadBadgeCheck = nullptr;

    // ---- Settings pages (uSettingsPages.cpp) ----
    // 0 Add Service, 1 Appearance, 2 Existing Accounts, 3 Zarvo Calendar; the account page hides.
    void ShowSettingsSection(int Tag);
    // 0 the privacy policy, anything else the terms of service, in the system browser.
    void OpenLegalPage(int Tag);
    void BuildAccountList();
    // Places the accounts list's rows in sidebar order.
    void PositionAccountRows();
    // Drag handlers of AccountsBox and its rows: a row dragged by its grip moves its service live;
    // only a drop writes [sidebar] "order".
    bool AccountDragOver(QWidget *Sender, QWidget *Source, QPoint Pos);
    void AccountDragDrop(QWidget *Sender, QWidget *Source, QPoint Pos);
    // The page of one service (an account row, the menu's "Account Settings", an inactive
    // service's button).
    void ShowAccountSettings(int Index);
    void SaveAccountName();
    // The account page's option boxes by tag (0 active, 1 notifications, 2 audio, 3 unread badge).
    void AccountOptionChanged(int Tag);
    // The service menu's checks from the settings file.
    void SyncAccountMenu(int Index);

    // ---- Hibernation (uHibernation.cpp) ----
    // The "This service is hibernated" screen of a root service.
    void CreateHibernateScreen(int Index);
    void ResizeHibernateScreen(int Index);
    void ShowHibernateScreen(int Index, bool Show, bool Waking);
    // Hibernates or wakes a service (menu, account list, wake button, Services menu).
    void SetHibernated(int Index, bool Hibernated);
    // Starts (or re-creates) a service's browser without changing the visible page.
    void WakeService(int Index);
    void BuildParkedMenu();
    // Click of HibernatedButton: the Hibernated services menu next to it.
    void ShowParkedServices();
    // An item of that menu: wakes the service and shows it.
    void WakeParkedService(int Index);

    // ---- The service menu and global mute (uServiceMenu.cpp) ----
    void BuildServiceMenu(int Index);
    // Before the menu of service Index pops up: its checks and the blocked-request count.
    void ServiceMenuPopup(int Index);
    // Option handlers; the tags are those of the menu items. Each writes the settings file
    // first and changes the running view only when the write succeeded.
    void SetServiceAdblock(int Tag, bool Checked);
    void SetShowUnread(int Tag, bool Checked);
    void SetUnreadStyle(int Tag);
    void SetServiceMute(int Tag, bool Checked);
    void ClearServiceCache(int Tag);
    void ServiceZoomMenuClick(int Tag);
    void SetServiceTheme(int Tag);
    // Every view's (and so every pop-out's) notification switch from the global and service mutes.
    void ApplyNotificationMute();
    void ToggleGlobalMute();

    // ---- Closing and bounds ----
    // The close-query handler; CanClose is the answer.
    void QueryClose(bool &CanClose);
    // Records the current bounds in SavedBounds while the window is in its normal state, not
    // shutting down and at least 400 x 300.
    void TrackWindowBounds();
    // Writes [window].
    void SaveWindowBounds();

    // ---- Hosted services ----
    void CreateService(int Index);
    void ConfigureServiceView(int Index, TMainForm *View);
    // Click of an Add Service card; Tag is the provider index.
    void AddService(int Tag);
    // "Spawn Service" item; Tag = service index x 8 + kind (0..5).
    void AddLinkedService(int Tag);
    // "Remove Service" item; Tag is the service index.
    void RemoveService(int Tag);
    void PersistServices();
    // Click of a service button; Tag is the service index.
    void SelectService(int Tag);
    int FirstActiveService() const;
    void ServiceAddressChanged(TMainForm *Sender);
    void CustomServiceIconChanged(TMainForm *Sender);
    std::string ServiceIconFileName(int Index) const;
    // The resolved path of a file in the asset folder's "services" folder.
    static std::string ServiceAssetPath(const std::string &FileName);
    // Shows the page of FirstActiveService with its button pressed; the settings page when there
    // is none.
    void ShowFirstActiveService();

    // ---- Main timer ----
    void OnTick();

    // ---- Sidebar (uSidebar.cpp) ----
    void BuildSidebarButtons();
    void PositionServices();
    void ResizeSidebar();
    void ApplyBarPosition();
    void ApplySidebarTheme();
    void ApplySettingsColors();
    // Sender AddButton opens the Add Service section.
    void ShowSettings(QObject *Sender);
    void SetButtonIcon(TSidebarButton *Button, const std::string &FileName);

    // ---- Sidebar placement, grip, dragging and the Services menu (uContainerSidebar.cpp) ----
    // The position picker's choice (0 left, 1 right, 2 top, 3 bottom; anything else: left);
    // applied and written to [sidebar] "position".
    void ChangeBarPosition(int ItemIndex);
    // The grip's mouse (grip coordinates): the thickness follows the mouse within 55..75 and is
    // written to [sidebar] "width" when the button goes up.
    void SidebarResizeDown(Qt::MouseButton Button, QPoint Pos);
    void SidebarResizeMove(QPoint Pos);
    void SidebarResizeUp();
    // Drag handlers of the service buttons, SidebarPanel and SidebarScrollBox: the dragged button
    // moves live under the mouse; a drop writes [sidebar] "order", a drag without a drop puts the
    // order back.
    void ServiceStartDrag(QWidget *Source);
    bool ServiceDragOver(QWidget *Sender, QWidget *Source, QPoint Pos);
    void ServiceDragDrop(QWidget *Sender, QWidget *Source, QPoint Pos);
    void ServiceEndDrag(QWidget *Source);
    // The service buttons drag themselves (CreateService); the panel and the scroll box take
    // drops and the grip resizes (construction step 13).
    void AttachServiceDrag(TSidebarButton *Button);
    void InstallSidebarHandlers();
    TSidebarDragController *SidebarDragController();
    // The Services submenu's entries: active services with a button, in sidebar order.
    TMacServiceMenuEntries ServicesMenuEntries() const;
    // Events of the application menu.
    void MacServiceSelected(std::int32_t Index, bool Hibernated);
    void MacAddService();
    // Construction: the application menu with its Services submenu, and the tray item, which
    // may raise (the constructor reports it and goes on).
    void CreateAppMenu();
    void CreateStatusMenu();
    // Feeds the Services submenu (ServicesMenuEntries and whether the calendar is available).
    void UpdateMacServicesMenu();

    // ---- Side panel and download history (uContainerSidePanel.cpp) ----
    // Click of a toolbar toggle: opens the sender's list, switches to it, or closes the panel.
    void ToggleRightPanel(TWorkspaceActionButton *Sender);
    // One step of the slide (the 16 ms timer).
    void RightPanelAnimate();
    void PositionRightPanel();
    // Places the toggles and the panel for the workspace's size.
    void WorkspaceResized();
    void CreateDownloadHistory();
    void FreeDownloadHistory();
    // Events of the views and the panel.
    void DownloadChanged(TMainForm *Sender, const std::string &FileName, const std::string &State);
    void DownloadDetected(TMainForm *Sender);
    void ClearDownloads();
    void OpenDownloadsFolder();
    void AgendaEventClicked(const TZarvoEvent &Event);
    // Opens a file or folder with the desktop's default application (test seam).
    std::function<bool(const std::string &Path)> OpenWithDesktop;

protected:
    void closeEvent(QCloseEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

    // ---- Steps of the tick whose work belongs to the calendar, side panel and contact lookup
    // code. Virtual so that tests can watch the order the tick calls them in. ----
    virtual void CheckZarvoSync();
    virtual void CheckAgendaSync();
    virtual void CheckTaskSync();
    virtual void AttachUnparentedDialogs();
    virtual void CheckCalendarReminders();
    virtual void PruneZarvoCache();
    virtual void RefreshRightPanel();

    // ---- The calendar's hosting in the window (uContainerCalendar.cpp) ----
    void StopSyncThreads();
    bool EnsureZarvoStore();
    void RebuildCalendarSettings();
    void SetAppDarkMode();
    void SetZarvoEnabled();
    void AddFirstCalendar();
    void SelectZarvoCalendar();
    void ZarvoViewModeChanged();
    void ZarvoRangeChanged();
    void SidebarZarvoDarkModeChanged();
    void SidebarZarvoOverlayChanged();
    void ZarvoCalendarWritten();
    void ZarvoCalendarColorChanged();
    void GmailGuestLookup(const QString &CalendarId, const QString &Query, std::int32_t Request);
    void GmailGuestLookupClosed();
    void GmailIdentityChanged(TMainForm *Sender);
    void GmailContactsReceived(TMainForm *Sender, const std::string &Payload);
    // The mail view signed in to the calendar's account (Gmail for Google, Outlook for
    // Microsoft, Zoho Mail for Zoho), or null; Match says why there is none.
    TMainForm *MatchingGmailView(const std::string &CalendarId, TContactMatch &Match);
    bool IsZohoCalendar(const std::string &CalendarId);
    void NewZarvoCalendarEvent();

    // Runs a handler of a control or a menu item: an exception is shown as a message.
    void Guarded(const std::function<void()> &Handler);
    // Message boxes with plain text.
    void ShowMessageText(const std::string &Text);
    bool AskYesNo(const std::string &Title, const std::string &Text);

private:
    bool FTracking = false;    // the resize handler is connected (construction step 23)
    bool FCenterOnShow = true; // centre on the first show unless a saved position applies
    bool FInTick = false;      // a tick is running (a message box inside it must not re-enter)
    TIniFile OpenSettings() const;
    TWindowBounds CurrentBounds() const;
    void BuildWindowControls();
    void RestoreWindowBounds(const TIniFile &Ini);
    void BuildSettingsPage();
    void BuildAddServicePage();
    void GrowServiceArrays(int Count);
    void DropNewService(int n);
    void ShowNewService(int n);
    // The index of the service whose view is View, or -1.
    int ServiceOfView(const TMainForm *View) const;
    // The index of the service whose sidebar button is Widget, or -1.
    int ServiceButtonIndex(const QWidget *Widget) const;
    // Moves the dragged service to the place under Pos (Sender's coordinates).
    void MoveDraggedService(QWidget *Sender, int Dragged, QPoint Pos);
    // Shows the service's sheet and view and starts its browser.
    void ActivateService(int Index);
    void CompleteClose();
    void StartupActivation();
};

// The main form of the program; nullptr outside its life.
extern TContainerForm *ContainerForm;
