#include "config/config_app.h"

// The program takes no arguments.
int main() {
    return config::ConfigAppMain();
}
