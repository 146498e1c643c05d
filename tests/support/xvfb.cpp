/*
 * Runs one Xvfb process for as long as its object lives. The constructor spawns it with the write
 * end of a pipe as descriptor 3, closes its own copy of that end, then blocks in ReadDisplayNumber
 * until a number arrives or the wait ends. The destructor stops the process and reaps it, so no
 * zombie stays behind.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

extern char** environ;

namespace vorlane_test {

namespace {

constexpr int kReadyTimeoutMs = 10000;

// What the server writes on `fd` once it is ready: its display number and a newline.
std::string ReadDisplayNumber(int fd) {
    std::string number;
    pollfd ready{fd, POLLIN, 0};
    // The timeout starts anew for each byte. A server that exits without writing closes the pipe,
    // read returns 0 and the result is empty.
    while (::poll(&ready, 1, kReadyTimeoutMs) == 1) {
        char c = 0;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    return number;
}

}  // namespace

Xvfb::Xvfb() : Xvfb(std::string()) {}

Xvfb::Xvfb(const std::string& display) {
    std::array<int, 2> pipe{};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char name[] = "Xvfb", displayFd[] = "-displayfd", fd[] = "3", nolisten[] = "-nolisten", tcp[] = "tcp",
         screen[] = "-screen", zero[] = "0", size[] = "800x600x24";
    std::string given = display;
    std::vector<char*> argv = {name};
    if (!given.empty()) argv.push_back(given.data());
    for (char* argument : {displayFd, fd, nolisten, tcp, screen, zero, size}) argv.push_back(argument);
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&server_, name, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned == 0) {
        const std::string number = ReadDisplayNumber(pipe[0]);
        if (!number.empty()) display_ = ":" + number;
    } else {
        // After a failed spawn the pid is unspecified, so it is reset before the destructor can
        // use it.
        server_ = -1;
    }
    ::close(pipe[0]);
}

Xvfb::~Xvfb() {
    // kill with zero or -1 would signal a group of processes, not one server.
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
}

}  // namespace vorlane_test
