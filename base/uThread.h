#pragma once

// A background thread object on POSIX threads, in the manner of the classic TThread: a subclass
// overrides Execute; the object is created suspended, its owner starts it once with Start, may
// ask it to stop with Terminate (Execute checks Terminated at its own safe points), polls
// Finished and waits with WaitFor before reading its results and deleting it.
//
// A thread with FreeOnTerminate set is detached when started and deletes itself on its own
// thread right after Execute returns; nobody may touch it after Start. It hands its results over
// inside Execute (for example by queueing a call to the main thread).
//
// Every thread masks all floating-point exceptions before Execute runs, as the program's main
// thread does. An exception that escapes Execute is written to standard error; it never ends the
// process.

#include <atomic>
#include <cstddef>
#include <pthread.h>
#include <stdexcept>

// The stack size of the program's worker threads: 4 MiB.
inline constexpr std::size_t DefaultThreadStackSize = 4194304;

// Raised by Start when the thread cannot be created.
class EThread : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TThread
{
public:
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    // Starts Execute on a new thread; a second call does nothing. Raises EThread with
    // "Unable to start a background thread." when the system refuses (the object then stays
    // suspended; with FreeOnTerminate it is not freed, and the caller deletes it).
    void Start();
    // Asks Execute to stop; returns at once.
    void Terminate() { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    // True once Execute has returned; what Execute wrote is then visible to the caller.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    bool Started() const { return FStarted; }
    // Blocks until Execute has returned (at once for a thread never started); a second call
    // returns at once. Not for FreeOnTerminate threads.
    void WaitFor();

    // Only before Start.
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    std::size_t StackSize() const { return FStackSize; }

protected:
    // Suspended; StackSize is rounded up by the system to its page size and minimum.
    explicit TThread(std::size_t StackSize = DefaultThreadStackSize);
    // Terminates and waits for a thread still running. Subclasses whose Execute uses their own
    // members call Terminate and WaitFor in their own destructor, before those members go.
    virtual ~TThread();

    // The thread body.
    virtual void Execute() = 0;

private:
    static void *ThreadMain(void *Self);

    std::size_t FStackSize;
    pthread_t FHandle{};
    bool FStarted = false;
    bool FJoined = false;
    bool FFreeOnTerminate = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
};
