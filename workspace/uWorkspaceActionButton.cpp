/*
 * Paints a small toggle button by hand and reports clicks through the Click callback. A left press
 * and release inside the button, or Return, Enter or Space, runs Click; none of them changes the
 * down state, which the owner sets with SetDown. Painting reads the tag, the down state and
 * AppDarkMode afresh each time, so a theme change shows with the next repaint.
 */
#include "uWorkspaceActionButton.h"

#include "uAppTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TWorkspaceActionButton::TWorkspaceActionButton(QWidget *Parent, int Tag, const QString &Name)
    : QWidget(Parent), FTag(Tag)
{
    resize(42, 38);
    setProperty("Tag", Tag);
    setToolTip(Name);
    setAccessibleName(Name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TWorkspaceActionButton::SetDown(bool Value)
{
    if (FDown == Value)
        return;
    FDown = Value;
    update();
}

void TWorkspaceActionButton::mousePressEvent(QMouseEvent *Event)
{
    // QWidget ignores the press, which lets it travel on to the parent.
    if (Event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(Event);
    setFocus(Qt::MouseFocusReason);
    FPressed = true;
}

void TWorkspaceActionButton::mouseReleaseEvent(QMouseEvent *Event)
{
    // Releasing outside the button cancels the click, as does a release without a left press
    // before it.
    const bool Clicked =
        FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    // Cleared before Click runs, so the press is already over for whatever the callback does.
    FPressed = false;
    if (Clicked && Click)
        Click();
}

void TWorkspaceActionButton::keyPressEvent(QKeyEvent *Event)
{
    if (isEnabled() &&
        (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter || Event->key() == Qt::Key_Space)) {
        Event->accept();
        if (Click)
            Click();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TWorkspaceActionButton::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    const bool Dark = AppDarkMode;
    Canvas.fillRect(rect(), Dark ? QColor(12, 25, 42) : QColor(242, 239, 231));
    Canvas.setRenderHint(QPainter::Antialiasing);
    if (FDown) {
        const QColor Plate = Dark ? QColor(42, 65, 92) : QColor(215, 224, 233);
        Canvas.setPen(Plate);
        Canvas.setBrush(Plate);
        // Leaves a margin of 3 pixels on each side: 36 x 32 in the initial 42 x 38.
        Canvas.drawRoundedRect(QRectF(3, 3, width() - 6, height() - 6), 3.5, 3.5);
    }
    QPen Pen(Dark ? QColor(225, 233, 243) : QColor(38, 50, 65), 2);
    Pen.setCapStyle(Qt::RoundCap);
    Pen.setJoinStyle(Qt::RoundJoin);
    Canvas.setPen(Pen);
    Canvas.setBrush(Qt::NoBrush);
    // Moves the origin so that the 18 x 18 glyph is centred; at 42 x 38 it starts at (12, 10). The
    // coordinates below count from there.
    Canvas.translate((width() - 18) / 2, (height() - 18) / 2);
    auto Line = [&Canvas](int X1, int Y1, int X2, int Y2) { Canvas.drawLine(X1, Y1, X2, Y2); };
    auto Polyline = [&Canvas](std::initializer_list<QPoint> Points) {
        Canvas.drawPolyline(std::data(Points), static_cast<int>(Points.size()));
    };
    switch (FTag) {
    case 1: // agenda: a calendar page with its two rings
        Canvas.drawRoundedRect(QRectF(0, 3, 18, 15), 1.5, 1.5);
        Line(0, 8, 18, 8);
        Line(5, 1, 5, 5);
        Line(13, 1, 13, 5);
        break;
    case 3: // tasks: a list of two ticked items
        Canvas.drawRoundedRect(QRectF(0, 1, 18, 17), 1.5, 1.5);
        Polyline({{4, 5}, {6, 7}, {9, 3}});
        Polyline({{4, 12}, {6, 14}, {9, 10}});
        Line(11, 6, 15, 6);
        Line(11, 13, 15, 13);
        break;
    // Tag 2 arrives here, and so does a tag without a case of its own.
    default: // downloads: an arrow into a tray
        Line(9, 0, 9, 12);
        Polyline({{4, 8}, {9, 13}, {14, 8}});
        Polyline({{0, 14}, {0, 18}, {18, 18}, {18, 14}});
        break;
    }
}
