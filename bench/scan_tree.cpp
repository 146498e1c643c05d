// The application scan as a program of its own, for scan_bench to time as a whole process
// beside find: scans PATTERN (a device pattern such as "\Tree\*.exe") in the device that
// VORLANE_DEVICE_ROOT names and writes each name found on a line of its own.
//   scan_tree PATTERN
#include <cstdio>
#include <string>

#include "config/scan.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_tree PATTERN\n");
        return 2;
    }
    const std::string narrow = argv[1];
    const std::u16string pattern(narrow.begin(), narrow.end());
    std::string out;
    // The names are the benchmark's own, all ASCII.
    config::Scan(pattern, [&out](std::u16string_view name) {
        for (const char16_t c : name) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        out.push_back('\n');
    });
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
