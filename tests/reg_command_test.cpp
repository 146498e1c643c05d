// reg.exe's command lines against what the registry then holds, read back in this process
// through the platform. The platform takes its device once, at its first use, so the whole
// program shares one device, emptied before each test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/device.h"
#include "platform/registry.h"
#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using platform::RegType;
using platform::linux_host::ToUtf8;
using vorlane_test::ReadFile;
using vorlane_test::ShellQuoted;
using vorlane_test::WriteFile;
using Bytes = std::vector<std::byte>;

// Runs the built reg.exe through a shell and checks its exit status, its printed text and what it
// did to the registry. Tests that need existing data seed it with Key and Set, which write through
// the platform and not through the command under test; Reg then runs a command line, and either
// single values or whole Snapshot listings are compared. Both processes reach the same registry
// because a global environment puts the device's path in VORLANE_DEVICE_ROOT before any test runs.
// The shared `device` pointer holds good only between that environment's SetUp and TearDown.
Bytes Of(std::initializer_list<unsigned> bytes) {
    Bytes data;
    // Each number must fit in a byte, as the cast drops higher bits. A DWORD is spelled lowest
    // byte first: 5 is Of({5, 0, 0, 0}).
    for (const unsigned b : bytes) data.push_back(static_cast<std::byte>(b));
    return data;
}

// ASCII text, NULs included, as UTF-16LE bytes; nothing added.
Bytes Wide(std::string_view text) {
    // Callers with NULs in the text pass "..."sv literals: a plain literal would convert up to its
    // first NUL only. Wide("a\0b\0\0"sv) is five characters, so ten bytes, its terminators written
    // out by the caller.
    Bytes data;
    for (const char c : text) {
        data.push_back(static_cast<std::byte>(c));
        data.push_back(std::byte{0});
    }
    return data;
}


// Borrowed from DeviceEnvironment, which owns the object. It is null until that SetUp has run, so
// the parameter rows, which googletest builds earlier, must not use it.
vorlane_test::TempDevice* device = nullptr;

class DeviceEnvironment : public ::testing::Environment {
public:
    // Left set, so that every reg.exe the tests start works on this device too.
    void SetUp() override {
        device_ = std::make_unique<vorlane_test::TempDevice>();
        // Has to come before the first platform call in this process, since the device is not
        // looked up again. The last argument replaces a value inherited from the caller's
        // environment.
        ASSERT_EQ(::setenv("VORLANE_DEVICE_ROOT", device_->root().c_str(), 1), 0);
        // Makes the platform settle on its device now and checks that it is the temporary one. The
        // fixture deletes everything in the registry it finds, so a mismatch must stop the run:
        // googletest runs no tests after a fatal failure in an environment's SetUp.
        ASSERT_EQ(platform::linux_host::DeviceRoot(), device_->root());
        // Published last, once both checks have held.
        device = device_.get();
    }
    void TearDown() override { device_.reset(); }

private:
    std::unique_ptr<vorlane_test::TempDevice> device_;
};

// Registered while statics are initialised, before RUN_ALL_TESTS. googletest takes ownership of
// the environment, so nothing here deletes it; the variable exists only to have an initialiser
// that runs.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

struct Result {
    // The exit status from RunShell, -1 when the shell did not exit.
    int status;
    std::string out;
    std::string err;
};

// Runs the build tree's reg.exe, not a copy installed in the device; the environment variable
// decides which device it works on. The working folder is the device root, so a relative file name
// such as out.reg lands there. With the default empty `input`, a question from the program meets
// end of file at once and cannot wait on a terminal.
Result Reg(const std::vector<std::string>& arguments, const std::string& input = "") {
    const fs::path root = device->root();
    // Written even when empty: the shell fails to start the command if the file behind <stdin is
    // missing, and the input of an earlier call must not be read again.
    WriteFile(root / "stdin", input);
    const fs::path program = vorlane_test::BuildPrograms() / "reg.exe";
    std::string command = "cd " + ShellQuoted(root.string()) + " && " + ShellQuoted(program.string());
    // Quoting delivers each argument unchanged. Bare, a # would start a shell comment, \0 would
    // lose its backslash and an empty /d text would vanish.
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    // The redirections belong to the command after &&, so their relative names are opened after
    // the cd, in the device root.
    const int status = vorlane_test::RunShell(command + " <stdin >stdout 2>stderr");
    return {status, ReadFile(root / "stdout"), ReadFile(root / "stderr")};
}

// Opens the key or creates it together with missing parents; the tests rely on both, with u"" for
// the root and with paths such as E\b\z under an absent E. It throws because ASSERT_ macros work
// only in functions returning void; googletest reports the exception as a failure of the test.
platform::RegKey Key(std::u16string_view subkey) {
    auto key = platform::RegCreateKey(subkey);
    if (!key) throw std::runtime_error("cannot create " + ToUtf8(subkey));
    return std::move(*key);
}

// Stores the bytes as given, adding no terminator, so a test can seed data such as a text value of
// no bytes. The temporary key lives until the call in the condition has returned.
void Set(std::u16string_view subkey, std::u16string_view name, RegType type, const Bytes& data) {
    if (!platform::RegSetValue(Key(subkey), name, type, data)) throw std::runtime_error("cannot set " + ToUtf8(name));
}

// Every key and value below the root, with types and bytes, one line each.
void Walk(const std::u16string& subkey, std::vector<std::string>& lines) {
    const auto key = platform::RegOpenKey(subkey);
    // A key that cannot be opened adds no line. For the root that gives an empty listing, which
    // differs from the "[]" of an empty registry and so fails the fixture's check.
    if (!key) return;
    // The key has a line of its own so that a key without values or subkeys still shows in a
    // comparison.
    lines.push_back("[" + ToUtf8(subkey) + "]");
    for (const std::u16string& name : platform::RegEnumValues(*key)) {
        const auto value = platform::RegQueryValue(*key, name);
        // The type goes in as its number, so a value whose bytes stay the same but whose type
        // changes gives a different line.
        std::string line = "  " + ToUtf8(name) + " " + std::to_string(static_cast<unsigned>(value->type)) + ":";
        for (const std::byte b : value->data) line += " " + std::to_string(std::to_integer<unsigned>(b));
        lines.push_back(line);
    }
    for (const std::u16string& name : platform::RegEnumKeys(*key)) {
        // Below the root the name stands alone, without a leading backslash: first Seed, then
        // Seed\Inner.
        Walk(subkey.empty() ? name : subkey + u"\\" + name, lines);
    }
}

// Taken before and after a command, two equal listings show that no key, value, type or byte
// changed. Lines stand in the order in which the platform enumerates.
std::vector<std::string> Snapshot() {
    std::vector<std::string> lines;
    Walk(u"", lines);
    return lines;
}

// The parameterised suites derive from this class as well as from WithParamInterface, so each of
// their rows also starts from the emptied registry.
class RegCommand : public ::testing::Test {
protected:
    // An empty registry, and no file of an earlier test beside the Windows folder.
    void SetUp() override {
        for (const fs::directory_entry& entry : fs::directory_iterator(device->root())) {
            // A left-over out.reg, for one, would break the check that a refused export makes no
            // file.
            if (entry.path() != device->windows()) fs::remove_all(entry.path());
        }
        const platform::RegKey root = Key(u"");
        // Deleting the top-level trees leaves the root's own values, such as the RootValue of the
        // refusal tests; the next loop removes those one by one.
        for (const std::u16string& name : platform::RegEnumKeys(root)) ASSERT_TRUE(platform::RegDeleteTree(name));
        for (const std::u16string& name : platform::RegEnumValues(root)) {
            ASSERT_TRUE(platform::RegDeleteValue(root, name));
        }
        // The single line left is the root itself. Tests that expect exactly "[]" or exactly one
        // value depend on this.
        ASSERT_EQ(Snapshot(), std::vector<std::string>{"[]"});
    }
};

// --- what add stores --------------------------------------------------------------------

struct StoredRow {
    // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
    // digits and underscores.
    const char* label;
    std::vector<std::string> arguments;  // after "add"
    // Relative to HKLM, which the platform calls do not name.
    std::u16string key;
    // Empty for the key's default value.
    std::u16string name;
    RegType type;
    // The complete stored bytes, terminating NULs included.
    Bytes data;
};

class RegAddStores : public RegCommand, public ::testing::WithParamInterface<StoredRow> {};

TEST_P(RegAddStores, ExactlyThisValue) {
    std::vector<std::string> command{"add"};
    command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const Result result = Reg(command);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto key = platform::RegOpenKey(GetParam().key);
    ASSERT_TRUE(key);
    // Compares the whole list of names, so a second value stored by mistake, or the right data
    // under a wrong name, fails too.
    EXPECT_EQ(platform::RegEnumValues(*key), std::vector<std::u16string>{GetParam().name});
    const auto value = platform::RegQueryValue(*key, GetParam().name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, GetParam().type);
    EXPECT_EQ(value->data, GetParam().data);
}

// With an odd number of hex digits the first one stands alone: the eleven digits DeAdBeEf0DD are
// read as 0D EA DB EE F0 DD. In a list each string gets a NUL and the list one more, so a#b
// becomes a, NUL, b, NUL, NUL. One trailing separator adds no string: a# stores the same as a
// alone would. A list without /d is a single NUL, while binary without /d has no bytes. Once /s
// names another separator, \0 is ordinary text.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RegAddStores,
    ::testing::Values(
        StoredRow{"DefaultOfTheKey", {"HKLM\\T", "/f"}, u"T", u"", RegType::Sz, Wide("\0"sv)},
        StoredRow{"DefaultWithoutAsking", {"HKLM\\T"}, u"T", u"", RegType::Sz, Wide("\0"sv)},
        StoredRow{"DefaultDword", {"HKLM\\T", "/t", "REG_DWORD", "/d", "5", "/f"}, u"T", u"", RegType::Dword,
                  Of({5, 0, 0, 0})},
        StoredRow{"DefaultText", {"HKLM\\T", "/d", "no value named"}, u"T", u"", RegType::Sz,
                  Wide("no value named\0"sv)},
        StoredRow{"KeyWithATrailingBackslash", {"HKLM\\T\\", "/v", "x", "/d", "1"}, u"T", u"x", RegType::Sz,
                  Wide("1\0"sv)},
        StoredRow{"EmptyText", {"HKLM\\T", "/v", "s", "/d", ""}, u"T", u"s", RegType::Sz, Wide("\0"sv)},
        StoredRow{"NoneIsText", {"HKLM\\T", "/v", "n", "/t", "REG_NONE", "/d", "deadbeef"}, u"T", u"n",
                  RegType::None, Wide("deadbeef\0"sv)},
        StoredRow{"NoneEmptyText", {"HKLM\\T", "/v", "n", "/t", "REG_NONE", "/d", ""}, u"T", u"n", RegType::None,
                  Wide("\0"sv)},
        StoredRow{"NoneWithoutData", {"HKLM\\T", "/v", "n", "/t", "REG_NONE"}, u"T", u"n", RegType::None,
                  Wide("\0"sv)},
        StoredRow{"NoneDefaultWithoutData", {"HKLM\\T", "/ve", "/t", "REG_NONE"}, u"T", u"", RegType::None,
                  Wide("\0"sv)},
        StoredRow{"NoneDefaultWithoutAnyName", {"HKLM\\T", "/t", "REG_NONE", "/f"}, u"T", u"", RegType::None,
                  Wide("\0"sv)},
        StoredRow{"BinaryOddDigits", {"HKLM\\T", "/v", "b", "/t", "REG_BINARY", "/d", "DeAdBeEf0DD"}, u"T", u"b",
                  RegType::Binary, Of({0x0d, 0xea, 0xdb, 0xee, 0xf0, 0xdd})},
        StoredRow{"BinaryOneDigit", {"HKLM\\T", "/v", "b", "/t", "REG_BINARY", "/d", "f"}, u"T", u"b",
                  RegType::Binary, Of({0x0f})},
        StoredRow{"BinaryEvenDigits", {"HKLM\\T", "/v", "b", "/t", "REG_BINARY", "/d", "00ff7A"}, u"T", u"b",
                  RegType::Binary, Of({0x00, 0xff, 0x7a})},
        StoredRow{"BinaryWithoutData", {"HKLM\\T", "/v", "b", "/t", "REG_BINARY"}, u"T", u"b", RegType::Binary, {}},
        StoredRow{"MultiSzStrings", {"HKLM\\T", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#b"}, u"T",
                  u"m", RegType::MultiSz, Wide("a\0b\0\0"sv)},
        StoredRow{"MultiSzTrailingSeparator", {"HKLM\\T", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#"},
                  u"T", u"m", RegType::MultiSz, Wide("a\0\0"sv)},
        StoredRow{"MultiSzLoneSeparator", {"HKLM\\T", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "#"}, u"T",
                  u"m", RegType::MultiSz, Wide("\0\0"sv)},
        StoredRow{"MultiSzTrailingBackslashZero", {"HKLM\\T", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "a\\0"}, u"T",
                  u"m", RegType::MultiSz, Wide("a\0\0"sv)},
        StoredRow{"MultiSzLoneBackslashZero", {"HKLM\\T", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "\\0"}, u"T", u"m",
                  RegType::MultiSz, Wide("\0\0"sv)},
        StoredRow{"MultiSzBackslashZeroIsTextWithASeparator",
                  {"HKLM\\T", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a\\0b"}, u"T", u"m", RegType::MultiSz,
                  Wide("a\\0b\0\0"sv)},
        StoredRow{"MultiSzWithoutData", {"HKLM\\T", "/v", "m", "/t", "REG_MULTI_SZ"}, u"T", u"m", RegType::MultiSz,
                  Wide("\0"sv)}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(RegCommand, AddWithoutAValueNameReplacesTheDefault) {
    Set(u"T", u"", RegType::Dword, Of({7, 0, 0, 0}));
    Set(u"T", u"other", RegType::Sz, Wide("kept\0"sv));
    const std::vector<std::string> before = Snapshot();

    // The default value already exists, so without /f the command asks first. The answer "no" must
    // end in status 1 with the registry as it was.
    const Result asked = Reg({"add", "HKLM\\T"}, "no\n");
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.out.find("Value (Default) exists, overwrite (Yes/No)?"), std::string::npos) << asked.out;
    EXPECT_EQ(Snapshot(), before);

    // With /f nothing is asked, and the DWORD 7 gives way to an empty text: both type and data are
    // replaced, not only the data.
    ASSERT_EQ(Reg({"add", "HKLM\\T", "/f"}).status, 0);
    const auto key = platform::RegOpenKey(u"T");
    ASSERT_TRUE(key);
    const auto value = platform::RegQueryValue(*key, u"");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, RegType::Sz);
    EXPECT_EQ(value->data, Wide("\0"sv));
    // The neighbouring value shows that only the default was replaced, not the key's whole
    // contents.
    EXPECT_EQ(platform::RegQueryValue(*key, u"other")->data, Wide("kept\0"sv));
}

// --- what is refused ----------------------------------------------------------------------

struct RefusedRow {
    const char* label;
    // The full command line, operation included, since the rows mix add, delete and query.
    std::vector<std::string> command;
};

class RegRefuses : public RegCommand, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RegRefuses, AndChangesNothing) {
    // The seeds give a wrongly accepted command something to damage: a value in the root, a
    // default, a named value of another type and a subkey.
    Set(u"", u"RootValue", RegType::Sz, Wide("r\0"sv));
    Set(u"Seed", u"", RegType::Sz, Wide("d\0"sv));
    Set(u"Seed", u"a", RegType::Dword, Of({1, 0, 0, 0}));
    Set(u"Seed\\Inner", u"b", RegType::Sz, Wide("b\0"sv));
    const std::vector<std::string> before = Snapshot();
    const Result result = Reg(GetParam().command);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("ERROR"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("The operation completed successfully."), std::string::npos) << result.out;
    // Also catches a refused add that created its key first: rows aimed at Seed\New must leave no
    // such key behind, so reg.exe has to check the data before it creates anything.
    EXPECT_EQ(Snapshot(), before);
}

// Only one trailing separator is forgiven. From a## one is dropped, which leaves a and an empty
// string, and an empty string inside a list is refused because its NUL would read as the list's
// end. Likewise a key may end in one backslash but not in two. The add and delete rows carry /f,
// so that the refusal cannot come from an unanswered question.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RegRefuses,
    ::testing::Values(
        RefusedRow{"MultiSzBackslashZeroAsSeparator",
                   {"add", "HKLM\\Seed\\New", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "\\0", "/d", "a\\0b", "/f"}},
        RefusedRow{"MultiSzTwoSeparators",
                   {"add", "HKLM\\Seed\\New", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "##", "/f"}},
        RefusedRow{"MultiSzEmptyFirstString",
                   {"add", "HKLM\\Seed\\New", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "#a", "/f"}},
        RefusedRow{"MultiSzEmptyStringInTheMiddle",
                   {"add", "HKLM\\Seed\\New", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a##b", "/f"}},
        RefusedRow{"MultiSzEmptyLastString",
                   {"add", "HKLM\\Seed\\New", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a##", "/f"}},
        RefusedRow{"MultiSzEmptyFirstStringWithBackslashZero",
                   {"add", "HKLM\\Seed\\New", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "\\0a", "/f"}},
        RefusedRow{"MultiSzOverAnExistingValue",
                   {"add", "HKLM\\Seed", "/v", "a", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "#a", "/f"}},
        RefusedRow{"BinaryNotHex", {"add", "HKLM\\Seed", "/v", "a", "/t", "REG_BINARY", "/d", "0g", "/f"}},
        RefusedRow{"AddKeyEndingInTwoBackslashes", {"add", "HKLM\\Seed\\New\\\\", "/v", "x", "/d", "1", "/f"}},
        RefusedRow{"AddDefaultOfKeyEndingInTwoBackslashes", {"add", "HKLM\\Seed\\\\", "/f"}},
        RefusedRow{"DeleteKeyEndingInTwoBackslashes", {"delete", "HKLM\\Seed\\\\", "/f"}},
        RefusedRow{"DeleteValueOfKeyEndingInTwoBackslashes", {"delete", "HKLM\\Seed\\\\", "/v", "a", "/f"}},
        RefusedRow{"QueryKeyEndingInTwoBackslashes", {"query", "HKLM\\Seed\\\\"}},
        RefusedRow{"ValueOfTheRoot", {"add", "HKLM\\", "/v", "x", "/d", "1", "/f"}},
        RefusedRow{"DefaultOfTheRoot", {"add", "HKLM\\", "/f"}},
        RefusedRow{"DefaultOfTheRootByItsLongName", {"add", "HKEY_LOCAL_MACHINE", "/ve", "/d", "x", "/f"}},
        RefusedRow{"DeleteAValueOfTheRoot", {"delete", "HKLM\\", "/v", "RootValue", "/f"}},
        RefusedRow{"DeleteAllValuesOfTheRoot", {"delete", "HKLM", "/va", "/f"}}),
    [](const auto& test) { return std::string(test.param.label); });

// --- query ------------------------------------------------------------------------------

struct QueryRow {
    const char* label;
    std::vector<std::string> arguments;  // after "query"
    // Standard output in full, blank lines included.
    std::string out;
};

class RegQueryPrints : public RegCommand, public ::testing::WithParamInterface<QueryRow> {};

TEST_P(RegQueryPrints, AsTheDeviceDoes) {
    // Created out of order, to be listed by name.
    Set(u"Q", u"a", RegType::Sz, Wide("1\0"sv));
    Set(u"Q\\b", u"x", RegType::Sz, Wide("2\0"sv));
    // The underscore separates two ways of ignoring case: it sorts after the capital letters but
    // before the small ones. The expected order A, b, C, _u therefore means that names are
    // compared as capitals.
    Set(u"Q\\_u", u"y", RegType::Sz, Wide("4\0"sv));
    // Creates Q\C on the way and leaves it without values, for the rows about a key that has only
    // subkeys.
    Set(u"Q\\C\\D", u"x", RegType::Sz, Wide("3\0"sv));
    // The returned key is dropped; what counts is that Q\A now exists, with nothing in it.
    Key(u"Q\\A");
    std::vector<std::string> command{"query"};
    command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const Result result = Reg(command);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, GetParam().out);
}

// A queried key without values gets no heading of its own, even with /s, yet the same key met
// further down a tree does: Q\C is missing when queried itself and present in the listing of Q. A
// search by /v lists only keys that have the value, finds it whatever the case and prints the name
// as typed, X for the stored x. Finding nothing still ends with 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, RegQueryPrints,
    ::testing::Values(
        QueryRow{"ValuesThenABlankLine", {"HKLM\\Q\\b"}, "\nHKEY_LOCAL_MACHINE\\Q\\b\n    x    REG_SZ    2\n\n"},
        QueryRow{"ValuesThenSubkeysByName", {"HKLM\\Q"},
                 "\nHKEY_LOCAL_MACHINE\\Q\n    a    REG_SZ    1\n\n"
                 "HKEY_LOCAL_MACHINE\\Q\\A\nHKEY_LOCAL_MACHINE\\Q\\b\nHKEY_LOCAL_MACHINE\\Q\\C\n"
                 "HKEY_LOCAL_MACHINE\\Q\\_u\n"},
        QueryRow{"OnlySubkeys", {"HKLM\\Q\\C"}, "\nHKEY_LOCAL_MACHINE\\Q\\C\\D\n"},
        QueryRow{"Empty", {"HKLM\\Q\\A"}, "\n"},
        QueryRow{"TreeOfAKeyWithOnlySubkeys", {"HKLM\\Q\\C", "/s"},
                 "\nHKEY_LOCAL_MACHINE\\Q\\C\\D\n    x    REG_SZ    3\n\n"},
        QueryRow{"Tree", {"HKLM\\Q", "/s"},
                 "\nHKEY_LOCAL_MACHINE\\Q\n    a    REG_SZ    1\n\n"
                 "HKEY_LOCAL_MACHINE\\Q\\A\n\n"
                 "HKEY_LOCAL_MACHINE\\Q\\b\n    x    REG_SZ    2\n\n"
                 "HKEY_LOCAL_MACHINE\\Q\\C\n\n"
                 "HKEY_LOCAL_MACHINE\\Q\\C\\D\n    x    REG_SZ    3\n\n"
                 "HKEY_LOCAL_MACHINE\\Q\\_u\n    y    REG_SZ    4\n\n"},
        QueryRow{"ValueInTheTree", {"HKLM\\Q", "/v", "X", "/s"},
                 "\nHKEY_LOCAL_MACHINE\\Q\\b\n    X    REG_SZ    2\n\n"
                 "HKEY_LOCAL_MACHINE\\Q\\C\\D\n    X    REG_SZ    3\n\n"
                 "End of search: 2 match(es) found.\n"},
        QueryRow{"ValueNowhereInTheTree", {"HKLM\\Q", "/v", "none", "/s"}, "\nEnd of search: 0 match(es) found.\n"},
        QueryRow{"DefaultNotSet", {"HKLM\\Q", "/ve"},
                 "\nHKEY_LOCAL_MACHINE\\Q\n    (Default)    REG_SZ    (value not set)\n\n"}),
    [](const auto& test) { return std::string(test.param.label); });

// --- help -------------------------------------------------------------------------------

TEST_F(RegCommand, HAndQuestionMarkAreHelpForEveryOperation) {
    for (const char* help : {"/?", "-?", "/h", "-h", "/H", "-H"}) {
        // Adds the spelling under test to each failure message in this round.
        SCOPED_TRACE(help);
        Result result = Reg({help});
        EXPECT_EQ(result.status, 0);
        // Searching backwards from position 0 can match only there, so the comparison with 0 means
        // "begins with".
        EXPECT_EQ(result.out.rfind("REG Operation [Parameter List]\n", 0), 0u) << result.out;
        for (const char* operation : {"QUERY", "ADD", "DELETE", "EXPORT", "IMPORT"}) {
            // Operations are given here in capitals and in small letters below; both must be
            // understood.
            result = Reg({operation, help});
            EXPECT_EQ(result.status, 0) << operation;
            EXPECT_EQ(result.out.rfind(std::string("REG ") + operation + " ", 0), 0u) << result.out;
        }
        // A complete add that would succeed without its last word. Help has to win over the
        // operation, so the snapshot still shows an empty registry.
        result = Reg({"add", "HKLM\\New", "/v", "a", "/d", "1", help});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.rfind("REG ADD ", 0), 0u) << result.out;
        EXPECT_EQ(Snapshot(), std::vector<std::string>{"[]"});
    }
}

// --- export -----------------------------------------------------------------------------

// The exported file as text, whichever of UTF-8 and UTF-16LE it is in, with LF line ends;
// the tests' names are ASCII.
std::string ExportedText(const fs::path& file) {
    const std::string bytes = ReadFile(file);
    std::string text;
    // The bytes FF FE are the UTF-16LE byte order mark; without them the file is read one byte at
    // a time.
    const bool wide = bytes.starts_with("\xFF\xFE");
    // Starts after the mark and steps over two bytes at once, which keeps the low byte of each
    // unit. That is the character itself only for ASCII.
    for (std::size_t i = wide ? 2 : 0; i < bytes.size(); i += wide ? 2 : 1) {
        if (bytes[i] != '\r') text += bytes[i];
    }
    return text;
}

// Picks out the lines that begin with a bracket, in file order. A last line without a line end
// counts too, as it then stops at the end of the text.
std::vector<std::string> KeyLines(const std::string& text) {
    std::vector<std::string> keys;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text[start] == '[') keys.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

TEST_F(RegCommand, ExportListsSubkeysByName) {
    // Neither sorted nor complete: E and E\b come into being as parents. The export must list each
    // key before its subkeys and finish E\b with Y and z before it goes on to C.
    for (const std::u16string_view subkey : {u"E\\b\\z", u"E\\_u", u"E\\C", u"E\\b\\Y", u"E\\A"}) Key(subkey);
    ASSERT_EQ(Reg({"export", "HKLM\\E", "out.reg"}).status, 0);
    EXPECT_EQ(KeyLines(ExportedText(device->root() / "out.reg")),
              (std::vector<std::string>{"[HKEY_LOCAL_MACHINE\\E]", "[HKEY_LOCAL_MACHINE\\E\\A]",
                                        "[HKEY_LOCAL_MACHINE\\E\\b]", "[HKEY_LOCAL_MACHINE\\E\\b\\Y]",
                                        "[HKEY_LOCAL_MACHINE\\E\\b\\z]", "[HKEY_LOCAL_MACHINE\\E\\C]",
                                        "[HKEY_LOCAL_MACHINE\\E\\_u]"}));
}

// Text of a NUL alone is the empty text; data of no bytes is written as no bytes, which
// an import keeps at none.
TEST_F(RegCommand, ExportWritesEmptyTextAsTwoQuotesAndNoDataAsNoBytes) {
    // One NUL, two bytes, against no bytes at all in the three values that follow: the export has
    // to keep the two cases apart.
    Set(u"E", u"", RegType::Sz, Wide("\0"sv));
    Set(u"E", u"nothing", RegType::Sz, {});
    Set(u"E", u"no path", RegType::ExpandSz, {});
    Set(u"E", u"no list", RegType::MultiSz, {});
    const Result result = Reg({"export", "HKLM\\E", "out.reg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string text = ExportedText(device->root() / "out.reg");
    // In a .reg file @ is the default value, and hex(1), hex(2) and hex(7) mark the types REG_SZ,
    // REG_EXPAND_SZ and REG_MULTI_SZ.
    for (const char* line : {"@=\"\"", "\"nothing\"=hex(1):", "\"no path\"=hex(2):", "\"no list\"=hex(7):"}) {
        // The line ends on both sides force a match of the whole line, so hex(1): followed by any
        // byte would fail.
        EXPECT_NE(text.find("\n" + std::string(line) + "\n"), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(RegCommand, ExportTakesYOnlyAfterTheFileName) {
    Set(u"E", u"a", RegType::Sz, Wide("1\0"sv));
    // Both wrong places for /y: between key and file, and before the key.
    for (const auto& command : {std::vector<std::string>{"export", "HKLM\\E", "/y", "out.reg"},
                                std::vector<std::string>{"export", "/y", "HKLM\\E", "out.reg"}}) {
        const Result result = Reg(command);
        // The second word tells the two command lines apart in a failure message: the key in one,
        // /y in the other.
        EXPECT_EQ(result.status, 1) << command[1];
        EXPECT_NE(result.err.find("ERROR: Invalid syntax"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(device->root() / "out.reg"));
    }
    // Gives the accepted /y a file to replace; input is empty, so the command must manage without
    // an answer.
    WriteFile(device->root() / "out.reg", "old");
    EXPECT_EQ(Reg({"export", "HKLM\\E", "out.reg", "/y"}).status, 0);
    EXPECT_NE(ExportedText(device->root() / "out.reg").find("\"a\"=\"1\"\n"), std::string::npos);
}

}  // namespace
