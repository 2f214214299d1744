#pragma once

#include <QApplication>

// The application object. Its only addition: an exception that escapes an event handler is
// written to standard error as one "Quillora: " line instead of reaching Qt's event loop.
class TQuilloraApplication : public QApplication
{
public:
    TQuilloraApplication(int &Argc, char **Argv);
    bool notify(QObject *Receiver, QEvent *Event) override;
};
