/*
 * Connects the text rules test's device functions to the fake device.
 */
#include "platform/fake/device.h"
#include "platform/text_rules_test.h"

namespace text_rules_test {

void ResetDevice() { fake::Reset(); }

void AddFile(std::u16string_view devicePath) { fake::AddFile(devicePath); }

}  // namespace text_rules_test
