// .reg text: the file format that reg export writes and reg import reads.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Apps\Vorlane\Settings]
//   "Time"="15"
//   @="the default value"
//   "Old"=-
//   "Flags"=dword:0000000f
//   "Blob"=hex:01,02,ff,\  ; goes on below
//     00,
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

// The sections of a whole file, or the first fault in it; every section it gives fits the
// registry's limits. Reads UTF-16LE with its byte-order mark, UTF-8 with or without its
// mark, and Windows-1252 where the text is no UTF-8; a file that starts with REGEDIT4 and
// no mark is Windows-1252 throughout, and its hex(1), hex(2) and hex(7) data are
// Windows-1252 bytes. CRLF or LF line ends. A file whose first line starts with REGEDIT
// but is neither header holds no sections.
std::variant<std::vector<FileSection>, FileError> ParseRegFile(std::string_view bytes);

struct ExportError {
    std::string message;
};

struct ExportedFile {
    std::string bytes;
    // The values that an import of the file would not give back byte for byte, and why.
    std::vector<std::string> notes;
};

// The file as Windows writes it: UTF-16LE with its byte-order mark, CRLF line ends, the
// version 5.00 header; text data that does not end in a NUL as its hex(1), hex(2) or
// hex(7) bytes, with a note, since an import adds the NUL. Or, when no .reg file can carry
// a name or a value, what stands in the way.
std::variant<ExportedFile, ExportError> FormatRegFile(const std::vector<FileSection>& sections);

// Why no .reg file can carry this key or value name (a NUL or a line break); none when one
// can.
std::optional<std::string> NameFault(std::u16string_view name);

}  // namespace reg
