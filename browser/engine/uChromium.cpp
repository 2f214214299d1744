/*
 * Runs one web page in a panel and turns the engine's callbacks into signals and owner callbacks.
 * StartBrowser builds the page and view, connects them and then starts the first load, either of
 * the default address or of a popup's pending request. Closing has two stages: CloseBrowser makes
 * the object refuse further page commands, and ReleasePage later schedules the deletion, held back
 * while a modal callback is open. BeforeClose follows from the event loop once the page is
 * destroyed. Owner callbacks run under CallGuarded, so one that raises leaves the default answer
 * in place.
 */
#include "uChromium.h"

#include "uAsyncCall.h"
#include "uBufferPanel.h"
#include "uMacCefThreadFpu.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <cmath>

// Passes the engine's virtual calls on to the owning TChromium. FOwner is a plain pointer, so the
// page must not outlive its owner; the owner's destructor deletes the page for that reason.
class TChromiumPage : public QWebEnginePage
{
public:
    TChromiumPage(QWebEngineProfile *Profile, TChromium *Owner)
        : QWebEnginePage(Profile, nullptr), FOwner(Owner)
    {
    }

protected:
    // The page's console goes to the view only (the page-script protocol speaks through it).
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString &Message, int Line,
                                  const QString &Source) override
    {
        MacCefThreadFpuHook();
        Q_EMIT FOwner->ConsoleMessage(int(Level), Message, Source, Line);
        // Only a handler that answers true keeps the message from Qt's own console output; without
        // a handler, or when it raises, the message goes there as well.
        bool Taken = false;
        if (FOwner->OnConsoleMessage)
            CallGuarded([&] { Taken = FOwner->OnConsoleMessage(int(Level), Message); });
        if (!Taken)
            QWebEnginePage::javaScriptConsoleMessage(Level, Message, Line, Source);
    }

    bool acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool MainFrame) override
    {
        MacCefThreadFpuHook();
        bool Cancel = false;
        if (FOwner->OnBeforeBrowse)
            CallGuarded([&] { Cancel = FOwner->OnBeforeBrowse(Url, Type, MainFrame); });
        // The owner hears only of main-frame navigations that were let through. A handler that
        // raises leaves Cancel false, so the navigation goes ahead.
        if (!Cancel && MainFrame)
            FOwner->MainFrameNavigationStarted();
        return !Cancel;
    }

    QStringList chooseFiles(FileSelectionMode Mode, const QStringList &OldFiles,
                            const QStringList &AcceptedMimeTypes) override
    {
        MacCefThreadFpuHook();
        QStringList Files;
        // Handled with an empty list means that the user chose nothing. When it stays false, Qt's
        // own file dialog opens instead and anything already put in Files is ignored.
        bool Handled = false;
        if (FOwner->OnFileDialog)
            CallGuarded([&] { Handled = FOwner->OnFileDialog(Mode, AcceptedMimeTypes, Files); });
        return Handled ? Files : QWebEnginePage::chooseFiles(Mode, OldFiles, AcceptedMimeTypes);
    }

private:
    TChromium *FOwner;
};

namespace
{
// The view never hands the keyboard focus on when the page's own focus chain ends: Tab and
// Shift+Tab keep cycling inside the page.
class TChromiumView : public QWebEngineView
{
public:
    using QWebEngineView::QWebEngineView;

protected:
    bool focusNextPrevChild(bool) override { return false; }
};

// Set on the page rather than on the profile, so it judges only the requests of its own TChromium
// and not those of other views sharing the profile.
class TResourceLoadInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit TResourceLoadInterceptor(TChromium *Owner) : FOwner(Owner) {}

    void interceptRequest(QWebEngineUrlRequestInfo &Info) override
    {
        MacCefThreadFpuHook();
        if (!FOwner->OnBeforeResourceLoad)
            return;
        // A service-worker preload of a top-level navigation is the navigation itself.
        const auto Type = Info.resourceType();
        const bool MainFrame = Type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                               Type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame;
        if (ResourceLoadCancels(FOwner->OnBeforeResourceLoad, Info.requestUrl(), MainFrame))
            Info.block(true);
    }

private:
    TChromium *FOwner;
};
} // namespace

// A missing callback and one that raises both answer false, so the request is let through.
bool ResourceLoadCancels(const std::function<bool(const TCefResourceRequest &Request)> &Callback, const QUrl &Url,
                         bool MainFrame)
{
    if (!Callback)
        return false;
    // Copies of the scheme and host share the address's text: nothing is allocated. The host is
    // taken as the address holds it (ASCII, or Unicode under the top-level domains that Qt
    // shows in Unicode), since asking for the encoded form would convert the latter.
    const QString Scheme = Url.scheme();
    const QString Host = Url.host(QUrl::FullyDecoded);
    // The views point into Scheme and Host without copying, so they are valid only until this
    // function returns. A callback that wants to keep the text must copy it.
    auto View = [](const QString &Text) {
        return std::u16string_view(reinterpret_cast<const char16_t *>(Text.constData()),
                                   static_cast<std::size_t>(Text.size()));
    };
    struct TCall {
        const std::function<bool(const TCefResourceRequest &Request)> &Callback;
        TCefResourceRequest Request;
        bool Cancel = false;
    } Call{Callback, {View(Scheme), View(Host), MainFrame}};
    // One captured reference keeps the guarded call within std::function's own storage.
    CallGuarded([&Call] { Call.Cancel = Call.Callback(Call.Request); });
    return Call.Cancel;
}

TChromium::TChromium(QObject *Parent)
    : QObject(Parent), FInterceptor(std::make_unique<TResourceLoadInterceptor>(this))
{
}

TChromium::~TChromium()
{
    // The page goes first: the interceptor must outlive every request of it.
    DestroyBrowser();
}

// Deletes at once, unlike ReleasePage, so it must not run from inside a call of the page or view.
// The view goes before the page it shows. When the destructor calls this, the queued BeforeClose
// is dropped together with this object.
void TChromium::DestroyBrowser()
{
    CloseDevTools();
    delete FView.data();
    delete FPage.data();
}

// A request can be bound once. When StartBrowser refuses, FBound stays false and another browser
// may still be tried. The popup uses its opener's context and so shares its cookies and storage.
bool TCefPopupRequest::BindTo(TChromium &Browser, TBufferPanel *Panel)
{
    if (FBound || !FRequest)
        return false;
    QWebEngineNewWindowRequest *Request = FRequest;
    FBound =
        Browser.StartBrowser(Panel, FContext, [Request](QWebEnginePage *Page) { Request->openIn(Page); });
    return FBound;
}

bool TChromium::CreateBrowser(TBufferPanel *Panel, const ICefRequestContext &Context)
{
    // With an empty DefaultUrl the browser is created but loads nothing until LoadURL is called.
    return StartBrowser(Panel, Context, [this](QWebEnginePage *Page) {
        if (!DefaultUrl.isEmpty())
            Page->load(QUrl(DefaultUrl));
    });
}

void TChromium::PopupRequested(QWebEngineNewWindowRequest &Request)
{
    if (!OnBeforePopup)
        return;
    // Popup points at the engine's request, which is valid only during this call, so OnBeforePopup
    // must call BindTo before it returns. If it does not, no window opens.
    TCefPopupRequest Popup;
    Popup.TargetUrl = Request.requestedUrl();
    switch (Request.destination()) {
    case QWebEngineNewWindowRequest::InNewTab:
        Popup.Disposition = wodNewForegroundTab;
        break;
    case QWebEngineNewWindowRequest::InNewBackgroundTab:
        Popup.Disposition = wodNewBackgroundTab;
        break;
    case QWebEngineNewWindowRequest::InNewDialog:
        Popup.Disposition = wodNewPopup;
        break;
    case QWebEngineNewWindowRequest::InNewWindow:
        Popup.Disposition = wodNewWindow;
        break;
    }
    Popup.UserGesture = Request.isUserInitiated();
    // The address of the whole page, even when a frame inside it asked for the window.
    Popup.SourceUrl = MainFrameUrl();
    Popup.FRequest = &Request;
    Popup.FContext = FContext;
    CallGuarded([&] { OnBeforePopup(Popup); });
}

bool TChromium::StartBrowser(TBufferPanel *Panel, const ICefRequestContext &Context,
                             const std::function<void(QWebEnginePage *Page)> &Start)
{
    MacCefThreadFpuHook();
    // Refuses a context whose profile is already freed, a second page while one exists, and a
    // start after closing has begun. Nothing has been changed at this point, so a refusal leaves
    // the object as it was.
    if (!Panel || !Context || !Context->Profile() || FPage || FClosing)
        return false;
    // Kept so that popups of this page can be given the same context.
    FContext = Context;

    auto *Page = new TChromiumPage(Context->Profile(), this);
    FPage = Page;
    Page->setBackgroundColor(BackgroundColor);
    Page->setUrlRequestInterceptor(FInterceptor.get());
    // The page never takes the keyboard focus from the rest of the window by itself.
    Page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // A file dropped on a service view must not replace the service's page.
    Page->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // Applies a level set before the page existed. Each step multiplies by 1.2: level 2 gives 1.44
    // and level -1 about 0.83. Level 0 is the factor 1 a page starts with.
    if (FZoomLevel != 0)
        Page->setZoomFactor(std::pow(1.2, FZoomLevel));

    connect(Page, &QWebEnginePage::titleChanged, this, [this](const QString &Title) {
        MacCefThreadFpuHook();
        Q_EMIT TitleChange(Title);
    });
    connect(Page, &QWebEnginePage::urlChanged, this, [this](const QUrl &Url) {
        MacCefThreadFpuHook();
        Q_EMIT AddressChange(Url);
    });
    connect(Page, &QWebEnginePage::loadStarted, this, [this] {
        MacCefThreadFpuHook();
        Q_EMIT LoadStart();
    });
    connect(Page, &QWebEnginePage::loadFinished, this, [this](bool Ok) {
        MacCefThreadFpuHook();
        Q_EMIT LoadEnd(Ok);
    });
    connect(Page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &Info) {
        MacCefThreadFpuHook();
        // True only for a started load; stopped, succeeded and failed all give false.
        Q_EMIT LoadingStateChange(Info.status() == QWebEngineLoadingInfo::LoadStartedStatus);
    });
    // Every page of the profile hears of every download; only the page that asked takes it.
    connect(Context->Profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *Request) {
                MacCefThreadFpuHook();
                // The connection is to the profile, which outlives the page, so FPage may be null
                // here. The state check leaves alone a request that has already been accepted or
                // cancelled.
                if (!FPage || Request->page() != FPage.data() ||
                    Request->state() != QWebEngineDownloadRequest::DownloadRequested)
                    return;
                if (FClosing || !OnBeforeDownload) {
                    Request->cancel();
                    return;
                }
                // A handler that raised may have left the request undecided, so it is cancelled.
                if (!CallGuarded([&] { OnBeforeDownload(Request); }))
                    Request->cancel();
            });
    connect(Page, &QWebEnginePage::audioMutedChanged, this, [this](bool Muted) {
        MacCefThreadFpuHook();
        Q_EMIT AudioMutedChange(Muted);
    });
    connect(Page, &QWebEnginePage::recentlyAudibleChanged, this, [this](bool Audible) {
        MacCefThreadFpuHook();
        Q_EMIT RecentlyAudibleChange(Audible);
    });
    connect(Page, &QWebEnginePage::iconUrlChanged, this, [this](const QUrl &Url) {
        MacCefThreadFpuHook();
        Q_EMIT FaviconUrlChange(Url);
    });
    ConnectMediaRequests(Page);
    connect(Page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &Request) {
        MacCefThreadFpuHook();
        PopupRequested(Request);
    });
    // BeforeClose once the page is really gone, from the event loop as the engine reports it.
    connect(Page, &QObject::destroyed, this,
            [this] { QueueAsyncCall(this, [this] { Q_EMIT BeforeClose(); }); });

    auto *View = new TChromiumView(Panel);
    FView = View;
    View->setPage(Page);
    // Gives the view its place in the panel and installs the panel's event filter before any
    // content loads.
    Panel->SetBrowserView(View);

    // Listeners run before the first load, so scripts they add with AddScriptOnNewDocument already
    // apply to the first document. A listener may also destroy the browser, hence the second look
    // at FPage.
    Q_EMIT AfterCreated();
    if (FPage)
        Start(FPage);
    return true;
}

// Turns false as soon as CloseBrowser is called, although the page object lives on until its
// deferred deletion.
bool TChromium::Initialized() const
{
    return FPage && !FClosing;
}

void TChromium::CloseBrowser(bool ForceClose)
{
    if (!FPage || FClosing)
        return;
    // Set before the depth test so that a close during a modal callback is remembered. With
    // FModalDepth at 2, nothing is released now: the first EndModalCallback lowers it to 1, the
    // second to 0 and releases the page.
    FClosing = true;
    if (FModalDepth == 0)
        ReleasePage(); // else EndModalCallback does
}

void TChromium::EndModalCallback()
{
    if (--FModalDepth == 0 && FClosing)
        ReleasePage();
}

// Uses deleteLater because a close may come from one of the page's own signals, where deleting at
// once would destroy the object still running. Queued media requests are dropped first, as they
// belong to the page.
void TChromium::ReleasePage()
{
    CloseDevTools();
    FMediaQueue.clear();
    if (FView)
        FView->deleteLater();
    if (FPage)
        FPage->deleteLater();
}

void TChromium::LoadURL(const QString &Url)
{
    if (Initialized())
        FPage->load(QUrl(Url));
}

void TChromium::Reload()
{
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Reload);
}

// Tests FPage rather than Initialized, so the address can still be read while closing. Without a
// page it is an empty address.
QUrl TChromium::MainFrameUrl() const
{
    return FPage ? FPage->url() : QUrl();
}

// The script takes effect from the next document on; the one already loaded is not touched. It
// runs in the page's own JavaScript world, sharing globals with the page's scripts, and is lost
// with the page.
void TChromium::AddScriptOnNewDocument(const QString &Name, const QString &Source, bool SubFrames)
{
    if (!Initialized())
        return;
    QWebEngineScript Script;
    Script.setName(Name);
    Script.setSourceCode(Source);
    Script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    Script.setWorldId(QWebEngineScript::MainWorld);
    Script.setRunsOnSubFrames(SubFrames);
    FPage->scripts().insert(Script);
}

// Runs in the current document's main world. No result is handed back, and the call does nothing
// without a usable page.
void TChromium::ExecuteJavaScript(const QString &Source)
{
    if (Initialized())
        FPage->runJavaScript(Source, QWebEngineScript::MainWorld);
}

bool TChromium::CanGoBack() const
{
    return Initialized() && FPage->history()->canGoBack();
}

bool TChromium::CanGoForward() const
{
    return Initialized() && FPage->history()->canGoForward();
}

void TChromium::GoBack()
{
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Back);
}

void TChromium::GoForward()
{
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Forward);
}

bool TChromium::AudioMuted() const
{
    return FPage && FPage->isAudioMuted();
}

void TChromium::SetFocus(bool Focus)
{
    if (!FView)
        return;
    // Focus is cleared only when the view holds it, so a call with false cannot take it from
    // another widget.
    if (Focus)
        FView->setFocus(Qt::OtherFocusReason);
    else if (FView->hasFocus())
        FView->clearFocus();
}

void TChromium::SetAudioMuted(bool Muted)
{
    if (Initialized())
        FPage->setAudioMuted(Muted);
}

void TChromium::SetZoomLevel(double Level)
{
    // Stored even without a page, so that StartBrowser can apply it later.
    FZoomLevel = Level;
    if (Initialized())
        FPage->setZoomFactor(std::pow(1.2, Level));
}

// Cut and Copy act on the page's current selection. The command is dropped when there is no page
// or it is closing.
void TChromium::ExecuteEditCommand(TCefEditCommand Command)
{
    if (!Initialized())
        return;
    switch (Command) {
    case ecCut:
        FPage->triggerAction(QWebEnginePage::Cut);
        break;
    case ecCopy:
        FPage->triggerAction(QWebEnginePage::Copy);
        break;
    case ecSelectAll:
        FPage->triggerAction(QWebEnginePage::SelectAll);
        break;
    }
}
