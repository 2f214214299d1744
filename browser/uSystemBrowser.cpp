#include "uSystemBrowser.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

extern char **environ;

namespace
{

std::mutex LauncherLock;
std::string Launcher = DefaultSystemBrowserLauncher;

// Spawn attributes for the child: no blocked signals and SIGPIPE at its default, whatever the
// program set for itself.
class TSpawnAttributes
{
public:
    TSpawnAttributes() { FReady = posix_spawnattr_init(&FAttributes) == 0; }
    ~TSpawnAttributes()
    {
        if (FReady)
            posix_spawnattr_destroy(&FAttributes);
    }
    TSpawnAttributes(const TSpawnAttributes &) = delete;
    TSpawnAttributes &operator=(const TSpawnAttributes &) = delete;

    int Prepare()
    {
        if (!FReady)
            return ENOMEM;
        sigset_t Empty, Defaults;
        sigemptyset(&Empty);
        sigemptyset(&Defaults);
        sigaddset(&Defaults, SIGPIPE);
        int Result = posix_spawnattr_setsigmask(&FAttributes, &Empty);
        if (Result == 0)
            Result = posix_spawnattr_setsigdefault(&FAttributes, &Defaults);
        if (Result == 0)
            Result = posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return Result;
    }
    const posix_spawnattr_t *Get() const { return &FAttributes; }

private:
    posix_spawnattr_t FAttributes{};
    bool FReady = false;
};

} // namespace

namespace {

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), followed by ":".
bool StartsWithScheme(const std::string &Url)
{
    const auto IsAlpha = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); };
    if (Url.empty() || !IsAlpha(Url[0]))
        return false;
    for (std::size_t I = 1; I < Url.size(); ++I) {
        const char C = Url[I];
        if (C == ':')
            return true;
        if (!IsAlpha(C) && !(C >= '0' && C <= '9') && C != '+' && C != '-' && C != '.')
            return false;
    }
    return false;
}

} // namespace

std::string SystemBrowserLauncher()
{
    std::lock_guard<std::mutex> Guard(LauncherLock);
    return Launcher;
}

void SetSystemBrowserLauncher(const std::string &Value)
{
    std::lock_guard<std::mutex> Guard(LauncherLock);
    Launcher = Value.empty() ? std::string(DefaultSystemBrowserLauncher) : Value;
}

void OpenSystemBrowser(const std::string &Url)
{
    RunSystemBrowserLauncher(SystemBrowserLauncher(), Url);
}

void RunSystemBrowserLauncher(const std::string &LauncherPath, const std::string &Url)
{
    // The opener takes an argument that starts with "-" as one of its own options and knows no
    // "--" to end them, so only an absolute address (a scheme first) is ever handed to it.
    if (!StartsWithScheme(Url))
        throw ESystemBrowser("The default browser could not be started (the address is not absolute).");
    std::vector<char> Program(LauncherPath.begin(), LauncherPath.end());
    Program.push_back('\0');
    std::vector<char> Argument(Url.begin(), Url.end());
    Argument.push_back('\0');
    char *const Arguments[] = {Program.data(), Argument.data(), nullptr};

    TSpawnAttributes Attributes;
    int Result = Attributes.Prepare();
    pid_t Child = -1;
    if (Result == 0)
        Result = posix_spawn(&Child, Program.data(), nullptr, Attributes.Get(), Arguments, environ);
    if (Result != 0)
        throw ESystemBrowser(std::string("The default browser could not be started (") +
                             std::strerror(Result) + ").");
    // The opener may live as long as the browser it starts; a small thread waits for it so that
    // it leaves no zombie behind.
    try {
        std::thread([Child] {
            while (waitpid(Child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &) {
        // Without a thread the child is reaped when the program ends; the browser still opens.
    }
}
