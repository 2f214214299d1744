/*
 * Follows a drag through event filters: each source carries one from registration on, and the
 * application carries another while a drag runs, so Escape and presses anywhere are seen. A left
 * press records a candidate, a move past the start distance makes it the running drag, and later
 * moves ask the target below and set the cursor. Release, Escape, a new press and hiding of the
 * source all end in FinishDrag, which clears the state before it reports the end. Widgets are held
 * in guarded pointers that read null once they are deleted.
 */
#include "uSidebarDrag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

TSidebarDragController::TSidebarDragController(QObject *Parent) : QObject(Parent) {}

TSidebarDragController::~TSidebarDragController()
{
    // The application's filter exists only between BeginDrag and FinishDrag. OnEndDrag is not
    // called from here.
    if (FDragging)
        qApp->removeEventFilter(this);
}

void TSidebarDragController::AddSource(QWidget *Source)
{
    FSources.emplace_back(Source);
    Source->installEventFilter(this);
    connect(Source, &QObject::destroyed, this, [this, Source] {
        // A source destroyed during its drag ends the drag; it must not be touched any more.
        if (FSource.data() == Source || FPressed.data() == Source) {
            FSource = nullptr;
            FPressed = nullptr;
            FinishDrag(false, QPoint());
        }
        // Null entries go as well as matching ones, because a guarded pointer can already be
        // cleared when destroyed is emitted.
        std::erase_if(FSources, [Source](const QPointer<QWidget> &Entry) {
            return Entry.isNull() || Entry.data() == Source;
        });
    });
}

void TSidebarDragController::AddManualSource(QWidget *Source)
{
    // A manual source must be an ordinary source too, since eventFilter ignores the moves of
    // widgets missing from FSources.
    AddSource(Source);
    FManualSources.emplace_back(Source);
    connect(Source, &QObject::destroyed, this, [this, Source] {
        std::erase_if(FManualSources, [Source](const QPointer<QWidget> &Entry) {
            return Entry.isNull() || Entry.data() == Source;
        });
    });
}

void TSidebarDragController::StartDrag(QWidget *Source)
{
    if (FDragging || !IsManualSource(Source))
        return;
    FPressed = Source;
    BeginDrag(Source);
}

bool TSidebarDragController::IsManualSource(const QObject *Object) const
{
    return std::any_of(FManualSources.begin(), FManualSources.end(),
                       [Object](const QPointer<QWidget> &Entry) { return Entry.data() == Object; });
}

void TSidebarDragController::AddTarget(QWidget *Target, const std::vector<QWidget *> &Parts)
{
    // Rebuilt lists leave targets that went behind.
    std::erase_if(FTargets, [](const QPointer<QWidget> &Entry) { return Entry.isNull(); });
    std::erase_if(FParts, [](const auto &Entry) { return Entry.first.isNull() || Entry.second.isNull(); });
    FTargets.emplace_back(Target);
    // A part listed for two live targets belongs to the one added first, as TargetAt stops at the
    // first match.
    for (QWidget *Part : Parts)
        FParts.emplace_back(Part, Target);
}

bool TSidebarDragController::IsSource(const QObject *Object) const
{
    return std::any_of(FSources.begin(), FSources.end(),
                       [Object](const QPointer<QWidget> &Entry) { return Entry.data() == Object; });
}

// The search covers only the window of the dragged or pressed widget; with neither there is no
// target. Local is written only when a target is found.
QWidget *TSidebarDragController::TargetAt(QPoint GlobalPos, QPoint &Local) const
{
    QWidget *Origin = FSource ? FSource.data() : FPressed.data();
    if (!Origin)
        return nullptr;
    QWidget *Window = Origin->window();
    const QPoint InWindow = Window->mapFromGlobal(GlobalPos);
    if (!Window->rect().contains(InWindow))
        return nullptr;
    QWidget *Hit = Window->childAt(InWindow);
    // childAt gives null where no child covers the point, which leaves the window itself as the
    // candidate.
    if (!Hit)
        Hit = Window;
    QWidget *Target = nullptr;
    if (std::any_of(FTargets.begin(), FTargets.end(),
                    [Hit](const QPointer<QWidget> &Entry) { return Entry.data() == Hit; }))
        Target = Hit;
    else
        for (const auto &[Part, Owner] : FParts)
            if (Part.data() == Hit && Owner) {
                Target = Owner.data();
                break;
            }
    if (Target)
        Local = Target->mapFromGlobal(GlobalPos);
    return Target;
}

void TSidebarDragController::BeginDrag(QWidget *Source)
{
    FSource = Source;
    FDragging = true;
    // The button must not click when the mouse goes up at the end of the drag.
    if (auto *Button = qobject_cast<QAbstractButton *>(Source))
        Button->setDown(false);
    // cursor() also reports an inherited cursor, so whether the source had its own is kept
    // separately; FinishDrag then unsets the cursor instead of pinning the inherited one.
    FSourceHadCursor = Source->testAttribute(Qt::WA_SetCursor);
    FSourceCursor = Source->cursor();
    // Key events go to the focused widget, so the source's own filter would miss Escape. All state
    // is set before OnStartDrag, which may query or cancel the drag.
    qApp->installEventFilter(this);
    if (OnStartDrag)
        OnStartDrag(Source);
}

bool TSidebarDragController::DragOverAt(QPoint GlobalPos)
{
    QPoint Local;
    QWidget *Target = TargetAt(GlobalPos, Local);
    const bool Accepted = Target && FSource && OnDragOver && OnDragOver(Target, FSource.data(), Local);
    if (FSource)
        FSource->setCursor(Accepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
    return Accepted;
}

void TSidebarDragController::FinishDrag(bool Drop, QPoint GlobalPos)
{
    if (!FDragging)
        return;
    // The target is asked again at the release point, which may differ from the last move. The
    // drag still counts as running during OnDragDrop.
    if (Drop && FSource && DragOverAt(GlobalPos)) {
        QPoint Local;
        if (QWidget *Target = TargetAt(GlobalPos, Local); Target && OnDragDrop)
            OnDragDrop(Target, FSource.data(), Local);
    }
    // A drop handler may delete the source, so the copy is guarded too. Clearing the state first
    // lets OnEndDrag see no running drag.
    QPointer<QWidget> Source = FSource;
    FDragging = false;
    FSource = nullptr;
    FPressed = nullptr;
    qApp->removeEventFilter(this);
    if (Source) {
        if (FSourceHadCursor)
            Source->setCursor(FSourceCursor);
        else
            Source->unsetCursor();
    }
    if (OnEndDrag)
        OnEndDrag(Source.data());
}

void TSidebarDragController::CancelDrag()
{
    FinishDrag(false, QPoint());
}

// During a drag an unconsumed event for the source passes here twice, through the application's
// filter and then its own. After a release has ended the drag, the second pass finds FDragging
// false and FPressed null and does nothing.
bool TSidebarDragController::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::KeyPress:
        if (FDragging && static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape) {
            CancelDrag();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a double click as this type, and a drag may start from it as
    // well.
    case QEvent::MouseButtonDblClick:
        if (FDragging)
            // A press while dragging means the release was lost (another window took the mouse).
            CancelDrag();
        if (IsSource(Watched) && static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
            FPressed = static_cast<QWidget *>(Watched);
            FPressGlobal = static_cast<QMouseEvent *>(Event)->globalPosition().toPoint();
        }
        break;
    case QEvent::MouseMove: {
        if (!IsSource(Watched))
            break;
        auto *Mouse = static_cast<QMouseEvent *>(Event);
        const QPoint Global = Mouse->globalPosition().toPoint();
        if (!FDragging) {
            // With a start distance of 10, a move by 6 and 4 pixels starts the drag and one by 6
            // and 3 does not. Manual sources stop here until StartDrag has run.
            if (IsManualSource(Watched) || !(Mouse->buttons() & Qt::LeftButton) || FPressed.data() != Watched ||
                (Global - FPressGlobal).manhattanLength() < QApplication::startDragDistance())
                break;
            BeginDrag(static_cast<QWidget *>(Watched));
        }
        // Checked after BeginDrag because OnStartDrag may have cancelled the drag, leaving FSource
        // null.
        if (Watched == FSource.data()) {
            DragOverAt(Global);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *Mouse = static_cast<QMouseEvent *>(Event);
        if (Mouse->button() != Qt::LeftButton)
            break;
        // The release still reaches the source; a button does not click because BeginDrag has
        // already raised it.
        if (FDragging && Watched == FSource.data())
            FinishDrag(true, Mouse->globalPosition().toPoint());
        else if (Watched == FPressed.data())
            FPressed = nullptr;
        break;
    }
    case QEvent::Hide:
        if (FDragging && Watched == FSource.data())
            CancelDrag();
        break;
    default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
}
