#pragma once

// Desktop notifications for calendar reminders, shown by the system's notification tool
// (notify-send). The tool is started without waiting for it, with its arguments as an argv
// array and never through a shell.

#include <functional>
#include <string>
#include <vector>

// Starts Program with Arguments (Arguments[0] is the first argument after the program) without
// waiting for it; throws std::runtime_error with a finished sentence when it cannot be started.
using TNotificationLauncher =
    std::function<void(const std::string &Program, const std::vector<std::string> &Arguments)>;

class TCalendarNotifier
{
public:
    TCalendarNotifier();
    // For tests: another tool path and/or launcher (an empty launcher starts the real process).
    explicit TCalendarNotifier(std::string ToolPath, TNotificationLauncher Launcher = {});

    // Shows one notification; true when the tool was started. A failure is written to standard
    // error as "Quillora calendar reminder: " and the reason.
    bool Send(const std::string &Title, const std::string &Body);

    // Called on every tick of the main window's timer; there is nothing to do on this platform.
    void Tick() {}

private:
    std::string FToolPath;
    TNotificationLauncher FLauncher;
};

