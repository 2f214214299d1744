#pragma once

// What the private fixture programs (GoogleFixtureRun.cpp, GraphFixtureRun.cpp) share: a private
// keyring with the configuration folder given on the command line, and times of the coming days
// as UTC text.

#include "uCalendarDateTime.h"
#include "uCurlRuntime.h"
#include "uKeyringHarness.h"
#include "uPortableTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

// False after printing the usage when no configuration folder is given; else starts libcurl.
inline bool StartFixtureRun(int Argc, char **Argv)
{
    if (Argc < 2) {
        std::fprintf(stderr, "usage: %s <configuration folder>\n", Argv[0]);
        return false;
    }
    LoadQuilloraCurl();
    return true;
}

class TFixtureRunFolder
{
public:
    // The keyring points HOME and the XDG folders at a folder of its own; the configuration folder
    // is set after it.
    explicit TFixtureRunFolder(const std::string &Folder) : Config(Folder + "/quillora/")
    {
        ::setenv("XDG_CONFIG_HOME", Folder.c_str(), 1);
        std::filesystem::create_directories(Config);
    }

    TKeyringHarness Keyring;
    const std::string Config; // the program's configuration folder, ending in "/"
};

// The local time Hour:Minute of today plus Days as UTC text in the strftime Format.
inline std::string FixtureUtcText(int Days, int Hour, int Minute, const char *Format)
{
    std::int64_t Unix = 0;
    TryLocalDateTimeToUnix(LocalToday() + Days + (Hour * 60 + Minute) / 1440.0, Unix);
    const std::time_t Time = static_cast<std::time_t>(Unix);
    std::tm Parts{};
    ::gmtime_r(&Time, &Parts);
    char Text[48];
    std::strftime(Text, sizeof Text, Format, &Parts);
    return Text;
}
