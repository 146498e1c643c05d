/*
 * Runs EventsInOrder against one fixed run of device calls, with a table of step lists and the
 * verdict expected for each. Every case resets the device and makes the same four calls, so the
 * cases differ only in the steps they ask for.
 */
#include "platform/fake/events_in_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/thread.h"

namespace {

struct OrderCase {
    const char* label;
    std::vector<std::string> steps;
    bool inOrder;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case.
void PrintTo(const OrderCase& test, std::ostream* out) { *out << test.label; }

class EventsInOrderTest : public ::testing::TestWithParam<OrderCase> {};

// The device logs "Sleep 1", "Snapshot", "Sleep 2", "Sleep 1".
TEST_P(EventsInOrderTest, HoldsOnlyWhenEveryStepFollowsTheOneBefore) {
    fake::Reset();
    platform::Sleep(1);
    platform::CreateToolhelp32Snapshot();
    platform::Sleep(2);
    platform::Sleep(1);
    // Compared as a bool, because a failed result is the right answer for half of the table and
    // must not fail the test by itself.
    EXPECT_EQ(static_cast<bool>(fake::EventsInOrder(GetParam().steps)), GetParam().inOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EventsInOrderTest,
    ::testing::Values(OrderCase{"InOrder", {"Sleep 1", "Snapshot", "Sleep 2"}, true},
                      OrderCase{"ByPrefix", {"Sleep", "Snap", "Sleep 2"}, true},
                      OrderCase{"Repeated", {"Sleep 1", "Sleep 1"}, true},
                      OrderCase{"Missing", {"Sleep 1", "Wait", "Sleep 2"}, false},
                      OrderCase{"Swapped", {"Sleep 2", "Snapshot"}, false},
                      // "Sleep 1" comes again after the snapshot, yet first came before it.
                      OrderCase{"LaterStepAlsoEarlier", {"Snapshot", "Sleep 1"}, false},
                      OrderCase{"RepeatedTooOften", {"Snapshot", "Snapshot"}, false},
                      OrderCase{"NoEvents", {"Sleep 3"}, false}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
