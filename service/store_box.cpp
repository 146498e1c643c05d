/*
 * Walks the faults in order and opens an ownerless box for each one other than None, worded by the
 * store.
 */
#include "service/store_box.h"

#include <optional>

#include "platform/message_box.h"

namespace service {

void TellStoreFaults(const std::vector<store::StoreFault>& faults) {
    for (const store::StoreFault fault : faults) {
        if (fault == store::StoreFault::None) continue;
        platform::MessageBox(std::nullopt, store::FaultText(fault), store::kMissingKeyCaption, platform::MB_OK);
    }
}

}  // namespace service
