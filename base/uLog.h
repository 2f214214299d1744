#pragma once

#include <string_view>

// Writes one line to standard error in a single write, so that lines from several threads do
// not interleave. Line should carry its own prefix ("Quillora: " or a more specific one).
void WriteStdErrLine(std::string_view Line);
