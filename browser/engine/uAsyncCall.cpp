/*
 * Both functions run a callback through the same catch-all: one posts it to the event loop even
 * when called on Context's own thread, the other runs it at once.
 */
#include "uAsyncCall.h"

#include "uLog.h"

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <string>

void QueueAsyncCall(QObject *Context, std::function<void()> Method)
{
    QMetaObject::invokeMethod(
        Context, [Method = std::move(Method)]() { CallGuarded(Method); }, Qt::QueuedConnection);
}

bool CallGuarded(const std::function<void()> &Method)
{
    try {
        Method();
        return true;
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: ") + Error.what());
    } catch (...) {
        WriteStdErrLine("Quillora: unexpected error.");
    }
    return false;
}
