#pragma once

// The local zone's IANA name and the Windows time-zone id of an IANA name, from the system's
// ICU library. Every ICU call (the first load included) runs under one process-wide lock.

#include <string>

// Raises "Unable to identify the local time zone." when ICU fails, and "Unable to identify a
// named local time zone for this recurring event." for an empty name or "Etc/Unknown".
// NativeDir is not used.
std::string LocalIanaTimeZone(const std::string &NativeDir);
// Raises "Unable to map the local time zone for Microsoft Calendar." when ICU fails, and "The
// local time zone is not supported by Microsoft Calendar." when ICU knows no Windows id.
std::string MicrosoftTimeZone(const std::string &IanaId, const std::string &NativeDir);

// Test seam: how ICU functions are found by name (the version-suffix search runs over it).
// nullptr, the default, looks them up in the system ICU library.
using TIcuSymbolLookup = void *(*)(const char *Name);
void SetIcuSymbolLookup(TIcuSymbolLookup Lookup);
