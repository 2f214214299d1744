#include "uMacBrowserKeychain.h"

#include "uIniFile.h"
#include "uPaths.h"
#include "uSettings.h"

#include <filesystem>

bool UseQuilloraBrowserKeychain(const std::string &ConfigFolder)
{
    const std::string Folder = IncludeTrailingSeparator(ConfigFolder);
    TIniFile Ini(Folder + "preferences.ini");
    std::string Identity = ReadBrowserKeychainIdentity(Ini);
    if (Identity.empty()) {
        std::error_code Error;
        Identity = std::filesystem::is_directory(Folder + "chromium", Error) ? "chromium" : "quillora";
        WriteBrowserKeychainIdentity(Ini, Identity);
    }
    if (Identity != "quillora" && Identity != "chromium")
        throw EMacBrowserKeychain("The saved browser Keychain identity is invalid.");
    return Identity == "quillora";
}
