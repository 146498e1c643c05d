#include "config/config_app.h"

#include <memory>

#include "config/config_dialog.h"
#include "platform/single_instance.h"

namespace config {

bool ConfigApp::InitInstance() {
    // The service is left as it is when the dialog closes.
    const auto dialog = std::make_unique<ConfigDialog>();
    dialog->DoModal();
    return false;
}

int ConfigAppMain() {
    if (!platform::StartSingleCopy()) return 0;
    ConfigApp application;
    application.InitInstance();
    return 0;
}

}  // namespace config
