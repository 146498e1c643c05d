// The Settings page: the cleaning period and the service's start and stop.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dialog.h"
#include "store/settings.h"

namespace config {

class SettingsPage {
public:
    explicit SettingsPage(platform::Dialog& dialog) : dialog_(dialog) {}

    // Apply, Start and Stop.
    void Connect(platform::MessageMap& messages);

    // The start's read of the period; the fault it met, told.
    store::StoreFault ReadPeriod();

    // The page's part of the exchange: the period's text and its range.
    void Exchange(platform::DataExchange& exchange);

private:
    void Apply();
    void Start();
    void Stop();
    void Box(std::u16string_view text, std::u16string_view caption) const;

    platform::Dialog& dialog_;
    std::int32_t period = 0;  // as edited on the page
};

}  // namespace config
