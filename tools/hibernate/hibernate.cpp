/*
 * Requests a single page-out and reports success whatever came of it.
 */
#include "tools/hibernate/hibernate.h"

#include "platform/memory.h"

namespace hibernate {

int HibernateMain() {
    platform::ForcePageout();
    return 0;
}

}  // namespace hibernate
