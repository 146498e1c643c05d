/*
 * Moves the cleaning period between the store, the dialog and the service, and starts or stops
 * that service. The period member is the shared state: ReadPeriod fills it from the store,
 * Exchange ties it to the field, and Apply checks and stores it before relaunching the service.
 * The buttons ask for the service's state at each click instead of remembering it.
 */
#include "config/settings_page.h"

#include "config/controls.h"
#include "config/store_box.h"
#include "config/texts.h"
#include "platform/message_box.h"
#include "store/processes.h"

namespace config {

void SettingsPage::Connect(platform::MessageMap& messages) {
    messages.OnClicked(IDC_APPLY, [this] { Apply(); });
    messages.OnClicked(IDC_START, [this] { Start(); });
    messages.OnClicked(IDC_STOP, [this] { Stop(); });
}

store::StoreFault SettingsPage::ReadPeriod() {
    const store::Number stored = store::ReadNumber(store::kPeriod);
    period = stored.value;
    // The value is kept before the fault is told, and the fault is also returned so that the
    // caller can act on it.
    TellStoreFault(stored.fault);
    return stored.fault;
}

void SettingsPage::Exchange(platform::DataExchange& exchange) {
    exchange.Text(IDC_PERIOD, period);
    // This range concerns the typed value; Apply tests the period again, against kAppliedPeriod.
    exchange.MinMaxInt(period, store::kTypedPeriod.least, store::kTypedPeriod.most);
}

void SettingsPage::Box(std::u16string_view text, std::u16string_view caption) const {
    platform::MessageBox(dialog_.Handle(), text, caption, platform::MB_OK);
}

void SettingsPage::Apply() {
    // A text the exchange rejects has had its prompt; what the period then holds goes on.
    dialog_.UpdateData(true);
    if (!store::kAppliedPeriod.Holds(period)) {
        Box(kRejectedPeriodText, kErrorCaption);
        // The default goes only into the member and, below, the field: this branch neither writes
        // the store nor touches the service.
        period = store::kDefaultPeriod;
    } else {
        // The write comes before the relaunch, so that the new service starts after the period has
        // been handed to the store.
        store::WriteNumber(store::kPeriod, period);
        // A failed stop is told, but the launch below is still tried and brings its own box.
        if (store::IsServiceRunning() && !store::StopService()) Box(kCannotStopText, kErrorCaption);
        if (store::LaunchService()) {
            Box(kRestartedText, kSavedCaption);
        } else {
            Box(kCannotRestartText, kErrorCaption);
        }
    }
    dialog_.UpdateData(false);
}

void SettingsPage::Start() {
    if (store::IsServiceRunning()) {
        // A running service is stopped, and no new one started.
        if (!store::StopService()) Box(kCannotStopText, kErrorCaption);
        return;
    }
    if (store::LaunchService()) {
        // Shows the period member again; the field's text is not read first, so typing that was
        // not applied does not count.
        dialog_.UpdateData(false);
    } else {
        Box(kCannotStartText, kErrorCaption);
    }
}

void SettingsPage::Stop() {
    // Here a service that is not running is reported, and no stop is tried.
    if (!store::IsServiceRunning()) {
        Box(kNotFoundText, kErrorCaption);
        return;
    }
    if (store::StopService()) {
        dialog_.UpdateData(false);
    } else {
        Box(kCannotStopText, kErrorCaption);
    }
}

}  // namespace config
