/*
 * Holds the table of known providers and reads, checks and writes the saved list of services.
 * Loading is tolerant: ReadStoredList judges each entry, and LoadServices returns the good ones
 * and reports the others with a reason. Saving is strict: SaveServices throws on the first bad
 * account before it writes anything, then lists the unloadable entries again behind the good ones.
 * Some providers are linked, which means their service must name a root service of a fixed
 * provider as its parent; both paths apply that rule.
 */
#include "uServiceRegistry.h"

#include "uGuid.h"
#include "uLog.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

// A provider's position here is its index in the name, icon and address arrays too, so a new one
// goes at the same place in all of them, ahead of the last three. Those lie at ProviderCount and
// beyond and serve only to recognise old installations. An array left one entry short still
// compiles and ends in a null pointer.
const std::array<const char *, 35> ProviderIds = {
    "gmail",         "outlook",          "zoho",          "yahoo",          "discord",
    "slack",         "teams",            "cliq",          "outlookcom",     "google-messages",
    "splashtop",     "chatgpt",          "fastmail",      "protonmail",     "monday",
    "globalgpt",     "jira",             "confluence",    "gitlab",         "success-ai",
    "telegram",      "whatsapp",         "zoho-calendar", "zoho-linked-cliq", "google-calendar",
    "google-chat",   "google-linked-messages", "fastmail-calendar", "custom", "icloud-mail",
    "aol",           "claude",
    // legacy service ids of installations from before the service list existed
    "gmail-1",       "zoho-1",           "outlook-1",
};

const std::array<const char *, ProviderCount> ProviderNames = {
    "Gmail",           "Outlook",         "Zoho Mail",         "Yahoo Mail",      "Discord",
    "Slack",           "Teams",           "Zoho Cliq",         "Outlook.com",     "Google Messages",
    "Splashtop",       "ChatGPT",         "Fastmail",          "Proton Mail",     "monday.com",
    "GlobalGPT",       "Jira",            "Confluence",        "GitLab",          "Success.ai",
    "Telegram",        "WhatsApp",        "Zoho Calendar",     "Zoho Cliq",       "Google Calendar",
    "Google Chat",     "Google Messages", "Fastmail Calendar", "Custom",          "iCloud Mail",
    "AOL Mail",        "Claude",
};

const std::array<const char *, ProviderCount> ProviderIcons = {
    "gmail.png",          "outlook.png",    "zoho.png",       "yahoo.png",          "discord.png",
    "slack.png",          "teams.png",      "cliq.png",       "outlook.png",        "messages.png",
    "splashtop.png",      "chatgpt.png",    "fastmail.png",   "protonmail.png",     "monday.png",
    "globalgpt.png",      "jira.png",       "confluence.png", "gitlab.png",         "success-ai.png",
    "telegram.png",       "whatsapp.png",   "calendar.png",   "cliq.png",           "google-calendar.png",
    "google-chat.png",    "messages.png",   "fastmail-calendar.png", "custom.png",  "icloud.svg",
    "aol.svg",            "claude.svg",
};

const char *const CustomServiceBlankUrl = "about:blank";

const std::array<const char *, ProviderCount> ProviderStartUrls = {
    "https://mail.google.com/mail/",
    "https://outlook.office.com/mail/",
    "https://mail.zoho.com/",
    "https://mail.yahoo.com/",
    "https://discord.com/app",
    "https://app.slack.com/client/",
    "https://teams.microsoft.com/",
    "https://cliq.zoho.com/",
    "https://outlook.live.com/mail/",
    "https://messages.google.com/web/",
    "https://my.splashtop.com/",
    "https://chatgpt.com/",
    "https://app.fastmail.com/mail/",
    "https://mail.proton.me/",
    "https://auth.monday.com/login/",
    "https://www.glbgpt.com/",
    "https://start.atlassian.com/",
    "https://start.atlassian.com/",
    "https://gitlab.com/",
    "https://app.success.ai/",
    "https://web.telegram.org/k/",
    "https://web.whatsapp.com/",
    "https://calendar.zoho.com/",
    "https://cliq.zoho.com/",
    "https://calendar.google.com/calendar/",
    "https://chat.google.com/",
    "https://messages.google.com/web/",
    "https://app.fastmail.com/calendar",
    CustomServiceBlankUrl,
    "https://www.icloud.com/mail/",
    "https://mail.aol.com/",
    "https://claude.ai/",
};

// The position is the value stored for a service's theme, so reordering these would change what
// existing settings mean.
const std::array<const char *, 3> ThemeNames = {"Match System", "Light", "Dark"};
const std::array<const char *, 4> BarPositionNames = {"Left", "Right", "Top", "Bottom"};

namespace {

const std::string ServicesSection = "services";
const std::string ProfileGroupsSection = "browser-profile-groups";
// A stored count above this is refused as a whole, not cut short, and SaveServices keeps to the
// same limit.
constexpr int MaxSavedServices = 1000;

const char *const InvalidSavedConfiguration = "Invalid saved service configuration";
const char *const InvalidLinkedConfiguration = "Invalid linked service configuration";
const char *const DuplicateLinkedService = "Duplicate linked service";
const char *const MissingLinkedParent = "Missing linked parent account";

// The account "slack-1" has its provider and parent in section "service-slack-1"; the list itself
// holds only ids, under id0, id1 and so on.
std::string ServiceSection(const std::string &Id) { return "service-" + Id; }
std::string IdKey(int Position) { return "id" + std::to_string(Position); }

// The sentence for a linked service whose parent has the wrong provider.
const char *WrongParentSentence(const std::string &ParentProvider)
{
    if (ParentProvider == "zoho")
        return "Invalid Zoho parent account";
    if (ParentProvider == "gmail")
        return "Invalid Gmail parent account";
    // Only "fastmail" is left here, because callers pass the provider that is required, not the
    // one that was found.
    return "Invalid Fastmail parent account";
}

// Empty when Accounts keeps the linked-service rules, else the sentence of the first broken rule.
std::string LinkedServicesFault(const TServiceAccounts &Accounts)
{
    for (std::size_t i = 0; i < Accounts.size(); ++i) {
        const TServiceAccount &a = Accounts[i];
        const std::string required = LinkedParentProvider(a.Provider);
        // The two must agree: a linked provider without a parent and a root provider with one are
        // both wrong.
        if (required.empty() != a.Parent.empty())
            return InvalidLinkedConfiguration;
        if (required.empty())
            continue;
        // A parent may have several linked services, but just one of each provider. Equal ids are
        // not caught here; SaveServices has refused them before this runs.
        for (std::size_t j = 0; j < Accounts.size(); ++j)
            if (j != i && Accounts[j].Id != a.Id && Accounts[j].Parent == a.Parent &&
                Accounts[j].Provider == a.Provider)
                return DuplicateLinkedService;
        const TServiceAccount *parent = nullptr;
        for (const auto &candidate : Accounts)
            if (candidate.Id == a.Parent)
                parent = &candidate;
        if (!parent)
            return MissingLinkedParent;
        if (parent->Provider != required)
            return WrongParentSentence(required);
    }
    return {};
}

void ValidateLinkedServices(const TServiceAccounts &Accounts)
{
    const std::string fault = LinkedServicesFault(Accounts);
    if (!fault.empty())
        throw EServiceRegistry(fault);
}

TServiceAccounts DefaultLegacyAccounts()
{
    return {{"gmail-1", "gmail", ""}, {"zoho-1", "zoho", ""}, {"outlook-1", "outlook", ""}};
}

// Looks for three traces of an old installation: a section named after an old id, a saved sidebar
// order, and a browser profile folder beside the settings file.
bool HasLegacyInstall(const TIniFile &Ini)
{
    for (int i = ProviderCount; i < static_cast<int>(ProviderIds.size()); ++i)
        if (Ini.SectionExists(ProviderIds[i]))
            return true;
    if (!Ini.ReadString("sidebar", "order", "").empty())
        return true;
    const auto slash = Ini.FileName().find_last_of('/');
    if (slash == std::string::npos)
        return false;
    const std::string folder = Ini.FileName().substr(0, slash + 1);
    for (int i = ProviderCount; i < static_cast<int>(ProviderIds.size()); ++i) {
        std::error_code error;
        // The overload with an error code makes an unreadable folder count as absent instead of
        // throwing.
        if (std::filesystem::is_directory(folder + "chromium/Profile-" + ProviderIds[i], error))
            return true;
    }
    return false;
}

// The stored service list, split into the entries that load and the ones left out.
struct TStoredList
{
    bool Present = false; // [services] "version" exists
    int Count = -1;
    TServiceAccounts Loaded;
    TSkippedServices Skipped;
    std::set<int> Repeats; // positions skipped only because their id was listed before
};

TStoredList ReadStoredList(const TIniFile &Ini)
{
    TStoredList list;
    list.Present = Ini.ValueExists(ServicesSection, "version");
    if (!list.Present)
        return list;
    list.Count = Ini.ReadInteger(ServicesSection, "count", -1);
    // The bad count is left in the result, so that LoadServices can tell it from an empty list and
    // throw.
    if (list.Count < 0 || list.Count > MaxSavedServices)
        return list;

    // First the checks of each entry on its own.
    struct TCandidate
    {
        int Position;
        TServiceAccount Account;
    };
    std::vector<TCandidate> candidates;
    std::set<std::string> seen;
    for (int i = 0; i < list.Count; ++i) {
        // A missing key reads as an empty id, which fails the next check. The entry is then
        // reported with an empty id, and SaveServices does not list it again.
        const std::string id = Ini.ReadString(ServicesSection, IdKey(i), "");
        auto skip = [&](const char *Reason) { list.Skipped.push_back({i, id, Reason}); };
        if (!ValidServiceId(id)) {
            skip(InvalidSavedConfiguration);
            continue;
        }
        const std::string provider = Ini.ReadString(ServiceSection(id), "provider", "");
        if (!ServiceProviderKnown(provider)) {
            skip(InvalidSavedConfiguration);
            continue;
        }
        // Both listings of an id read the same section, so the first stands for both. Repeats
        // records the second, because SaveServices must treat it differently from other skipped
        // entries.
        if (!seen.insert(id).second) {
            skip(InvalidSavedConfiguration);
            list.Repeats.insert(i);
            continue;
        }
        const std::string parent = Ini.ReadString(ServiceSection(id), "parent", "");
        if (!parent.empty() && !ValidServiceId(parent)) {
            skip(InvalidLinkedConfiguration);
            continue;
        }
        candidates.push_back({i, {id, provider, parent}});
    }

    // Then the links. Parents are root services, whose validity depends on nothing else, so one
    // pass over the roots and one over the linked services settle every entry.
    std::map<std::string, std::string> roots; // id -> provider of the root services kept
    // Marks are kept by candidate position because roots and links are judged in separate passes;
    // Loaded can then be filled in file order.
    std::vector<bool> keep(candidates.size(), false);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const TServiceAccount &a = candidates[k].Account;
        // Linked services wait for the second pass, so one may be listed ahead of its parent and
        // still load.
        if (!LinkedParentProvider(a.Provider).empty())
            continue;
        if (!a.Parent.empty()) {
            list.Skipped.push_back({candidates[k].Position, a.Id, InvalidLinkedConfiguration});
            continue;
        }
        keep[k] = true;
        // A root refused just above is not entered, so services linked to it fail later with a
        // missing parent.
        roots[a.Id] = a.Provider;
    }
    std::set<std::pair<std::string, std::string>> links; // (parent, provider) kept
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const TServiceAccount &a = candidates[k].Account;
        const std::string required = LinkedParentProvider(a.Provider);
        if (required.empty())
            continue;
        const char *reason = nullptr;
        if (a.Parent.empty())
            reason = InvalidLinkedConfiguration;
        else if (const auto parent = roots.find(a.Parent); parent == roots.end()) {
            // A parent that is itself a linked service is of the wrong provider, not missing.
            bool listedAsLink = false;
            for (const auto &c : candidates)
                if (c.Account.Id == a.Parent && !LinkedParentProvider(c.Account.Provider).empty())
                    listedAsLink = true;
            reason = listedAsLink ? WrongParentSentence(required) : MissingLinkedParent;
        } else if (parent->second != required)
            reason = WrongParentSentence(required);
        else if (!links.insert({a.Parent, a.Provider}).second)
            reason = DuplicateLinkedService;
        if (reason)
            list.Skipped.push_back({candidates[k].Position, a.Id, reason});
        else
            keep[k] = true;
    }

    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (keep[k])
            list.Loaded.push_back(candidates[k].Account);
    // The passes append out of order. A position is skipped at most once, so the order is fully
    // determined.
    std::sort(list.Skipped.begin(), list.Skipped.end(),
              [](const TSkippedService &A, const TSkippedService &B) { return A.Position < B.Position; });
    return list;
}

} // namespace

// The search stops at ProviderCount, so the old id "gmail-1" gives -1 although it stands in
// ProviderIds.
int ProviderIndex(const std::string &ProviderId)
{
    for (int i = 0; i < ProviderCount; ++i)
        if (ProviderId == ProviderIds[i])
            return i;
    return -1;
}

bool ServiceProviderKnown(const std::string &ProviderId) { return ProviderIndex(ProviderId) >= 0; }

// An empty result marks a root provider, or an unknown one. The three names returned are root
// providers themselves, so links go one level deep.
std::string LinkedParentProvider(const std::string &ProviderId)
{
    if (ProviderId == "zoho-calendar" || ProviderId == "zoho-linked-cliq")
        return "zoho";
    if (ProviderId == "google-calendar" || ProviderId == "google-chat" || ProviderId == "google-linked-messages")
        return "gmail";
    if (ProviderId == "fastmail-calendar")
        return "fastmail";
    return {};
}

// Services in the same group share one browser profile; an empty result means the service has its
// own.
std::string ServiceProfileGroup(const std::string &ProviderId)
{
    return ProviderId == "jira" || ProviderId == "confluence" ? "atlassian" : "";
}

bool ValidServiceId(const std::string &Id)
{
    if (Id.empty() || Id.size() > 100)
        return false;
    // Capital letters, dots, slashes and brackets fail, so an id fits into a section name as it
    // is. NewServiceID lowercases its text to pass this test.
    return std::all_of(Id.begin(), Id.end(),
                       [](char C) { return C == '-' || (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z'); });
}

std::string NewServiceID(const std::string &ProviderId)
{
    if (!ServiceProviderKnown(ProviderId))
        throw EServiceRegistry("Unknown service provider");
    const auto guid = NewBracedGuid();
    if (!guid)
        throw EServiceRegistry("Could not create service ID");
    std::string text;
    // Drops the braces and lowercases A to Z: "{AB-1}" for provider "slack" would give
    // "slack-ab-1".
    for (char c : *guid)
        if (c != '{' && c != '}')
            text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return ProviderId + "-" + text;
}

// For a grouped service this may write to Ini. With accounts jira-a and confluence-b and nothing
// stored, asking for index 1 stores and returns "jira-a", and later calls for either service
// return the same.
std::string ServiceProfileID(TIniFile &Ini, const TServiceAccounts &Accounts, int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= Accounts.size())
        throw EServiceRegistry("Invalid service index");
    const TServiceAccount &account = Accounts[static_cast<std::size_t>(Index)];
    const std::string group = ServiceProfileGroup(account.Provider);
    if (group.empty())
        return account.Id;
    const std::string stored = Ini.ReadString(ProfileGroupsSection, group, "");
    // The stored id wins even when that account is no longer in the list, so the rest of the group
    // keeps its profile. An invalid one throws, as choosing another would move the group to a
    // different profile.
    if (!stored.empty()) {
        if (!ValidServiceId(stored))
            throw EServiceRegistry("Invalid shared browser profile configuration");
        return stored;
    }
    for (const auto &a : Accounts)
        if (ServiceProfileGroup(a.Provider) == group) {
            Ini.WriteString(ProfileGroupsSection, group, a.Id);
            return a.Id;
        }
    return account.Id; // not reached: the account asked about belongs to the group
}

void LoadServices(const TIniFile &Ini, TServiceAccounts &Accounts, TSkippedServices *Skipped)
{
    // Cleared first, so after an exception the caller holds an empty list and not the old one.
    Accounts.clear();
    if (Skipped)
        Skipped->clear();
    TStoredList list = ReadStoredList(Ini);
    // A stored list counts even when it is empty: someone who has removed every service does not
    // get the old default accounts back.
    if (list.Present) {
        if (list.Count < 0 || list.Count > MaxSavedServices)
            throw EServiceRegistry("Invalid saved service count");
        Accounts = std::move(list.Loaded);
        if (Skipped)
            *Skipped = std::move(list.Skipped);
        else
            for (const auto &s : list.Skipped)
                WriteStdErrLine("Quillora: saved service \"" + s.Id + "\" (" + IdKey(s.Position) +
                                ") skipped: " + s.Reason + ".");
        return;
    }
    if (HasLegacyInstall(Ini))
        Accounts = DefaultLegacyAccounts();
}

void SaveServices(TIniFile &Ini, const TServiceAccounts &Accounts)
{
    std::set<std::string> seen;
    // Besides catching repeated ids, this fills seen, which later tells which ids are already
    // being saved.
    for (const auto &a : Accounts)
        if (!ValidServiceId(a.Id) || !ServiceProviderKnown(a.Provider) || !seen.insert(a.Id).second)
            throw EServiceRegistry("Invalid service configuration");
    ValidateLinkedServices(Accounts);

    // Entries of the stored list that do not load are not the caller's to drop: keep them listed
    // after the accounts (each once), so that repairing the file by hand brings them back.
    std::vector<std::string> kept;
    // Has to be read before the writes below, which replace count and the id keys it depends on.
    const TStoredList stored = ReadStoredList(Ini);
    for (const auto &s : stored.Skipped)
        if (!s.Id.empty() && !stored.Repeats.count(s.Position) && !seen.count(s.Id) &&
            std::find(kept.begin(), kept.end(), s.Id) == kept.end())
            kept.push_back(s.Id);
    // Kept entries count towards the limit, since LoadServices refuses the total: 998 accounts and
    // 3 kept entries make 1001 and throw.
    if (Accounts.size() + kept.size() > static_cast<std::size_t>(MaxSavedServices))
        throw EServiceRegistry("Invalid service configuration");

    // One replace of the file: a crash leaves the old list or the new one, never a mix.
    TIniUpdate update(Ini);
    Ini.WriteInteger(ServicesSection, "version", 1);
    // Id keys left from a longer list are not removed here; this count is what stops the reader
    // before them.
    Ini.WriteInteger(ServicesSection, "count", static_cast<int>(Accounts.size() + kept.size()));
    int position = 0;
    for (const auto &a : Accounts) {
        Ini.WriteString(ServicesSection, IdKey(position++), a.Id);
        Ini.WriteString(ServiceSection(a.Id), "provider", a.Provider);
        Ini.WriteString(ServiceSection(a.Id), "parent", a.Parent);
    }
    // Only the id is written again. The entry's own section is left untouched, so what it holds is
    // still there to be repaired.
    for (const auto &id : kept)
        Ini.WriteString(ServicesSection, IdKey(position++), id);
    update.Commit();
}
