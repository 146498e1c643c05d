// The application scan over a generated tree of 100 000 files in 10 000 folders, a few
// percent of them executables in mixed case, against `find ROOT -iname '*.exe'` on the
// same tree in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "config/scan.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 100;
constexpr int kSubfolders = 99;  // 100 + 100 * 99 = 10 000 folders
constexpr int kFilesPerFolder = 10;
constexpr int kExecutableEvery = 33;  // about 3 %

constexpr std::u16string_view kPattern = u"\\Tree\\*.exe";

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

    std::string FindCommand() const { return "find '" + (root_ / "Tree").string() + "' -iname '*.exe'"; }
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

std::size_t RunFind() {
    FILE* out = ::popen(TheDevice().FindCommand().c_str(), "r");
    if (out == nullptr) return 0;
    std::size_t lines = 0;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) lines += c == '\n';
    ::pclose(out);
    return lines;
}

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
    for (auto _ : state) found = RunFind();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);

// Both, taken in turn on a warm cache; the time shown is the scan's, the ratio the scan's
// time over find's. Both must find the same files.
void BM_ScanOverFind(benchmark::State& state) {
    TheDevice();
    RunScan();
    RunFind();
    double scan = 0;
    double find = 0;
    for (auto _ : state) {
        std::size_t scanned = 0;
        std::size_t found = 0;
        const double scanTime = Seconds([&] { scanned = RunScan(); });
        find += Seconds([&] { found = RunFind(); });
        scan += scanTime;
        state.SetIterationTime(scanTime);
        if (scanned != found) state.SkipWithError("the scan and find found different files");
    }
    state.counters["find_ms"] = benchmark::Counter(find * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = find > 0 ? scan / find : 0;
}
BENCHMARK(BM_ScanOverFind)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
