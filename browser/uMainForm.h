#pragma once

#include "uAdBlock.h"
#include "uCefApplication.h"
#include "uPageScripts.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TBufferPanel;
class TCefPopupRequest;
class TChromium;
struct TCefResourceRequest;
class TMainForm;
class QWebEngineDownloadRequest;
class QNetworkAccessManager;
class TCefMediaAccessCallback;

// One camera or microphone request waiting for its dialog (owned by PendingMediaRequests until
// the main thread takes it). The engine names no frame: the frame is the requesting origin, and
// the frame address is that origin as the engine gave it.
struct TPendingMediaRequest {
    std::shared_ptr<TCefMediaAccessCallback> Callback; // answered exactly once, or released
    std::string Origin;   // as accepted by MediaOrigin
    std::string FrameUrl; // the requesting origin's address when asked
    std::string MainUrl;  // the main frame's address when asked
    std::uint32_t Permissions = 0; // bit 0 microphone, bit 1 camera
    std::int32_t Generation = 0;   // NavigationGeneration when asked
};

// Raised by the view's creation and start; what() is the sentence to show.
class EMainForm : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using TNotifyEvent = std::function<void(TMainForm *Sender)>;
using TGmailContactsEvent = std::function<void(TMainForm *Sender, const std::string &Payload)>;
using TDownloadChangedEvent =
    std::function<void(TMainForm *Sender, const std::string &FileName, const std::string &State)>;

// Messages of SendCompMessage.
constexpr std::uint32_t BrowserCreatedMessage = 0xA03;
constexpr std::uint32_t BrowserCloseFormMessage = 0xA0C;

// One hosted web service: a form with one browser. The owner (the main window) creates it with
// StartSuspended set, configures it, parents it, starts it with FormActivate, polls its getters
// and closes it in two phases. The same class is a mail pop-out window when ParentView is set.
//
// Engine callbacks never touch controls: they store data under StateLock or in atomics and queue
// the interface work to the main thread (QueueAsyncCall, dropped when the view is destroyed).
// PaintLock and StateLock are never held together, nor while a queued method or an owner's event
// runs.
class TMainForm : public QWidget
{
    Q_OBJECT
public:
    // Runs FormCreate; no browser yet. Raises EMainForm("Unable to initialize Gmail account
    // detection.") when no script token can be made.
    explicit TMainForm(QWidget *Owner = nullptr);
    // Runs FormDestroy.
    ~TMainForm() override;

    // --- Configuration, written by the owner before the browser starts ---
    std::string ProviderId;
    // 0 other, 1 zoho, 2 gmail, 3 outlook, 4 yahoo, 5 google messages, 6 fastmail
    std::int32_t ServiceKind = 0;
    std::string ServiceName;
    std::string ProfileDirectory; // configuration folder + "chromium/Profile-" + profile id
    // Services of a shared profile group: where the group's one request context lives.
    ICefRequestContext *SharedContextSlot = nullptr;
    // May be set by the owner (linked services, re-created views).
    ICefRequestContext RequestContext;
    bool StartSuspended = false; // while true no browser is created
    std::atomic<std::int32_t> NotificationsMuted{0};
    std::atomic<std::int32_t> AudioEnabled{1};
    std::int32_t ThemeMode = 0; // 0 follow the system, 1 light, 2 dark
    std::string CustomServiceUrl;
    std::string CustomIconFile;
    std::string CustomIconBackground;
    TNotifyEvent OnAddressChanged;
    TNotifyEvent OnGmailIdentityChanged;
    TGmailContactsEvent OnGmailContactsReceived;
    TDownloadChangedEvent OnDownloadChanged;
    TNotifyEvent OnDownloadDetected;
    TNotifyEvent OnCustomIconChanged;

    // --- Life cycle (main thread) ---
    bool BrowserCreated = false;            // the browser was created (or a pop-out was bound)
    bool BrowserReady = false;              // BrowserCreatedMsg has run
    bool Closing = false;                   // the browser close has started
    std::atomic<bool> BrowserClosed{false}; // the engine reported the browser closed, or none existed
    bool BrowserDestroyed = false;          // closed after its browser closed: never start it again
    QTimer *RetryTimer = nullptr;           // retries the browser start every 100 ms
    QPointer<TMainForm> ParentView;         // pop-outs: the service view that owns this pop-out
    std::int32_t PopupId = 0;               // pop-outs: the engine's popup id
    bool CloseRequested = false;            // pop-outs: a close was asked before the pop-out was ready
    bool PopupsClosing = false;             // this view is closing its pop-outs
    TMainForm *PreparedPopup = nullptr;     // StateLock: a hidden pop-out form made in advance
    std::vector<TMainForm *> PopupForms;    // StateLock: this view's live pop-out forms

    // --- Shared with engine callbacks ---
    std::atomic<std::int32_t> UnreadCount{-1};      // -1 unknown
    std::atomic<std::int32_t> MediaCaptureState{0}; // bit 0 microphone, bit 1 camera
    std::atomic<std::int32_t> NavigationGeneration{0};
    std::atomic<std::int32_t> CacheClearing{0};
    TAdBlockViewState AdBlock; // the switch AdBlockEnabled and the counter BlockedCount
    // StateLock:
    std::string CurrentUrl;
    QString RequestedUrl;
    std::string AccountEmail;
    std::deque<QString> PendingPasteTexts;
    std::deque<std::string> ExternalUrlQueue;
    std::deque<std::string> PendingContactPayloads;
    std::vector<std::string> FinishedDownloadPaths;
    std::vector<std::string> FinishedDownloadStates;
    std::vector<std::string> ReportedDownloadIds;
    QPointer<QDialog> OpenDialog; // the save or file dialog running now, if any
    // Downloads this view accepted, by the engine's id: the chosen path and the engine's current
    // request for it (main thread).
    struct TAcceptedDownload {
        QString Path;
        QPointer<QWebEngineDownloadRequest> Request;
    };
    std::map<quint32, TAcceptedDownload> AcceptedDownloads;
    std::vector<std::string> RequestedIconUrls;
    std::vector<std::string> PageIconUrls;
    bool PageIconApplied = false;
    // Camera and microphone requests waiting for their dialog, oldest first (at most 4).
    std::mutex MediaRequestsLock;
    std::deque<TPendingMediaRequest> PendingMediaRequests;

    std::string ScriptToken; // braced upper-case GUID, proves that a page message is ours
    // Braced GUID that only the notification bridge's closure in the main frame knows.
    std::string NotificationToken;
    TPageScripts Scripts; // the page scripts of the asset folder
    TNotificationRateLimit NotificationLimit;
    double ZoomLevel = 0; // the engine's zoom level, -5 .. 5
    bool MediaPromptBusy = false;

    // Painting belongs to the engine's own widget, so PaintLock has nothing left to guard that
    // the program draws; it stays for the view's painting state.
    std::mutex PaintLock;
    std::mutex StateLock;

    // --- Controls ---
    QWidget *AddressPnl = nullptr;
    QComboBox *AddressCb = nullptr;
    QPushButton *GoBtn = nullptr;
    QPushButton *BackButton = nullptr;
    QPushButton *ForwardButton = nullptr;
    QPushButton *ZoomInButton = nullptr;
    QPushButton *ZoomOutButton = nullptr;
    QLabel *MediaIndicator = nullptr;
    TBufferPanel *Panel1 = nullptr;
    QMenu *Panel1Menu = nullptr;
    TChromium *Chromium1 = nullptr;

    // --- Operations of the owner (main thread) ---
    // Before the browser exists this is the start address.
    void SetAddress(const std::string &Url);
    // The current main-frame address once the browser exists.
    std::string Address() const;
    // Creates the browser when allowed; safe to call repeatedly. Raises EMainForm.
    void FormActivate(QObject *Sender = nullptr);
    // Gives the view its request context; raises EMainForm.
    void EnsureRequestContext();
    // Starts the two-phase close.
    void Close();
    // The browser component exists and is usable.
    bool ChromiumInitialized() const;

    std::int32_t GetUnreadCount() const { return UnreadCount.load(); }
    std::int32_t GetMediaCaptureState() const { return MediaCaptureState.load(); }
    std::int32_t GetBlockedCount() const { return AdBlock.GetBlockedCount(); }
    std::string GetGmailEmail();
    // Runs a contact lookup (or, with Close, the discarding of its temporary draft) in the page;
    // the page answers with one contacts message carrying RequestId. False when nothing was sent.
    bool GmailContactCommand(std::int32_t RequestId, const std::string &Query, const std::string &Account,
                             bool Close);
    // May be used before the browser exists; the view's pop-outs follow.
    void SetAdBlockingEnabled(bool Value);
    // Page notifications are dropped: the owner's switch for a pop-out, else the view's own.
    bool NotificationsAreMuted() const;
    // Hands one page notification (its JSON text) to the notification tool.
    void ForwardPageNotification(std::string_view Json);
    // Loads Url (http or https only) in the view itself; of several requests before the main
    // thread runs, only the last loads.
    void OpenRequestedUrl(const QString &Url);
    // Opens Url in the default browser, in order of arrival.
    void QueueExternalUrl(const std::string &Url);
    // 0 resets the zoom, any other Delta adds Delta half-steps; clamped to -5 .. 5.
    void AdjustServiceZoom(std::int32_t Delta);
    // The page's colour scheme: 0 follow the system, 1 light, 2 dark (anything else: 0). Before
    // the browser exists it only stores the mode.
    void SetThemeMode(std::int32_t Mode);
    // Sound on or off; before the browser exists it only stores the value.
    void SetAudioEnabled(bool Value);
    // Clears the browser cache and reloads the page; one clear at a time per view.
    void ClearCache();
    // Reloads the page when the browser exists.
    void RefreshView();
    // A custom service: the canonical start address (empty when not acceptable), its icon file,
    // the icon background of the asset folder and the icon-changed event.
    void ConfigureCustomService(const std::string &Url, const std::string &IconFile, TNotifyEvent OnIconChanged);

    // Queues the method for Msg on the main thread; unknown numbers are ignored. Any thread.
    void SendCompMessage(std::uint32_t Msg, std::int64_t Data);
    // The panel's context menu: 0 Cut, 1 Copy, 2 Paste, 3 Select All.
    void EditCommand(std::int32_t Command);

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    void FormCreate();
    void FormDestroy();
    void FormCloseQuery(bool &CanClose);
    void FormShow();
    void FormHide();
    void RetryBrowserStart();
    bool Panel1KeyDown(int Key, Qt::KeyboardModifiers Modifiers);

    // Engine callbacks.
    void Chromium1AfterCreated();
    void Chromium1BeforeClose();
    void Chromium1AddressChange(const QUrl &Url);
    bool OutlookConsoleMessage(int Level, const QString &Message);
    void Chromium1TitleChange(const QString &Title);
    void Chromium1BeforePopup(TCefPopupRequest &Request);
    bool StartServicePopup(TCefPopupRequest &Request);
    void Chromium1LoadStart();
    void Chromium1LoadEnd(bool Ok);
    void Chromium1LoadingStateChange(bool IsLoading);
    bool Chromium1BeforeBrowse(const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame);
    bool Chromium1BeforeResourceLoad(const TCefResourceRequest &Request);

    // Downloads, file pickers and file drops (uMainFormDownloads.cpp).
    void InstallDownloadHandlers();
    // Runs Dialog (owned by this view, deleted here) modally inside an engine callback.
    int RunModalDialog(QDialog *Dialog);
    // True when handled; Files stays empty when the picker was cancelled.
    bool FileDialogPromptMsg(QWebEnginePage::FileSelectionMode Mode, QStringList &Files);
    void DownloadPromptMsg(QWebEngineDownloadRequest *Request);
    void AcceptDownload(QWebEngineDownloadRequest *Request, const QString &Path);
    void DownloadUpdated(QWebEngineDownloadRequest *Item);
    void DownloadSavedMsg();
    // Rejects the open save or file dialog.
    void CancelPendingRequests();
    void EnableFileDrops();
    void DisableFileDrops();

    // Queued methods.
    void BrowserCreatedMsg();
    void BrowserCloseFormMsg();
    void ResumePopupCloseMsg();
    void UpdateAddressMsg();
    void UpdateNavigationMsg();
    void PreparePopupMsg();
    void GmailIdentityMsg();
    void GmailContactsMsg();
    void OpenRequestedUrlMsg();
    void OpenExternalUrlMsg();

    // Page scripts.
    void LoadPageScripts();
    void InstallNotificationBridge();
    void RunPageScripts();
    // A pop-out's sound follows its owner's page.
    void FollowOwnerAudio();
    std::string MainFrameAddress() const;

    // Camera and microphone (uMainFormMedia.cpp).
    void InstallMediaHandlers();
    void Chromium1MediaAccessRequest(const std::shared_ptr<TCefMediaAccessCallback> &Callback,
                                     const QString &Origin, std::uint32_t Mask);
    bool MediaRequestIsCurrent(const TPendingMediaRequest &Request);
    bool AskMediaPermission(const TPendingMediaRequest &Request);
    void MediaPermissionPromptMsg();
    void Chromium1MediaAccessChange(bool HasVideoAccess, bool HasAudioAccess);
    void InstallCaptureWatcher();
    // True for a capture watcher's report (believed only with the view's secret).
    bool CaptureConsoleMessage(const QString &Message);
    void UpdateMediaCaptureState();
    void MediaCaptureStateMsg();
    std::string CaptureToken; // the capture watchers' secret
    // Per watched document: captures it saw start, kinds still running (since the last navigation).
    std::map<std::string, std::pair<int, std::int32_t>> CaptureWatchers;
    // Cancels the waiting requests (the view closes).
    void CancelMediaRequests();

    // Custom-service icons, theme, audio and cache (uMainFormPage.cpp).
    void InstallPageHandlers();
    void RequestDefaultServiceIcon();
    void Chromium1FaviconUrlChange(const QUrl &Url);
    void RequestCustomFavicon(const std::string &IconUrl);
    void FaviconDownloaded(const std::string &IconUrl, int Status, const QByteArray &Data);
    void CustomIconChangedMsg();
    // Engine tasks: 0-2 theme, 3 insert the oldest pending paste text, 4 clear the cache, 5 audio.
    void ThemeTask(std::int32_t TaskId);
    void Chromium1DevToolsResult(int Id, bool Success);
    void CacheClearedMsg(bool Success);
    QNetworkAccessManager *IconLoader = nullptr;
};

// Creates GlobalCEFApp and GlobalCEFWorkScheduler with the program's engine settings and decides
// the keychain identity; creates the configuration folder and its "chromium" folder. Errors of
// the keychain identity and of the settings file pass through.
void CreateGlobalCEFApp();
// Starts the engine; false when it cannot start in this process.
bool StartMainProcess();
