// The registry database on Linux, with real files and real processes. Each test uses keys
// of its own below "RegistryTest", since all tests of this binary share one device root.
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "platform/linux/device.h"
#include "platform/linux/registry_file.h"
#include "platform/linux/unique_fd.h"
#include "platform/text.h"
#include "tests/support/temp_folder.h"

// POSIX leaves the declaration of this variable to the program. Helper walks it to hand the child
// a copy of the environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::RegType;
using platform::SzBytes;
using platform::linux_host::FromUtf8;
using platform::linux_host::RegistryFile;
using platform::linux_host::ToUtf8;
using platform::linux_host::UniqueFd;

// Takes ints because a literal does not convert to std::byte on its own. The cast keeps the low
// eight bits, so 0xFF becomes one byte.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (const int v : values) bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

// Creates the key and its missing parents, stores the text as REG_SZ and flushes. The && chain
// stops at the first step that fails, so true means the value was flushed as well; HelperWrite
// relies on this when it reports a number.
bool SetText(std::u16string_view subkey, std::u16string_view name, std::u16string_view text) {
    const auto key = platform::RegCreateKey(subkey);
    return key && platform::RegSetValue(*key, name, RegType::Sz, SzBytes(text)) &&
           platform::RegFlushKey(*key);
}

// A missing key, a missing value and a failed call all give nullopt, so a test that needs to tell
// them apart has to ask RegLastError. The type of the value is not looked at. An empty text is a
// result and differs from nullopt.
std::optional<std::u16string> Text(std::u16string_view subkey, std::u16string_view name) {
    const auto key = platform::RegOpenKey(subkey);
    if (!key) return std::nullopt;
    const auto value = platform::RegQueryValue(*key, name);
    if (!value) return std::nullopt;
    return platform::SzText(value->data);
}

// Unset and empty come out the same, so a setting such as HELPER_HOLD counts as given only when it
// has at least one character.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// Writes straight to the descriptor, with no stdio buffer between. A line is in the pipe when this
// returns, so it still reaches the parent when the helper is killed right afterwards.
void WriteOut(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// --- The helper: this binary started again with VORLANE_REGISTRY_TEST_HELPER set runs one
// registry job in a process of its own, before any test, and exits.

// Writes values <prefix>1..<prefix>N into the key, printing each number once the value is
// flushed; with HOLD set it then waits for its standard input to close.
int HelperWrite() {
    const std::u16string key = FromUtf8(Env("HELPER_KEY"));
    const std::u16string prefix = FromUtf8(Env("HELPER_PREFIX"));
    // atol gives 0 for a missing or unreadable count; the loop then writes nothing and the helper
    // still exits with 0.
    const long count = std::atol(Env("HELPER_COUNT").c_str());
    for (long i = 1; i <= count; ++i) {
        const std::u16string n = FromUtf8(std::to_string(i));
        // With prefix "v" and i = 3 this stores "value 3" under the name "v3", and the line "3"
        // follows. A failure returns before the line is printed, so the last number the parent
        // reads is also how many values were flushed.
        if (!SetText(key, prefix + n, u"value " + n)) return 1;
        WriteOut(std::to_string(i));
    }
    if (!Env("HELPER_HOLD").empty()) {
        char byte = 0;
        // read() returns 0 once the parent has closed its end of the pipe, and bytes that arrive
        // before that are dropped. Until then the process stays alive with its registry connection
        // open, which is what the tests of file modes and of the log need.
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    return 0;
}

// Prints the text of one value; exits 1 when it is absent, 2 when the key is.
int HelperRead() {
    const auto key = platform::RegOpenKey(FromUtf8(Env("HELPER_KEY")));
    if (!key) return 2;
    const auto value = platform::RegQueryValue(*key, FromUtf8(Env("HELPER_NAME")));
    if (!value) return 1;
    WriteOut(ToUtf8(platform::SzText(value->data)));
    return 0;
}

// The initialiser runs before main, so a process with the job variable set never gets to the test
// runner. In the ordinary test process the lambda returns false and nothing else happens. An
// unknown job exits with 3, a status that neither HelperWrite nor HelperRead returns.
[[maybe_unused]] const bool helperRan = [] {
    const std::string job = Env("VORLANE_REGISTRY_TEST_HELPER");
    if (job.empty()) return false;
    // Ends as programs end, through exit().
    std::exit(job == "write" ? HelperWrite() : job == "read" ? HelperRead() : 3);
}();

// A helper process with pipes to its standard input and output.
class Helper {
public:
    // Builds the environment, makes the two pipes and spawns this same binary. Settings go through
    // the environment rather than arguments because the helper does its job before main could read
    // any arguments. The constructor does not wait: the child runs beside the test until Wait or
    // the destructor.
    Helper(const std::string& job, const std::map<std::string, std::string>& settings,
           mode_t umask = 022) {
        // A map keeps one entry for each name, so the assignments below replace an inherited value
        // instead of adding a second one. A setting the test leaves out keeps the value this
        // process has.
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            // Splits at the first '=' only, so a value may contain more of them: "A=b=c" gives the
            // name "A" and the value "b=c".
            env.emplace(text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
        }
        env["VORLANE_REGISTRY_TEST_HELPER"] = job;
        for (const auto& [name, value] : settings) env[name] = value;
        std::vector<std::string> lines;
        for (const auto& [name, value] : env) lines.push_back(name + "=" + value);
        std::vector<char*> envp;
        // The pointers are taken only after lines is complete. Growing the vector moves its
        // strings, and a short string keeps its characters inside itself, so earlier pointers
        // would dangle. The vector must also live until posix_spawn has returned.
        for (auto& line : lines) envp.push_back(line.data());
        envp.push_back(nullptr);

        int input[2];
        int output[2];
        // Close-on-exec keeps the parent's pipe ends out of this child and of helpers started
        // later. A child holding a copy of the write end of its own input would never see that
        // input end, and CloseInput would have no effect.
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        // The parent keeps the write end of the input and the read end of the output. The other
        // two ends are closed after the spawn; if the parent kept output[1] open, ReadLine would
        // wait forever instead of reporting the end.
        input_ = UniqueFd(input[1]);
        output_ = UniqueFd(output[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copy, so descriptors 0 and 1 stay open in the new
        // program while the originals close.
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // The link names the running binary itself, whatever argv[0] or the working directory is.
        std::string self = fs::read_symlink("/proc/self/exe").string();
        char* argv[] = {self.data(), nullptr};
        // posix_spawn has no attribute for the umask, so it is changed for the whole process, just
        // around the call, and put back at once.
        const mode_t previous = ::umask(umask);  // the child's umask is the one at its spawn
        EXPECT_EQ(posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        ::umask(previous);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
    }

    // Covers a test that returns early through an ASSERT: the helper is killed and then reaped, so
    // that neither a running process nor a zombie is left. After an explicit Wait, pid_ is 0 and
    // nothing is sent, since the system may have given that process id to another process.
    ~Helper() {
        if (pid_ > 0) {
            Kill();
            Wait();
        }
    }

    // A copy would kill and reap the same child a second time.
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // The next line of output; none at its end.
    std::optional<std::string> ReadLine() {
        // Reads one byte at a time, so nothing after the newline is taken from the pipe and lost
        // to the next call. A last piece without a newline is dropped and counts as the end.
        std::string line;
        char c = 0;
        while (::read(output_.get(), &c, 1) == 1) {
            if (c == '\n') return line;
            line.push_back(c);
        }
        return std::nullopt;
    }

    // Assigning an empty UniqueFd closes the write end, which ends the wait of a helper started
    // with HELPER_HOLD.
    void CloseInput() { input_ = UniqueFd(); }
    // Only sends the signal; Wait must follow to collect the status. The order matters, because
    // Wait sets pid_ to 0 and kill() takes 0 to mean the caller's whole process group.
    void Kill() const { ::kill(pid_, SIGKILL); }

    // The exit status, or 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        // A helper that returns 2 gives 2. One ended by SIGKILL, which is signal 9, gives 128 + 9
        // = 137, so the two kinds of end do not mix for the statuses the helper uses.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = 0;
    UniqueFd input_;
    UniqueFd output_;
};

// A device root of its own, for what a fresh device does.
class FreshDevice {
public:
    // Makes the folder but no database, so a test can see whether a helper creates the file.
    // Helpers are pointed here through VORLANE_DEVICE_ROOT; registry calls made in the test
    // process itself go to the shared root instead.
    FreshDevice() { fs::create_directory(root_.Path() / "Windows"); }

    std::string root() const { return root_.Path().string(); }
    fs::path file() const { return root_.Path() / "Windows" / "registry.db"; }

private:
    vorlane_test::TempFolder root_{"vorlane-registry"};
};

// --- Names ----------------------------------------------------------------------------

struct CaseRow {
    const char* label;
    // The spelling used first, both as a key name and as a value name, and the one that
    // enumeration must return. The other field holds the same letters with their case swapped.
    std::u16string_view written;
    std::u16string_view asked;
};

class CaseInsensitive : public ::testing::TestWithParam<CaseRow> {};

TEST_P(CaseInsensitive, KeyAndValueNamesMatchInAnyCase) {
    const CaseRow& row = GetParam();
    // The label gives each row a key of its own, so the enumeration further down finds exactly one
    // child. The path ends in a backslash, and opening it in that form works because empty parts
    // are ignored.
    const std::u16string base = u"RegistryTest\\Case\\" + FromUtf8(row.label) + u"\\";
    ASSERT_TRUE(SetText(base + std::u16string(row.written), row.written, u"data"));
    EXPECT_EQ(Text(base + std::u16string(row.asked), row.asked), u"data");

    // A write under the other spelling replaces the value and keeps the first name.
    ASSERT_TRUE(SetText(base + std::u16string(row.asked), row.asked, u"again"));
    const auto key = platform::RegOpenKey(base);
    ASSERT_TRUE(key);
    EXPECT_EQ(platform::RegEnumKeys(*key), std::vector<std::u16string>{std::u16string(row.written)});
    const auto child = platform::RegOpenKey(base + std::u16string(row.written));
    ASSERT_TRUE(child);
    EXPECT_EQ(platform::RegEnumValues(*child), std::vector<std::u16string>{std::u16string(row.written)});
    EXPECT_EQ(Text(base + std::u16string(row.written), row.written), u"again");
}

// The rows include pairs that no single offset between cases would cover. ÿ is U+00FF but its
// capital Ÿ is U+0178, and Ё lies further from ё than Н from н. The Greek row ends in Σ against ς,
// so the capital and both small forms of sigma have to match. The labels become test names and
// must therefore be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Names, CaseInsensitive,
                         ::testing::Values(CaseRow{"Ascii", u"Settings", u"sETTINGS"},
                                           CaseRow{"Latin1", u"ÄrgerÖlÜbelÞÿ", u"äRGERöLüBELþŸ"},
                                           CaseRow{"LatinExtended", u"ŁódźŒ", u"łÓDŹœ"},
                                           CaseRow{"Cyrillic", u"НастройкиЁЇ", u"нАСТРОЙКИёї"},
                                           CaseRow{"Greek", u"ΣοφίαΟΔΟΣ", u"σΟΦΊΑοδος"}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(RegistryNames, DifferentLettersStayDifferent) {
    ASSERT_TRUE(SetText(u"RegistryTest\\Distinct", u"Cafe", u"plain"));
    ASSERT_TRUE(SetText(u"RegistryTest\\Distinct", u"Café", u"accent"));
    ASSERT_TRUE(SetText(u"RegistryTest\\Distinct", u"Straße", u"sharp"));
    EXPECT_EQ(Text(u"RegistryTest\\Distinct", u"cafe"), u"plain");
    EXPECT_EQ(Text(u"RegistryTest\\Distinct", u"CAFÉ"), u"accent");
    // ß is not expanded to "ss" when names are compared, so the two spellings are different names.
    EXPECT_EQ(Text(u"RegistryTest\\Distinct", u"STRASSE"), std::nullopt);
}

// A database of the first schema, whose names were folded over fewer scripts: keys (id,
// parent, name, the stored form of its path) and REG_SZ values (key, stored form, name, text).
void WriteFirstSchema(const fs::path& file, const std::vector<std::tuple<int, int, std::u16string, std::u16string>>& keys,
                      const std::vector<std::tuple<int, std::u16string, std::u16string, std::u16string>>& values) {
    // Goes to SQLite directly, because opening the file through the registry would lay it out in
    // the present schema. The ASSERTs return from this function only, so the calling test goes on
    // after a failure here.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The root is inserted here as id 1 with an empty path, so the keys a caller passes start at
    // id 2 and name 1 as the parent at the top level. The user_version of 1 marks the schema the
    // file has.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
                           " name BLOB NOT NULL, path BLOB NOT NULL UNIQUE);"
                           "CREATE INDEX keys_parent ON keys(parent);"
                           "CREATE TABLE vals(key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
                           " fold BLOB NOT NULL, name BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                           " UNIQUE(key, fold));"
                           "INSERT INTO keys(id, parent, name, path) VALUES(1, NULL, x'', x'');"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto blob = [](sqlite3_stmt* statement, int index, std::u16string_view text) {
        const auto bytes = platform::Utf16LeBytes(text);
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. They belong to a local of
        // this lambda and are gone before the statement is stepped.
        sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    };
    sqlite3_stmt* key = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO keys(id, parent, name, path) VALUES(?1, ?2, ?3, ?4)", -1, &key, nullptr);
    for (const auto& [id, parent, name, path] : keys) {
        sqlite3_bind_int(key, 1, id);
        sqlite3_bind_int(key, 2, parent);
        blob(key, 3, name);
        blob(key, 4, path);
        EXPECT_EQ(sqlite3_step(key), SQLITE_DONE);
        // A statement that has been stepped must be reset before new values can be bound to it for
        // the next row.
        sqlite3_reset(key);
    }
    sqlite3_finalize(key);
    sqlite3_stmt* value = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, 1, ?4)", -1, &value,
                       nullptr);
    for (const auto& [owner, fold, name, text] : values) {
        sqlite3_bind_int(value, 1, owner);
        blob(value, 2, fold);
        blob(value, 3, name);
        const auto data = SzBytes(text);
        sqlite3_bind_blob(value, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(value), SQLITE_DONE);
        sqlite3_reset(value);
    }
    sqlite3_finalize(value);
    // Both statements are finalized first, since sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_close(db);
}

// Reads from another device root, which takes a process of its own. The line is read before Wait:
// a helper with more output than the pipe holds would otherwise block in its write while the
// parent waited for it to end. An absent key or value gives nullopt through the exit status.
std::optional<std::string> ReadInHelper(const FreshDevice& device, const std::string& key, const std::string& name) {
    Helper reader("read", {{"VORLANE_DEVICE_ROOT", device.root()}, {"HELPER_KEY", key}, {"HELPER_NAME", name}});
    auto line = reader.ReadLine();
    return reader.Wait() == 0 ? line : std::nullopt;
}

TEST(RegistryNames, ADatabaseOfTheFirstSchemaIsFoundUnderTodaysFolding) {
    const FreshDevice device;
    // "Ế", "Ạ" and "Ǆ" had no folding then; "Ǆ" and "ǆ" were two keys and now spell one.
    WriteFirstSchema(device.file(),
                     {{2, 1, u"TIẾNG", u"tiẾng"}, {3, 2, u"Ǆ", u"tiẾng\\Ǆ"}, {4, 2, u"ǆ", u"tiẾng\\ǆ"}},
                     {{2, u"Ạb", u"ẠB", u"kept"}, {3, u"v", u"v", u"first"}, {4, u"v", u"v", u"second"}});
    // The stored path is "tiẾng" and the stored form of the value name is "Ạb", as the old folding
    // left them. A lookup with the present folding asks for "tiếng" and "ạb", so it succeeds only
    // if opening the file has folded the stored names again.
    EXPECT_EQ(ReadInHelper(device, "tiếng", "ạb"), "kept");
    // "ǅ" is the title-case form, a third spelling that was never stored. It folds to the same
    // name as keys 3 and 4, whose values "first" and "second" show which of them answered.
    EXPECT_EQ(ReadInHelper(device, "tiếng\\ǅ", "V"), "first");  // the key made first is the one found

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(device.file().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM keys), (SELECT user_version FROM pragma_user_version)", -1,
                       &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // The root and the three keys written above make 4. A count of 3 would mean that the upgrade
    // had dropped or merged one of the clashing keys.
    EXPECT_EQ(sqlite3_column_int(check, 0), 4);  // both spellings kept
    EXPECT_EQ(sqlite3_column_int(check, 1), 2);
    sqlite3_finalize(check);
    sqlite3_close(db);
}

TEST(RegistryNames, EmptyPartsOfAPathAreIgnored) {
    ASSERT_TRUE(SetText(u"\\RegistryTest\\\\Paths\\Leaf\\", u"v", u"x"));
    EXPECT_EQ(Text(u"RegistryTest\\Paths\\Leaf", u"v"), u"x");
    const auto paths = platform::RegOpenKey(u"RegistryTest\\Paths");
    ASSERT_TRUE(paths);
    // A key with an empty name made from the doubled backslash would appear between Paths and Leaf
    // or beside Leaf.
    EXPECT_EQ(platform::RegEnumKeys(*paths), std::vector<std::u16string>{u"Leaf"});
}

TEST(RegistryNames, PathsBeyondTheDeviceLimitsAreRefused) {
    // Windows allows 255 characters in a key name and 16,383 in a value name; this name and the
    // value name below are each one longer.
    EXPECT_FALSE(platform::RegCreateKey(u"RegistryTest\\" + std::u16string(256, u'k')));
    std::u16string deep = u"RegistryTest\\Deep";
    // Gives a path of 2 + 520 = 522 parts. Each name in it is short, so the refusal has to come
    // from the path as a whole.
    for (int i = 0; i < 520; ++i) deep += u"\\d";
    EXPECT_FALSE(platform::RegCreateKey(deep));
    const auto key = platform::RegCreateKey(u"RegistryTest\\Limits");
    ASSERT_TRUE(key);
    EXPECT_FALSE(platform::RegSetValue(*key, std::u16string(16384, u'n'), RegType::Sz, SzBytes(u"")));
}

// --- Data -----------------------------------------------------------------------------

struct DataRow {
    // Serves as the test's name and as the value's name. All rows write into one key, so distinct
    // labels are what keeps them apart.
    const char* label;
    RegType type;
    std::vector<std::byte> data;
};

class KeptExactly : public ::testing::TestWithParam<DataRow> {};

TEST_P(KeptExactly, DataAndTypeComeBackAsWritten) {
    const DataRow& row = GetParam();
    const auto key = platform::RegCreateKey(u"RegistryTest\\Data");
    ASSERT_TRUE(key);
    const std::u16string name = FromUtf8(row.label);
    // Written over a value of another type and length, which must not show through.
    ASSERT_TRUE(platform::RegSetValue(*key, name, RegType::Dword, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})));
    ASSERT_TRUE(platform::RegSetValue(*key, name, row.type, row.data));
    // The size is in bytes and is not rounded to whole UTF-16 units: OddLength must give 3. Empty
    // must give 0, which differs from the nullopt of a missing value.
    EXPECT_EQ(platform::RegQueryValueSize(*key, name), row.data.size());
    const auto value = platform::RegQueryValue(*key, name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, row.type);
    EXPECT_EQ(value->data, row.data);
}

// The rows are data that a careless path would change: half a UTF-16 unit, no bytes at all, zero
// bytes in the middle, and a type given as a bare number. The 300000 bytes of Large exceed even
// SQLite's biggest page, 65536 bytes, so that value is spread over several pages.
INSTANTIATE_TEST_SUITE_P(
    Values, KeptExactly,
    ::testing::Values(DataRow{"Text", RegType::Sz, SzBytes(u"Время 15")},
                      DataRow{"OddLength", RegType::Sz, Bytes({0x41, 0, 0x42})},
                      DataRow{"Empty", RegType::Sz, {}},
                      DataRow{"Nuls", RegType::Binary, Bytes({0, 0, 0xFF, 0, 0x80})},
                      DataRow{"Dword", RegType::Dword, Bytes({0x0F, 0, 0, 0})},
                      DataRow{"MultiSz", RegType::MultiSz, Bytes({0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0})},
                      DataRow{"OtherType", static_cast<RegType>(0x12345), Bytes({7})},
                      DataRow{"Large", RegType::Binary, std::vector<std::byte>(300000, std::byte{0x5A})}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(RegistryValues, TheEmptyNameIsTheDefaultValueOfItsOwn) {
    ASSERT_TRUE(SetText(u"RegistryTest\\Default", u"", u"default"));
    ASSERT_TRUE(SetText(u"RegistryTest\\Default", u"named", u"other"));
    EXPECT_EQ(Text(u"RegistryTest\\Default", u""), u"default");
    EXPECT_EQ(Text(u"RegistryTest\\Default", u"named"), u"other");
}

TEST(RegistryValues, EnumerationKeepsTheOrderOfCreation) {
    // Sorted by name these would come out as 1, 10, 2, Index, so the expected list can only come
    // from the order of creation.
    for (const auto* name : {u"Index", u"1", u"10", u"2"}) ASSERT_TRUE(SetText(u"RegistryTest\\Order", name, u""));
    // Writing again under another case must neither move the value to the end nor change its
    // spelling.
    ASSERT_TRUE(SetText(u"RegistryTest\\Order", u"index", u"again"));
    const auto key = platform::RegOpenKey(u"RegistryTest\\Order");
    ASSERT_TRUE(key);
    EXPECT_EQ(platform::RegEnumValues(*key), (std::vector<std::u16string>{u"Index", u"1", u"10", u"2"}));
}

TEST(RegistryValues, DeletedValueIsGoneAndASecondDeleteFails) {
    ASSERT_TRUE(SetText(u"RegistryTest\\DeleteValue", u"gone", u"x"));
    ASSERT_TRUE(SetText(u"RegistryTest\\DeleteValue", u"kept", u"y"));
    const auto key = platform::RegOpenKey(u"RegistryTest\\DeleteValue");
    ASSERT_TRUE(key);
    // The value was written as "gone"; deletion has to ignore case just as lookup does.
    EXPECT_TRUE(platform::RegDeleteValue(*key, u"GONE"));
    EXPECT_FALSE(platform::RegDeleteValue(*key, u"gone"));
    EXPECT_EQ(platform::RegQueryValueSize(*key, u"gone"), std::nullopt);
    EXPECT_EQ(platform::RegEnumValues(*key), std::vector<std::u16string>{u"kept"});
}

// --- Keys -----------------------------------------------------------------------------

// --- Another connection holds the registry -------------------------------------------------

// A second SQLite connection that holds the write lock (BEGIN IMMEDIATE), as another program
// would. An exclusive lock cannot be taken while this process's connection is open; the
// tests that run the programs take one before they start.
class Holder {
public:
    Holder() {
        // SQLITE_OPEN_CREATE is left out, so a missing database fails here instead of being made.
        // A test must have written something through the registry before it constructs a Holder.
        EXPECT_EQ(sqlite3_open_v2(RegistryFile().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first
        // statement.
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~Holder() {
        // Gives the lock back. Nothing was changed inside the transaction, so the database stays
        // as the test left it.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

private:
    sqlite3* db_ = nullptr;
};

enum class Call { Read, Write, Transaction };

struct HeldCase {
    const char* label;
    Call call;
    // Whether the call is expected to succeed while the lock is held. With a write-ahead log a
    // reader is not blocked by a writer, so only the read is.
    bool answered;
};

class RegistryHeld : public ::testing::TestWithParam<HeldCase> {};

// Each case that ends as busy runs this wait out in full, so it is kept short.
constexpr auto kShortWait = std::chrono::milliseconds(300);

// A write that meets the other connection's lock fails as busy once the program's wait has
// passed, and not before; reads go on.
TEST_P(RegistryHeld, FailsAsBusyAfterTheProgramsWait) {
    const HeldCase& c = GetParam();
    // The value and the handle are made before the Holder exists, since this write would itself
    // meet the lock.
    ASSERT_TRUE(SetText(u"RegistryTest\\Held", u"v", u"before"));
    const auto key = platform::RegOpenKey(u"RegistryTest\\Held");
    ASSERT_TRUE(key);
    platform::RegSetWait(kShortWait);
    bool answered = false;
    std::chrono::steady_clock::duration took{};
    {
        const Holder holder;
        // The clock starts once the Holder has its lock, so the time measured is that of the
        // registry call alone.
        const auto start = std::chrono::steady_clock::now();
        switch (c.call) {
            case Call::Read: answered = platform::RegQueryValue(*key, u"v").has_value(); break;
            case Call::Write: answered = platform::RegSetValue(*key, u"v", RegType::Sz, SzBytes(u"after")); break;
            case Call::Transaction: answered = platform::RegBeginTransaction().has_value(); break;
        }
        took = std::chrono::steady_clock::now() - start;
    }
    // Read before any further registry call, because a later call replaces the error, even when it
    // succeeds.
    const platform::RegError error = platform::RegLastError();
    // The wait outlasts this test, so it is put back for the tests that follow in the same
    // process.
    platform::RegSetWait(platform::kRegDefaultWait);
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(error, c.answered ? platform::RegError::None : platform::RegError::Busy);
    if (!c.answered) {
        // The lower bound shows that the call did wait, the upper one that it gave up. With a wait
        // of 300 ms the call must take at least 300 ms and less than 2300 ms; the two seconds are
        // room for a slow machine.
        EXPECT_GE(took, kShortWait);
        EXPECT_LT(took, kShortWait + std::chrono::seconds(2));
    }
    // The failed write must leave nothing behind, not even once the lock is free.
    EXPECT_EQ(Text(u"RegistryTest\\Held", u"v"), u"before");
}

INSTANTIATE_TEST_SUITE_P(Locks, RegistryHeld,
                         ::testing::Values(HeldCase{"ReadUnderWriteLock", Call::Read, true},
                                           HeldCase{"WriteUnderWriteLock", Call::Write, false},
                                           HeldCase{"TransactionUnderWriteLock", Call::Transaction, false}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(RegistryErrors, AMissingKeyOrValueIsNotFoundAndAnAnswerClearsIt) {
    ASSERT_TRUE(SetText(u"RegistryTest\\Errors", u"v", u"x"));
    EXPECT_FALSE(platform::RegOpenKey(u"RegistryTest\\Errors\\Absent"));
    EXPECT_EQ(platform::RegLastError(), platform::RegError::NotFound);
    const auto key = platform::RegOpenKey(u"RegistryTest\\Errors");
    ASSERT_TRUE(key);
    // Success has to reset the error to None; otherwise the NotFound above would still be
    // reported.
    EXPECT_EQ(platform::RegLastError(), platform::RegError::None);
    EXPECT_FALSE(platform::RegQueryValue(*key, u"absent"));
    EXPECT_EQ(platform::RegLastError(), platform::RegError::NotFound);
    EXPECT_TRUE(platform::RegQueryValue(*key, u"v"));
    EXPECT_EQ(platform::RegLastError(), platform::RegError::None);
}

TEST(RegistryErrors, TheLocationIsTheDatabaseFile) {
    EXPECT_EQ(platform::RegLocation(), FromUtf8(RegistryFile().string()));
}

TEST(RegistryKeys, CreateMakesEveryMissingParent) {
    ASSERT_TRUE(platform::RegCreateKey(u"RegistryTest\\Parents\\A\\B\\C"));
    const auto a = platform::RegOpenKey(u"RegistryTest\\Parents\\A");
    ASSERT_TRUE(a);
    EXPECT_EQ(platform::RegEnumKeys(*a), std::vector<std::u16string>{u"B"});
    EXPECT_TRUE(platform::RegOpenKey(u"RegistryTest\\Parents\\A\\B\\C"));
}

TEST(RegistryKeys, OpeningAMissingKeyCreatesNothing) {
    ASSERT_TRUE(platform::RegCreateKey(u"RegistryTest\\Missing"));
    // Two levels are missing here. The empty enumeration below shows that the failed open did not
    // make the first of them.
    EXPECT_FALSE(platform::RegOpenKey(u"RegistryTest\\Missing\\Not\\There"));
    const auto parent = platform::RegOpenKey(u"RegistryTest\\Missing");
    ASSERT_TRUE(parent);
    EXPECT_TRUE(platform::RegEnumKeys(*parent).empty());
}

TEST(RegistryKeys, OpeningOnANewDeviceCreatesNoFile) {
    const FreshDevice device;
    Helper reader("read", {{"VORLANE_DEVICE_ROOT", device.root()},
                           {"HELPER_KEY", "SOFTWARE\\Apps\\Vorlane\\Settings"},
                           {"HELPER_NAME", "Time"}});
    // HelperRead returns 2 when the key cannot be opened, so the helper ran its job and did not
    // fail earlier.
    EXPECT_EQ(reader.Wait(), 2);
    EXPECT_FALSE(fs::exists(device.file()));
    // Also rules out a leftover -wal, -shm or temporary file beside the database.
    EXPECT_TRUE(fs::is_empty(device.file().parent_path()));
}

TEST(RegistryKeys, DeleteTreeRemovesSubkeysAndValues) {
    ASSERT_TRUE(SetText(u"RegistryTest\\Tree\\Top\\Mid\\Low", u"deep", u"x"));
    ASSERT_TRUE(SetText(u"RegistryTest\\Tree\\Top", u"top", u"y"));
    ASSERT_TRUE(SetText(u"RegistryTest\\Tree\\Beside", u"beside", u"z"));
    // Another spelling of the path must delete the same tree. Low lies two levels below Top, so
    // the checks that follow cover more than direct children, and Beside shows that the parent's
    // other keys are left alone.
    EXPECT_TRUE(platform::RegDeleteTree(u"registrytest\\tree\\TOP"));
    EXPECT_FALSE(platform::RegOpenKey(u"RegistryTest\\Tree\\Top"));
    EXPECT_FALSE(platform::RegOpenKey(u"RegistryTest\\Tree\\Top\\Mid\\Low"));
    EXPECT_EQ(Text(u"RegistryTest\\Tree\\Beside", u"beside"), u"z");
    EXPECT_FALSE(platform::RegDeleteTree(u"RegistryTest\\Tree\\Top"));

    // A key made again at the same path starts empty.
    ASSERT_TRUE(platform::RegCreateKey(u"RegistryTest\\Tree\\Top"));
    // Values left behind by the deleted key would show up here.
    EXPECT_EQ(Text(u"RegistryTest\\Tree\\Top", u"top"), std::nullopt);
}

TEST(RegistryKeys, TheRootIsNeverDeleted) {
    ASSERT_TRUE(platform::RegCreateKey(u"RegistryTest\\Root"));
    EXPECT_FALSE(platform::RegDeleteTree(u""));
    // A lone backslash has only empty parts, so it names the root just as the empty path does.
    EXPECT_FALSE(platform::RegDeleteTree(u"\\"));
    EXPECT_TRUE(platform::RegOpenKey(u""));
}

TEST(RegistryKeys, AHandleToADeletedKeyFailsCleanly) {
    ASSERT_TRUE(SetText(u"RegistryTest\\Stale", u"v", u"x"));
    const auto stale = platform::RegOpenKey(u"RegistryTest\\Stale");
    ASSERT_TRUE(stale);
    ASSERT_TRUE(platform::RegDeleteTree(u"RegistryTest\\Stale"));
    // Makes the checks stricter: a handle that found its key by path, or by an id given out a
    // second time, would now reach this new key. The last check proves that the write through the
    // old handle did not land in it.
    ASSERT_TRUE(platform::RegCreateKey(u"RegistryTest\\Stale"));  // the same path, a new key

    EXPECT_FALSE(platform::RegSetValue(*stale, u"v", RegType::Sz, SzBytes(u"y")));
    EXPECT_FALSE(platform::RegFlushKey(*stale));
    EXPECT_FALSE(platform::RegQueryValue(*stale, u"v"));
    EXPECT_FALSE(platform::RegDeleteValue(*stale, u"v"));
    EXPECT_TRUE(platform::RegEnumValues(*stale).empty());
    EXPECT_EQ(Text(u"RegistryTest\\Stale", u"v"), std::nullopt);
}

TEST(RegistryKeys, ThreadsOfOneProcessShareTheRegistry) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // The names run from "0_0" to "3_49", 4 x 50 = 200 different ones. The result is
                // not checked in the thread; a write that failed or was lost makes the count below
                // fall short.
                SetText(u"RegistryTest\\Threads", FromUtf8(std::to_string(t) + "_" + std::to_string(i)), u"v");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto key = platform::RegOpenKey(u"RegistryTest\\Threads");
    ASSERT_TRUE(key);
    EXPECT_EQ(platform::RegEnumValues(*key).size(), 200u);
}

// --- The file -------------------------------------------------------------------------

class FileMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(FileMode, DatabaseAndJournalAreForTheOwnerOnly) {
    const FreshDevice device;
    Helper writer("write", {{"VORLANE_DEVICE_ROOT", device.root()},
                            {"HELPER_KEY", "RegistryTest\\Mode"},
                            {"HELPER_PREFIX", "v"},
                            {"HELPER_COUNT", "1"},
                            {"HELPER_HOLD", "1"}},
                  GetParam());
    // Waiting for this line ensures that the value is written, and so the files exist, before they
    // are examined.
    ASSERT_EQ(writer.ReadLine(), "1");
    // While the writer is connected its -wal and -shm files exist.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info {};
        const std::string file = device.file().string() + suffix;
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        // The mask removes the file type, which st_mode holds in its higher bits.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    writer.CloseInput();
    EXPECT_EQ(writer.Wait(), 0);
}

// The first umask takes nothing away, so a mode that was too wide would show. The last one takes
// too much: creating with 0600 alone would give 0600 & ~0277 = 0400, which the owner could not
// write to.
INSTANTIATE_TEST_SUITE_P(Umasks, FileMode, ::testing::Values(mode_t{0}, mode_t{022}, mode_t{0277}),
                         [](const auto& test) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Umask%04o", test.param);
                             return std::string(name);
                         });

// --- Several processes ----------------------------------------------------------------

TEST(RegistryProcesses, AWriteIsSeenByTheNextReadOfAnotherProcess) {
    ASSERT_TRUE(SetText(u"RegistryTest\\Shared", u"FromParent", u"Привет"));
    // No device root is set, so the helper uses the same database as this process. It asks in
    // lower case, so the match without case is also tested from another process.
    Helper reader("read", {{"HELPER_KEY", "registrytest\\shared"}, {"HELPER_NAME", "fromparent"}});
    EXPECT_EQ(reader.ReadLine(), "Привет");
    EXPECT_EQ(reader.Wait(), 0);

    Helper writer("write", {{"HELPER_KEY", "RegistryTest\\Shared"}, {"HELPER_PREFIX", "FromChild"},
                            {"HELPER_COUNT", "1"}});
    // Waiting for the writer to end makes the order certain: the read below starts after the write
    // was flushed.
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(Text(u"RegistryTest\\Shared", u"FromChild1"), u"value 1");
}

// SQLite's locks are kept per process, so a connection that fork() copies into a child
// would write without them; the child's calls fail instead, and the parent's go on.
TEST(RegistryProcesses, AForkedChildDoesNotUseItsParentsConnection) {
    ASSERT_TRUE(SetText(u"RegistryTest\\Forked", u"v", u"parent"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first key exists, so only the refusal of the copied connection can make that open
        // fail. The child then leaves by _exit; returning would run the rest of the tests a second
        // time, and exit() would run cleanup on state that belongs to the parent.
        const bool refused = !platform::RegOpenKey(u"RegistryTest\\Forked") &&
                             !platform::RegCreateKey(u"RegistryTest\\Forked\\Child");
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Asks through the parent's own connection, which shows that the child's create did not reach
    // the file either.
    EXPECT_FALSE(platform::RegOpenKey(u"RegistryTest\\Forked\\Child"));
    EXPECT_TRUE(SetText(u"RegistryTest\\Forked", u"v", u"still the parent's"));
    EXPECT_EQ(Text(u"RegistryTest\\Forked", u"v"), u"still the parent's");
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 8;
    constexpr int kWrites = 200;
    // Helper can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<Helper>> writers;
    for (int w = 0; w < kWriters; ++w) {
        // All writers are started before any is read, so they compete for the lock and for
        // creating the same key. Their prefixes "w0_" to "w7_" keep the value names apart.
        writers.push_back(std::make_unique<Helper>(
            "write", std::map<std::string, std::string>{{"HELPER_KEY", "RegistryTest\\Concurrent\\Key"},
                                                        {"HELPER_PREFIX", "w" + std::to_string(w) + "_"},
                                                        {"HELPER_COUNT", std::to_string(kWrites)}}));
    }
    for (auto& writer : writers) {
        // The writers are drained one after another. Each prints 9 x 2 + 90 x 3 + 101 x 4 = 692
        // bytes, which fits into a pipe, so those still waiting their turn are not held up by
        // unread output.
        int reported = 0;
        while (writer->ReadLine()) ++reported;
        EXPECT_EQ(reported, kWrites);
        EXPECT_EQ(writer->Wait(), 0);
    }
    const auto key = platform::RegOpenKey(u"RegistryTest\\Concurrent\\Key");
    ASSERT_TRUE(key);
    EXPECT_EQ(platform::RegEnumValues(*key).size(), static_cast<std::size_t>(kWriters * kWrites));
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 1; i <= kWrites; ++i) {
            const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            ASSERT_EQ(Text(u"RegistryTest\\Concurrent\\Key", FromUtf8(name)), FromUtf8("value " + std::to_string(i)))
                << name;
        }
    }
}

std::string IntegrityCheck(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string result;
    // The callback runs once for each row. A sound database gives the single row "ok"; problems
    // come as other rows, joined here into a text that cannot equal "ok". If the file does not
    // open the result stays empty, which fails the comparison too.
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] != nullptr ? values[0] : "";
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

class KilledWriter : public ::testing::TestWithParam<int> {};

TEST_P(KilledWriter, LeavesASoundDatabaseWithEveryFlushedValue) {
    // The runs share one key in one database. The count in the prefix, as in "k37_", stops a run
    // from finding values that an earlier one wrote.
    const std::string prefix = "k" + std::to_string(GetParam()) + "_";
    // The count is far beyond what is read before the kill, so the writer is stopped in the middle
    // of its work.
    Helper writer("write", {{"HELPER_KEY", "RegistryTest\\Killed"}, {"HELPER_PREFIX", prefix},
                            {"HELPER_COUNT", "1000000"}});
    int flushed = 0;
    while (flushed < GetParam()) {
        const auto line = writer.ReadLine();
        // Ends the test if the writer stops early; without it the next line would use an absent
        // value.
        ASSERT_TRUE(line);
        flushed = std::atoi(line->c_str());
    }
    writer.Kill();
    EXPECT_EQ(writer.Wait(), 128 + SIGKILL);

    EXPECT_EQ(IntegrityCheck(RegistryFile()), "ok");
    // Checks only the values whose numbers were read. The writer may have got further before the
    // signal arrived, and nothing is claimed about those later values.
    for (int i = 1; i <= flushed; ++i) {
        ASSERT_EQ(Text(u"RegistryTest\\Killed", FromUtf8(prefix + std::to_string(i))),
                  FromUtf8("value " + std::to_string(i)))
            << i;
    }
    // The system drops a process's file locks when it ends, so a write must go through even if the
    // writer was killed while holding one.
    EXPECT_TRUE(SetText(u"RegistryTest\\Killed", u"after", u"still writable"));
}

INSTANTIATE_TEST_SUITE_P(AfterWrites, KilledWriter, ::testing::Values(1, 37, 150),
                         [](const auto& writes) { return "After" + std::to_string(writes.param); });

// --- The write-ahead log ----------------------------------------------------------------------

std::uintmax_t LogSize(const FreshDevice& device) {
    // The overload with an error code does not throw. A log that is absent counts as size 0, since
    // SQLite may delete it when the last connection closes.
    std::error_code error;
    const auto size = fs::file_size(device.file().string() + "-wal", error);
    return error ? 0 : size;
}

TEST(RegistryLog, ProgramsThatEndLeaveItEmpty) {
    const FreshDevice device;
    for (const char* prefix : {"a", "b", "c"}) {
        Helper writer("write", {{"VORLANE_DEVICE_ROOT", device.root()}, {"HELPER_KEY", "Log"}, {"HELPER_PREFIX", prefix},
                                {"HELPER_COUNT", "40"}});
        EXPECT_EQ(writer.Wait(), 0);
        // Checked after Wait, because the log is emptied as the program ends. Each run opens the
        // database the one before it left, so a log that built up from run to run would show.
        EXPECT_EQ(LogSize(device), 0u) << prefix;
    }
    // With the log empty, the value can only come from the database file itself.
    EXPECT_EQ(ReadInHelper(device, "Log", "c40"), "value 40");
}

// Killed, it cannot empty the log, but the log was copied back every few writes.
TEST(RegistryLog, AProgramKilledAfterManyWritesLeavesItSmall) {
    const FreshDevice device;
    Helper writer("write", {{"VORLANE_DEVICE_ROOT", device.root()}, {"HELPER_KEY", "Log"}, {"HELPER_PREFIX", "v"},
                            {"HELPER_COUNT", "600"}, {"HELPER_HOLD", "1"}});
    // All 600 lines are read first, so every write is done before the kill. HELPER_HOLD keeps the
    // writer from ending by itself, which would empty the log and leave nothing to measure.
    for (int i = 1; i <= 600; ++i) ASSERT_EQ(writer.ReadLine(), std::to_string(i));
    writer.Kill();
    EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
    // With pages of 4096 bytes, 600 writes come to at least 2,457,600 bytes, against a limit of
    // 262,144.
    EXPECT_LT(LogSize(device), 256u * 1024u);  // 600 writes of a page or more each without it
    // The last write may still be only in the log, so this also shows that the next program
    // recovers it from there.
    EXPECT_EQ(ReadInHelper(device, "Log", "v600"), "value 600");
}

}  // namespace
