#include "uMainForm.h"

#include "uAsyncCall.h"
#include "uBufferPanel.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uExternalLinks.h"
#include "uGuid.h"
#include "uLog.h"
#include "uMacBrowserKeychain.h"
#include "uPaths.h"
#include "uProcess.h"
#include "uUnreadCounts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace
{
const char *BoolText(bool Value)
{
    return Value ? "TRUE" : "FALSE";
}

// How long after the user's last key or mouse press in the page a navigation counts as theirs.
constexpr std::chrono::seconds UserGestureWindow{5};

bool CreateFolder(const std::string &Folder)
{
    std::error_code Error;
    std::filesystem::create_directories(Folder, Error);
    return std::filesystem::is_directory(Folder, Error);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Engine set-up

void CreateGlobalCEFApp()
{
    GlobalCEFApp = new TCefApplication();
    GlobalCEFApp->NoSandbox = false;
    GlobalCEFApp->PersistSessionCookies = true;
    GlobalCEFWorkScheduler = new TCEFWorkScheduler();

    const std::string ConfigFolder = QuilloraConfigDir();
    CreateFolder(ConfigFolder);
    if (UseQuilloraBrowserKeychain(ConfigFolder)) {
        GlobalCEFApp->MacKeychainService = "Quillora Safe Storage";
        GlobalCEFApp->MacKeychainAccount = "Quillora";
    }
    GlobalCEFApp->AutoplayPolicy = appNoUserGestureRequired;
    CreateFolder(ConfigFolder);
    GlobalCEFApp->LogFile = ConfigFolder + "cef-debug.log";
    GlobalCEFApp->LogSeverity = 2;
    CreateFolder(ConfigFolder + "chromium");
    GlobalCEFApp->RootCache = ConfigFolder + "chromium";
    GlobalCEFApp->Cache = GlobalCEFApp->RootCache + "/Default";
    GlobalCEFApp->SetCurrentDir = true;
    GlobalCEFApp->BackgroundColor = 0xFFFFFFFF;
}

bool StartMainProcess()
{
    return GlobalCEFApp && GlobalCEFApp->StartMainProcess();
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TMainForm::TMainForm(QWidget *Owner) : QWidget(Owner, Owner ? Qt::WindowFlags() : Qt::Window)
{
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::FormCreate()
{
    setWindowTitle(QStringLiteral("Quillora"));
    resize(1024, 768);
    if (isWindow())
        if (const QScreen *Screen = QGuiApplication::primaryScreen())
            move(Screen->availableGeometry().center() - rect().center());
    QFont FormFont = font();
    FormFont.setFamily(QStringLiteral("Lato"));
    setFont(FormFont);

    const auto Token = NewBracedGuid();
    if (!Token)
        throw EMainForm("Unable to initialize Gmail account detection.");
    ScriptToken = *Token;
    const auto Secret = NewBracedGuid();
    if (!Secret)
        throw EMainForm("Unable to initialize Gmail account detection.");
    NotificationToken = *Secret;

    auto *FormLayout = new QVBoxLayout(this);
    FormLayout->setContentsMargins(0, 0, 0, 0);
    FormLayout->setSpacing(0);

    Panel1 = new TBufferPanel(this);
    FormLayout->addWidget(Panel1, 1);

    AddressPnl = new QWidget(this);
    AddressPnl->setFixedHeight(28);
    auto *AddressLayout = new QHBoxLayout(AddressPnl);
    AddressLayout->setContentsMargins(0, 0, 0, 0);
    AddressLayout->setSpacing(0);
    AddressCb = new QComboBox(AddressPnl);
    AddressCb->setEditable(true);
    AddressCb->setEditText(QStringLiteral("about:blank"));
    AddressLayout->addWidget(AddressCb, 1);
    BackButton = new QPushButton(QStringLiteral("Back"), AddressPnl);
    ForwardButton = new QPushButton(QStringLiteral("Forward"), AddressPnl);
    ZoomInButton = new QPushButton(QStringLiteral("+"), AddressPnl);
    ZoomOutButton = new QPushButton(QStringLiteral("-"), AddressPnl);
    MediaIndicator = new QLabel(AddressPnl);
    MediaIndicator->setTextFormat(Qt::PlainText);
    GoBtn = new QPushButton(QStringLiteral("Go"), AddressPnl);
    GoBtn->setFixedWidth(59);
    for (QWidget *Control : std::initializer_list<QWidget *>{BackButton, ForwardButton, ZoomInButton,
                                                             ZoomOutButton, MediaIndicator, GoBtn})
        AddressLayout->addWidget(Control);
    FormLayout->addWidget(AddressPnl);
    connect(BackButton, &QPushButton::clicked, this, [this] {
        if (ChromiumInitialized())
            Chromium1->GoBack();
    });
    connect(ForwardButton, &QPushButton::clicked, this, [this] {
        if (ChromiumInitialized())
            Chromium1->GoForward();
    });
    connect(GoBtn, &QPushButton::clicked, this, [this] {
        if (ChromiumInitialized())
            Chromium1->LoadURL(AddressCb->currentText());
    });
    connect(ZoomInButton, &QPushButton::clicked, this,
            [this] { CallGuarded([this] { AdjustServiceZoom(1); }); });
    connect(ZoomOutButton, &QPushButton::clicked, this,
            [this] { CallGuarded([this] { AdjustServiceZoom(-1); }); });
    for (QWidget *Control :
         std::initializer_list<QWidget *>{AddressCb, GoBtn, BackButton, ForwardButton, ZoomInButton,
                                          ZoomOutButton, MediaIndicator, AddressPnl})
        Control->hide();

    // The view's own menu in place of the engine's.
    Panel1Menu = new QMenu(this);
    const char *const MenuItems[] = {"Cut", "Copy", "Paste", "Select All"};
    for (std::int32_t Command = 0; Command < 4; ++Command)
        connect(Panel1Menu->addAction(QString::fromLatin1(MenuItems[Command])), &QAction::triggered, this,
                [this, Command] { CallGuarded([this, Command] { EditCommand(Command); }); });
    Panel1->PopupMenu = Panel1Menu;

    Chromium1 = new TChromium(this);
    connect(Chromium1, &TChromium::AfterCreated, this,
            [this] { CallGuarded([this] { Chromium1AfterCreated(); }); });
    connect(Chromium1, &TChromium::BeforeClose, this,
            [this] { CallGuarded([this] { Chromium1BeforeClose(); }); });
    connect(Chromium1, &TChromium::AddressChange, this,
            [this](const QUrl &Url) { CallGuarded([&] { Chromium1AddressChange(Url); }); });
    connect(Chromium1, &TChromium::TitleChange, this,
            [this](const QString &Title) { CallGuarded([&] { Chromium1TitleChange(Title); }); });
    connect(Chromium1, &TChromium::LoadStart, this,
            [this] { CallGuarded([this] { Chromium1LoadStart(); }); });
    connect(Chromium1, &TChromium::LoadEnd, this,
            [this](bool Ok) { CallGuarded([&] { Chromium1LoadEnd(Ok); }); });
    connect(Chromium1, &TChromium::LoadingStateChange, this,
            [this](bool IsLoading) { CallGuarded([&] { Chromium1LoadingStateChange(IsLoading); }); });
    Chromium1->OnBeforeBrowse = [this](const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame) {
        return Chromium1BeforeBrowse(Url, Type, MainFrame);
    };
    Chromium1->OnConsoleMessage = [this](int Level, const QString &Message) {
        return OutlookConsoleMessage(Level, Message);
    };
    Chromium1->OnBeforePopup = [this](TCefPopupRequest &Request) { Chromium1BeforePopup(Request); };
    Chromium1->OnBeforeResourceLoad = [this](const TCefResourceRequest &Request) {
        return Chromium1BeforeResourceLoad(Request);
    };

    InstallDownloadHandlers();
    InstallMediaHandlers();
    InstallPageHandlers();
    LoadPageScripts();

    Panel1->OnKeyDown = [this](QKeyEvent *Event) { return Panel1KeyDown(Event->key(), Event->modifiers()); };
}

void TMainForm::FormDestroy()
{
    DisableFileDrops();
    // Queued calls that target this view die with it (QueueAsyncCall's context).
    if (TMainForm *Parent = ParentView.data()) {
        bool WasListed = false;
        {
            std::lock_guard<std::mutex> Lock(Parent->StateLock);
            auto &Forms = Parent->PopupForms;
            const auto Found = std::find(Forms.begin(), Forms.end(), this);
            if (Found != Forms.end()) {
                Forms.erase(Found);
                WasListed = true;
            }
        }
        if (WasListed)
            QueueAsyncCall(Parent, [Parent] { Parent->ResumePopupCloseMsg(); });
    }
    TMainForm *Prepared = nullptr;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        Prepared = PreparedPopup;
        PreparedPopup = nullptr;
        PopupForms.clear();
    }
    delete Prepared;
    CancelPendingRequests();
    // The browser goes before the request context is released.
    delete Chromium1;
    Chromium1 = nullptr;
    RequestContext.reset();
}

// ---------------------------------------------------------------------------------------------
// Starting the browser

void TMainForm::SetAddress(const std::string &Url)
{
    AddressCb->setEditText(QString::fromStdString(Url));
}

std::string TMainForm::Address() const
{
    return AddressCb->currentText().toStdString();
}

bool TMainForm::ChromiumInitialized() const
{
    return Chromium1 && Chromium1->Initialized();
}

void TMainForm::FormActivate(QObject *)
{
    if (StartSuspended || Closing || BrowserCreated)
        return;
    if (!GlobalCEFApp || !GlobalCEFApp->GlobalContextInitialized()) {
        if (!RetryTimer) {
            RetryTimer = new QTimer(this);
            RetryTimer->setInterval(100);
            connect(RetryTimer, &QTimer::timeout, this,
                    [this] { CallGuarded([this] { RetryBrowserStart(); }); });
        }
        RetryTimer->start();
        return;
    }
    if (Chromium1->Initialized())
        return;

    Chromium1->BackgroundColor = QColor(255, 255, 255, 255);
    Chromium1->DefaultUrl = AddressCb->currentText();
    EnsureRequestContext();
    if (Chromium1->CreateBrowser(Panel1, RequestContext)) {
        BrowserCreated = true;
        return;
    }
    const bool OnUiThread = QThread::currentThread() == qApp->thread();
    WriteStdErrLine(std::string("Quillora browser startup: context=") +
                    BoolText(GlobalCEFApp->GlobalContextInitialized()) + " cef-ui-thread=" +
                    BoolText(OnUiThread) + " form-handle=" + BoolText(testAttribute(Qt::WA_WState_Created)));
    throw EMainForm("Cannot create the service browser");
}

void TMainForm::RetryBrowserStart()
{
    if (Closing || StartSuspended || BrowserCreated) {
        RetryTimer->stop();
        return;
    }
    if (!GlobalCEFApp)
        return;
    if (GlobalCEFApp->GlobalContextInitialized()) {
        RetryTimer->stop();
        FormActivate(this);
    }
}

void TMainForm::EnsureRequestContext()
{
    if (RequestContext)
        return;
    if (SharedContextSlot && *SharedContextSlot) {
        RequestContext = *SharedContextSlot;
        return;
    }
    if (ProfileDirectory.empty() || !CreateFolder(ProfileDirectory))
        throw EMainForm("Cannot create the service profile directory");
    if (GlobalCEFApp)
        RequestContext = GlobalCEFApp->NewRequestContext(ProfileDirectory, true);
    if (SharedContextSlot)
        *SharedContextSlot = RequestContext;
    if (!RequestContext)
        throw EMainForm("Cannot create the service browser profile");
}

void TMainForm::Chromium1AfterCreated()
{
    Chromium1->SetAudioMuted(AudioEnabled.load() == 0);
    FollowOwnerAudio();
    InstallNotificationBridge();
    InstallCaptureWatcher();
    ThemeTask(ThemeMode);
    SendCompMessage(BrowserCreatedMessage, 0);
}

void TMainForm::BrowserCreatedMsg()
{
    EnableFileDrops();
    BrowserReady = true;
    if (ParentView) {
        if (CloseRequested || ParentView->PopupsClosing) {
            close();
            return;
        }
        setWindowTitle(QString::fromStdString(ServiceName) + QStringLiteral(" — Message"));
        show();
        Panel1->setFocus(Qt::OtherFocusReason);
    }
    AddressPnl->setEnabled(true);
    Chromium1->SetFocus(Panel1->hasFocus());
    PreparePopupMsg();
}

void TMainForm::SendCompMessage(std::uint32_t Msg, std::int64_t)
{
    switch (Msg) {
    case BrowserCreatedMessage:
        QueueAsyncCall(this, [this] { BrowserCreatedMsg(); });
        break;
    case BrowserCloseFormMessage:
        QueueAsyncCall(this, [this] { BrowserCloseFormMsg(); });
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

void TMainForm::Close()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    bool CanClose = true;
    if (!CallGuarded([&] { FormCloseQuery(CanClose); }))
        CanClose = false;
    Event->setAccepted(CanClose);
}

void TMainForm::FormCloseQuery(bool &CanClose)
{
    // A pop-out bound to an engine popup that is not ready yet closes once it is.
    if (ParentView && BrowserCreated && !BrowserReady) {
        CloseRequested = true;
        CanClose = false;
        return;
    }

    TMainForm *Prepared = nullptr;
    std::vector<QPointer<TMainForm>> LivePopups;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        PopupsClosing = true;
        Prepared = PreparedPopup;
        PreparedPopup = nullptr;
        for (TMainForm *Popup : PopupForms)
            LivePopups.emplace_back(Popup);
    }
    delete Prepared; // it never had a browser
    if (!LivePopups.empty()) {
        // Each pop-out that goes makes this view try again (ResumePopupCloseMsg).
        CanClose = false;
        for (const QPointer<TMainForm> &Popup : LivePopups)
            if (Popup && !Popup->CloseRequested)
                Popup->close();
        return;
    }

    if (BrowserCreated) {
        CanClose = BrowserClosed.load();
        if (Closing)
            return;
        Closing = true;
        hide();
        CancelPendingRequests();
        Chromium1->CloseBrowser(true);
        return;
    }
    BrowserClosed = true;
    CanClose = true;
}

void TMainForm::Chromium1BeforeClose()
{
    BrowserClosed = true;
    MediaCaptureState.store(0);
    QueueAsyncCall(this, [this] { MediaCaptureStateMsg(); });
    SendCompMessage(BrowserCloseFormMessage, 0);
}

void TMainForm::BrowserCloseFormMsg()
{
    BrowserDestroyed = true;
    close();
}

void TMainForm::ResumePopupCloseMsg()
{
    if (PopupsClosing)
        close();
}

// ---------------------------------------------------------------------------------------------
// Visibility and focus

void TMainForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    CallGuarded([this] { FormShow(); });
}

void TMainForm::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    CallGuarded([this] { FormHide(); });
}

void TMainForm::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange)
        return;
    const auto Previous = static_cast<QWindowStateChangeEvent *>(Event)->oldState();
    if (windowState() & Qt::WindowMinimized)
        CallGuarded([this] { FormHide(); });
    else if (Previous & Qt::WindowMinimized)
        CallGuarded([this] { FormShow(); });
}

// The engine tells the page itself whether it is shown; the view keeps the keyboard focus rule.
void TMainForm::FormShow()
{
    if (Chromium1 && Panel1->hasFocus())
        Chromium1->SetFocus(true);
}

void TMainForm::FormHide()
{
    if (Chromium1)
        Chromium1->SetFocus(false);
}

// ---------------------------------------------------------------------------------------------
// Keys, zoom and the edit menu

bool TMainForm::Panel1KeyDown(int Key, Qt::KeyboardModifiers Modifiers)
{
    if (!(Modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    // "+" also comes as "=" (its unshifted key) and "-" as "_" (shifted).
    if (Key == Qt::Key_Plus || Key == Qt::Key_Equal) {
        AdjustServiceZoom(1);
        return true;
    }
    if (Key == Qt::Key_Minus || Key == Qt::Key_Underscore) {
        AdjustServiceZoom(-1);
        return true;
    }
    return false;
}

void TMainForm::AdjustServiceZoom(std::int32_t Delta)
{
    ZoomLevel = Delta == 0 ? 0.0 : std::clamp(ZoomLevel + Delta * 0.5, -5.0, 5.0);
    Chromium1->SetZoomLevel(ZoomLevel);
}

void TMainForm::EditCommand(std::int32_t Command)
{
    if (!ChromiumInitialized())
        return;
    switch (Command) {
    case 0:
        Chromium1->ExecuteEditCommand(ecCut);
        break;
    case 1:
        Chromium1->ExecuteEditCommand(ecCopy);
        break;
    case 2: {
        const QString Text = QGuiApplication::clipboard()->text();
        Panel1->setFocus(Qt::OtherFocusReason);
        if (Text.isEmpty())
            break;
        {
            std::lock_guard<std::mutex> Lock(StateLock);
            PendingPasteTexts.push_back(Text);
        }
        QueueAsyncCall(this, [this] { ThemeTask(3); });
        break;
    }
    case 3:
        Chromium1->ExecuteEditCommand(ecSelectAll);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Page events

std::string TMainForm::GetGmailEmail()
{
    std::lock_guard<std::mutex> Lock(StateLock);
    return AccountEmail;
}

void TMainForm::Chromium1AddressChange(const QUrl &Url)
{
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        CurrentUrl = Url.toString(QUrl::FullyEncoded).toStdString();
    }
    QueueAsyncCall(this, [this] { UpdateAddressMsg(); });
}

void TMainForm::UpdateAddressMsg()
{
    if (Closing)
        return;
    bool SignedOut = false;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        AddressCb->setEditText(QString::fromStdString(CurrentUrl));
        if (!AccountEmail.empty() && !IsOnMailSite(ServiceKind, ProviderId, CurrentUrl)) {
            AccountEmail.clear();
            SignedOut = true;
        }
    }
    if (SignedOut && OnGmailIdentityChanged)
        OnGmailIdentityChanged(this);
    if (OnAddressChanged)
        OnAddressChanged(this);
}

// The count replaces the last one, also when the title no longer shows one (-1).
void TMainForm::Chromium1TitleChange(const QString &Title)
{
    if (TitleCarriesUnreadCount(ServiceKind))
        UnreadCount.store(UnreadFromTitle(ServiceKind, Title.toUtf8().toStdString()));
}

void TMainForm::Chromium1LoadStart()
{
    ThemeTask(ThemeMode);
}

void TMainForm::Chromium1LoadEnd(bool)
{
    RunPageScripts();
}

void TMainForm::Chromium1LoadingStateChange(bool)
{
    QueueAsyncCall(this, [this] { UpdateNavigationMsg(); });
}

// Navigations are never cancelled, except a user's link in the main frame that leaves the
// service: it opens in the default browser instead.
bool TMainForm::Chromium1BeforeBrowse(const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame)
{
    if (!MainFrame)
        return false;
    NavigationGeneration.fetch_add(1);
    if (Type == QWebEnginePage::NavigationTypeRedirect)
        return false;
    const std::string Target = Url.toString(QUrl::FullyEncoded).toStdString();
    const bool UserGesture = (Type == QWebEnginePage::NavigationTypeLinkClicked ||
                              Type == QWebEnginePage::NavigationTypeFormSubmitted) &&
                             Panel1->UserInputWithin(UserGestureWindow);
    if (OpenLinkInSystemBrowser(ProviderId, MainFrameAddress(), Target, UserGesture, false, true)) {
        QueueExternalUrl(Target);
        return true;
    }
    AdBlock.ResetBlockedCount();
    return false;
}

// Any engine thread: atomics and the read-only rule set only.
bool TMainForm::Chromium1BeforeResourceLoad(const TCefResourceRequest &Request)
{
    return AdBlock.CancelsRequest(Request.Scheme, Request.Host, Request.MainFrame);
}

// ---------------------------------------------------------------------------------------------
// Page scripts and the console-message protocol

void TMainForm::LoadPageScripts()
{
    std::error_code Error;
    std::string Folder = std::filesystem::absolute(QuilloraAssetDir(), Error).lexically_normal().string();
    Scripts = LoadPageScriptFiles(IncludeTrailingSeparator(Folder));
}

void TMainForm::InstallNotificationBridge()
{
    if (!Scripts.NotificationBridge.empty())
        Chromium1->AddScriptOnNewDocument(
            QStringLiteral("quillora-notification-bridge"),
            QString::fromStdString(NotificationBridgeSource(Scripts.NotificationBridge, NotificationToken)));
}

std::string TMainForm::MainFrameAddress() const
{
    return Chromium1 ? Chromium1->MainFrameUrl().toString(QUrl::FullyEncoded).toStdString() : std::string();
}

// At every load end of the main frame.
void TMainForm::RunPageScripts()
{
    if (!ChromiumInitialized())
        return;
    if (ProviderId == "custom")
        RequestDefaultServiceIcon();
    if (!Scripts.NotificationBridge.empty())
        Chromium1->ExecuteJavaScript(
            QString::fromStdString(NotificationBridgeSource(Scripts.NotificationBridge, NotificationToken)));
    const std::string Url = MainFrameAddress();
    // A pop-out is no account of its own: no identity or contact scripts there.
    const TMailSiteScripts Mail =
        ParentView ? TMailSiteScripts() : MailSiteScripts(Scripts, ServiceKind, ProviderId, Url);
    if (Mail.Identity || Mail.Autocomplete) {
        std::string Source = "window.__quilloraGmailToken='" + ScriptToken + "';";
        if (Mail.Common)
            Source += *Mail.Common;
        if (Mail.Identity)
            Source += *Mail.Identity;
        if (Mail.Autocomplete)
            Source += *Mail.Autocomplete;
        Chromium1->ExecuteJavaScript(QString::fromStdString(Source));
    }
    if (ServiceKind == 3 || ServiceKind == 5) {
        UnreadCount.store(-1);
        if (ServiceKind == 3 && IsOutlookUrl(Url) && !Scripts.OutlookUnread.empty())
            Chromium1->ExecuteJavaScript(QString::fromStdString(Scripts.OutlookUnread));
        else if (ServiceKind == 5 && IsGoogleMessagesUrl(Url) && !Scripts.MessagesUnread.empty())
            Chromium1->ExecuteJavaScript(QString::fromStdString(Scripts.MessagesUnread));
    }
}

// True when the message was taken: the engine then does not log it.
bool TMainForm::OutlookConsoleMessage(int, const QString &Message)
{
    // Pages log a lot: only our prefix is worth a conversion.
    if (!ChromiumInitialized() || !Message.startsWith(QLatin1String("QUILLORA_")))
        return false;
    if (CaptureConsoleMessage(Message))
        return true;
    const std::string Text = Message.toUtf8().toStdString();
    const std::string MainFrame = MainFrameAddress();
    TConsoleContext Context;
    Context.ServiceKind = ServiceKind;
    Context.ProviderId = ProviderId;
    Context.ScriptToken = ScriptToken;
    Context.NotificationToken = NotificationToken;
    Context.CustomServiceUrl = CustomServiceUrl;
    Context.MainFrameUrl = MainFrame;
    TConsoleMessage Result = ClassifyConsoleMessage(Context, Text);
    switch (Result.Kind) {
    case TConsoleKind::NotTaken:
        return false;
    case TConsoleKind::Notification:
        ForwardPageNotification(Result.Text);
        return true;
    case TConsoleKind::UnreadCount:
        UnreadCount.store(Result.Count);
        return true;
    case TConsoleKind::Identity: {
        bool Changed = false;
        {
            std::lock_guard<std::mutex> Lock(StateLock);
            Changed = AccountEmail != Result.Text;
            AccountEmail = std::move(Result.Text);
        }
        if (Changed)
            QueueAsyncCall(this, [this] { GmailIdentityMsg(); });
        return true;
    }
    case TConsoleKind::Contacts: {
        {
            std::lock_guard<std::mutex> Lock(StateLock);
            PendingContactPayloads.push_back(std::move(Result.Text));
        }
        QueueAsyncCall(this, [this] { GmailContactsMsg(); });
        return true;
    }
    }
    return false;
}

bool TMainForm::NotificationsAreMuted() const
{
    if (const TMainForm *Owner = ParentView.data())
        return Owner->NotificationsAreMuted();
    return NotificationsMuted.load() != 0;
}

void TMainForm::ForwardPageNotification(std::string_view Json)
{
    if (NotificationsAreMuted())
        return;
    // A pop-out counts against its service.
    TMainForm &Service = ParentView ? *ParentView : *this;
    switch (Service.NotificationLimit.Take(std::chrono::steady_clock::now())) {
    case TNotificationRateLimit::nrAccept:
        break;
    case TNotificationRateLimit::nrDropFirst:
        WriteStdErrLine("Quillora notification: " + ServiceName +
                        " sent more than 5 notifications in 10 seconds; the rest are dropped.");
        return;
    case TNotificationRateLimit::nrDrop:
        return;
    }
    std::string Error;
    const auto Arguments = PageNotificationArguments(ServiceName, Json, Error);
    if (!Arguments) {
        if (!Error.empty())
            WriteStdErrLine("Quillora notification: " + Error);
        return;
    }
    try {
        StartDetachedProgram(PageNotificationTool(), *Arguments);
    } catch (const std::exception &Failure) {
        WriteStdErrLine(std::string("Quillora notification: ") + Failure.what());
    }
}

void TMainForm::GmailIdentityMsg()
{
    if (!Closing && OnGmailIdentityChanged)
        OnGmailIdentityChanged(this);
}

void TMainForm::GmailContactsMsg()
{
    std::deque<std::string> Payloads;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        Payloads.swap(PendingContactPayloads);
    }
    if (Closing || !OnGmailContactsReceived)
        return;
    for (const std::string &Payload : Payloads)
        OnGmailContactsReceived(this, Payload);
}

bool TMainForm::GmailContactCommand(std::int32_t RequestId, const std::string &Query,
                                    const std::string &Account, bool Close)
{
    if (Closing || !ChromiumInitialized())
        return false;
    const std::string Url = MainFrameAddress();
    const TMailSiteScripts Mail = MailSiteScripts(Scripts, ServiceKind, ProviderId, Url);
    if (Url.empty() || !Mail.LookupObject)
        return false;
    Chromium1->ExecuteJavaScript(QString::fromStdString(
        ContactCommandScript(Mail.LookupObject, RequestId, Query, Account, Close, ScriptToken)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// New windows, links that leave the service, pop-outs

void TMainForm::Chromium1BeforePopup(TCefPopupRequest &Request)
{
    const std::string Source = Request.SourceUrl.toString(QUrl::FullyEncoded).toStdString();
    const std::string Target = Request.TargetUrl.toString(QUrl::FullyEncoded).toStdString();
    if ((Request.Disposition == wodNewPopup || Request.Disposition == wodNewWindow) &&
        IsMailPopout(ProviderId, Source, Target, Request.UserGesture)) {
        StartServicePopup(Request);
        return;
    }
    // New windows without a user gesture never open.
    if (!Request.UserGesture)
        return;
    if (OpenLinkInSystemBrowser(ProviderId, Source, Target, true, false, true))
        QueueExternalUrl(Target);
    else
        OpenRequestedUrl(QString::fromStdString(Target));
}

bool TMainForm::StartServicePopup(TCefPopupRequest &Request)
{
    static std::int32_t LastPopupId = 0;
    TMainForm *Popup = nullptr;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        if (PopupsClosing || Closing || !PreparedPopup)
            return false;
        Popup = PreparedPopup;
        PreparedPopup = nullptr;
    }
    // The engine creates the pop-out's browser at once: its created handler runs inside BindTo.
    const bool Bound = Request.BindTo(*Popup->Chromium1, Popup->Panel1);
    if (Bound) {
        Popup->PopupId = ++LastPopupId;
        Popup->BrowserCreated = true;
        std::lock_guard<std::mutex> Lock(StateLock);
        PopupForms.push_back(Popup);
    } else
        delete Popup; // it never had a browser
    QueueAsyncCall(this, [this] { PreparePopupMsg(); });
    return Bound;
}

void TMainForm::PreparePopupMsg()
{
    if (Closing || PopupsClosing || !BrowserReady || !IsMailPopoutProvider(ProviderId))
        return;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        if (PreparedPopup)
            return;
    }
    auto *Popup = new TMainForm(nullptr);
    Popup->setAttribute(Qt::WA_DeleteOnClose);
    Popup->ParentView = this;
    Popup->StartSuspended = true;
    Popup->ProviderId = ProviderId;
    Popup->ServiceName = ServiceName;
    Popup->RequestContext = RequestContext;
    Popup->ProfileDirectory = ProfileDirectory;
    Popup->OnDownloadChanged = OnDownloadChanged;
    Popup->OnDownloadDetected = OnDownloadDetected;
    Popup->AdBlock.SetAdBlockingEnabled(AdBlock.AdBlockingEnabled());
    Popup->AudioEnabled.store(AudioEnabled.load());
    Popup->NotificationsMuted.store(NotificationsMuted.load());
    Popup->ThemeMode = ThemeMode;
    Popup->setGeometry(0, 0, 900, 700);
    if (const QScreen *Screen = QGuiApplication::primaryScreen())
        Popup->move(Screen->availableGeometry().center() - Popup->rect().center());
    bool Stored = false;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        if (!PopupsClosing && !PreparedPopup) {
            PreparedPopup = Popup;
            Stored = true;
        }
    }
    if (!Stored)
        delete Popup;
}

void TMainForm::FollowOwnerAudio()
{
    TMainForm *Owner = ParentView.data();
    if (!Owner || !Owner->Chromium1)
        return;
    Chromium1->SetAudioMuted(Owner->Chromium1->AudioMuted());
    connect(Owner->Chromium1, &TChromium::AudioMutedChange, this, [this](bool Muted) {
        if (Chromium1)
            Chromium1->SetAudioMuted(Muted);
    });
}

void TMainForm::SetAdBlockingEnabled(bool Value)
{
    AdBlock.SetAdBlockingEnabled(Value);
    std::vector<QPointer<TMainForm>> Popups;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        if (PreparedPopup)
            Popups.emplace_back(PreparedPopup);
        for (TMainForm *Popup : PopupForms)
            Popups.emplace_back(Popup);
    }
    for (const QPointer<TMainForm> &Popup : Popups)
        if (Popup)
            Popup->SetAdBlockingEnabled(Value);
}

void TMainForm::OpenRequestedUrl(const QString &Url)
{
    const QString Lower = Url.toLower();
    if (!Lower.startsWith(QLatin1String("https://")) && !Lower.startsWith(QLatin1String("http://")))
        return;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        RequestedUrl = Url;
    }
    QueueAsyncCall(this, [this] { OpenRequestedUrlMsg(); });
}

void TMainForm::OpenRequestedUrlMsg()
{
    if (Closing || !ChromiumInitialized())
        return;
    QString Url;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        Url.swap(RequestedUrl);
    }
    if (!Url.isEmpty())
        Chromium1->LoadURL(Url);
}

void TMainForm::QueueExternalUrl(const std::string &Url)
{
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        ExternalUrlQueue.push_back(Url);
    }
    QueueAsyncCall(this, [this] { OpenExternalUrlMsg(); });
}

void TMainForm::OpenExternalUrlMsg()
{
    if (Closing)
        return;
    std::string Url;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        if (ExternalUrlQueue.empty())
            return;
        Url = std::move(ExternalUrlQueue.front());
        ExternalUrlQueue.pop_front();
    }
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(Url), QUrl::StrictMode)))
        QMessageBox::warning(this, QStringLiteral("Quillora"),
                             QStringLiteral("Unable to open the link in your browser."));
}

void TMainForm::UpdateNavigationMsg()
{
    if (Closing || !ChromiumInitialized())
        return;
    BackButton->setEnabled(Chromium1->CanGoBack());
    ForwardButton->setEnabled(Chromium1->CanGoForward());
}
