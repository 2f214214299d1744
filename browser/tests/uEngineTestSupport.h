#pragma once

// Shared pieces of the browser engine tests: waiting on the event loop, and a private HOME.

#include "uQtTestSupport.h"

#include <functional>
#include <string>

// Runs the event loop until Condition holds or TimeoutMs passed; false on timeout.
inline bool WaitFor(const std::function<bool()> &Condition, int TimeoutMs = 20000)
{
    return ProcessEventsUntil(Condition, TimeoutMs);
}
// Runs the event loop for Ms: for checks that something does NOT happen after a fence.
void Settle(int Ms);

// A new folder under /tmp (Prefix + six characters) made HOME for the process, with
// XDG_CONFIG_HOME unset, so that the configuration folder and the engine's profiles live there;
// removed with everything in it when the object goes.
class TEngineTestHome
{
public:
    explicit TEngineTestHome(const std::string &Prefix);
    ~TEngineTestHome();
    TEngineTestHome(const TEngineTestHome &) = delete;
    TEngineTestHome &operator=(const TEngineTestHome &) = delete;
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
};

// Shuts the engine down after the tests: frees GlobalCEFApp and GlobalCEFWorkScheduler.
void ShutDownEngine();
