#include "tools/reg/reg_file.h"

#include <cstdint>

#include "platform/linux/device.h"
#include "tools/reg/data.h"
#include "tools/reg/key_name.h"

namespace reg {

namespace {

using platform::RegType;
using platform::RegValue;
using platform::linux_host::FromUtf8;
using platform::linux_host::ToUtf8;

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr std::size_t kLineWidth = 80;

// --- Reading --------------------------------------------------------------------------

// A fault at the line being read.
struct Fault {
    std::string message;
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

std::size_t LineOf(std::u16string_view text, std::size_t position) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < position; ++i) line += text[i] == u'\n' ? 1 : 0;
    return line;
}

std::variant<std::u16string, FileError> DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) return FileError{1, "the UTF-16 text has an odd number of bytes"};
        std::u16string text(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        }
        return text;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::u16string text = FromUtf8(bytes);
    // Well-formed UTF-8 never yields a surrogate; FromUtf8 keeps a stray byte as one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsSurrogate(text[i])) return FileError{LineOf(text, i), "the text is not UTF-8"};
    }
    return text;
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

class Parser {
public:
    explicit Parser(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

    std::variant<std::vector<FileSection>, FileError> Parse() {
        try {
            if (Trim(lines_[0]) != kHeader) throw Fault{"the file does not start with \"" + ToUtf8(kHeader) + "\""};
            for (index_ = 1; index_ < lines_.size(); ++index_) Line();
        } catch (const Fault& fault) {
            return FileError{index_ + 1, fault.message};
        }
        return std::move(sections_);
    }

private:
    void Line() {
        Start(lines_[index_]);
        SkipSpaces();
        if (AtEnd() || Peek() == u';') return;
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
        const auto key = SubkeyOf(inner);
        if (!key) throw Fault{"the key " + ToUtf8(inner) + " is not below HKEY_LOCAL_MACHINE"};
        if (section.remove && FullName(*key) == FullName(u"")) throw Fault{"the root key cannot be deleted"};
        section.key = *key;
        sections_.push_back(std::move(section));
    }

    void Value() {
        if (sections_.empty()) throw Fault{"a value before the first [key]"};
        if (sections_.back().remove) throw Fault{"a value in a key that is deleted"};
        FileValue value;
        if (Peek() == u'@') {
            ++pos_;
        } else {
            value.name = QuotedText();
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
        if (!AtEnd() && Peek() == u'"') return RegValue{RegType::Sz, SzData(QuotedText())};
        if (TakeWord(u"dword:")) return RegValue{RegType::Dword, Dword()};
        if (TakeWord(u"hex:")) return RegValue{RegType::Binary, HexBytes()};
        if (TakeWord(u"hex(")) {
            const auto type = static_cast<RegType>(HexNumber(u')'));
            if (!TakeWord(u"):")) throw Fault{"hex(type) is not followed by a colon"};
            return RegValue{type, HexBytes()};
        }
        throw Fault{"unknown data: expected \"text\", -, dword:, hex: or hex(type):"};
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

    // Bytes as two hex digits each, parted by commas; a backslash at the end of a line
    // goes on in the next one.
    std::vector<std::byte> HexBytes() {
        std::vector<std::byte> data;
        for (;;) {
            SkipSpaces();
            if (AtEnd()) return data;
            if (Peek() == u'\\' && Trim(line_.substr(pos_ + 1)).empty()) {
                NextLine();
                continue;
            }
            const int high = HexValue(Peek());
            const int low = pos_ + 1 < line_.size() ? HexValue(line_[pos_ + 1]) : -1;
            if (high < 0 || low < 0) throw Fault{"expected a byte of two hex digits"};
            data.push_back(static_cast<std::byte>(high * 16 + low));
            pos_ += 2;
            SkipSpaces();
            if (AtEnd()) return data;
            if (Peek() == u',') {
                ++pos_;
            } else if (Peek() != u'\\') {
                throw Fault{"expected a comma between bytes"};
            }
        }
    }

    void NextLine() {
        if (index_ + 1 >= lines_.size()) throw Fault{"the data goes on past the end of the file"};
        Start(lines_[++index_]);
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
    std::size_t index_ = 0;
    std::u16string_view line_;
    std::size_t pos_ = 0;
    std::vector<FileSection> sections_;
};

// --- Writing --------------------------------------------------------------------------

// Text that a quoted .reg string carries unchanged.
bool Writable(std::u16string_view text) {
    return text.find_first_of(u"\r\n") == std::u16string_view::npos &&
           text.find(u'\0') == std::u16string_view::npos && FromUtf8(ToUtf8(text)) == text;
}

std::string Escaped(std::u16string_view text) {
    std::string out = "\"";
    for (const char c : ToUtf8(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The text of a REG_SZ whose data is exactly that text and its NUL.
std::optional<std::u16string> PlainText(const RegValue& value) {
    if (value.type != RegType::Sz) return std::nullopt;
    const std::u16string text = SzText(value.data);
    if (SzData(text) != value.data || !Writable(text)) return std::nullopt;
    return text;
}

std::string HexNumber(std::uint32_t number, int width) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (; number != 0 || static_cast<int>(text.size()) < width; number /= 16) {
        text.insert(text.begin(), digits[number % 16]);
    }
    return text;
}

// Bytes after `line` so far, wrapped with a backslash before the line grows too long.
void AppendHexBytes(std::string& line, std::string& out, std::span<const std::byte> data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        line += HexNumber(std::to_integer<std::uint32_t>(data[i]), 2);
        if (i + 1 == data.size()) break;
        line += ',';
        if (line.size() + 3 >= kLineWidth - 1) {
            out += line + "\\\n";
            line = "  ";
        }
    }
}

std::string ValueLine(const std::u16string& name, const RegValue& value) {
    std::string line = (name.empty() ? "@" : Escaped(name)) + "=";
    if (const auto text = PlainText(value)) return line + Escaped(*text) + "\n";
    if (value.type == RegType::Dword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (std::size_t i = 4; i-- > 0;) number = number << 8 | std::to_integer<std::uint32_t>(value.data[i]);
        return line + "dword:" + HexNumber(number, 8) + "\n";
    }
    line += value.type == RegType::Binary ? "hex:" : "hex(" + HexNumber(static_cast<std::uint32_t>(value.type), 1) + "):";
    std::string out;
    AppendHexBytes(line, out, value.data);
    return out + line + "\n";
}

}  // namespace

std::variant<std::vector<FileSection>, FileError> ParseRegFile(std::string_view bytes) {
    auto decoded = DecodeText(bytes);
    if (auto* error = std::get_if<FileError>(&decoded)) return *error;
    return Parser(SplitLines(std::get<std::u16string>(decoded))).Parse();
}

std::variant<std::string, ExportError> FormatRegFile(const std::vector<FileSection>& sections) {
    std::string out = ToUtf8(kHeader) + "\n\n";
    for (const FileSection& section : sections) {
        const std::u16string key = FullName(section.key);
        if (!Writable(key)) return ExportError{"the key name " + ToUtf8(key) + " cannot be written to a .reg file"};
        out += "[" + ToUtf8(key) + "]\n";
        for (const FileValue& value : section.values) {
            if (!Writable(value.name)) {
                return ExportError{"the value name " + ToUtf8(value.name) + " in " + ToUtf8(key) +
                                   " cannot be written to a .reg file"};
            }
            out += ValueLine(value.name, *value.value);
        }
        out += "\n";
    }
    return out;
}

}  // namespace reg
