// The main window's sidebar: placing the service, calendar and fixed buttons for the bar's
// position and thickness, resizing with the grip, reordering by dragging a button, the two
// palettes, and the entries of the application menu's Services submenu. The buttons themselves
// are in uSidebarButton, the geometry in uSidebarLayout, the drag in uSidebarDrag.

#include "uContainer.h"

#include "uAlignLayout.h"
#include "uAppTheme.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uWorkspaceActionButton.h"
#include "uSidebarButton.h"
#include "uSettingsPositionChoice.h"
#include "uSidebarDrag.h"
#include "uSidebarLayout.h"
#include "uMacAppMenu.h"
#include "uMacSettingsAppearance.h"
#include "uMacStatusMenu.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>

namespace
{
// Qt's widgets draw their text from different palette roles, so the same colour goes into all
// three. Starting from the control's own palette leaves its other roles as they were.
void SetTextColor(QWidget *Control, const QColor &Color)
{
    QPalette Palette = Control->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Palette.setColor(QPalette::Text, Color);
    Palette.setColor(QPalette::ButtonText, Color);
    Control->setPalette(Palette);
}

// Hands the grip's mouse to the window's resize handlers.
class TResizeGripFilter : public QObject
{
public:
    // The form is the filter's QObject parent and deletes it, so the filter needs no owner of its
    // own.
    explicit TResizeGripFilter(TContainerForm *Form) : QObject(Form), FForm(Form) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // The three mouse events are consumed by returning true, so the grip's own handling does
        // not see them. Moves are passed on whether or not a resize is under way;
        // SidebarResizeMove sorts that out through Resizing.
        switch (Event->type()) {
        case QEvent::MouseButtonPress: {
            auto *Mouse = static_cast<QMouseEvent *>(Event);
            FForm->SidebarResizeDown(Mouse->button(), Mouse->position().toPoint());
            return true;
        }
        case QEvent::MouseMove:
            FForm->SidebarResizeMove(static_cast<QMouseEvent *>(Event)->position().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton)
                FForm->SidebarResizeUp();
            return true;
        default:
            return QObject::eventFilter(Watched, Event);
        }
    }

private:
    TContainerForm *FForm;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Layout

void TContainerForm::PositionServices()
{
    const int Cross =
        SidebarCrossOffset(BarPosition, SidebarWidth, SidebarPanel->size(), SidebarScrollBox->pos());
    // Slots may have no button. The flags tell the placement which ones do, and the loop below
    // relies on getting back only indexes whose button exists, since it does not test the pointer.
    std::vector<bool> HasButton(SidebarButtons.size());
    for (std::size_t i = 0; i < SidebarButtons.size(); ++i)
        HasButton[i] = SidebarButtons[i] != nullptr;
    const TSidebarPlacement Placement =
        PlaceSidebarServices(BarPosition, SidebarWidth, Cross, Order, HasButton, HibernatedFlags);
    for (const TSidebarPlace &Place : Placement.Services) {
        TSidebarButton *Button = SidebarButtons[Place.Index];
        Button->setVisible(Place.Visible);
        if (Place.Visible)
            Button->setGeometry(Place.Bounds);
    }
    // The calendar button takes the next place whether it is shown or not.
    if (CalendarButton)
        CalendarButton->setGeometry(Placement.Calendar);
    // The scroll range reaches past the calendar's place, and the content fills the box across.
    const QRect Last = Placement.Calendar;
    // QRect::right() and bottom() are the last pixel inside, so 1 is added to get a size: a place
    // from 0 with width 60 has right() 59 and needs 60. Along the bar, 4 more pixels are left
    // after the calendar's place.
    const QSize Viewport = SidebarScrollBox->viewport()->size();
    if (BarIsVertical(BarPosition))
        SidebarContent->resize(std::max(Viewport.width(), Last.right() + 1),
                               std::max(Viewport.height(), Last.bottom() + 1 + 4));
    else
        SidebarContent->resize(std::max(Viewport.width(), Last.right() + 1 + 4),
                               std::max(Viewport.height(), Last.bottom() + 1));
    // The menu is built from the same order and flags, so it is refreshed along with the buttons.
    UpdateMacServicesMenu();
}

// Applies SidebarWidth, which is the bar's thickness: a width when the bar stands at the side, a
// height when it lies at the top or bottom. The steps run from the outside in, panels first, then
// the fixed buttons, then the services.
void TContainerForm::ResizeSidebar()
{
    const int Length = SidebarBottomPanelLength(SidebarWidth);
    if (BarIsVertical(BarPosition)) {
        SetDockedSize(SidebarPanel, SidebarWidth, SidebarPanel->height());
        SetDockedSize(SidebarBottomPanel, SidebarBottomPanel->width(), Length);
        SetAlign(SidebarBottomPanel, alBottom);
    } else {
        SetDockedSize(SidebarPanel, SidebarPanel->width(), SidebarWidth);
        SetDockedSize(SidebarBottomPanel, Length, SidebarBottomPanel->height());
        SetAlign(SidebarBottomPanel, alRight);
    }
    // The bounds below are read from the laid-out panels.
    if (QWidget *Central = centralWidget(); Central && Central->layout())
        Central->layout()->activate();
    // Qt would otherwise run the layouts later, and the sizes and positions read next would still
    // be the old ones. The central layout goes first because it decides the size of the panel laid
    // out here.
    SidebarPanel->layout()->activate();
    const int Cross =
        SidebarCrossOffset(BarPosition, SidebarWidth, SidebarPanel->size(), SidebarBottomPanel->pos());
    const TSidebarFixedBounds Fixed = SidebarFixedButtonBounds(BarPosition, SidebarWidth, Cross);
    HibernatedButton->setGeometry(Fixed.Hibernated);
    MuteButton->setGeometry(Fixed.Mute);
    AddButton->setGeometry(Fixed.Add);
    SettingsButton->setGeometry(Fixed.Settings);
    // This comes last because it reads the scroll box's position and viewport, which the layout
    // above has just settled.
    PositionServices();
}

void TContainerForm::ApplyBarPosition()
{
    // Both tables are indexed by the position: 0 left, 1 right, 2 top, 3 bottom. The grip takes
    // the opposite edge, the one facing the pages, so position 0 docks the bar left with the grip
    // on its right. The clamp keeps the index inside the tables.
    static const TAlign SidebarAligns[] = {alLeft, alRight, alTop, alBottom};
    static const TAlign GripAligns[] = {alRight, alLeft, alBottom, alTop};
    const int Position = std::clamp(BarPosition, 0, 3);
    SetAlign(SidebarPanel, SidebarAligns[Position]);
    SetAlign(ResizeGrip, GripAligns[Position]);
    const bool Vertical = BarIsVertical(Position);
    if (Vertical) {
        SetDockedSize(ResizeGrip, 7, ResizeGrip->height());
        ResizeGrip->setCursor(Qt::SplitHCursor);
    } else {
        SetDockedSize(ResizeGrip, ResizeGrip->width(), 7);
        ResizeGrip->setCursor(Qt::SplitVCursor);
    }
    // Only the scroll bar along the bar.
    SidebarScrollBox->setHorizontalScrollBarPolicy(Vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    SidebarScrollBox->setVerticalScrollBarPolicy(Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    ResizeSidebar();
}

void TContainerForm::ChangeBarPosition(int ItemIndex)
{
    // Anything outside 0 to 3, such as the -1 a combo box gives for no selection, becomes 0, so
    // the saved setting stays in range.
    BarPosition = ItemIndex >= 0 && ItemIndex <= 3 ? ItemIndex : 0;
    ApplyBarPosition();
    TIniFile Ini = OpenSettings();
    WriteSidebarPosition(Ini, BarPosition);
}

// ---------------------------------------------------------------------------------------------
// Palettes

void TContainerForm::ApplySidebarTheme()
{
    AppDarkMode = DarkMode;
    const QColor Color = SidebarColor(DarkMode);
    // Some of these widgets may not exist yet, so null entries are skipped. The viewport is
    // coloured apart from its scroll box because it is a widget of its own.
    for (QWidget *Control :
         {SidebarPanel, ResizeGrip, SidebarBottomPanel, static_cast<QWidget *>(SidebarScrollBox),
          SidebarScrollBox ? SidebarScrollBox->viewport() : nullptr, SidebarContent, WorkspacePanel,
          SidePanelSpacer})
        if (Control)
            SetBackground(Control, Color);
    if (WorkspaceToolbar) {
        WorkspaceToolbar->Color = Color;
        WorkspaceToolbar->update();
    }
    for (QWidget *Control : std::initializer_list<QWidget *>{WorkspacePanel, TasksButton, DownloadsButton,
                                                              AgendaButton, static_cast<QWidget *>(PositionChoice)})
        if (Control)
            Control->update();
    ApplySettingsColors();
    // findChildren searches all levels here, so buttons nested deeper in the content are repainted
    // too.
    for (QWidget *Box : {SidebarContent, SidebarBottomPanel})
        if (Box)
            for (QWidget *Control : Box->findChildren<QWidget *>())
                Control->update();
    SidebarPanel->update();
}

void TContainerForm::ApplySettingsColors()
{
    if (!SettingsSheet)
        return;
    // The standard controls' light or dark look; the colours below are our own.
    SetMacSettingsAppearance(SettingsSheet, DarkMode);
    const TSettingsPalette Palette = SettingsPalette(DarkMode);
    // Walks the sheet's widget tree and colours each control by its class. It is a std::function
    // because the lambda has to call itself by name. InNavigation is handed down by value, so it
    // holds for everything below the navigation panel and does not leak to that panel's siblings.
    std::function<void(QWidget *, bool)> Apply = [&](QWidget *Parent, bool InNavigation) {
        for (QWidget *Control : Parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            bool ChildInNavigation = InNavigation;
            if (auto *Choice = qobject_cast<TCalendarViewChoice *>(Control))
                Choice->SetDarkMode(DarkMode);
            else if (qobject_cast<QAbstractScrollArea *>(Control))
                SetBackground(Control, Palette.Background);
            else if (auto *Label = qobject_cast<QLabel *>(Control))
                SetTextColor(Label, InNavigation && Label->text() != QLatin1String("Settings")
                                        ? Palette.Link
                                        : Palette.Text);
            else if (qobject_cast<QCheckBox *>(Control) || qobject_cast<QRadioButton *>(Control))
                SetTextColor(Control, Palette.Text);
            else if (qobject_cast<QGroupBox *>(Control)) {
                SetTextColor(Control, Palette.Text);
                SetBackground(Control, Palette.Background);
            } else if (Control->metaObject() == &QWidget::staticMetaObject) {
                // A plain panel (also a scroll box's viewport and content).
                if (Control->objectName() == QLatin1String("SettingsNavigation")) {
                    SetBackground(Control, Palette.Navigation);
                    ChildInNavigation = true;
                } else if (AccountSettingsBox && Control->parentWidget() == AccountSettingsBox->widget())
                    SetBackground(Control, Palette.Field);
                else
                    SetBackground(Control, Palette.Background);
            }
            Control->update();
            // A drop-down's list belongs to it and took its colours from its dark mode.
            if (!Control->children().isEmpty() && !qobject_cast<QComboBox *>(Control))
                Apply(Control, ChildInNavigation);
        }
    };
    // The walk starts with the children, so the sheet itself is coloured here.
    SetBackground(SettingsSheet, Palette.Background);
    Apply(SettingsSheet, false);
}

// ---------------------------------------------------------------------------------------------
// Resizing with the grip

void TContainerForm::SidebarResizeDown(Qt::MouseButton Button, QPoint Pos)
{
    if (Button != Qt::LeftButton)
        return;
    Resizing = true;
    // The start is kept in the grip's own coordinates, and only the one along which the bar grows
    // matters.
    ResizeStart = SidebarGripCoordinate(BarPosition, Pos);
}

// ResizeStart is not updated during the drag, because the grip moves with the edge of the bar. If
// a move from 3 to 8 widens a left bar by 5, the grip follows by 5 and the mouse reads 3 again, so
// the next move counts only what is new.
void TContainerForm::SidebarResizeMove(QPoint Pos)
{
    if (!Resizing)
        return;
    const int Width =
        ResizedSidebarWidth(BarPosition, SidebarWidth, ResizeStart, SidebarGripCoordinate(BarPosition, Pos));
    if (Width == SidebarWidth)
        return;
    SidebarWidth = Width;
    ResizeSidebar();
}

void TContainerForm::SidebarResizeUp()
{
    if (!Resizing)
        return;
    // The flag is cleared before the settings are written, so a failed write still ends the
    // resize. The width is saved once on release, not at each move.
    Resizing = false;
    Guarded([this] {
        TIniFile Ini = OpenSettings();
        WriteSidebarWidth(Ini, SidebarWidth);
    });
}

// ---------------------------------------------------------------------------------------------
// Reordering by dragging

TSidebarDragController *TContainerForm::SidebarDragController()
{
    if (SidebarDrag)
        return SidebarDrag;
    SidebarDrag = new TSidebarDragController(this);
    SidebarDrag->OnStartDrag = [this](QWidget *Source) { Guarded([&] { ServiceStartDrag(Source); }); };
    SidebarDrag->OnDragOver = [this](QWidget *Sender, QWidget *Source, QPoint Pos) {
        // The answer starts as a refusal and changes only if ServiceDragOver runs to its end.
        bool Accept = false;
        Guarded([&] { Accept = ServiceDragOver(Sender, Source, Pos); });
        return Accept;
    };
    SidebarDrag->OnDragDrop = [this](QWidget *Sender, QWidget *Source, QPoint Pos) {
        Guarded([&] { ServiceDragDrop(Sender, Source, Pos); });
    };
    SidebarDrag->OnEndDrag = [this](QWidget *Source) { Guarded([&] { ServiceEndDrag(Source); }); };
    return SidebarDrag;
}

// A service button is both source and target, since a dragged one passes over its neighbours.
void TContainerForm::AttachServiceDrag(TSidebarButton *Button)
{
    SidebarDragController()->AddSource(Button);
    SidebarDragController()->AddTarget(Button);
}

void TContainerForm::InstallSidebarHandlers()
{
    SidebarDragController()->AddTarget(SidebarPanel);
    // The viewport and the content cover the scroll box, so they are named as part of this target;
    // otherwise the space between and after the buttons would not count.
    SidebarDragController()->AddTarget(SidebarScrollBox, {SidebarScrollBox->viewport(), SidebarContent});
    ResizeGrip->installEventFilter(new TResizeGripFilter(this));
}

int TContainerForm::ServiceButtonIndex(const QWidget *Widget) const
{
    // Empty slots are passed over, so a null Widget does not match one of them and gives -1. The
    // drag handlers take -1 to mean that the source is no service button.
    for (std::size_t i = 0; i < SidebarButtons.size(); ++i)
        if (SidebarButtons[i] && SidebarButtons[i] == Widget)
            return static_cast<int>(i);
    return -1;
}

void TContainerForm::ServiceStartDrag(QWidget *Source)
{
    // The move changes Order while the mouse is still dragging, so ServiceEndDrag needs this copy
    // to undo it.
    DragOriginalOrder = Order;
    Dragging = true;
}

void TContainerForm::MoveDraggedService(QWidget *Sender, int Dragged, QPoint Pos)
{
    // The mouse's place along the bar, counted in the scroll box's content, where the buttons
    // are placed (so a scrolled bar still drops where the mouse is).
    const QPoint InContent = SidebarContent->mapFromGlobal(Sender->mapToGlobal(Pos));
    const int Coordinate = BarIsVertical(BarPosition) ? InContent.y() : InContent.x();
    // The slot is counted among the buttons on screen, while Order also holds the hibernated
    // services, so it is translated into a position in Order before the move.
    const int Target =
        VisibleOrderPosition(Order, HibernatedFlags, SidebarDragSlot(Coordinate, SidebarWidth));
    MoveService(Order, Dragged, Target);
    PositionServices();
}

bool TContainerForm::ServiceDragOver(QWidget *Sender, QWidget *Source, QPoint Pos)
{
    const int Dragged = ServiceButtonIndex(Source);
    if (Dragged < 0)
        return AccountDragOver(Sender, Source, Pos);
    // The bar is rearranged during the drag itself, so the user sees the result before letting go.
    MoveDraggedService(Sender, Dragged, Pos);
    return true;
}

void TContainerForm::ServiceDragDrop(QWidget *Sender, QWidget *Source, QPoint Pos)
{
    const int Dragged = ServiceButtonIndex(Source);
    if (Dragged < 0) {
        AccountDragDrop(Sender, Source, Pos);
        return;
    }
    MoveDraggedService(Sender, Dragged, Pos);
    // Clearing the flag marks the drop as done, so ServiceEndDrag keeps the new order. It comes
    // before the save, so a failed write does not undo the move on screen.
    Dragging = false;
    // Only the order is saved; the service list keeps its order until the next add or remove.
    TIniFile Ini = OpenSettings();
    WriteSidebarOrder(Ini, OrderToString(Order));
}

void TContainerForm::ServiceEndDrag(QWidget *Source)
{
    if (Dragging) {
        // No drop: back to the order from before the drag.
        Order = DragOriginalOrder;
        PositionServices();
        // Account rows are dragged through the same controller, so an abandoned drag has to put
        // them back too.
        PositionAccountRows();
    }
    Dragging = false;
}

// ---------------------------------------------------------------------------------------------
// The application menu

TMacServiceMenuEntries TContainerForm::ServicesMenuEntries() const
{
    // The hints are indexed by service, like the flags, and a slot without a button stays empty.
    // Leaving such slots out would shift the later ones against Order and the flags.
    std::vector<std::optional<std::string>> Hints(SidebarButtons.size());
    for (std::size_t i = 0; i < SidebarButtons.size(); ++i)
        if (SidebarButtons[i])
            Hints[i] = SidebarButtons[i]->Hint();
    return MacServiceMenuEntries(Order, Hints, ActiveFlags, HibernatedFlags);
}

void TContainerForm::CreateAppMenu()
{
    AppMenu = new TMacAppMenu(this);
    AppMenu->OnServiceSelected = [this](std::int32_t Index, bool Hibernated) {
        Guarded([this, Index, Hibernated] { MacServiceSelected(Index, Hibernated); });
    };
    AppMenu->OnSelectCalendar = [this] { Guarded([this] { SelectZarvoCalendar(); }); };
    AppMenu->OnAddService = [this] { Guarded([this] { MacAddService(); }); };
}

void TContainerForm::CreateStatusMenu()
{
    StatusMenu = new TMacStatusMenu(this);
}

void TContainerForm::UpdateMacServicesMenu()
{
    // PositionServices may run before CreateAppMenu; until then there is no menu to fill.
    if (AppMenu)
        AppMenu->SetServices(ServicesMenuEntries(), CalendarEnabled);
}

void TContainerForm::MacServiceSelected(std::int32_t Index, bool Hibernated)
{
    // The index comes from the menu, so it is checked against the present buttons, and an unknown
    // or empty slot is ignored.
    if (Index < 0 || Index >= static_cast<std::int32_t>(SidebarButtons.size()) || !SidebarButtons[Index])
        return;
    // A hibernated service is woken first and then selected like any other.
    if (Hibernated)
        SetHibernated(Index, false);
    SelectService(Index);
}

void TContainerForm::MacAddService()
{
    ShowSettings(AddButton);
}
