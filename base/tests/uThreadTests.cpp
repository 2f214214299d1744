// The worker thread class: suspended until started, its stack, the stop request, waiting,
// self-freeing threads, exceptions kept inside the thread and the floating-point masks.
#include "uThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <functional>
#include <future>
#include <pthread.h>
#include <thread>

namespace
{

// A thread whose body is a function passed by the test; the body receives the thread itself, so it
// can poll Terminated, which is made public here.
class TTestThread : public TThread
{
public:
    explicit TTestThread(std::function<void(TTestThread &)> Body,
                         std::size_t StackSize = DefaultThreadStackSize)
        : TThread(StackSize), FBody(std::move(Body))
    {
    }
    ~TTestThread() override
    {
        // Stop and wait here, not only in the base class: FBody is destroyed before the base
        // destructor runs, and a body still running would use a dead function.
        Terminate();
        WaitFor();
        if (OnDestroy)
            OnDestroy();
    }
    using TThread::Terminated;

    std::function<void()> OnDestroy;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TTestThread &)> FBody;
};

// Stack size of the calling thread, so it must be called inside the body under test. It stays 0
// when the attributes cannot be read, which fails the lower bound there.
std::size_t CurrentStackSize()
{
    pthread_attr_t Attributes;
    std::size_t Size = 0;
    if (pthread_getattr_np(pthread_self(), &Attributes) == 0) {
        pthread_attr_getstacksize(&Attributes, &Size);
        pthread_attr_destroy(&Attributes);
    }
    return Size;
}

TEST(Thread, RunsOnlyOnceStartedWithTheStackItAskedFor)
{
    std::atomic<int> Runs{0};
    std::atomic<std::size_t> Stack{0};
    TTestThread Thread([&](TTestThread &) {
        Stack = CurrentStackSize();
        ++Runs;
    });
    EXPECT_EQ(Thread.StackSize(), 4194304u);
    // Gives a thread that wrongly began at construction time to show itself in Runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Runs.load(), 0);
    EXPECT_FALSE(Thread.Finished());
    EXPECT_FALSE(Thread.Started());

    Thread.Start();
    Thread.Start(); // a second start does nothing
    Thread.WaitFor();
    Thread.WaitFor();
    EXPECT_TRUE(Thread.Finished());
    EXPECT_EQ(Runs.load(), 1);
    EXPECT_GE(Stack.load(), 4194304u);
    // The upper bound is 8 MiB, a common system default, so a thread that ignored the requested 4
    // MiB would fail here.
    EXPECT_LT(Stack.load(), 2 * 4194304u);
}

TEST(Thread, ARunningThreadSeesTheStopRequestAndFinishes)
{
    std::atomic<bool> Running{false};
    TTestThread Thread([&](TTestThread &Self) {
        Running = true;
        while (!Self.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Thread.Start();
    // Wait until the body is in its loop; otherwise the stop request could arrive before the
    // thread had begun, and a running thread would not be tested.
    while (!Running)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Thread.Finished());
    Thread.Terminate();
    Thread.WaitFor();
    EXPECT_TRUE(Thread.Finished());
}

TEST(Thread, DeletingARunningThreadStopsAndWaitsForIt)
{
    std::atomic<bool> Running{false};
    std::atomic<bool> Left{false};
    auto *Thread = new TTestThread([&](TTestThread &Self) {
        Running = true;
        while (!Self.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Left = true;
    });
    Thread->Start();
    while (!Running)
        std::this_thread::yield();
    delete Thread;
    // Left is set after the loop, so true here shows that delete waited for the body to end.
    EXPECT_TRUE(Left.load());

    // One that was never started is simply freed.
    delete new TTestThread([](TTestThread &) { FAIL() << "never started"; });
}

TEST(Thread, ASelfFreeingThreadDeletesItselfAfterItsBody)
{
    std::promise<void> Destroyed;
    std::atomic<bool> BodyDone{false};
    auto *Thread = new TTestThread([&](TTestThread &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        BodyDone = true;
    });
    // The hook and the free flag are set before Start, because afterwards the object may delete
    // itself at any moment.
    Thread->OnDestroy = [&] {
        EXPECT_TRUE(BodyDone.load());
        Destroyed.set_value();
    };
    Thread->SetFreeOnTerminate(true);
    Thread->Start();
    Thread = nullptr; // no longer ours
    // The bounded wait turns a thread that never frees itself into a failed check instead of a
    // hang.
    EXPECT_EQ(Destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Thread, AnExceptionStaysInsideTheThread)
{
    TTestThread Thread([](TTestThread &) { throw std::runtime_error("worker failed"); });
    // Capture spans Start to WaitFor, so the line written by the worker is complete when it is
    // read.
    testing::internal::CaptureStderr();
    Thread.Start();
    Thread.WaitFor();
    const std::string Log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Thread.Finished());
    EXPECT_EQ(Log, "Quillora: a background thread failed: worker failed\n");
}

TEST(Thread, FloatingPointTrapsAreMaskedInTheThread)
{
    // A trap switched on in the creating thread is inherited by new threads; ours masks it.
    ASSERT_NE(feenableexcept(FE_DIVBYZERO | FE_INVALID), -1);
    // Starts at -1, so a body that never ran cannot pass for one with all traps masked, which
    // reads 0.
    std::atomic<int> Enabled{-1};
    TTestThread Thread([&](TTestThread &) { Enabled = fegetexcept(); });
    Thread.Start();
    Thread.WaitFor();
    // Traps belong to the creating thread too; clear them before the check so that later tests do
    // not inherit them.
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(Enabled.load(), 0);
}

} // namespace
