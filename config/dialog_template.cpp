/*
 * Turns the table of controls into the dialog's template during compilation, one entry per row in
 * table order. ConfigTemplate hands out a reference to that one constant, so callers share it and
 * nothing is built at run time.
 */
#include "config/dialog_template.h"

#include <array>

namespace config {

namespace {

constexpr platform::ControlTemplate TemplateOf(const ControlRow& row) {
    return {row.id, row.kind, row.text, row.units, row.style, InitiallyShown(row)};
}

constexpr auto kTemplateControls = [] {
    std::array<platform::ControlTemplate, kControls.size()> controls{};
    for (std::size_t i = 0; i < kControls.size(); ++i) controls[i] = TemplateOf(kControls[i]);
    return controls;
}();

constexpr platform::DialogTemplate kTemplate{IDD_CONFIG, 161, 167, kDialogCaption, kTemplateControls};

}  // namespace

const platform::DialogTemplate& ConfigTemplate() { return kTemplate; }

}  // namespace config
