#include "service/service.h"

// The service takes no arguments and shows no window.
int main() {
    return service::ServiceMain();
}
