/*
 * Creates a uniquely named folder with mkdtemp and deletes it recursively on destruction.
 */
#include "uTestFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

TTestFolder::TTestFolder(const std::string &Prefix)
{
    const char *Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/" + Prefix + "-XXXXXX";
    // mkdtemp needs a writable, null-terminated buffer, and it puts the final name there.
    std::vector<char> Buffer(Template.begin(), Template.end());
    Buffer.push_back('\0');
    if (!mkdtemp(Buffer.data()))
        throw std::runtime_error("Cannot make a temporary folder: " + std::string(std::strerror(errno)));
    FPath = Buffer.data();
}

TTestFolder::~TTestFolder()
{
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}
