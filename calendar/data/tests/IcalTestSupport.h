#pragma once

// Helpers shared by the iCalendar tests: the real binding over the built native-library folder,
// temporary folders and text files.

#include "uLibIcal.h"
#include "uPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace IcalTest
{

inline TIcalLibrary &Lib()
{
    static TIcalLibrary lib(QuilloraNativeLibDir());
    return lib;
}

class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/quillora-ical-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("mkdtemp failed");
        Path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::filesystem::path Path;
};

inline void WriteText(const std::filesystem::path &Path, const std::string &Text)
{
    std::filesystem::create_directories(Path.parent_path());
    std::ofstream out(Path, std::ios::binary);
    out << Text;
}

inline std::string ReadText(const std::filesystem::path &Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// iCalendar text written with LF in the test source, sent with CR LF as servers do.
inline std::string Crlf(const std::string &Text)
{
    std::string out;
    for (char c : Text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

} // namespace IcalTest
