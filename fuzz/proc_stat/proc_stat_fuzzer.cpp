// The /proc/<pid>/stat parser on any bytes, and on a well-formed line built from them: a
// line as the kernel writes it gives back the name, state, flags and start time in it,
// whatever bytes the name holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/linux/procfs.h"

namespace {

using platform::linux_host::ParseProcStat;

// Whatever it parses, the name is the text between the first '(' and the last ')'.
void ParseAny(std::string_view text) {
    const auto stat = ParseProcStat(text);
    if (!stat) return;
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    fuzz::Expect(open != std::string_view::npos && close != std::string_view::npos &&
                     stat->comm.data() == text.data() + open + 1 &&
                     stat->comm.size() == close - open - 1,
                 "the name lies between the first ( and the last )");
}

// Fields 4 to 52 of a stat line, with the flags (9) and the start time (22) in place.
std::string Fields(FuzzedDataProvider& input, std::uint64_t flags, std::uint64_t startTime) {
    std::string fields;
    for (int field = 4; field <= 52; ++field) {
        std::uint64_t value = input.ConsumeIntegral<std::uint64_t>();
        if (field == 9) value = flags;
        if (field == 22) value = startTime;
        fields += ' ' + std::to_string(value);
    }
    return fields;
}

void ParseWellFormed(FuzzedDataProvider& input) {
    const auto pid = input.ConsumeIntegralInRange<std::uint32_t>(1, 4194304);
    std::string comm = input.ConsumeRandomLengthString(64);
    std::erase(comm, '\0');
    const char state = input.PickValueInArray({'R', 'S', 'D', 'Z', 'T', 't', 'X', 'I', 'P'});
    const auto flags = input.ConsumeIntegral<std::uint64_t>();
    const auto startTime = input.ConsumeIntegral<std::uint64_t>();
    const std::string line = std::to_string(pid) + " (" + comm + ") " + state + Fields(input, flags, startTime) + "\n";
    const auto stat = ParseProcStat(line);
    fuzz::Expect(stat && stat->comm == comm && stat->state == state && stat->flags == flags &&
                     stat->startTime == startTime,
                 "a well-formed line gives back its fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ParseAny(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider input(data, size);
    ParseWellFormed(input);
    return 0;
}
