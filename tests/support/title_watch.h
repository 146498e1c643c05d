// Watches an X display for top-level windows that carry one exact title. It hears of every
// window from the moment it is created, so a window that another program closes within a
// few milliseconds is still seen, which no polling of the window list can promise.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlane_test {

class TitleWatch {
public:
    using Clock = std::chrono::steady_clock;

    // One window from the moment it carried the title until it was unmapped, destroyed or
    // retitled.
    struct Sighting {
        Clock::time_point shown;
        std::optional<Clock::time_point> gone;
    };

    // Watches `display` for `title` (compared as UTF-8 bytes, whole and case-sensitive, in
    // _NET_WM_NAME, else WM_NAME), counting windows that already have it.
    TitleWatch(const std::string& display, std::string title);
    ~TitleWatch();
    TitleWatch(const TitleWatch&) = delete;
    TitleWatch& operator=(const TitleWatch&) = delete;

    // False when the display could not be reached; nothing is then ever seen.
    bool Watching() const;

    // Every window seen so far, in the order they took the title.
    std::vector<Sighting> Sightings() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vorlane_test
