/*
 * Turns a thrown exception into text and a false return value, so that callers need no catch
 * blocks of their own. Both guards catch whatever the work throws and ask CurrentExceptionMessage
 * for its wording; one then opens a modal box, the other writes a line. Reporting sits inside its
 * own catch-all, because building strings can throw as well.
 */
#include "uZarvoCalendarViewGuard.h"

#include "uLog.h"

#include <QMessageBox>

#include <stdexcept>
#include <string>

QString CurrentExceptionMessage(const std::exception_ptr &Error)
{
    try {
        // Rethrowing a null pointer is undefined, so null skips to the fixed sentence, as do
        // exceptions not derived from std::exception.
        if (Error)
            std::rethrow_exception(Error);
    } catch (const std::exception &E) {
        return QString::fromUtf8(E.what());
    } catch (...) {
    }
    return QStringLiteral("An unexpected error occurred.");
}

void ShowCalendarMessage(QWidget *Parent, const QString &Text, const QString &Caption)
{
    try {
        QMessageBox Box(QMessageBox::NoIcon, Caption, Text, QMessageBox::Ok, Parent);
        Box.setTextFormat(Qt::PlainText);
        Box.exec();
    } catch (...) {
        try {
            WriteStdErrLine("Quillora: " + Text.toStdString());
        } catch (...) {
        }
    }
}

bool GuardWithMessage(QWidget *Parent, const QString &Prefix, const std::function<void()> &Work)
{
    try {
        Work();
        return true;
    } catch (...) {
        const std::exception_ptr Error = std::current_exception();
        QString Text;
        try {
            Text = Prefix + CurrentExceptionMessage(Error);
        } catch (...) {
            // Nothing is shown here, since a message box would need still more memory.
            WriteStdErrLine("Quillora: out of memory while reporting an error");
            return false;
        }
        ShowCalendarMessage(Parent, Text);
        return false;
    }
}

bool GuardWithLog(const char *Context, const std::function<void()> &Work)
{
    try {
        Work();
        return true;
    } catch (...) {
        try {
            WriteStdErrLine(std::string("Quillora: ") + Context + ": " +
                            CurrentExceptionMessage(std::current_exception()).toStdString());
        } catch (...) {
        }
        return false;
    }
}
