// Programs that write the registry, killed with SIGKILL at random moments: every write a
// program reported done is there afterwards, no write is left in part, and the database
// file stays sound.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;
using vorlane_test::Child;
using vorlane_test::RunShell;
using vorlane_test::ShellQuoted;
using vorlane_test::TempDevice;

constexpr int kRoundsPerLane = 15;
constexpr int kImportRounds = 6;
constexpr int kImportKeys = 50;
// A kill falls anywhere from the start to a little after the time an undisturbed run takes.
constexpr double kKillWindow = 1.5;

// Key -> value name -> data, as `reg.exe query /s` shows them (REG_SZ data only).
using Tree = std::map<std::string, std::map<std::string, std::string>>;

std::string Full(const std::string& key) {
    return "HKEY_LOCAL_MACHINE\\" + key;
}

// Some 600 characters: a value cut short shows, and the values of a test fill several pages.
std::string Payload(const std::string& tag) {
    std::string text = tag + ":";
    while (text.size() < 600) text += tag;
    return text;
}

// Parses `reg.exe query KEY /s`: a line "HKEY_LOCAL_MACHINE\..." names a key, and the
// indented lines below it are "    name    REG_SZ    data".
Tree ParseQuery(const std::string& text) {
    Tree tree;
    std::istringstream lines(text);
    std::string line;
    std::string key;
    constexpr std::string_view kGap = "    ";
    while (std::getline(lines, line)) {
        if (line.starts_with("HKEY_LOCAL_MACHINE\\")) {
            key = line;
            tree[key];
        } else if (line.starts_with(kGap) && !key.empty()) {
            const std::size_t nameEnd = line.find(kGap, kGap.size());
            const std::size_t typeEnd = line.find(kGap, nameEnd + kGap.size());
            if (nameEnd == std::string::npos || typeEnd == std::string::npos) continue;
            tree[key][line.substr(kGap.size(), nameEnd - kGap.size())] = line.substr(typeEnd + kGap.size());
        }
    }
    return tree;
}

std::optional<std::string> ValueIn(const Tree& tree, const std::string& key, const std::string& name) {
    const auto found = tree.find(Full(key));
    if (found == tree.end()) return std::nullopt;
    const auto value = found->second.find(name);
    if (value == found->second.end()) return std::nullopt;
    return value->second;
}

// Every row of a PRAGMA that reports faults, joined; "ok" from integrity_check.
std::string PragmaRows(sqlite3* db, const char* pragma) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    std::string rows;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const auto* text = sqlite3_column_text(statement, column);
            rows += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
            rows += column + 1 < sqlite3_column_count(statement) ? "|" : "\n";
        }
    }
    if (code != SQLITE_DONE) rows += std::string("step: ") + sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rows;
}

Micros KillDelay(Micros typical, std::mt19937& random) {
    const auto latest = static_cast<std::int64_t>(kKillWindow * static_cast<double>(typical.count()));
    return Micros(std::uniform_int_distribution<std::int64_t>(0, latest)(random));
}

class CrashDurability : public ::testing::Test {
protected:
    void SetUp() override {
        device_.InstallProgram("reg.exe");
        const unsigned seed = std::random_device{}();
        RecordProperty("seed", std::to_string(seed));
        random_.seed(seed);
    }

    // The database as the killed programs left it, opened read-only before any other
    // program opens it again: the integrity check's verdict and every foreign key that
    // points nowhere (a value whose key is gone).
    std::string DatabaseFaults() const {
        sqlite3* db = nullptr;
        const fs::path file = device_.windows() / "registry.db";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            const std::string error = sqlite3_errmsg(db);
            sqlite3_close(db);
            return "open: " + error;
        }
        std::string faults = PragmaRows(db, "PRAGMA integrity_check");
        faults += PragmaRows(db, "PRAGMA foreign_key_check");
        sqlite3_close(db);
        return faults;
    }

    std::string RegLine(const std::vector<std::string>& arguments) const {
        std::string line = ShellQuoted((device_.windows() / "reg.exe").string());
        for (const std::string& argument : arguments) line += " " + ShellQuoted(argument);
        return line;
    }

    // Runs reg.exe to its end; its exit status.
    int Reg(const std::vector<std::string>& arguments) const {
        return RunShell(RegLine(arguments) + " >/dev/null 2>&1");
    }

    // Runs reg.exe to its end, which must succeed; how long it took.
    Micros TimedReg(const std::vector<std::string>& arguments) const {
        const auto start = Clock::now();
        EXPECT_EQ(Reg(arguments), 0);
        return std::chrono::duration_cast<Micros>(Clock::now() - start);
    }

    // Runs reg.exe and kills it `delay` after its start unless it has ended by then; true
    // when it exited 0, that is, when it reported the operation done.
    bool RegKilledAfter(const std::vector<std::string>& arguments, Micros delay) const {
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >/dev/null 2>&1",
                                       (device_.windows() / "reg.exe").string()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        Child child("/bin/sh", shell);
        std::this_thread::sleep_for(delay);
        child.Kill();
        const std::optional<int> status = child.WaitFor(0);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    Tree Query(const std::string& key) const {
        const fs::path out = device_.root() / "query.txt";
        EXPECT_EQ(RunShell(RegLine({"query", key, "/s"}) + " >" + ShellQuoted(out.string()) + " 2>/dev/null"), 0);
        return ParseQuery(vorlane_test::ReadFile(out));
    }

    TempDevice device_;
    std::mt19937 random_;
};

// --- writers ----------------------------------------------------------------------------

// A lane of reg.exe runs one after another, each killed at a random moment; which of them
// reported success.
struct Lane {
    bool overwrites;  // one value written again and again, else a new key path each round
    std::vector<bool> acknowledged;
};

std::string LaneKey(std::size_t lane) {
    return "Crash\\L" + std::to_string(lane);
}

std::string RoundKey(std::size_t lane, int round) {
    return LaneKey(lane) + "\\R" + std::to_string(round) + "\\Deep\\Deeper";
}

std::string RoundData(std::size_t lane, int round) {
    return Payload("L" + std::to_string(lane) + "R" + std::to_string(round));
}

std::vector<std::string> RoundWrite(const Lane& lane, std::size_t index, int round) {
    const std::string key = lane.overwrites ? LaneKey(index) : RoundKey(index, round);
    return {"add", "HKLM\\" + key, "/v", "Data", "/d", RoundData(index, round), "/f"};
}

// A new key path is made in one step: its keys are there all together or not at all, and
// its value, when there, is whole; a reported write is there.
void CheckNewKeys(const Tree& tree, std::size_t index, const Lane& lane) {
    for (int round = 0; round < kRoundsPerLane; ++round) {
        SCOPED_TRACE("lane " + std::to_string(index) + " round " + std::to_string(round));
        const std::string deepest = RoundKey(index, round);
        const std::string top = LaneKey(index) + "\\R" + std::to_string(round);
        const bool keys = tree.contains(Full(deepest));
        EXPECT_EQ(tree.contains(Full(top)), keys);
        EXPECT_EQ(tree.contains(Full(top + "\\Deep")), keys);
        const auto data = ValueIn(tree, deepest, "Data");
        if (data) {
            EXPECT_EQ(*data, RoundData(index, round));
        }
        if (lane.acknowledged[static_cast<std::size_t>(round)]) {
            EXPECT_TRUE(data.has_value()) << "a reported write is missing";
        }
    }
}

// The value holds one round's data whole, from the last reported round or a later one.
void CheckOverwrites(const Tree& tree, std::size_t index, const Lane& lane) {
    SCOPED_TRACE("lane " + std::to_string(index));
    const auto data = ValueIn(tree, LaneKey(index), "Data");
    ASSERT_TRUE(data.has_value());
    int held = -1;
    for (int round = 0; round < kRoundsPerLane; ++round) {
        if (*data == RoundData(index, round)) held = round;
    }
    ASSERT_NE(held, -1) << "not the whole data of any round: " << *data;
    const auto last = std::find(lane.acknowledged.rbegin(), lane.acknowledged.rend(), true);
    const int lastReported = static_cast<int>(lane.acknowledged.rend() - last) - 1;
    EXPECT_GE(held, lastReported);
}

TEST_F(CrashDurability, KilledWritersLoseNoReportedWrite) {
    std::vector<Lane> lanes{{false, {}}, {false, {}}, {true, {}}, {true, {}}};
    // An overwritten value starts from round 0, written whole; the registry is made here too.
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (!lanes[i].overwrites) continue;
        TimedReg(RoundWrite(lanes[i], i, 0));
        lanes[i].acknowledged.push_back(true);
    }
    std::vector<Micros> times;
    for (int i = 0; i < 3; ++i) {
        times.push_back(TimedReg({"add", "HKLM\\Crash\\Timing", "/v", "Data", "/d", Payload("t"), "/f"}));
    }
    std::sort(times.begin(), times.end());
    const Micros typical = times[1];

    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        writers.emplace_back([this, &lanes, i, typical, seed = random_()] {
            std::mt19937 random(seed);
            Lane& lane = lanes[i];
            for (auto round = static_cast<int>(lane.acknowledged.size()); round < kRoundsPerLane; ++round) {
                lane.acknowledged.push_back(RegKilledAfter(RoundWrite(lane, i, round), KillDelay(typical, random)));
            }
        });
    }
    for (std::thread& writer : writers) writer.join();

    EXPECT_EQ(DatabaseFaults(), "ok\n");
    const Tree tree = Query("HKLM\\Crash");
    std::size_t reported = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const std::vector<bool>& done = lanes[i].acknowledged;
        reported += static_cast<std::size_t>(std::count(done.begin(), done.end(), true));
        if (lanes[i].overwrites) {
            CheckOverwrites(tree, i, lanes[i]);
        } else {
            CheckNewKeys(tree, i, lanes[i]);
        }
    }
    RecordProperty("reported", std::to_string(reported) + " of " + std::to_string(lanes.size() * kRoundsPerLane));
    // No killed writer left the registry locked.
    EXPECT_EQ(Reg({"add", "HKLM\\Crash", "/v", "After", "/d", "1", "/f"}), 0);
}

// --- import -----------------------------------------------------------------------------

// A .reg file that changes a value, deletes a key and adds many keys under `root`.
std::string ImportFile(const std::string& root) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    text += "[" + Full(root + "\\Old") + "]\n\"Keep\"=\"after\"\n\n";
    text += "[-" + Full(root + "\\Gone") + "]\n\n";
    for (int i = 0; i < kImportKeys; ++i) {
        text += "[" + Full(root + "\\New" + std::to_string(i)) + "]\n";
        text += "\"a\"=\"" + Payload("a" + std::to_string(i)) + "\"\n";
        text += "\"b\"=\"" + Payload("b" + std::to_string(i)) + "\"\n\n";
    }
    return text;
}

// How much of the file the registry holds below `root`: "all", "none", or what part.
std::string ImportedPart(const Tree& tree, const std::string& root) {
    int whole = 0;
    for (int i = 0; i < kImportKeys; ++i) {
        const std::string key = root + "\\New" + std::to_string(i);
        whole += ValueIn(tree, key, "a") == Payload("a" + std::to_string(i)) &&
                 ValueIn(tree, key, "b") == Payload("b" + std::to_string(i));
    }
    const auto made = std::count_if(tree.begin(), tree.end(), [&](const auto& key) {
        return key.first.starts_with(Full(root + "\\New"));
    });
    const bool changed = ValueIn(tree, root + "\\Old", "Keep") == "after";
    const bool deleted = !tree.contains(Full(root + "\\Gone"));
    if (made == 0 && !changed && !deleted) return "none";
    if (whole == kImportKeys && changed && deleted) return "all";
    return std::to_string(made) + " new keys, " + std::to_string(whole) + " of them whole, Keep " +
           (changed ? "changed" : "kept") + ", Gone " + (deleted ? "deleted" : "kept");
}

TEST_F(CrashDurability, KilledImportLeavesAllOfTheFileOrNone) {
    const auto prepare = [this](const std::string& root) {
        const fs::path file = device_.root() / "import.reg";
        TimedReg({"add", "HKLM\\" + root + "\\Old", "/v", "Keep", "/d", "before", "/f"});
        TimedReg({"add", "HKLM\\" + root + "\\Gone", "/v", "X", "/d", "x", "/f"});
        vorlane_test::WriteFile(file, ImportFile(root));
        return file.string();
    };
    const Micros typical = TimedReg({"import", prepare("Import\\Whole")});
    EXPECT_EQ(ImportedPart(Query("HKLM\\Import\\Whole"), "Import\\Whole"), "all");

    std::vector<bool> reported;
    for (int round = 0; round < kImportRounds; ++round) {
        const std::string root = "Import\\R" + std::to_string(round);
        reported.push_back(RegKilledAfter({"import", prepare(root)}, KillDelay(typical, random_)));
    }

    EXPECT_EQ(DatabaseFaults(), "ok\n");
    for (int round = 0; round < kImportRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string root = "Import\\R" + std::to_string(round);
        const std::string part = ImportedPart(Query("HKLM\\" + root), root);
        if (reported[static_cast<std::size_t>(round)]) {
            EXPECT_EQ(part, "all") << "a reported import is not all there";
        } else {
            EXPECT_TRUE(part == "all" || part == "none") << part;
        }
    }
}

}  // namespace
