#pragma once

// Keeps exceptions out of Qt's event loop. Every slot, event handler and timer callback of the
// calendar interface runs its work through one of these guards, which report a failure the way
// the operation calls for: a modal message (a fixed sentence followed by the error's message, or
// the message alone), or a standard-error line where no dialog may open (painting).

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// The text of the exception being handled: its message, or a fixed sentence for exceptions
// that carry none.
QString CurrentExceptionMessage(const std::exception_ptr &Error);

// A modal message box with plain text (never rich text), an OK button and the given caption.
// Never throws; when the box cannot be shown the text goes to standard error.
void ShowCalendarMessage(QWidget *Parent, const QString &Text, const QString &Caption = QStringLiteral("Quillora"));

// Runs Work; an exception becomes a modal message of Prefix followed by its message. Returns
// false when Work raised.
bool GuardWithMessage(QWidget *Parent, const QString &Prefix, const std::function<void()> &Work);

// Runs Work; an exception becomes a standard-error line "Quillora: " + Context + ": " + message.
bool GuardWithLog(const char *Context, const std::function<void()> &Work);
