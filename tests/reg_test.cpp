// reg.exe run as a user runs it, on a temporary device, and the install step that gives
// a new device its first registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/device.h"
#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using vorlane_test::ReadFile;
using vorlane_test::RunShell;
using vorlane_test::ShellQuoted;
using vorlane_test::WriteFile;
using vorlane_test::TempDevice;

// The tests look for this text in stderr, where the tool reports a missing key and a missing value
// in the same words.
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";


// What one run of the tool left behind: the status RunShell gave, and the raw bytes written to
// stdout and stderr.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so each test starts on its own device.
// Within a test, one Reg call sees the work of an earlier one only through the files on that
// device, since every call is a separate process.
class RegTool : public ::testing::Test {
protected:
    // Runs the built reg.exe on this test's device with `input` as its standard input.
    Result Reg(const std::vector<std::string>& arguments, const std::string& input = "") const {
        // The input is written on every call, even when empty, so a question the test did not
        // expect meets end of input instead of waiting for a terminal.
        WriteFile(device_.root() / "stdin", input);
        // The change of directory makes relative names such as saved.reg land where File() looks
        // for them. The variable is set as a prefix of the command, so it holds for this one run
        // and does not leak into the test process.
        std::string command = "cd " + ShellQuoted(device_.root().string()) + " && VORLANE_DEVICE_ROOT=" +
                              ShellQuoted(device_.root().string()) + " " +
                              ShellQuoted((vorlane_test::BuildPrograms() / "reg.exe").string());
        // Each argument is quoted on its own, so spaces, quotes, backslashes and the ? of a help
        // switch reach the tool as typed.
        for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
        // These names are relative to the device root as well, so a test must not use stdin,
        // stdout or stderr as names for its own files. Each run truncates the two output files, so
        // no text of an earlier run is left in them.
        command += " <stdin >stdout 2>stderr";
        const int status = RunShell(command);
        // The files are read only after RunShell has returned, when the tool has finished writing
        // them.
        return {status, ReadFile(device_.root() / "stdout"), ReadFile(device_.root() / "stderr")};
    }

    // What the registry holds below the key, as an export writes it (UTF-16LE after its
    // mark, CRLF), as UTF-8 with LF line ends.
    std::string Exported(const std::string& key) const {
        // A second call in the same test finds snapshot.reg already there. Standard input is empty
        // here, so /y is needed to replace the file without an answer.
        const Result result = Reg({"export", key, "snapshot.reg", "/y"});
        // EXPECT is used and not ASSERT, because a fatal assertion returns from the function
        // without a value and so compiles only in functions that return void.
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string file = ReadFile(device_.root() / "snapshot.reg");
        EXPECT_EQ(file.rfind("\xFF\xFE", 0), 0u);
        std::u16string text;
        // Starts after the two bytes of the mark and joins each pair with the low byte first: 41
        // 00 becomes 0x0041. The casts to unsigned char matter where char is signed, since a byte
        // such as 0xFF would otherwise widen to a negative number and set all the upper bits.
        for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<unsigned char>(file[i]) |
                                          static_cast<unsigned char>(file[i + 1]) << 8);
        }
        std::string lines;
        // The text is converted as a whole, so that both halves of a surrogate pair are seen
        // together. Dropping every CR lets the tests write their expected lines with a plain \n.
        for (const char c : platform::linux_host::ToUtf8(text)) {
            if (c != '\r') lines += c;
        }
        return lines;
    }

    fs::path File(const std::string& name) const { return device_.root() / name; }
    // Several tests check that this file does not exist, as proof that a command wrote nothing at
    // all.
    fs::path Registry() const { return device_.windows() / "registry.db"; }

    TempDevice device_;
};

// --- add, query, delete ---------------------------------------------------------------

TEST_F(RegTool, AddQueryAndDeleteAValue) {
    const std::string key = "HKLM\\SOFTWARE\\Apps\\Vorlane\\Settings";
    EXPECT_EQ(Reg({"add", key, "/v", "Time", "/d", "15", "/f"}).status, 0);

    // The key is given by its long root name in lower case and the value in upper case, so this
    // passes only if lookup ignores case. The output shows the name as typed in the query, TIME,
    // not as stored, Time.
    Result query = Reg({"query", "hkey_local_machine\\software\\apps\\vorlane\\settings", "/v", "TIME"});
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_NE(query.out.find("    TIME    REG_SZ    15\n"), std::string::npos) << query.out;

    EXPECT_EQ(Reg({"delete", key, "/v", "Time", "/f"}).status, 0);
    query = Reg({"query", key, "/v", "Time"});
    EXPECT_EQ(query.status, 1);
    EXPECT_NE(query.err.find(kNotFound), std::string::npos) << query.err;
    EXPECT_EQ(Reg({"query", key}).status, 0);  // the key stays
}

TEST_F(RegTool, QueryShowsValuesThenSubkeys) {
    ASSERT_EQ(Reg({"add", "HKLM\\Top", "/v", "a", "/d", "Привет"}).status, 0);
    ASSERT_EQ(Reg({"add", "HKLM\\Top", "/ve", "/d", "default"}).status, 0);
    ASSERT_EQ(Reg({"add", "HKLM\\Top\\Sub\\Deeper", "/v", "b", "/d", "x"}).status, 0);

    // Values come in the order they were added, so the default value follows a. Only the direct
    // subkey Sub is listed, which exists because adding Sub\Deeper creates the keys on the way.
    EXPECT_EQ(Reg({"query", "HKLM\\Top"}).out,
              "\nHKEY_LOCAL_MACHINE\\Top\n"
              "    a    REG_SZ    Привет\n"
              "    (Default)    REG_SZ    default\n"
              "\nHKEY_LOCAL_MACHINE\\Top\\Sub\n");
    // With /s each key below gets its own block, even Sub, which has no values. The whole output
    // is compared, so the blank lines count: here the listing ends in values and closes with one,
    // while the plain query above ends in a subkey and does not.
    EXPECT_EQ(Reg({"query", "HKLM\\Top", "/s"}).out,
              "\nHKEY_LOCAL_MACHINE\\Top\n"
              "    a    REG_SZ    Привет\n"
              "    (Default)    REG_SZ    default\n"
              "\nHKEY_LOCAL_MACHINE\\Top\\Sub\n"
              "\nHKEY_LOCAL_MACHINE\\Top\\Sub\\Deeper\n"
              "    b    REG_SZ    x\n\n");
}

// One way to add a value and how query shows it. The label is both the value's name and the test's
// name, so it must be unique and made of letters, digits or underscores, as GoogleTest requires.
struct TypeRow {
    const char* label;
    std::vector<std::string> switches;
    // Begins at the type and ends with the line end, so extra data after the expected text fails
    // the match.
    std::string shown;
};

// The fixture supplies Reg and the device, the interface supplies GetParam. A class of its own is
// needed because TEST_P and TEST_F tests cannot share one suite name.
class RegTypes : public RegTool, public ::testing::WithParamInterface<TypeRow> {};

TEST_P(RegTypes, DataIsStoredAndShownByType) {
    // No /f is needed: the device is new, so there is no value to overwrite and no question to
    // answer.
    std::vector<std::string> add = {"add", "HKLM\\Types", "/v", GetParam().label};
    add.insert(add.end(), GetParam().switches.begin(), GetParam().switches.end());
    const Result added = Reg(add);
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_NE(Reg({"query", "HKLM\\Types", "/v", GetParam().label}).out.find(GetParam().shown), std::string::npos);
}

// The rows cover defaults and conversions. Without switches the value is a REG_SZ with empty data,
// and type names are accepted in lower case. 4294967295 is the largest DWORD and shows as
// 0xffffffff, while binary data shows in upper case. A REG_MULTI_SZ is split at the two characters
// \0 unless /s names another separator, so a#b#c with # shows as a\0b\0c.
INSTANTIATE_TEST_SUITE_P(
    Add, RegTypes,
    ::testing::Values(TypeRow{"text", {"/d", "a \"b\" \\c"}, "REG_SZ    a \"b\" \\c\n"},
                      TypeRow{"empty", {}, "REG_SZ    \n"},
                      TypeRow{"expand", {"/t", "reg_expand_sz", "/d", "%HOME%"}, "REG_EXPAND_SZ    %HOME%\n"},
                      TypeRow{"decimal", {"/t", "REG_DWORD", "/d", "4294967295"}, "REG_DWORD    0xffffffff\n"},
                      TypeRow{"hex", {"/t", "REG_DWORD", "/d", "0x1F"}, "REG_DWORD    0x1f\n"},
                      TypeRow{"binary", {"/t", "REG_BINARY", "/d", "00ff7A"}, "REG_BINARY    00FF7A\n"},
                      TypeRow{"none", {"/t", "REG_NONE"}, "REG_NONE    0000\n"},
                      TypeRow{"multi", {"/t", "REG_MULTI_SZ", "/d", "a\\0b"}, "REG_MULTI_SZ    a\\0b\n"},
                      TypeRow{"separator", {"/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#b#c"},
                              "REG_MULTI_SZ    a\\0b\\0c\n"}),
    [](const auto& test) { return std::string(test.param.label); });

// --- questions ------------------------------------------------------------------------

struct AnswerRow {
    const char* label;
    // Fed to the tool as its whole standard input; an empty string means end of input at the
    // question.
    std::string answer;
    // Whether the answer counts as consent, so that the command is carried out and exits with 0.
    bool done;
};

class RegAnswers : public RegTool, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(RegAnswers, OverwriteAsksFirst) {
    ASSERT_EQ(Reg({"add", "HKLM\\Ask", "/v", "Time", "/d", "15"}).status, 0);
    // The name differs from the stored one only in case, so it must meet the existing value and
    // raise the question. The question repeats the name as typed.
    const Result result = Reg({"add", "HKLM\\Ask", "/v", "time", "/d", "99"}, GetParam().answer);
    EXPECT_NE(result.out.find("Value time exists, overwrite (Yes/No)?"), std::string::npos) << result.out;
    EXPECT_EQ(result.status, GetParam().done ? 0 : 1);
    // A refusal has to leave the old data in place, not just return 1, so the value is read back
    // either way.
    const std::string expected = GetParam().done ? "REG_SZ    99\n" : "REG_SZ    15\n";
    EXPECT_NE(Reg({"query", "HKLM\\Ask", "/v", "Time"}).out.find(expected), std::string::npos);
}

TEST_P(RegAnswers, DeleteAsksFirst) {
    ASSERT_EQ(Reg({"add", "HKLM\\Ask\\Sub", "/v", "Time", "/d", "15"}).status, 0);
    Result result = Reg({"delete", "HKLM\\Ask\\Sub", "/v", "Time"}, GetParam().answer);
    EXPECT_NE(result.out.find("Delete the registry value Time (Yes/No)?"), std::string::npos) << result.out;
    EXPECT_EQ(result.status, GetParam().done ? 0 : 1);
    // A query for a deleted value exits with 1, so the expected status is the reverse of the one
    // for the delete itself.
    EXPECT_EQ(Reg({"query", "HKLM\\Ask\\Sub", "/v", "Time"}).status, GetParam().done ? 1 : 0);

    // Whatever the first answer did to the value, Sub exists after this line, so the question
    // about the key starts from the same keys in every row.
    ASSERT_EQ(Reg({"add", "HKLM\\Ask\\Sub", "/f"}).status, 0);
    result = Reg({"delete", "HKLM\\Ask"}, GetParam().answer);
    EXPECT_NE(result.out.find("Permanently delete the registry key HKEY_LOCAL_MACHINE\\Ask (Yes/No)?"),
              std::string::npos)
        << result.out;
    // Sub is queried, not Ask, to show that deleting a key takes its subkeys along and that a
    // refusal keeps them.
    EXPECT_EQ(Reg({"query", "HKLM\\Ask\\Sub"}).status, GetParam().done ? 1 : 0);
}

// Consent is yes or y, with case and surrounding spaces ignored, as in " Y ". Any other word here,
// such as sure, counts as no, and so does end of input, which keeps an unattended run from
// destroying data.
INSTANTIATE_TEST_SUITE_P(Confirm, RegAnswers,
                         ::testing::Values(AnswerRow{"Yes", "yes\n", true}, AnswerRow{"Y", " Y \n", true},
                                           AnswerRow{"No", "no\n", false}, AnswerRow{"Other", "sure\n", false},
                                           AnswerRow{"EndOfInput", "", false}),
                         [](const auto& test) { return std::string(test.param.label); });

// --- missing keys and values ----------------------------------------------------------

TEST_F(RegTool, MissingKeysAndValuesFailWithAMessage) {
    ASSERT_EQ(Reg({"add", "HKLM\\Here", "/v", "a", "/d", "1"}).status, 0);
    // Every command has at least two words, which the failure message below relies on when it
    // prints the first two.
    const std::vector<std::vector<std::string>> commands = {
        {"query", "HKLM\\Nowhere"},
        {"query", "HKLM\\Here", "/v", "b"},
        {"delete", "HKLM\\Nowhere", "/f"},
        {"delete", "HKLM\\Here", "/v", "b", "/f"},
        {"export", "HKLM\\Nowhere", "out.reg"},
    };
    for (const auto& command : commands) {
        const Result result = Reg(command);
        EXPECT_EQ(result.status, 1) << command[0] << " " << command[1];
        EXPECT_NE(result.err.find(kNotFound), std::string::npos) << result.err;
    }
    // A failed export must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(File("out.reg")));
}

TEST_F(RegTool, QueryOnANewDeviceCreatesNoRegistry) {
    EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\Apps\\Vorlane\\Settings", "/v", "Time"}).status, 1);
    // Reading must not create the database as a side effect of opening it.
    EXPECT_FALSE(fs::exists(Registry()));
}

TEST_F(RegTool, TheRootKeyIsNotDeleted) {
    ASSERT_EQ(Reg({"add", "HKLM\\Kept"}).status, 0);
    // Even /f does not allow this. The key added before is the witness that nothing below the root
    // was removed.
    EXPECT_EQ(Reg({"delete", "HKLM", "/f"}).status, 1);
    EXPECT_EQ(Reg({"query", "HKLM\\Kept"}).status, 0);
}

// --- malformed commands ---------------------------------------------------------------

struct CommandRow {
    const char* label;
    std::vector<std::string> command;
};

class RegMalformedCommand : public RegTool, public ::testing::WithParamInterface<CommandRow> {};

TEST_P(RegMalformedCommand, FailsAndChangesNothing) {
    const Result result = Reg(GetParam().command);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("ERROR: Invalid syntax"), std::string::npos) << result.err;
    // The device is new, so a registry file here would mean that the tool opened it for writing
    // before it had checked the whole command.
    EXPECT_FALSE(fs::exists(Registry()));
}

// Some rows sit right at a limit: 4294967296 is 2^32, one more than the largest DWORD accepted
// above, and HKLMX catches a root that is matched only by its first letters. The Nothing row runs
// the tool with no arguments at all, which is an error and not a request for help.
INSTANTIATE_TEST_SUITE_P(
    Commands, RegMalformedCommand,
    ::testing::Values(CommandRow{"Nothing", {}}, CommandRow{"UnknownOperation", {"frobnicate", "HKLM\\X"}},
                      CommandRow{"NoKey", {"add"}}, CommandRow{"OtherRoot", {"add", "HKCU\\X"}},
                      CommandRow{"UnknownRoot", {"add", "HKLMX\\X"}},
                      CommandRow{"NoValueName", {"add", "HKLM\\X", "/v"}},
                      CommandRow{"NamedAndUnnamed", {"add", "HKLM\\X", "/v", "a", "/ve"}},
                      CommandRow{"TwoNames", {"add", "HKLM\\X", "/v", "a", "/v", "b"}},
                      CommandRow{"UnknownType", {"add", "HKLM\\X", "/v", "a", "/t", "REG_FOO"}},
                      CommandRow{"DwordNotANumber", {"add", "HKLM\\X", "/v", "a", "/t", "REG_DWORD", "/d", "12x"}},
                      CommandRow{"DwordTooLarge", {"add", "HKLM\\X", "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"}},
                      CommandRow{"BinaryNotHex", {"add", "HKLM\\X", "/v", "a", "/t", "REG_BINARY", "/d", "abz"}},
                      CommandRow{"SeparatorWithoutMultiSz", {"add", "HKLM\\X", "/v", "a", "/s", "#", "/d", "a#b"}},
                      CommandRow{"TwoKeys", {"add", "HKLM\\X", "HKLM\\Y"}},
                      CommandRow{"OneValueAndAll", {"delete", "HKLM\\X", "/v", "a", "/va"}},
                      CommandRow{"ExportWithoutFile", {"export", "HKLM\\X"}},
                      CommandRow{"ImportWithoutFile", {"import"}},
                      CommandRow{"UnknownSwitch", {"query", "HKLM\\X", "/x"}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(RegTool, HelpPrintsUsage) {
    Result result = Reg({"/?"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("REG Operation [Parameter List]"), std::string::npos);
    // The mixed case of the names checks that operations are recognised in either case.
    for (const char* operation : {"query", "ADD", "delete", "export", "import"}) {
        result = Reg({operation, "/?"});
        EXPECT_EQ(result.status, 0) << operation;
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        EXPECT_EQ(result.out.rfind("REG ", 0), 0u) << result.out;
    }
}

// --- export and import ----------------------------------------------------------------

TEST_F(RegTool, ExportThenImportGivesBackTheSameRegistry) {
    // The values below are picked for what is hard to write and read back: quotes and backslashes
    // in names and data, text outside ASCII, a default value, a DWORD with its top bit set, long
    // binary data, a list, and a key without values.
    const std::string key = "HKLM\\SOFTWARE\\Apps\\Vorlane";
    ASSERT_EQ(Reg({"add", key + "\\Settings", "/v", "Time", "/d", "15"}).status, 0);
    ASSERT_EQ(Reg({"add", key + "\\Exept", "/v", "Путь \"к\" файлу", "/d", "C:\\Папка\\\"x\"\\"}).status, 0);
    ASSERT_EQ(Reg({"add", key + "\\Exept", "/ve", "/d", "Ελληνικά"}).status, 0);
    ASSERT_EQ(Reg({"add", key + "\\Exept", "/v", "flags", "/t", "REG_DWORD", "/d", "0x8000000F"}).status, 0);
    // 200 hex digits make 100 bytes of ee, long enough to make the export wrap the line.
    ASSERT_EQ(Reg({"add", key + "\\Exept", "/v", "blob", "/t", "REG_BINARY", "/d", std::string(200, 'e')}).status, 0);
    ASSERT_EQ(Reg({"add", key + "\\Exept", "/v", "list", "/t", "REG_MULTI_SZ", "/d", "один\\0два"}).status, 0);
    ASSERT_EQ(Reg({"add", key + "\\Empty\\Deeper"}).status, 0);
    const std::string before = Exported(key);
    EXPECT_NE(before.find("\"Путь \\\"к\\\" файлу\"=\"C:\\\\Папка\\\\\\\"x\\\"\\\\\"\n"), std::string::npos)
        << before;
    EXPECT_NE(before.find("@=\"Ελληνικά\"\n"), std::string::npos);
    EXPECT_NE(before.find("\"flags\"=dword:8000000f\n"), std::string::npos);
    EXPECT_NE(before.find(",\\\n  ee,"), std::string::npos);  // long hex data goes on in the next line

    ASSERT_EQ(Reg({"export", key, "saved.reg"}).status, 0);
    ASSERT_EQ(Reg({"delete", key, "/f"}).status, 0);
    // Proves that the key is really gone, so what is found after the import can come only from the
    // file.
    ASSERT_EQ(Reg({"query", key}).status, 1);
    const Result imported = Reg({"import", "saved.reg"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // Comparing whole exports also covers the order of keys and values, and any data the searches
    // above do not look at.
    EXPECT_EQ(Exported(key), before);
    EXPECT_EQ(Reg({"query", key + "\\Empty\\Deeper"}).status, 0);
}

TEST_F(RegTool, ExportAsksBeforeReplacingAFile) {
    ASSERT_EQ(Reg({"add", "HKLM\\E", "/v", "a", "/d", "1"}).status, 0);
    WriteFile(File("old.reg"), "keep me");
    EXPECT_EQ(Reg({"export", "HKLM\\E", "old.reg"}, "no\n").status, 1);
    EXPECT_EQ(ReadFile(File("old.reg")), "keep me");
    EXPECT_EQ(Reg({"export", "HKLM\\E", "old.reg"}, "yes\n").status, 0);
    // The length 8 is given because the text holds zero bytes, at which a plain C string would
    // end: FF FE, then W, i and n with a zero after each.
    EXPECT_EQ(ReadFile(File("old.reg")).rfind(std::string("\xFF\xFEW\0i\0n\0", 8), 0), 0u);
}

TEST_F(RegTool, ImportDeletesKeysAndValuesAndReadsEveryForm) {
    ASSERT_EQ(Reg({"add", "HKLM\\Old\\Below", "/v", "x", "/d", "1"}).status, 0);
    ASSERT_EQ(Reg({"add", "HKLM\\Keep", "/v", "gone", "/d", "1"}).status, 0);
    ASSERT_EQ(Reg({"add", "HKLM\\Keep", "/v", "stays", "/d", "1"}).status, 0);
    // A UTF-8 byte-order mark, CRLF line ends, comments, spacing and continued hex data.
    WriteFile(File("in.reg"),
              "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
              "\r\n"
              "; a comment\r\n"
              "[-HKEY_LOCAL_MACHINE\\Old]\r\n"
              "[-HKLM\\NotThere]\r\n"
              "[hklm\\Keep]\r\n"
              "\"gone\"=-\r\n"
              "\"Nothing\"=-\r\n"
              "  \"spaced\" = \"s\"  \r\n"
              "\"bytes\"=hex:01,02,\\\r\n"
              "    03,ff\r\n"
              "\"typed\"=hex(b):01,00,00,00,00,00,00,00\r\n"
              "\"sz\"=hex(1):41,00,00,00\r\n");
    // Deleting a key or value that does not exist, as the file does with NotThere and Nothing, is
    // no error, so the import still exits with 0.
    const Result result = Reg({"import", "in.reg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Reg({"query", "HKLM\\Old"}).status, 1);
    EXPECT_EQ(Reg({"query", "HKLM\\Keep", "/v", "gone"}).status, 1);
    // The value that was kept comes first, then the new ones in file order. The continued line
    // joins into 01 02 03 FF. The number in brackets is the type in hex: b is 11, REG_QWORD, shown
    // as raw bytes, and 1 is REG_SZ, whose bytes 41 00 00 00 are a UTF-16LE A and its terminating
    // zero.
    EXPECT_EQ(Reg({"query", "HKLM\\Keep"}).out,
              "\nHKEY_LOCAL_MACHINE\\Keep\n"
              "    stays    REG_SZ    1\n"
              "    spaced    REG_SZ    s\n"
              "    bytes    REG_BINARY    010203FF\n"
              "    typed    REG_QWORD    0100000000000000\n"
              "    sz    REG_SZ    A\n\n");
}

TEST_F(RegTool, ImportReadsUtf16Files) {
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\Wide]\r\n\"Имя\"=\"Значение\"\r\n";
    // Written out low byte first below, this character becomes the bytes FF FE, the mark of
    // UTF-16LE.
    std::u16string wide = u"\uFEFF";
    // Every character of this text is in the Basic Multilingual Plane.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            wide += static_cast<char16_t>(c);
            i += 1;
        } else {
            // Joins the five low bits of the first byte with the six of the second: И is D0 98,
            // which gives 0x10 << 6 | 0x18 = 0x418. Only one-byte and two-byte sequences are
            // decoded, so text added to this test must stay below U+0800.
            wide += static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            i += 2;
        }
    }
    std::string bytes;
    for (const char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    WriteFile(File("wide.reg"), bytes);
    ASSERT_EQ(Reg({"import", "wide.reg"}).status, 0);
    // The value is stored as Имя and asked for as имя, so ignoring case has to work beyond ASCII.
    EXPECT_NE(Reg({"query", "HKLM\\Wide", "/v", "имя"}).out.find("REG_SZ    Значение\n"), std::string::npos);
}

struct BadFileRow {
    const char* label;
    std::string text;  // after a first section that would create HKLM\Before
    std::size_t line;
};

class RegMalformedFile : public RegTool, public ::testing::WithParamInterface<BadFileRow> {};

TEST_P(RegMalformedFile, IsRefusedWithItsLineAndChangesNothing) {
    ASSERT_EQ(Reg({"add", "HKLM\\Present", "/v", "v", "/d", "1"}).status, 0);
    const std::string header = GetParam().line == 1 ? "" : "Windows Registry Editor Version 5.00\n\n";
    // The valid lines come first on purpose: they delete Present and create Before. An import that
    // applied each line as it read it would have done both by the time it reached the bad one.
    WriteFile(File("bad.reg"), header + "[-HKLM\\Present]\n[HKLM\\Before]\n\"a\"=\"1\"\n" + GetParam().text);
    const Result result = Reg({"import", "bad.reg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("bad.reg:" + std::to_string(GetParam().line) + ":"), std::string::npos) << result.err;
    EXPECT_EQ(Reg({"query", "HKLM\\Before"}).status, 1);
    EXPECT_EQ(Reg({"query", "HKLM\\Present", "/v", "v"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegMalformedFile,
    ::testing::Values(BadFileRow{"NoHeader", "", 1}, BadFileRow{"Junk", "junk\n", 6},
                      BadFileRow{"UnclosedKey", "[HKLM\\X\n", 6},
                      BadFileRow{"OtherRoot", "[HKEY_CURRENT_USER\\X]\n", 6},
                      BadFileRow{"DeleteRoot", "[-HKEY_LOCAL_MACHINE]\n", 6},
                      BadFileRow{"UnknownEscape", "\"a\\n\"=\"1\"\n", 6},
                      BadFileRow{"UnclosedText", "\"a\"=\"1\n", 6}, BadFileRow{"NoEquals", "\"a\" \"1\"\n", 6},
                      BadFileRow{"TrailingText", "\"a\"=\"1\" x\n", 6},
                      BadFileRow{"BadDword", "\"a\"=dword:1234567890\n", 6},
                      BadFileRow{"BadHex", "\"a\"=hex:01,2g\n", 6},
                      BadFileRow{"HexWithoutCommas", "\"a\"=hex:01 02\n", 6},
                      BadFileRow{"BadContinuation", "\"a\"=hex:01,\\\n  zz\n", 7},
                      BadFileRow{"UnknownData", "\"a\"=text\n", 6},
                      BadFileRow{"ValueOfADeletedKey", "[-HKLM\\Y]\n\"a\"=\"1\"\n", 7}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(RegTool, AValueBeforeAnyKeyIsRefused) {
    WriteFile(File("bad.reg"), "Windows Registry Editor Version 5.00\n\n\"a\"=\"1\"\n");
    const Result result = Reg({"import", "bad.reg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("bad.reg:3:"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(Registry()));
}

TEST_F(RegTool, AMissingImportFileIsReported) {
    const Result result = Reg({"import", "absent.reg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("absent.reg"), std::string::npos) << result.err;
}

// --- the install step -----------------------------------------------------------------

TEST(RegInstall, ANewDeviceGetsTheStoreKeysAndALaterInstallKeepsThem) {
    const TempDevice device;
    const fs::path log = device.root() / "install.log";
    // The device root is the install prefix. The output of cmake goes to a log, which is printed
    // only if the step fails.
    const std::string install = "cmake --install " + ShellQuoted(VORLANE_BUILD_DEVICE) + " --prefix " +
                                ShellQuoted(device.root().string()) + " >" + ShellQuoted(log.string()) + " 2>&1";
    ASSERT_EQ(RunShell(install), 0) << ReadFile(log);

    // The installed reg.exe finds its device from its own path.
    const std::string reg = "env -u VORLANE_DEVICE_ROOT " + ShellQuoted((device.windows() / "reg.exe").string());
    const fs::path out = device.root() / "out";
    // Arguments go to the shell as they are, so callers put keys in single quotes to keep the
    // backslashes. Both output streams share one file, which each run overwrites, so it must be
    // read before the next run.
    const auto run = [&](const std::string& arguments) {
        return RunShell(reg + " " + arguments + " >" + ShellQuoted(out.string()) + " 2>&1");
    };
    ASSERT_EQ(run("query 'HKLM\\SOFTWARE\\Apps\\Vorlane\\Settings' /v Time"), 0) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find("    Time    REG_SZ    15\n"), std::string::npos) << ReadFile(out);
    for (const char* key : {"Memory_Watch", "Exept", "ExeptBack"}) {
        EXPECT_EQ(run(std::string("query 'HKLM\\SOFTWARE\\Apps\\Vorlane\\") + key + "'"), 0) << key;
    }
    // The mask leaves only the permission bits, which must be exactly 0600: the owner may read and
    // write, and nobody else has access.
    EXPECT_EQ(fs::status(device.windows() / "registry.db").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // 120 differs from the 15 that a first install writes, so a second install that wrote its
    // defaults again would show. The value already exists, so /f is needed to skip the question.
    ASSERT_EQ(run("add 'HKLM\\SOFTWARE\\Apps\\Vorlane\\Settings' /v Time /d 120 /f"), 0);
    ASSERT_EQ(RunShell(install), 0) << ReadFile(log);
    ASSERT_EQ(run("query 'HKLM\\SOFTWARE\\Apps\\Vorlane\\Settings' /v Time"), 0);
    EXPECT_NE(ReadFile(out).find("    Time    REG_SZ    120\n"), std::string::npos) << ReadFile(out);
}

}  // namespace
