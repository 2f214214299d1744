#pragma once

// The download folder and the file name a download is offered under.

#include <string>

// The user's download folder (the XDG download folder, normally ~/Downloads) when it exists,
// else the home folder.
std::string SystemDownloadsFolder();

// The file name a page suggested, made safe to offer in the save dialog: every "\" counts as
// "/" and only the last path element stays; control characters go, and so do leading dots (no
// hidden files, no "..", so the name never leaves the chosen folder); the name is cut to 255
// bytes at a character boundary. An empty result is "download".
std::string SanitizeDownloadFileName(const std::string &Suggested);
