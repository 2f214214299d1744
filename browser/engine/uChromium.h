#pragma once

#include "uCefApplication.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include <QWebEngineView>
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEngineUrlRequestInterceptor;
class TBufferPanel;
class TChromium;

// One request a page is about to make, as the resource-load callback sees it: only the parts of
// its address the decision needs, viewed in the engine's own copy (valid during the callback),
// so that a request of any length costs no conversion of the whole address.
struct TCefResourceRequest {
    std::u16string_view Scheme; // lower-case
    std::u16string_view Host;   // percent-decoded; ASCII (punycode) or, for an internationalised
                                // host under some top-level domains, its Unicode form
    bool MainFrame = false;     // the top-level document of the page (never blocked)
};

// The resource-load decision as the request interceptor makes it: Callback (if set) sees the
// scheme and host of Url; true cancels the request. Never allocates on its own.
bool ResourceLoadCancels(const std::function<bool(const TCefResourceRequest &Request)> &Callback, const QUrl &Url,
                         bool MainFrame);

// How a page wants a new window opened (the engine's window-open dispositions).
enum TCefWindowOpenDisposition {
    wodNewForegroundTab = 3,
    wodNewBackgroundTab = 4,
    wodNewPopup = 5,
    wodNewWindow = 6,
};

// A page asks for a new window (window.open, a link with a target, a click with a modifier).
// Nothing opens unless the handler binds the request to a browser of its own.
class TCefPopupRequest
{
public:
    QUrl TargetUrl;
    TCefWindowOpenDisposition Disposition = wodNewForegroundTab;
    bool UserGesture = false;
    QUrl SourceUrl; // the opener's main frame: the engine does not tell which frame asked

    // Creates Browser's browser in the opener's request context, shown in Panel, and opens the
    // new window in it; Browser emits AfterCreated before the window's address loads. False when
    // Browser cannot take it (it has a browser already, no panel) or the request is bound.
    bool BindTo(TChromium &Browser, TBufferPanel *Panel);
    bool Bound() const { return FBound; }

private:
    friend class TChromium;
    QWebEngineNewWindowRequest *FRequest = nullptr;
    ICefRequestContext FContext;
    bool FBound = false;
};

// The permission masks of camera and microphone requests: bit 0 device audio, bit 1 device
// video, bit 2 screen video (never granted by the view).
constexpr std::uint32_t CefMediaAudioCapture = 1;
constexpr std::uint32_t CefMediaVideoCapture = 2;
constexpr std::uint32_t CefMediaDesktopCapture = 4;

struct TCefMediaQueueEntry;

// The answer to one camera or microphone request of the page: Continue or Cancel, once; a
// callback dropped unanswered answers nothing. The engine applies every answer to its oldest
// waiting request of the page, so the browser component delivers answers strictly in the order
// the requests came, holding back an answer until those before it are given; and a request the
// engine withdrew (its document went away) is never answered, so that no answer reaches
// another request.
class TCefMediaAccessCallback
{
public:
    // Grants Mask, which must be the requested mask (anything else cancels).
    void Continue(std::uint32_t Mask);
    void Cancel();
    // The engine still waits for this request.
    bool Pending() const;

private:
    friend class TChromium;
    QPointer<TChromium> FOwner;
    std::shared_ptr<TCefMediaQueueEntry> FEntry;
};
using ICefMediaAccessCallback = std::shared_ptr<TCefMediaAccessCallback>;

enum TCefEditCommand {
    ecCut,
    ecCopy,
    ecSelectAll,
};

// The browser of one view: a page in a request context, shown in a TBufferPanel.
//
// Notifications arrive as signals on the main thread (Qt WebEngine's UI thread); the two
// decisions the engine waits for are plain callbacks. Every entry from the engine first masks
// the floating-point exceptions of the calling thread.
class TChromium : public QObject
{
    Q_OBJECT
public:
    explicit TChromium(QObject *Parent = nullptr);
    // Deletes a browser that was not closed, at once.
    ~TChromium() override;

    // Set before CreateBrowser.
    QString DefaultUrl = QStringLiteral("about:blank");
    QColor BackgroundColor = Qt::white;
    // Every request of the page: answer true to cancel it. Qt WebEngine 6 asks on its UI thread
    // (the main thread), earlier versions on the IO thread, so the callback only reads data that
    // is safe to read from any thread.
    std::function<bool(const TCefResourceRequest &Request)> OnBeforeResourceLoad;
    // Before every navigation of the page or one of its frames: answer true to cancel it.
    std::function<bool(const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame)> OnBeforeBrowse;
    // A download the page started (the profile's downloads are routed to the page that asked).
    // The callback must accept or cancel the request before it returns: the engine drops a
    // request that is still undecided.
    std::function<void(QWebEngineDownloadRequest *Request)> OnBeforeDownload;
    // The page asks for files to upload. Answer true and fill Files (empty: cancelled) to handle
    // it; false leaves it to the engine's own dialog.
    std::function<bool(QWebEnginePage::FileSelectionMode Mode, const QStringList &AcceptedMimeTypes,
                       QStringList &Files)>
        OnFileDialog;
    // Every console message of the page, after the ConsoleMessage signal: answer true when the
    // message was taken, so that the engine does not log it; other messages go to the engine's log.
    std::function<bool(int Level, const QString &Message)> OnConsoleMessage;
    // New-window requests of the page.
    std::function<void(TCefPopupRequest &Request)> OnBeforePopup;
    // A frame of the page asks for the camera, the microphone or the screen: Origin is the
    // requesting origin as the engine gives it, Mask the requested devices. Without a handler the
    // engine's default applies (nothing is granted). A request that repeats one still waiting
    // (same origin and devices, same document) is joined to it and not reported again.
    std::function<void(const ICefMediaAccessCallback &Callback, const QString &Origin, std::uint32_t Mask)>
        OnMediaAccessRequest;

    // Creates the page in Context and shows it in Panel; AfterCreated is emitted before the
    // default address starts loading. False when no browser could be made (no panel, a context
    // without a profile, a browser already there).
    bool CreateBrowser(TBufferPanel *Panel, const ICefRequestContext &Context);
    // A browser exists and has not been asked to close.
    bool Initialized() const;
    // Closes the browser; BeforeClose follows from the event loop once the page is gone. The
    // page is always closed at once: it runs no unload handlers that could refuse.
    void CloseBrowser(bool ForceClose);

    void LoadURL(const QString &Url);
    void Reload();
    // The address of the main frame now (empty without a browser).
    QUrl MainFrameUrl() const;
    // Source runs in the main frame (the page's own world) at the creation of every later
    // document, before the page's scripts; sub-frames get it only when SubFrames is set.
    void AddScriptOnNewDocument(const QString &Name, const QString &Source, bool SubFrames = false);
    // Runs Source in the main frame's current document (the page's own world).
    void ExecuteJavaScript(const QString &Source);
    bool CanGoBack() const;
    bool CanGoForward() const;
    void GoBack();
    void GoForward();
    bool AudioMuted() const;
    void SetFocus(bool Focus);
    void SetAudioMuted(bool Muted);
    // Chromium's zoom level: factor 1.2 ^ Level. Kept and applied to a browser created later.
    void SetZoomLevel(double Level);
    double ZoomLevel() const { return FZoomLevel; }
    void ExecuteEditCommand(TCefEditCommand Command);

    // Raw DevTools protocol messages, without a debugging port: a hidden developer-tools page of
    // this browser carries them to the page's DevTools agent in-process, and its replies to the
    // ids in WatchedIds come back as DevToolsResult. The channel opens on the first message and
    // stays open until CloseDevTools. False when there is no browser.
    bool SendDevToolsMessage(const QString &Json);
    void CloseDevTools();
    bool DevToolsOpen() const { return FDevToolsPage != nullptr; }
    // Camera and microphone requests granted since the last main-frame navigation.
    int MediaGrantCount() const { return FMediaGrants; }
    // The devices granted since then (bit 0 audio, bit 1 video).
    std::uint32_t GrantedMedia() const { return FGrantedMedia; }
    std::vector<int> WatchedDevToolsIds;

    // A dialog that runs its own event loop inside an engine callback is open between these two:
    // a close asked for meanwhile waits until the last one ends, so the page is never deleted
    // under the callback that is still running.
    void BeginModalCallback() { ++FModalDepth; }
    void EndModalCallback();

    QWebEnginePage *Page() const { return FPage.data(); }
    QWebEngineView *View() const { return FView.data(); }
    ICefRequestContext RequestContext() const { return FContext; }

Q_SIGNALS:
    void AfterCreated();
    void BeforeClose();
    void ConsoleMessage(int Level, const QString &Message, const QString &Source, int Line);
    void TitleChange(const QString &Title);
    void AddressChange(const QUrl &Url);
    void LoadStart();
    void LoadEnd(bool Ok);
    void LoadingStateChange(bool IsLoading);
    void AudioMutedChange(bool Muted);
    void RecentlyAudibleChange(bool Audible);
    void FaviconUrlChange(const QUrl &Url);
    // The devices the page may use now: granted since its last main-frame navigation (also
    // emitted, with the same devices, at every further grant).
    void MediaAccessChange(bool HasVideoAccess, bool HasAudioAccess);
    // A reply to a watched DevTools message: Success unless it carries an error.
    void DevToolsResult(int Id, bool Success, const QString &Message);

private:
    friend class TChromiumPage;
    friend class TCefPopupRequest;
    friend class TCefMediaAccessCallback;
    friend class TDevToolsPage;
    QPointer<QWebEngineView> FView;
    QPointer<QWebEnginePage> FPage;
    ICefRequestContext FContext;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> FInterceptor;
    bool FClosing = false;
    int FModalDepth = 0;
    double FZoomLevel = 0;

    void DestroyBrowser();
    void ReleasePage();
    // Creates the page and its view; Start gives the new page its first address.
    bool StartBrowser(TBufferPanel *Panel, const ICefRequestContext &Context,
                      const std::function<void(QWebEnginePage *Page)> &Start);
    void PopupRequested(QWebEngineNewWindowRequest &Request);

    // Camera and microphone requests (uChromiumMedia.cpp): the engine's waiting requests in the
    // order they came, and the devices granted since the last main-frame navigation.
    std::deque<std::shared_ptr<TCefMediaQueueEntry>> FMediaQueue;
    std::int32_t FDocumentGeneration = 0;
    std::uint32_t FGrantedMedia = 0;
    int FMediaGrants = 0;
    void ConnectMediaRequests(QWebEnginePage *Page);
    void MediaRequested(const QUrl &Origin, int Feature);
    void MediaRequestCanceled(const QUrl &Origin, int Feature);
    void DeliverMediaAnswers();
    // A main-frame navigation goes ahead: the engine drops the old document's requests.
    void MainFrameNavigationStarted();
    void SetGrantedMedia(std::uint32_t Mask);

    // The DevTools channel (uChromiumDevTools.cpp).
    QPointer<QWebEnginePage> FDevToolsPage;
    bool FDevToolsReady = false;
    std::vector<QString> FDevToolsOutbox;
    void FlushDevTools();
    void DevToolsReply(const QString &Json);
};
