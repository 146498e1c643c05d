#include "platform/memory.h"

namespace platform {

// The in-memory device never runs out of memory for real, so there is no one to end.
void VolunteerForOomKill() {}

}  // namespace platform
