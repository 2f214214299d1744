/*
 * Builds and runs the calendar widget: a sidebar with a mini month and switches, a toolbar, and a
 * scrolled grid that is painted by hand. User choices arrive through guarded handlers, which
 * change the mode, the anchor date or the number of days and then call RefreshWeek. That method
 * derives the shown range, loads the rows from the store, and then asks for layout and repainting.
 * Rows, panes and hit targets are shared with the painting and mouse code, so a change of range or
 * rows has to pass through it. The host drives the view by method calls and hears of changes
 * through signals.
 */
#include "uZarvoCalendarView.h"

#include "uZarvoCalendar.h"
#include "uZarvoCalendarRanges.h"
#include "uZarvoCalendarViewGuard.h"
#include "uZarvoCalendarViewRanges.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFont LatoFont(int PixelSize, bool Bold = false)
{
    QFont Font(QStringLiteral("Lato"));
    Font.setPixelSize(PixelSize);
    Font.setBold(Bold);
    return Font;
}

// The view's own font size where a control sets none.
constexpr int DefaultFontSize = 13;

QString Utf8(const std::string &Text)
{
    // The length is passed along, so the text is not cut at an embedded zero byte.
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QLabel *NewLabel(QWidget *Parent, const QString &Text, const QRect &Bounds, int PixelSize, bool Bold)
{
    auto *Label = new QLabel(Parent);
    // Set before the text, so that markup characters in a caption are shown as typed and not read
    // as rich text.
    Label->setTextFormat(Qt::PlainText);
    Label->setText(Text);
    Label->setGeometry(Bounds);
    Label->setFont(LatoFont(PixelSize, Bold));
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return Label;
}

// A panel that paints its own background in its own colour, never its parent's.
QWidget *NewPanel(QWidget *Parent)
{
    auto *Panel = new QWidget(Parent);
    Panel->setAutoFillBackground(true);
    return Panel;
}

void SetTextColor(QWidget *Control, const QColor &Color)
{
    QPalette Palette = Control->palette();
    // Labels, edit fields and buttons take their text colour from different roles, so all three
    // are set and the helper fits each kind of control.
    for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Palette.setColor(Role, Color);
    Control->setPalette(Palette);
}

} // namespace

// Qt guesses whether a tool tip is rich text. Converting the text escapes its markup, so that a
// tip shows the characters as they are and still wraps at white space.
QString PlainToolTip(const QString &Text)
{
    // Converting an empty string would give an empty paragraph, which is no longer an empty tip;
    // returning early keeps the tip switched off.
    if (Text.isEmpty())
        return QString();
    return Qt::convertFromPlainText(Text, Qt::WhiteSpaceNormal);
}

TZarvoCalendarView::TZarvoCalendarView(QWidget *Owner) : QWidget(Owner)
{
    setObjectName(QStringLiteral("CalendarView"));
    setFont(LatoFont(DefaultFontSize));
    setAutoFillBackground(true);

    // The state is set before any control is built, because the build methods read it: the sidebar
    // takes FOverlay and FMiniMonth, the toolbar FViewMode and FCustomDays.
    const TDateTime Now = LocalNow();
    FAnchorDate = DateOf(Now);
    FMiniMonth = FirstOfMonth(FAnchorDate);
    FViewMode = cvWeek;
    FCustomDays = 7;
    CalendarRange(FViewMode, FAnchorDate, FCustomDays, FRangeStart, FRangeEnd);
    FOverlay = true;
    ClockDate = FAnchorDate;
    ClockMinute = MinuteOfDay(Now);
    SetColorChooser({});
    SetNameChooser({});

    auto *Columns = new QHBoxLayout(this);
    Columns->setContentsMargins(0, 0, 0, 0);
    Columns->setSpacing(0);

    SidebarPanel = NewPanel(this);
    SidebarPanel->setObjectName(QStringLiteral("Sidebar"));
    SidebarPanel->setFixedWidth(240);
    Columns->addWidget(SidebarPanel);
    BuildSidebar(SidebarPanel);

    MainPanel = NewPanel(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    Columns->addWidget(MainPanel, 1);
    auto *Rows = new QVBoxLayout(MainPanel);
    Rows->setContentsMargins(0, 0, 0, 0);
    Rows->setSpacing(0);
    ToolbarPanel = NewPanel(MainPanel);
    ToolbarPanel->setObjectName(QStringLiteral("Toolbar"));
    ToolbarPanel->setFixedHeight(86);
    Rows->addWidget(ToolbarPanel);
    BuildToolbar(ToolbarPanel);
    // Creates GridScrollBox, so it has to run before the next line puts that box into the layout.
    BuildGrid(MainPanel);
    Rows->addWidget(GridScrollBox, 1);

    ClockTimer = new QTimer(this);
    // Ticks every ten seconds, while UpdateClock repaints only when the minute has changed; the
    // shown time therefore trails the clock by about ten seconds at most, without a repaint at
    // each tick.
    ClockTimer->setInterval(10000);
    connect(ClockTimer, &QTimer::timeout, this, [this] { GuardWithLog("calendar clock", [this] { UpdateClock(); }); });
    ClockTimer->start();

    // Comes after all the building, since it colours nearly every control and uses their pointers
    // without checking them.
    SetDarkMode(false);
    ResizeCalendar();
}

TZarvoCalendarView::~TZarvoCalendarView() = default;

// Builds the sidebar from the fixed bottom panel with its switches and the scrolled content above
// it. The parts of the content get their final places from ResizeSidebarContent, not here.
void TZarvoCalendarView::BuildSidebar(QWidget *Sidebar)
{
    auto *Rows = new QVBoxLayout(Sidebar);
    Rows->setContentsMargins(0, 0, 0, 0);
    Rows->setSpacing(0);

    SidebarScrollBox = new TCalendarScrollBox(Sidebar);
    SidebarScrollBox->setObjectName(QStringLiteral("SidebarScrollBox"));
    SidebarScrollBox->setFrameShape(QFrame::NoFrame);
    SidebarScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Rows->addWidget(SidebarScrollBox, 1);

    SidebarBottomPanel = NewPanel(Sidebar);
    SidebarBottomPanel->setFixedHeight(84);
    Rows->addWidget(SidebarBottomPanel);

    OverlaySwitch = new TCalendarThemeToggle(SidebarBottomPanel);
    OverlaySwitch->setObjectName(QStringLiteral("OverlaySwitch"));
    OverlaySwitch->SetCaption(QStringLiteral("Overlay calendars"));
    OverlaySwitch->setGeometry(18, 4, 190, 30);
    // Set before the signal is connected, so the starting state cannot reach ToggleSidebarOverlay
    // as if the user had clicked.
    OverlaySwitch->SetChecked(FOverlay);
    connect(OverlaySwitch, &TCalendarPaintedControl::OnClick, this, [this] { ToggleSidebarOverlay(); });

    DarkModeSwitch = new TCalendarThemeToggle(SidebarBottomPanel);
    DarkModeSwitch->setObjectName(QStringLiteral("DarkModeSwitch"));
    DarkModeSwitch->SetCaption(QStringLiteral("Dark mode"));
    DarkModeSwitch->setGeometry(18, 43, 190, 30);
    connect(DarkModeSwitch, &TCalendarPaintedControl::OnClick, this, [this] { ToggleSidebarTheme(); });

    SidebarContent = NewPanel(SidebarScrollBox->Client());

    SidebarHeader = NewPanel(SidebarContent);
    SidebarTitleLabel = NewLabel(SidebarHeader, QStringLiteral("ZarvoCalendar"), QRect(18, 12, 190, 25), 13, true);
    NewEventButton = new TMacCalendarSidebarButton(SidebarHeader);
    NewEventButton->setObjectName(QStringLiteral("NewEventButton"));
    NewEventButton->Primary = true;
    NewEventButton->SetCaption(QStringLiteral("New Event"));
    NewEventButton->setAccessibleName(QStringLiteral("New Event"));
    connect(NewEventButton, &TCalendarPaintedControl::OnClick, this,
            [this] { GuardWithMessage(this, QString(), [this] { NewCalendarEvent(); }); });

    MiniPanel = NewPanel(SidebarContent);
    MiniMonthLabel = NewLabel(MiniPanel, QString(), QRect(18, 13, 130, 22), DefaultFontSize, true);
    MiniMonthLabel->setObjectName(QStringLiteral("MiniMonthLabel"));
    // Needs MiniMonthLabel, which is why the caption is filled in here and not where FMiniMonth
    // was first set.
    SetMiniMonth(FMiniMonth);
    // Each row holds the address of a member pointer, so that the loop both builds the button and
    // stores it in its field. Tag is the step in months that a click passes to MiniNavigate.
    const struct {
        TMacCalendarSidebarButton **Button;
        const char *Caption;
        int Left;
        int Tag;
        const char *Hint;
        const char *Name;
    } MiniButtons[] = {{&MiniPrevButton, "<", 150, -1, "Previous month", "MiniPrevButton"},
                       {&MiniNextButton, ">", 182, 1, "Next month", "MiniNextButton"}};
    for (const auto &Entry : MiniButtons) {
        auto *Button = new TMacCalendarSidebarButton(MiniPanel);
        Button->setObjectName(QString::fromLatin1(Entry.Name));
        Button->SetCaption(QString::fromLatin1(Entry.Caption));
        Button->setGeometry(Entry.Left, 7, 28, 27);
        Button->Tag = Entry.Tag;
        Button->setToolTip(QString::fromLatin1(Entry.Hint));
        Button->setAccessibleName(QString::fromLatin1(Entry.Hint));
        // Copied out of the table because the click comes long after the table has gone out of
        // scope; the lambda must not hold a reference to Entry.
        const int Tag = Entry.Tag;
        connect(Button, &TCalendarPaintedControl::OnClick, this,
                [this, Tag] { GuardWithMessage(this, QString(), [this, Tag] { MiniNavigate(Tag); }); });
        *Entry.Button = Button;
    }
    MiniPaintBox = new TCalendarPaintBox(MiniPanel);
    MiniPaintBox->setObjectName(QStringLiteral("MiniPaintBox"));
    MiniPaintBox->setToolTip(QStringLiteral("Select a date"));
    MiniPaintBox->OnPaint = [this](QPainter &Canvas) { PaintMiniCalendar(Canvas); };
    MiniPaintBox->OnMouseDown = [this](QMouseEvent &Event) { MiniCalendarMouseDown(Event); };
    MiniSeparatorLeft = NewPanel(MiniPanel);
    MiniSeparatorRight = NewPanel(MiniPanel);
    MiniExpandButton = new TMiniExpandButton(MiniPanel);
    MiniExpandButton->setObjectName(QStringLiteral("MiniExpandButton"));
    MiniExpandButton->setFont(LatoFont(12));
    connect(MiniExpandButton, &TCalendarPaintedControl::OnClick, this,
            [this] { GuardWithMessage(this, QString(), [this] { ToggleMiniExpanded(); }); });

    CalendarsHeaderPanel = NewPanel(SidebarContent);
    CalendarsLabel = NewLabel(CalendarsHeaderPanel, QStringLiteral("Calendars"), QRect(18, 10, 190, 24), 12, true);

    CalendarListBox = new TCalendarScrollBox(SidebarContent);
    CalendarListBox->setObjectName(QStringLiteral("CalendarListBox"));
    CalendarListBox->setFrameShape(QFrame::NoFrame);
    CalendarListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CalendarListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(SidebarScrollBox, &TCalendarScrollBox::OnResize, this,
            [this] { GuardWithLog("calendar sidebar layout", [this] { ResizeSidebarContent(); }); });
    // The connection above only answers later resizes, so the first layout is asked for directly,
    // once all the parts exist.
    ResizeSidebarContent();
}

void TZarvoCalendarView::BuildToolbar(QWidget *Toolbar)
{
    // The title starts at 190, to the right of the last navigation button, which ends at 173. The
    // width of 500 is provisional: ResizeToolbar replaces it.
    TitleLabel = NewLabel(Toolbar, QString(), QRect(190, 12, 500, 28), 13, true);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    HintLabel = NewLabel(Toolbar, QString(), QRect(22, 48, 440, 22), DefaultFontSize, false);
    HintLabel->setObjectName(QStringLiteral("HintLabel"));
    ShowModeHint();

    const struct {
        QPushButton **Button;
        const char *Caption;
        QRect Bounds;
        int Tag;
        const char *Name;
    } NavButtons[] = {{&TodayButton, "Today", QRect(22, 10, 68, 28), 0, "TodayButton"},
                      {&PrevButton, "<", QRect(99, 10, 34, 28), -1, "PrevButton"},
                      {&NextButton, ">", QRect(139, 10, 34, 28), 1, "NextButton"}};
    for (const auto &Entry : NavButtons) {
        auto *Button = new QPushButton(QString::fromLatin1(Entry.Caption), Toolbar);
        Button->setObjectName(QString::fromLatin1(Entry.Name));
        Button->setGeometry(Entry.Bounds);
        // A copy for the lambda, which outlives the table. Navigate receives 0 from Today and -1
        // or 1 from the arrows.
        const int Tag = Entry.Tag;
        connect(Button, &QPushButton::clicked, this,
                [this, Tag] { GuardWithMessage(this, QString(), [this, Tag] { Navigate(Tag); }); });
        *Entry.Button = Button;
    }

    ViewChoice = new TCalendarViewChoice(Toolbar);
    ViewChoice->setObjectName(QStringLiteral("ViewChoice"));
    // Items are added in the order of the mode values, because the index of the box is used
    // directly as a TCalendarViewMode in ChangeView and RestoreView.
    for (std::int32_t I = 0; I < CalendarViewModeCount; ++I)
        ViewChoice->addItem(Utf8(CalendarViewModeCaption(I)));
    ViewChoice->setGeometry(0, 10, 130, 28);
    ViewChoice->setCurrentIndex(FViewMode);
    // activated: the user's choice only, never a selection made by the program.
    connect(ViewChoice, &QComboBox::activated, this,
            [this] { GuardWithMessage(this, QString(), [this] { ChangeView(); }); });

    ChangeRangeButton = new QPushButton(QStringLiteral("Change range"), Toolbar);
    ChangeRangeButton->setObjectName(QStringLiteral("ChangeRangeButton"));
    ChangeRangeButton->setGeometry(0, 10, 110, 28);
    // Shown only in custom mode. ResizeToolbar asks whether it is hidden, so each change of its
    // visibility has to be followed by a call to that method.
    ChangeRangeButton->hide();
    connect(ChangeRangeButton, &QPushButton::clicked, this,
            [this] { GuardWithMessage(this, QString(), [this] { ChangeCustomRange(); }); });

    // The toolbar is a plain panel without a resize signal of its own, so its resize events are
    // caught in eventFilter. The filter compares with ToolbarPanel, which the constructor sets
    // before it calls this method.
    Toolbar->installEventFilter(this);
    ResizeToolbar();
}

// Builds the scroll box and the paint box inside it and routes painting and mouse events to the
// view's methods. The paint box has no size yet; ResizeCalendar gives it one.
void TZarvoCalendarView::BuildGrid(QWidget *Main)
{
    GridScrollBox = new TCalendarGridScrollBox(Main);
    GridScrollBox->setObjectName(QStringLiteral("GridScrollBox"));
    GridScrollBox->setFrameShape(QFrame::NoFrame);
    GridPaintBox = new TCalendarPaintBox(GridScrollBox->Client());
    GridPaintBox->setObjectName(QStringLiteral("GridPaintBox"));
    GridPaintBox->OnPaint = [this](QPainter &Canvas) { PaintCalendar(Canvas); };
    GridPaintBox->OnMouseDown = [this](QMouseEvent &Event) { CalendarMouseDown(Event); };
    GridPaintBox->OnMouseMove = [this](QMouseEvent &Event) { CalendarMouseMove(Event); };
    GridPaintBox->OnMouseUp = [this](QMouseEvent &Event) { CalendarMouseUp(Event); };
    connect(GridScrollBox, &TCalendarScrollBox::OnResize, this,
            [this] { GuardWithLog("calendar grid layout", [this] { ResizeCalendar(); }); });
}

bool TZarvoCalendarView::eventFilter(QObject *Watched, QEvent *Event)
{
    // Watched application-wide only while an event is held: Escape lets go of it, and the wheel
    // must not scroll the grid away from under the outline.
    if (Dragging && Watched != ToolbarPanel) {
        if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape) {
            CancelDrag();
            // True ends the handling of the key here, so the same Escape does not also reach the
            // focused control.
            return true;
        }
        if (Event->type() == QEvent::Wheel)
            return true;
    }
    if (Watched == ToolbarPanel && Event->type() == QEvent::Resize)
        GuardWithLog("calendar toolbar layout", [this] { ResizeToolbar(); });
    return QWidget::eventFilter(Watched, Event);
}

// ---- Calls in from the host ----------------------------------------------------------------

void TZarvoCalendarView::AttachStore(TZarvoCalendarStore *Store)
{
    // Null is allowed: RefreshWeek then empties the rows and still shows the range.
    FStore = Store;
    RefreshWeek();
}

// Puts back a saved view without emitting OnViewModeChanged, although RefreshWeek still emits
// OnRangeChanged. Date and Days count only for cvCustom; in the other modes the present anchor
// date and day count stay.
void TZarvoCalendarView::RestoreView(TCalendarViewMode Mode, TDateTime Date, std::int32_t Days)
{
    FViewMode = Mode;
    if (Mode == cvCustom) {
        FAnchorDate = Date;
        FCustomDays = Days;
        SetMiniMonth(Date);
    }
    {
        // Keeps the index change from being signalled, since the mode has already been set above.
        const QSignalBlocker Detached(ViewChoice);
        ViewChoice->setCurrentIndex(static_cast<int>(Mode));
    }
    // Before ResizeToolbar, which leaves room for this button only when it is not hidden.
    ChangeRangeButton->setVisible(Mode == cvCustom);
    ResizeToolbar();
    RefreshWeek();
}

// The one place where range, title, rows, panes and hit targets are brought into line with mode,
// anchor and day count. Callers set those three first. A store failure leaves through the
// exception with the rows empty and without OnRangeChanged.
void TZarvoCalendarView::RefreshWeek()
{
    // A held event belongs to the rows about to be replaced, so the drag ends without being
    // applied.
    Dragging = false;
    // The targets of the last paint index the old rows: a press before the next paint hits nothing.
    FEventHits.clear();
    FDateHits.clear();
    CalendarRange(FViewMode, FAnchorDate, FCustomDays, FRangeStart, FRangeEnd);
    TitleLabel->setText(Utf8(CalendarRangeTitle(FViewMode, FRangeStart, FRangeEnd)));
    FPanes.clear();

    if (FStore) {
        TDateTime First = 0, Last = 0;
        // The range to load is worked out from the shown one but kept apart from it;
        // VisibleDateRange reports the loaded one to the host.
        CalendarLoadRange(FViewMode, FRangeStart, FRangeEnd, First, Last);
        // Loaded into locals, so that a store failure leaves no mix of old and new rows.
        FEvents.clear();
        FCalendars.clear();
        TZarvoEvents NewEvents = FStore->EventsForRange(First, Last, true, false);
        TZarvoCalendarInfos NewCalendars = FStore->Calendars();
        if (!FOverlay) {
            // At most three calendars side by side: the ones with the most events stay.
            const TCalendarVisibilities Hide = CalendarsToHide(NewCalendars, NewEvents, 3);
            if (!Hide.empty()) {
                // This changes the visibility in the store and not just in the view. Both lists
                // are then read again, so that flags and events agree with what was hidden; going
                // back to overlay does not show those calendars again here.
                FStore->SetCalendarVisibilities(Hide);
                NewCalendars = FStore->Calendars();
                NewEvents = FStore->EventsForRange(First, Last, true, false);
            }
        }
        // Reached only when each store call has succeeded, so events and calendars come from the
        // same load.
        FEvents = std::move(NewEvents);
        FCalendars = std::move(NewCalendars);
        // Only visible calendars get a pane, in the order in which the store returned them. With
        // none visible FPanes stays empty and PaneCount answers 1.
        for (const TZarvoCalendarInfo &Calendar : FCalendars)
            if (Calendar.Visible)
                FPanes.push_back(Calendar);
    } else {
        FEvents.clear();
        FCalendars.clear();
    }

    UpdateCalendarList();
    MiniPaintBox->update();
    ShowModeHint();
    // Has to follow the load, because the height of the grid is worked out from the number of
    // events among other things.
    ResizeCalendar();
    InvalidateCalendarGrid();
    // Emitted last, so that a directly connected slot finds the new range, rows and layout in
    // place.
    emit OnRangeChanged(this);
}

void TZarvoCalendarView::VisibleDateRange(TDateTime &First, TDateTime &Last) const
{
    CalendarLoadRange(FViewMode, FRangeStart, FRangeEnd, First, Last);
}

// A status text takes the place of the mode hint until an empty one is set, which brings the hint
// back.
void TZarvoCalendarView::SetConnectionStatus(const std::string &Text)
{
    FConnectionStatus = Text;
    ShowModeHint();
}

void TZarvoCalendarView::ShowModeHint()
{
    const QString Text =
        FConnectionStatus.empty() ? Utf8(CalendarModeHint(FViewMode, FCustomDays)) : Utf8(FConnectionStatus);
    HintLabel->setText(Text);
    // The label has a fixed width, so the tip repeats the text for the case where it does not fit.
    // It goes through PlainToolTip because the label's plain text setting does not cover its tip.
    HintLabel->setToolTip(PlainToolTip(Text));
}

// Changes the layout of the panes as one step: if the reload throws, the flag and the switch go
// back to the old value and the exception goes on to the caller.
void TZarvoCalendarView::SetOverlay(bool Value)
{
    const bool Old = FOverlay;
    // Set before the reload because RefreshWeek and PaneCount both read it. Leaving overlay may
    // hide calendars in the store, so a plain repaint would not be enough while a store is
    // attached.
    FOverlay = Value;
    Dragging = false;
    try {
        if (FStore) {
            RefreshWeek();
        } else {
            ResizeCalendar();
            InvalidateCalendarGrid();
        }
    } catch (...) {
        FOverlay = Old;
        SetOverlaySwitch(Old);
        throw;
    }
    // Needed when the host makes the call, as the switch has not been clicked then; after a click
    // it already has this value.
    SetOverlaySwitch(FOverlay);
}

void TZarvoCalendarView::SetOverlaySwitch(bool Value)
{
    // With signals blocked, setting the switch cannot run ToggleSidebarOverlay and lead back into
    // SetOverlay.
    const QSignalBlocker Detached(OverlaySwitch);
    OverlaySwitch->SetChecked(Value);
}

// Applies the palette to the controls and keeps it in FPalette for painting. It does not emit
// OnDarkModeChanged, so a host that restores the setting is not told of its own change;
// ToggleSidebarTheme emits it for the user's click.
void TZarvoCalendarView::SetDarkMode(bool Dark)
{
    FDarkMode = Dark;
    FPalette = CalendarViewPalette(Dark);
    const TCalendarViewPalette &P = FPalette;

    SetControlColors(this, P.BackgroundColor, P.TextColor);
    SetControlColors(MainPanel, P.BackgroundColor, P.TextColor);
    // The list type is spelled out because the pointers are of different classes, from which no
    // common element type could be deduced.
    for (QWidget *Control : std::initializer_list<QWidget *>{SidebarPanel, SidebarBottomPanel, SidebarScrollBox,
                                                             SidebarContent, SidebarHeader, MiniPanel,
                                                             CalendarsHeaderPanel, CalendarListBox, OverlaySwitch,
                                                             DarkModeSwitch, MiniExpandButton})
        SetControlColors(Control, P.SidebarColor, P.TextColor);
    for (QWidget *Label : std::initializer_list<QWidget *>{SidebarTitleLabel, MiniMonthLabel, CalendarsLabel,
                                                           MiniPrevButton, MiniNextButton})
        SetTextColor(Label, P.TextColor);
    // Text and background get the same colour, as the separators are thin panels that only show a
    // line.
    SetControlColors(MiniSeparatorLeft, P.MutedColor, P.MutedColor);
    SetControlColors(MiniSeparatorRight, P.MutedColor, P.MutedColor);
    MiniExpandButton->SetTextColor(P.MutedColor);
    {
        const QSignalBlocker Detached(DarkModeSwitch);
        DarkModeSwitch->SetChecked(Dark);
    }
    OverlaySwitch->SetDarkMode(Dark);
    DarkModeSwitch->SetDarkMode(Dark);
    SidebarScrollBox->SetDarkMode(Dark);
    CalendarListBox->SetDarkMode(Dark);
    GridScrollBox->SetDarkMode(Dark);
    for (std::size_t I = 0; I < CheckBoxes.size(); ++I) {
        TCalendarCheckBox *Box = CheckBoxes[I];
        // The list may hold empty places, and these are skipped without shifting the index that
        // ties a box to its calendar.
        if (!Box)
            continue;
        SetControlColors(Box, P.SidebarColor, P.TextColor);
        // The list of boxes can be longer than FCalendars, for instance after the rows were
        // cleared, so the index is checked before the colour is read.
        const std::string Color = I < FCalendars.size() ? FCalendars[I].Color : std::string();
        Box->SetCalendarColors(ParseCalendarColor(Color), P.SidebarColor, P.TextColor);
    }
    for (TMacCalendarSidebarButton *Button : {NewEventButton, MiniPrevButton, MiniNextButton})
        Button->SetTheme(P.SidebarColor, P.TextColor, Dark);

    SetControlColors(ToolbarPanel, P.BackgroundColor, P.TextColor);
    for (QPushButton *Button : {TodayButton, PrevButton, NextButton, ChangeRangeButton})
        SetControlColors(Button, P.ButtonColor, P.TextColor);
    SetControlColors(ViewChoice, P.ButtonColor, P.TextColor);
    ViewChoice->SetDarkMode(Dark);
    SetControlColors(GridScrollBox, P.BackgroundColor, P.TextColor);
    SetTextColor(TitleLabel, P.TextColor);
    SetTextColor(HintLabel, P.MutedColor);

    // The mini month and the grid are painted by the view itself, so they show new colours only
    // after a repaint.
    MiniPaintBox->update();
    InvalidateCalendarGrid();
}

// ---- The view's own handlers ---------------------------------------------------------------

void TZarvoCalendarView::Navigate(std::int32_t Tag)
{
    // The size of a step depends on the mode and, for a custom range, on the day count, so both go
    // along with Tag. The mini month is set before RefreshWeek, which repaints it.
    FAnchorDate = MoveCalendarAnchor(FViewMode, FAnchorDate, FCustomDays, Tag);
    SetMiniMonth(FAnchorDate);
    RefreshWeek();
}

// Changes the month and its caption only. The caller has to see to the repaint of MiniPaintBox, as
// RefreshWeek does.
void TZarvoCalendarView::SetMiniMonth(TDateTime Date)
{
    FMiniMonth = FirstOfMonth(Date);
    MiniMonthLabel->setText(Utf8(FormatDateTime("mmmm yyyy", FMiniMonth)));
}

void TZarvoCalendarView::ChangeView()
{
    const int Index = ViewChoice->currentIndex();
    // A combo box without a selection reports -1, which must not be cast to a mode.
    if (Index < 0 || Index >= CalendarViewModeCount)
        return;
    // The dialog comes before FViewMode is changed. On cancel the old mode is therefore still
    // there to set the box back to, and nothing else has to be undone.
    if (Index == cvCustom && !ChooseCustomRange()) {
        const QSignalBlocker Detached(ViewChoice);
        ViewChoice->setCurrentIndex(FViewMode);
        return;
    }
    FViewMode = static_cast<TCalendarViewMode>(Index);
    // At this point the mode, and for cvCustom the anchor and day count, are new, but FRangeStart
    // and FRangeEnd are still the old ones. A slot that needs the range should wait for
    // OnRangeChanged, which RefreshWeek emits.
    emit OnViewModeChanged(this);
    ChangeRangeButton->setVisible(FViewMode == cvCustom);
    ResizeToolbar();
    RefreshWeek();
}

void TZarvoCalendarView::ChangeCustomRange()
{
    if (!ChooseCustomRange())
        return;
    // The mode itself stays the same here; the signal tells the host that the dates behind it have
    // changed.
    emit OnViewModeChanged(this);
    RefreshWeek();
}

// Asks for a start and an end date in a modal dialog. FAnchorDate and FCustomDays are written
// together and only when the input is accepted, so false means that both are as before. Reloading
// is left to the caller.
bool TZarvoCalendarView::ChooseCustomRange()
{
    QDialog Dialog(this);
    Dialog.setObjectName(QStringLiteral("CustomRangeDialog"));
    Dialog.setWindowTitle(QStringLiteral("Custom date range"));
    Dialog.setFont(LatoFont(DefaultFontSize));
    Dialog.setFixedSize(360, 190);
    // Centres the dialog by moving back half of its fixed 360 by 190. Without a primary screen the
    // placing is left to the system.
    if (const QScreen *Screen = QGuiApplication::primaryScreen())
        Dialog.move(Screen->availableGeometry().center() - QPoint(180, 95));

    NewLabel(&Dialog, QStringLiteral("Start date (YYYY-MM-DD)"), QRect(20, 18, 300, 20), DefaultFontSize, false);
    auto *StartEdit = new QLineEdit(Utf8(FormatDateTime("yyyy-mm-dd", FAnchorDate)), &Dialog);
    StartEdit->setObjectName(QStringLiteral("StartEdit"));
    StartEdit->setGeometry(20, 40, 145, 28);
    NewLabel(&Dialog, QStringLiteral("End date, inclusive (YYYY-MM-DD)"), QRect(20, 75, 300, 20), DefaultFontSize,
             false);
    // The end date is inclusive, hence the minus one: a range of 7 days from the 2nd is offered as
    // the 2nd to the 8th.
    auto *EndEdit = new QLineEdit(Utf8(FormatDateTime("yyyy-mm-dd", FAnchorDate + FCustomDays - 1)), &Dialog);
    EndEdit->setObjectName(QStringLiteral("EndEdit"));
    EndEdit->setGeometry(20, 98, 145, 28);
    auto *OkButton = new QPushButton(QStringLiteral("OK"), &Dialog);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setGeometry(180, 138, 75, 30);
    OkButton->setDefault(true);
    auto *CancelButton = new QPushButton(QStringLiteral("Cancel"), &Dialog);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(265, 138, 75, 30);
    connect(OkButton, &QPushButton::clicked, &Dialog, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, &Dialog, &QDialog::reject);

    // After refused input the same dialog opens again, with the typed text still in its fields;
    // only valid dates or a cancel end the loop.
    while (Dialog.exec() == QDialog::Accepted) {
        TDateTime Start = 0;
        std::int32_t Days = 0;
        if (ParseCustomRange(StartEdit->text().toStdString(), EndEdit->text().toStdString(), Start, Days)) {
            FAnchorDate = Start;
            FCustomDays = Days;
            return true;
        }
        ShowCalendarMessage(&Dialog, QString::fromUtf8(CustomRangeRefusedMessage));
    }
    return false;
}

void TZarvoCalendarView::ToggleSidebarOverlay()
{
    // Two separate guards: the signal is sent only when the first one returns true, and an error
    // raised by the host's slot is not reported with the text about changing the overlay.
    if (GuardWithMessage(this, QStringLiteral("Unable to change calendar overlay: "),
                         [this] { SetOverlay(OverlaySwitch->Checked); }))
        GuardWithMessage(this, QString(), [this] { emit OnOverlayChanged(this); });
}

void TZarvoCalendarView::ToggleSidebarTheme()
{
    GuardWithMessage(this, QString(), [this] {
        // The switch has already taken its new state when the click arrives, so Checked is the
        // wanted theme and not the old one.
        SetDarkMode(DarkModeSwitch->Checked);
        emit OnDarkModeChanged(this);
    });
}

void TZarvoCalendarView::NewCalendarEvent()
{
    OpenNewEvent();
}

void TZarvoCalendarView::UpdateClock()
{
    const TDateTime Current = Now();
    const TDateTime Today = DateOf(Current);
    const std::int32_t Minute = MinuteOfDay(Current);
    if (Today == ClockDate && Minute == ClockMinute)
        return;
    // The mini month shows whole days, so it is repainted only at a change of date, whereas the
    // grid is repainted at each new minute. The comparison has to come before ClockDate is
    // overwritten.
    if (Today != ClockDate)
        MiniPaintBox->update();
    ClockDate = Today;
    ClockMinute = Minute;
    InvalidateCalendarGrid();
}

// Fits the paint box to the scroll box. The order matters: first the scroll bar policies, which
// decide how much room is left, then the measuring, then the new size, and the scroll range last.
void TZarvoCalendarView::ResizeCalendar()
{
    if (!GridPaintBox || !GridScrollBox)
        return;
    GridScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (FViewMode == cvMonth) {
        GridScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Month mode shows no vertical bar, so an offset left over from another mode would leave
        // the top of the grid out of reach.
        GridScrollBox->verticalScrollBar()->setValue(0);
    } else {
        // A bar that is there at all times keeps the width independent of the height; otherwise a
        // growing grid could bring up the bar and change the width again.
        GridScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    const int Width = GridScrollBox->ClientWidth();
    const int Height = CalendarGridHeight(FViewMode, FCustomDays, FEvents.size(), GridScrollBox->ClientHeight());
    if (GridPaintBox->width() != Width || GridPaintBox->height() != Height)
        GridPaintBox->setGeometry(0, 0, Width, Height);
    GridScrollBox->UpdateScrollRange();
}

void TZarvoCalendarView::ResizeToolbar()
{
    if (!ToolbarPanel || !ViewChoice || !ChangeRangeButton || !TitleLabel)
        return;
    // From right to left: on a toolbar 1000 wide the view box stands at 852, the range button at
    // 734, and the title gets 734 - 190 - 10 = 534 pixels, or 652 while the button is hidden.
    ViewChoice->move(ToolbarPanel->width() - ViewChoice->width() - 18, 10);
    ChangeRangeButton->move(ViewChoice->x() - ChangeRangeButton->width() - 8, 10);
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // window is not yet shown, and the title would then run under the button.
    const int Right = ChangeRangeButton->isHidden() ? ViewChoice->x() : ChangeRangeButton->x();
    // On a narrow toolbar the difference turns negative, so the width stops at 0.
    TitleLabel->resize(std::max(0, Right - TitleLabel->x() - 10), TitleLabel->height());
}

// ---- Geometry ------------------------------------------------------------------------------

std::int32_t TZarvoCalendarView::PaneCount() const
{
    // At least 1 in each case, which PaneWidth relies on for its division. In overlay mode all the
    // visible calendars share the one pane.
    if (FOverlay || FPanes.empty())
        return 1;
    return static_cast<std::int32_t>(FPanes.size());
}

std::int32_t TZarvoCalendarView::PaneWidth() const
{
    // Rounded down: 1000 pixels with three panes give 333 each, and one pixel at the right belongs
    // to no pane.
    return GridPaintBox ? GridPaintBox->width() / PaneCount() : 0;
}

std::int32_t TZarvoCalendarView::TimeColumnWidth() const
{
    // Narrow panes keep two thirds of their width for the days: a pane of 150 gets a time column
    // of 50, and from 210 upwards it stays at 70.
    return std::min(PaneWidth() / 3, 70);
}

bool TZarvoCalendarView::IsTimeGrid() const
{
    // Depends on the day count as well as the mode, because a custom range may or may not be shown
    // as a time grid.
    return IsTimeGridMode(FViewMode, FCustomDays);
}

std::int32_t TZarvoCalendarView::TimeGridDays() const
{
    // Taken from the range that RefreshWeek last worked out, so after a change of mode or anchor
    // it is right only once that method has run.
    return TimeGridDayCount(FRangeStart, FRangeEnd);
}

void TZarvoCalendarView::InvalidateCalendarGrid()
{
    // Only schedules a paint. Several calls during one refresh are merged by Qt, so callers need
    // not avoid repeating it.
    if (GridPaintBox)
        GridPaintBox->update();
}
