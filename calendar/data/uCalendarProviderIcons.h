#pragma once

// The icon file (in the asset folder's services folder) of a calendar.

#include <string>

// "google-calendar.png", "office365.png", "outlook.png" by id prefix; for other ids an https
// Url on the Fastmail, iCloud or Zoho domains gives "fastmail.png", "icloud.svg" or "zoho.png";
// everything else "zarvo-calendar.png".
std::string CalendarProviderIcon(const std::string &CalendarId, const std::string &Url);
