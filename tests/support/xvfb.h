// An Xvfb server of a test's own, for tests and benchmarks that need an X display.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vorlane_test {

// Starts Xvfb, which picks a free display itself and names it once it is ready; the server
// is stopped when the object goes.
class Xvfb {
public:
    Xvfb();
    // On the display given (":<number>"), as a server that starts again takes its display.
    explicit Xvfb(const std::string& display);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":<number>" once the server is ready; none when it could not be started (Xvfb is not
    // installed) or did not name its display within ten seconds.
    const std::optional<std::string>& Display() const { return display_; }

private:
    pid_t server_ = -1;
    std::optional<std::string> display_;
};

}  // namespace vorlane_test
