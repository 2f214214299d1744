/*
 * Wraps Qt's event delivery in a catch-all, so a throwing handler costs one log line and its event
 * counts as not handled.
 */
#include "uQuilloraApplication.h"

#include "uLog.h"

#include <exception>
#include <string>

TQuilloraApplication::TQuilloraApplication(int &Argc, char **Argv) : QApplication(Argc, Argv) {}

bool TQuilloraApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: ") + Error.what());
    } catch (...) {
        WriteStdErrLine("Quillora: unexpected error.");
    }
    return false;
}
