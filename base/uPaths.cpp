#include "uPaths.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

std::string IncludeTrailingSeparator(const std::string &Folder)
{
    if (Folder.empty() || Folder.back() == '/')
        return Folder;
    return Folder + "/";
}

std::string QuilloraConfigDir()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (xdg && xdg[0] == '/')
        return IncludeTrailingSeparator(xdg) + "quillora/";
    std::string home;
    if (const char *h = std::getenv("HOME"); h && h[0])
        home = h;
    else if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return IncludeTrailingSeparator(home) + ".config/quillora/";
}

std::string QuilloraAssetDir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without /proc the working folder stands in; even that may be gone, and then the assets are
    // looked for relative to it rather than raising from a routine that paint code calls.
    const auto bin = ec ? std::filesystem::current_path(ec) : exe.parent_path();
    return IncludeTrailingSeparator((bin.parent_path() / "assets").string());
}

std::string QuilloraNativeLibDir()
{
    return QuilloraAssetDir() + "native/linux-x86_64/lib/";
}
