// reg.exe's .reg files on a real device: what an import stores, read back through the
// registry itself; what a file's first line makes of it; files that are refused leave it
// as it was; an import is all or nothing, also when it is killed; an export is Windows' own
// format, imports back exactly or names the text data that an import gives a NUL, and is
// written safely where other users can plant links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/device.h"
#include "platform/registry.h"
#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::RegType;
using platform::linux_host::FromUtf8;
using vorlane_test::ReadFile;
using vorlane_test::ShellQuoted;
using vorlane_test::WriteFile;
using Bytes = std::vector<std::byte>;

// Every key the tests write lies below this one, and SetUp and TearDown delete its whole tree, so
// the tests can share one registry without seeing each other's values. The platform calls take the
// path as it stands here, below HKEY_LOCAL_MACHINE, while the .reg texts and the reg.exe arguments
// spell out the root as HKLM or HKEY_LOCAL_MACHINE.
constexpr std::u16string_view kTop = u"RegFiles";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

// --- Data and its display ---------------------------------------------------------------

Bytes Hex(std::string_view text) {
    Bytes bytes;
    // Each byte takes three characters, two digits and a separator that is not looked at: "01 02
    // ff" has length 8 and is read at 0, 3 and 6. Testing i + 1 against the size, rather than
    // subtracting from it, lets an empty text yield no bytes without an unsigned wrap.
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        bytes.push_back(static_cast<std::byte>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Little-endian UTF-16, low byte first: é, U+00E9, becomes e9 00, and a character beyond the basic
// plane becomes four bytes, one pair for each surrogate. No NUL is added, so tests use this
// directly for text data that lacks one or has its own NULs inside.
Bytes Utf16(std::u16string_view text) {
    Bytes bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<std::byte>(c & 0xFF));
        bytes.push_back(static_cast<std::byte>(c >> 8));
    }
    return bytes;
}

// Adds the two zero bytes of a UTF-16 NUL: "A" becomes 41 00 00 00. An empty text still gives 00
// 00, which the tests keep apart from data of no bytes at all, written {}.
Bytes Sz(std::u16string_view text) {
    Bytes bytes = Utf16(text);
    bytes.insert(bytes.end(), 2, std::byte{0});
    return bytes;
}

std::string Show(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            // The longest output is a backslash, the letter u, four digits and the closing NUL,
            // seven bytes, because a char16_t never needs more than four hex digits.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// One value as a test sets it or expects it. An empty name is the key's default value, the one a
// .reg file writes as @.
struct Stored {
    std::u16string key;  // below HKEY_LOCAL_MACHINE
    std::u16string name;
    RegType type;
    Bytes data;
};

// Every value below the key, one line each, values in the order the registry lists them
// and subkeys by name: two registries that hold the same bytes print alike.
std::string Dump(std::u16string_view subkey) {
    const auto key = platform::RegOpenKey(subkey);
    // A missing key prints as nothing, and so does a key that has neither values nor subkeys. A
    // test that compares with "" therefore proves that nothing lies below the key, not that the
    // key itself is gone.
    if (!key) return "";
    std::ostringstream out;
    for (const std::u16string& name : platform::RegEnumValues(*key)) {
        const auto value = platform::RegQueryValue(*key, name);
        out << Show(subkey) << " | " << Show(name) << " | " << static_cast<unsigned>(value->type) << " |";
        // The stream goes back to decimal after each byte, so the type on the next value's line is
        // not printed in hex. Bytes have no leading zero, 0f prints as f, but the blank before
        // each one keeps them apart.
        for (const std::byte b : value->data) out << ' ' << std::hex << std::to_integer<int>(b) << std::dec;
        out << "\n";
    }
    std::vector<std::u16string> children = platform::RegEnumKeys(*key);
    // Subkeys are sorted so that the order in which keys were created does not matter. Values are
    // left in the registry's own order, so a difference in that order shows up as a difference
    // between two dumps.
    std::sort(children.begin(), children.end());
    for (const std::u16string& child : children) {
        // The bracketed line is written even when the subkey holds no values, so a plain Dump also
        // notices empty keys. It shows the subkey's own name alone; the full path stands on the
        // value lines.
        out << "[" << Show(child) << "]\n" << Dump(std::u16string(subkey) + u"\\" + child);
    }
    return out.str();
}

// Writes the same line format as Dump, and the two must change together. The order of the rows
// counts: a key's own values come first, in the order the registry lists them, then those of its
// subkeys by name.
std::string Expected(const std::vector<Stored>& values) {
    std::ostringstream out;
    for (const Stored& value : values) {
        out << Show(value.key) << " | " << Show(value.name) << " | " << static_cast<unsigned>(value.type) << " |";
        for (const std::byte b : value.data) out << ' ' << std::hex << std::to_integer<int>(b) << std::dec;
        out << "\n";
    }
    return out.str();
}

// The values of Dump without its key lines, for tables that list values only.
std::string ValuesOf(const std::string& dump) {
    std::istringstream in(dump);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // Only key lines can begin with a bracket, because a value line begins with its key's
        // path, here RegFiles, and Show keeps each value on one line. Dropping the key lines also
        // means that a comparison through this function does not notice keys left without values,
        // such as RegFiles\D after its subkey E is deleted.
        if (!line.starts_with("[")) out += line + "\n";
    }
    return out;
}

// --- File encodings ---------------------------------------------------------------------

enum class Encoding { Utf16, Utf8Marked, Utf8, Ansi };

// Covers only what the test texts need. ASCII and U+00A0 to U+00FF have the same number in
// Windows-1252, and of the characters that the code page keeps at 80 to 9f only the euro sign is
// mapped.
char ToCp1252(char16_t c) {
    if (c == u'€') return '\x80';
    // ADD_FAILURE does not stop the function: the low byte is still returned and the file is
    // built, but the test counts as failed, so a new row with an unsupported character cannot pass
    // unnoticed.
    if (c > 0xFF || (c >= 0x80 && c < 0xA0)) ADD_FAILURE() << "no Windows-1252 byte for " << Show({&c, 1});
    return static_cast<char>(c);
}

// The text, written in UTF-8 here, as a file of the encoding: UTF-16 and ANSI with CRLF,
// as Windows writes them.
std::string Encode(Encoding encoding, const std::string& text) {
    // Used by the UTF-16 and ANSI cases only. The UTF-8 cases return the text with its bare line
    // feeds, so the rows between them try both line endings.
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    switch (encoding) {
        case Encoding::Utf16: {
            std::string bytes = "\xFF\xFE";
            // The text goes through FromUtf8 first, so it has to be valid UTF-8 here. NULs inside
            // it survive, because std::string carries its length; the rows with a NUL in a name
            // rely on that.
            for (const std::byte b : Utf16(FromUtf8(crlf))) bytes += static_cast<char>(b);
            return bytes;
        }
        // The bytes are passed on unchecked, which lets a row put a sequence such as C3 28, which
        // is not UTF-8, behind the mark.
        case Encoding::Utf8Marked: return "\xEF\xBB\xBF" + text;
        case Encoding::Utf8: return text;
        case Encoding::Ansi: {
            std::string bytes;
            for (const char16_t c : FromUtf8(crlf)) bytes += ToCp1252(c);
            return bytes;
        }
    }
    // Each encoding returns from the switch; this return only gives the function a value on the
    // path after it.
    return text;
}

std::u16string Decode16(const std::string& file) {
    std::u16string text;
    // Starts after the two bytes of the mark without looking at them, so a test that cares about
    // the mark has to check it itself. A last odd byte is ignored, and a file shorter than a mark
    // gives an empty text.
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
        // The casts to unsigned char matter where char is signed: a low byte such as e9 would
        // otherwise be extended to a negative int and overwrite the high byte in the OR. The bytes
        // 18 04 give 0x0418.
        text += static_cast<char16_t>(static_cast<unsigned char>(file[i]) |
                                      static_cast<unsigned char>(file[i + 1]) << 8);
    }
    return text;
}

// --- The fixture ------------------------------------------------------------------------

struct Result {
    int status;
    std::string out;
    std::string err;
};


// The test process reads and prepares the registry through the platform calls, while reg.exe runs
// as a child on the same device root, so what a test sees has really passed through the registry
// and not through state shared inside one program. The parameterized suites below derive from this
// class and inherit its device, its folder and its cleaning up.
class RegFiles : public ::testing::Test {
protected:
    // The platform reads VORLANE_DEVICE_ROOT once, at its first use, and keeps its
    // connection to the registry: unless the run names a device, these tests read the
    // registry of one device of their own, kept until the program ends, which every
    // reg.exe they start writes.
    static void SetUpTestSuite() {
        // This runs once for each suite derived from the fixture, not once for the program. As the
        // variable is unset again below, later suites enter the block too, but the function-local
        // static gives them the same device.
        if (std::getenv("VORLANE_DEVICE_ROOT") == nullptr) {
            static const vorlane_test::TempDevice device;
            ::setenv("VORLANE_DEVICE_ROOT", device.root().c_str(), 1);
            // Called for its effect: it makes the platform read the variable while it is set.
            // Without this call the first use would come after the unsetenv and find no device.
            platform::linux_host::DeviceRoot();
            ::unsetenv("VORLANE_DEVICE_ROOT");
        }
        fs::create_directories(Root() / "Windows");
    }

    void SetUp() override {
        // TearDown does the same, but a run that was killed never reaches it, and a device named
        // by the environment outlives the run. The result is ignored because the key is normally
        // absent.
        platform::RegDeleteTree(kTop);
        // The random number keeps folders apart when several runs use the same device or an
        // earlier one left its folder behind.
        work_ = Root() / ("files-" + std::to_string(std::random_device()()));
        fs::create_directories(work_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test that has already passed, and the registry is still cleared after it.
        fs::remove_all(work_, ignored);
        platform::RegDeleteTree(kTop);
    }

    static fs::path Root() { return platform::linux_host::DeviceRoot(); }
    static fs::path RegExe() { return vorlane_test::BuildPrograms() / "reg.exe"; }

    // Runs reg.exe in this test's folder; `before` runs first in the same shell, whose
    // process id the exec'd reg.exe keeps.
    Result Reg(const std::vector<std::string>& arguments, const std::string& before = "") const {
        // `before` is pasted in as it is, so it must end in "&& ", and it may use shell expansions
        // such as $$. If the cd or `before` fails, the chain stops and reg.exe is not started. The
        // device root is passed explicitly because the fixture has taken it out of the
        // environment.
        std::string command = "cd " + ShellQuoted(work_.string()) + " && " + before + "VORLANE_DEVICE_ROOT=" +
                              ShellQuoted(Root().string()) + " exec " + ShellQuoted(RegExe().string());
        // Quoting each argument hands backslashes, blanks and line breaks to reg.exe unchanged;
        // the tests with a line break in a name depend on it.
        for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
        const fs::path out = work_ / ".stdout";
        const fs::path err = work_ / ".stderr";
        // With standard input from /dev/null, a question from reg.exe meets the end of input
        // instead of holding up the test run. The two output files are removed after reading, so
        // the folder keeps only what the test and reg.exe put there.
        command += " </dev/null >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
        const int status = vorlane_test::RunShell(command);
        Result result{status, ReadFile(out), ReadFile(err)};
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    // The name in.reg is part of the contract with the tests: they look for messages such as
    // "in.reg:7:". Each call overwrites the file of the call before.
    Result Import(const std::string& bytes) const {
        WriteFile(work_ / "in.reg", bytes);
        return Reg({"import", "in.reg"});
    }

    fs::path File(const std::string& name) const { return work_ / name; }

    // The names in this test's folder, for leftovers.
    std::vector<std::string> Folder(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // A directory iterator gives names in no particular order; sorting lets the tests compare
        // whole lists and pick a name by its position.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path work_;
};

// Parent keys need not exist: tests set RegFiles\E\Sub directly. A failed ASSERT returns from this
// helper only and the calling test runs on, already marked as failed.
void SetValue(std::u16string_view subkey, std::u16string_view name, RegType type, const Bytes& data) {
    const auto key = platform::RegCreateKey(subkey);
    ASSERT_TRUE(key) << Show(subkey);
    ASSERT_TRUE(platform::RegSetValue(*key, name, type, data)) << Show(name);
}

// --- What an import stores --------------------------------------------------------------

struct ImportRow {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table. The same goes for the labels of the other row types.
    const char* label;
    Encoding encoding;
    std::string text;
    // In the order that Expected needs: a key's values as they are listed, then its subkeys by
    // name.
    std::vector<Stored> stored;
};

class RegFileImport : public RegFiles, public ::testing::WithParamInterface<ImportRow> {};

// The status is asserted first, so that a refused file shows reg.exe's own message rather than a
// long difference between dumps. Only values are compared, so keys that the file leaves empty do
// not count here.
TEST_P(RegFileImport, StoresExactlyTheseNamesTypesAndBytes) {
    const Result result = Import(Encode(GetParam().encoding, GetParam().text));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ValuesOf(Dump(kTop)), Expected(GetParam().stored));
}

const std::string k5 = std::string(kHeader) + "\n\n";
const std::string k4 = "REGEDIT4\n\n";

// In a REGEDIT4 file the bytes of text data are ANSI: hex(7):61,00,e9,00,00 is stored as the five
// UTF-16 units a, NUL, é, NUL, NUL, ten bytes, and hex(1):80 as a euro sign plus the NUL it
// lacked, while plain hex:80 stays one byte. An é saved as UTF-8 without a mark is C3 A9 and is
// read there as two characters. Literals with NULs inside are given their length, since they would
// otherwise end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Files, RegFileImport,
    ::testing::Values(
        ImportRow{"EveryForm", Encoding::Utf16,
                  k5 + "[HKEY_LOCAL_MACHINE\\RegFiles\\T]\n"
                       "\"sz\"=\"Привет \\\"x\\\" \\\\\"\n"
                       "@=\"\"\n"
                       "\"dw\"=dword:8000000f\n"
                       "\"bin\"=hex:01,02,ff\n"
                       "\"none\"=hex(0):\n"
                       "\"qw\"=hex(b):01,00,00,00,00,00,00,00\n"
                       "\"ex\"=hex(2):25,00,41,00,25,00,00,00\n"
                       "\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n",
                  {{u"RegFiles\\T", u"sz", RegType::Sz, Sz(u"Привет \"x\" \\")},
                   {u"RegFiles\\T", u"", RegType::Sz, Sz(u"")},
                   {u"RegFiles\\T", u"dw", RegType::Dword, Hex("0f 00 00 80")},
                   {u"RegFiles\\T", u"bin", RegType::Binary, Hex("01 02 ff")},
                   {u"RegFiles\\T", u"none", RegType::None, {}},
                   {u"RegFiles\\T", u"qw", RegType::Qword, Hex("01 00 00 00 00 00 00 00")},
                   {u"RegFiles\\T", u"ex", RegType::ExpandSz, Sz(u"%A%")},
                   {u"RegFiles\\T", u"multi", RegType::MultiSz, Hex("61 00 00 00 62 00 00 00 00 00")}}},
        ImportRow{"Utf8WithItsMark", Encoding::Utf8Marked,
                  k5 + "[HKLM\\RegFiles\\U]\n\"Имя\"=\"Значение\"\n",
                  {{u"RegFiles\\U", u"Имя", RegType::Sz, Sz(u"Значение")}}},
        ImportRow{"Utf8BeyondTheBasicPlane", Encoding::Utf8,
                  k5 + "[HKLM\\RegFiles\\U]\n\"😀\"=\"𝄞\"\n",
                  {{u"RegFiles\\U", u"😀", RegType::Sz, Sz(u"𝄞")}}},
        ImportRow{"AnsiWhereTheTextIsNoUtf8", Encoding::Ansi,
                  k5 + "[HKLM\\RegFiles\\A]\n\"café\"=\"€ 5\"\n\"b\"=hex(1):41,00\n",
                  {{u"RegFiles\\A", u"café", RegType::Sz, Sz(u"€ 5")},
                   {u"RegFiles\\A", u"b", RegType::Sz, Sz(u"A")}}},
        ImportRow{"Regedit4IsAnsiWithAnsiTextData", Encoding::Ansi,
                  k4 + "[HKLM\\RegFiles\\Old]\n"
                       "\"naïve\"=\"x\"\n"
                       "\"path\"=hex(2):25,50,41,54,48,25,00\n"
                       "\"list\"=hex(7):61,00,e9,00,00\n"
                       "\"euro\"=hex(1):80\n"
                       "\"raw\"=hex:80\n",
                  {{u"RegFiles\\Old", u"naïve", RegType::Sz, Sz(u"x")},
                   {u"RegFiles\\Old", u"path", RegType::ExpandSz, Sz(u"%PATH%")},
                   {u"RegFiles\\Old", u"list", RegType::MultiSz, Utf16(std::u16string(u"a\0é\0\0", 5))},
                   {u"RegFiles\\Old", u"euro", RegType::Sz, Sz(u"€")},
                   {u"RegFiles\\Old", u"raw", RegType::Binary, Hex("80")}}},
        ImportRow{"Regedit4WithoutMarkIsAnsiEvenWhenUtf8", Encoding::Utf8,
                  k4 + "[HKLM\\RegFiles\\Old]\n\"é\"=\"x\"\n",
                  {{u"RegFiles\\Old", u"Ã©", RegType::Sz, Sz(u"x")}}},
        ImportRow{"Regedit4InUtf16KeepsAnsiTextData", Encoding::Utf16,
                  k4 + "[HKLM\\RegFiles\\Old]\n\"Ключ\"=hex(1):41,42\n",
                  {{u"RegFiles\\Old", u"Ключ", RegType::Sz, Sz(u"AB")}}},
        ImportRow{"TextDataGetsItsNul", Encoding::Utf8,
                  k5 + "[HKLM\\RegFiles\\N]\n"
                       "\"sz\"=hex(1):41,00\n"
                       "\"multi\"=hex(7):61,00,00,00\n"
                       "\"kept\"=hex(1):41,00,00,00\n"
                       "\"nul\"=hex(2):00,00\n"
                       "\"quoted\"=\"\"\n",
                  {{u"RegFiles\\N", u"sz", RegType::Sz, Sz(u"A")},
                   {u"RegFiles\\N", u"multi", RegType::MultiSz, Hex("61 00 00 00")},
                   {u"RegFiles\\N", u"kept", RegType::Sz, Sz(u"A")},
                   {u"RegFiles\\N", u"nul", RegType::ExpandSz, Sz(u"")},
                   {u"RegFiles\\N", u"quoted", RegType::Sz, Sz(u"")}}},
        ImportRow{"TextDataOfNoBytesStaysEmpty", Encoding::Utf16,
                  k5 + "[HKLM\\RegFiles\\N]\n"
                       "\"sz\"=hex(1):\n"
                       "\"ex\"=hex(2):\n"
                       "\"multi\"=hex(7):  \n"
                       "\"end\"=hex(7):\\",
                  {{u"RegFiles\\N", u"sz", RegType::Sz, {}},
                   {u"RegFiles\\N", u"ex", RegType::ExpandSz, {}},
                   {u"RegFiles\\N", u"multi", RegType::MultiSz, {}},
                   {u"RegFiles\\N", u"end", RegType::MultiSz, {}}}},
        ImportRow{"ACommaAfterTheLastByteClosesTheList", Encoding::Utf16,
                  k5 + "[HKLM\\RegFiles\\Comma]\n"
                       "\"bin\"=hex:01,02,\n"
                       "\"ex\"=hex(2):41,00,00,00,\n"
                       "\"multi\"=hex(7):61,00,00,00,00,00,\n"
                       "\"spaced\"=hex:0a , \t\n"
                       "\"continued\"=hex:01,\\\n"
                       "  02,\n"
                       "\"list\"=hex(7):61,00,00,00,\\\n"
                       "; a comment line\n"
                       "  62,00,00,00,00,00,\n"
                       "\"qw\"=hex(b):01,00,00,00,00,00,00,00,\n",
                  {{u"RegFiles\\Comma", u"bin", RegType::Binary, Hex("01 02")},
                   {u"RegFiles\\Comma", u"ex", RegType::ExpandSz, Sz(u"A")},
                   {u"RegFiles\\Comma", u"multi", RegType::MultiSz, Hex("61 00 00 00 00 00")},
                   {u"RegFiles\\Comma", u"spaced", RegType::Binary, Hex("0a")},
                   {u"RegFiles\\Comma", u"continued", RegType::Binary, Hex("01 02")},
                   {u"RegFiles\\Comma", u"list", RegType::MultiSz, Hex("61 00 00 00 62 00 00 00 00 00")},
                   {u"RegFiles\\Comma", u"qw", RegType::Qword, Hex("01 00 00 00 00 00 00 00")}}},
        ImportRow{"Regedit4CommasAndEmptyText", Encoding::Ansi,
                  k4 + "[HKLM\\RegFiles\\Old]\n"
                       "\"path\"=hex(2):25,50,25,00,\n"
                       "\"list\"=hex(7):61,00,\\\n"
                       "  00,\n"
                       "\"none\"=hex(2):\n"
                       "\"bin\"=hex:80,\n",
                  {{u"RegFiles\\Old", u"path", RegType::ExpandSz, Sz(u"%P%")},
                   {u"RegFiles\\Old", u"list", RegType::MultiSz, Hex("61 00 00 00 00 00")},
                   {u"RegFiles\\Old", u"none", RegType::ExpandSz, {}},
                   {u"RegFiles\\Old", u"bin", RegType::Binary, Hex("80")}}},
        ImportRow{"KeysEndingInBackslashes", Encoding::Utf8,
                  k5 + "[HKEY_LOCAL_MACHINE\\RegFiles\\A\\B\\\\]\n"
                       "\"two\"=\"2\"\n"
                       "[HKLM\\RegFiles\\A\\B\\\\\\]\n"
                       "\"three\"=\"3\"\n"
                       "[HKLM\\RegFiles\\A\\C\\]\n"
                       "\"one\"=\"1\"\n"
                       "[HKLM\\RegFiles\\D\\E]\n"
                       "\"gone\"=\"1\"\n"
                       "[-HKLM\\RegFiles\\D\\E\\\\]\n",
                  {{u"RegFiles\\A\\B", u"two", RegType::Sz, Sz(u"2")},
                   {u"RegFiles\\A\\B", u"three", RegType::Sz, Sz(u"3")},
                   {u"RegFiles\\A\\C", u"one", RegType::Sz, Sz(u"1")}}},
        ImportRow{"CommentsOfBothKinds", Encoding::Ansi,
                  k5 + "# a comment\n  ; another\n[HKLM\\RegFiles\\C]\n\t# and one more\n\"a\"=\"1\"\n",
                  {{u"RegFiles\\C", u"a", RegType::Sz, Sz(u"1")}}},
        ImportRow{"ContinuedValues", Encoding::Utf16,
                  k5 + "[HKLM\\RegFiles\\K]\n"
                       "\"a\"=hex:01,02,\\ ; a comment after the backslash\n"
                       "  03,\\\n"
                       "; a comment line\n"
                       "  ; and another\n"
                       "  04,\\\n"
                       "\n"
                       "   \t\n"
                       "  05\n"
                       "\"b\"=\"2\"\n"
                       "\"end\"=hex:0a,0b,\\",
                  {{u"RegFiles\\K", u"a", RegType::Binary, Hex("01 02 03 04 05")},
                   {u"RegFiles\\K", u"b", RegType::Sz, Sz(u"2")},
                   {u"RegFiles\\K", u"end", RegType::Binary, Hex("0a 0b")}}},
        ImportRow{"DwordAfterBlanks", Encoding::Utf8,
                  k5 + "[HKLM\\RegFiles\\D]\n\"a\"=dword:   0000002a\n\"b\"=DWORD:\tff\n",
                  {{u"RegFiles\\D", u"a", RegType::Dword, Hex("2a 00 00 00")},
                   {u"RegFiles\\D", u"b", RegType::Dword, Hex("ff 00 00 00")}}},
        ImportRow{"DeletionsInOrder", Encoding::Utf8Marked,
                  k5 + "[hklm\\RegFiles\\Del\\]\n\"x\"=\"1\"\n\"y\"=\"2\"\n\"X\"=-\n"
                       "[HKLM\\RegFiles\\Gone\\Below]\n\"z\"=\"3\"\n[-HKLM\\RegFiles\\Gone]\n",
                  {{u"RegFiles\\Del", u"y", RegType::Sz, Sz(u"2")}}}),
    [](const auto& test) { return std::string(test.param.label); });

// For both formats a header without sections is a valid file: it succeeds and creates nothing
// below the test key.
TEST_F(RegFiles, AFileWithOnlyItsHeaderImportsNothing) {
    for (const std::string& header : {k5, k4}) {
        const Result result = Import(header);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Dump(kTop), "");
    }
}

// --- What the first line makes of a file -----------------------------------------------

enum class Outcome { Imported, NothingRead, Refused };

struct HeaderRow {
    const char* label;
    Encoding encoding;
    // Goes first into the file, with nothing before it but the encoding's mark, and is followed by
    // a blank line and the two sections.
    std::string first;  // the first line
    std::string tail;   // after a section that deletes RegFiles\Present and sets a value
    Outcome outcome;
};

class RegFileHeader : public RegFiles, public ::testing::WithParamInterface<HeaderRow> {};

// The file deletes one key and creates another, so each outcome leaves a different registry: read,
// only New remains; not read or refused, Present is still there and New is not.
TEST_P(RegFileHeader, DecidesWhetherTheFileIsRead) {
    SetValue(u"RegFiles\\Present", u"v", RegType::Sz, Sz(u"1"));
    const std::string before = Dump(kTop);
    const Result result = Import(Encode(GetParam().encoding, GetParam().first +
                                                              "\n\n[-HKLM\\RegFiles\\Present]\n"
                                                              "[HKLM\\RegFiles\\New]\n\"a\"=\"1\"\n" +
                                                              GetParam().tail));
    switch (GetParam().outcome) {
        case Outcome::Imported:
            EXPECT_EQ(result.status, 0) << result.err;
            // Present must be missing from this list, which shows that the deletion was carried
            // out as well as the new value.
            EXPECT_EQ(ValuesOf(Dump(kTop)), Expected({{u"RegFiles\\New", u"a", RegType::Sz, Sz(u"1")}}));
            break;
        case Outcome::NothingRead:
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            // Such a file is reported as a success without any error text although nothing was
            // read; only the unchanged registry tells it from a real import.
            EXPECT_NE(result.out.find("The operation completed successfully."), std::string::npos) << result.out;
            EXPECT_EQ(Dump(kTop), before);
            break;
        case Outcome::Refused:
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("in.reg:1:"), std::string::npos) << result.err;
            EXPECT_EQ(Dump(kTop), before);
            break;
    }
}

// Built from a count and a character, because a literal "\0" converted to a string would end at
// once and be empty.
const std::string kNul(1, '\0');

// Only REGEDIT4 alone selects the old format. Other lines that begin with REGEDIT, such as
// REGEDIT5 or REGEDIT4 FOO, make the file succeed unread, even when a malformed key, a NUL or
// invalid UTF-8 follows, so the first line must be judged before the rest is checked. Blanks
// around the current header are accepted. A line that merely contains the word, another version
// number or an empty line is refused.
INSTANTIATE_TEST_SUITE_P(
    Files, RegFileHeader,
    ::testing::Values(
        HeaderRow{"Current", Encoding::Utf16, kHeader, "", Outcome::Imported},
        HeaderRow{"CurrentWithBlanksAround", Encoding::Utf8, std::string(" ") + kHeader + "\t", "", Outcome::Imported},
        HeaderRow{"Old", Encoding::Ansi, "REGEDIT4", "", Outcome::Imported},
        HeaderRow{"OldEditorAlone", Encoding::Ansi, "REGEDIT", "", Outcome::NothingRead},
        HeaderRow{"OldEditorThree", Encoding::Utf8, "REGEDIT3", "", Outcome::NothingRead},
        HeaderRow{"OldEditorSpaceFour", Encoding::Utf16, "REGEDIT 4", "", Outcome::NothingRead},
        HeaderRow{"OldEditorFourAndMore", Encoding::Utf8Marked, "REGEDIT4 FOO", "", Outcome::NothingRead},
        HeaderRow{"OldEditorFive", Encoding::Ansi, "REGEDIT5", "", Outcome::NothingRead},
        HeaderRow{"OldEditorBeforeMalformedLines", Encoding::Utf8, "REGEDIT 4", "junk\n[HKLM\\RegFiles\\\\X]\n",
                  Outcome::NothingRead},
        HeaderRow{"OldEditorBeforeANul", Encoding::Utf16, "REGEDIT3", "\"b" + kNul + "\"=\"1\"\n", Outcome::NothingRead},
        HeaderRow{"OldEditorBeforeTextThatIsNoUtf8", Encoding::Utf8Marked, "REGEDIT3", "\"b\"=\"\xC3\x28\"\n",
                  Outcome::NothingRead},
        HeaderRow{"NoneAtAll", Encoding::Utf8, "[HKLM\\RegFiles\\First]", "", Outcome::Refused},
        HeaderRow{"Empty", Encoding::Utf16, "", "", Outcome::Refused},
        HeaderRow{"OldEditorInsideTheLine", Encoding::Utf8, "; REGEDIT4", "", Outcome::Refused},
        HeaderRow{"OtherVersion", Encoding::Utf16, "Windows Registry Editor Version 4.00", "", Outcome::Refused}),
    [](const auto& test) { return std::string(test.param.label); });

// --- What an import refuses -------------------------------------------------------------

struct RefusedRow {
    const char* label;
    Encoding encoding;
    std::string text;  // after the header, a blank line, a section and a value
    std::size_t line;
};

class RegFileRefused : public RegFiles, public ::testing::WithParamInterface<RefusedRow> {};

// Valid lines that add one key and delete another come before the fault. An import that applied
// lines as it read them would be caught by the comparison with the earlier dump, in either
// direction.
TEST_P(RegFileRefused, WithItsLineAndNothingChanged) {
    SetValue(u"RegFiles\\Present", u"v", RegType::Sz, Sz(u"1"));
    const std::string before = Dump(kTop);
    const Result result =
        Import(Encode(GetParam().encoding, k5 + "[HKLM\\RegFiles\\New]\n\"a\"=\"1\"\n[-HKLM\\RegFiles\\Present]\n" +
                                               GetParam().text));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("in.reg:" + std::to_string(GetParam().line) + ":"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
    EXPECT_EQ(Dump(kTop), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegFileRefused,
    ::testing::Values(
        RefusedRow{"ContinuedValueCutByABlankLine", Encoding::Utf8,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,\\\n\n\"b\"=\"2\"\n", 9},
        RefusedRow{"ContinuedValueCutByABlankLineAtTheEnd", Encoding::Utf16, "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,\\\n\n", 8},
        RefusedRow{"ContinuedValueCutByACommentAtTheEnd", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,\\\n; x\n", 8},
        RefusedRow{"ALineHoldingOnlyABackslash", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,\\\n  \\\n02\n", 8},
        RefusedRow{"HashCommentInsideAContinuedValue", Encoding::Utf8,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,\\\n# x\n  02\n", 8},
        RefusedRow{"IndentedHashCommentAfterASemicolonOne", Encoding::Utf16,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex(7):61,00,\\\n; fine\n   # not\n  00,00\n", 9},
        RefusedRow{"HashCommentEndingAContinuedValue", Encoding::Utf8,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex(2):41,00,\\\n# x\n", 8},
        RefusedRow{"BackslashRightAfterAByte", Encoding::Utf8,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,5c\\\n  02\n\"b\"=\"1\"\n", 7},
        RefusedRow{"BackslashAfterAByteAndBlanks", Encoding::Utf16,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex(2):41,00 \\\n  00,00\n", 7},
        RefusedRow{"BackslashRightAfterAByteOnAContinuedLine", Encoding::Utf8,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,\\\n  02,5c\\\n  03\n", 8},
        RefusedRow{"BackslashRightAfterAByteAtTheEnd", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,5c\\", 7},
        RefusedRow{"BackslashRightAfterAByteInTheLastLine", Encoding::Utf16,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex(7):61,00,00,00\\\n", 7},
        RefusedRow{"KeyWithAnEmptyPart", Encoding::Utf8, "[HKLM\\RegFiles\\\\X]\n", 6},
        RefusedRow{"KeyWithAnEmptyPartAndBackslashesAtTheEnd", Encoding::Utf8, "[HKLM\\RegFiles\\\\X\\\\]\n", 6},
        RefusedRow{"KeyWithAnEmptyFirstPart", Encoding::Utf16, "[HKLM\\\\RegFiles\\X\\\\]\n", 6},
        RefusedRow{"ValueOfTheRootKey", Encoding::Utf8, "[HKLM\\]\n\"x\"=\"1\"\n", 7},
        RefusedRow{"DefaultValueOfTheRootKey", Encoding::Utf16, "[HKEY_LOCAL_MACHINE]\n@=\"1\"\n", 7},
        RefusedRow{"HexWithAnEmptyByte", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,,02\n", 7},
        RefusedRow{"HexEndingInTwoCommas", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"a\"=hex(2):41,00,,\n", 7},
        RefusedRow{"HexOfOnlyAComma", Encoding::Utf16, "[HKLM\\RegFiles\\X]\n\"a\"=hex(7):,\n", 7},
        RefusedRow{"ContinuedHexWithAnEmptyByte", Encoding::Utf8,
                   "[HKLM\\RegFiles\\X]\n\"a\"=hex:01,\\\n  ,02\n", 8},
        RefusedRow{"CommentAfterText", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"x\"=\"v\" ;note\n", 7},
        RefusedRow{"CommentAfterHexWithoutABackslash", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"x\"=hex:01 ;note\n", 7},
        RefusedRow{"TextDataOfAnOddLength", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"x\"=hex(1):41\n", 7},
        RefusedRow{"NulInAValueName", Encoding::Utf16, "[HKLM\\RegFiles\\X]\n\"a" + std::string(1, '\0') + "b\"=\"1\"\n", 7},
        RefusedRow{"NulInAKeyName", Encoding::Utf16, "[HKLM\\RegFiles\\X" + std::string(1, '\0') + "Y]\n", 6},
        RefusedRow{"CarriageReturnInAName", Encoding::Utf8, "[HKLM\\RegFiles\\X]\n\"a\rb\"=\"1\"\n", 7},
        RefusedRow{"Utf8MarkOnTextThatIsNoUtf8", Encoding::Utf8Marked, "[HKLM\\RegFiles\\X]\n\"a\"=\"\xC3\x28\"\n", 7}),
    [](const auto& test) { return std::string(test.param.label); });

// Limits of the registry: up to the limit a file is read, one past it it is refused.
struct LimitRow {
    const char* label;
    // Builds a section whose one measured part has the given size, so that the same test can ask
    // for exactly the limit and for one more.
    std::string (*section)(std::size_t size);
    std::size_t limit;
    std::size_t line;  // of the fault, when the section starts at line 5
};

std::string KeyPart(std::size_t size) {
    return "[HKLM\\RegFiles\\" + std::string(size, 'k') + "]\n\"v\"=\"1\"\n";
}

// RegFiles counts as the first level and HKLM as none, which is why the loop starts at 1: three
// levels give HKLM\RegFiles\d\d.
std::string Depth(std::size_t levels) {
    std::string key = "HKLM\\RegFiles";
    for (std::size_t level = 1; level < levels; ++level) key += "\\d";
    return "[" + key + "]\n\"v\"=\"1\"\n";
}

std::string ValueName(std::size_t size) {
    return "[HKLM\\RegFiles\\V]\n\"" + std::string(size, 'n') + "\"=\"1\"\n";
}

class RegFileLimits : public RegFiles, public ::testing::WithParamInterface<LimitRow> {};

TEST_P(RegFileLimits, AreReadUpToTheLimitAndRefusedPastIt) {
    // The text is written without Encode, as a file with no mark; it is pure ASCII, so it reads
    // the same as UTF-8 or ANSI.
    const Result within = Import(k5 + GetParam().section(GetParam().limit));
    ASSERT_EQ(within.status, 0) << within.err;
    EXPECT_NE(Dump(kTop), "");

    // The first import has to be cleared away, or the last check, which expects an empty registry,
    // would find its values.
    platform::RegDeleteTree(kTop);
    const Result past = Import(k5 + "[HKLM\\RegFiles\\First]\n\"a\"=\"1\"\n" + GetParam().section(GetParam().limit + 1));
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find(":" + std::to_string(GetParam().line) + ":"), std::string::npos) << past.err;
    // The message has to name the limit itself, so the number is taken from the platform's
    // constant and follows it when it changes.
    EXPECT_NE(past.err.find(std::to_string(GetParam().limit)), std::string::npos) << past.err;
    EXPECT_EQ(Dump(kTop), "");
}

// A key that is too long or too deep is at fault in its section line, 5; a value name stands one
// line below its section and so is reported at 6.
INSTANTIATE_TEST_SUITE_P(Registry, RegFileLimits,
                         ::testing::Values(LimitRow{"KeyNamePart", KeyPart, platform::kRegMaxKeyNameLength, 5},
                                           LimitRow{"Depth", Depth, platform::kRegMaxKeyDepth, 5},
                                           LimitRow{"ValueName", ValueName, platform::kRegMaxValueNameLength, 6}),
                         [](const auto& test) { return std::string(test.param.label); });

// --- All or nothing ---------------------------------------------------------------------

constexpr std::size_t kManyValues = 20000;

std::string ManyValues() {
    std::string text = k5 + "[HKLM\\RegFiles\\Many]\n";
    for (std::size_t i = 0; i < kManyValues; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

// A missing key counts as 0, the same as a key without values; the test that kills imports needs
// no distinction between the two.
std::size_t ValueCount(std::u16string_view subkey) {
    const auto key = platform::RegOpenKey(subkey);
    return key ? platform::RegEnumValues(*key).size() : 0;
}

TEST_F(RegFiles, AnImportRefusedAtItsLastLineChangesNothing) {
    // v0 exists beforehand with another type and other data, so the import would have to overwrite
    // it. That checks that old values are kept too, not only that new ones are missing.
    SetValue(u"RegFiles\\Many", u"v0", RegType::Sz, Sz(u"before"));
    const std::string before = Dump(kTop);
    const Result result = Import(ManyValues() + "\"" + std::string(platform::kRegMaxValueNameLength + 1, 'x') + "\"=\"1\"\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(":" + std::to_string(kManyValues + 4) + ":"), std::string::npos) << result.err;
    EXPECT_EQ(Dump(kTop), before);
}

TEST_F(RegFiles, AnImportKilledOnTheWayLeavesAllOrNothing) {
    const fs::path file = File("many.reg");
    WriteFile(file, ManyValues());
    // These imports do not go through Reg, so the device root and the file's path under it are
    // handed to the child here.
    const std::vector<std::string> env = {"VORLANE_DEVICE_ROOT=" + Root().string()};

    // An undisturbed import runs first: it shows that the file is good and stores all its values,
    // and its duration gives the range from which the moments for killing are drawn.
    const auto started = std::chrono::steady_clock::now();
    vorlane_test::Child whole(RegExe(), {"import", file.string()}, env);
    ASSERT_EQ(whole.WaitFor(60), 0);
    const auto duration = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(ValueCount(u"RegFiles\\Many"), kManyValues);

    std::mt19937 random(std::random_device{}());
    // Microseconds from 0 up to the whole duration, both included, so a kill may come before the
    // first write, in the middle or about when the import ends.
    std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    int killed = 0;
    for (int round = 0; round < 6; ++round) {
        // Each round starts from nothing; otherwise the values of an earlier finished import would
        // look like a complete result of this one.
        platform::RegDeleteTree(kTop);
        vorlane_test::Child import(RegExe(), {"import", file.string()}, env);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        import.Kill();
        // Counts only children that ended by the signal. One that had finished by itself before
        // the kill is not counted, though its registry is checked just the same.
        killed += WIFSIGNALED(*import.WaitFor(0)) ? 1 : 0;
        const std::size_t count = ValueCount(u"RegFiles\\Many");
        EXPECT_TRUE(count == 0 || count == kManyValues) << "round " << round << ": " << count << " values";
    }
    // Printed and not asserted, because the moments are random and an import may be done before
    // its kill arrives. The figure tells a reader how many rounds really tested an interruption.
    std::cout << killed << " of 6 imports were killed before they ended\n";
}

// The value name is one character past the limit, so the key path is fine and only the value
// fails. Checking New, the parent of the key that was asked for, shows that no part of the path
// stays behind.
TEST_F(RegFiles, AFailedAddLeavesNoNewKey) {
    const Result result = Reg({"add", "HKLM\\RegFiles\\New\\Deeper", "/v",
                               std::string(platform::kRegMaxValueNameLength + 1, 'x'), "/d", "1", "/f"});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(platform::RegOpenKey(u"RegFiles\\New"));
}

TEST_F(RegFiles, AddRefusesANameThatNoFileCanCarry) {
    // One line feed in a value name and one carriage return in a key name: a .reg file is read
    // line by line, so neither could be written to one. The export tests below meet the same names
    // by setting them directly in the registry.
    for (const std::vector<std::string>& add : {std::vector<std::string>{"add", "HKLM\\RegFiles\\A", "/v", "a\nb", "/f"},
                                                std::vector<std::string>{"add", "HKLM\\RegFiles\\A\rB", "/f"}}) {
        const Result result = Reg(add);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("line break"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(platform::RegOpenKey(u"RegFiles\\A"));
}

// --- Export ------------------------------------------------------------------------------

TEST_F(RegFiles, ExportWritesUtf16WithItsMarkAndCrlf) {
    SetValue(u"RegFiles\\E", u"Имя", RegType::Sz, Sz(u"Значение"));
    SetValue(u"RegFiles\\E\\Sub", u"n", RegType::Dword, Hex("01 00 00 00"));
    ASSERT_EQ(Reg({"export", "HKLM\\RegFiles\\E", "out.reg"}).status, 0);
    const std::string file = ReadFile(File("out.reg"));
    // Asserted before decoding, since Decode16 skips two bytes whatever they are.
    ASSERT_TRUE(file.starts_with("\xFF\xFE"));
    // The whole file is compared, so the blank line after every section, the last one included,
    // the full root name and the order of parent before subkey are all fixed here.
    EXPECT_EQ(Decode16(file),
              u"Windows Registry Editor Version 5.00\r\n\r\n"
              u"[HKEY_LOCAL_MACHINE\\RegFiles\\E]\r\n"
              u"\"Имя\"=\"Значение\"\r\n\r\n"
              u"[HKEY_LOCAL_MACHINE\\RegFiles\\E\\Sub]\r\n"
              u"\"n\"=dword:00000001\r\n\r\n");
}

// Names and data that a .reg file carries only with care.
std::vector<Stored> HostileValues() {
    const std::u16string top = u"RegFiles\\Trip";
    // A high surrogate followed by a blank and a low one that no high one precedes: neither has a
    // valid UTF-8 form, so the name survives only if it is carried as UTF-16 units from end to
    // end. Each escape ends at the blank after it.
    const std::u16string lone = u"lone \xD800 high, lone \xDC80 low";
    // Text data here either ends in a NUL or has no bytes at all, and its length is even; that is
    // what makes an exact round trip possible, and other text data belongs in the two tables
    // further down. Sz(u"") and {} must stay different, two bytes against none. Names at the
    // length limits, types with data of an unusual size and a type number outside the named ones
    // have to come back as they were.
    return {
        {top, u"", RegType::Sz, Sz(u"")},
        {top, u"quote \" back \\ both \\\"", RegType::Sz, Sz(u"\\\"\\")},
        {top, u"@", RegType::Sz, Sz(u"at")},
        {top, u"  spaced  ", RegType::Sz, Sz(u"  spaced  ")},
        {top, u";not a comment", RegType::Sz, Sz(u"#not either")},
        {top, u"[not a key]", RegType::Sz, Sz(u"=")},
        {top, u"tab\there", RegType::Sz, Sz(u"tab\there")},
        {top, lone, RegType::Sz, Sz(lone)},
        {top, u"😀 Ελληνικά", RegType::Sz, Sz(u"Путь")},
        {top, std::u16string(platform::kRegMaxValueNameLength, u'n'), RegType::Sz, Sz(u"long")},
        {top, u"lines", RegType::Sz, Sz(u"a\r\nb")},
        {top, u"inner nul", RegType::Sz, Utf16(std::u16string(u"a\0b\0", 4))},
        {top, u"expand", RegType::ExpandSz, Sz(u"%PATH%")},
        {top, u"multi", RegType::MultiSz, Utf16(std::u16string(u"a\0\xDFFF\0\0", 5))},
        {top, u"empty binary", RegType::Binary, {}},
        {top, u"no text", RegType::Sz, {}},
        {top, u"no expandable text", RegType::ExpandSz, {}},
        {top, u"no strings", RegType::MultiSz, {}},
        {top, u"no none", RegType::None, {}},
        {top, u"no dword", RegType::Dword, {}},
        {top, u"long binary", RegType::Binary, Bytes(300, std::byte{0xEE})},
        {top, u"short dword", RegType::Dword, Hex("01 02 03")},
        {top, u"qword", RegType::Qword, Hex("ff ff ff ff ff ff ff ff")},
        {top, u"odd type", static_cast<RegType>(0x12345678), Hex("00")},
        {top + u"\\[x] -x ;k #k x]", u"v", RegType::Sz, Sz(u"1")},
        {top + u"\\ lead and trail ", u"v", RegType::Sz, Sz(u"1")},
        {top + u"\\\xDFFF 😀 Путь", u"v", RegType::Sz, Sz(u"1")},
        {top + u"\\" + std::u16string(platform::kRegMaxKeyNameLength, u'k'), u"v", RegType::Sz, Sz(u"1")},
    };
}

// The tree is deleted between export and import, so the second dump can only come from the file.
// It includes key lines and the order of values, so those must be restored too.
TEST_F(RegFiles, ExportImportsBackByteForByte) {
    for (const Stored& value : HostileValues()) SetValue(value.key, value.name, value.type, value.data);
    const std::string before = Dump(kTop);
    ASSERT_EQ(Reg({"export", "HKLM\\RegFiles", "first.reg"}).status, 0);

    platform::RegDeleteTree(kTop);
    const Result imported = Reg({"import", "first.reg"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Dump(kTop), before);

    // Exporting the restored registry must give the same bytes again, which would fail if the
    // output depended on anything but the registry's content and order.
    ASSERT_EQ(Reg({"export", "HKLM\\RegFiles", "second.reg"}).status, 0);
    EXPECT_EQ(ReadFile(File("second.reg")), ReadFile(File("first.reg")));
}

struct UnwritableRow {
    const char* label;
    Stored value;
    // A part of the message expected on standard error, so that a row fails if the export is
    // refused for a different reason.
    const char* reason;
};

class RegFileUnwritable : public RegFiles, public ::testing::WithParamInterface<UnwritableRow> {};

// The value is set directly through the platform, which accepts what a file cannot carry. The
// export has to fail as a whole: neither a partial file nor one without the value may appear.
TEST_P(RegFileUnwritable, IsNotExportedAndNoFileIsWritten) {
    const Stored& value = GetParam().value;
    SetValue(value.key, value.name, value.type, value.data);
    const Result result = Reg({"export", "HKLM\\RegFiles", "out.reg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(File("out.reg")));
}

// Text is stored as UTF-16, two bytes to a unit, so data such as 41 00 00, three bytes, has half a
// unit at its end. An import refuses hex(1):41 for the same odd length, so a file with such data
// could not be read back.
INSTANTIATE_TEST_SUITE_P(
    Values, RegFileUnwritable,
    ::testing::Values(UnwritableRow{"LineBreakInAValueName", {u"RegFiles", u"a\nb", RegType::Sz, Sz(u"1")}, "line break"},
                      UnwritableRow{"LineBreakInAKeyName", {u"RegFiles\\a\rb", u"v", RegType::Sz, Sz(u"1")}, "line break"},
                      UnwritableRow{"ExpandableTextOfAnOddLength", {u"RegFiles", u"t", RegType::ExpandSz, Hex("41 00 00")},
                                    "odd number of bytes"},
                      UnwritableRow{"TextOfAnOddLength", {u"RegFiles", u"t", RegType::Sz, Hex("41")}, "odd number of bytes"},
                      UnwritableRow{"StringsOfAnOddLength", {u"RegFiles", u"t", RegType::MultiSz, Hex("61 00 00 00 00")},
                                    "odd number of bytes"}),
    [](const auto& test) { return std::string(test.param.label); });

// Text data without its NUL is written as its bytes, with a warning that names the value,
// since an import gives it the NUL; the rest of the key goes with it.
struct NotedRow {
    const char* label;
    std::u16string name;
    RegType type;
    Bytes data;
    std::u16string line;   // in the file
    Bytes imported;        // what an import of the file stores
    // The default value has an empty name, so the warning shows (Default) in its place.
    const char* shownName;  // in the warning
};

class RegFileExportNoted : public RegFiles, public ::testing::WithParamInterface<NotedRow> {};

// Covers the whole way of one value: the export succeeds but warns, the file holds the bytes
// unchanged, and the import then stores them with the NUL. A second value and a subkey show that
// the rest is exported along with it.
TEST_P(RegFileExportNoted, IsWrittenAsItsBytesWithAWarning) {
    SetValue(u"RegFiles\\N", GetParam().name, GetParam().type, GetParam().data);
    SetValue(u"RegFiles\\N", u"other", RegType::Sz, Sz(u"kept"));
    SetValue(u"RegFiles\\N\\Sub", u"below", RegType::Dword, Hex("01 00 00 00"));
    const Result result = Reg({"export", "HKLM\\RegFiles\\N", "out.reg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("The operation completed successfully."), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("WARNING"), std::string::npos) << result.err;
    // The blank before the name and the key path after it pin the name down; a short one such as t
    // would otherwise be found inside some other word of the message.
    EXPECT_NE(result.err.find(std::string(" ") + GetParam().shownName + " in HKEY_LOCAL_MACHINE\\RegFiles\\N "),
              std::string::npos) << result.err;
    // This value ends in its NUL and comes back unchanged, so no warning may mention it.
    EXPECT_EQ(result.err.find("other"), std::string::npos) << result.err;
    // The line breaks on both sides make it a match of a full line, so extra bytes at the end,
    // such as a NUL added by the export, would be noticed.
    EXPECT_NE(Decode16(ReadFile(File("out.reg"))).find(u"\r\n" + GetParam().line + u"\r\n"), std::u16string::npos);

    platform::RegDeleteTree(kTop);
    const Result imported = Reg({"import", "out.reg"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string values = Expected({{u"RegFiles\\N", GetParam().name, GetParam().type, GetParam().imported},
                                         {u"RegFiles\\N", u"other", RegType::Sz, Sz(u"kept")}});
    const std::string below = Expected({{u"RegFiles\\N\\Sub", u"below", RegType::Dword, Hex("01 00 00 00")}});
    // The plain Dump is used here, with its key lines, to show that exactly N and Sub were
    // restored. RegFiles has no values of its own, so the text begins with [N].
    EXPECT_EQ(Dump(kTop), "[N]\n" + values + "[Sub]\n" + below);
}

// %P% is three units, 25 00 50 00 25 00 in the file, and the import makes it eight bytes. A list
// gets one NUL only: a, NUL, b becomes a, NUL, b, NUL, which ends the last string but adds no
// second NUL to close the list.
INSTANTIATE_TEST_SUITE_P(
    Values, RegFileExportNoted,
    ::testing::Values(
        NotedRow{"ExpandableText", u"path", RegType::ExpandSz, Utf16(u"%P%"), u"\"path\"=hex(2):25,00,50,00,25,00",
                 Sz(u"%P%"), "path"},
        NotedRow{"Strings", u"list", RegType::MultiSz, Utf16(std::u16string(u"a\0b", 3)),
                 u"\"list\"=hex(7):61,00,00,00,62,00", Utf16(std::u16string(u"a\0b\0", 4)), "list"},
        NotedRow{"DefaultValue", u"", RegType::ExpandSz, Utf16(u"x"), u"@=hex(2):78,00", Sz(u"x"), "(Default)"},
        NotedRow{"Text", u"t", RegType::Sz, Utf16(u"no"), u"\"t\"=hex(1):6e,00,6f,00", Sz(u"no"), "t"}),
    [](const auto& test) { return std::string(test.param.label); });

// --- Export where other users can plant links -------------------------------------------

class RegFileExportTarget : public RegFiles {
protected:
    void SetUp() override {
        // Must come first: it creates the folder that all the paths below are built on and clears
        // the registry before the value is set.
        RegFiles::SetUp();
        SetValue(u"RegFiles\\E", u"v", RegType::Sz, Sz(u"1"));
        shared_ = File("shared");
        fs::create_directory(shared_);
        // Mode 1777, as /tmp has it: anyone may create entries, but only the owner of an entry or
        // of the folder, or root, may remove or rename them. It is set separately because the
        // umask would cut it down at creation.
        fs::permissions(shared_, fs::perms::all | fs::perms::sticky_bit);
        // The file that planted links point to. Its text must still be the same after an export.
        WriteFile(File("victim"), "victim");
    }

    static bool IsExport(const fs::path& file) {
        // The mark and the first three letters of the header in UTF-16. The length of 8 is given
        // because the literal has NULs inside and would otherwise end after the W.
        return ReadFile(file).starts_with(std::string("\xFF\xFEW\0i\0n\0", 8));
    }

    fs::path shared_;
};

TEST_F(RegFileExportTarget, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    // The exec'd reg.exe keeps the shell's process id, the one its temporary name once held.
    const Result result = Reg({"export", "HKLM\\RegFiles\\E", "shared/out.reg"},
                              "ln -s ../victim shared/out.reg.tmp$$ && ");
    // The name is taken by the link, yet the export has to succeed, so a user who plants one
    // cannot block it either.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(File("victim")), "victim");
    EXPECT_TRUE(IsExport(shared_ / "out.reg"));
    const auto names = Folder(shared_);
    // Only the export and the planted link may be there, with no other temporary file left over.
    // The names are sorted and out.reg is a prefix of out.reg.tmp with its number, so the link is
    // names[1].
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(fs::is_symlink(shared_ / names[1])) << names[1];
}

TEST_F(RegFileExportTarget, ALinkOfThisUserIsWrittenAtTheFileItNames) {
    fs::create_directory(File("real"));
    WriteFile(File("real/kept.reg"), "old");
    // Mode 0600 is narrower than a usual umask would give a new file, so finding it again
    // afterwards shows that it was carried over to the new content.
    fs::permissions(File("real/kept.reg"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("../real/kept.reg", shared_ / "out.reg");
    ASSERT_EQ(Reg({"export", "HKLM\\RegFiles\\E", "shared/out.reg", "/y"}).status, 0);
    // The link itself must remain: replacing it by a regular file would leave the file it names
    // with its old content.
    EXPECT_TRUE(fs::is_symlink(shared_ / "out.reg"));
    EXPECT_TRUE(IsExport(File("real/kept.reg")));
    EXPECT_EQ(fs::status(File("real/kept.reg")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Looks in the folder of the real file, where nothing but that file may remain, so a temporary
    // file forgotten there would fail the test.
    EXPECT_EQ(Folder(File("real")), std::vector<std::string>{"kept.reg"});
}

TEST_F(RegFileExportTarget, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    fs::create_symlink("../victim", shared_ / "out.reg");
    // lchown changes the owner of the link itself; chown would follow it and give away the victim
    // instead. The folder has to be the shared one, as the refusal concerns a link of another user
    // there.
    ASSERT_EQ(::lchown((shared_ / "out.reg").c_str(), 65534, 65534), 0);
    const Result result = Reg({"export", "HKLM\\RegFiles\\E", "shared/out.reg", "/y"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("link of another user"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(File("victim")), "victim");
    // The link must be neither followed nor replaced: the export gives up and leaves the folder as
    // it was.
    EXPECT_TRUE(fs::is_symlink(shared_ / "out.reg"));
}

struct ModeRow {
    const char* label;
    // The mode of the file that is there before the export; without a value no file is created
    // first.
    std::optional<fs::perms> existing;
    // Octal digits as text, since they are pasted into the shell command that starts reg.exe and
    // so apply to that process alone.
    const char* umask;
    fs::perms expected;
};

class RegFileExportMode : public RegFileExportTarget, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(RegFileExportMode, KeepsTheModeOfTheFileItReplaces) {
    if (GetParam().existing) {
        WriteFile(File("out.reg"), "old");
        // Set after the file is written, so that the umask of the test process has no influence on
        // the starting mode.
        fs::permissions(File("out.reg"), *GetParam().existing);
    }
    const Result result = Reg({"export", "HKLM\\RegFiles\\E", "out.reg", "/y"}, std::string("umask ") + GetParam().umask + " && ");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(IsExport(File("out.reg")));
    EXPECT_EQ(fs::status(File("out.reg")).permissions(), GetParam().expected);
}

using P = fs::perms;
// Each umask is chosen so that it alone would give another result: 022 would make a new file 0644,
// not 0600, and 077 would take away the group's right to read, which 0640 must keep. With no
// earlier file the umask does decide: 0666 without the bits of 027 is 0640.
INSTANTIATE_TEST_SUITE_P(
    Modes, RegFileExportMode,
    ::testing::Values(ModeRow{"OwnerOnly", P::owner_read | P::owner_write, "022", P::owner_read | P::owner_write},
                      ModeRow{"GroupReads", P::owner_read | P::owner_write | P::group_read, "077",
                              P::owner_read | P::owner_write | P::group_read},
                      ModeRow{"NewFileTakesTheUmask", std::nullopt, "027", P::owner_read | P::owner_write | P::group_read}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(RegFileExportTarget, WhatIsNoRegularFileIsNotReplaced) {
    // Opening a pipe for writing normally waits until someone reads from it, so an export that
    // simply opened its target would hang here instead of failing.
    ASSERT_EQ(::mkfifo(File("pipe").c_str(), 0600), 0);
    const Result result = Reg({"export", "HKLM\\RegFiles\\E", "pipe", "/y"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
    // Had the export renamed a finished file over the name, a regular file would stand here now.
    EXPECT_TRUE(fs::is_fifo(File("pipe")));
}

}  // namespace
