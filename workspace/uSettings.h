#pragma once

#include "uIniFile.h"

#include <stdexcept>
#include <string>

// Typed access to "preferences.ini". There is no cached settings object: every operation opens
// a TIniFile on SettingsPath(), reads and writes through these accessors and drops the object.
// Each write is saved at once; failures of the file raise EIniFile. Values outside their range
// read as their default (or are clamped where noted) and are never written back by a read.
//
// The service list ([services], [service-<id>]) and [browser-profile-groups] are read and
// written by uServiceRegistry.

// Raised by a writer that refuses a value; what() is the sentence to show.
class ESettings : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// QuilloraConfigDir() + "preferences.ini".
std::string SettingsPath();

// [<service id>]: per-service options, section named by the bare service id.
// "name": an empty or missing value reads as DefaultName (the provider's display name).
std::string ReadServiceName(const TIniFile &Ini, const std::string &ServiceId, const std::string &DefaultName);
// Trims blanks at both ends; an empty name raises ESettings("Please enter a service name.").
void WriteServiceName(TIniFile &Ini, const std::string &ServiceId, const std::string &Name);
bool ReadServiceActive(const TIniFile &Ini, const std::string &ServiceId); // default true
void WriteServiceActive(TIniFile &Ini, const std::string &ServiceId, bool Value);
bool ReadServiceHibernated(const TIniFile &Ini, const std::string &ServiceId); // default false
void WriteServiceHibernated(TIniFile &Ini, const std::string &ServiceId, bool Value);
std::string ReadServiceStartupUrl(const TIniFile &Ini, const std::string &ServiceId); // default empty
void WriteServiceStartupUrl(TIniFile &Ini, const std::string &ServiceId, const std::string &Url);
int ReadServiceTheme(const TIniFile &Ini, const std::string &ServiceId); // 0..2, otherwise 0
void WriteServiceTheme(TIniFile &Ini, const std::string &ServiceId, int Theme);
// "unread_style" as stored (empty when missing); its meaning is decided by the unread-count code.
std::string ReadServiceUnreadStyle(const TIniFile &Ini, const std::string &ServiceId);
// Writes "dot" or "number".
void WriteServiceUnreadStyle(TIniFile &Ini, const std::string &ServiceId, bool Dot);
bool ReadServiceShowUnread(const TIniFile &Ini, const std::string &ServiceId); // default true
void WriteServiceShowUnread(TIniFile &Ini, const std::string &ServiceId, bool Value);
bool ReadServiceMuteNotifications(const TIniFile &Ini, const std::string &ServiceId); // default false
void WriteServiceMuteNotifications(TIniFile &Ini, const std::string &ServiceId, bool Value);
bool ReadServiceAudio(const TIniFile &Ini, const std::string &ServiceId); // default true
void WriteServiceAudio(TIniFile &Ini, const std::string &ServiceId, bool Value);
bool ReadServiceAdblock(const TIniFile &Ini, const std::string &ServiceId); // default false
void WriteServiceAdblock(TIniFile &Ini, const std::string &ServiceId, bool Value);

// [sidebar]
constexpr int MinSidebarWidth = 55;
constexpr int MaxSidebarWidth = 75;
int ReadSidebarWidth(const TIniFile &Ini); // default 75, clamped to 55..75
void WriteSidebarWidth(TIniFile &Ini, int Width);
int ReadSidebarPosition(const TIniFile &Ini); // 0 left, 1 right, 2 top, 3 bottom; otherwise 0
void WriteSidebarPosition(TIniFile &Ini, int Position);
std::string ReadSidebarOrder(const TIniFile &Ini); // comma-separated service ids, default empty
void WriteSidebarOrder(TIniFile &Ini, const std::string &Order);

// [window]: written only when the window closes.
struct TWindowSettings
{
    bool Saved = false;      // bounds were ever saved
    int Width = 1100;        // at least 400
    int Height = 750;        // at least 300
    int Left = 0;
    int Top = 0;
    bool Maximized = false;
    bool AgendaOpen = false; // the side panel showed the agenda at closing
};
// Width, height, left and top are read only when "saved" is true; otherwise they keep their
// defaults (DefaultLeft and DefaultTop: the primary monitor's left and top). "maximized" and
// "agenda_open" are always read.
TWindowSettings ReadWindowSettings(const TIniFile &Ini, int DefaultLeft, int DefaultTop);
// Writes "saved" = 1 and every other key of the record, in one replace of the file.
void WriteWindowSettings(TIniFile &Ini, const TWindowSettings &Window);

// [zarvo-calendar]
bool ReadCalendarEnabled(const TIniFile &Ini); // default false
void WriteCalendarEnabled(TIniFile &Ini, bool Value);
bool ReadCalendarOverlay(const TIniFile &Ini); // default true
void WriteCalendarOverlay(TIniFile &Ini, bool Value);
bool ReadCalendarDarkMode(const TIniFile &Ini); // default false; the application-wide dark palette
void WriteCalendarDarkMode(TIniFile &Ini, bool Value);
int ReadCacheRetentionDays(const TIniFile &Ini); // 0, 30, 60, 90, 180 or 365; otherwise 30
void WriteCacheRetentionDays(TIniFile &Ini, int Days);
int ReadCalendarViewMode(const TIniFile &Ini);   // ordinal 0..8, otherwise 1
int ReadCalendarCustomDays(const TIniFile &Ini); // 1..366, otherwise 7
// A whole day number (days since 1899-12-30); a value before 0001-01-01 or after 9998-01-01,
// or a missing or unreadable one, reads as Today.
int ReadCalendarCustomStart(const TIniFile &Ini, int Today);
constexpr int CalendarCustomViewMode = 8;
// Writes "view_mode"; "custom_days" and "custom_start" are written only with view mode 8, in the
// same replace of the file.
void WriteCalendarViewMode(TIniFile &Ini, int ViewMode, int CustomDays, int CustomStart);

// [notifications]
bool ReadGlobalMute(const TIniFile &Ini); // "muted", default false
void WriteGlobalMute(TIniFile &Ini, bool Value);

// [zoom]
bool ReadZoomConnected(const TIniFile &Ini); // default false
void WriteZoomConnected(TIniFile &Ini, bool Value);
std::string ReadZoomClientId(const TIniFile &Ini); // default empty
void WriteZoomClientId(TIniFile &Ini, const std::string &ClientId); // trims blanks at both ends

// [browser] "mac_keychain_identity", as stored (empty when missing); the start-up code decides
// and validates it.
std::string ReadBrowserKeychainIdentity(const TIniFile &Ini);
void WriteBrowserKeychainIdentity(TIniFile &Ini, const std::string &Identity);

// Contact suggestions per calendar: key = calendar id, default false, in one of three sections
// (the guest-suggestion code chooses which).
extern const char *const GmailContactsSection;   // "calendar-gmail-contacts"
extern const char *const OutlookContactsSection; // "calendar-outlook-contacts"
extern const char *const ZohoContactsSection;    // "calendar-zoho-contacts"
bool ReadContactSuggestions(const TIniFile &Ini, const std::string &Section, const std::string &CalendarId);
void WriteContactSuggestions(TIniFile &Ini, const std::string &Section, const std::string &CalendarId,
                             bool Value);
