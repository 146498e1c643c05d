// A device of a benchmark's own in a temporary folder, named before the registry is first
// used and removed at exit; a real device is never touched.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vorlane_bench {

class BenchDevice {
public:
    BenchDevice() {
        std::string name = (std::filesystem::temp_directory_path() / "vorlane-bench-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        root_ = name;
        std::filesystem::create_directory(root_ / "Windows");
        ::setenv("VORLANE_DEVICE_ROOT", name.c_str(), 1);
    }
    ~BenchDevice() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path Root() const { return root_; }
    std::filesystem::path Registry() const { return root_ / "Windows" / "registry.db"; }
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

private:
    std::filesystem::path root_;
};

}  // namespace vorlane_bench
