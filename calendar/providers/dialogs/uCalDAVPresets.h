#pragma once

// The four CalDAV account presets of the account dialog: what each shows, which server it talks
// to, its setup guide and the provider kind its calendars are stored with. Qt-free, so that the
// calendar settings rules can name the presets without the dialog.

#include "uCalendarRecords.h"

#include <cstdint>

// The dialog's presets, as the calendar settings page passes them.
enum TCalendarProvider : std::int32_t { cpZoho, cpFastmail, cpGeneric, cpICloud };

struct TCalDAVPreset {
    const char *Caption;
    const char *ServerUrl; // empty for the generic preset: the user types the address
    const char *UsernameLabel;
    const char *PasswordLabel;
    const char *Hint;
    const char *GuideCaption; // empty: no guide button
    const char *GuideUrl;
    const char *EmptyNameFallback; // the name of a calendar that has none
    TCalDAVProviderKind Kind;
    bool ProbeInvitations; // ask each calendar whether the server sends invitations itself
};

// The preset of Provider; a value outside the enumeration gives the generic preset.
const TCalDAVPreset &CalDAVPreset(TCalendarProvider Provider);
