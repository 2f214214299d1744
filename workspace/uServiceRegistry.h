#pragma once

#include "uIniFile.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

// The model of the hosted services: the fixed provider catalogue, the configured services with
// their ids and links, and their list in the settings file. Pure logic; the callers pass an open
// TIniFile and these routines never open the settings file themselves.

// Failures of the registry; what() is one of the fixed sentences below.
class EServiceRegistry : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One hosted service.
struct TServiceAccount
{
    std::string Id;       // service id: provider id, "-", lower-case GUID without braces
    std::string Provider; // provider id
    std::string Parent;   // the parent's service id for a linked service, empty for a root service

    bool operator==(const TServiceAccount &) const = default;
};
// Indexed by service index, the index of every per-service array of the main window.
using TServiceAccounts = std::vector<TServiceAccount>;

// Provider catalogue. ProviderIds holds the 32 provider ids (indices 0..31, the provider index)
// followed by the three legacy service ids (32..34). The other tables are indexed by provider
// index.
constexpr int ProviderCount = 32;
extern const std::array<const char *, 35> ProviderIds;
extern const std::array<const char *, ProviderCount> ProviderNames;     // display names
extern const std::array<const char *, ProviderCount> ProviderIcons;     // files in the asset folder's "services"
extern const std::array<const char *, ProviderCount> ProviderStartUrls; // HTTPS start addresses
// "custom" has no fixed address: its start address is the service's "startup_url", else this.
extern const char *const CustomServiceBlankUrl; // "about:blank"

// Display tables sharing the main window's index scheme: per-service theme 0..2 and sidebar
// position 0..3.
extern const std::array<const char *, 3> ThemeNames;       // "Match System", "Light", "Dark"
extern const std::array<const char *, 4> BarPositionNames; // "Left", "Right", "Top", "Bottom"

// Catalogue index 0..31 of a provider id, or -1 (the legacy ids are not providers).
int ProviderIndex(const std::string &ProviderId);
// The id is one of the 32 provider ids.
bool ServiceProviderKnown(const std::string &ProviderId);
// For the six linked providers the provider their parent must have ("zoho", "gmail" or
// "fastmail"); empty for root providers and unknown ids.
std::string LinkedParentProvider(const std::string &ProviderId);
// "atlassian" for "jira" and "confluence", empty for every other provider.
std::string ServiceProfileGroup(const std::string &ProviderId);

// 1 to 100 characters, each "-", "0".."9" or "a".."z". The legacy ids are valid.
bool ValidServiceId(const std::string &Id);
// Provider id + "-" + a new lower-case GUID without braces. Raises "Unknown service provider"
// and "Could not create service ID".
std::string NewServiceID(const std::string &ProviderId);

// The name of the browser profile of service Index (the caller appends it to
// "chromium/Profile-" in the configuration folder). Services of a profile group share the id
// stored in [browser-profile-groups]; when none is stored yet, the first account of the group in
// array order becomes the owner and is written there. Raises "Invalid service index" and
// "Invalid shared browser profile configuration".
std::string ServiceProfileID(TIniFile &Ini, const TServiceAccounts &Accounts, int Index);

// A listed service that LoadServices left out, with the reason.
struct TSkippedService
{
    int Position = 0;   // its position in the saved list ("id" + Position)
    std::string Id;     // the id as stored (may be malformed or empty)
    std::string Reason; // a finished sentence
};
using TSkippedServices = std::vector<TSkippedService>;

// Loads the service list. With [services] "version" present the list is authoritative:
// "count" outside 0..1000 raises "Invalid saved service count"; every listed service that is not
// valid (malformed or repeated id, unknown provider, a parent that is missing, malformed or of the
// wrong provider, a link where none belongs or a second linked service of one provider under one
// parent) is left out and reported, the rest is loaded. Without a list, an installation from
// before the list existed loads the three legacy accounts; otherwise the result is empty.
// Skipped entries go to *Skipped when given, else each is written to standard error.
void LoadServices(const TIniFile &Ini, TServiceAccounts &Accounts, TSkippedServices *Skipped = nullptr);

// Saves Accounts (in sidebar order) as the service list. Raises "Invalid service configuration"
// for a malformed or repeated id or an unknown provider, and the linked-service sentences
// ("Invalid linked service configuration", "Duplicate linked service", "Missing linked parent
// account", "Invalid Zoho parent account", "Invalid Gmail parent account", "Invalid Fastmail
// parent account"); nothing is written then. Entries of the stored list that LoadServices skips
// (other than repeats) are kept in the list after Accounts, so saving never loses them. Stale
// keys and sections are not removed. The whole list is written in one replace of the file (inside
// the caller's TIniUpdate when there is one), so a crash leaves the old list or the new one.
void SaveServices(TIniFile &Ini, const TServiceAccounts &Accounts);
