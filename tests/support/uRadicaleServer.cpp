/*
 * Runs a private Radicale process for each server object. The constructor makes a folder, writes
 * the users, collections, certificate and configuration into it, then forks and executes the
 * server with its output going to a log there. The port is chosen only when the server binds, so
 * it is read back from that log and the URLs mean nothing before the start has succeeded. Stop
 * ends the process first and removes the folder afterwards; the destructor and a failed start both
 * go through it.
 */
#include "uRadicaleServer.h"

#include "uTestCertificates.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr const char *RadicaleProgram = "/usr/bin/radicale";
constexpr auto StartTimeout = std::chrono::seconds(30);

void WriteText(const fs::path &Path, const std::string &Text)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
    // Output is buffered, so the flush brings out a failed write here; a failed open has already
    // set the stream's error state and is caught by the same test.
    if (!Out.flush())
        throw std::runtime_error("Cannot write " + Path.string());
}

std::string ReadText(const fs::path &Path)
{
    // A file that cannot be opened reads as an empty string. Launch relies on this while the child
    // has not created the log yet.
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// Values written into Radicale's JSON property file.
std::string JsonString(const std::string &Text)
{
    std::string Result = "\"";
    for (char C : Text) {
        // Quotes and backslashes get a backslash in front: a"b becomes "a\"b".
        if (C == '"' || C == '\\')
            Result += '\\';
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
        // refused as control characters.
        if (static_cast<unsigned char>(C) < 0x20)
            throw std::runtime_error("Control character in a Radicale property");
        Result += C;
    }
    return Result + "\"";
}

// Names become single path segments and, for users, the part before ":" in a line of the users
// file, so separators, line breaks, "." and ".." are refused.
void CheckSegment(const std::string &Text)
{
    if (Text.empty() || Text.find_first_of("/\\:\n\r") != std::string::npos || Text == "." || Text == "..")
        throw std::runtime_error("Unusable Radicale name: " + Text);
}

std::string MakeFolder()
{
    const char *BuildDir = std::getenv("QUILLORA_TEST_BUILD_DIR");
    // An unset or empty variable falls back to the system's temporary folder.
    fs::path Parent = BuildDir && *BuildDir ? fs::path(BuildDir) / "test-servers" : fs::temp_directory_path();
    fs::create_directories(Parent);
    std::string Template = (Parent / "radicale-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so Template holds the real folder name
    // afterwards.
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("Cannot make a folder for Radicale: " + std::string(std::strerror(errno)));
    return Template;
}

} // namespace

TRadicaleServer::TRadicaleServer(const TRadicaleSetup &Setup)
{
    FFolder = MakeFolder();
    try {
        WriteFiles(Setup);
        Launch();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the process and
        // folder have to be cleaned up here.
        Stop();
        throw;
    }
}

TRadicaleServer::~TRadicaleServer()
{
    Stop();
}

std::string TRadicaleServer::BaseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(FPort) + "/";
}

std::string TRadicaleServer::CalendarUrl(const std::string &Owner, const std::string &Name) const
{
    return BaseUrl() + Owner + "/" + Name + "/";
}

std::string TRadicaleServer::CollectionFolder(const std::string &Owner, const std::string &Name) const
{
    return (fs::path(FFolder) / "storage" / "collection-root" / Owner / Name).string();
}

std::string TRadicaleServer::LogText() const
{
    return ReadText(fs::path(FFolder) / "radicale.log");
}

void TRadicaleServer::WriteFiles(const TRadicaleSetup &Setup)
{
    const fs::path Folder(FFolder);
    std::string Users;
    for (const TRadicaleUser &User : Setup.Users) {
        CheckSegment(User.Name);
        // A line break would end the user's line early and turn the rest of the password into
        // another entry.
        if (User.Password.find_first_of("\r\n") != std::string::npos)
            throw std::runtime_error("Unusable Radicale password");
        Users += User.Name + ":" + User.Password + "\n";
    }
    WriteText(Folder / "users", Users);

    const fs::path Root = Folder / "storage" / "collection-root";
    for (const TRadicaleUser &User : Setup.Users)
        fs::create_directories(Root / User.Name); // the principal collection
    for (const TRadicaleCalendar &Calendar : Setup.Calendars) {
        CheckSegment(Calendar.Owner);
        CheckSegment(Calendar.Name);
        const fs::path Collection = Root / Calendar.Owner / Calendar.Name;
        fs::create_directories(Collection);
        // Builds the JSON piece by piece; the closing brace is added when it is written. Default
        // components with the display name "Work" and no colour give {"tag": "VCALENDAR",
        // "C:supported-calendar-component-set": "VEVENT,VTODO", "D:displayname": "Work"}.
        std::string Props = "{\"tag\": \"VCALENDAR\", \"C:supported-calendar-component-set\": " +
                            JsonString(Calendar.Components);
        if (!Calendar.DisplayName.empty())
            Props += ", \"D:displayname\": " + JsonString(Calendar.DisplayName);
        if (!Calendar.Color.empty())
            Props += ", \"ICAL:calendar-color\": " + JsonString(Calendar.Color);
        WriteText(Collection / ".Radicale.props", Props + "}");
        for (const TRadicaleItem &Item : Calendar.Items) {
            CheckSegment(Item.FileName);
            WriteText(Collection / Item.FileName, Item.Data);
        }
    }

    // Issued before the configuration is written, because that names the certificate and key
    // files.
    const TTestServerCertificate Certificate = IssueTestServerCertificate(FFolder, Setup.ExtraHosts);
    FCaFile = Certificate.CaFile;
    // Port 0 lets the kernel pick a free port, so servers of parallel tests do not collide. The
    // plain htpasswd setting matches the unhashed passwords written above.
    WriteText(Folder / "config", "[server]\n"
                                 "hosts = 127.0.0.1:0\n"
                                 "ssl = True\n"
                                 "certificate = " +
                                     Certificate.CertificateFile +
                                     "\n"
                                     "key = " +
                                     Certificate.KeyFile +
                                     "\n"
                                     "[auth]\n"
                                     "type = htpasswd\n"
                                     "htpasswd_filename = " +
                                     (Folder / "users").string() +
                                     "\n"
                                     "htpasswd_encryption = plain\n"
                                     "delay = 0\n"
                                     "[rights]\n"
                                     "type = owner_only\n"
                                     "[storage]\n"
                                     "filesystem_folder = " +
                                     (Folder / "storage").string() +
                                     "\n"
                                     "[web]\n"
                                     "type = none\n"
                                     "[logging]\n"
                                     "level = info\n"
                                     "mask_passwords = True\n");
}

void TRadicaleServer::Launch()
{
    // Both paths are built before the fork, since allocating memory in the child is not
    // async-signal-safe.
    const std::string Config = (fs::path(FFolder) / "config").string();
    const std::string Log = (fs::path(FFolder) / "radicale.log").string();
    const pid_t Parent = getpid();
    FPid = fork();
    if (FPid < 0)
        throw std::runtime_error("Cannot start Radicale: " + std::string(std::strerror(errno)));
    if (FPid == 0) {
        // Only async-signal-safe calls between fork and exec. A test that dies leaves no server.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (getppid() != Parent)
            _exit(127);
        // Close-on-exec applies to this descriptor only. The copies dup2 makes do not inherit the
        // flag, so standard output and error stay open in Radicale.
        const int Fd = open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (Fd < 0)
            _exit(127);
        dup2(Fd, STDOUT_FILENO);
        dup2(Fd, STDERR_FILENO);
        const int Null = open("/dev/null", O_RDONLY);
        if (Null >= 0)
            dup2(Null, STDIN_FILENO);
        const char *Args[] = {RadicaleProgram, "-C", Config.c_str(), nullptr};
        execv(RadicaleProgram, const_cast<char *const *>(Args));
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process; the parent then sees the child end.
        _exit(127);
    }

    // Radicale binds port 0 and logs the port it got, then "ready" once it accepts requests.
    const std::regex Listening(R"(Listening on '\[?127\.0\.0\.1\]?:([0-9]+)')");
    const auto Deadline = std::chrono::steady_clock::now() + StartTimeout;
    while (std::chrono::steady_clock::now() < Deadline) {
        const std::string Text = LogText();
        std::smatch Match;
        if (Text.find("Radicale server ready") != std::string::npos &&
            std::regex_search(Text, Match, Listening)) {
            FPort = std::stoi(Match[1].str());
            return;
        }
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            // waitpid has reaped the child, so its id may be reused; -1 keeps Stop from signalling
            // an unrelated process.
            FPid = -1;
            throw std::runtime_error("Radicale stopped at start-up:\n" + Text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child is still running here; the constructor's catch block ends it through Stop.
    throw std::runtime_error("Radicale did not start in time:\n" + LogText());
}

void TRadicaleServer::Stop()
{
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int Status = 0;
        bool Ended = false;
        // Allows 250 polls of 20 ms, about 5 seconds, for an orderly exit before SIGKILL. Each way
        // out reaps the child, so no zombie remains.
        for (int I = 0; I < 250 && !Ended; ++I) {
            Ended = waitpid(FPid, &Status, WNOHANG) == FPid;
            if (!Ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!Ended) {
            kill(FPid, SIGKILL);
            waitpid(FPid, &Status, 0);
        }
        FPid = -1;
    }
    // Removal waits until the process has ended, as a running server could still write here.
    // Clearing the name makes a second call do nothing.
    if (!FFolder.empty()) {
        std::error_code Ignored;
        fs::remove_all(FFolder, Ignored);
        FFolder.clear();
    }
}
