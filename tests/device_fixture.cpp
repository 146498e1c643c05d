/*
 * Builds a throwaway device folder for a test, fills it with programs, and starts, waits for and
 * kills processes. Both Child constructors differ only in what becomes of the child's standard
 * error; Start does the rest, from argument and environment lists to the spawn. WaitFor and Kill
 * share pid_ and status_: whichever reaps the process stores its raw wait status, and from then on
 * neither touches the pid again.
 */
#include "tests/device_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace vorlane_test {

namespace fs = std::filesystem;

TempDevice::TempDevice() { fs::create_directories(windows()); }

void TempDevice::InstallProgram(const std::string& name) const {
    fs::copy_file(BuildPrograms() / name, windows() / name, fs::copy_options::overwrite_existing);
}

void TempDevice::InstallScript(const std::string& name, const std::string& body) const {
    const fs::path path = windows() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

// The error code takes any copy failure, so a build without translations does not fail the test
// here.
void TempDevice::InstallCatalogues() const {
    std::error_code error;
    fs::copy(BuildPrograms() / "translations", windows() / "translations",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
}

// reg.exe has to be copied first, because Reg runs the copy inside this device.
void TempDevice::InstallService() const {
    InstallProgram("Vorlane.exe");
    InstallProgram("reg.exe");
    for (const char* key : {"Settings", "Memory_Watch", "Exept", "ExeptBack"}) {
        Reg("add '" + kVorlaneKey + key + "' /f");
    }
}

// The assignment in front of the command sets the variable for that one run and leaves the test's
// own environment alone.
std::string TempDevice::RegCommand() const {
    return "VORLANE_DEVICE_ROOT=" + ShellQuoted(root().string()) + " " + ShellQuoted((windows() / "reg.exe").string());
}

// The arguments reach the shell unquoted, so one string can carry several words and callers quote
// what needs it.
int TempDevice::Reg(const std::string& arguments) const {
    return RunShell(RegCommand() + " " + arguments + " >/dev/null 2>&1");
}

Child::Child(const fs::path& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const fs::path& stderrFile) {
    Start(path, args, env, [&](posix_spawn_file_actions_t& actions) {
        if (!stderrFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
    });
}

Child::Child(const fs::path& path, int stderrFd, const std::vector<std::string>& env) {
    Start(path, {}, env, [&](posix_spawn_file_actions_t& actions) {
        if (stderrFd < 0) {
            posix_spawn_file_actions_addclose(&actions, 2);
        } else {
            posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
        }
    });
}

void Child::Start(const fs::path& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::function<void(posix_spawn_file_actions_t&)>& standardError) {
    std::vector<std::string> argvText{path.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argvText, which must not grow once they are taken.
    for (auto& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The given entries replace inherited ones of the same name: the C library would take
    // whichever comes first.
    const auto given = [&](std::string_view entry) {
        // The name keeps its "=", so a given "PATH=" does not also drop an inherited "PATHEXT=".
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        // An inherited device root is dropped even if env names none: the child gets one only from
        // its caller.
        return name == "VORLANE_DEVICE_ROOT=" ||
               std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name); });
    };
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!given(*e)) envText.emplace_back(*e);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    standardError(actions);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (error != 0) throw std::runtime_error("cannot start " + path.string() + ": " + std::strerror(error));
    pid_ = pid;
}

Child::~Child() {
    Kill();
}

// Returns nothing if the child still runs at the deadline; it is not killed. Zero seconds still
// polls once.
std::optional<int> Child::WaitFor(double seconds) {
    if (status_) return status_;
    WaitUntil(seconds, [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
    });
    return status_;
}

void Child::Kill() {
    if (pid_ <= 0 || status_) return;
    // A child that ended by itself but was not yet reaped is unaffected by the signal, so waitpid
    // still yields its own exit status. RegKilledAfter relies on this to tell a finished run from
    // a killed one.
    kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
}

bool WaitUntil(double seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Closes the quotes around each single quote and escapes it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

fs::path BuildPrograms() {
    return fs::path(VORLANE_BUILD_DEVICE) / "Windows";
}

int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    // -1 stands for a shell that did not exit normally, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vorlane_test
