#pragma once

#include <functional>

class QObject;

// The deferred-call queue of the main thread. Method runs later on the thread of Context (the
// main thread for every form), inside the event loop; when Context is destroyed before that, the
// call is dropped, so a form's pending calls die with the form. Safe to call from any thread
// while Context is alive.
void QueueAsyncCall(QObject *Context, std::function<void()> Method);

// Runs Method and reports an escaping exception as one standard-error line "Quillora: " + its
// message, so that no exception reaches Qt's event loop. Answers false when Method raised.
bool CallGuarded(const std::function<void()> &Method);
