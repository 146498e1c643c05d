#include "platform/linux/test_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/device.h"
#include "platform/linux/procfs.h"
#include "platform/module.h"
#include "platform/process.h"
#include "store/processes.h"

namespace vorlane_linux_test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModeVariable = "VORLANE_TEST_CHILD";

[[noreturn]] void WriteModuleName(const char* file) {
    const auto name = platform::linux_host::ToUtf8(platform::GetModuleFileName());
    if (std::FILE* out = std::fopen(file, "w")) {
        std::fputs(name.c_str(), out);
        std::fclose(out);
    }
    std::_Exit(0);
}

// Waits to be killed, but never outlives the test that started it, nor a minute, so that
// a failed or interrupted test leaves nothing running.
[[noreturn]] void Idle(long parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) std::_Exit(5);
    ::sleep(60);
    std::_Exit(6);
}

constexpr uid_t kNobody = 65534;

bool BecomeNobody() { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

// Idles as user nobody; the change of user clears the parent-death signal, so it is set after.
[[noreturn]] void IdleAsNobody(long parent) {
    if (!BecomeNobody()) std::_Exit(4);
    Idle(parent);
}

// As user nobody, looks for the first process named <name> to close, and writes "1" when
// one was found in the background, else "0".
[[noreturn]] void CloseAsNobody(const char* arguments) {
    const std::string_view text = arguments;
    const auto colon = text.find(':');
    std::FILE* out = std::fopen(std::string(text.substr(colon + 1)).c_str(), "w");
    if (out == nullptr || colon == std::string_view::npos || !BecomeNobody()) std::_Exit(4);
    const std::u16string names[] = {platform::linux_host::FromUtf8(text.substr(0, colon))};
    store::PassSnapshot pass(names);
    const bool closed = store::CloseIfBackground(pass, names[0]).has_value();
    std::fputs(closed ? "1" : "0", out);
    std::fclose(out);
    std::_Exit(0);
}

// Lists the processes as an unprivileged user would, who cannot read the executable
// links of other users' processes, and writes the name of process `pid`.
[[noreturn]] void WriteNameAsNobody(const char* arguments) {
    char* file = nullptr;
    const long pid = std::strtol(arguments, &file, 10);
    std::FILE* out = std::fopen(file + 1, "w");  // opened before the rights are dropped
    if (out == nullptr || !BecomeNobody()) std::_Exit(4);
    if (auto snapshot = platform::CreateToolhelp32Snapshot()) {
        platform::ProcessEntry entry;
        for (bool more = platform::Process32First(*snapshot, entry); more;
             more = platform::Process32Next(*snapshot, entry)) {
            if (entry.th32ProcessID == pid) std::fputs(platform::linux_host::ToUtf8(entry.szExeFile).c_str(), out);
        }
    }
    std::fclose(out);
    std::_Exit(0);
}

// Runs before any test is registered, so that a child never runs the tests.
[[maybe_unused]] const bool childModeChecked = [] {
    const char* mode = std::getenv(kModeVariable);
    if (mode == nullptr) return true;
    const std::string_view text = mode;
    if (text.starts_with("idle:")) Idle(std::strtol(mode + text.find(':') + 1, nullptr, 10));
    if (text.starts_with("module-name:")) WriteModuleName(mode + text.find(':') + 1);
    if (text.starts_with("name-as-nobody:")) WriteNameAsNobody(mode + text.find(':') + 1);
    if (text.starts_with("idle-as-nobody:")) IdleAsNobody(std::strtol(mode + text.find(':') + 1, nullptr, 10));
    if (text.starts_with("close-as-nobody:")) CloseAsNobody(mode + text.find(':') + 1);
    std::_Exit(3);
}();

template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::u16string DevicePath(const fs::path& relative) {
    std::u16string path = u"\\Windows";
    for (const auto& part : relative) path += u'\\' + platform::linux_host::FromUtf8(part.native());
    return path;
}

}  // namespace

std::u16string InstallProgram(const fs::path& host, const fs::path& relative) {
    const fs::path target = platform::linux_host::DeviceRoot() / "Windows" / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(host, target, fs::copy_options::overwrite_existing);
    return DevicePath(relative);
}

std::u16string InstallSelf(const fs::path& relative) {
    return InstallProgram(fs::read_symlink("/proc/self/exe"), relative);
}

std::string IdleMode() {
    return "idle:" + std::to_string(::getpid());
}

std::string NobodyIdleMode() {
    return "idle-as-nobody:" + std::to_string(::getpid());
}

ChildMode::ChildMode(const std::string& mode) {
    if (const char* previous = std::getenv(kModeVariable)) previous_ = previous;
    ::setenv(kModeVariable, mode.c_str(), 1);
}

ChildMode::~ChildMode() {
    if (previous_) {
        ::setenv(kModeVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kModeVariable);
    }
}

std::optional<char> ProcessState(pid_t pid) {
    char buffer[2048];
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const auto text = platform::linux_host::ReadSmallFile(AT_FDCWD, path.c_str(), buffer);
    if (!text) return std::nullopt;
    const auto stat = platform::linux_host::ParseProcStat(*text);
    if (!stat) return std::nullopt;
    return stat->state;
}

bool WaitUntilGone(pid_t pid) {
    return WaitFor([pid] { return !ProcessState(pid).has_value(); });
}

bool WaitUntilZombie(pid_t pid) {
    return WaitFor([pid] { return ProcessState(pid) == 'Z'; });
}

}  // namespace vorlane_linux_test
