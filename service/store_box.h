// The service's box for a settings read that met a fault: the store reports the fault, the
// service tells it, with no owner window.
#pragma once

#include <vector>

#include "store/settings.h"

namespace service {

// One box for each fault, in order; none for no fault.
void TellStoreFaults(const std::vector<store::StoreFault>& faults);

}  // namespace service
