// The main window: construction in its fixed order, window bounds, the two-phase close and
// destruction. Hosted services are in uContainerServices.cpp, the main timer in
// uContainerTimer.cpp, the sidebar in uSidebar.cpp.

#include "uContainer.h"

#include "uAlignLayout.h"
#include "uAppTheme.h"
#include "uAtomicFile.h"
#include "uCalendarDateTime.h"
#include "uCalendarNotifications.h"
#include "uDownloadHistory.h"
#include "uLog.h"
#include "uMainForm.h"
#include "uPaths.h"
#include "uSettings.h"
#include "uSettingsPositionChoice.h"
#include "uSidebarDrag.h"
#include "uSidebar.h"
#include "uWorkspaceActionButton.h"
#include "uWorkspacePanel.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarHosting.h"
#include "uZarvoCalendarView.h"
#include "uZarvoWelcomePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <filesystem>

// Cleared by the destructor of the form it points to, so it does not dangle after that form is
// gone.
TContainerForm *ContainerForm = nullptr;

std::int64_t SystemTickCount()
{
    // The steady clock ignores changes of the system time; only differences between two results
    // have a meaning.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace
{
QColor Rgb(int Red, int Green, int Blue)
{
    return QColor(Red, Green, Blue);
}

QWidget *NewPanel(QWidget *Parent, const QColor &Color)
{
    auto *Panel = new QWidget(Parent);
    QPalette Palette = Panel->palette();
    Palette.setColor(QPalette::Window, Color);
    Panel->setPalette(Palette);
    Panel->setAutoFillBackground(true);
    return Panel;
}

QScrollArea *NewScrollBox(QWidget *Parent, const QColor &Color)
{
    auto *Box = new QScrollArea(Parent);
    Box->setFrameShape(QFrame::NoFrame);
    // The scroll area does not size its content; whoever fills the box must resize the content
    // widget.
    Box->setWidgetResizable(false);
    // Created without a parent because setWidget takes ownership of it.
    auto *Content = NewPanel(nullptr, Color);
    Content->setProperty("QuilloraScrollContent", true);
    Box->setWidget(Content);
    QPalette Palette = Box->palette();
    Palette.setColor(QPalette::Window, Color);
    Box->setPalette(Palette);
    // The viewport is a widget of its own and shows wherever the content is smaller than the box,
    // so it needs the colour as well.
    Box->viewport()->setPalette(Palette);
    Box->viewport()->setAutoFillBackground(true);
    return Box;
}

// A label with plain text; Click (when given) runs on a left click.
class TSettingsLabel : public QLabel
{
public:
    TSettingsLabel(QWidget *Parent, const QString &Text) : QLabel(Parent)
    {
        // Set before the text, so markup in a caption is shown literally instead of being detected
        // as rich text.
        setTextFormat(Qt::PlainText);
        setText(Text);
    }
    std::function<void()> Click;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        QLabel::mouseReleaseEvent(Event);
        // A press that is dragged off the label and released outside does not count as a click.
        if (Click && rect().contains(Event->position().toPoint()))
            Click();
    }
};

TSettingsLabel *NewLabel(QWidget *Parent, const QString &Text, int Left, int Top, int PixelSize, bool Bold,
                         const QColor &Color)
{
    auto *Label = new TSettingsLabel(Parent, Text);
    Label->setFont(LatoFont(PixelSize, Bold));
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Label->setPalette(Palette);
    Label->move(Left, Top);
    // Must follow setFont, since the size is measured with the current font.
    Label->adjustSize();
    return Label;
}

void SetCheckTextColor(QCheckBox *Check, const QColor &Color)
{
    QPalette Palette = Check->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Palette.setColor(QPalette::ButtonText, Color);
    Check->setPalette(Palette);
}

bool EnvironmentValue(const char *Name, std::string &Value)
{
    const char *Text = std::getenv(Name);
    // An unset variable and an empty one are treated alike: Value is empty and the result false.
    Value = Text ? Text : "";
    return !Value.empty();
}
} // namespace

TWorkspaceToolbar::TWorkspaceToolbar(QWidget *Parent) : QWidget(Parent)
{
    // Qt no longer clears the background before painting, so paintEvent must cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TWorkspaceToolbar::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    Canvas.fillRect(rect(), Color);
}

// ---------------------------------------------------------------------------------------------
// Construction

TContainerForm::TContainerForm(QWidget *Owner) : QMainWindow(Owner)
{
    // 2. and 3. The application menu and the menu-bar item; the item is optional.
    CreateAppMenu();
    // Only this item may fail without stopping the start; an exception from CreateAppMenu leaves
    // the constructor.
    try {
        CreateStatusMenu();
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: unable to create menu-bar icon: ") + Error.what());
    }

    // 4.
    QFont FormFont = font();
    FormFont.setFamily(QStringLiteral("Lato"));
    setFont(FormFont);
    setWindowTitle(QStringLiteral("Quillora"));
    // The size for a first start; RestoreWindowBounds replaces it when the settings hold a saved
    // one.
    resize(1100, 750);
    setWindowIcon(QApplication::windowIcon());
    // A request for showEvent. RestoreWindowBounds withdraws it once it has applied a saved
    // position.
    FCenterOnShow = true;

    // 5.
    BuildWindowControls();

    // 6.
    std::error_code FolderError;
    // With the error_code a folder that cannot be made does not throw here.
    std::filesystem::create_directories(QuilloraConfigDir(), FolderError);
    // What crashed writes of earlier runs left of the settings file.
    RemoveStaleTemporaryFiles(SettingsPath(), ProcessStartTime());
    CreateDownloadHistory();
    Notifier = std::make_unique<TCalendarNotifier>();
    Calendar = new TZarvoCalendarHosting(*this);

    // 7. to 12. One settings file object; the services open their own.
    TWindowSettings Window;
    TCalendarViewMode ViewMode = cvWeek;
    int CustomDays = 7;
    int CustomStart = 0;
    {
        // The block limits the life of this settings object: it is gone before the pages are
        // built, and later code opens a fresh one with OpenSettings.
        const TIniFile Ini = OpenSettings();
        // 8.
        SidebarWidth = ReadSidebarWidth(Ini);
        SetDockedSize(SidebarPanel, SidebarWidth, SidebarPanel->height());
        // 9.
        RestoreWindowBounds(Ini);
        // 10.
        SavedBounds = CurrentBounds();
        Window = ReadWindowSettings(Ini, 0, 0);
        // Maximizing comes after SavedBounds was taken, so SavedBounds holds the normal size, and
        // closing a maximized window still saves that size.
        if (Window.Maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        CalendarEnabled = ReadCalendarEnabled(Ini);
        CalendarOverlay = ReadCalendarOverlay(Ini);
        DarkMode = ReadCalendarDarkMode(Ini);
        RetentionDays = ReadCacheRetentionDays(Ini);
        ViewMode = static_cast<TCalendarViewMode>(ReadCalendarViewMode(Ini));
        CustomDays = ReadCalendarCustomDays(Ini);
        // The second argument is the whole part of LocalNow(), without its fraction: 45000.75
        // gives 45000.
        CustomStart = ReadCalendarCustomStart(Ini, static_cast<int>(std::floor(LocalNow())));
        GlobalMute = ReadGlobalMute(Ini);
        BarPosition = ReadSidebarPosition(Ini);
        SidebarWidth = std::clamp(SidebarWidth, MinSidebarWidth, MaxSidebarWidth);
        // 11.
        // A damaged list stops the start, the file left as it was; the box tells a user who
        // started the program from a menu why, and which file it is.
        try {
            LoadServices(Ini, Accounts);
        } catch (const EServiceRegistry &Error) {
            ShowMessageText(std::string(Error.what()) + "\n\nSettings file: " + Ini.FileName());
            // The exception leaves the constructor, so the body of ~TContainerForm does not run;
            // the base classes take down the widgets built so far.
            throw;
        }
        GrowServiceArrays(static_cast<int>(Accounts.size()));
        // ServiceIDs runs parallel to Accounts: entry i of one belongs to entry i of the other.
        ServiceIDs.clear();
        for (const TServiceAccount &Account : Accounts)
            ServiceIDs.push_back(Account.Id);
        ParseOrder(ReadSidebarOrder(Ini), Order);
        // 12. Every view stays suspended: browsers start with the first tick.
        for (int i = 0; i < static_cast<int>(Accounts.size()); ++i)
            CreateService(i);
    }

    // 13.
    InstallSidebarHandlers();
    PositionServices();

    // 14. The calendar page.
    CalendarSheet = new QWidget();
    CalendarSheet->setWindowTitle(QStringLiteral("Zarvo Calendar"));
    // The sheet is created without a parent; the stacked widget takes ownership here.
    PageControl->addWidget(CalendarSheet);
    CalendarView = new TZarvoCalendarView(CalendarSheet);
    SetAlign(CalendarView, alClient);
    // Runs before the connections below, so restoring the view cannot call the change handlers of
    // this form.
    CalendarView->RestoreView(ViewMode, CustomStart, CustomDays);
    // Each of these slots goes through Guarded, so an exception ends in a message box and does not
    // travel through Qt's event delivery.
    connect(CalendarView, &TZarvoCalendarView::OnViewModeChanged, this,
            [this] { Guarded([this] { ZarvoViewModeChanged(); }); });
    connect(CalendarView, &TZarvoCalendarView::OnRangeChanged, this,
            [this] { Guarded([this] { ZarvoRangeChanged(); }); });
    connect(CalendarView, &TZarvoCalendarView::OnDarkModeChanged, this,
            [this] { Guarded([this] { SidebarZarvoDarkModeChanged(); }); });
    connect(CalendarView, &TZarvoCalendarView::OnOverlayChanged, this,
            [this] { Guarded([this] { SidebarZarvoOverlayChanged(); }); });
    connect(CalendarView, &TZarvoCalendarView::OnCalendarWritten, this,
            [this] { Guarded([this] { ZarvoCalendarWritten(); }); });
    // A failed write may leave the cache unlike the server: the same synchronisation brings it back.
    connect(CalendarView, &TZarvoCalendarView::OnCalendarReloadNeeded, this,
            [this] { Guarded([this] { ZarvoCalendarWritten(); }); });
    connect(CalendarView, &TZarvoCalendarView::OnCalendarColorChanged, this,
            [this] { Guarded([this] { ZarvoCalendarColorChanged(); }); });
    // Guarded calls its handler before it returns, so capturing the signal's arguments by
    // reference is fine here.
    connect(CalendarView, &TZarvoCalendarView::OnGuestLookup, this,
            [this](TZarvoCalendarView *, const QString &CalendarId, const QString &Query,
                   std::int32_t Request) { Guarded([&] { GmailGuestLookup(CalendarId, Query, Request); }); });
    connect(CalendarView, &TZarvoCalendarView::OnGuestLookupClosed, this,
            [this] { Guarded([this] { GmailGuestLookupClosed(); }); });
    CalendarView->SetOverlay(CalendarOverlay);
    CalendarView->SetDarkMode(DarkMode);

    // 15.
    WelcomePanel = new TZarvoWelcomePanel(CalendarSheet);
    // The panel and CalendarView are both client-aligned in the same sheet and would cover each
    // other; the layout skips the hidden one.
    WelcomePanel->hide();
    WelcomePanel->SetDarkMode(DarkMode);
    connect(WelcomePanel->AddButton, &TCalendarPaintedControl::OnClick, this,
            [this] { Guarded([this] { AddFirstCalendar(); }); });
    SetAlign(WelcomePanel, alClient);

    // 16.
    SettingsSheet = new QWidget();
    SettingsSheet->setWindowTitle(QStringLiteral("Settings"));
    PageControl->addWidget(SettingsSheet);
    ShowFirstActiveService();

    // 17.
    BuildSettingsPage();
    BuildAddServicePage();

    // 18.
    BuildSidebarButtons();

    // 19. The settings file keeps "enabled" as it was.
    if (CalendarEnabled && !EnsureZarvoStore()) {
        // The calendar is switched off for this run only. Without the blocker, setChecked(false)
        // would emit toggled and run SetZarvoEnabled as if the user had cleared the box. The check
        // box exists by now because step 17 built it.
        CalendarEnabled = false;
        const QSignalBlocker Blocker(EnableCalendarCheck);
        EnableCalendarCheck->setChecked(false);
    }

    // 20.
    CalendarButton->setVisible(CalendarEnabled);
    if (CalendarEnabled)
        RebuildCalendarSettings();
    else
        CalendarOptionsBox->hide();

    // 21.
    ApplyBarPosition();
    ApplySidebarTheme();

    // 22.
    if (Order.empty())
        ShowSettings(AddButton);

    // 23. From here on resizing records the bounds; closeEvent runs QueryClose.
    FTracking = true;

    // 24.
    MainTimer = new QTimer(this);
    // Four ticks a second. The timer starts last but one, so no tick can meet a half-built window.
    MainTimer->setInterval(250);
    connect(MainTimer, &QTimer::timeout, this, [this] { OnTick(); });
    MainTimer->start();

    // 25.
    if (Window.AgendaOpen)
        ToggleRightPanel(AgendaButton);
}

TContainerForm::~TContainerForm()
{
    // The threads stop before anything below is taken apart.
    StopSyncThreads();
    if (Store) {
        // The view must not keep the store it is about to lose.
        disconnect(CalendarView, nullptr, this, nullptr);
        // The view lets go of the store first, then the store is destroyed; the other order would
        // leave the view with a dangling pointer for a moment.
        CalendarView->AttachStore(nullptr);
        Store.reset();
    }
    FreeDownloadHistory();
    Notifier.reset();
    PendingContactLookups.clear();
    MicrosoftAccountEmails.clear();
    // Stopped before the base destructors run, so no tick reaches a form that is partly destroyed.
    if (MainTimer)
        MainTimer->stop();
    if (ContainerForm == this)
        ContainerForm = nullptr;
    ServiceIDs.clear();
    // The controls and the views go with the widget tree, before the engine frees the profiles.
}

TIniFile TContainerForm::OpenSettings() const
{
    return TIniFile(SettingsPath());
}

void TContainerForm::BuildWindowControls()
{
    auto *Client = new QWidget(this);
    setCentralWidget(Client);

    // The colours here are the dark ones whatever the setting says; ApplySidebarTheme runs at the
    // end of construction, when DarkMode is known.
    SidebarPanel = NewPanel(Client, Rgb(8, 19, 34));
    // Only the width matters, since left docking sets the height. The 75 is a start value that
    // step 8 replaces.
    SidebarPanel->resize(75, height());
    SetAlign(SidebarPanel, alLeft);
    ResizeGrip = NewPanel(SidebarPanel, Rgb(8, 19, 34));
    ResizeGrip->resize(7, SidebarPanel->height());
    ResizeGrip->setCursor(Qt::SplitHCursor);
    // The grip is docked right and so takes its 7 pixels before the client-aligned scroll box: of
    // a 75-pixel panel, 68 remain for the buttons.
    SetAlign(ResizeGrip, alRight);
    SidebarScrollBox = NewScrollBox(SidebarPanel, Rgb(8, 19, 34));
    SidebarScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SidebarContent = SidebarScrollBox->widget();
    SetAlign(SidebarScrollBox, alClient);

    WorkspacePanel = NewPanel(Client, Rgb(12, 25, 42));
    SetAlign(WorkspacePanel, alClient);
    WorkspaceToolbar = new TWorkspaceToolbar(WorkspacePanel);
    WorkspaceToolbar->Color = Rgb(12, 25, 42);
    WorkspaceToolbar->resize(WorkspacePanel->width(), 38);
    SetAlign(WorkspaceToolbar, alTop);
    // Makes one toolbar toggle. Toggle is captured by value because the local pointer is gone when
    // the click comes; all three share ToggleRightPanel, which gets the button itself.
    auto NewToggle = [this](int Tag, const char *Name) {
        auto *Toggle = new TWorkspaceActionButton(WorkspaceToolbar, Tag, QString::fromLatin1(Name));
        Toggle->Click = [this, Toggle] { Guarded([this, Toggle] { ToggleRightPanel(Toggle); }); };
        return Toggle;
    };
    TasksButton = NewToggle(3, "Tasks");
    DownloadsButton = NewToggle(2, "Downloads");
    AgendaButton = NewToggle(1, "Agenda");
    SidePanelSpacer = NewPanel(WorkspacePanel, Rgb(12, 25, 42));
    // While hidden, the spacer takes no room and the pages fill the whole width. Once shown,
    // docking right takes its width away from PageControl. SidePanel itself is not docked and
    // keeps the bounds it is given.
    SidePanelSpacer->hide();
    SetAlign(SidePanelSpacer, alRight);
    PageControl = new QStackedWidget(WorkspacePanel);
    SetAlign(PageControl, alClient);
    SidePanel = new TWorkspacePanel(WorkspacePanel);
    SidePanel->hide();
    SidePanel->OnAgendaEventClick = [this](const TZarvoEvent &Event) {
        Guarded([&] { AgendaEventClicked(Event); });
    };
    SidePanel->OnClearDownloads = [this] { ClearDownloads(); };
    SidePanel->OnOpenDownloadsFolder = [this] { Guarded([this] { OpenDownloadsFolder(); }); };

    PanelAnimationTimer = new QTimer(this);
    // About 60 steps a second; the timer is only prepared here, not started.
    PanelAnimationTimer->setInterval(16);
    connect(PanelAnimationTimer, &QTimer::timeout, this,
            [this] { Guarded([this] { RightPanelAnimate(); }); });

    // WorkspacePanel is a plain QWidget, so its resizes are picked up in eventFilter. The direct
    // call afterwards handles the size it already has.
    WorkspacePanel->installEventFilter(this);
    WorkspaceResized();
}

void TContainerForm::BuildSettingsPage()
{
    auto *Root = NewPanel(SettingsSheet, Rgb(12, 25, 42));
    SetAlign(Root, alClient);

    SettingsNavigation = NewPanel(Root, Rgb(10, 20, 35));
    SettingsNavigation->setObjectName(QStringLiteral("SettingsNavigation"));
    SettingsNavigation->setWindowTitle(QStringLiteral(" "));
    SettingsNavigation->resize(190, Root->height());
    SetAlign(SettingsNavigation, alLeft);
    auto *Title =
        NewLabel(SettingsNavigation, QStringLiteral("Settings"), 20, 24, 17, true, Rgb(240, 246, 255));
    Title->setObjectName(QStringLiteral("SettingsTitle"));
    // Tag counts separately for the two kinds of link: tag 0 is the Services section when Legal is
    // false and the privacy policy when it is true. Legal therefore has to choose the handler
    // before the tag means anything.
    struct TLink {
        const char *Caption;
        int Top;
        int Tag;
        bool Legal;
    };
    static const TLink Links[] = {
        {"Services", 83, 0, false},           {"Appearance", 115, 1, false},
        {"Existing Accounts", 147, 2, false}, {"Zarvo Calendar", 179, 3, false},
        {"Privacy policy", 225, 0, true},     {"Terms of service", 257, 1, true},
    };
    for (const TLink &Link : Links) {
        // The entry at Top 83, Services, starts bold, matching AddServicePanel, the one section
        // created visible.
        auto *Label = NewLabel(SettingsNavigation, QString::fromLatin1(Link.Caption), 20, Link.Top, 12,
                               Link.Top == 83, Rgb(160, 205, 255));
        Label->setCursor(Qt::PointingHandCursor);
        const int Tag = Link.Tag;
        if (Link.Legal)
            Label->Click = [this, Tag] { Guarded([this, Tag] { OpenLegalPage(Tag); }); };
        else
            Label->Click = [this, Tag] { Guarded([this, Tag] { ShowSettingsSection(Tag); }); };
    }
    // Replaces the text-sized bounds from NewLabel, so the whole row reacts to a click and not
    // just the words: 190 - 20 - 10 gives 160 pixels. The panel must have its width of 190 before
    // this loop.
    for (QLabel *Label : SettingsNavigation->findChildren<QLabel *>())
        Label->setGeometry(Label->x(), Label->y(), SettingsNavigation->width() - Label->x() - 10,
                           Label == Title ? 34 : 26);

    // Every section is client-aligned in Root and gets the same rectangle, so just one of them
    // should be visible at a time.
    auto NewSection = [&](bool Visible) {
        QWidget *Section = NewPanel(Root, Rgb(12, 25, 42));
        Section->setVisible(Visible);
        SetAlign(Section, alClient);
        return Section;
    };

    // The calendar section: its body is built by the calendar settings.
    CalendarSettingsPanel = NewSection(false);
    QWidget *CalendarTop = NewPanel(CalendarSettingsPanel, Rgb(12, 25, 42));
    CalendarTop->resize(CalendarSettingsPanel->width(), 115);
    SetAlign(CalendarTop, alTop);
    NewLabel(CalendarTop, QStringLiteral("Zarvo Calendar"), 26, 28, 20, true, Qt::white)->resize(350, 30);
    EnableCalendarCheck = new QCheckBox(QStringLiteral("Enable Zarvo Calendar"), CalendarTop);
    EnableCalendarCheck->setGeometry(26, 75, 400, 30);
    SetCheckTextColor(EnableCalendarCheck, Qt::white);
    // Set before the connection below, so the initial state does not run SetZarvoEnabled. The
    // position choice and the dark-mode box further down keep the same order.
    EnableCalendarCheck->setChecked(CalendarEnabled);
    connect(EnableCalendarCheck, &QCheckBox::toggled, this,
            [this] { Guarded([this] { SetZarvoEnabled(); }); });
    CalendarOptionsBox = NewScrollBox(CalendarSettingsPanel, Rgb(12, 25, 42));
    CalendarOptionsBox->setVisible(CalendarEnabled);
    SetAlign(CalendarOptionsBox, alClient);

    // The accounts list and the account page are built each time they are shown.
    AccountsPanel = NewSection(false);
    AccountsBox = NewScrollBox(AccountsPanel, Rgb(12, 25, 42));
    SetAlign(AccountsBox, alClient);
    // A resize of the box arrives in eventFilter, which places the account rows again.
    AccountsBox->installEventFilter(this);
    SidebarDragController()->AddTarget(AccountsBox, {AccountsBox->viewport(), AccountsBox->widget()});
    AccountSettingsPanel = NewSection(false);
    AccountSettingsBox = NewScrollBox(AccountSettingsPanel, Rgb(12, 25, 42));
    SetAlign(AccountSettingsBox, alClient);

    // The appearance section.
    AppearancePanel = NewSection(false);
    PositionChoice = new TSettingsPositionChoice(AppearancePanel);
    PositionChoice->setGeometry(0, 0, 300, 280);
    PositionChoice->SetItemIndex(BarPosition);
    PositionChoice->Click = [this] { Guarded([this] { ChangeBarPosition(PositionChoice->ItemIndex()); }); };
    DarkModeCheck = new QCheckBox(QStringLiteral("Dark mode"), AppearancePanel);
    DarkModeCheck->setGeometry(26, 290, 240, 32);
    DarkModeCheck->setChecked(DarkMode);
    connect(DarkModeCheck, &QCheckBox::toggled, this, [this] { Guarded([this] { SetAppDarkMode(); }); });

    AddServicePanel = NewSection(true);
}

// ---------------------------------------------------------------------------------------------
// Window bounds

void TContainerForm::RestoreWindowBounds(const TIniFile &Ini)
{
    const QScreen *Primary = QGuiApplication::primaryScreen();
    // Without a primary screen the empty rectangle gives 0, 0 as the origin.
    const QRect Monitor = Primary ? Primary->geometry() : QRect();
    const TWindowSettings Saved = ReadWindowSettings(Ini, Monitor.left(), Monitor.top());
    // Nothing saved: the default size stays and showEvent centres the window.
    if (!Saved.Saved)
        return;
    // The size is applied before the checks below, so it is restored even where the position
    // cannot be.
    resize(Saved.Width, Saved.Height);
    // Wayland gives windows no say over their position.
    std::string Wayland, SessionType;
    EnvironmentValue("WAYLAND_DISPLAY", Wayland);
    EnvironmentValue("XDG_SESSION_TYPE", SessionType);
    if (!Wayland.empty() || SessionType == "wayland" || QGuiApplication::screens().isEmpty() || !Primary)
        return;
    const QRect Desktop = Primary->virtualGeometry();
    // At least 100 pixels of the window must lie on the desktop horizontally. With a desktop from
    // 0 to 1920 and a window 1100 wide, Left may run from -1000 to 1819. The virtual desktop spans
    // all monitors, so its left edge can be negative.
    if (Desktop.left() - width() + 100 <= Saved.Left && Saved.Left < Desktop.left() + Desktop.width() - 100) {
        setGeometry(Saved.Left, geometry().top(), width(), height());
        // The top edge may not lie above the desktop, where the title bar would be out of reach,
        // and must be more than 50 pixels above its lower end. If only this test fails,
        // FCenterOnShow stays set and showEvent overrides the Left applied above.
        if (Desktop.top() <= Saved.Top && Saved.Top < Desktop.top() + Desktop.height() - 50) {
            setGeometry(Saved.Left, Saved.Top, width(), height());
            FCenterOnShow = false;
        }
    }
}

void TContainerForm::TrackWindowBounds()
{
    // In these states the geometry is not the one to restore; SavedBounds keeps the last normal
    // one.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // Sizes below 400 x 300 are not recorded, so the previous bounds stay in force.
    if (ShuttingDown || width() < 400 || height() < 300)
        return;
    SavedBounds = CurrentBounds();
}

// The bounds of the window's client area: what is saved is what a restore gives back, whatever
// frame a window manager adds.
TWindowBounds TContainerForm::CurrentBounds() const
{
    const QRect Bounds = geometry();
    // Right and Bottom are exclusive, unlike QRect::right(): left 100 and width 1100 give 1200,
    // and SaveWindowBounds gets 1100 back by subtraction.
    return {Bounds.left(), Bounds.top(), Bounds.left() + Bounds.width(), Bounds.top() + Bounds.height()};
}

void TContainerForm::SaveWindowBounds()
{
    // resizeEvent records resizes only, so this catches a window that was moved without being
    // resized.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        TrackWindowBounds();
    TWindowSettings Window;
    Window.Saved = true;
    Window.Width = SavedBounds.Right - SavedBounds.Left;
    Window.Height = SavedBounds.Bottom - SavedBounds.Top;
    Window.Left = SavedBounds.Left;
    Window.Top = SavedBounds.Top;
    Window.Maximized = isMaximized();
    // Mode 1 is the tag of AgendaButton; the constructor opens that panel again from this flag.
    Window.AgendaOpen = SidePanelMode == 1;
    TIniFile Ini = OpenSettings();
    WriteWindowSettings(Ini, Window);
}

void TContainerForm::resizeEvent(QResizeEvent *Event)
{
    QMainWindow::resizeEvent(Event);
    // Resizes during construction are ignored, since they would overwrite bounds before the
    // restore is done.
    if (FTracking)
        TrackWindowBounds();
}

void TContainerForm::showEvent(QShowEvent *Event)
{
    // Centring happens once. A maximized window keeps the request for a later show in normal
    // state.
    if (FCenterOnShow && !isMaximized()) {
        FCenterOnShow = false;
        if (const QScreen *Screen = QGuiApplication::primaryScreen()) {
            const QRect Area = Screen->availableGeometry();
            // The available area leaves out panels and docks: in 1920 x 1040 a window of 1100 x
            // 750 lands at 410, 145.
            setGeometry(Area.left() + (Area.width() - width()) / 2,
                        Area.top() + (Area.height() - height()) / 2, width(), height());
        }
    }
    QMainWindow::showEvent(Event);
}

bool TContainerForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // The filter only observes: after its own work the event still goes to the base class and on
    // to the widget. Widgets other than the two panels are recognised by the QuilloraServiceIndex
    // property, which carries the index of their service.
    if (Event->type() == QEvent::Resize) {
        if (Watched == WorkspacePanel)
            Guarded([this] { WorkspaceResized(); });
        else if (Watched == AccountsBox)
            Guarded([this] { PositionAccountRows(); });
        else if (const QVariant Index = Watched->property("QuilloraServiceIndex"); Index.isValid())
            Guarded([this, &Index] { ResizeHibernateScreen(Index.toInt()); });
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------------------------
// Closing

void TContainerForm::closeEvent(QCloseEvent *Event)
{
    // Starts as false, so an exception from QueryClose keeps the window open.
    bool CanClose = false;
    try {
        QueryClose(CanClose);
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: ") + Error.what());
    }
    Event->setAccepted(CanClose);
}

void TContainerForm::QueryClose(bool &CanClose)
{
    // Pending lookups hold back only the first request; once shutdown has begun they are no longer
    // checked here.
    if (!ShuttingDown && !PendingContactLookups.empty()) {
        CanClose = false;
        ShowMessageText(
            "Please wait for the contact lookup to finish cleaning up its temporary draft, then close "
            "Quillora.");
        return;
    }
    // Closing takes two requests. The first finds ShuttingDown false, so it is refused, but it
    // starts the shutdown below. A later one is accepted once MainTimer has been stopped; until
    // then, repeated requests are refused and change nothing.
    CanClose = ShuttingDown && MainTimer && !MainTimer->isActive();
    if (ShuttingDown)
        return;
    // A settings file that cannot be written must not keep the program from quitting.
    try {
        SaveWindowBounds();
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: ") + Error.what());
    }
    // Must come after SaveWindowBounds, because TrackWindowBounds records nothing once this is
    // set. It comes before the views close, so code they trigger already sees the shutdown.
    ShuttingDown = true;
    // Views may hold null entries, for services without a view.
    for (TMainForm *View : Views)
        if (View)
            View->Close();
}

// ---------------------------------------------------------------------------------------------
// Handlers and messages

void TContainerForm::Guarded(const std::function<void()> &Handler)
{
    // The handler runs at once, on the caller's stack. Exceptions not derived from std::exception
    // are caught too, with a general text since they carry no message.
    try {
        Handler();
    } catch (const std::exception &Error) {
        ShowMessageText(Error.what());
    } catch (...) {
        ShowMessageText("An unexpected error occurred.");
    }
}

void TContainerForm::ShowMessageText(const std::string &Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QStringLiteral("Quillora"), QString::fromStdString(Text),
                    QMessageBox::Ok, this);
    // Error texts can contain characters that look like markup; they are shown as they are.
    Box.setTextFormat(Qt::PlainText);
    // exec runs a nested event loop, so timers, MainTimer among them, keep firing while the box is
    // open. Callers must expect state to change across this call.
    Box.exec();
}

bool TContainerForm::AskYesNo(const std::string &Title, const std::string &Text)
{
    QMessageBox Box(QMessageBox::Question, QString::fromStdString(Title), QString::fromStdString(Text),
                    QMessageBox::Yes | QMessageBox::No, this);
    Box.setTextFormat(Qt::PlainText);
    // Pressing Enter without choosing answers No, and every result other than Yes returns false.
    Box.setDefaultButton(QMessageBox::No);
    return Box.exec() == QMessageBox::Yes;
}
