#pragma once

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
