#include "tools/hibernate/hibernate.h"

// The service starts the tool without arguments; any that are given are ignored.
int main() {
    return hibernate::HibernateMain();
}
