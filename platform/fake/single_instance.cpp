#include "platform/single_instance.h"

#include "platform/fake/state.h"

namespace platform {

// The fake device runs one program at a time, so every copy is the first.
bool StartSingleCopy() {
    auto lock = fake::detail::Lock();
    fake::detail::Log(fake::detail::State(), "StartSingleCopy");
    return true;
}

}  // namespace platform
