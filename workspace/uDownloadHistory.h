#pragma once

// The files the hosted services downloaded, remembered across runs in "download-history.json"
// of the configuration folder and listed, newest first, in the downloads side panel.
//
// The file is one JSON array of {"path", "service", "state", "time"} objects ("time" is a local
// date-time number, days since 1899-12-30). Reading forgives anything: bad elements are skipped
// and a damaged file reads as an empty list until the next save replaces it. Every change is
// saved at once, atomically, so the file always reflects the list.
//
// Qt-free; main thread only.

#include <functional>
#include <string>
#include <vector>

// Most entries kept; the oldest falls off.
inline constexpr std::size_t MaxDownloadEntries = 200;

struct TDownloadEntry {
    std::string Path;    // full path of the saved file; never empty
    std::string Service; // display name of the service that downloaded it
    std::string State;   // "Downloading", "Complete", "Canceled" or "Interrupted"
    double Time = 0;     // local date-time of the entry's last change
};
using TDownloadEntries = std::vector<TDownloadEntry>;

class TDownloadHistory
{
public:
    // Stores the file name and loads it. Now gives the local date-time of a change (LocalNow).
    explicit TDownloadHistory(std::string FileName, std::function<double()> Now = {});

    // Replaces the list from the file; never raises.
    void Load();
    // Writes the list; raises EFileWrite (uAtomicFile.h) with a finished sentence when the folder
    // cannot be created or the file cannot be written, flushed or renamed. The old file then
    // stays as it was.
    void Save() const;
    // Records a change of the download saved at Path and saves (a save failure raises, the list
    // keeps the change). An empty Path changes nothing.
    void Update(const std::string &Path, const std::string &Service, const std::string &State);
    // Empties the list and saves.
    void Clear();

    TDownloadEntries Items() const { return FEntries; }
    const std::string &FileName() const { return FFileName; }

private:
    std::string FFileName;
    std::function<double()> FNow;
    TDownloadEntries FEntries;
};
