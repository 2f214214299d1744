#pragma once

#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a file could not be written; what() is a finished sentence naming the file.
class EFileWrite : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Replaces Path with Contents so that a crash or a full disk never leaves a half-written file:
// the bytes go to a temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over Path. On failure the temporary file is removed, Path is left as it was
// and EFileWrite is raised.
void WriteFileAtomically(const std::string &Path, std::string_view Contents);

// Removes the temporary files that WriteFileAtomically leaves beside Path when the process dies
// during a write (Path + "." + six letters or digits), when they were last changed before
// Before; a writer running now in another process has a newer file. Only regular files of
// exactly that name form are touched; failures are ignored (this is house-keeping).
void RemoveStaleTemporaryFiles(const std::string &Path, std::time_t Before);

// The time (whole seconds, rounded down) at which this process started; now when unknown.
std::time_t ProcessStartTime();
