#pragma once

// The application menu's Services submenu: the entries the main window hands to it, in sidebar
// order, and the action it calls back when one is chosen.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TMacServiceMenuEntry {
    std::string Name;       // the service's display name (its sidebar button's hint)
    std::int32_t Index = 0; // service index
    bool Hibernated = false;
    bool operator==(const TMacServiceMenuEntry &) const = default;
};
using TMacServiceMenuEntries = std::vector<TMacServiceMenuEntry>;

// A service item was chosen: its service index and whether it sat in the "Hibernated" submenu.
using TMacServiceMenuAction = std::function<void(std::int32_t Index, bool Hibernated)>;
