#include "uMainForm.h"

#include "uAsyncCall.h"
#include "uBufferPanel.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uGuid.h"
#include "uLog.h"
#include "uMacBrowserKeychain.h"
#include "uPaths.h"
#include "uUnreadCounts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace
{
const char *BoolText(bool Value)
{
    return Value ? "TRUE" : "FALSE";
}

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
    connect(Chromium1, &TChromium::ConsoleMessage, this,
            [this](int Level, const QString &Message, const QString &Source, int Line) {
                CallGuarded([&] { Chromium1ConsoleMessage(Level, Message, Source, Line); });
            });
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
    Chromium1->OnBeforeResourceLoad = [this](const TCefResourceRequest &Request) {
        return Chromium1BeforeResourceLoad(Request);
    };

    InstallDownloadHandlers();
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
    InstallNotificationBridge();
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
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        AddressCb->setEditText(QString::fromStdString(CurrentUrl));
    }
    // Seam: the mail-identity rules clear AccountEmail here when the address leaves the mail site.
    if (OnAddressChanged)
        OnAddressChanged(this);
}

void TMainForm::Chromium1ConsoleMessage(int Level, const QString &Message, const QString &Source, int Line)
{
    HandleConsoleMessage(Level, Message, Source, Line);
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

bool TMainForm::Chromium1BeforeBrowse(const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame)
{
    const bool Cancel = HandleBeforeBrowse(Url, Type, MainFrame);
    if (!Cancel && MainFrame && Type != QWebEnginePage::NavigationTypeRedirect)
        AdBlock.ResetBlockedCount();
    return Cancel;
}

// Any engine thread: atomics and the read-only rule set only.
bool TMainForm::Chromium1BeforeResourceLoad(const TCefResourceRequest &Request)
{
    return AdBlock.CancelsRequest(Request.Scheme, Request.Host, Request.MainFrame);
}

// ---------------------------------------------------------------------------------------------
// Seams for the parts of the view that build on this one. Each is called from its place in the
// view's life cycle; until its code arrives it does nothing.

// Reads the page scripts of the asset folder.
void TMainForm::LoadPageScripts() {}
// Installs the notification bridge as a script of every new document.
void TMainForm::InstallNotificationBridge() {}
// Runs the page scripts after a main-frame load.
void TMainForm::RunPageScripts() {}
// The page-script protocol: notifications, unread counts, identity and contact replies.
void TMainForm::HandleConsoleMessage(int, const QString &, const QString &, int) {}
// Link rules: external links, the navigation counter. True cancels the navigation.
bool TMainForm::HandleBeforeBrowse(const QUrl &, QWebEnginePage::NavigationType, bool)
{
    return false;
}
// Back and forward state after a loading change.
void TMainForm::UpdateNavigationMsg() {}
// Prepares the hidden pop-out form for the next mail compose window.
void TMainForm::PreparePopupMsg() {}
// Shows the camera and microphone state.
void TMainForm::MediaCaptureStateMsg() {}
// Engine tasks: 0-2 theme, 3 insert the oldest pending paste text, 4 clear the cache, 5 audio.
void TMainForm::ThemeTask(std::int32_t) {}
