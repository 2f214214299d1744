/*
 * Maps typed reads and writes onto sections and keys of an ini file that the caller has already
 * opened; no setting is cached here. The reader and writer of a setting must agree on section, key
 * and value type, because the file is their one link. Checks sit mainly on the reading side, where
 * an unusable number is replaced by a default or clamped, while most writers store what they get.
 * Settings that belong together are written inside one TIniUpdate that ends with Commit.
 */
#include "uSettings.h"

#include "uPaths.h"
#include "uText.h"

#include <algorithm>

// These constants get external linkage from the extern declarations in the header; a const pointer
// at namespace scope would otherwise be private to this file. The texts are section names in saved
// files, so changing one makes the entries stored under the old name unreachable.
const char *const GmailContactsSection = "calendar-gmail-contacts";
const char *const OutlookContactsSection = "calendar-outlook-contacts";
const char *const ZohoContactsSection = "calendar-zoho-contacts";

namespace {

const std::string SidebarSection = "sidebar";
const std::string WindowSection = "window";
const std::string CalendarSection = "zarvo-calendar";
const std::string NotificationsSection = "notifications";
const std::string ZoomSection = "zoom";
const std::string BrowserSection = "browser";

// Day numbers (days since 1899-12-30) of 0001-01-01 and 9998-01-01.
constexpr int FirstCustomStartDay = -693593;
constexpr int LastCustomStartDay = 2957736;

// Both bounds are inclusive. An out-of-range value gives Default rather than the nearest bound:
// theme 3 with range 0..2 and default 0 reads as 0, not 2. Default itself is returned without a
// range check, so the caller must pass a sensible one.
int IntegerInRange(const TIniFile &Ini, const std::string &Section, const char *Key, int Default, int Low,
                   int High)
{
    const int value = Ini.ReadInteger(Section, Key, Default);
    return value < Low || value > High ? Default : value;
}

} // namespace

// No separator is added, so the folder text has to end with one for the file to land inside that
// folder.
std::string SettingsPath() { return QuilloraConfigDir() + "preferences.ini"; }

std::string ReadServiceName(const TIniFile &Ini, const std::string &ServiceId, const std::string &DefaultName)
{
    const std::string name = Ini.ReadString(ServiceId, "name", "");
    return name.empty() ? DefaultName : name;
}

void WriteServiceName(TIniFile &Ini, const std::string &ServiceId, const std::string &Name)
{
    // Trimming comes before the test so that a name of blanks counts as empty. The throw then
    // happens before the write, which leaves the stored name as it was.
    const std::string trimmed = TrimText(Name);
    if (trimmed.empty())
        throw ESettings("Please enter a service name.");
    Ini.WriteString(ServiceId, "name", trimmed);
}

bool ReadServiceActive(const TIniFile &Ini, const std::string &ServiceId)
{
    // A service with no "active" key yet counts as active.
    return Ini.ReadBool(ServiceId, "active", true);
}
void WriteServiceActive(TIniFile &Ini, const std::string &ServiceId, bool Value)
{
    Ini.WriteBool(ServiceId, "active", Value);
}

bool ReadServiceHibernated(const TIniFile &Ini, const std::string &ServiceId)
{
    return Ini.ReadBool(ServiceId, "hibernated", false);
}
void WriteServiceHibernated(TIniFile &Ini, const std::string &ServiceId, bool Value)
{
    Ini.WriteBool(ServiceId, "hibernated", Value);
}

std::string ReadServiceStartupUrl(const TIniFile &Ini, const std::string &ServiceId)
{
    return Ini.ReadString(ServiceId, "startup_url", "");
}
void WriteServiceStartupUrl(TIniFile &Ini, const std::string &ServiceId, const std::string &Url)
{
    Ini.WriteString(ServiceId, "startup_url", Url);
}

int ReadServiceTheme(const TIniFile &Ini, const std::string &ServiceId)
{
    return IntegerInRange(Ini, ServiceId, "theme", 0, 0, 2);
}
// The value is stored unchecked; the 0..2 rule is applied by ReadServiceTheme, so a stored 5 would
// read back as 0.
void WriteServiceTheme(TIniFile &Ini, const std::string &ServiceId, int Theme)
{
    Ini.WriteInteger(ServiceId, "theme", Theme);
}

// Returns text rather than a bool so that a style never chosen (empty) stays distinct from a
// stored "number".
std::string ReadServiceUnreadStyle(const TIniFile &Ini, const std::string &ServiceId)
{
    return Ini.ReadString(ServiceId, "unread_style", "");
}
void WriteServiceUnreadStyle(TIniFile &Ini, const std::string &ServiceId, bool Dot)
{
    Ini.WriteString(ServiceId, "unread_style", Dot ? "dot" : "number");
}

bool ReadServiceShowUnread(const TIniFile &Ini, const std::string &ServiceId)
{
    return Ini.ReadBool(ServiceId, "show_unread", true);
}
void WriteServiceShowUnread(TIniFile &Ini, const std::string &ServiceId, bool Value)
{
    Ini.WriteBool(ServiceId, "show_unread", Value);
}

bool ReadServiceMuteNotifications(const TIniFile &Ini, const std::string &ServiceId)
{
    return Ini.ReadBool(ServiceId, "mute_notifications", false);
}
void WriteServiceMuteNotifications(TIniFile &Ini, const std::string &ServiceId, bool Value)
{
    Ini.WriteBool(ServiceId, "mute_notifications", Value);
}

bool ReadServiceAudio(const TIniFile &Ini, const std::string &ServiceId)
{
    return Ini.ReadBool(ServiceId, "audio", true);
}
void WriteServiceAudio(TIniFile &Ini, const std::string &ServiceId, bool Value)
{
    Ini.WriteBool(ServiceId, "audio", Value);
}

bool ReadServiceAdblock(const TIniFile &Ini, const std::string &ServiceId)
{
    return Ini.ReadBool(ServiceId, "adblock", false);
}
void WriteServiceAdblock(TIniFile &Ini, const std::string &ServiceId, bool Value)
{
    Ini.WriteBool(ServiceId, "adblock", Value);
}

int ReadSidebarWidth(const TIniFile &Ini)
{
    // Clamps instead of falling back to the default: a stored 40 reads as 55 and 200 as 75. A
    // missing key gives the maximum, 75.
    return std::clamp(Ini.ReadInteger(SidebarSection, "width", MaxSidebarWidth), MinSidebarWidth,
                      MaxSidebarWidth);
}
void WriteSidebarWidth(TIniFile &Ini, int Width) { Ini.WriteInteger(SidebarSection, "width", Width); }

int ReadSidebarPosition(const TIniFile &Ini) { return IntegerInRange(Ini, SidebarSection, "position", 0, 0, 3); }
void WriteSidebarPosition(TIniFile &Ini, int Position) { Ini.WriteInteger(SidebarSection, "position", Position); }

std::string ReadSidebarOrder(const TIniFile &Ini) { return Ini.ReadString(SidebarSection, "order", ""); }
void WriteSidebarOrder(TIniFile &Ini, const std::string &Order) { Ini.WriteString(SidebarSection, "order", Order); }

TWindowSettings ReadWindowSettings(const TIniFile &Ini, int DefaultLeft, int DefaultTop)
{
    TWindowSettings w;
    // Set before the branch so that the position is valid even when no bounds were saved. Width
    // and Height get their defaults from the struct, 1100 and 750; the fallbacks below repeat
    // those numbers and need to change with them.
    w.Left = DefaultLeft;
    w.Top = DefaultTop;
    w.Saved = Ini.ReadBool(WindowSection, "saved", false);
    if (w.Saved) {
        // Sizes have a lower limit but no upper one: a stored width of 200 becomes 400. Left and
        // Top are taken as stored, since negative coordinates can be valid with several monitors.
        w.Width = std::max(Ini.ReadInteger(WindowSection, "width", 1100), 400);
        w.Height = std::max(Ini.ReadInteger(WindowSection, "height", 750), 300);
        w.Left = Ini.ReadInteger(WindowSection, "left", DefaultLeft);
        w.Top = Ini.ReadInteger(WindowSection, "top", DefaultTop);
    }
    w.Maximized = Ini.ReadBool(WindowSection, "maximized", false);
    w.AgendaOpen = Ini.ReadBool(WindowSection, "agenda_open", false);
    return w;
}

void WriteWindowSettings(TIniFile &Ini, const TWindowSettings &Window)
{
    TIniUpdate update(Ini);
    // Written as true whatever Window.Saved holds, because this flag is what lets
    // ReadWindowSettings use the four bounds.
    Ini.WriteBool(WindowSection, "saved", true);
    Ini.WriteInteger(WindowSection, "width", Window.Width);
    Ini.WriteInteger(WindowSection, "height", Window.Height);
    Ini.WriteInteger(WindowSection, "left", Window.Left);
    Ini.WriteInteger(WindowSection, "top", Window.Top);
    Ini.WriteBool(WindowSection, "maximized", Window.Maximized);
    Ini.WriteBool(WindowSection, "agenda_open", Window.AgendaOpen);
    update.Commit();
}

bool ReadCalendarEnabled(const TIniFile &Ini) { return Ini.ReadBool(CalendarSection, "enabled", false); }
void WriteCalendarEnabled(TIniFile &Ini, bool Value) { Ini.WriteBool(CalendarSection, "enabled", Value); }
bool ReadCalendarOverlay(const TIniFile &Ini) { return Ini.ReadBool(CalendarSection, "overlay", true); }
void WriteCalendarOverlay(TIniFile &Ini, bool Value) { Ini.WriteBool(CalendarSection, "overlay", Value); }
bool ReadCalendarDarkMode(const TIniFile &Ini) { return Ini.ReadBool(CalendarSection, "dark_mode", false); }
void WriteCalendarDarkMode(TIniFile &Ini, bool Value) { Ini.WriteBool(CalendarSection, "dark_mode", Value); }

int ReadCacheRetentionDays(const TIniFile &Ini)
{
    const int days = Ini.ReadInteger(CalendarSection, "cache_retention_days", 30);
    // A list of cases rather than a range, since values in between are not accepted: 45 reads as
    // 30. 0 is a valid choice of its own and is not treated as missing.
    switch (days) {
    case 0:
    case 30:
    case 60:
    case 90:
    case 180:
    case 365:
        return days;
    default:
        return 30;
    }
}
void WriteCacheRetentionDays(TIniFile &Ini, int Days)
{
    Ini.WriteInteger(CalendarSection, "cache_retention_days", Days);
}

// The upper bound 8 equals CalendarCustomViewMode, so a further mode needs this limit raised or it
// would read back as 1.
int ReadCalendarViewMode(const TIniFile &Ini) { return IntegerInRange(Ini, CalendarSection, "view_mode", 1, 0, 8); }
int ReadCalendarCustomDays(const TIniFile &Ini)
{
    return IntegerInRange(Ini, CalendarSection, "custom_days", 7, 1, 366);
}
int ReadCalendarCustomStart(const TIniFile &Ini, int Today)
{
    // Today serves as the default, so a missing or out-of-range start follows the current day on
    // each read, as nothing is stored here.
    return IntegerInRange(Ini, CalendarSection, "custom_start", Today, FirstCustomStartDay, LastCustomStartDay);
}

void WriteCalendarViewMode(TIniFile &Ini, int ViewMode, int CustomDays, int CustomStart)
{
    TIniUpdate update(Ini);
    Ini.WriteInteger(CalendarSection, "view_mode", ViewMode);
    // In other modes CustomDays and CustomStart are ignored and the stored pair stays untouched.
    // Saving 8 with 14 days and later mode 2 leaves "custom_days" at 14 for the next custom view.
    if (ViewMode == CalendarCustomViewMode) {
        Ini.WriteInteger(CalendarSection, "custom_days", CustomDays);
        Ini.WriteInteger(CalendarSection, "custom_start", CustomStart);
    }
    update.Commit();
}

bool ReadGlobalMute(const TIniFile &Ini) { return Ini.ReadBool(NotificationsSection, "muted", false); }
void WriteGlobalMute(TIniFile &Ini, bool Value) { Ini.WriteBool(NotificationsSection, "muted", Value); }

bool ReadZoomConnected(const TIniFile &Ini) { return Ini.ReadBool(ZoomSection, "connected", false); }
void WriteZoomConnected(TIniFile &Ini, bool Value) { Ini.WriteBool(ZoomSection, "connected", Value); }
std::string ReadZoomClientId(const TIniFile &Ini) { return Ini.ReadString(ZoomSection, "client_id", ""); }
void WriteZoomClientId(TIniFile &Ini, const std::string &ClientId)
{
    // Unlike a service name, an id of blanks is accepted; it is stored as empty, which
    // ReadZoomClientId also returns for a missing key.
    Ini.WriteString(ZoomSection, "client_id", TrimText(ClientId));
}

std::string ReadBrowserKeychainIdentity(const TIniFile &Ini)
{
    return Ini.ReadString(BrowserSection, "mac_keychain_identity", "");
}
void WriteBrowserKeychainIdentity(TIniFile &Ini, const std::string &Identity)
{
    Ini.WriteString(BrowserSection, "mac_keychain_identity", Identity);
}

// The calendar id is itself the key, so calendars in one section each have their own switch.
// Section is passed through unchecked, and reading and writing must use the same one of the three
// contact sections to meet at the same entry.
bool ReadContactSuggestions(const TIniFile &Ini, const std::string &Section, const std::string &CalendarId)
{
    return Ini.ReadBool(Section, CalendarId, false);
}
void WriteContactSuggestions(TIniFile &Ini, const std::string &Section, const std::string &CalendarId,
                             bool Value)
{
    Ini.WriteBool(Section, CalendarId, Value);
}
