#pragma once

#include <stdexcept>
#include <string>

// Raised when the saved keychain identity is neither "quillora" nor "chromium".
class EMacBrowserKeychain : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Decides, once per installation, under which names the engine keeps the key of its stored
// data: [browser] mac_keychain_identity of ConfigFolder + "preferences.ini". An empty value
// becomes "chromium" when ConfigFolder already holds a "chromium" folder (an installation that
// predates the choice keeps the engine's own names), else "quillora", and is saved at once.
// True exactly when the identity is "quillora". Raises EMacBrowserKeychain("The saved browser
// Keychain identity is invalid.") for any other saved value (compared case-sensitively) without
// changing the file; failures of the settings file (EIniFile) pass through.
bool UseQuilloraBrowserKeychain(const std::string &ConfigFolder);
