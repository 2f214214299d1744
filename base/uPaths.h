#pragma once

#include <string>

// The per-user configuration folder: $XDG_CONFIG_HOME/quillora/ (default ~/.config/quillora/),
// always with a trailing separator. The folder is not created here.
std::string QuilloraConfigDir();

// The asset folder "../assets" beside the running executable, with a trailing separator.
std::string QuilloraAssetDir();

// The native-library folder inside the asset folder, with a trailing separator.
std::string QuilloraNativeLibDir();

// Appends "/" unless Folder already ends with one (an empty folder stays empty).
std::string IncludeTrailingSeparator(const std::string &Folder);
