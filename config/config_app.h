// The configuration program's application object: it runs the dialog and ends with it.
#pragma once

namespace config {

class ConfigApp {
public:
    // Runs the dialog modally; false: no message loop is to run after it.
    bool InitInstance();
};

// The program: one running copy at a time, then the application.
int ConfigAppMain();

}  // namespace config
