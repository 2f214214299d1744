/*
 * Draws its choices itself and turns clicks and arrow keys into an index from 0 to 3. Both inputs
 * go through SetItemIndex, which stores the index and asks for a repaint, and then call Click,
 * whose handler can already read the new ItemIndex. Painting and hit testing use separate
 * constants with the same pitch of 36 pixels, so they must be changed together.
 */
#include "uSettingsPositionChoice.h"

#include "uAppTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace
{
const char *const ItemNames[] = {"Left", "Right", "Top", "Bottom"};
} // namespace

TSettingsPositionChoice::TSettingsPositionChoice(QWidget *Parent) : QWidget(Parent)
{
    setAccessibleName(QStringLiteral("Service bar position"));
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that each paint covers the whole widget; paintEvent keeps this by filling the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSettingsPositionChoice::SetItemIndex(int Value)
{
    // Setting the index from code does not fire Click.
    if (Value < 0 || Value > 3 || Value == FItemIndex)
        return;
    FItemIndex = Value;
    update();
}

void TSettingsPositionChoice::paintEvent(QPaintEvent *)
{
    const bool Dark = AppDarkMode;
    const QColor Background = Dark ? QColor(12, 25, 42) : QColor(242, 239, 231);
    const QColor Text = Dark ? QColor(240, 246, 255) : QColor(30, 43, 59);
    QPainter Canvas(this);
    Canvas.fillRect(rect(), Background);
    Canvas.setPen(Text);
    // Texts are placed by their top-left corner, as the layout gives them.
    auto TextAt = [&](int X, int Y, const QString &Caption) {
        Canvas.drawText(QRect(X, Y, width() - X, Canvas.fontMetrics().height()),
                        Qt::AlignLeft | Qt::AlignTop, Caption);
    };
    Canvas.setFont(LatoFont(20, true));
    TextAt(26, 28, QStringLiteral("Appearance"));
    Canvas.setFont(LatoFont(11));
    TextAt(26, 84, QStringLiteral("Service bar position"));
    Canvas.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 4; ++k) {
        const int Top = 130 + 36 * k;
        Canvas.setPen(QColor(132, 154, 179));
        Canvas.setBrush(k == FItemIndex ? QColor(50, 113, 220) : Background);
        Canvas.drawEllipse(QRectF(27.5, Top + 0.5, 15, 15));
        if (k == FItemIndex) {
            Canvas.setPen(Qt::white);
            Canvas.setBrush(Qt::white);
            Canvas.drawEllipse(QRectF(32.5, Top + 5.5, 5, 5));
        }
        Canvas.setPen(Text);
        TextAt(54, 129 + 36 * k, QString::fromLatin1(ItemNames[k]));
    }
}

void TSettingsPositionChoice::mousePressEvent(QMouseEvent *Event)
{
    QWidget::mousePressEvent(Event);
    const QPoint Pos = Event->position().toPoint();
    // Needed before the division: y = 120 would give -6 / 36 = 0 and select the first choice.
    if (Event->button() != Qt::LeftButton || Pos.y() < 126)
        return;
    // Each choice owns a band of 36 pixels, starting 4 above its circle: y = 200 gives 74 / 36 =
    // 2, "Top".
    const int k = (Pos.y() - 126) / 36;
    if (k > 3 || Pos.x() < 18 || Pos.x() > 240)
        return;
    setFocus(Qt::MouseFocusReason);
    SetItemIndex(k);
    if (Click)
        Click();
}

void TSettingsPositionChoice::keyPressEvent(QKeyEvent *Event)
{
    int Step = 0;
    switch (Event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Three steps forward are one step back modulo 4, without a negative remainder: 0 goes to
        // 3.
        Step = 3;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        Step = 1;
        break;
    default:
        QWidget::keyPressEvent(Event);
        return;
    }
    Event->accept();
    SetItemIndex((FItemIndex + Step) % 4);
    if (Click)
        Click();
}
