/*
 * Draws and drives the calendar view's own controls: captioned check boxes, switches and buttons,
 * colour-coded choices, a scroll box and a paint box that hands its events to its owner. The
 * painted controls share one base, which turns mouse, keyboard and screen-reader input into
 * ActAsClick and then Click; the subclasses add state and drawing. Their checked state is also
 * kept as text, which the accessibility object reads back. The scroll box does not follow its
 * children by itself: UpdateScrollRange has to be called after they change.
 */
#include "uZarvoCalendarViewWidgets.h"

#include "uZarvoCalendarViewColors.h"
#include "uZarvoCalendarViewGuard.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include <algorithm>
#include <mutex>

namespace {

// LCL-style rectangles (left, top, right, bottom; right and bottom exclusive) as the pixel
// area a one-pixel pen outlines: the stroke runs through the centres of the edge pixels.
QRectF OutlineRect(int Left, int Top, int Right, int Bottom)
{
    // For 0, 0, 18, 18 the outline runs from 0.5 to 17.5, so a one-pixel pen covers exactly pixels
    // 0 to 17 and stays within the exclusive edges.
    return QRectF(Left + 0.5, Top + 0.5, Right - Left - 1, Bottom - Top - 1);
}

// A rounded rectangle filled and outlined in one colour; CornerSize is the corner's diameter.
void FillRoundRect(QPainter &Canvas, int Left, int Top, int Right, int Bottom, int CornerSize,
                   const QColor &Color)
{
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(QPen(Color, 1));
    Canvas.setBrush(Color);
    // Capped at half the shorter side. The switch track, 36 by 20 with a corner size of 20, gets a
    // radius of 10 and so fully round ends.
    const qreal Radius = std::min<qreal>(CornerSize / 2.0, std::min(Right - Left, Bottom - Top) / 2.0);
    Canvas.drawRoundedRect(OutlineRect(Left, Top, Right, Bottom), Radius, Radius);
    Canvas.restore();
}

// A polyline through pixel positions: each point is taken at its pixel's centre, as a
// pixel-based canvas draws it.
void DrawPolyline(QPainter &Canvas, const QColor &Color, int Width, std::initializer_list<QPoint> Points)
{
    std::vector<QPointF> Centres;
    for (const QPoint &Point : Points)
        Centres.emplace_back(Point.x() + 0.5, Point.y() + 0.5);
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(QPen(Color, Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawPolyline(Centres.data(), static_cast<int>(Centres.size()));
    Canvas.restore();
}

// Presents a painted control to assistive technology. The role is fixed at construction, while
// name, value and state are read from the control at each query, so nothing here needs updating.
class TCalendarControlAccessible : public QAccessibleWidget {
public:
    explicit TCalendarControlAccessible(TCalendarPaintedControl *Control)
        : QAccessibleWidget(Control, Control->AccessibleKind() == TCalendarPaintedControl::TAccessibleKind::CheckBox
                                         ? QAccessible::CheckBox
                                         : QAccessible::Button)
    {
    }

    // The cast holds because the constructor accepts no other widget type.
    TCalendarPaintedControl *Control() const { return static_cast<TCalendarPaintedControl *>(widget()); }

    QString text(QAccessible::Text Kind) const override
    {
        switch (Kind) {
        case QAccessible::Name:
            // An explicit accessible name wins over the caption. The mini-calendar's expand button
            // depends on this, as it draws an arrow and gets its name from the sidebar layout.
            return Control()->accessibleName().isEmpty() ? Control()->Caption : Control()->accessibleName();
        case QAccessible::Value:
            return Control()->AccessibleValue();
        default:
            return QAccessibleWidget::text(Kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State Result = QAccessibleWidget::state();
        if (Control()->AccessibleKind() == TCalendarPaintedControl::TAccessibleKind::CheckBox) {
            Result.checkable = true;
            // Compares with the exact text that both SetChecked methods store; changing it in one
            // place only would make a checked box report as unchecked.
            Result.checked = Control()->AccessibleValue() == QStringLiteral("Checked");
        }
        return Result;
    }

    QStringList actionNames() const override
    {
        if (Control()->AccessibleKind() == TCalendarPaintedControl::TAccessibleKind::CheckBox)
            return {toggleAction()};
        return {pressAction()};
    }

    void doAction(const QString &ActionName) override
    {
        // Checked here because Click itself still emits OnClick on a disabled control.
        if (!Control()->isEnabled())
            return;
        if (ActionName == toggleAction() || ActionName == pressAction())
            Control()->ActAsClick();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *CalendarAccessibleFactory(const QString &ClassName, QObject *Object)
{
    return CreateCalendarControlAccessible(ClassName, Object);
}

void InstallAccessibleFactory()
{
    // Each control's constructor comes through here, but Qt must get the factory only once per
    // process.
    static std::once_flag Once;
    std::call_once(Once, [] { QAccessible::installFactory(CalendarAccessibleFactory); });
}

// Lets the popup list draw its rows with the choice's own DrawItem. The choice is also the QObject
// parent, so the delegate does not outlive the pointer it holds.
class TEventCalendarChoiceDelegate : public QStyledItemDelegate {
public:
    explicit TEventCalendarChoiceDelegate(TEventCalendarChoice *Choice) : QStyledItemDelegate(Choice), Choice(Choice) {}

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        // A row under the mouse is painted just like the selected one.
        const bool Selected = Option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        Painter->save();
        Choice->DrawItem(*Painter, Index.row(), Option.rect, Selected);
        Painter->restore();
    }

private:
    TEventCalendarChoice *Choice;
};

} // namespace

// The class name is not needed, since qobject_cast also accepts subclasses. Null for any other
// object tells Qt to go on to its other factories.
QAccessibleInterface *CreateCalendarControlAccessible(const QString &ClassName, QObject *Object)
{
    (void)ClassName;
    if (auto *Control = qobject_cast<TCalendarPaintedControl *>(Object))
        return new TCalendarControlAccessible(Control);
    return nullptr;
}

// Sets the roles for windows, input fields and buttons alike, because widget kinds read different
// ones. Without auto-fill, a plain child widget would show its parent's background instead.
void SetControlColors(QWidget *Control, const QColor &Background, const QColor &Text)
{
    QPalette Palette = Control->palette();
    for (QPalette::ColorRole Role : {QPalette::Window, QPalette::Base, QPalette::Button})
        Palette.setColor(Role, Background);
    for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Palette.setColor(Role, Text);
    Control->setPalette(Palette);
    Control->setAutoFillBackground(true);
    Control->update();
}

// ---- TCalendarPaintedControl -------------------------------------------------------------

TCalendarPaintedControl::TCalendarPaintedControl(TAccessibleKind Kind, bool EnterActivates, QWidget *Parent)
    : QWidget(Parent), Kind(Kind), EnterActivates(EnterActivates)
{
    InstallAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background before painting, so each PaintControl must fill the whole
    // rectangle first or old pixels remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Assigned directly, not through SetAccessibleValue, so no change event goes out for a control
    // still under construction.
    if (Kind == TAccessibleKind::CheckBox)
        ValueText = QStringLiteral("Unchecked");
}

void TCalendarPaintedControl::SetCaption(const QString &Value)
{
    // An unchanged caption causes neither a repaint nor a name event to screen readers.
    if (Caption == Value)
        return;
    Caption = Value;
    update();
    QAccessibleEvent Event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&Event);
}

// The check box and the switch flip their state before calling this, so OnClick listeners already
// read the new state.
void TCalendarPaintedControl::Click()
{
    emit OnClick();
}

// The common end of mouse releases, key presses and accessible actions; enabled state is checked
// by those callers, not here.
void TCalendarPaintedControl::ActAsClick()
{
    // The owners' handlers report their own failures; this only keeps anything they let through
    // out of the event loop.
    GuardWithMessage(window(), QString(), [this] { Click(); });
}

// Sends an event on every call, even for an equal value; the SetChecked methods filter out repeats
// beforehand.
void TCalendarPaintedControl::SetAccessibleValue(const QString &Value)
{
    ValueText = Value;
    QAccessibleValueChangeEvent Event(this, Value);
    QAccessible::updateAccessibility(&Event);
}

void TCalendarPaintedControl::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    PaintControl(Canvas);
    // Drawn after PaintControl, whose background fill would otherwise cover the frame.
    if (hasFocus()) {
        QStyleOptionFocusRect Option;
        Option.initFrom(this);
        Option.rect = rect();
        Option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Option, &Canvas, this);
    }
}

void TCalendarPaintedControl::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton) {
        if (focusPolicy() & Qt::ClickFocus)
            setFocus(Qt::MouseFocusReason);
        // Only remembers the press; the click happens at the release, so the user can still back
        // out by moving off the control.
        Pressed = true;
        Event->accept();
        return;
    }
    QWidget::mousePressEvent(Event);
}

void TCalendarPaintedControl::mouseReleaseEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton && Pressed) {
        // Cleared before the click runs and also when the release falls outside, so one press
        // gives at most one click.
        Pressed = false;
        Event->accept();
        if (rect().contains(Event->position().toPoint()) && isEnabled())
            ActAsClick();
        return;
    }
    QWidget::mouseReleaseEvent(Event);
}

void TCalendarPaintedControl::keyPressEvent(QKeyEvent *Event)
{
    const int Key = Event->key();
    // Space works for every kind. Return counts only where EnterActivates is set, which the check
    // box and the switch do not do, so there it passes on to QWidget and can reach the parent.
    const bool Activates =
        Key == Qt::Key_Space || (EnterActivates && (Key == Qt::Key_Return || Key == Qt::Key_Enter));
    if (Activates && isEnabled() && Event->modifiers() == Qt::NoModifier) {
        Event->accept();
        ActAsClick();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TCalendarPaintedControl::DrawCaptionAt(QPainter &Canvas, int X, const QColor &Color)
{
    if (X >= width())
        return;
    const QFontMetrics Metrics(font());
    const int TextHeight = Metrics.height();
    // Centres the line vertically: a height of 30 and a text height of 16 give 7.
    const int Y = (height() - TextHeight) / 2;
    Canvas.save();
    // A caption that is too long is cut at the right edge, without an ellipsis.
    Canvas.setClipRect(QRect(X, 0, width() - X, height()));
    Canvas.setFont(font());
    Canvas.setPen(Color);
    Canvas.drawText(QRect(X, Y, std::max(0, width() - X), TextHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    Caption);
    Canvas.restore();
}

// ---- TCalendarCheckBox -------------------------------------------------------------------

TCalendarCheckBox::TCalendarCheckBox(QWidget *Parent)
    : TCalendarPaintedControl(TAccessibleKind::CheckBox, false, Parent), SwatchColor(DefaultCalendarColor()),
      BackColor(CalendarWhite()), TextColor(CalendarLightTextColor())
{
}

// Emits OnChange for calls from code as well as for clicks, so a listener that sets the box again
// relies on the equality test to end the loop.
void TCalendarCheckBox::SetChecked(bool Value)
{
    if (Checked == Value)
        return;
    Checked = Value;
    SetAccessibleValue(Value ? QStringLiteral("Checked") : QStringLiteral("Unchecked"));
    update();
    emit OnChange();
}

void TCalendarCheckBox::SetCalendarColors(const QColor &Swatch, const QColor &Back, const QColor &Text)
{
    SwatchColor = Swatch;
    BackColor = Back;
    TextColor = Text;
    update();
}

// A click on an enabled box reports twice, OnChange first from SetChecked and then OnClick.
void TCalendarCheckBox::Click()
{
    if (isEnabled())
        SetChecked(!Checked);
    TCalendarPaintedControl::Click();
}

void TCalendarCheckBox::PaintControl(QPainter &Canvas)
{
    Canvas.fillRect(rect(), BackColor);
    // The box is 18 pixels square and centred: at a height of 30, Y0 is 6 and the tick runs
    // through (4, 15), (7, 18) and (14, 11).
    const int Y0 = (height() - 18) / 2;
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(QPen(SwatchColor, 1));
    Canvas.setBrush(Checked ? SwatchColor : BackColor);
    Canvas.drawRoundedRect(OutlineRect(0, Y0, 18, Y0 + 18), 1.5, 1.5);
    Canvas.restore();
    if (Checked)
        DrawPolyline(Canvas, CalendarWhite(), 2, {QPoint(4, Y0 + 9), QPoint(7, Y0 + 12), QPoint(14, Y0 + 5)});
    DrawCaptionAt(Canvas, 29, TextColor);
}

// ---- TCalendarThemeToggle ----------------------------------------------------------------

TCalendarThemeToggle::TCalendarThemeToggle(QWidget *Parent)
    : TCalendarPaintedControl(TAccessibleKind::CheckBox, false, Parent)
{
}

// Unlike the check box, this emits no signal, so setting the switch from code stays silent; a
// user's change is reported through OnClick.
void TCalendarThemeToggle::SetChecked(bool Value)
{
    if (Checked == Value)
        return;
    Checked = Value;
    SetAccessibleValue(Value ? QStringLiteral("Checked") : QStringLiteral("Unchecked"));
    update();
}

void TCalendarThemeToggle::SetDarkMode(bool Dark)
{
    DarkMode = Dark;
    update();
}

void TCalendarThemeToggle::Click()
{
    if (isEnabled())
        SetChecked(!Checked);
    TCalendarPaintedControl::Click();
}

void TCalendarThemeToggle::PaintControl(QPainter &Canvas)
{
    Canvas.fillRect(rect(), palette().color(QPalette::Window));
    const int Y0 = (height() - 20) / 2;
    FillRoundRect(Canvas, 0, Y0, 36, Y0 + 20, 20, Checked ? CalendarPrimaryColor() : CalendarSwitchOffColor());
    // The knob is 16 wide in a track of 36, so 2 and 18 leave a gap of 2 pixels at either end.
    const int X = Checked ? 18 : 2;
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(QPen(CalendarWhite(), 1));
    Canvas.setBrush(CalendarWhite());
    Canvas.drawEllipse(OutlineRect(X, Y0 + 2, X + 16, Y0 + 18));
    Canvas.restore();
    DrawCaptionAt(Canvas, 46, DarkMode ? CalendarDarkTextColor() : CalendarLightTextColor());
}

// ---- TMiniExpandButton -------------------------------------------------------------------

TMiniExpandButton::TMiniExpandButton(QWidget *Parent)
    : TCalendarPaintedControl(TAccessibleKind::Button, true, Parent), TextColor(CalendarLightTextColor())
{
}

void TMiniExpandButton::SetTextColor(const QColor &Color)
{
    TextColor = Color;
    update();
}

void TMiniExpandButton::SetExpanded(bool Value)
{
    if (Expanded == Value)
        return;
    Expanded = Value;
    update();
}

void TMiniExpandButton::PaintControl(QPainter &Canvas)
{
    Canvas.fillRect(rect(), palette().color(QPalette::Window));
    const int Cx = width() / 2;
    const int Cy = height() / 2;
    // Mirrors the arrow vertically: 1 points it down while collapsed, -1 points it up while
    // expanded.
    const int D = Expanded ? -1 : 1;
    DrawPolyline(Canvas, TextColor, 2,
                 {QPoint(Cx - 6, Cy - 2 * D), QPoint(Cx, Cy + 3 * D), QPoint(Cx + 6, Cy - 2 * D)});
}

// ---- TMacCalendarSidebarButton -----------------------------------------------------------

TMacCalendarSidebarButton::TMacCalendarSidebarButton(QWidget *Parent)
    : TCalendarPaintedControl(TAccessibleKind::Button, true, Parent), BackColor(CalendarWhite()),
      TextColor(CalendarLightTextColor())
{
    setCursor(Qt::PointingHandCursor);
}

void TMacCalendarSidebarButton::SetTheme(const QColor &Background, const QColor &Text, bool Dark)
{
    BackColor = Background;
    TextColor = Text;
    DarkMode = Dark;
    update();
}

void TMacCalendarSidebarButton::PaintControl(QPainter &Canvas)
{
    Canvas.fillRect(rect(), BackColor);
    const QColor Face = Primary ? CalendarPrimaryColor() : (DarkMode ? CalendarDarkSecondaryColor() : CalendarWhite());
    FillRoundRect(Canvas, 0, 0, width(), height(), 6, Face);
    // A primary button shows its caption; any other draws only an arrow, so its Caption never
    // appears on screen.
    if (Primary) {
        Canvas.setFont(font());
        Canvas.setPen(CalendarWhite());
        Canvas.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Caption);
        return;
    }
    const int Cx = width() / 2;
    const int Cy = height() / 2;
    // A negative Tag points the arrow left, zero or above points it right. With D = -1 the tip
    // lies at Cx - 3 and both ends at Cx + 2.
    const int D = Tag < 0 ? -1 : 1;
    DrawPolyline(Canvas, TextColor, 2,
                 {QPoint(Cx - 2 * D, Cy - 5), QPoint(Cx + 3 * D, Cy), QPoint(Cx - 2 * D, Cy + 5)});
}

// ---- TCalendarViewChoice -----------------------------------------------------------------

TCalendarViewChoice::TCalendarViewChoice(QWidget *Parent) : QComboBox(Parent)
{
    // Fixed geometry set by the owner: the control never sizes itself to its items.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TCalendarViewChoice::~TCalendarViewChoice() = default;

void TCalendarViewChoice::SetChoiceColors(const QColor &Background, const QColor &Text)
{
    SetControlColors(this, Background, Text);
    // The popup list and the container around it are widgets of their own, so each gets the
    // colours too; otherwise the opened list could keep a frame in the old theme.
    if (QAbstractItemView *List = view()) {
        SetControlColors(List, Background, Text);
        if (QWidget *Container = List->parentWidget())
            SetControlColors(Container, Background, Text);
    }
}

void TCalendarViewChoice::SetDarkMode(bool Dark)
{
    DarkMode = Dark;
    if (Dark)
        SetChoiceColors(CalendarDarkSecondaryColor(), CalendarDarkTextColor());
    else
        SetChoiceColors(CalendarWhite(), CalendarLightTextColor());
    ApplyTheme();
}

void TCalendarViewChoice::showPopup()
{
    // Applied again on each opening, before the popup is shown, so the list doesn't first appear
    // in an outdated look.
    ApplyTheme();
    QComboBox::showPopup();
}

void TCalendarViewChoice::showEvent(QShowEvent *Event)
{
    QComboBox::showEvent(Event);
    ApplyTheme();
}

// ---- TEventCalendarChoice ----------------------------------------------------------------

TEventCalendarChoice::TEventCalendarChoice(QWidget *Parent) : TCalendarViewChoice(Parent)
{
    // setItemDelegate takes no ownership; the delegate is freed through its parent, this choice.
    setItemDelegate(new TEventCalendarChoiceDelegate(this));
}

void TEventCalendarChoice::SetCalendarTheme(bool Dark)
{
    CalendarDarkMode = Dark;
    // Must come before the colours below, since it sets the general dark colours itself and would
    // overwrite CalendarDarkChoiceColor.
    SetDarkMode(Dark);
    if (Dark)
        SetChoiceColors(CalendarDarkChoiceColor(), CalendarDarkTextColor());
    else
        SetChoiceColors(CalendarWhite(), CalendarLightTextColor());
    update();
}

void TEventCalendarChoice::AddCalendar(const QString &Name, const QColor &Color)
{
    // Colors runs parallel to the items, entry for entry, so rows must be added only through here.
    // The colour goes in first because adding the first item can already select it and notify
    // listeners.
    Colors.push_back(Color);
    addItem(Name);
}

void TEventCalendarChoice::DrawItem(QPainter &Canvas, int Index, const QRect &Rect, bool Selected)
{
    QFont ItemFont = font();
    ItemFont.setFamily(QStringLiteral("Lato"));
    Canvas.setFont(ItemFont);
    const QColor Fill = Selected ? (CalendarDarkMode ? CalendarDarkSelectedColor() : CalendarLightSelectedColor())
                                 : palette().color(QPalette::Window);
    Canvas.fillRect(Rect, Fill);
    // The background is filled by now, so a row without an item or a colour comes out blank rather
    // than unpainted.
    if (Index < 0 || Index >= count() || Index >= static_cast<int>(Colors.size()))
        return;
    const int SwatchTop = Rect.top() + (Rect.height() - 16) / 2;
    Canvas.fillRect(QRect(Rect.left() + 8, SwatchTop, 16, 16), Colors[static_cast<std::size_t>(Index)]);
    // This QRect constructor takes inclusive corners: a row from 0 to 199 gives text from 32 to
    // 195, 164 pixels wide. The text starts 8 pixels after the swatch, which covers 8 to 23.
    const QRect TextClip(QPoint(Rect.left() + 32, Rect.top()), QPoint(Rect.right() - 4, Rect.bottom()));
    if (TextClip.width() <= 0)
        return;
    const QFontMetrics Metrics(ItemFont);
    const int TextTop = Rect.top() + (Rect.height() - Metrics.height()) / 2;
    Canvas.save();
    Canvas.setClipRect(TextClip);
    Canvas.setPen(palette().color(QPalette::Text));
    Canvas.drawText(QRect(Rect.left() + 32, TextTop, TextClip.width(), Metrics.height()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, itemText(Index));
    Canvas.restore();
}

// ---- Thin dark-flag controls -------------------------------------------------------------

void TCalendarEventEdit::SetDarkMode(bool Dark)
{
    DarkMode = Dark;
    ApplyTheme();
}

void TCalendarSuggestionList::SetDarkMode(bool Dark)
{
    DarkMode = Dark;
    ApplyTheme();
}

TCalendarScrollBox::TCalendarScrollBox(QWidget *Parent) : QScrollArea(Parent), ClientWidget(new QWidget)
{
    // The content widget's size is set by UpdateScrollRange alone; a resizable one would be
    // stretched by the scroll area instead.
    setWidgetResizable(false);
    setWidget(ClientWidget);
    // Must follow setWidget, which turns this flag on; with it off, the viewport's fill shows
    // through behind the children.
    ClientWidget->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(true);
}

void TCalendarScrollBox::SetDarkMode(bool Dark)
{
    DarkMode = Dark;
    ApplyTheme();
}

int TCalendarScrollBox::ClientWidth() const
{
    // The viewport leaves out the frame and any scroll bar taking up room, so the value shrinks
    // when a bar appears.
    return viewport()->width();
}

int TCalendarScrollBox::ClientHeight() const
{
    return viewport()->height();
}

// Sizes the content widget to reach its outermost children. Call it after placing, adding, hiding
// or removing a child, or the scroll bars keep the former range.
void TCalendarScrollBox::UpdateScrollRange()
{
    int Right = 0;
    int Bottom = 0;
    for (QObject *Child : ClientWidget->children()) {
        auto *Control = qobject_cast<QWidget *>(Child);
        // isHidden is true only for children hidden explicitly, so the range also comes out right
        // before the window is first shown, when nothing is visible yet.
        if (!Control || Control->isHidden())
            continue;
        // QRect::right() is the last pixel inside, so a child at 0 with width 100 gives 99 and
        // needs the 1 added.
        Right = std::max(Right, Control->geometry().right() + 1);
        Bottom = std::max(Bottom, Control->geometry().bottom() + 1);
    }
    // Never smaller than the viewport, so short content still covers the whole visible area.
    const QSize Size(std::max(Right, ClientWidth()), std::max(Bottom, ClientHeight()));
    if (ClientWidget->size() != Size)
        ClientWidget->resize(Size);
}

void TCalendarScrollBox::resizeEvent(QResizeEvent *Event)
{
    QScrollArea::resizeEvent(Event);
    // Sent after the base class has laid out the viewport, so listeners read the new ClientWidth.
    // The scroll range is not updated here.
    emit OnResize();
}

// ---- TCalendarPaintBox -------------------------------------------------------------------

TCalendarPaintBox::TCalendarPaintBox(QWidget *Parent) : QWidget(Parent)
{
    // Without tracking, moves would arrive only while a button is held, and the hand cursor over
    // events and dates could not follow the pointer.
    setMouseTracking(true);
    // The OnPaint handler has to cover the whole exposed area, as Qt does not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCalendarPaintBox::paintEvent(QPaintEvent *Event)
{
    QPainter Canvas(this);
    // The owner reads the clip to draw only the exposed part.
    Canvas.setClipRect(Event->rect());
    // Failures go to the log here, not to a message as in the mouse handlers: a dialog opened
    // while painting could set off further paints.
    if (OnPaint)
        GuardWithLog("calendar painting", [&] { OnPaint(Canvas); });
}

void TCalendarPaintBox::mousePressEvent(QMouseEvent *Event)
{
    // The base class is not called, so the press stays accepted and does not travel on to the
    // parent, even with no handler set. The event is lent by reference and must not be kept after
    // the call.
    if (OnMouseDown)
        GuardWithMessage(window(), QString(), [&] { OnMouseDown(*Event); });
}

void TCalendarPaintBox::mouseMoveEvent(QMouseEvent *Event)
{
    if (OnMouseMove)
        GuardWithMessage(window(), QString(), [&] { OnMouseMove(*Event); });
}

void TCalendarPaintBox::mouseReleaseEvent(QMouseEvent *Event)
{
    // Qt sends the release to the box that took the press, so the position may lie outside this
    // widget and the handler must allow for that.
    if (OnMouseUp)
        GuardWithMessage(window(), QString(), [&] { OnMouseUp(*Event); });
}
