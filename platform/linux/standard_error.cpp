#include "platform/linux/standard_error.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform::linux_host {

namespace {

// Whether standard error was open when the program started. When it was not, /dev/null takes
// its place before anything else is opened, so that no file the program opens later (the
// registry) is ever written to as standard error.
bool TakeStandardError() {
    if (::fcntl(STDERR_FILENO, F_GETFD) != -1 || errno != EBADF) return true;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null > STDERR_FILENO) ::close(null);
    return false;
}

bool StandardErrorOpen() {
    static const bool open = TakeStandardError();
    return open;
}

// Taken at the program's start at the latest, before main opens anything; earlier when
// another file's start-up code writes first.
[[maybe_unused]] const bool takenAtStart = StandardErrorOpen();

void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // closed, full or broken: the rest is lost
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A pipe whose reader has gone raises SIGPIPE, which would end the program: it is held back
// on this thread for the write, and one that the write raised is taken before it is let
// through again.
void WriteHoldingBackSigpipe(std::string_view bytes) {
    sigset_t sigpipe, before, pending;
    ::sigemptyset(&sigpipe);
    ::sigaddset(&sigpipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &sigpipe, &before);
    ::sigpending(&pending);
    const bool pendingBefore = ::sigismember(&pending, SIGPIPE) == 1;
    WriteAll(bytes);
    if (!pendingBefore) {
        const timespec none{};
        while (::sigtimedwait(&sigpipe, nullptr, &none) == -1 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void WriteStandardError(std::string_view bytes) {
    if (!StandardErrorOpen()) return;
    static std::mutex writeLock;
    const std::lock_guard lock(writeLock);
    WriteHoldingBackSigpipe(bytes);
}

}  // namespace platform::linux_host
