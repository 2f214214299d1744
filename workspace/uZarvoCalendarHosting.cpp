/*
 * Runs the calendar side of the main window: it opens the event store on first need, switches
 * between calendar view and welcome panel, and builds the settings section and carries out its
 * buttons. Per-calendar controls refer to calendars by index into SettingsCalendars, a snapshot of
 * the store, so RefreshZarvoSettings replaces snapshot and controls together. Handlers do not
 * synchronise by themselves; they raise request flags on Sync, which calls back through the
 * TZarvoSyncHost methods near the end. Changed choices go to the window's fields or the view and
 * also to the settings file.
 */
#include "uZarvoCalendarHosting.h"

#include "uAccountRow.h"
#include "uCalDAVAddDialog.h"
#include "uCalDAVCredentials.h"
#include "uGoogleCalendarAddDialog.h"
#include "uMicrosoftCalendarAddDialog.h"
#include "uZoomAddDialog.h"
#include "uContainer.h"
#include "uIconImages.h"
#include "uPaths.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarSettings.h"
#include "uZarvoCalendarView.h"
#include "uZarvoCalendarViewWidgets.h"
#include "uZarvoWelcomePanel.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <cmath>
#include <filesystem>

namespace
{
const QColor Grey(192, 192, 192);

// The settings section's text colour on the dark settings palette.
void SetTextColor(QWidget *Control, const QColor &Color)
{
    // Which role a widget draws its text with depends on its class and style, so all three are set
    // and one helper serves labels and check boxes alike.
    QPalette Palette = Control->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Palette.setColor(QPalette::ButtonText, Color);
    Palette.setColor(QPalette::Text, Color);
    Control->setPalette(Palette);
}

QLabel *NewLabel(QWidget *Parent, const QString &Text, const QRect &Bounds, const QColor &Color)
{
    auto *Label = new QLabel(Parent);
    // Set before the text: by default QLabel guesses the format, and a status message that
    // happened to look like markup would be rendered as rich text.
    Label->setTextFormat(Qt::PlainText);
    Label->setText(Text);
    Label->setGeometry(Bounds);
    SetTextColor(Label, Color);
    return Label;
}

QCheckBox *NewCheck(QWidget *Parent, const QString &Caption)
{
    auto *Check = new QCheckBox(Caption, Parent);
    SetTextColor(Check, Qt::white);
    return Check;
}

void Place(QWidget *Control, const TZarvoRect &Rect)
{
    // Null is expected here: RemoveButtons and ContactChecks hold null for calendars that do not
    // offer the control.
    if (Control)
        Control->setGeometry(Rect.Left, Rect.Top, Rect.Width, Rect.Height);
}

bool FileExists(const std::string &Path)
{
    // With the error_code overload a path that cannot be examined answers false instead of
    // throwing.
    std::error_code Error;
    return std::filesystem::is_regular_file(Path, Error);
}

// An icon of the services folder at Size, or a null image (missing or unreadable files give the
// control's fallback look).
QImage ServiceIcon(const std::string &FileName, int Size)
{
    const std::string Path = TContainerForm::ServiceAssetPath(FileName);
    if (!FileExists(Path))
        return {};
    return LoadIconImageOrReport(Path, Size);
}

void WriteSettings(const std::function<void(TIniFile &)> &Write)
{
    // The TIniFile lives only for this one call, so no settings object is held open between
    // handlers.
    TIniFile Ini(SettingsPath());
    Write(Ini);
}
} // namespace

// Sync is declared before the member Form and is therefore constructed first. The tick lambda
// captures the constructor's parameter, not the member, which is not bound yet at that point. For
// the same reason the scheduler must not call a host method from its own constructor, since those
// methods read Form.
TZarvoCalendarHosting::TZarvoCalendarHosting(TContainerForm &Form)
    : QObject(&Form), Sync(*this, NewCalDAVSyncJob, QuilloraNativeLibDir(),
                           TZarvoSyncClock{[&Form] { return Form.TickCount(); }, [] { return LocalNow(); },
                                           SystemZarvoSyncClock().UnixNow}),
      Form(Form)
{
}

TZarvoCalendarHosting::~TZarvoCalendarHosting() = default;

// Qt does not support exceptions passing through its signal and event delivery, so the handlers
// connected in BuildBody and the resize reaction in eventFilter run through here.
void TZarvoCalendarHosting::Guard(const std::function<void()> &Handler)
{
    Form.Guarded(Handler);
}

// ---------------------------------------------------------------------------------------------
// Store and page

bool TZarvoCalendarHosting::EnsureZarvoStore()
{
    if (Form.Store)
        return true;
    try {
        // Needed on a first run, because opening a database can create the file but not its
        // folder. An existing folder is left as it is.
        std::filesystem::create_directories(QuilloraConfigDir());
        // Stored before the attach below, whose refresh leads back into this class:
        // CalendarStore() must already answer the new store by then.
        Form.Store = std::make_unique<TZarvoCalendarStore>(QuilloraConfigDir() + "zarvo-calendar.sqlite3");
        // The view's refresh reports its range, which requests the first synchronisation.
        Form.CalendarView->AttachStore(Form.Store.get());
        return true;
    } catch (const std::exception &Error) {
        // The exception may have come from the attach itself, with the view already holding the
        // store's pointer. The view is detached before the store is destroyed so that it keeps no
        // dangling pointer, and an error while detaching is swallowed so that the reset and the
        // message still happen.
        try {
            Form.CalendarView->AttachStore(nullptr);
        } catch (const std::exception &) {
        }
        Form.Store.reset();
        Form.ShowMessageText(std::string("Unable to open the local Zarvo Calendar: ") + Error.what());
        return false;
    }
}

// Only remote calendars count, so a store holding nothing but local calendars still shows the
// welcome panel. Does nothing until panel, view and store all exist.
void TZarvoCalendarHosting::UpdateZarvoWelcome()
{
    if (!Form.WelcomePanel || !Form.CalendarView || !Form.Store)
        return;
    const bool None = Form.Store->RemoteCalendars().empty();
    Form.CalendarView->setVisible(!None);
    Form.WelcomePanel->setVisible(None);
    if (None)
        Form.WelcomePanel->raise();
}

void TZarvoCalendarHosting::SelectZarvoCalendar()
{
    if (!Form.CalendarEnabled || !EnsureZarvoStore())
        return;
    // Every other sidebar button is released by hand so that only the calendar button stays down.
    Form.SettingsButton->SetDown(false);
    for (TSidebarButton *Button : Form.SidebarButtons)
        if (Button)
            Button->SetDown(false);
    Form.CalendarButton->SetDown(true);
    // The week is reread and the welcome panel decided before the page is switched, so the page
    // comes up with its current contents.
    Form.CalendarView->RefreshWeek();
    UpdateZarvoWelcome();
    Form.PageControl->setCurrentWidget(Form.CalendarSheet);
}

void TZarvoCalendarHosting::NewZarvoCalendarEvent()
{
    if (!Form.CalendarEnabled || !EnsureZarvoStore())
        return;
    SelectZarvoCalendar();
    // SelectZarvoCalendar has just updated the panel, so a hidden panel means a remote calendar
    // exists. isHidden reads the panel's own flag, whereas isVisible would also depend on whether
    // its parents are on screen. Without a remote calendar the user is left at the welcome panel
    // instead of the event editor.
    if (Form.WelcomePanel->isHidden())
        Form.CalendarView->OpenNewEvent();
}

void TZarvoCalendarHosting::AddFirstCalendar()
{
    // The section to open is taken from the Tag of the panel's own button, so no section number is
    // repeated here.
    Form.ShowSettings(Form.SettingsButton);
    Form.ShowSettingsSection(Form.WelcomePanel->AddButton->Tag);
}

// ---------------------------------------------------------------------------------------------
// The settings body

void TZarvoCalendarHosting::ClearBody()
{
    // A QPointer turns null only when its widget is destroyed, and the old body lives on until
    // control returns to the event loop. Clearing the pointers now keeps methods such as
    // ResizeZarvoOptions and SetCalendarStatusLabel from working on the outgoing controls.
    ProviderCards.clear();
    CalendarRows.clear();
    ColorButtons.clear();
    RenameButtons.clear();
    RemoveButtons.clear();
    ContactChecks.clear();
    OverlayCheck = nullptr;
    RetentionChoice = nullptr;
    ZoomButton = nullptr;
    ZoomRemoveButton = nullptr;
    ZoomLabel = nullptr;
    AddAccountLabel = nullptr;
    RefreshCalendarsButton = nullptr;
    CalendarsLabel = nullptr;
    CalendarStatusLabel = nullptr;
    // The body is rebuilt from clicks on its own controls: the old one goes once that click has
    // returned, and a fresh content widget takes its place at once.
    QScrollArea *Box = Form.CalendarOptionsBox;
    // takeWidget hands ownership to the caller, which makes the deletion this method's job.
    // Leaving it to setWidget would destroy the old content immediately, together with the button
    // whose click may still be running.
    if (QWidget *Old = Box->takeWidget()) {
        Old->hide();
        Old->deleteLater();
    }
    // Built off screen and put in place whole once filled.
    auto *Content = new QWidget();
    Content->setProperty("QuilloraScrollContent", true);
    QPalette Palette = Content->palette();
    // The content takes the viewport's background so that the two blend. A plain child widget does
    // not paint its background by itself, hence the auto fill below.
    Palette.setColor(QPalette::Window, Box->viewport()->palette().color(QPalette::Window));
    Content->setPalette(Palette);
    Content->setAutoFillBackground(true);
    OptionsContent = Content;
}

void TZarvoCalendarHosting::RefreshZarvoSettings()
{
    if (!Form.CalendarEnabled || !EnsureZarvoStore())
        return;
    if (!FilterInstalled) {
        // This method runs for every rebuild while the viewport stays the same, so the filter is
        // installed once. It is what makes the layout follow a change of width.
        Form.CalendarOptionsBox->viewport()->installEventFilter(this);
        FilterInstalled = true;
    }
    ClearBody();
    // Read between clearing and building: BuildBody sizes its vectors and numbers its rows from
    // this list, so it must not change until the rows exist.
    SettingsCalendars = Form.Store->Calendars();
    // Adding and removing calendars both end in this method, so the calendar page's choice between
    // view and welcome panel is brought up to date here too.
    UpdateZarvoWelcome();
    BuildBody();
    // From here the scroll area owns the content. A widget given to a scroll area that is already
    // on screen stays hidden until it is shown explicitly.
    Form.CalendarOptionsBox->setWidget(OptionsContent);
    OptionsContent->show();
    SyncGmailContactChecks();
    // Must follow the build: cards, calendar rows and the controls below the cards have no final
    // position until this call.
    ResizeZarvoOptions();
    Form.ApplySettingsColors();
}

// Creates the section's controls on OptionsContent, with their state taken from the window, the
// settings file and the SettingsCalendars snapshot. The switches, the retention choice and the
// Zoom controls get fixed places at once. Provider cards, calendar rows and their buttons get at
// most a size, and the refresh button and the labels below it only their left edge and size, until
// ResizeZarvoOptions places them.
void TZarvoCalendarHosting::BuildBody()
{
    QWidget *Body = OptionsContent;
    const TRemoteCalendars Remotes = Form.Store->RemoteCalendars();
    const std::size_t Count = SettingsCalendars.size();
    // Resizing fills the vectors with null pointers, so index i means the same calendar in all
    // five and a control that is not created simply stays null.
    CalendarRows.resize(Count);
    ColorButtons.resize(Count);
    RenameButtons.resize(Count);
    RemoveButtons.resize(Count);
    ContactChecks.resize(Count);

    // Handlers are connected after each control's state is set, so building fires nothing.
    OverlayCheck = NewCheck(Body, QStringLiteral("Overlay calendars"));
    OverlayCheck->setGeometry(26, 6, 450, 30);
    OverlayCheck->setChecked(Form.CalendarOverlay);
    // toggled also fires when code changes the box, which is why the methods that copy the view's
    // state into it block its signals first.
    connect(OverlayCheck, &QCheckBox::toggled, this, [this] { Guard([this] { SetZarvoOverlay(); }); });

    NewLabel(Body, QStringLiteral("Keep past cached events"), QRect(28, 46, 350, 22), Qt::white);
    RetentionChoice = new TCalendarViewChoice(Body);
    RetentionChoice->setGeometry(28, 70, 180, 32);
    RetentionChoice->SetDarkMode(Form.DarkMode);
    for (const TZarvoRetentionChoice &Choice : ZarvoRetentionChoices())
        RetentionChoice->addItem(QString::fromLatin1(Choice.Caption));
    RetentionChoice->setCurrentIndex(ZarvoRetentionIndex(Form.RetentionDays));
    // activated reports only a choice made by the user, so setting the index from code never
    // starts a cache cleanup.
    connect(RetentionChoice, &QComboBox::activated, this,
            [this](int Index) { Guard([this, Index] { SetZarvoRetention(Index); }); });
    QLabel *Note =
        NewLabel(Body, QStringLiteral("Only cached copies are removed; events remain on their calendars."),
                 QRect(220, 74, 600, 38), Grey);
    Note->setWordWrap(true);

    bool ZoomConnected = false;
    {
        // The Zoom state has no field in the window; it is read from the settings file at each
        // build. Connecting or disconnecting therefore shows up only after a rebuild.
        const TIniFile Ini(SettingsPath());
        ZoomConnected = ReadZoomConnected(Ini);
    }
    ZoomButton = new QPushButton(
        ZoomConnected ? QStringLiteral("Reconnect Zoom") : QStringLiteral("Connect Zoom (beta)"), Body);
    ZoomButton->setGeometry(28, 115, 162, 30);
    connect(ZoomButton, &QPushButton::clicked, this, [this] { Guard([this] { AddZoomAccount(); }); });
    ZoomRemoveButton = new QPushButton(QStringLiteral("Remove locally"), Body);
    ZoomRemoveButton->setGeometry(198, 115, 120, 30);
    ZoomRemoveButton->setVisible(ZoomConnected);
    connect(ZoomRemoveButton, &QPushButton::clicked, this,
            [this] { Guard([this] { DisconnectZoomAccount(); }); });
    ZoomLabel = NewLabel(Body,
                         ZoomConnected ? QStringLiteral("Zoom connected; revoke access in Zoom")
                                       : QStringLiteral("Connect Zoom to add meetings"),
                         QRect(330, 122, 350, 22), Grey);

    AddAccountLabel =
        NewLabel(Body, QStringLiteral("Add calendar account"), QRect(28, 168, 400, 25), Qt::white);
    QFont Bold = AddAccountLabel->font();
    Bold.setPixelSize(13);
    Bold.setBold(true);
    AddAccountLabel->setFont(Bold);

    for (const TZarvoProviderCard &Card : ZarvoProviderCards()) {
        auto *Button = new TServiceCard(Body);
        Button->setText(QString::fromUtf8(Card.Caption));
        Button->setAccessibleName(QString::fromUtf8(Card.Caption));
        Button->Tag = Card.Tag;
        Button->resize(174, 108);
        const QImage Icon = ServiceIcon(Card.Icon, 48);
        if (!Icon.isNull())
            Button->Glyph = QPixmap::fromImage(Icon);
        // Copied out because the click handler outlives the loop and must not hold on to the card
        // reference.
        const TZarvoCardAction Action = Card.Action;
        const int Tag = Card.Tag;
        Button->OnClick = [this, Action, Tag] {
            Guard([this, Action, Tag] {
                // The action decides how Tag is read: the Google branch ignores it, the Microsoft
                // branch uses it to tell work or school from personal accounts, and the last
                // branch treats it as a TCalendarProvider value.
                if (Action == caGoogle)
                    AddGoogleZarvoCalendar();
                else if (Action == caMicrosoft)
                    AddMicrosoftZarvoCalendar(Tag);
                else
                    AddZarvoCalendar(Tag);
            });
        };
        ProviderCards.push_back(Button);
    }

    RefreshCalendarsButton = new QPushButton(QStringLiteral("Refresh calendars"), Body);
    RefreshCalendarsButton->setGeometry(28, 0, 160, 30);
    connect(RefreshCalendarsButton, &QPushButton::clicked, this,
            [this] { Guard([this] { RefreshConnectedCalendars(); }); });
    CalendarsLabel = NewLabel(Body, QStringLiteral("Calendars \u2014 select which ones to display"),
                              QRect(28, 0, 590, 25), Grey);

    for (std::size_t i = 0; i < Count; ++i) {
        const TZarvoCalendarInfo &Calendar = SettingsCalendars[i];
        const TZarvoCalendarRowInfo Info = ZarvoCalendarRowInfo(Calendar, Remotes);
        // The handlers below carry this index, not the calendar's id. It stays valid because
        // SettingsCalendars is replaced only when the controls are rebuilt; SyncZarvoCalendarRows
        // changes visibility in place and keeps the order.
        const int Tag = static_cast<int>(i);
        auto *Row = new TAccountRow(Body);
        Row->CheckMode = true;
        Row->setText(QString::fromStdString(Calendar.Name));
        Row->Checked = Calendar.Visible;
        const TZarvoRgb Color = ZarvoRowColor(Calendar.Color);
        Row->SwatchColor = QColor(Color.Red, Color.Green, Color.Blue);
        Row->Tag = Tag;
        Row->Flat = true;
        Row->SetHint(Info.Hint);
        Row->Subtitle = Info.Subtitle;
        const QImage Icon = ServiceIcon(Info.Icon, 32);
        if (!Icon.isNull())
            Row->Icon = std::make_unique<QImage>(Icon);
        Row->OnClick = [this, Tag] { Guard([this, Tag] { ToggleZarvoCalendar(Tag); }); };
        CalendarRows[i] = Row;

        auto *ColorButton = new QPushButton(QStringLiteral("Change color"), Body);
        ColorButton->resize(110, 32);
        connect(ColorButton, &QPushButton::clicked, this,
                [this, Tag] { Guard([this, Tag] { ChangeZarvoCalendarColor(Tag); }); });
        ColorButtons[i] = ColorButton;
        auto *RenameButton = new QPushButton(QStringLiteral("Rename"), Body);
        RenameButton->resize(80, 32);
        connect(RenameButton, &QPushButton::clicked, this,
                [this, Tag] { Guard([this, Tag] { RenameZarvoCalendar(Tag); }); });
        RenameButtons[i] = RenameButton;
        // Calendars that cannot be removed keep a null entry, which Place passes over during
        // layout.
        if (Info.Removable) {
            auto *RemoveButton = new QPushButton(QStringLiteral("Remove"), Body);
            RemoveButton->resize(90, 32);
            connect(RemoveButton, &QPushButton::clicked, this,
                    [this, Tag] { Guard([this, Tag] { RemoveZarvoCalendar(Tag); }); });
            RemoveButtons[i] = RemoveButton;
        }
        if (Info.ContactCheck) {
            QCheckBox *Check = NewCheck(Body, QString());
            // Unlike toggled, clicked is not raised by setChecked, so code can set these boxes
            // without running the handler.
            connect(Check, &QCheckBox::clicked, this,
                    [this, Tag] { Guard([this, Tag] { SetCalendarGmailContacts(Tag); }); });
            ContactChecks[i] = Check;
        }
    }

    // Starts with the scheduler's current status, so the last message survives a rebuild of the
    // section.
    CalendarStatusLabel =
        NewLabel(Body, QString::fromStdString(Sync.ConnectionStatus), QRect(28, 0, 590, 40), Grey);
    CalendarStatusLabel->setWordWrap(true);
}

void TZarvoCalendarHosting::ResizeZarvoOptions()
{
    // Resize events can arrive before the first build or while the section is being rebuilt; these
    // pointers are null then and there is nothing to place.
    if (!Form.CalendarOptionsBox || !AddAccountLabel || !CalendarsLabel || !RefreshCalendarsButton)
        return;
    // The viewport's width leaves out a scroll bar that takes up space. The content is later made
    // exactly this wide, so it needs no horizontal scrolling. If the new height makes the vertical
    // bar appear and narrows the viewport, the resize event brings control back here for another
    // pass.
    const int W = Form.CalendarOptionsBox->viewport()->width();
    const auto Count = static_cast<std::int32_t>(SettingsCalendars.size());
    const TZarvoOptionsLayout Layout = ZarvoOptionsLayout(W, Count);
    for (std::size_t i = 0; i < ProviderCards.size() && i < Layout.Cards.size(); ++i)
        Place(ProviderCards[i], Layout.Cards[i]);
    // Only the top comes from the layout; the left edge stays as BuildBody set it.
    RefreshCalendarsButton->move(RefreshCalendarsButton->x(), Layout.RefreshTop);
    CalendarsLabel->move(CalendarsLabel->x(), Layout.CalendarsLabelTop);
    for (std::int32_t i = 0; i < Count; ++i) {
        // A calendar lacking one of its three standard controls is skipped whole. The remove
        // button and the contact check may be null on their own.
        if (!CalendarRows[i] || !ColorButtons[i] || !RenameButtons[i])
            continue;
        Place(CalendarRows[i], Layout.Row(i));
        Place(ColorButtons[i], Layout.ColorButton(i));
        Place(RenameButtons[i], Layout.RenameButton(i));
        Place(RemoveButtons[i], Layout.RemoveButton(i));
        Place(ContactChecks[i], Layout.ContactCheck(i));
    }
    int Bottom = Layout.Base;
    if (CalendarStatusLabel) {
        CalendarStatusLabel->move(CalendarStatusLabel->x(), Layout.StatusTop);
        // Example: with the label 40 pixels high as built, a StatusTop of 500 gives a Bottom of
        // 540, and the margin of 20 added below makes the content 560 high.
        Bottom = Layout.StatusTop + CalendarStatusLabel->height();
    }
    // The scroll range covers every control.
    if (OptionsContent)
        OptionsContent->resize(W, Bottom + 20);
}

bool TZarvoCalendarHosting::eventFilter(QObject *Watched, QEvent *Event)
{
    // The viewport is watched rather than the box, because its width is the one the layout is
    // computed from.
    if (Form.CalendarOptionsBox && Watched == Form.CalendarOptionsBox->viewport() &&
        Event->type() == QEvent::Resize)
        Guard([this] { ResizeZarvoOptions(); });
    // The event is only observed: the base class answers false, so the viewport still handles its
    // own resize.
    return QObject::eventFilter(Watched, Event);
}

// Copies the visibility now in the store into the snapshot and the rows without rebuilding them.
// Calendars are matched by Id, since the store's order may differ from the rows'. A row whose
// calendar is no longer in the store keeps its state, and a new calendar gets no row until the
// next rebuild.
void TZarvoCalendarHosting::SyncZarvoCalendarRows()
{
    if (!Form.Store)
        return;
    const TZarvoCalendarInfos Current = Form.Store->Calendars();
    for (std::size_t i = 0; i < SettingsCalendars.size(); ++i) {
        for (const TZarvoCalendarInfo &Row : Current) {
            if (Row.Id != SettingsCalendars[i].Id)
                continue;
            SettingsCalendars[i].Visible = Row.Visible;
            if (i < CalendarRows.size() && CalendarRows[i]) {
                CalendarRows[i]->Checked = Row.Visible;
                // Checked is a plain field, so the repaint has to be requested separately.
                CalendarRows[i]->update();
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Settings handlers

void TZarvoCalendarHosting::SetZarvoEnabled()
{
    QCheckBox *Check = Form.EnableCalendarCheck;
    if (Check->isChecked() && !EnsureZarvoStore()) {
        // The store could not be opened, so the box goes back to off. Its signals are blocked so
        // that this correction does not count as another change by the user.
        const QSignalBlocker Blocker(Check);
        Check->setChecked(false);
        return;
    }
    // Set before anything else reacts: the scheduler reads this flag through CalendarEnabled(),
    // and RefreshZarvoSettings returns at once while it is false.
    Form.CalendarEnabled = Check->isChecked();
    if (Form.CalendarEnabled)
        Sync.AgendaSyncRequested = true;
    else
        Sync.InvalidateTasks();
    if (Form.SidePanelMode == 3)
        Form.RefreshRightPanel();
    WriteSettings([this](TIniFile &Ini) { WriteCalendarEnabled(Ini, Form.CalendarEnabled); });
    Form.CalendarOptionsBox->setVisible(Form.CalendarEnabled);
    Form.CalendarButton->setVisible(Form.CalendarEnabled);
    // Turning the calendar on rebuilds the section from the store. Turning it off while the
    // calendar page is showing moves to the settings page, because the button leading to that page
    // has just been hidden.
    if (Form.CalendarEnabled)
        RefreshZarvoSettings();
    else if (Form.PageControl->currentWidget() == Form.CalendarSheet)
        Form.PageControl->setCurrentWidget(Form.SettingsSheet);
    Form.PositionServices();
}

void TZarvoCalendarHosting::SetZarvoRetention(int Index)
{
    const auto &Choices = ZarvoRetentionChoices();
    // Also covers -1, which a combo box uses for no selection.
    if (Index < 0 || Index >= static_cast<int>(Choices.size()))
        return;
    Form.RetentionDays = Choices[Index].Days;
    // Saved before the cleanup, so the choice is kept even when pruning fails.
    WriteSettings([this](TIniFile &Ini) { WriteCacheRetentionDays(Ini, Form.RetentionDays); });
    try {
        // Pruning now applies a shorter period at once, and the next periodic prune is then put
        // off by a full interval. If pruning throws, NextPruneTick is not touched and the earlier
        // due time still stands.
        Sync.PruneZarvoCache();
        Form.NextPruneTick = Form.TickCount() + CachePruneIntervalMs;
    } catch (const std::exception &Error) {
        Form.ShowMessageText(std::string("Unable to clean the calendar cache: ") + Error.what());
    }
}

void TZarvoCalendarHosting::SetZarvoOverlay()
{
    try {
        Form.CalendarView->SetOverlay(OverlayCheck->isChecked());
        // Read back from the view instead of copied from the check box, so the window and the
        // settings file record the state the view ended up in. Nothing is saved if the change
        // throws.
        Form.CalendarOverlay = Form.CalendarView->Overlay();
        WriteSettings([this](TIniFile &Ini) { WriteCalendarOverlay(Ini, Form.CalendarOverlay); });
        // The view may have hidden calendars to fit its panes.
        SyncZarvoCalendarRows();
    } catch (const std::exception &Error) {
        if (OverlayCheck) {
            // The box returns to the view's actual state. Unblocked, this would raise toggled and
            // run the same handler again.
            const QSignalBlocker Blocker(OverlayCheck.data());
            OverlayCheck->setChecked(Form.CalendarView->Overlay());
        }
        Form.ShowMessageText(std::string("Unable to change calendar overlay: ") + Error.what());
    }
}

void TZarvoCalendarHosting::SidebarZarvoOverlayChanged()
{
    // The opposite direction of SetZarvoOverlay: the view has already changed, so only the window,
    // the settings file, the check box and the rows follow. The check box is null until the
    // section has been built.
    Form.CalendarOverlay = Form.CalendarView->Overlay();
    WriteSettings([this](TIniFile &Ini) { WriteCalendarOverlay(Ini, Form.CalendarOverlay); });
    if (OverlayCheck) {
        const QSignalBlocker Blocker(OverlayCheck.data());
        OverlayCheck->setChecked(Form.CalendarOverlay);
    }
    SyncZarvoCalendarRows();
}

void TZarvoCalendarHosting::SetAppDarkMode()
{
    // The check box is the one source of the value; SidebarZarvoDarkModeChanged sets it first and
    // then calls this method, so both routes apply the same steps.
    Form.DarkMode = Form.DarkModeCheck->isChecked();
    WriteSettings([this](TIniFile &Ini) { WriteCalendarDarkMode(Ini, Form.DarkMode); });
    Form.CalendarView->SetDarkMode(Form.DarkMode);
    Form.ApplySidebarTheme();
    Form.WelcomePanel->SetDarkMode(Form.DarkMode);
    if (Form.SidePanelMode >= 1 && Form.SidePanelMode <= 3)
        Form.RefreshRightPanel();
}

void TZarvoCalendarHosting::SidebarZarvoDarkModeChanged()
{
    {
        // Blocked so that setting the box does not signal a change; the explicit call after this
        // block applies the mode once.
        const QSignalBlocker Blocker(Form.DarkModeCheck);
        Form.DarkModeCheck->setChecked(Form.CalendarView->DarkMode());
    }
    SetAppDarkMode();
}

void TZarvoCalendarHosting::AddZoomAccount()
{
    // A false answer leaves the section as it is; only a made connection changes the button
    // captions and needs a rebuild.
    if (ConnectZoomAccount(&Form))
        RefreshZarvoSettings();
}

void TZarvoCalendarHosting::DisconnectZoomAccount()
{
    try {
        // The keyring entry goes first. If its deletion throws, the flag stays set, the section
        // still shows Zoom as connected and the removal can be tried again. Only local data is
        // touched, as the label's advice to revoke access in Zoom implies.
        DeleteCalendarPassword(ZoomKeyringAccount);
        WriteSettings([](TIniFile &Ini) { WriteZoomConnected(Ini, false); });
        RefreshZarvoSettings();
    } catch (const std::exception &Error) {
        Form.ShowMessageText(std::string("Could not disconnect Zoom: ") + Error.what());
    }
}

void TZarvoCalendarHosting::AccountAdded()
{
    // The flags only ask for work from the scheduler. The week is redrawn from the store straight
    // away, and the rebuild below also replaces the welcome panel with the view once a remote
    // calendar exists.
    Sync.CalendarSyncRequested = true;
    Sync.AgendaSyncRequested = true;
    Form.CalendarView->RefreshWeek();
    RefreshZarvoSettings();
}

void TZarvoCalendarHosting::AddGoogleZarvoCalendar()
{
    // The order matters: the store is dereferenced only after EnsureZarvoStore has confirmed it is
    // open. A false answer from the dialog means nothing is refreshed. The two methods below
    // follow the same pattern.
    if (EnsureZarvoStore() && AddGoogleCalendarAccount(&Form, *Form.Store))
        AccountAdded();
}

void TZarvoCalendarHosting::AddMicrosoftZarvoCalendar(int Tag)
{
    // Tag 1 passes true for a work or school account; the personal card's 2 passes false.
    if (EnsureZarvoStore() && AddMicrosoftCalendarAccount(&Form, *Form.Store, Tag == 1))
        AccountAdded();
}

void TZarvoCalendarHosting::AddZarvoCalendar(int Tag)
{
    // Checked before the cast so that only values from cpZoho to cpICloud reach the dialog. This
    // relies on the CalDAV providers lying next to each other in the enumeration.
    if (Tag < cpZoho || Tag > cpICloud)
        return;
    if (EnsureZarvoStore() && AddCalDAVAccount(&Form, *Form.Store, static_cast<TCalendarProvider>(Tag)))
        AccountAdded();
}

void TZarvoCalendarHosting::RefreshConnectedCalendars()
{
    Sync.CalendarSyncRequested = true;
    Sync.AgendaSyncRequested = true;
    // Shown before the scheduler has acted, so the click has a visible effect at once. Kept in
    // Sync as well, where a rebuild of the section picks it up.
    Sync.ConnectionStatus = "Calendar refresh requested.";
    SetCalendarStatusLabel(Sync.ConnectionStatus);
}

void TZarvoCalendarHosting::ToggleZarvoCalendar(int Tag)
{
    if (!Form.Store || Tag < 0 || Tag >= static_cast<int>(SettingsCalendars.size()))
        return;
    // Asks for the opposite of the snapshot, and SyncZarvoCalendarRows then reads back what the
    // store holds. For a visible calendar this asks for false, the snapshot becomes false, and the
    // next click asks for true. Without the read-back the second click would ask for false again.
    Form.CalendarView->SetCalendarVisibility(SettingsCalendars[Tag].Id, !SettingsCalendars[Tag].Visible);
    Form.CalendarView->RefreshWeek();
    SyncZarvoCalendarRows();
}

void TZarvoCalendarHosting::ChangeZarvoCalendarColor(int Tag)
{
    if (Tag < 0 || Tag >= static_cast<int>(SettingsCalendars.size()))
        return;
    // No result is looked at, so the section is rebuilt even if the user picked nothing. The
    // rebuild replaces SettingsCalendars, so Tag must not be used after it.
    Form.CalendarView->ChooseCalendarColor(SettingsCalendars[Tag].Id);
    RefreshZarvoSettings();
}

void TZarvoCalendarHosting::RenameZarvoCalendar(int Tag)
{
    if (Tag < 0 || Tag >= static_cast<int>(SettingsCalendars.size()))
        return;
    // A row's text is set only when it is built, so the new name appears through the rebuild.
    Form.CalendarView->RenameCalendar(SettingsCalendars[Tag].Id);
    RefreshZarvoSettings();
}

void TZarvoCalendarHosting::RemoveZarvoCalendar(int Tag)
{
    if (Tag < 0 || Tag >= static_cast<int>(SettingsCalendars.size()) || SettingsCalendars[Tag].IsSample)
        return;
    // A copy: the rebuild below replaces SettingsCalendars.
    const TZarvoCalendarInfo Calendar = SettingsCalendars[Tag];
    if (!Form.AskYesNo("Remove calendar", ZarvoRemoveCalendarQuestion(Calendar.Name)))
        return;
    try {
        if (!Form.Store)
            return;
        std::string AccountId;
        bool AccountUnused = false;
        // The store fills in the account the calendar belonged to and whether another calendar
        // still uses it. A false answer ends the removal with no further changes.
        if (!Form.Store->RemoveRemoteCalendar(Calendar.Id, AccountId, AccountUnused))
            return;
        Sync.InvalidateTasks();
        if (Form.SidePanelMode == 3)
            Form.RefreshRightPanel();
        // The password belongs to the account, not to one calendar, so it is deleted only once the
        // account has no calendar left that needs it.
        if (AccountUnused) {
            // Has its own handler because the calendar is already gone from the store: a keyring
            // failure gets a separate message, and the redraw and rebuild below must still run.
            try {
                DeleteCalendarPassword(AccountId);
            } catch (const std::exception &Error) {
                Form.ShowMessageText(
                    std::string("The calendar was removed, but its password could not be removed from the "
                                "desktop keyring: ") +
                    Error.what());
            }
        }
        Sync.CalendarSyncRequested = true;
        Form.CalendarView->RefreshWeek();
        RefreshZarvoSettings();
    } catch (const std::exception &Error) {
        Form.ShowMessageText(std::string("Unable to remove the calendar: ") + Error.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Host events of the view

void TZarvoCalendarHosting::ZarvoViewModeChanged()
{
    TZarvoCalendarView &View = *Form.CalendarView;
    WriteSettings([&View](TIniFile &Ini) {
        // The anchor is a day number with the time of day as its fraction; floor keeps the day
        // alone, so 45000.75 is saved as 45000.
        WriteCalendarViewMode(Ini, View.ViewMode(), View.CustomDays(),
                              static_cast<int>(std::floor(View.AnchorDate())));
    });
}

void TZarvoCalendarHosting::ZarvoRangeChanged()
{
    Sync.ViewRangeChanged();
}

void TZarvoCalendarHosting::ZarvoCalendarWritten()
{
    Sync.CalendarSyncRequested = true;
    // The agenda is requested only while this panel mode is showing; the calendars themselves are
    // requested in either case.
    if (Form.SidePanelMode == 1) {
        Sync.AgendaSyncRequested = true;
        Form.RefreshRightPanel();
    }
    Sync.ConnectionStatus = "Refreshing connected calendars...";
    // Goes to the view alone; the settings label shows this text when the section is next built.
    Form.CalendarView->SetConnectionStatus(Sync.ConnectionStatus);
}

void TZarvoCalendarHosting::ZarvoCalendarColorChanged()
{
    // Rows in the settings section are not touched here, since ChangeZarvoCalendarColor rebuilds
    // them itself.
    if (Form.SidePanelMode == 1)
        Form.RefreshRightPanel();
}

// ---------------------------------------------------------------------------------------------
// TZarvoSyncHost

TZarvoCalendarStore *TZarvoCalendarHosting::CalendarStore()
{
    // Null until EnsureZarvoStore has succeeded. The window keeps ownership, so callers must not
    // delete it.
    return Form.Store.get();
}

bool TZarvoCalendarHosting::CalendarEnabled()
{
    return Form.CalendarEnabled;
}

bool TZarvoCalendarHosting::ShuttingDown()
{
    return Form.ShuttingDown;
}

bool TZarvoCalendarHosting::GlobalMute()
{
    return Form.GlobalMute;
}

int TZarvoCalendarHosting::SidePanelMode()
{
    return Form.SidePanelMode;
}

int TZarvoCalendarHosting::RetentionDays()
{
    return Form.RetentionDays;
}

TCalendarNotifier *TZarvoCalendarHosting::Notifier()
{
    // Borrowed from the window, and null while it holds no notifier.
    return Form.Notifier.get();
}

bool TZarvoCalendarHosting::VisibleDateRange(TDateTime &First, TDateTime &Last)
{
    // On a false answer First and Last are left untouched, so the caller must not read them.
    if (!Form.CalendarView)
        return false;
    Form.CalendarView->VisibleDateRange(First, Last);
    return true;
}

void TZarvoCalendarHosting::SetViewConnectionStatus(const std::string &Text)
{
    if (Form.CalendarView)
        Form.CalendarView->SetConnectionStatus(Text);
}

void TZarvoCalendarHosting::RefreshCalendarView()
{
    if (Form.CalendarView)
        Form.CalendarView->RefreshWeek();
}

void TZarvoCalendarHosting::SetCalendarStatusLabel(const std::string &Text)
{
    // Without a built section there is no label to update; BuildBody later fills a new one from
    // Sync.ConnectionStatus.
    if (CalendarStatusLabel)
        CalendarStatusLabel->setText(QString::fromStdString(Text));
}

void TZarvoCalendarHosting::RefreshRightPanel()
{
    Form.RefreshRightPanel();
}

void TZarvoCalendarHosting::SetMicrosoftAccountEmail(const std::string &CalendarId, const std::string &Email)
{
    // Entries have the form id=address. Keeping the equals sign in the prefix stops one id from
    // matching a longer one: for id 7 the prefix 7= does not match an entry starting with 70=.
    // rfind with position 0 tests the start of the string only.
    const std::string Prefix = CalendarId + "=";
    for (std::string &Pair : Form.MicrosoftAccountEmails)
        if (Pair.rfind(Prefix, 0) == 0) {
            // Replaced in place, so repeated reports for a calendar do not add further entries.
            Pair = Prefix + Email;
            return;
        }
    Form.MicrosoftAccountEmails.push_back(Prefix + Email);
}
