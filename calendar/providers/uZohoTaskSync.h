#pragma once

// The task synchronisation thread: downloads the tasks (VTODO objects) of every connected Zoho
// CalDAV account for the side panel's read-only task list. Each account (registrations sharing
// an AccountId) is handled once: its collections are discovered from the server root and every
// collection that can hold tasks is asked for them.
//
// All or nothing: the first failure of any account empties Tasks and leaves its sentence in
// Error. Like the calendar synchronisation thread it never touches the interface and never calls
// back; the main window starts it, polls Finished, then reads Tasks, Error and AccountCount.

#include "uCalendarRecords.h"
#include "uThread.h"

#include <cstdint>
#include <string>

// Most tasks of one run, over all accounts.
inline constexpr std::size_t MaxSyncTasks = 50000;

class TZohoTaskSync : public TThread
{
public:
    // Suspended, with a 4 MiB stack, not freed when it ends; keeps its own copy of Calendars.
    TZohoTaskSync(TRemoteCalendars Calendars, std::string NativeDir);
    ~TZohoTaskSync() override;

    // Read these only once Finished() is true.
    const TTaskItems &Tasks() const { return FTasks; }
    const std::string &Error() const { return FError; }
    // Distinct Zoho accounts reached; 0 means none is connected.
    std::int32_t AccountCount() const { return FAccountCount; }

    // The server root of a registration's address: scheme, host and a port other than 443.
    static std::string RootAddress(const std::string &Url);

protected:
    void Execute() override;

private:
    const TRemoteCalendars FCalendars;
    const std::string FNativeDir;
    TTaskItems FTasks;
    std::string FError;
    std::int32_t FAccountCount = 0;
};
