#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Random (version 4) GUIDs from /dev/urandom. Each call answers std::nullopt when no random
// bytes could be read, so callers raise their own sentence for that case.

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits, 38 characters.
std::optional<std::string> NewBracedGuid();

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case, without braces, 36 characters.
std::optional<std::string> NewPlainGuid();

// Fills Buffer with Count bytes from /dev/urandom; false when that is not possible.
bool ReadSystemRandom(void *Buffer, std::size_t Count);

// Random (version 4) GUIDs for callers that make many in a row, such as one per cached row: the
// kernel's randomness is read once, on first use, to seed a xoshiro256** generator, instead of
// opening and reading /dev/urandom for every GUID. Not for secrets. One thread at a time.
class TGuidGenerator
{
public:
    static constexpr std::size_t BracedLength = 38;
    // Writes the braced upper-case form (BracedLength characters, no terminator) to Text; false,
    // writing nothing, while no seed could be read (a later call tries again).
    bool NextBraced(char *Text);

private:
    bool FSeeded = false;
    std::uint64_t FState[4] = {};
};
