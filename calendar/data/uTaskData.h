#pragma once

// Tasks of CalDAV task lists: each VTODO of one resource becomes a read-only TTaskItem with the
// provider tpCalDAV. Runs on the task synchronisation thread with that thread's TIcalLibrary.

#include "uCalendarRecords.h"
#include "uLibIcal.h"

#include <cstddef>
#include <string>

constexpr std::size_t MaxTaskResourceBytes = 33554432; // 32 MiB
constexpr std::size_t MaxTasksPerParse = 50000;

// Raises std::runtime_error with a finished sentence; every failure fails the whole resource.
TTaskItems ParseIcalTasks(const std::string &Data, const std::string &ListId, const std::string &ListName,
                          const std::string &Account, const TIcalLibrary *Lib);

// Sets the due fields from DueText ("yyyy-mm-dd", for a timed due followed by "Thh:nn:ss");
// an empty DueText changes nothing, an invalid one raises "Invalid task due date.".
void SetTaskDue(TTaskItem &Task, const std::string &DueText, const std::string &TimeZone, bool HasTime);
