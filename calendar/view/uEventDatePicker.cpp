/*
 * Draws a month calendar inside the dialog and hands the chosen day back to the button that opened
 * it. A click on the button creates or reuses its TDatePopup, gives it the button's current date
 * and palette, places it and moves the focus to its grid. A press on a day and Enter or Space both
 * end in Choose, which hides the grid and calls SetSelectedDate, where OnChange is emitted. The
 * popup keeps the marked day apart from the month shown, so the month buttons leave the mark
 * alone. Marked days are whole days, which lets them be compared with == and stepped by adding
 * integers.
 */
#include "uEventDatePicker.h"

#include "uZarvoCalendarCanvas.h"
#include "uZarvoCalendarViewColors.h"
#include "uZarvoCalendarViewGuard.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace
{

// The grid: 7 columns of 36 pixels, 6 rows of 30 below the weekday letters; a press counts
// between the letters' line and the bottom strip.
constexpr int GridWidth = 252;
// The six rows take 180 of these pixels, y 23 to 202; the letters' strip has the 23 above them and
// 7 are left below.
constexpr int GridHeight = 210;
constexpr int ColumnWidth = 36;
constexpr int RowHeight = 30;
// Middle of the first row: HitTop + RowHeight / 2 = 23 + 15 = 38. Painting uses this value and
// presses use HitTop, so the two must move together or a press picks another day than the one
// drawn there.
constexpr int FirstRowCentre = 38;
constexpr int HitTop = 23;
// The last y that counts, inclusive: 23 + 6 * 30 - 1. It keeps the row at (202 - 23) / 30 = 5 at
// most.
constexpr int HitBottom = 202;

} // namespace

// ---- TDateNavigationButton -----------------------------------------------------------------

TDateNavigationButton::TDateNavigationButton(const QString &Caption, QWidget *Parent)
    : QPushButton(Caption, Parent)
{
}

void TDateNavigationButton::SetDarkMode(bool Dark)
{
    DarkMode = Dark;
    ApplyTheme();
}

// ---- TEventDateButton ----------------------------------------------------------------------

TEventDateButton::TEventDateButton(QWidget *Owner) : QPushButton(Owner)
{
    // Nobody can be connected to OnChange yet, so the signal this first call emits reaches no
    // receiver.
    SetSelectedDate(LocalToday());
    connect(this, &QPushButton::clicked, this,
            [this] { GuardWithMessage(window(), QString(), [this] { ChooseDate(); }); });
}

// When the dialog has already destroyed the grid, the QPointer is null and the delete does
// nothing. Otherwise the grid goes with the button, so its plain Button pointer does not outlive
// what it points to.
TEventDateButton::~TEventDateButton()
{
    // The grid lives on the dialog but belongs to the button.
    delete FPopup.data();
}

void TEventDateButton::SetSelectedDate(TDateTime Date)
{
    const TDateTime Day = DateOf(Date);
    // Compared before the new day is stored. The signal comes last, so a receiver that reads
    // SelectedDate gets the new day; setting the same day again only rewrites the caption.
    const bool Changed = Day != FSelectedDate;
    FSelectedDate = Day;
    setText(QString::fromStdString(FormatDateTime("mmm d, yyyy", Day)) + QStringLiteral("  \u25BE"));
    if (Changed)
        emit OnChange(this);
}

void TEventDateButton::SetDarkMode(bool Dark)
{
    FDarkMode = Dark;
    ApplyTheme();
}

void TEventDateButton::ChooseDate()
{
    QWidget *Form = window();
    // A button that is its own window has no dialog to place the grid on.
    if (!Form || Form == this)
        return;
    if (FPopup && FPopup->isVisible()) {
        FPopup->ClosePopup();
        return;
    }
    // Grids are parented to the dialog itself, so its direct children include those of the other
    // date buttons. Closing one may give the focus to its button, which is why this comes before
    // the grid below takes the focus.
    for (TDatePopup *Other : Form->findChildren<TDatePopup *>(QString(), Qt::FindDirectChildrenOnly))
        Other->ClosePopup();
    if (!FPopup) {
        FPopup = new TDatePopup(this, Form, FSelectedDate, FDarkMode);
    } else {
        // The button may have been moved to another dialog since the grid was made. Qt hides a
        // widget when its parent changes; the show below makes it visible again.
        if (FPopup->parentWidget() != Form)
            FPopup->setParent(Form);
        // Every opening starts from the button's date, so a day marked with the keys and then
        // abandoned with Escape is forgotten.
        FPopup->SetDate(FSelectedDate, FDarkMode);
    }

    const QPoint Below = mapTo(Form, QPoint(0, height()));
    // In a dialog 520 wide, a button at x = 300 would put the 280 pixel grid's right edge at 580,
    // so Left becomes 520 - 280 = 240.
    int Left = Below.x();
    if (Left + FPopup->width() > Form->width())
        Left = Form->width() - FPopup->width();
    int Top = Below.y();
    if (Top + FPopup->height() > Form->height())
        Top = mapTo(Form, QPoint(0, 0)).y() - FPopup->height();
    // In a dialog smaller than the grid the corrected position can be negative; the clamp keeps
    // the top left corner, with the month heading, in view.
    FPopup->move(std::max(0, Left), std::max(0, Top));
    FPopup->show();
    FPopup->raise();
    FPopup->Grid()->setFocus(Qt::PopupFocusReason);
}

// ---- TDatePopup ----------------------------------------------------------------------------

TDatePopup::TDatePopup(TEventDateButton *Button, QWidget *ParentControl, TDateTime Date, bool Dark)
    : QFrame(ParentControl), Button(Button)
{
    setObjectName(QStringLiteral("DatePopup"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    setFont(CalendarFont(13));
    // The grid's 252 pixels start at x = 14, which leaves 14 on the right as well; its 210 start
    // at y = 48 and end 12 above the bottom edge.
    setGeometry(0, 0, 280, 270);

    FMonthLabel = new QLabel(this);
    FMonthLabel->setObjectName(QStringLiteral("MonthLabel"));
    FMonthLabel->setTextFormat(Qt::PlainText);
    FMonthLabel->setAlignment(Qt::AlignCenter);
    FMonthLabel->setFont(CalendarFont(13, QFont::Bold));
    FMonthLabel->setGeometry(52, 13, 140, 24);

    // Target points at the member each new button is stored in, so the loop must run before
    // anything uses PrevButton, NextButton or CloseButton.
    const struct {
        TDateNavigationButton **Target;
        const char16_t *Caption;
        QRect Bounds;
        int Tag;
        const char *Name;
        const char *AccessibleName;
    } Buttons[] = {
        {&PrevButton, u"\u2039", QRect(12, 8, 36, 30), -1, "PrevMonthButton", "Previous month"},
        {&NextButton, u"\u203A", QRect(198, 8, 32, 30), 1, "NextMonthButton", "Next month"},
        {&CloseButton, u"\u00D7", QRect(238, 8, 30, 30), 0, "CloseButton", "Close date picker"},
    };
    for (const auto &Entry : Buttons) {
        auto *Nav = new TDateNavigationButton(QString::fromUtf16(Entry.Caption), this);
        Nav->setObjectName(QString::fromLatin1(Entry.Name));
        Nav->setGeometry(Entry.Bounds);
        Nav->setAccessibleName(QString::fromLatin1(Entry.AccessibleName));
        Nav->Tag = Entry.Tag;
        *Entry.Target = Nav;
    }
    CloseButton->setToolTip(QStringLiteral("Close date picker"));
    for (TDateNavigationButton *Nav : {PrevButton, NextButton}) {
        // The step is copied into the handler; changing Nav->Tag afterwards has no effect on the
        // click.
        const int Tag = Nav->Tag;
        connect(Nav, &QPushButton::clicked, this, [this, Tag] { Navigate(Tag); });
    }
    connect(CloseButton, &QPushButton::clicked, this, [this] { ClosePopup(); });

    FGrid = new TCalendarPaintBox(this);
    FGrid->setObjectName(QStringLiteral("DateGrid"));
    FGrid->setGeometry(14, 48, GridWidth, GridHeight);
    FGrid->setFocusPolicy(Qt::StrongFocus);
    FGrid->setAccessibleName(QStringLiteral("Select a date"));
    FGrid->OnPaint = [this](QPainter &Painter) { PaintGrid(Painter); };
    FGrid->OnMouseDown = [this](QMouseEvent &Event) { GridMouseDown(Event); };
    FGrid->installEventFilter(this);

    // Comes last because it colours the buttons, writes the month label and repaints the grid, all
    // of which must exist by now.
    SetDate(Date, Dark);
}

QWidget *TDatePopup::Grid() const
{
    // Defined here because the header only forward-declares TCalendarPaintBox, and the conversion
    // to QWidget needs its full definition.
    return FGrid;
}

QColor TDatePopup::BackgroundColor(bool Dark)
{
    return Dark ? CalendarDarkChoiceColor() : CalendarWhite();
}

QColor TDatePopup::TextColor(bool Dark)
{
    return Dark ? CalendarDarkTextColor() : CalendarLightTextColor();
}

QColor TDatePopup::MutedColor(bool Dark)
{
    return Dark ? QColor(148, 163, 182) : QColor(125, 139, 155);
}

void TDatePopup::SetDate(TDateTime Date, bool Dark)
{
    FSelectedDay = DateOf(Date);
    FDarkMode = Dark;
    SetControlColors(this, BackgroundColor(Dark), TextColor(Dark));
    for (TDateNavigationButton *Nav : {PrevButton, NextButton, CloseButton})
        Nav->SetDarkMode(Dark);
    ShowMonth(FSelectedDay);
}

void TDatePopup::ShowMonth(TDateTime Month)
{
    FMonthStart = FirstOfMonth(Month);
    FMonthLabel->setText(QString::fromStdString(FormatDateTime("mmmm yyyy", FMonthStart)));
    FGrid->update();
}

void TDatePopup::Navigate(int Tag)
{
    // Steps from the first of the month, a day that exists in every month.
    ShowMonth(IncMonth(FMonthStart, Tag));
}

void TDatePopup::ClosePopup()
{
    HideGrid();
}

void TDatePopup::HideGrid()
{
    // The focus goes back to the button rather than to the next control of the dialog.
    const bool HadFocus = isAncestorOf(QApplication::focusWidget());
    // HadFocus is read before this call because Qt moves the focus on when the focused widget is
    // hidden. Without a focused widget isAncestorOf gets null and answers false.
    hide();
    if (HadFocus && Button)
        Button->setFocus(Qt::PopupFocusReason);
}

TDateTime TDatePopup::FirstShownDay() const
{
    // DayOfWeek counts Sunday as 1, so a month starting on a Wednesday (4) goes back 3 days and
    // one starting on a Sunday none.
    return FMonthStart - (DayOfWeek(FMonthStart) - 1);
}

void TDatePopup::PaintGrid(QPainter &Painter)
{
    QRect Exposed(0, 0, FGrid->width(), FGrid->height());
    if (Painter.hasClipping())
        Exposed &= Painter.clipBoundingRect().toAlignedRect();
    TCalendarCanvas Canvas(Painter, Exposed);
    const QColor Background = BackgroundColor(FDarkMode);
    const QColor Text = TextColor(FDarkMode);
    const QColor Muted = MutedColor(FDarkMode);
    const QColor Accent = CalendarPrimaryColor();
    Canvas.FillRect({0, 0, FGrid->width(), FGrid->height()}, Background);
    Canvas.SetFont(CalendarFont(9));

    static const char *const Initials[7] = {"S", "M", "T", "W", "T", "F", "S"};
    Canvas.SetTextColor(Muted);
    for (int Column = 0; Column < 7; ++Column) {
        const QString Initial = QString::fromLatin1(Initials[Column]);
        Canvas.TextOut(Column * ColumnWidth + ColumnWidth / 2 - Canvas.TextWidth(Initial) / 2, 2, Initial);
    }

    std::int32_t Year = 0, Month = 0, Day = 0;
    DecodeDate(FMonthStart, Year, Month, Day);
    const TDateTime First = FirstShownDay();
    const TDateTime Today = LocalToday();
    // Cell 10 is column 3 of row 1: X = 3 * 36 + 18 = 126, Y = 30 + 38 = 68, and its circle runs
    // from 114 to 139 across.
    for (int I = 0; I < 42; ++I) {
        const TDateTime D = First + I;
        const int X = (I % 7) * ColumnWidth + ColumnWidth / 2;
        const int Y = (I / 7) * RowHeight + FirstRowCentre;
        const TCalendarRect Circle{X - 12, Y - 12, X + 13, Y + 13};
        std::int32_t DYear = 0, DMonth = 0, DDay = 0;
        DecodeDate(D, DYear, DMonth, DDay);
        // The marked day wins over today: when they are the same day, only the filled disc is
        // drawn, without the ring.
        if (D == FSelectedDay) {
            Canvas.Ellipse(Circle, Accent);
            Canvas.SetTextColor(CalendarWhite());
        } else {
            if (D == Today && Canvas.IsExposed(Circle)) {
                // The ring is drawn on the painter directly, so its pen, brush and antialiasing
                // are undone before the canvas draws the number.
                Painter.save();
                Painter.setRenderHint(QPainter::Antialiasing, true);
                Painter.setPen(QPen(Accent, 1));
                Painter.setBrush(Qt::NoBrush);
                // Through the centres of the bounding rectangle's edge pixels.
                Painter.drawEllipse(QRectF(Circle.Left + 0.5, Circle.Top + 0.5,
                                           Circle.Right - Circle.Left - 1, Circle.Bottom - Circle.Top - 1));
                Painter.restore();
            }
            // The month number alone is enough, as 42 days cannot reach the same month of another
            // year.
            Canvas.SetTextColor(DMonth == Month ? Text : Muted);
        }
        const QString Number = QString::number(DDay);
        Canvas.TextOut(X - Canvas.TextWidth(Number) / 2, Y - Canvas.Metrics().height() / 2, Number);
    }
}

void TDatePopup::GridMouseDown(QMouseEvent &Event)
{
    if (Event.button() != Qt::LeftButton)
        return;
    const QPoint At = Event.position().toPoint();
    // Checked before dividing, because integer division rounds towards zero and x = -5 would
    // otherwise count as column 0.
    if (At.x() < 0 || At.x() >= GridWidth || At.y() < HitTop || At.y() > HitBottom)
        return;
    const int Column = At.x() / ColumnWidth;
    const int Row = (At.y() - HitTop) / RowHeight;
    // A press at (100, 90) gives column 100 / 36 = 2 and row (90 - 23) / 30 = 2, the first shown
    // day plus 16.
    Choose(FirstShownDay() + Row * 7 + Column);
}

void TDatePopup::Choose(TDateTime Day)
{
    FSelectedDay = Day;
    // The grid is hidden and the focus returned before the date is set, so OnChange receivers run
    // with the picker already closed.
    HideGrid();
    if (Button)
        Button->SetSelectedDate(Day);
}

void TDatePopup::MarkDay(TDateTime Day)
{
    // Steps count from the marked day, not from the month shown: after paging away with the month
    // buttons, an arrow key brings the marked day's month back.
    FSelectedDay = Day;
    if (FirstOfMonth(Day) != FMonthStart)
        ShowMonth(Day);
    else
        FGrid->update();
}

bool TDatePopup::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched != FGrid || Event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(Watched, Event);
    auto *Key = static_cast<QKeyEvent *>(Event);
    // Keys with Ctrl, Shift or Alt are left to the grid. The keypad flag is let through so that
    // the number pad's arrows and Enter work too.
    if (Key->modifiers() & ~Qt::KeypadModifier)
        return false;
    bool Handled = true;
    GuardWithMessage(window(), QString(), [&] {
        switch (Key->key()) {
        case Qt::Key_Left:
            MarkDay(FSelectedDay - 1);
            break;
        case Qt::Key_Right:
            MarkDay(FSelectedDay + 1);
            break;
        case Qt::Key_Up:
            MarkDay(FSelectedDay - 7);
            break;
        case Qt::Key_Down:
            MarkDay(FSelectedDay + 7);
            break;
        case Qt::Key_PageUp:
            MarkDay(IncMonth(FSelectedDay, -1));
            break;
        case Qt::Key_PageDown:
            MarkDay(IncMonth(FSelectedDay, 1));
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            Choose(FSelectedDay);
            break;
        default:
            Handled = false;
        }
    });
    // True stops the key here; an Enter that went on to the dialog could press its default button.
    // Unlisted keys, Escape among them, return false and continue to the grid.
    return Handled;
}

void TDatePopup::keyPressEvent(QKeyEvent *Event)
{
    // From the grid or a navigation button: Escape closes the grid, not the dialog.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        Event->accept();
        ClosePopup();
        return;
    }
    QFrame::keyPressEvent(Event);
}
