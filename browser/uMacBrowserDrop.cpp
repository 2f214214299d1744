/*
 * Stands between the desktop's drag events and a view by means of an event filter. DragEntered
 * builds a file list of its own, and moves and the drop are then sent to the view as new events
 * carrying that list, while the original events are consumed. FDragging records whether the view
 * was told of an enter, and moves, leaves and drops depend on it.
 */
#include "uMacBrowserDrop.h"

#include "uAsyncCall.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace
{
// One per watched view (a child of it, so it goes with the view).
class TDropTarget : public QObject
{
public:
    // View is both parent and watched object, so the target needs no other owner.
    explicit TDropTarget(QWidget *View) : QObject(View), FView(View) { View->installEventFilter(this); }
    ~TDropTarget() override
    {
        if (FView)
            FView->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // Forwarded events pass through this same filter again. Without the flag they would be
        // filtered and forwarded without end.
        if (Watched != FView || FForwarding)
            return false;
        bool Consumed = false;
        switch (Event->type()) {
        case QEvent::DragEnter:
            CallGuarded([&] { Consumed = DragEntered(static_cast<QDragEnterEvent *>(Event)); });
            break;
        case QEvent::DragMove:
            Consumed = true;
            CallGuarded([&] { DragUpdated(static_cast<QDragMoveEvent *>(Event)); });
            break;
        case QEvent::DragLeave:
            // The engine hears of the leave only when it heard of the enter.
            Consumed = !FDragging;
            FDragging = false;
            break;
        case QEvent::Drop:
            Consumed = true;
            CallGuarded([&] { Dropped(static_cast<QDropEvent *>(Event)); });
            break;
        default:
            break;
        }
        return Consumed;
    }

private:
    // Becomes null when the view is destroyed, so the destructor does not touch a dead widget.
    QPointer<QWidget> FView;
    std::unique_ptr<QMimeData> FFiles; // the filtered drag data, alive for the whole drag
    bool FDragging = false;
    bool FForwarding = false;

    // Sends the view the same event with the filtered files and copy as the only operation.
    bool Forward(QDropEvent &Event)
    {
        FForwarding = true;
        const bool Delivered = FView && QCoreApplication::sendEvent(FView, &Event);
        FForwarding = false;
        return Delivered && Event.isAccepted();
    }

    static void Refuse(QDropEvent *Event)
    {
        Event->setDropAction(Qt::IgnoreAction);
        Event->ignore();
    }

    static void AnswerCopy(QDropEvent *Event)
    {
        Event->setDropAction(Qt::CopyAction);
        Event->accept();
    }

    bool DragEntered(QDragEnterEvent *Event)
    {
        // The refusal is set first, so a drag without usable files ends refused. Returning true in
        // that case as well keeps the original list from the view.
        FDragging = false;
        Refuse(Event);
        QList<QUrl> Files;
        if (Event->mimeData())
            for (const QUrl &Url : Event->mimeData()->urls())
                if (Url.isLocalFile() && QFileInfo(Url.toLocalFile()).isFile())
                    Files << QUrl::fromLocalFile(Url.toLocalFile());
        if (Files.isEmpty())
            return true;
        // The data of the previous drag is kept until this point and released only when a new drag
        // with files replaces it.
        FFiles = std::make_unique<QMimeData>();
        FFiles->setUrls(Files);
        QDragEnterEvent Enter(Event->position().toPoint(), Qt::CopyAction, FFiles.get(), Event->buttons(),
                              Event->modifiers());
        Forward(Enter);
        FDragging = true;
        // Copy is answered whatever the view made of its own event.
        AnswerCopy(Event);
        return true;
    }

    void DragUpdated(QDragMoveEvent *Event)
    {
        if (!FDragging || !FFiles) {
            Refuse(Event);
            return;
        }
        QDragMoveEvent Move(Event->position().toPoint(), Qt::CopyAction, FFiles.get(), Event->buttons(),
                            Event->modifiers());
        Forward(Move);
        AnswerCopy(Event);
    }

    void Dropped(QDropEvent *Event)
    {
        if (!FDragging || !FFiles) {
            Refuse(Event);
            return;
        }
        // The drag ends here, so a leave arriving after the drop is consumed. FFiles stays alive
        // for the event below, which only points to it.
        FDragging = false;
        QDropEvent Drop(Event->position(), Qt::CopyAction, FFiles.get(), Event->buttons(),
                        Event->modifiers());
        Forward(Drop);
        AnswerCopy(Event);
    }
};

TDropTarget *TargetOf(QWidget *View)
{
    if (View)
        for (QObject *Child : View->children())
            if (auto *Target = dynamic_cast<TDropTarget *>(Child))
                return Target;
    return nullptr;
}
} // namespace

void EnableMacBrowserDrop(QWidget *View)
{
    if (!View || TargetOf(View))
        return;
    new TDropTarget(View);
}

void DisableMacBrowserDrop(QWidget *View)
{
    // Deleting null does nothing, which covers an unwatched view. Otherwise the destructor removes
    // the filter, and the view can be enabled again later.
    delete TargetOf(View);
}
