// .reg text: the file format that reg export writes and reg import reads.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Apps\Vorlane\Settings]
//   "Time"="15"
//   @="the default value"
//   "Old"=-
//   "Flags"=dword:0000000f
//   "Blob"=hex:01,02,ff
//   "Other"=hex(7):61,00,00,00,00,00
//
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Gone]
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/registry.h"

namespace reg {

struct FileValue {
    std::u16string name;                    // the empty name for @
    std::optional<platform::RegValue> value;  // none: "name"=- deletes the value
};

struct FileSection {
    std::u16string key;  // below HKEY_LOCAL_MACHINE
    bool remove = false;   // [-KEY]: the key and everything below it is deleted
    std::vector<FileValue> values;
};

struct FileError {
    std::size_t line;  // from 1
    std::string message;
};

// The sections of a whole file, or the first fault in it. Takes UTF-8 with or without
// its byte-order mark, and UTF-16LE with its mark; CRLF or LF line ends.
std::variant<std::vector<FileSection>, FileError> ParseRegFile(std::string_view bytes);

struct ExportError {
    std::string message;
};

// The text of the sections, UTF-8 with LF line ends; or what cannot be written (a name
// that holds a line break).
std::variant<std::string, ExportError> FormatRegFile(const std::vector<FileSection>& sections);

}  // namespace reg
