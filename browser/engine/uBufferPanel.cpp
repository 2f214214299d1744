/*
 * Hosts one engine widget at a time and watches it through an event filter. The filter sits on the
 * view and its child widgets, including those added later, because input may go to a child instead
 * of the view. Each press it sees is timed for the recent-input question, and key presses are
 * offered to the owner first.
 */
#include "uBufferPanel.h"

#include "uAsyncCall.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

TBufferPanel::TBufferPanel(QWidget *Parent) : QWidget(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
}

void TBufferPanel::SetBrowserView(QWidget *View)
{
    // Hosting the same view twice would connect its menu signal twice, so one right-click would
    // run the handler twice.
    if (FView == View)
        return;
    if (FView) {
        layout()->removeWidget(FView);
        FView->removeEventFilter(this);
    }
    FView = View;
    setFocusProxy(View);
    if (!View)
        return;
    View->setParent(this);
    layout()->addWidget(View);
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(View, &QWidget::customContextMenuRequested, this, [this](const QPoint &Position) {
        if (PopupMenu && FView)
            PopupMenu->popup(FView->mapToGlobal(Position));
    });
    WatchWidget(View);
    View->show();
}

void TBufferPanel::WatchWidget(QObject *Widget)
{
    Widget->installEventFilter(this);
    // The engine creates the widget that takes the keyboard focus lazily, as a child of the view.
    for (QObject *Child : Widget->children())
        if (Child->isWidgetType())
            Child->installEventFilter(this);
}

bool TBufferPanel::UserInputWithin(std::chrono::milliseconds Window) const
{
    // A zero time means no input yet. With a Window of 5000 ms, a press 3 s ago answers true and
    // one 6 s ago false.
    return FLastUserInput != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() - FLastUserInput <= Window;
}

bool TBufferPanel::eventFilter(QObject *Watched, QEvent *Event)
{
    const QEvent::Type Type = Event->type();
    if (Type == QEvent::MouseButtonPress || Type == QEvent::KeyPress || Type == QEvent::TouchBegin)
        FLastUserInput = std::chrono::steady_clock::now();
    if (Event->type() == QEvent::ChildAdded && Watched == FView) {
        QObject *Child = static_cast<QChildEvent *>(Event)->child();
        if (Child->isWidgetType())
            Child->installEventFilter(this);
    } else if (Event->type() == QEvent::KeyPress && OnKeyDown && FView &&
               Watched == (FView->focusProxy() ? FView->focusProxy() : FView.data())) {
        // Stays false when OnKeyDown raises, so the key still reaches the page.
        bool Consumed = false;
        CallGuarded([&] { Consumed = OnKeyDown(static_cast<QKeyEvent *>(Event)); });
        if (Consumed)
            return true;
    }
    return QWidget::eventFilter(Watched, Event);
}
