#pragma once

#include <string>

// Reads the whole of FileName into Contents, replacing what it held. Returns 0 on success, or the
// errno of the failed open or read (ENOENT for a missing file), so that each caller decides what
// counts as missing and words its own error; on failure Contents holds no meaningful data.
[[nodiscard]] int ReadWholeFile(const std::string &FileName, std::string &Contents);
