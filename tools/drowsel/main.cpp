#include "platform/memory.h"
#include "tools/drowsel/drowsel.h"

// The service starts the tool without arguments; any that are given are ignored.
int main() {
    // The squeeze takes memory on purpose: if the system must end someone, let it be us.
    platform::VolunteerForOomKill();
    return drowsel::DrowselMain();
}
