#pragma once

// Drag and drop of widgets inside one window, done in the process instead of through the
// platform's drag and drop (whose X11 protocol is unreliable without a full desktop): a source
// widget starts a drag when the left button moves it past the drag distance; while it moves, the
// target under the mouse is asked whether it accepts; releasing over an accepting target drops
// there. Escape, a new press, or the source going away ends the drag without a drop. The source
// does not see the moves of a drag, and a drag never ends in a click of it.
//
// Targets are the widgets with drag handlers; a target's parts (a scroll box's viewport and
// content) count as the target. Any other widget under the mouse is no target, even when it
// lies inside one, so nothing is accepted over it.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class TSidebarDragController : public QObject
{
    Q_OBJECT
public:
    explicit TSidebarDragController(QObject *Parent = nullptr);
    ~TSidebarDragController() override;

    void AddSource(QWidget *Source);
    // A source whose drag starts only through StartDrag (a grip inside it), not by moving it.
    void AddManualSource(QWidget *Source);
    // Starts a drag of a manual source at once; its moves and release then drive the drag.
    void StartDrag(QWidget *Source);
    void AddTarget(QWidget *Target, const std::vector<QWidget *> &Parts = {});

    // A drag of Source begins.
    std::function<void(QWidget *Source)> OnStartDrag;
    // Source is over Sender at Pos (Sender's coordinates): true accepts a drop there.
    std::function<bool(QWidget *Sender, QWidget *Source, QPoint Pos)> OnDragOver;
    // Source was dropped on Sender at Pos.
    std::function<void(QWidget *Sender, QWidget *Source, QPoint Pos)> OnDragDrop;
    // The drag of Source ended, after the drop or without one; Source is null when it was
    // destroyed during the drag.
    std::function<void(QWidget *Source)> OnEndDrag;

    bool IsDragging() const { return FDragging; }
    QWidget *DragSource() const { return FSource.data(); }
    // Ends a running drag without a drop.
    void CancelDrag();
    // The target under the global position and the position in its coordinates; null when the
    // widget there is no target.
    QWidget *TargetAt(QPoint GlobalPos, QPoint &Local) const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    std::vector<QPointer<QWidget>> FSources;
    std::vector<QPointer<QWidget>> FManualSources;
    std::vector<QPointer<QWidget>> FTargets;
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> FParts; // part, its target
    QPointer<QWidget> FPressed;
    QPoint FPressGlobal;
    QPointer<QWidget> FSource;
    bool FDragging = false;
    bool FSourceHadCursor = false;
    QCursor FSourceCursor;

    bool IsSource(const QObject *Object) const;
    bool IsManualSource(const QObject *Object) const;
    void BeginDrag(QWidget *Source);
    bool DragOverAt(QPoint GlobalPos);
    void FinishDrag(bool Drop, QPoint GlobalPos);
};
