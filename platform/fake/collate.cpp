// The fake device has no language: texts are ordered by their UTF-16 code units, which keeps
// test expectations independent of any locale ("B" before "a", "A" before "a").
#include "platform/collate.h"

namespace platform {

int lstrcmpW(std::u16string_view first, std::u16string_view second) { return first.compare(second); }

}  // namespace platform
