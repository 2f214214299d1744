/*
 * Keeps the list of downloads in memory, newest first, and mirrors it in a JSON file. The file is
 * read once, on construction; after that each change alters the list first and then writes the
 * whole file again. Reading is forgiving and falls back to an empty list, while a failed write
 * throws to the caller, with the change still in memory. The list is capped at MaxDownloadEntries
 * both when loading and when adding.
 */
#include "uDownloadHistory.h"

#include "uAtomicFile.h"
#include "uCalendarDateTime.h"
#include "uFileRead.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

namespace
{
std::string StringMember(const nlohmann::json &Object, const char *Name, const char *Default)
{
    // A member of the wrong type counts as missing. Calling get on it would throw, and Load would
    // then drop the whole list.
    const auto Found = Object.find(Name);
    return Found != Object.end() && Found->is_string() ? Found->get<std::string>() : std::string(Default);
}
} // namespace

TDownloadHistory::TDownloadHistory(std::string FileName, std::function<double()> Now)
    : FFileName(std::move(FileName)), FNow(Now ? std::move(Now) : std::function<double()>(LocalNow))
{
    Load();
}

void TDownloadHistory::Load()
{
    FEntries.clear();
    std::error_code Error;
    if (!std::filesystem::exists(FFileName, Error))
        return;
    try {
        std::string Text;
        if (ReadWholeFile(FFileName, Text) != 0)
            return;
        const nlohmann::json Root = nlohmann::json::parse(Text);
        if (!Root.is_array())
            return;
        for (const nlohmann::json &Element : Root) {
            // The newest entries come first in the file, so stopping here leaves out the oldest.
            if (FEntries.size() >= MaxDownloadEntries)
                break;
            if (!Element.is_object())
                continue;
            TDownloadEntry Entry;
            Entry.Path = StringMember(Element, "path", "");
            if (Entry.Path.empty())
                continue;
            Entry.Service = StringMember(Element, "service", "");
            Entry.State = StringMember(Element, "state", "Complete");
            // A download cannot survive the program's end.
            if (Entry.State == "Downloading")
                Entry.State = "Interrupted";
            const auto Time = Element.find("time");
            Entry.Time = Time != Element.end() && Time->is_number() ? Time->get<double>() : 0;
            FEntries.push_back(std::move(Entry));
        }
    } catch (...) {
        // A damaged file reads as an empty list; it stays on disk until the next save.
        FEntries.clear();
    }
}

void TDownloadHistory::Save() const
{
    nlohmann::ordered_json Root = nlohmann::ordered_json::array();
    for (const TDownloadEntry &Entry : FEntries)
        Root.push_back(
            {{"path", Entry.Path}, {"service", Entry.Service}, {"state", Entry.State}, {"time", Entry.Time}});
    const std::filesystem::path Folder = std::filesystem::path(FFileName).parent_path();
    std::error_code Error;
    if (!Folder.empty()) {
        // Error is not looked at, because the directory test that follows decides whether the
        // folder can be used.
        std::filesystem::create_directories(Folder, Error);
        if (!std::filesystem::is_directory(Folder))
            throw EFileWrite("Unable to create the folder " + Folder.string() + ".");
    }
    // File names may hold any bytes; invalid UTF-8 is written as U+FFFD rather than failing.
    WriteFileAtomically(FFileName,
                        Root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void TDownloadHistory::Update(const std::string &Path, const std::string &Service, const std::string &State)
{
    if (Path.empty())
        return;
    bool Updated = false;
    // A final state goes to the first running entry with the same path, which keeps its place and
    // service. So "Downloading" then "Complete" for one path leaves one entry, and downloading
    // that path again adds a second. A final state with no running entry is added as new.
    if (State != "Downloading")
        for (TDownloadEntry &Entry : FEntries)
            if (Entry.Path == Path && Entry.State == "Downloading") {
                Entry.State = State;
                Entry.Time = FNow();
                Updated = true;
                break;
            }
    if (!Updated) {
        // New entries go in front, so cutting the list to its limit drops the oldest.
        FEntries.insert(FEntries.begin(), TDownloadEntry{Path, Service, State, FNow()});
        if (FEntries.size() > MaxDownloadEntries)
            FEntries.resize(MaxDownloadEntries);
    }
    Save();
}

void TDownloadHistory::Clear()
{
    FEntries.clear();
    // Saving writes an empty array, so the old entries do not return at the next start.
    Save();
}
