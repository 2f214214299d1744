#pragma once

#include <atomic>

// The engine's message-pump scheduler. Qt's event loop already drives Chromium's work on the main
// thread, so the scheduler only keeps its place in start-up and shut-down: it runs from creation
// until StopScheduler.
class TCEFWorkScheduler
{
public:
    void StopScheduler() { FStopped.store(true); }
    bool Stopped() const { return FStopped.load(); }

private:
    std::atomic<bool> FStopped{false};
};

// Created with the engine application object, without owner; stopped and freed by the program
// body after the main window is gone.
extern TCEFWorkScheduler *GlobalCEFWorkScheduler;
