// The application scan over a generated tree of 100 000 files in 10 000 folders, a few
// percent of them executables in mixed case, against `find ROOT -iname '*.exe'` on the
// same tree in the same run: in this process, and both as whole processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/scan.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 100;
constexpr int kSubfolders = 99;  // 100 + 100 * 99 = 10 000 folders
constexpr int kFilesPerFolder = 10;
constexpr int kExecutableEvery = 33;  // about 3 %

constexpr std::u16string_view kPattern = u"\\Tree\\*.exe";
constexpr const char* kPatternText = "\\Tree\\*.exe";

void MakeFiles(const fs::path& folder, int& serial) {
    fs::create_directory(folder);
    static const char* const kExtensions[] = {".exe", ".EXE", ".Exe"};
    for (int i = 0; i < kFilesPerFolder; ++i, ++serial) {
        const bool executable = serial % kExecutableEvery == 0;
        const std::string name = "file" + std::to_string(serial) +
                                 (executable ? kExtensions[(serial / kExecutableEvery) % 3] : ".dat");
        const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
}

// The device root with its tree, made at the first use and removed at the end of the run.
class Device {
public:
    Device() {
        std::string name = (fs::temp_directory_path() / "vorlane-scan-bench-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        root_ = name;
        ::setenv("VORLANE_DEVICE_ROOT", name.c_str(), 1);
        int serial = 0;
        const fs::path tree = root_ / "Tree";
        fs::create_directory(tree);
        for (int top = 0; top < kTopFolders; ++top) {
            const fs::path folder = tree / ("t" + std::to_string(top));
            MakeFiles(folder, serial);
            for (int sub = 0; sub < kSubfolders; ++sub) MakeFiles(folder / ("s" + std::to_string(sub)), serial);
        }
        files_ = serial;
    }
    ~Device() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::string Tree() const { return (root_ / "Tree").string(); }
    int Files() const { return files_; }

private:
    fs::path root_;
    int files_ = 0;
};

const Device& TheDevice() {
    static const Device device;
    return device;
}

std::size_t RunScan() {
    std::size_t found = 0;
    config::Scan(kPattern, [&found](std::u16string_view) { ++found; });
    return found;
}

// Runs `program` with `arguments` as a whole process, its output read through a pipe in
// large blocks; the number of lines it wrote, or none when it could not run or failed.
std::optional<std::size_t> RunProcess(const char* program, std::vector<std::string> arguments) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::size_t lines = 0;
    std::array<char, 1 << 16> buffer;
    for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        lines += static_cast<std::size_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return lines;
}

std::optional<std::size_t> RunFind() {
    return RunProcess("/usr/bin/find", {"find", TheDevice().Tree(), "-iname", "*.exe"});
}

// The scan as its own program, in the same device.
std::optional<std::size_t> RunScanProcess() { return RunProcess(SCAN_TREE, {"scan_tree", kPatternText}); }

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Scan(benchmark::State& state) {
    TheDevice();
    std::size_t found = 0;
    for (auto _ : state) found = RunScan();
    state.counters["found"] = static_cast<double>(found);
    state.counters["files"] = TheDevice().Files();
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State& state) {
    TheDevice();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto lines = RunFind();
        if (!lines) state.SkipWithError("find did not run");
        found = lines.value_or(0);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);

// Both as whole processes, taken in turn on a warm cache; the time shown is the scan's, the
// ratio the scan's time over find's. Both must find the same files.
void BM_ScanProcessOverFind(benchmark::State& state) {
    TheDevice();
    RunScanProcess();
    RunFind();
    double scan = 0;
    double find = 0;
    for (auto _ : state) {
        std::optional<std::size_t> scanned;
        std::optional<std::size_t> found;
        const double scanTime = Seconds([&] { scanned = RunScanProcess(); });
        find += Seconds([&] { found = RunFind(); });
        scan += scanTime;
        state.SetIterationTime(scanTime);
        if (!scanned || !found || *scanned != *found) state.SkipWithError("the scan and find found different files");
    }
    state.counters["find_ms"] = benchmark::Counter(find * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = find > 0 ? scan / find : 0;
}
BENCHMARK(BM_ScanProcessOverFind)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
