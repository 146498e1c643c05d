// What the text rules' tests need of a back end, given by each back end's tests, so that one
// table of cases runs on the fake device and on Linux alike.
#pragma once

#include <string_view>

namespace text_rules_test {

// Empties the device where the back end can; keys and files of one test stay apart anyway.
void ResetDevice();

// Makes an empty file at the device path, with the folders above it.
void AddFile(std::u16string_view devicePath);

}  // namespace text_rules_test
