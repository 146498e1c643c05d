// The Settings page: the period and the service's start and stop.
#include "config/config_dialog.h"
#include "config/texts.h"
#include "platform/message_box.h"
#include "store/processes.h"
#include "store/settings.h"

namespace config {

void ConfigDialog::Apply() {
    const auto box = [this](std::u16string_view text, std::u16string_view caption) {
        platform::MessageBox(Handle(), text, caption, platform::MB_OK);
    };
    // A text the exchange rejects has had its prompt; what the period then holds goes on.
    UpdateData(true);
    if (!store::kAppliedPeriod.Holds(period)) {
        box(kRejectedPeriodText, kErrorCaption);
        period = store::kDefaultPeriod;
    } else {
        store::WriteNumber(store::kPeriod, period);
        if (store::IsServiceRunning() && !store::StopService()) box(kCannotStopText, kErrorCaption);
        if (store::LaunchService()) {
            box(kRestartedText, kSavedCaption);
        } else {
            box(kCannotRestartText, kErrorCaption);
        }
    }
    UpdateData(false);
}

void ConfigDialog::Start() {
    if (store::IsServiceRunning()) {
        // A running service is stopped, and no new one started.
        if (!store::StopService()) platform::MessageBox(Handle(), kCannotStopText, kErrorCaption, platform::MB_OK);
        return;
    }
    if (store::LaunchService()) {
        UpdateData(false);
    } else {
        platform::MessageBox(Handle(), kCannotStartText, kErrorCaption, platform::MB_OK);
    }
}

void ConfigDialog::Stop() {
    if (!store::IsServiceRunning()) {
        platform::MessageBox(Handle(), kNotFoundText, kErrorCaption, platform::MB_OK);
        return;
    }
    if (store::StopService()) {
        UpdateData(false);
    } else {
        platform::MessageBox(Handle(), kCannotStopText, kErrorCaption, platform::MB_OK);
    }
}

}  // namespace config
