// Comparison of texts as the user's language orders them.
#pragma once

#include <string_view>

namespace platform {

// lstrcmpW: negative when `first` sorts before `second`, positive when after, 0 only for the
// same text. Letter case counts: texts that differ only in case are ordered, never equal.
int lstrcmpW(std::u16string_view first, std::u16string_view second);

}  // namespace platform
