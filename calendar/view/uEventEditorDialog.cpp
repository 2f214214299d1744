/*
 * Sets up the event editor's modal window, with title bar and close button, and runs it.
 */
#include "uEventEditorDialog.h"

TEventEditorDialog::TEventEditorDialog(QWidget *Owner) : QDialog(Owner)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
}

int TEventEditorDialog::ShowEventModal() { return exec(); }

void AttachUnparentedDialogs(QWidget *) {}
