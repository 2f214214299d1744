#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sidebar order of the services: service indices in the order the sidebar shows them. Every
// service index occurs at most once; a removed service's index is taken out of the order while
// its account stays in the accounts array until the program ends.
using TServiceOrder = std::vector<std::int32_t>;

// The service id of every service index; filled by the main window at start-up and appended to
// when it adds a service. Main thread only.
extern std::vector<std::string> ServiceIDs;

// A comma-separated id list to an order: each token (split at "," only; blanks stay part of the
// id) takes the lowest unused service index whose id equals it exactly; tokens that match
// nothing are skipped; every unused index is appended in ascending order.
void ParseOrder(const std::string &Text, TServiceOrder &Order);
// The ids of the order joined with ",", no blanks; empty for an empty order. Indices outside
// ServiceIDs are left out.
std::string OrderToString(const TServiceOrder &Order);
// The position in Order of the N-th visible service (0-based, N below 0 counts as 0). An entry is
// visible unless its index lies inside Hidden and is marked there. With fewer visible entries,
// the position of the last visible one; 0 when none is visible.
int VisibleOrderPosition(const TServiceOrder &Order, const std::vector<bool> &Hidden, int N);
// Moves Service to NewPosition (clamped to the order); nothing when the order is empty or does
// not hold Service.
void MoveService(TServiceOrder &Order, std::int32_t Service, int NewPosition);
