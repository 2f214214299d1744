/*
 * Converts the sidebar order between a comma-separated id list and a vector of indices into
 * ServiceIDs, and looks up or moves entries in it. ParseOrder and OrderToString share the global
 * ServiceIDs, so an index keeps its meaning only while the ids keep their places there. The order
 * itself belongs to the caller and is changed in place.
 */
#include "uSidebarOrder.h"

#include <algorithm>

std::vector<std::string> ServiceIDs;

void ParseOrder(const std::string &Text, TServiceOrder &Order)
{
    Order.clear();
    // Marks the indices already placed, so a repeated id cannot enter twice. With the ids a, b, c
    // the text "c,x,c,a" gives 2, 0 and then the unused 1.
    std::vector<bool> used(ServiceIDs.size(), false);
    std::size_t start = 0;
    for (;;) {
        const auto comma = Text.find(',', start);
        const std::string token = Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        for (std::size_t j = 0; j < ServiceIDs.size(); ++j)
            if (!used[j] && ServiceIDs[j] == token) {
                used[j] = true;
                Order.push_back(static_cast<std::int32_t>(j));
                break;
            }
        // Tested after the token is handled, because the last token has no comma behind it.
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (std::size_t j = 0; j < ServiceIDs.size(); ++j)
        if (!used[j])
            Order.push_back(static_cast<std::int32_t>(j));
}

std::string OrderToString(const TServiceOrder &Order)
{
    std::string text;
    bool first = true;
    for (const std::int32_t index : Order) {
        if (index < 0 || static_cast<std::size_t>(index) >= ServiceIDs.size())
            continue;
        if (!first)
            text += ',';
        text += ServiceIDs[static_cast<std::size_t>(index)];
        first = false;
    }
    return text;
}

int VisibleOrderPosition(const TServiceOrder &Order, const std::vector<bool> &Hidden, int N)
{
    N = std::max(N, 0);
    int visible = 0;
    int lastVisible = -1;
    for (std::size_t p = 0; p < Order.size(); ++p) {
        const std::int32_t index = Order[p];
        const bool hidden = index >= 0 && static_cast<std::size_t>(index) < Hidden.size() &&
                            Hidden[static_cast<std::size_t>(index)];
        if (hidden)
            continue;
        // With the order 2, 0, 1, index 0 hidden and N = 1, position 0 is counted, position 1 is
        // skipped and 2 is returned.
        if (visible == N)
            return static_cast<int>(p);
        ++visible;
        lastVisible = static_cast<int>(p);
    }
    return lastVisible < 0 ? 0 : lastVisible;
}

void MoveService(TServiceOrder &Order, std::int32_t Service, int NewPosition)
{
    if (Order.empty())
        return;
    NewPosition = std::clamp(NewPosition, 0, static_cast<int>(Order.size()) - 1);
    const auto found = std::find(Order.begin(), Order.end(), Service);
    if (found == Order.end())
        return;
    const int p = static_cast<int>(found - Order.begin());
    // Rotating only the span between both positions keeps the others in sequence: in 0, 1, 2, 3
    // moving service 0 to position 2 gives 1, 2, 0, 3, and moving service 3 to position 1 gives 0,
    // 3, 1, 2.
    if (p < NewPosition)
        std::rotate(Order.begin() + p, Order.begin() + p + 1, Order.begin() + NewPosition + 1);
    else if (p > NewPosition)
        std::rotate(Order.begin() + NewPosition, Order.begin() + p, Order.begin() + p + 1);
}
