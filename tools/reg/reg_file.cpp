#include "tools/reg/reg_file.h"

#include <array>
#include <cstdint>
#include <span>

#include "platform/linux/device.h"
#include "platform/text.h"
#include "tools/reg/data.h"
#include "tools/reg/key_name.h"

namespace reg {

namespace {

using platform::RegType;
using platform::RegValue;
using platform::linux_host::FromUtf8;
using platform::linux_host::ToUtf8;

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kOldHeader = u"REGEDIT4";
// How every first line of the old editor's files begins.
constexpr std::u16string_view kEditorWord = u"REGEDIT";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kLineWidth = 80;

// Windows-1252 at 0x80..0x9F; the five bytes it leaves free map to the same code points,
// as Windows maps them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool IsText(RegType type) {
    return type == RegType::Sz || type == RegType::ExpandSz || type == RegType::MultiSz;
}

// Text data whose last UTF-16 unit is a NUL.
bool EndsInNul(const std::vector<std::byte>& data) {
    return data.size() >= 2 && data.size() % 2 == 0 && data.back() == std::byte{0} &&
           data[data.size() - 2] == std::byte{0};
}

// --- Reading --------------------------------------------------------------------------

// A fault at the line being read.
struct Fault {
    std::string message;
};

std::size_t LineOf(std::u16string_view text, std::size_t position) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < position; ++i) line += text[i] == u'\n' ? 1 : 0;
    return line;
}

char16_t FromCp1252(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

std::u16string FromAnsi(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (const char c : bytes) text += FromCp1252(static_cast<unsigned char>(c));
    return text;
}

// Where a surrogate stands without its partner; FromUtf8 gives one for every byte that is
// no UTF-8, and well-formed UTF-8 never does.
std::size_t LoneSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// The first line of bytes without a mark: whether it is the old header, which makes the
// whole file Windows-1252.
bool StartsWithOldHeader(std::string_view bytes) {
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return Trim(FromAnsi(line)) == kOldHeader;
}

// The text of the file, and the fault of bytes that are no text of its encoding; the text
// is read as far as it goes, so that its first line can still be told.
struct Decoded {
    std::u16string text;
    std::optional<FileError> fault;
};

Decoded DecodeText(std::string_view bytes) {
    if (bytes.starts_with(kUtf16Mark)) {
        bytes.remove_prefix(kUtf16Mark.size());
        std::optional<FileError> fault;
        if (bytes.size() % 2 != 0) {
            fault = FileError{1, "the UTF-16 text has an odd number of bytes"};
            bytes.remove_suffix(1);
        }
        return {platform::FromUtf16Le(std::as_bytes(std::span(bytes.data(), bytes.size()))), fault};
    }
    const bool marked = bytes.starts_with(kUtf8Mark);
    if (marked) bytes.remove_prefix(kUtf8Mark.size());
    if (!marked && StartsWithOldHeader(bytes)) return {FromAnsi(bytes), std::nullopt};
    std::u16string text = FromUtf8(bytes);
    const std::size_t stray = LoneSurrogate(text);
    if (stray == std::u16string_view::npos) return {std::move(text), std::nullopt};
    if (marked) {
        const std::size_t line = LineOf(text, stray);
        return {std::move(text), FileError{line, "the text is not UTF-8, though it starts with UTF-8's mark"}};
    }
    return {FromAnsi(bytes), std::nullopt};
}

// The lines of the text; a line end at the very end opens no further line.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
    if (text.ends_with(u'\n')) text.remove_suffix(1);
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// A blank line or a comment: nothing to read.
bool IsSkipped(std::u16string_view line) {
    line = Trim(line);
    return line.empty() || line.front() == u';' || line.front() == u'#';
}

// A key path below the root as the registry can hold it: no empty part, no part over the
// limit, no deeper than the limit.
void CheckKey(std::u16string_view subkey) {
    if (subkey.empty()) return;
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start <= subkey.size()) {
        std::size_t end = subkey.find(u'\\', start);
        if (end == std::u16string_view::npos) end = subkey.size();
        const std::u16string_view part = subkey.substr(start, end - start);
        if (part.empty()) throw Fault{"a key name has an empty part (two backslashes in a row)"};
        if (part.size() > platform::kRegMaxKeyNameLength) {
            throw Fault{"a key name part is longer than " + std::to_string(platform::kRegMaxKeyNameLength) +
                        " characters"};
        }
        if (++depth > platform::kRegMaxKeyDepth) {
            throw Fault{"the key is more than " + std::to_string(platform::kRegMaxKeyDepth) + " levels deep"};
        }
        if (const auto fault = NameFault(part)) throw Fault{*fault};
        start = end + 1;
    }
}

void CheckValueName(std::u16string_view name) {
    if (name.size() > platform::kRegMaxValueNameLength) {
        throw Fault{"a value name is longer than " + std::to_string(platform::kRegMaxValueNameLength) +
                    " characters"};
    }
    if (const auto fault = NameFault(name)) throw Fault{*fault};
}

enum class Header { Current, Old, OtherEditor, None };

// What the file's first line makes of it.
Header HeaderOf(std::u16string_view line) {
    line = Trim(line);
    if (line == kHeader) return Header::Current;
    if (line == kOldHeader) return Header::Old;
    if (line.starts_with(kEditorWord)) return Header::OtherEditor;
    return Header::None;
}

// Reads the lines after the header; `ansiData`: hex(1), hex(2) and hex(7) data are
// Windows-1252 bytes.
class Parser {
public:
    Parser(std::vector<std::u16string> lines, bool ansiData) : lines_(std::move(lines)), ansiData_(ansiData) {}

    std::variant<std::vector<FileSection>, FileError> Parse() {
        try {
            for (index_ = 1; index_ < lines_.size(); ++index_) Line();
        } catch (const Fault& fault) {
            return FileError{index_ + 1, fault.message};
        }
        return std::move(sections_);
    }

private:
    void Line() {
        if (IsSkipped(lines_[index_])) return;
        Start(lines_[index_]);
        SkipSpaces();
        if (Peek() == u'[') {
            Section();
        } else if (Peek() == u'"' || Peek() == u'@') {
            Value();
        } else {
            throw Fault{"neither a [key] nor a \"value\"=... line"};
        }
    }

    void Section() {
        std::u16string_view inner = Trim(line_);
        if (inner.size() < 2 || inner.back() != u']') throw Fault{"a [key] line does not end with ]"};
        inner = inner.substr(1, inner.size() - 2);
        FileSection section;
        section.remove = inner.starts_with(u'-');
        if (section.remove) inner.remove_prefix(1);
        // Backslashes at the end name no further part, as Windows reads them.
        while (inner.ends_with(u'\\')) inner.remove_suffix(1);
        if (inner.find(u"\\\\") != std::u16string_view::npos) {
            throw Fault{"a key name has an empty part (two backslashes in a row)"};
        }
        const auto key = SubkeyOf(inner);
        if (!key) throw Fault{"the key " + ToUtf8(inner) + " is not below HKEY_LOCAL_MACHINE"};
        if (section.remove && IsRoot(*key)) throw Fault{"the root key cannot be deleted"};
        CheckKey(*key);
        section.key = *key;
        sections_.push_back(std::move(section));
    }

    void Value() {
        if (sections_.empty()) throw Fault{"a value before the first [key]"};
        if (sections_.back().remove) throw Fault{"a value in a key that is deleted"};
        if (IsRoot(sections_.back().key)) throw Fault{"the root key HKEY_LOCAL_MACHINE holds no values"};
        FileValue value;
        if (Peek() == u'@') {
            ++pos_;
        } else {
            value.name = QuotedText();
            CheckValueName(value.name);
        }
        SkipSpaces();
        if (AtEnd() || Peek() != u'=') throw Fault{"no = after the value's name"};
        ++pos_;
        SkipSpaces();
        value.value = Data();
        SkipSpaces();
        if (!AtEnd()) throw Fault{"unexpected text after the value's data"};
        sections_.back().values.push_back(std::move(value));
    }

    std::optional<RegValue> Data() {
        if (!AtEnd() && Peek() == u'-') {
            ++pos_;
            return std::nullopt;
        }
        if (!AtEnd() && Peek() == u'"') return RegValue{RegType::Sz, platform::SzBytes(QuotedText())};
        if (TakeWord(u"dword:")) {
            SkipSpaces();
            return RegValue{RegType::Dword, Dword()};
        }
        if (TakeWord(u"hex:")) return RegValue{RegType::Binary, HexBytes()};
        if (TakeWord(u"hex(")) {
            const auto type = static_cast<RegType>(HexNumber(u')'));
            if (!TakeWord(u"):")) throw Fault{"hex(type) is not followed by a colon"};
            std::vector<std::byte> data = HexBytes();
            return RegValue{type, IsText(type) ? TextData(std::move(data)) : std::move(data)};
        }
        throw Fault{"unknown data: expected \"text\", -, dword:, hex: or hex(type):"};
    }

    // The data of hex(1), hex(2) and hex(7) as the registry holds it: UTF-16LE (from
    // Windows-1252 bytes in an old file) ending in a NUL; no bytes stay none, as Windows
    // stores them.
    std::vector<std::byte> TextData(std::vector<std::byte> data) const {
        if (data.empty()) return data;
        if (ansiData_) {
            std::u16string text;
            for (const std::byte b : data) text += FromCp1252(std::to_integer<unsigned char>(b));
            data = platform::Utf16LeBytes(text);
        } else if (data.size() % 2 != 0) {
            throw Fault{"text data in hex(1), hex(2) or hex(7) is UTF-16: an even number of bytes"};
        }
        if (!EndsInNul(data)) data.insert(data.end(), 2, std::byte{0});
        return data;
    }

    std::u16string QuotedText() {
        ++pos_;  // the opening quote
        std::u16string text;
        for (;;) {
            if (AtEnd()) throw Fault{"a quoted text is not closed"};
            const char16_t c = line_[pos_++];
            if (c == u'"') return text;
            if (c == u'\\') {
                if (AtEnd() || (Peek() != u'\\' && Peek() != u'"')) {
                    throw Fault{"a backslash in quoted text is written \\\\, a quote \\\""};
                }
                text += line_[pos_++];
            } else {
                text += c;
            }
        }
    }

    std::uint32_t HexNumber(char16_t end) {
        std::uint64_t number = 0;
        std::size_t digits = 0;
        for (; !AtEnd() && HexValue(Peek()) >= 0 && digits < 9; ++digits) {
            number = number * 16 + static_cast<std::uint64_t>(HexValue(line_[pos_++]));
        }
        if (digits == 0 || digits > 8 || (!AtEnd() && Peek() != end && !IsSpace(Peek()))) {
            throw Fault{"expected a hex number of 1 to 8 digits"};
        }
        return static_cast<std::uint32_t>(number);
    }

    std::vector<std::byte> Dword() {
        const std::uint32_t number = HexNumber(u' ');
        std::vector<std::byte> data;
        for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<std::byte>(number >> shift));
        return data;
    }

    // Bytes as two hex digits each, parted by commas, a comma after the last one allowed; a
    // backslash after a comma at the end of a line goes on in the next line that is
    // neither blank nor a ;comment.
    std::vector<std::byte> HexBytes() {
        std::vector<std::byte> data;
        for (;;) {
            SkipSpaces();
            if (AtEnd()) return data;
            if (AtContinuation()) {
                if (!NextDataLine()) return data;
                continue;
            }
            data.push_back(Byte());
            SkipSpaces();
            if (AtEnd()) return data;
            if (AtContinuation()) throw Fault{"a backslash after a byte needs a comma before it"};
            if (Peek() != u',') throw Fault{"expected a comma between bytes"};
            ++pos_;
        }
    }

    std::byte Byte() {
        const int high = AtEnd() ? -1 : HexValue(Peek());
        const int low = pos_ + 1 < line_.size() ? HexValue(line_[pos_ + 1]) : -1;
        if (high < 0 || low < 0) throw Fault{"expected a byte of two hex digits"};
        pos_ += 2;
        return static_cast<std::byte>(high * 16 + low);
    }

    // A backslash with nothing after it but blanks and perhaps a ;comment.
    bool AtContinuation() const {
        if (AtEnd() || Peek() != u'\\') return false;
        const std::u16string_view rest = Trim(line_.substr(pos_ + 1));
        return rest.empty() || rest.front() == u';';
    }

    // Moves to the data that a backslash continues; false when the backslash ends the file,
    // which ends the value.
    bool NextDataLine() {
        if (index_ + 1 == lines_.size()) {
            pos_ = line_.size();
            return false;
        }
        const std::size_t from = ++index_;
        for (;; ++index_) {
            if (Trim(lines_[index_]).starts_with(u'#')) {
                throw Fault{"a # line inside a value continued with \\ (only a ; comment may stand there)"};
            }
            if (index_ + 1 == lines_.size() || !IsSkipped(lines_[index_])) break;
        }
        Start(lines_[index_]);
        SkipSpaces();
        if (AtContinuation()) throw Fault{"a line that holds only \\ continues no data"};
        const bool skipped = index_ > from || IsSkipped(line_);
        if (skipped && (AtEnd() || HexValue(Peek()) < 0)) {
            throw Fault{"a value continued with \\ is cut by a blank line or a comment"};
        }
        return true;
    }

    void Start(std::u16string_view line) {
        line_ = line;
        pos_ = 0;
    }

    bool AtEnd() const { return pos_ >= line_.size(); }
    char16_t Peek() const { return line_[pos_]; }

    void SkipSpaces() {
        while (!AtEnd() && IsSpace(Peek())) ++pos_;
    }

    bool TakeWord(std::u16string_view word) {
        if (!EqualsIgnoringCase(line_.substr(pos_, word.size()), word)) return false;
        pos_ += word.size();
        return true;
    }

    std::vector<std::u16string> lines_;
    bool ansiData_ = false;
    std::size_t index_ = 0;
    std::u16string_view line_;
    std::size_t pos_ = 0;
    std::vector<FileSection> sections_;
};

// --- Writing --------------------------------------------------------------------------

constexpr std::u16string_view kLineEnd = u"\r\n";

bool HasLineBreak(std::u16string_view text) {
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

std::u16string Escaped(std::u16string_view text) {
    std::u16string out = u"\"";
    for (const char16_t c : text) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    return out + u"\"";
}

// The text of a REG_SZ whose data is exactly that text and its NUL, on one line. One with
// no data at all is none: the empty text would import as a NUL.
std::optional<std::u16string> PlainText(const RegValue& value) {
    if (value.type != RegType::Sz || value.data.empty()) return std::nullopt;
    const std::u16string text = platform::SzText(value.data);
    if (platform::SzBytes(text) != value.data || HasLineBreak(text)) return std::nullopt;
    return text;
}

// Bytes after `line` so far, wrapped with a backslash before the line grows too long.
void AppendHexBytes(std::u16string& line, std::u16string& out, std::span<const std::byte> data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        line += Hex(std::to_integer<std::uint32_t>(data[i]), 2);
        if (i + 1 == data.size()) break;
        line += u',';
        if (line.size() + 3 >= kLineWidth - 1) {
            out += line + u"\\" + std::u16string(kLineEnd);
            line = u"  ";
        }
    }
}

// The value's name as a line starts with it: @ for the default value.
std::u16string NameLabel(const std::u16string& name) {
    return name.empty() ? std::u16string(u"@") : Escaped(name);
}

std::u16string ValueLines(const std::u16string& name, const RegValue& value) {
    std::u16string line = NameLabel(name) + u"=";
    if (const auto text = PlainText(value)) return line + Escaped(*text) + std::u16string(kLineEnd);
    if (value.type == RegType::Dword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (std::size_t i = 4; i-- > 0;) number = number << 8 | std::to_integer<std::uint32_t>(value.data[i]);
        return line + u"dword:" + Hex(number, 8) + std::u16string(kLineEnd);
    }
    line += value.type == RegType::Binary ? u"hex:"
                                          : u"hex(" + Hex(static_cast<std::uint32_t>(value.type)) + u"):";
    std::u16string out;
    AppendHexBytes(line, out, value.data);
    return out + line + std::u16string(kLineEnd);
}

// "name"=-, which deletes the value.
std::u16string DeletionLine(const std::u16string& name) {
    return NameLabel(name) + u"=-" + std::u16string(kLineEnd);
}

// Why no .reg file can carry the value; none when one can.
std::optional<std::string> ValueFault(const FileValue& value) {
    if (const auto fault = NameFault(value.name)) return fault;
    if (value.value && IsText(value.value->type) && value.value->data.size() % 2 != 0) {
        return "its " + ToUtf8(TypeName(value.value->type)) +
               " data has an odd number of bytes, which no import reads as UTF-16 text";
    }
    return std::nullopt;
}

// Text data that is written as it is, though an import gives it a NUL at its end.
bool GainsNul(const FileValue& value) {
    return value.value && IsText(value.value->type) && !value.value->data.empty() && !EndsInNul(value.value->data);
}

std::string ShownValueName(const std::u16string& name) {
    return name.empty() ? "(Default)" : ToUtf8(name);
}

std::string Utf16LeFile(std::u16string_view text) {
    const std::vector<std::byte> units = platform::Utf16LeBytes(text);
    return std::string(kUtf16Mark) + std::string(reinterpret_cast<const char*>(units.data()), units.size());
}

}  // namespace

std::optional<std::string> NameFault(std::u16string_view name) {
    if (name.find(u'\0') != std::u16string_view::npos) return std::string("a name holds a NUL character");
    if (HasLineBreak(name)) return "the name " + ToUtf8(name) + " holds a line break";
    return std::nullopt;
}

std::variant<std::vector<FileSection>, FileError> ParseRegFile(std::string_view bytes) {
    const Decoded decoded = DecodeText(bytes);
    std::vector<std::u16string> lines = SplitLines(decoded.text);
    const Header header = HeaderOf(lines[0]);
    // Windows reads a file whose first line is another REGEDIT as one that holds nothing,
    // whatever follows.
    if (header == Header::OtherEditor) return std::vector<FileSection>();
    if (decoded.fault) return *decoded.fault;
    if (const std::size_t nul = decoded.text.find(u'\0'); nul != std::u16string::npos) {
        return FileError{LineOf(decoded.text, nul), "a NUL character, which no name or text of a .reg file holds"};
    }
    if (header == Header::None) {
        return FileError{1, "the file does not start with \"" + ToUtf8(kHeader) + "\" or \"" + ToUtf8(kOldHeader) + "\""};
    }
    return Parser(std::move(lines), header == Header::Old).Parse();
}

std::variant<ExportedFile, ExportError> FormatRegFile(const std::vector<FileSection>& sections) {
    std::vector<std::string> notes;
    std::u16string out = std::u16string(kHeader) + std::u16string(kLineEnd) + std::u16string(kLineEnd);
    for (const FileSection& section : sections) {
        const std::u16string key = FullName(section.key);
        if (const auto fault = NameFault(key)) return ExportError{"the key cannot be written to a .reg file: " + *fault};
        if (IsRoot(section.key) && !section.values.empty()) {
            return ExportError{"the values of " + ToUtf8(key) + " cannot be written to a .reg file: the root key holds none"};
        }
        out += (section.remove ? u"[-" : u"[") + key + u"]" + std::u16string(kLineEnd);
        for (const FileValue& value : section.values) {
            if (const auto fault = ValueFault(value)) {
                return ExportError{"the value " + ShownValueName(value.name) + " in " + ToUtf8(key) +
                                   " cannot be written to a .reg file: " + *fault};
            }
            if (GainsNul(value)) {
                notes.push_back("the " + ToUtf8(TypeName(value.value->type)) + " data of the value " +
                                ShownValueName(value.name) + " in " + ToUtf8(key) +
                                " does not end in a NUL character: an import of the file adds one");
            }
            out += value.value ? ValueLines(value.name, *value.value) : DeletionLine(value.name);
        }
        out += kLineEnd;
    }
    return ExportedFile{Utf16LeFile(out), std::move(notes)};
}

}  // namespace reg
