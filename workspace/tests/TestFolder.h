/*
 * Gives a test a private folder on disk for as long as the object lives, with helpers that write
 * and read whole files byte for byte. The constructor creates the folder and the destructor
 * removes it, so paths from File() are good only until then.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh folder under the system temporary folder, removed with everything in it.
class TTestFolder
{
public:
    TTestFolder()
    {
        // mkdtemp writes the chosen name over the six X's in place, so it needs this writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillora-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern + "/";
    }
    ~TTestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTestFolder(const TTestFolder &) = delete;
    TTestFolder &operator=(const TTestFolder &) = delete;

    // With a trailing separator.
    const std::string &Path() const { return FPath; }
    std::string File(const std::string &Name) const { return FPath + Name; }

private:
    std::string FPath;
};

inline void WriteText(const std::string &FileName, const std::string &Text)
{
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    out << Text;
}

inline std::string ReadText(const std::string &FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
