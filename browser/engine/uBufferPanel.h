#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QKeyEvent;
class QMenu;

// The panel a browser is shown in. The engine draws and takes mouse and keyboard input in its own
// widget, which the panel hosts filling its whole area; the panel hands its focus to that widget,
// shows its own context menu instead of the engine's, and lets its owner see key presses before
// the page does.
class TBufferPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TBufferPanel(QWidget *Parent = nullptr);

    // Hosts View (null: none); the panel's focus goes to it from now on.
    void SetBrowserView(QWidget *View);
    QWidget *BrowserView() const { return FView.data(); }

    // Shown when the page is right-clicked; owned by the caller.
    QMenu *PopupMenu = nullptr;
    // Sees every key press meant for the page first; answering true consumes it.
    std::function<bool(QKeyEvent *Event)> OnKeyDown;

    // The user pressed a key or a mouse button in the page within the last Window. The engine does
    // not tell which navigations a user started, so the view takes recent input for a gesture, as
    // Chromium's own transient activation lasts about five seconds.
    bool UserInputWithin(std::chrono::milliseconds Window) const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QPointer<QWidget> FView;
    std::chrono::steady_clock::time_point FLastUserInput{};

    void WatchWidget(QObject *Widget);
};
