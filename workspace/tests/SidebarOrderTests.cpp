/*
 * Checks the sidebar order functions on tables of small cases, without a window. ServiceIDs is the
 * state they share: a test fills it before ParseOrder or OrderToString turns ids into indices or
 * back, while the VisibleOrderPosition and MoveService tests leave it empty.
 */
#include "uSidebarOrder.h"

#include <gtest/gtest.h>

namespace {

class SidebarOrder : public ::testing::Test
{
protected:
    // ServiceIDs outlives the fixture, so ids left here would reach the next test.
    void TearDown() override { ServiceIDs.clear(); }
};

TEST_F(SidebarOrder, ParseOrderTakesSavedIdsFirstAndAppendsTheRest)
{
    struct TCase
    {
        std::vector<std::string> Ids;
        const char *Text;
        TServiceOrder Expected;
    };
    // In the first case b gives 1, x is unknown, the second b finds no unused index, a gives 0,
    // and the unnamed c is appended as 2.
    const TCase cases[] = {
        {{"a", "b", "c"}, "b,x,b,a", {1, 0, 2}},
        {{"a", "b", "c"}, "", {0, 1, 2}},
        {{"a", "b", "c"}, "c,b,a", {2, 1, 0}},
        {{"a", "b", "c"}, " a,b", {1, 0, 2}},      // blanks stay part of the id
        {{"a", "b", "c"}, "A,B", {0, 1, 2}},       // ids compare exactly
        {{"a", "b", "c"}, "c;a", {0, 1, 2}},       // only "," separates
        {{"a", "a", "b"}, "b,a,a,a", {2, 0, 1}},   // the same id at two indices: lowest unused first
        {{"a", "b"}, ",,b,", {1, 0}},
        {{}, "a,b", {}},
    };
    for (const auto &c : cases) {
        ServiceIDs = c.Ids;
        // Starts with stale entries, so a parse that kept old contents would fail.
        TServiceOrder order{9, 9};
        ParseOrder(c.Text, order);
        EXPECT_EQ(order, c.Expected) << c.Text;
    }
}

TEST_F(SidebarOrder, OrderToStringJoinsIds)
{
    ServiceIDs = {"a", "b", "c"};
    EXPECT_EQ(OrderToString({2, 0}), "c,a");
    EXPECT_EQ(OrderToString({}), "");
    EXPECT_EQ(OrderToString({1}), "b");
    // Indices without an id are skipped and leave no stray comma.
    EXPECT_EQ(OrderToString({1, 7, -1, 0}), "b,a");
    TServiceOrder order;
    ParseOrder(OrderToString({2, 1, 0}), order);
    EXPECT_EQ(order, (TServiceOrder{2, 1, 0}));
}

TEST_F(SidebarOrder, VisibleOrderPosition)
{
    struct TCase
    {
        TServiceOrder Order;
        // Indexed by service, not by place in Order.
        std::vector<bool> Hidden;
        int N;
        int Expected;
    };
    // N counts visible places only and is clamped; the result is an index into Order. With service
    // 0 hidden in {2, 0, 1}, visible place 1 is service 1, at index 2.
    const TCase cases[] = {
        {{2, 0, 1}, {true, false, false}, 1, 2},
        {{2, 0, 1}, {true, false, false}, 0, 0},
        {{2, 0, 1}, {true, false, false}, 5, 2},
        {{2, 0, 1}, {true, false, false}, -3, 0},
        {{2, 0, 1}, {true, true, true}, 0, 0},
        {{2, 0, 1}, {true, true, true}, 4, 0},
        {{2, 0, 1}, {}, 2, 2},             // indices outside Hidden are visible
        {{0, 1, 2}, {false, true}, 1, 2},
        {{}, {}, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VisibleOrderPosition(c.Order, c.Hidden, c.N), c.Expected) << "N = " << c.N;
}

TEST_F(SidebarOrder, MoveService)
{
    struct TCase
    {
        TServiceOrder Order;
        int Service, NewPosition;
        TServiceOrder Expected;
    };
    // NewPosition is the final index, clamped to the ends: moving 1 to 2 in {3, 1, 2, 0} leaves
    // {3, 2, 0}, then inserts before 0. An absent service changes nothing.
    const TCase cases[] = {
        {{3, 1, 2}, 3, 9, {1, 2, 3}},
        {{3, 1, 2}, 2, 0, {2, 3, 1}},
        {{3, 1, 2}, 2, -4, {2, 3, 1}},
        {{3, 1, 2, 0}, 1, 2, {3, 2, 1, 0}},
        {{3, 1, 2, 0}, 0, 1, {3, 0, 1, 2}},
        {{3, 1, 2}, 1, 1, {3, 1, 2}},
        {{3, 1, 2}, 7, 0, {3, 1, 2}},
        {{}, 1, 0, {}},
    };
    for (const auto &c : cases) {
        TServiceOrder order = c.Order;
        MoveService(order, c.Service, c.NewPosition);
        EXPECT_EQ(order, c.Expected) << c.Service << " to " << c.NewPosition;
    }
}

} // namespace
