// The configuration program's box for a settings read or delete that met a fault: the store
// reports the fault, the program tells it, with no owner window.
#pragma once

#include <vector>

#include "store/settings.h"

namespace config {

// One box for the fault; none for no fault.
void TellStoreFault(store::StoreFault fault);

// One box for each fault, in order.
void TellStoreFaults(const std::vector<store::StoreFault>& faults);

}  // namespace config
