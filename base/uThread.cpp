/*
 * Runs a subclass's Execute on a POSIX thread through a static entry function that stops
 * exceptions from leaving it. FFreeOnTerminate decides who ends the object: a joinable thread is
 * waited for, at the latest in the destructor, while a detached one deletes itself. The flag must
 * therefore not change once the thread runs.
 */
#include "uThread.h"

#include "uLog.h"
#include "uMacCefThreadFpu.h"

#include <climits>
#include <exception>
#include <string>

// Smaller sizes are raised to PTHREAD_STACK_MIN, below which pthread_attr_setstacksize fails.
TThread::TThread(std::size_t StackSize)
    : FStackSize(StackSize < static_cast<std::size_t>(PTHREAD_STACK_MIN) ? PTHREAD_STACK_MIN : StackSize)
{
}

TThread::~TThread()
{
    if (FFreeOnTerminate)
        return; // deleted by its own thread, after Execute
    Terminate();
    WaitFor();
}

void TThread::Start()
{
    if (FStarted)
        return;
    pthread_attr_t Attributes;
    if (pthread_attr_init(&Attributes) != 0)
        throw EThread("Unable to start a background thread.");
    // Copied because the object may be gone when this is tested after pthread_create.
    const bool SelfFreeing = FFreeOnTerminate;
    bool Ready = pthread_attr_setstacksize(&Attributes, FStackSize) == 0;
    if (Ready && SelfFreeing)
        Ready = pthread_attr_setdetachstate(&Attributes, PTHREAD_CREATE_DETACHED) == 0;
    // A self-freeing thread may be gone before pthread_create returns: mark it started first and
    // let the call write the handle into a local variable, never into the object.
    FStarted = true;
    pthread_t Handle{};
    const int Created = Ready ? pthread_create(&Handle, &Attributes, &TThread::ThreadMain, this) : -1;
    pthread_attr_destroy(&Attributes);
    if (Created != 0) {
        FStarted = false;
        throw EThread("Unable to start a background thread.");
    }
    if (!SelfFreeing)
        FHandle = Handle;
}

void TThread::WaitFor()
{
    // FJoined guards against joining one handle twice, which is undefined.
    if (!FStarted || FJoined || FFreeOnTerminate)
        return;
    pthread_join(FHandle, nullptr);
    FJoined = true;
}

void *TThread::ThreadMain(void *Self)
{
    TThread *Thread = static_cast<TThread *>(Self);
    MacCefThreadFpuHook();
    try {
        Thread->Execute();
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: a background thread failed: ") + Error.what());
    } catch (...) {
        WriteStdErrLine("Quillora: a background thread failed.");
    }
    if (Thread->FFreeOnTerminate) {
        delete Thread;
        return nullptr;
    }
    // The object is not touched after this store, whose release pairs with the acquire in
    // Finished.
    Thread->FFinished.store(true, std::memory_order_release);
    return nullptr;
}
