/*
 * Turns a store fault into one message box whose words come from the store; TellStoreFaults hands
 * each entry to TellStoreFault, which passes over None.
 */
#include "config/store_box.h"

#include <optional>

#include "platform/message_box.h"

namespace config {

void TellStoreFault(store::StoreFault fault) {
    if (fault == store::StoreFault::None) return;
    platform::MessageBox(std::nullopt, store::FaultText(fault), store::kMissingKeyCaption, platform::MB_OK);
}

void TellStoreFaults(const std::vector<store::StoreFault>& faults) {
    for (const store::StoreFault fault : faults) TellStoreFault(fault);
}

}  // namespace config
