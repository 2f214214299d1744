#pragma once

#include <string>
#include <vector>

// Starts Program (a path, run as it is) with Arguments (Arguments[0] is the first argument after
// the program), never through a shell, and returns without waiting for it. The program runs as a
// grandchild that is never this process's child, so no zombie is left behind. Raises
// std::runtime_error("Unable to start " + Program + ": " + the system's reason) when it cannot be
// started (the exec's own failure included).
void StartDetachedProgram(const std::string &Program, const std::vector<std::string> &Arguments);
