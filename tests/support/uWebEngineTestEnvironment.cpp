#include "uWebEngineTestEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

void Run(const std::string &Command)
{
    if (std::system(Command.c_str()) != 0)
        throw std::runtime_error("Test set-up failed: " + Command);
}

std::string Quoted(const std::string &Text)
{
    std::string Result = "'";
    for (const char C : Text)
        Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Result + "'";
}

} // namespace

TWebEngineTestEnvironment::TWebEngineTestEnvironment(const std::vector<std::string> &Hosts)
    : FHome(std::make_unique<TTestFolder>("quillora-webengine"))
{
    ::setenv("HOME", FHome->Path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string Database = FHome->Path() + "/.pki/nssdb";
    fs::create_directories(Database);
    Run("certutil -N -d sql:" + Quoted(Database) + " --empty-password");
    Run("certutil -A -d sql:" + Quoted(Database) + " -n 'Quillora Test CA' -t 'C,,' -i " +
        Quoted(SharedTestCA().CaFile()));

    const std::string CertificateFolder = FHome->Path() + "/server";
    fs::create_directories(CertificateFolder);
    FServer = std::make_unique<TFixtureServer>(IssueTestServerCertificate(CertificateFolder, Hosts));

    const std::string Rule =
        "--host-resolver-rules=\"MAP * 127.0.0.1:" + std::to_string(FServer->Port()) + "\"";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", Rule.c_str(), 1);
}

TWebEngineTestEnvironment::~TWebEngineTestEnvironment() = default;

TRecordingTool::TRecordingTool(const std::string &Name) : FFolder("quillora-" + Name)
{
    FPath = FFolder.File(Name);
    FRecords = FFolder.File("calls");
    fs::create_directories(FRecords);
    // Written under a temporary name and renamed, so a reader never sees half a record.
    std::ofstream(FPath) << "#!/bin/sh\n"
                            "record="
                         << Quoted(FRecords)
                         << "/$(date +%s%N)-$$\n"
                            "printf '%s\\0' \"$@\" > \"$record.tmp\" && mv \"$record.tmp\" \"$record\"\n";
    ::chmod(FPath.c_str(), 0755);
}

std::vector<std::vector<std::string>> TRecordingTool::Calls() const
{
    std::vector<fs::path> Files;
    for (const auto &Entry : fs::directory_iterator(FRecords))
        if (Entry.path().extension() != ".tmp")
            Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    std::vector<std::vector<std::string>> Result;
    for (const fs::path &File : Files) {
        std::ifstream Stream(File, std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
        std::vector<std::string> Arguments;
        std::size_t Start = 0;
        for (std::size_t End; (End = Bytes.find('\0', Start)) != std::string::npos; Start = End + 1)
            Arguments.push_back(Bytes.substr(Start, End - Start));
        Result.push_back(std::move(Arguments));
    }
    return Result;
}
