/*
 * Measures this process's descendants from /proc. ProcessParents takes one snapshot of process and
 * parent ids, and both public functions work on such a map: one counts the children of zygote
 * processes started by this process, the other adds up memory over the whole tree.
 */
#include "uProcessTree.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// Every live (not zombie) process and its parent.
std::map<int, int> ProcessParents()
{
    std::map<int, int> Parents;
    std::error_code Error;
    // With the error code, a /proc that cannot be opened gives an empty map instead of an
    // exception.
    for (const auto &Entry : std::filesystem::directory_iterator("/proc", Error)) {
        const std::string Name = Entry.path().filename().string();
        if (Name.empty() || !std::all_of(Name.begin(), Name.end(), [](unsigned char C) { return std::isdigit(C); }))
            continue;
        std::ifstream Stat(Entry.path() / "stat");
        std::string Line;
        std::getline(Stat, Line);
        // The command name in parentheses may hold blanks and parentheses itself.
        const auto Close = Line.rfind(')');
        // A process that ended since the listing leaves an empty line and is skipped here. From
        // "42 (a) b) S 7" the last parenthesis leaves "S 7": state S, parent 7.
        if (Close == std::string::npos || Close + 2 > Line.size())
            continue;
        std::istringstream Rest(Line.substr(Close + 2));
        char State = 0;
        int Parent = 0;
        Rest >> State >> Parent;
        if (State != 'Z')
            Parents[std::stoi(Name)] = Parent;
    }
    return Parents;
}

std::string CommandLine(int Pid)
{
    std::ifstream File("/proc/" + std::to_string(Pid) + "/cmdline");
    return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
}

// A process counts as its own descendant. The step limit ends the walk even if ids reused during
// the snapshot form a loop.
bool DescendsFrom(const std::map<int, int> &Parents, int Pid, int Root)
{
    for (int Up = Pid, Steps = 0; Up > 1 && Steps < 32; ++Steps) {
        if (Up == Root)
            return true;
        const auto Found = Parents.find(Up);
        if (Found == Parents.end())
            return false;
        Up = Found->second;
    }
    return false;
}
} // namespace

int EngineRendererCount()
{
    const std::map<int, int> Parents = ProcessParents();
    int Count = 0;
    for (const auto &[Zygote, Parent] : Parents) {
        if (Parent != ::getpid())
            continue;
        const std::string Arguments = CommandLine(Zygote);
        // Arguments in cmdline end with a NUL, so including it matches the whole argument and not
        // a longer one that starts the same.
        if (Arguments.find(std::string("--type=zygote") + '\0') == std::string::npos ||
            Arguments.find("--no-zygote-sandbox") != std::string::npos)
            continue;
        for (const auto &[Pid, Up] : Parents)
            Count += Up == Zygote;
    }
    return Count;
}

long ProcessTreePssKiB(int *Processes)
{
    const std::map<int, int> Parents = ProcessParents();
    long Total = 0;
    int Count = 0;
    for (const auto &Entry : Parents) {
        if (!DescendsFrom(Parents, Entry.first, ::getpid()))
            continue;
        std::ifstream Rollup("/proc/" + std::to_string(Entry.first) + "/smaps_rollup");
        for (std::string Line; std::getline(Rollup, Line);)
            if (Line.rfind("Pss:", 0) == 0) {
                // stol skips the padding and stops at the unit, so "Pss:  1234 kB" adds 1234. Pss
                // divides shared pages among their users, so the sum does not count them once per
                // process.
                Total += std::stol(Line.substr(4));
                ++Count;
                break;
            }
    }
    if (Processes)
        *Processes = Count;
    return Total;
}
