/*
 * Keeps the fixed texts, addresses and switches of the account presets in one constant table and
 * looks them up by enum value. The rows must stay in the order of TCalendarProvider, since the
 * value itself is the index: cpICloud is 3 and takes the fourth row.
 */
#include "uCalDAVPresets.h"

#include <array>

namespace
{

// The server and guide addresses are this build's choice; everything else is fixed text.
const std::array<TCalDAVPreset, 4> Presets = {{
    {"Add Zoho calendar", "https://calendar.zoho.com/", "Zoho email address", "App-specific password",
     "Select calendars to sync in Zoho settings first. For other data centers, use CalDAV.",
     "Zoho setup guide", "https://www.zoho.com/calendar/help/sync-using-caldav.html", "Zoho Calendar", ckZoho,
     false},
    {"Add Fastmail calendar", "https://caldav.fastmail.com/", "Fastmail username (full email address)",
     "App-specific password", "Use a Fastmail app password with calendar access.", "Fastmail setup guide",
     "https://www.fastmail.help/hc/en-us/articles/1500000278342-Server-names-and-ports#calendar",
     "Fastmail Calendar", ckFastmail, false},
    {"Add CalDAV calendar", "", "Username or email address", "Password or app-specific password",
     "Use the CalDAV address and credentials from your provider.", "", "", "CalDAV Calendar", ckGeneric,
     true},
    {"Add iCloud calendar", "https://caldav.icloud.com/", "Apple Account email address",
     "App-specific password",
     "Use an Apple app-specific password. Your Apple Account must use two-factor authentication.",
     "Apple password guide", "https://support.apple.com/en-us/102654", "iCloud Calendar", ckICloud, true},
}};

} // namespace

const TCalDAVPreset &CalDAVPreset(TCalendarProvider Provider)
{
    // The cast to an unsigned type lets one comparison catch both ends: -1 turns into a huge index
    // and 4 is just past the last row, so both fall back to row 2, the generic preset.
    const auto Index = static_cast<std::size_t>(Provider);
    return Index < Presets.size() ? Presets[Index] : Presets[cpGeneric];
}
