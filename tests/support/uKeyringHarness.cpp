/*
 * Gives the process a private D-Bus session bus and a gnome-keyring-daemon on it, both living in a
 * temporary folder, so that libsecret works on a throwaway keyring. The constructor points the
 * environment at the folder, starts the bus, exports its address, starts the keyring daemon and
 * polls until the default collection exists. Stop takes this down in reverse and restores the
 * environment; it serves the destructor and a constructor that fails halfway. The environment
 * belongs to the whole process, so everything in it sees the private folders while the harness
 * lives.
 */
#include "uKeyringHarness.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char *DBusDaemon = "/usr/bin/dbus-daemon";
constexpr const char *KeyringDaemon = "/usr/bin/gnome-keyring-daemon";
constexpr const char *KeyringPassword = "quillora-test";
// Applies to the bus and to the Secret Service separately, so a failing start can take about 20
// seconds.
constexpr auto StartTimeout = std::chrono::seconds(10);

// What Stop restores. A variable the constructor sets must be listed here, or its change outlives
// the harness.
const char *const IsolatedVariables[] = {"HOME",           "XDG_DATA_HOME",   "XDG_CONFIG_HOME",
                                         "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

// A file that cannot be opened gives an empty text, so building an error message from the log does
// not itself fail.
std::string ReadText(const fs::path &Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

// Starts Program with Args; the child's stdin is StdinFd (or /dev/null), stdout is StdoutFd (or
// the log), stderr the log. The child dies with this process.
pid_t Spawn(const char *Program, const std::vector<std::string> &Args, int StdinFd, int StdoutFd,
            const std::string &Log)
{
    // Built before the fork, because allocating memory in the child is not async-signal-safe. The
    // pointers borrow from Args.
    std::vector<const char *> Argv{Program};
    for (const std::string &Arg : Args)
        Argv.push_back(Arg.c_str());
    Argv.push_back(nullptr);
    // Append mode lets both daemons share the log without overwriting each other. This descriptor
    // closes on exec, but the copies dup2 makes in the child stay open.
    const int LogFd = open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (LogFd < 0)
        throw std::runtime_error("Keyring harness: cannot open " + Log);
    const pid_t Parent = getpid();
    const pid_t Pid = fork();
    if (Pid < 0) {
        close(LogFd);
        throw std::runtime_error("Keyring harness: fork: " + std::string(std::strerror(errno)));
    }
    if (Pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, the signal would never come; a changed parent id
        // reveals that.
        if (getppid() != Parent)
            _exit(127);
        const int In = StdinFd >= 0 ? StdinFd : open("/dev/null", O_RDONLY);
        dup2(In, STDIN_FILENO);
        dup2(StdoutFd >= 0 ? StdoutFd : LogFd, STDOUT_FILENO);
        dup2(LogFd, STDERR_FILENO);
        execv(Program, const_cast<char *const *>(Argv.data()));
        // Reached when execv failed. _exit skips the exit handlers and stream buffers inherited
        // from the parent.
        _exit(127);
    }
    close(LogFd);
    return Pid;
}

// Asks with SIGTERM, checks every 10 ms, and after 5 seconds kills and waits, so no zombie
// remains. Pid becomes -1, which makes a second call do nothing; the guard also keeps kill from
// getting 0 or -1, which would signal whole groups of processes.
void StopProcess(pid_t &Pid)
{
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int Status = 0;
    while (waitpid(Pid, &Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > Deadline) {
            kill(Pid, SIGKILL);
            waitpid(Pid, &Status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pid = -1;
}

// One line from Fd within Timeout, without the line feed; empty when none came.
std::string ReadLine(int Fd, std::chrono::milliseconds Timeout)
{
    std::string Line;
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (std::chrono::steady_clock::now() < Deadline) {
        // Waits in slices of 50 ms so that the deadline is checked regularly; an interrupted poll
        // is simply tried again.
        pollfd Poll{Fd, POLLIN, 0};
        if (poll(&Poll, 1, 50) <= 0)
            continue;
        char C;
        const ssize_t Read = read(Fd, &C, 1);
        // End of input means every writer has closed the pipe, as when the daemon died. A line
        // without its line feed is dropped.
        if (Read <= 0)
            break;
        if (C == '\n')
            return Line;
        Line += C;
    }
    return {};
}

// Asks the private bus (on a connection of our own, not GLib's shared one) whether the Secret
// Service has a default collection yet.
bool SecretServiceReady(const std::string &Address)
{
    GError *Error = nullptr;
    GDBusConnection *Connection = g_dbus_connection_new_for_address_sync(
        Address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &Error);
    if (!Connection) {
        g_clear_error(&Error);
        return false;
    }
    bool Ready = false;
    // ReadAlias answers "/" while no default collection exists. The no-auto-start flag keeps the
    // bus from launching another service for the name, so only one already running can answer.
    GVariant *Reply = g_dbus_connection_call_sync(
        Connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        1000, nullptr, &Error);
    if (Reply) {
        const gchar *Path = nullptr;
        // The path is borrowed from Reply, so it must be used before the unref.
        g_variant_get(Reply, "(&o)", &Path);
        Ready = Path && std::strcmp(Path, "/") != 0;
        g_variant_unref(Reply);
    }
    g_clear_error(&Error);
    g_dbus_connection_close_sync(Connection, nullptr, nullptr);
    g_object_unref(Connection);
    return Ready;
}

} // namespace

TKeyringHarness::TKeyringHarness()
{
    const char *Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/quillora-keyring-XXXXXX";
    // mkdtemp replaces the X characters in the string itself, so Template holds the real path
    // afterwards.
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("Keyring harness: cannot make a temporary folder");
    FFolder = Template;
    const fs::path Folder(FFolder);
    FHome = (Folder / "home").string();
    for (const char *Sub : {"home", "data", "config", "cache", "runtime"})
        fs::create_directories(Folder / Sub);
    // The XDG rules require a runtime folder that only its owner can access.
    chmod((Folder / "runtime").c_str(), 0700);

    // Saved before the first setenv. An unset variable is kept as nullopt, apart from one set to
    // an empty text, so that Stop can unset it again.
    for (const char *Name : IsolatedVariables) {
        const char *Value = std::getenv(Name);
        FSavedEnvironment.emplace_back(Name, Value ? std::optional<std::string>(Value) : std::nullopt);
    }
    setenv("HOME", FHome.c_str(), 1);
    setenv("XDG_DATA_HOME", (Folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (Folder / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (Folder / "runtime").c_str(), 1);

    const std::string Log = (Folder / "daemons.log").string();
    // A constructor that throws gets no destructor call, so the catch block has to clean up
    // itself.
    try {
        int AddressPipe[2];
        if (pipe2(AddressPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("Keyring harness: pipe");
        FBusPid = Spawn(DBusDaemon,
                        {"--session", "--nofork", "--nopidfile", "--print-address=1",
                         "--address=unix:path=" + (Folder / "bus").string()},
                        -1, AddressPipe[1], Log);
        // Without closing our copy of the write end, a daemon that dies early would not show as
        // end of input, and ReadLine would wait out its full timeout.
        close(AddressPipe[1]);
        FBusAddress =
            ReadLine(AddressPipe[0], std::chrono::duration_cast<std::chrono::milliseconds>(StartTimeout));
        close(AddressPipe[0]);
        if (FBusAddress.empty())
            throw std::runtime_error("Keyring harness: dbus-daemon did not start:\n" + LogText());
        // Must come before the next Spawn, because the keyring daemon inherits this address.
        setenv("DBUS_SESSION_BUS_ADDRESS", FBusAddress.c_str(), 1);

        // The daemon reads the login keyring's password from its standard input until the end.
        int PasswordPipe[2];
        if (pipe2(PasswordPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("Keyring harness: pipe");
        FKeyringPid = Spawn(KeyringDaemon, {"--foreground", "--unlock", "--components=secrets"},
                            PasswordPipe[0], -1, Log);
        close(PasswordPipe[0]);
        const ssize_t Written = write(PasswordPipe[1], KeyringPassword, std::strlen(KeyringPassword));
        // Closing the last write end gives the daemon the end of input it waits for.
        close(PasswordPipe[1]);
        if (Written < 0)
            throw std::runtime_error("Keyring harness: cannot hand over the keyring password");
        WaitForSecretService();
    } catch (...) {
        Stop();
        throw;
    }
}

TKeyringHarness::~TKeyringHarness()
{
    Stop();
}

void TKeyringHarness::WaitForSecretService()
{
    const auto Deadline = std::chrono::steady_clock::now() + StartTimeout;
    while (std::chrono::steady_clock::now() < Deadline) {
        if (SecretServiceReady(FBusAddress))
            return;
        int Status = 0;
        if (waitpid(FKeyringPid, &Status, WNOHANG) == FKeyringPid) {
            // waitpid has already reaped the child, so the id may be reused; -1 keeps Stop from
            // signalling a stranger.
            FKeyringPid = -1;
            throw std::runtime_error("Keyring harness: gnome-keyring-daemon stopped:\n" + LogText());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("Keyring harness: the Secret Service did not come up:\n" + LogText());
}

std::string TKeyringHarness::LogText() const
{
    return ReadText(fs::path(FFolder) / "daemons.log");
}

// Can run twice, since each step leaves its member empty or at -1.
void TKeyringHarness::Stop()
{
    // Without a private bus the environment still holds the caller's own address, and the calls
    // below could close the connection to the real session bus.
    if (!FBusAddress.empty()) {
        // Drop libsecret's proxy and GLib's shared session connection before the bus goes away:
        // that connection would otherwise end the process when the bus closes it.
        secret_service_disconnect();
        if (GDBusConnection *Session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(Session, FALSE);
            g_dbus_connection_close_sync(Session, nullptr, nullptr);
            g_object_unref(Session);
        }
    }
    // The keyring daemon is a client of the bus, so it goes first. The environment is restored
    // after both, because the calls above need the private address.
    StopProcess(FKeyringPid);
    StopProcess(FBusPid);
    for (const auto &[Name, Value] : FSavedEnvironment) {
        if (Value)
            setenv(Name.c_str(), Value->c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
    FSavedEnvironment.clear();
    FBusAddress.clear();
    if (!FFolder.empty()) {
        std::error_code Ignored;
        // Done once both daemons have ended, as they keep files here. The error_code form does not
        // throw on a failed removal, which matters in a destructor.
        fs::remove_all(FFolder, Ignored);
        FFolder.clear();
    }
}
