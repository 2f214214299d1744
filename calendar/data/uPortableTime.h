#pragma once

// The three C-library time functions the calendar uses to go between local wall-clock time and
// Unix seconds. Thread-safe.

#include <cstdint>
#include <ctime>

// localtime_r: nullptr on failure, else Tm.
std::tm *QuilloraLocalTime(const std::int64_t *Time, std::tm *Tm);
// mktime: local wall-clock fields to Unix seconds; -1 on failure. Normalises Tm as mktime does.
std::int64_t QuilloraMakeTime(std::tm *Tm);
// time: the current Unix seconds.
std::int64_t QuilloraCurrentTime();
