#pragma once

// Opening an address in the user's default browser: the system's opener tool (xdg-open) is
// started directly, with the address as its only argument, never through a shell, and not waited
// for. Main thread.

#include <stdexcept>
#include <string>

class ESystemBrowser : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The opener OpenSystemBrowser starts.
inline constexpr const char *DefaultSystemBrowserLauncher = "/usr/bin/xdg-open";

// Opens Url with SystemBrowserLauncher(). A failure to start the tool reaches the caller.
void OpenSystemBrowser(const std::string &Url);
// Starts Launcher (a path, run as it is) with Url as its only argument and returns without
// waiting; the finished process is reaped in the background. Raises ESystemBrowser with
// "The default browser could not be started (" + the system's reason + ")." when it cannot start,
// and with the reason "the address is not absolute" for an address without a scheme (such as one
// starting with "-", which the opener would take as an option).
void RunSystemBrowserLauncher(const std::string &Launcher, const std::string &Url);

// The launcher of OpenSystemBrowser: DefaultSystemBrowserLauncher unless replaced. Tests put a
// recording script in its place; an empty value restores the default.
std::string SystemBrowserLauncher();
void SetSystemBrowserLauncher(const std::string &Launcher);
