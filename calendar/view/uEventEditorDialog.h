#pragma once

// The modal dialog of the event editor. It has no controls of its own: the calendar view builds
// them into it (uZarvoCalendarViewEditor.cpp) and reads them back by object name.

#include <QDialog>

class TEventEditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit TEventEditorDialog(QWidget *Owner);

    // Shows the dialog modally; QDialog::Accepted when the user pressed Save.
    int ShowEventModal();
};

// Called by the main window's timer; dialogs here always have their owner, so nothing to do.
void AttachUnparentedDialogs(QWidget *Form);
