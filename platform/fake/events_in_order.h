// For tests: whether the device's events hold the given steps in this order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/device.h"

namespace fake {

// Each step names an event by the start of its line. The steps must happen in the order
// listed: each matches the first event after the event of the step before it, and no event
// in between may match a step listed later. So a missing step fails, and so does a step that
// happened before one listed ahead of it, even when it happens again afterwards. A step may
// be listed more than once.
inline ::testing::AssertionResult EventsInOrder(const std::vector<std::string>& steps) {
    const std::vector<std::string> events = Events();
    const auto failure = [&](const std::string& what) {
        auto result = ::testing::AssertionFailure() << what << "; events:";
        for (const auto& event : events) result << "\n  " << event;
        return result;
    };
    auto next = events.begin();
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        const auto matches = [](const std::string& s) {
            return [&s](const std::string& event) { return event.starts_with(s); };
        };
        const auto found = std::find_if(next, events.end(), matches(*step));
        if (found == events.end()) return failure("no \"" + *step + "\" after the steps before it");
        for (auto later = step + 1; later != steps.end(); ++later) {
            if (std::any_of(next, found, matches(*later))) {
                return failure("\"" + *later + "\" came before \"" + *step + "\"");
            }
        }
        next = found + 1;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace fake
