#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/device.h"
#include "platform/linux/procfs.h"
#include "platform/linux/test_programs.h"
#include "platform/linux/unique_fd.h"
#include "store/processes.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::linux_host::FromUtf8;
using platform::linux_host::UniqueFd;
using namespace vorlane_linux_test;

std::vector<platform::ProcessEntry> Walk() {
    std::vector<platform::ProcessEntry> entries;
    auto snapshot = platform::CreateToolhelp32Snapshot();
    if (!snapshot) return entries;
    platform::ProcessEntry entry;
    for (bool more = platform::Process32First(*snapshot, entry); more;
         more = platform::Process32Next(*snapshot, entry)) {
        entries.push_back(entry);
    }
    return entries;
}

std::optional<platform::ProcessEntry> Find(std::uint32_t pid) {
    for (auto& entry : Walk()) {
        if (entry.th32ProcessID == pid) return entry;
    }
    return std::nullopt;
}

// What a snapshot for `names` shows of process `pid`.
std::optional<platform::ProcessEntry> FindAmong(std::uint32_t pid, const std::vector<std::u16string>& names) {
    auto snapshot = platform::CreateToolhelp32Snapshot(names);
    platform::ProcessEntry entry;
    for (bool more = snapshot && platform::Process32First(*snapshot, entry); more;
         more = platform::Process32Next(*snapshot, entry)) {
        if (entry.th32ProcessID == pid) return entry;
    }
    return std::nullopt;
}

bool CloseIfBackground(std::u16string_view name) {
    const std::u16string names[] = {std::u16string(name)};
    store::PassSnapshot pass(names);
    return store::CloseIfBackground(pass, name).has_value();
}

fs::path HostOf(std::u16string_view devicePath) {
    return *platform::linux_host::HostPath(devicePath);
}

std::string OwnFileName() { return fs::read_symlink("/proc/self/exe").filename().native(); }

std::u16string OwnName() { return FromUtf8(OwnFileName()); }

// "/proc/<id>/" and "stat", "comm", "mem" or "environ": the files that walks keep open.
bool IsProcessFile(const fs::path& target) {
    const auto folder = target.parent_path();
    const std::string id = folder.filename().string();
    const auto leaf = target.filename();
    return (leaf == "stat" || leaf == "comm" || leaf == "mem" || leaf == "environ") && folder.parent_path() == "/proc" &&
           !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The descriptors this process has open: all of them, or only those of processes' files.
std::size_t OpenDescriptors(bool processFilesOnly) {
    std::size_t count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(fd.path(), error);
        if (!processFilesOnly || (!error && IsProcessFile(target))) ++count;
    }
    return count;
}

// A child of fork() that runs `body` (only calls that are safe after fork() in a program
// with threads) or else waits for its end; killed and reaped when the test ends.
class ForkedChild {
public:
    template <typename Body>
    explicit ForkedChild(Body body) : pid_(::fork()) {
        if (pid_ != 0) return;
        body();
        ::_exit(127);
    }
    ForkedChild() : ForkedChild([] {
        for (;;) ::pause();
    }) {}
    ~ForkedChild() {
        if (pid_ <= 0 || reaped_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t pid() const { return pid_; }
    std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }
    bool Reap() {
        reaped_ = ::waitpid(pid_, nullptr, 0) == pid_;
        return reaped_;
    }

private:
    const pid_t pid_;
    bool reaped_ = false;
};

// A started program, ended and reaped when the test ends, whatever its outcome.
struct Running {
    explicit Running(platform::ProcessInformation information) : info(std::move(information)) {}
    ~Running() {
        platform::TerminateProcess(info.hProcess, 0);
        platform::WaitForSingleObject(info.hProcess);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    pid_t pid() const { return static_cast<pid_t>(info.dwProcessId); }

    platform::ProcessInformation info;
};

// Programs of this fixture are copies of the test binary that idle until killed.
class ProcessTest : public ::testing::Test {
protected:
    // Starts a copy installed as <device>/Windows/<relative>; null when it cannot.
    static std::unique_ptr<Running> StartIdle(const fs::path& relative) {
        auto created = platform::CreateProcess(InstallSelf(relative));
        return created ? std::make_unique<Running>(std::move(*created)) : nullptr;
    }

    ChildMode idle_{IdleMode()};
};

TEST_F(ProcessTest, SnapshotListsThisProcessByItsExecutableInAscendingIdOrder) {
    const auto entries = Walk();
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.th32ProcessID <= b.th32ProcessID;
    }));
    const auto self = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.th32ProcessID == static_cast<std::uint32_t>(::getpid());
    });
    ASSERT_NE(self, entries.end());
    EXPECT_EQ(self->szExeFile, OwnName());
}

// Walks read a kernel thread through another file once they have met it.
TEST_F(ProcessTest, KernelThreadIsListedAlikeByEveryWalk) {
    char buffer[2048];
    const auto text = platform::linux_host::ReadSmallFile(AT_FDCWD, "/proc/2/stat", buffer);
    const auto stat = text ? platform::linux_host::ParseProcStat(*text) : std::nullopt;
    if (!stat || !platform::linux_host::IsKernelThread(*stat)) GTEST_SKIP() << "no kthreadd here";
    const std::vector<std::u16string> names{u"Other.exe", FromUtf8(stat->comm)};
    for (int walk = 0; walk < 3; ++walk) {
        const auto entry = Find(2);
        ASSERT_TRUE(entry) << "walk " << walk;
        EXPECT_EQ(entry->szExeFile, FromUtf8(stat->comm)) << "walk " << walk;
        EXPECT_EQ(entry->startTime, stat->startTime) << "walk " << walk;
        const auto among = FindAmong(2, names);
        ASSERT_TRUE(among) << "walk " << walk;
        EXPECT_EQ(among->szExeFile, entry->szExeFile) << "walk " << walk;
        EXPECT_FALSE(FindAmong(2, {u"Other.exe", FromUtf8(stat->comm) + u"x"})) << "walk " << walk;
    }
}

TEST_F(ProcessTest, KernelThreadsAreListedByTheirShortName) {
    for (const auto& entry : Walk()) {
        if (entry.szExeFile == u"kthreadd") return;
    }
    if (ProcessState(2).has_value()) FAIL() << "kthreadd is not listed";
    GTEST_SKIP() << "no kernel threads are visible here";
}

// What happens to a running program's file after it was started.
enum class FileFate { Kept, Deleted, Replaced };

struct NameCase {
    const char* label;
    std::string fileName;  // host bytes
    FileFate fate;
};

void PrintTo(const NameCase& test, std::ostream* out) { *out << test.label; }

class HostileNameTest : public ProcessTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(HostileNameTest, NameIsReadAsTheExecutableFileName) {
    const auto& param = GetParam();
    const fs::path dir = fs::path("names") / param.label;
    const auto process = StartIdle(dir / param.fileName);
    ASSERT_TRUE(process);
    const fs::path host = HostOf(u"\\Windows") / dir / param.fileName;
    if (param.fate == FileFate::Deleted) fs::remove(host);
    if (param.fate == FileFate::Replaced) {
        { std::ofstream(host.string() + ".new") << "new version"; }
        fs::rename(host.string() + ".new", host);
    }
    const auto entry = Find(process->info.dwProcessId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->szExeFile, FromUtf8(param.fileName));
    EXPECT_EQ(platform::linux_host::ToUtf8(entry->szExeFile), param.fileName);
    // Opening checks the start time in the stat line, which has the same hostile name.
    auto opened = platform::OpenProcess(*entry);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(platform::TerminateProcess(*opened, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    ::testing::Values(NameCase{"spaces", "with some spaces.exe", FileFate::Kept},
                      NameCase{"newline", "new\nline.exe", FileFate::Kept},
                      NameCase{"paren", "paren).exe", FileFate::Kept},
                      NameCase{"parens", "a) (b", FileFate::Kept},
                      NameCase{"longer_than_comm", "a name longer than sixteen bytes.exe", FileFate::Kept},
                      NameCase{"not_utf8", "bad\xff\xfe name.exe", FileFate::Kept},
                      NameCase{"cyrillic", "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd0\xb0.exe", FileFate::Kept},
                      NameCase{"deleted_suffix", "x (deleted)", FileFate::Kept},
                      NameCase{"deleted_suffix_deleted", "x (deleted)", FileFate::Deleted},
                      NameCase{"deleted", "Gone.exe", FileFate::Deleted},
                      NameCase{"replaced", "Replaced.exe", FileFate::Replaced}),
    [](const auto& test) { return std::string(test.param.label); });

// Other users' executable links cannot be read; argv[0] gives the name then. The name is
// longer than the kernel's short name, so that a fall-back to that would show.
TEST_F(ProcessTest, ProgramOfAnotherUserIsListedByItsFileName) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to look on as another user";
    const std::string name = "a program of another user.exe";
    const auto process = StartIdle(fs::path("other") / name);
    ASSERT_TRUE(process);
    const fs::path out = HostOf(u"\\Windows") / "other" / "name.txt";
    {
        const ChildMode lister("name-as-nobody:" + std::to_string(process->pid()) + ":" + out.string());
        auto created = platform::CreateProcess(InstallSelf("Lister.exe"));
        ASSERT_TRUE(created);
        platform::WaitForSingleObject(created->hProcess);
    }
    std::ifstream in(out);
    const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, name);
}

TEST_F(ProcessTest, ZombiesAreNotListedAndCannotBeOpened) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_TRUE(WaitUntilZombie(child));
    EXPECT_FALSE(Find(static_cast<std::uint32_t>(child)));
    char buffer[2048];
    const std::string path = "/proc/" + std::to_string(child) + "/stat";
    const auto stat = platform::linux_host::ParseProcStat(
        *platform::linux_host::ReadSmallFile(AT_FDCWD, path.c_str(), buffer));
    ASSERT_TRUE(stat);
    EXPECT_FALSE(platform::OpenProcess({static_cast<std::uint32_t>(child), stat->startTime, 0, u"zombie"}));
    ::waitpid(child, nullptr, 0);
}

// Each walk reads the table afresh: what an earlier walk saw of an id is never served again.
TEST_F(ProcessTest, ProcessThatEndsIsGoneFromTheNextSnapshot) {
    ForkedChild child;
    ASSERT_GT(child.pid(), 0);
    const auto listed = Find(child.id());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->szExeFile, OwnName());
    ::kill(child.pid(), SIGKILL);
    ASSERT_TRUE(WaitUntilZombie(child.pid()));
    EXPECT_FALSE(Find(child.id())) << "a zombie is listed";
    ASSERT_TRUE(child.Reap());
    EXPECT_FALSE(Find(child.id())) << "a reaped process is listed";
}

// What a child of fork() does when told to: replace its program with the file `program`
// (a copy of this binary, which idles, or a link to one), or else give itself the short
// name `comm`.
struct Change {
    fs::path program;
    std::string comm;
};

class ChangeOnCue {
public:
    explicit ChangeOnCue(Change change) : program_(change.program.string()), comm_(std::move(change.comm)) {
        std::array<int, 2> go{};
        std::array<int, 2> changed{};  // reads end of file once the child's end closed
        if (::pipe2(go.data(), O_CLOEXEC) != 0 || ::pipe2(changed.data(), O_CLOEXEC) != 0) return;
        goRead_ = UniqueFd(go[0]);
        goWrite_ = UniqueFd(go[1]);
        changedRead_ = UniqueFd(changed[0]);
        UniqueFd changedWrite(changed[1]);
        child_ = std::make_unique<ForkedChild>([this, &changedWrite] {
            char* argv[] = {program_.data(), nullptr};
            char byte = 0;
            if (::read(goRead_.get(), &byte, 1) != 1) return;
            if (!program_.empty()) ::execve(argv[0], argv, environ);
            if (::prctl(PR_SET_NAME, comm_.c_str()) != 0) return;
            ::close(changedWrite.get());
            for (;;) ::pause();
        });
    }

    std::uint32_t id() const { return child_ ? child_->id() : 0; }

    // True once the child has made its change.
    bool Make() {
        char byte = 0;
        return ::write(goWrite_.get(), "x", 1) == 1 && ::read(changedRead_.get(), &byte, 1) == 0;
    }

private:
    std::string program_;
    std::string comm_;
    UniqueFd goRead_;
    UniqueFd goWrite_;
    UniqueFd changedRead_;
    std::unique_ptr<ForkedChild> child_;
};

ChangeOnCue ExecOnCue(std::u16string_view program) { return ChangeOnCue({HostOf(program), {}}); }

// A process keeps its id and start time through exec(), but not its name.
TEST_F(ProcessTest, ProcessThatExecsIsListedByItsNewProgram) {
    auto child = ExecOnCue(InstallSelf("Second.exe"));
    ASSERT_GT(child.id(), 0u);
    const auto before = Find(child.id());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->szExeFile, OwnName());
    ASSERT_TRUE(child.Make());
    const auto after = Find(child.id());
    ASSERT_TRUE(after) << "the child did not start its new program";
    EXPECT_EQ(after->szExeFile, u"Second.exe");
    EXPECT_EQ(after->startTime, before->startTime);
}

// A snapshot for some names shows of a process what the full snapshot shows, if the name
// is among them, and nothing otherwise: at its first walk, which names it in full, and at
// the next, which may skip it.
void ExpectShownAsByTheFullSnapshot(std::uint32_t pid, const std::vector<std::u16string>& names) {
    for (const char* walk : {"first walk", "next walk"}) {
        SCOPED_TRACE(walk);
        const auto shown = FindAmong(pid, names);
        auto full = Find(pid);
        ASSERT_TRUE(full);
        if (std::ranges::find(names, full->szExeFile) == names.end()) full.reset();
        EXPECT_EQ(shown.has_value(), full.has_value());
        if (!shown || !full) continue;
        EXPECT_EQ(shown->szExeFile, full->szExeFile);
        EXPECT_EQ(shown->startTime, full->startTime);
        EXPECT_EQ(shown->identity, full->identity);
    }
}

struct NamedAmongCase {
    const char* label;
    std::string link;    // the program is started through a link of this name, if one is given
    const char* target;  // the program file, when the change starts one
    const char* comm;    // else the short name that the process gives itself
    std::vector<std::u16string> names;
    std::u16string nameAfter;  // as the full snapshot lists it after the change
};

void PrintTo(const NamedAmongCase& test, std::ostream* out) { *out << test.label; }

class NamedAmongTest : public ProcessTest, public ::testing::WithParamInterface<NamedAmongCase> {};

// A process is named by its program file, even where its short name says something else
// (it was started through a link, or renamed itself), and by the program it replaced
// itself with, also where that keeps its short name. Snapshots for some names skip the
// processes that cannot bear them, and must not skip one of these.
TEST_P(NamedAmongTest, ShowsWhatTheFullSnapshotShowsOfTheNames) {
    const auto& param = GetParam();
    Change change{{}, param.comm ? param.comm : ""};
    if (param.target) {
        change.program = HostOf(InstallSelf(param.target));
        if (!param.link.empty()) {
            const auto link = HostOf(u"\\Windows") / "links" / param.link;
            fs::create_directories(link.parent_path());
            fs::remove(link);
            fs::create_symlink(change.program, link);
            change.program = link;
        }
    }
    ChangeOnCue child(change);
    ASSERT_GT(child.id(), 0u);
    ASSERT_TRUE(Find(child.id()));
    ExpectShownAsByTheFullSnapshot(child.id(), param.names);
    ASSERT_TRUE(child.Make());
    const auto shown = FindAmong(child.id(), param.names);  // before a full walk meets it again
    const auto after = Find(child.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->szExeFile, param.nameAfter);
    EXPECT_EQ(shown.has_value(), std::ranges::find(param.names, param.nameAfter) != param.names.end());
    ExpectShownAsByTheFullSnapshot(child.id(), param.names);
}

// The forked child starts as this binary, whose file name is longer than a short name.
INSTANTIATE_TEST_SUITE_P(
    Processes, NamedAmongTest,
    ::testing::Values(
        NamedAmongCase{"renamed_itself", "", nullptr, "worker", {OwnName()}, OwnName()},
        NamedAmongCase{"renamed_to_a_listed_short_name", "", nullptr, "Other.exe", {u"Other.exe"}, OwnName()},
        NamedAmongCase{"replaced_through_a_link", "Link.exe", "Target.exe", nullptr, {u"Target.exe"}, u"Target.exe"},
        NamedAmongCase{"replaced_through_a_listed_link", "Link.exe", "Target.exe", nullptr, {u"Link.exe"},
                       u"Target.exe"},
        // The kernel names the process after the link, which is named as this binary is.
        NamedAmongCase{"replaced_keeping_its_short_name", OwnFileName(), "Kept short name.exe", nullptr,
                       {u"Kept short name.exe"}, u"Kept short name.exe"},
        NamedAmongCase{"replaced_by_a_long_name", "", "a program named at great length.exe", nullptr,
                       {u"Other.exe", u"a program named at great length.exe"}, u"a program named at great length.exe"}),
    [](const auto& test) { return std::string(test.param.label); });

// The snapshot saw one program; the process runs another by the time it is opened, or by
// the time it is signalled, with the same id and start time. It is never signalled.
TEST_F(ProcessTest, ProcessThatReplacedItsProgramSinceTheSnapshotIsNotTerminated) {
    for (const bool openedFirst : {false, true}) {
        SCOPED_TRACE(openedFirst ? "replaced while held" : "replaced before the open");
        auto child = ExecOnCue(InstallSelf("Replacement.exe"));
        ASSERT_GT(child.id(), 0u);
        const auto seen = Find(child.id());
        ASSERT_TRUE(seen);
        std::optional<platform::ProcessHandle> held;
        if (openedFirst) {
            held = platform::OpenProcess(*seen);
            ASSERT_TRUE(held);
        }
        ASSERT_TRUE(child.Make());
        if (!openedFirst) {
            EXPECT_FALSE(platform::OpenProcess(*seen));
            continue;
        }
        EXPECT_FALSE(platform::TerminateProcess(*held, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a signal would have ended it by now
        const auto state = ProcessState(static_cast<pid_t>(child.id()));
        EXPECT_TRUE(state && *state != 'Z');
    }
}

// The id of a reaped process that a later one got is listed with the later one. Ids are
// handed out in turn, so the next one is steered there (as root, through ns_last_pid).
TEST_F(ProcessTest, ReusedIdIsListedWithItsNewProcess) {
    auto first = StartIdle("First.exe");
    ASSERT_TRUE(first);
    const pid_t pid = first->pid();
    ASSERT_TRUE(Find(static_cast<std::uint32_t>(pid)));
    first.reset();
    std::unique_ptr<Running> second;
    for (int attempt = 0; attempt < 20 && !second; ++attempt) {
        std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
        if (!(lastPid << (pid - 1) << std::flush)) GTEST_SKIP() << "the next process id cannot be chosen here";
        lastPid.close();
        second = StartIdle("Reused.exe");
        ASSERT_TRUE(second);
        if (second->pid() != pid) second.reset();  // another process got the id first
    }
    if (!second) GTEST_SKIP() << "other processes kept taking the id";
    const auto entry = Find(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->szExeFile, u"Reused.exe");
}

// A file that this process has open, told apart from a later file under the same number.
struct OpenFile {
    int fd;
    ino_t inode;
};

// The files of process `pid` below /proc that this process has open.
std::vector<OpenFile> OpenFilesOf(pid_t pid) {
    const fs::path folder = fs::path("/proc") / std::to_string(pid);
    std::vector<OpenFile> files;
    for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(link.path(), error);
        struct stat status {};
        const int fd = std::stoi(link.path().filename().string());
        if (!error && target.parent_path() == folder && ::fstat(fd, &status) == 0) {
            files.push_back({fd, status.st_ino});
        }
    }
    return files;
}

// Walks keep processes' files open between them. The file of a process that has ended is
// let go by the first walk that no longer meets its id (which another process may have
// got since: that one's file is another file).
TEST_F(ProcessTest, WalksLetGoOfTheFilesOfEndedProcesses) {
    std::vector<OpenFile> ended;
    for (int round = 0; round < 10; ++round) {
        const ForkedChild child;
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(Find(child.id()));
        ASSERT_TRUE(FindAmong(child.id(), {OwnName()}));
        const auto files = OpenFilesOf(child.pid());
        ended.insert(ended.end(), files.begin(), files.end());
    }
    if (ended.empty()) GTEST_SKIP() << "the walks kept no file of a new process";
    Walk();
    for (const auto& file : ended) {
        struct stat status {};
        const bool open = ::fstat(file.fd, &status) == 0;
        EXPECT_FALSE(open && status.st_ino == file.inode) << "descriptor " << file.fd << " is still kept";
    }
}

// The kept files are a quarter of the descriptor limit at most, and a walk beyond that bound
// still lists every process.
TEST_F(ProcessTest, WalksKeepNoMoreDescriptorsThanTheirBound) {
    Walk();  // many files kept under the usual limit
    rlimit usual{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
    constexpr rlim_t kLowered = 64;
    if (usual.rlim_max < kLowered) GTEST_SKIP() << "the descriptor limit is below " << kLowered;
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{usual};
    rlimit lowered = usual;
    lowered.rlim_cur = kLowered;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Walk();  // lets go of the files beyond the new bound before anything else opens one
    // A small table keeps fewer files than the bound, so only the other files are held even.
    const auto others = [] { return OpenDescriptors(false) - OpenDescriptors(true); };
    const std::size_t open = others();
    for (int round = 0; round < 20; ++round) {
        const ForkedChild child;  // a new id in every round, whose process ends after it
        ASSERT_GT(child.pid(), 0);
        EXPECT_TRUE(Find(child.id())) << "round " << round;
        EXPECT_TRUE(FindAmong(child.id(), {OwnName()})) << "round " << round;
        EXPECT_LE(OpenDescriptors(true), kLowered / 4) << "round " << round;
        EXPECT_LE(others(), open) << "round " << round;
    }
    EXPECT_TRUE(Find(static_cast<std::uint32_t>(::getpid())));
}

// Walks share the kept files; those of other threads run at the same time.
TEST_F(ProcessTest, WalksOfSeveralThreadsEachListTheTable) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::array<int, 4> listed{};
    std::vector<std::thread> threads;
    for (auto& count : listed) {
        threads.emplace_back([&count, self] {
            for (int walk = 0; walk < 10; ++walk) count += Find(self).has_value() ? 1 : 0;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(listed, (std::array<int, 4>{10, 10, 10, 10}));
}

// A child of fork() drops the files that walks keep; a created program never gets them.
TEST_F(ProcessTest, ForkedChildHoldsNoFileOfTheWalks) {
    Walk();
    ASSERT_GT(OpenDescriptors(true), 0u) << "walks keep no files open";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(OpenDescriptors(true) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An entry that differs from the process now at its id: in start time (a later process), in
// identity alone (a later process of the same program, started within the same clock tick),
// or in name alone (a replaced program).
TEST_F(ProcessTest, OpenRefusesAnEntryThatIsNotTheProcessAtItsId) {
    const auto process = StartIdle("Forged.exe");
    ASSERT_TRUE(process);
    const auto entry = Find(process->info.dwProcessId);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(platform::OpenProcess(*entry));
    auto later = *entry;
    ++later.startTime;
    auto sameTick = *entry;
    sameTick.identity = entry->identity + 1;
    auto renamed = *entry;
    renamed.szExeFile = u"Other.exe";
    for (const auto& forged : {later, sameTick, renamed}) {
        EXPECT_FALSE(platform::OpenProcess(forged)) << platform::linux_host::ToUtf8(forged.szExeFile);
    }
}

TEST_F(ProcessTest, OpenedProcessCanBeTerminatedAndWaitedFor) {
    const auto process = StartIdle("Opened.exe");
    ASSERT_TRUE(process);
    const auto entry = Find(process->info.dwProcessId);
    ASSERT_TRUE(entry);
    auto opened = platform::OpenProcess(*entry);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(platform::TerminateProcess(*opened, 0));
    platform::WaitForSingleObject(*opened);  // not our child through this handle: it only watches
    EXPECT_EQ(ProcessState(process->pid()), 'Z');
    platform::WaitForSingleObject(process->info.hProcess);
    EXPECT_FALSE(ProcessState(process->pid()));
    EXPECT_FALSE(platform::TerminateProcess(*opened, 0));
}

TEST_F(ProcessTest, WaitReapsACreatedChild) {
    auto created = platform::CreateProcess(InstallProgram("/bin/true", "True.exe"));
    ASSERT_TRUE(created);
    platform::WaitForSingleObject(created->hProcess);
    EXPECT_FALSE(ProcessState(static_cast<pid_t>(created->dwProcessId)));
    platform::WaitForSingleObject(created->hProcess);  // a second wait returns at once
}

TEST_F(ProcessTest, ChildRunsInItsOwnSessionWithOnlyTheStandardDescriptors) {
    Walk();  // so that walks keep files open, which the child must not inherit either
    const int inherited = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(inherited, 0);
    const auto process = StartIdle("Session.exe");
    ::close(inherited);
    ASSERT_TRUE(process);
    const auto pid = process->pid();
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_NE(::getsid(pid), ::getsid(0));
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    const auto openInChild = [&] {
        std::vector<std::string> open;
        for (const auto& fd : fs::directory_iterator(fds)) open.push_back(fd.path().filename().string());
        std::sort(open.begin(), open.end());
        return open;
    };
    // An inherited descriptor stays while the child idles; one that the child's own
    // start-up opens for a moment (a sanitizer's runtime does) is soon gone.
    std::vector<std::string> open = openInChild();
    for (int look = 0; look < 100 && open.size() != 3; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open = openInChild();
    }
    EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(fs::read_symlink(fds / "0"), "/dev/null");
}

struct BadProgram {
    const char* label;
    std::u16string devicePath;
};

void PrintTo(const BadProgram& test, std::ostream* out) { *out << test.label; }

class CreateProcessFailureTest : public ::testing::TestWithParam<BadProgram> {
protected:
    static void SetUpTestSuite() {
        const fs::path windows = HostOf(u"\\Windows");
        { std::ofstream(windows / "Plain.exe") << "not a program"; }
        fs::permissions(windows / "Plain.exe", fs::perms::owner_read | fs::perms::owner_write);
        { std::ofstream(windows / "Garbage.exe") << "\x01\x02 not a program either"; }
        fs::permissions(windows / "Garbage.exe", fs::perms::owner_all);
        fs::create_directories(windows / "Folder.exe");
    }
};

TEST_P(CreateProcessFailureTest, GivesNone) {
    EXPECT_FALSE(platform::CreateProcess(GetParam().devicePath));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CreateProcessFailureTest,
    ::testing::Values(BadProgram{"missing", u"\\Windows\\Missing.exe"},
                      BadProgram{"not_executable", u"\\Windows\\Plain.exe"},
                      BadProgram{"not_a_program", u"\\Windows\\Garbage.exe"},
                      BadProgram{"folder", u"\\Windows\\Folder.exe"},
                      BadProgram{"relative", u"Windows\\Missing.exe"},
                      BadProgram{"outside_the_device", u"\\..\\..\\bin\\true"},
                      BadProgram{"empty", u""}),
    [](const auto& test) { return std::string(test.param.label); });

// A child whose handle is closed without a wait is reaped once it ends.
TEST_F(ProcessTest, ClosedChildThatIsStillRunningLeavesNoZombie) {
    pid_t pid = 0;
    {
        auto created = platform::CreateProcess(InstallSelf("Unwaited.exe"));
        ASSERT_TRUE(created);
        pid = static_cast<pid_t>(created->dwProcessId);
    }
    ::kill(pid, SIGKILL);  // still our unreaped child, so the id cannot have been reused
    EXPECT_TRUE(WaitUntilGone(pid));
}

TEST_F(ProcessTest, ClosedChildThatHadEndedLeavesNoZombie) {
    pid_t pid = 0;
    {
        auto created = platform::CreateProcess(InstallProgram("/bin/true", "EndsAtOnce.exe"));
        ASSERT_TRUE(created);
        pid = static_cast<pid_t>(created->dwProcessId);
        ASSERT_TRUE(WaitUntilZombie(pid));
    }
    EXPECT_TRUE(WaitUntilGone(pid));
}

// The process utilities on the real table, for the service of this test's own device.
TEST_F(ProcessTest, LaunchedServiceIsSeenAndStoppedAndLeavesNoZombie) {
    ASSERT_FALSE(store::IsServiceRunning());
    InstallSelf("Vorlane.exe");
    ASSERT_TRUE(store::LaunchService());
    std::optional<pid_t> pid;
    const fs::path installed = HostOf(store::kServicePath);
    for (const auto& entry : Walk()) {
        std::error_code error;
        const auto exe = fs::read_symlink("/proc/" + std::to_string(entry.th32ProcessID) + "/exe", error);
        if (entry.szExeFile == store::kServiceName && !error && exe == installed) {
            pid = static_cast<pid_t>(entry.th32ProcessID);
        }
    }
    ASSERT_TRUE(pid);
    EXPECT_TRUE(store::IsServiceRunning());
    EXPECT_TRUE(store::StopService());
    EXPECT_TRUE(WaitUntilGone(*pid));  // ended, and reaped although its handles were closed
    EXPECT_FALSE(Find(static_cast<std::uint32_t>(*pid)));
}

// Polls `done` for up to five seconds.
template <typename Done>
bool WaitUntil(Done done) {
    for (int look = 0; look < 500; ++look) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// VORLANE_DEVICE_ROOT for the programs started while it lives; this process keeps the
// device it found at its start.
class DeviceOfChildren {
public:
    explicit DeviceOfChildren(const fs::path& root) : previous_(std::getenv("VORLANE_DEVICE_ROOT")) {
        ::setenv("VORLANE_DEVICE_ROOT", root.c_str(), 1);
    }
    ~DeviceOfChildren() { ::setenv("VORLANE_DEVICE_ROOT", previous_.c_str(), 1); }
    DeviceOfChildren(const DeviceOfChildren&) = delete;
    DeviceOfChildren& operator=(const DeviceOfChildren&) = delete;

private:
    std::string previous_;
};

// Another device root on this machine, removed after the test.
class OtherDevice {
public:
    OtherDevice() { fs::create_directory(root_.Path() / "Windows"); }
    const fs::path& Root() const { return root_.Path(); }

private:
    vorlane_test::TempFolder root_{"vorlane-other"};
};

// Processes named "Vorlane.exe" stand before this device's service in the table: this
// device's program run for another device, another device's own, another user's, and one
// of this device from another file. None is this device's service: none is seen or
// stopped, and this device's own is, alone.
TEST_F(ProcessTest, ServiceTestsCountOnlyThisDevicesOwnService) {
    const OtherDevice other;
    const auto service = InstallSelf("Vorlane.exe");
    fs::copy_file("/proc/self/exe", other.Root() / "Windows" / "Vorlane.exe");
    const auto start = [](std::u16string_view path) {
        auto created = platform::CreateProcess(path);
        return created ? std::make_unique<Running>(std::move(*created)) : nullptr;
    };
    std::vector<std::unique_ptr<Running>> foreign;
    {
        const DeviceOfChildren onOther(other.Root());
        foreign.push_back(start(service));
    }
    // The other device's program finds its device from its own folder.
    const std::string program = (other.Root() / "Windows" / "Vorlane.exe").string();
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("VORLANE_DEVICE_ROOT=")) environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    ForkedChild othersOwn([&] {
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execve(program.c_str(), argv, environment.data());
    });
    {
        const ChildMode nobody(NobodyIdleMode());
        foreign.push_back(start(service));
    }
    foreign.push_back(StartIdle("Temp/Vorlane.exe"));
    for (const auto& process : foreign) ASSERT_TRUE(process);
    std::vector<std::uint32_t> started{othersOwn.id()};
    for (const auto& process : foreign) started.push_back(process->info.dwProcessId);
    // Each is listed under the service's name (the other device's once it has exec'd).
    ASSERT_TRUE(WaitUntil([&] {
        std::size_t named = 0;
        for (const auto& entry : Walk()) {
            named += entry.szExeFile == store::kServiceName &&
                     std::find(started.begin(), started.end(), entry.th32ProcessID) != started.end();
        }
        return named == started.size();
    }));

    EXPECT_FALSE(store::IsServiceRunning());
    EXPECT_FALSE(store::StopService());
    ASSERT_TRUE(store::LaunchService());
    EXPECT_TRUE(store::IsServiceRunning());
    EXPECT_TRUE(store::StopService());
    EXPECT_TRUE(WaitUntil([] { return !store::IsServiceRunning(); }));
    EXPECT_FALSE(store::StopService());
    for (const auto& process : foreign) EXPECT_NE(ProcessState(process->pid()).value_or('Z'), 'Z');
    EXPECT_NE(ProcessState(othersOwn.pid()).value_or('Z'), 'Z');
}

// The id of the first process of the table that runs the host file `program`.
std::optional<pid_t> RunningFile(const fs::path& program) {
    for (const auto& entry : Walk()) {
        std::error_code error;
        const auto exe = fs::read_symlink("/proc/" + std::to_string(entry.th32ProcessID) + "/exe", error);
        if (!error && exe == program) return static_cast<pid_t>(entry.th32ProcessID);
    }
    return std::nullopt;
}

// The service test keeps the service it found in view between its calls: it is seen while
// it runs this device's program, and not once that file was replaced or once it has ended,
// however it ended; a service started later is found again.
TEST_F(ProcessTest, ServiceTestSeesAKeptServiceOnlyWhileItRunsTheDevicesProgram) {
    InstallSelf("Vorlane.exe");
    const fs::path installed = HostOf(store::kServicePath);
    ASSERT_TRUE(store::LaunchService());
    const auto first = RunningFile(installed);
    ASSERT_TRUE(first);
    EXPECT_TRUE(store::IsServiceRunning());
    EXPECT_TRUE(store::IsServiceRunning());
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    EXPECT_TRUE(WaitUntil([] { return !store::IsServiceRunning(); }));
    EXPECT_TRUE(WaitUntilGone(*first));

    ASSERT_TRUE(store::LaunchService());
    const auto second = RunningFile(installed);
    ASSERT_TRUE(second);
    EXPECT_TRUE(store::IsServiceRunning());
    const fs::path replacement = installed.string() + ".new";
    fs::copy_file(installed, replacement);
    fs::rename(replacement, installed);
    EXPECT_FALSE(store::IsServiceRunning());
    EXPECT_FALSE(store::StopService());
    ::kill(*second, SIGKILL);
    EXPECT_TRUE(WaitUntilGone(*second));
}

// Names of their own: the machine-wide service tests run a "listed.exe" of theirs.
TEST_F(ProcessTest, AnyListedRunningFindsARunningProgramOfTheList) {
    const auto process = StartIdle("ListedForAny.exe");
    ASSERT_TRUE(process);
    EXPECT_TRUE(store::AnyListedRunning({u"NotRunningForAny.exe", u"ListedForAny.exe"}));
    EXPECT_FALSE(
        store::AnyListedRunning({u"NotRunningForAny.exe", u"listedforany.exe", u"\\Windows\\ListedForAny.exe"}));
}

// The idle program owns no window, so it is never the foreground program.
TEST_F(ProcessTest, CloseIfBackgroundEndsABackgroundProgram) {
    const auto process = StartIdle("Background.exe");
    ASSERT_TRUE(process);
    EXPECT_TRUE(CloseIfBackground(u"Background.exe"));
    platform::WaitForSingleObject(process->info.hProcess);
    EXPECT_FALSE(CloseIfBackground(u"Background.exe"));
}

struct ScriptCase {
    const char* label;
    std::string fileName;
    std::string interpreterLine;
};

void PrintTo(const ScriptCase& test, std::ostream* out) { *out << test.label; }

class ScriptTest : public ProcessTest, public ::testing::WithParamInterface<ScriptCase> {};

// A "#!" script runs its interpreter, yet is listed, watched and closed by its own file name,
// in full. It stops itself, so that it stays as it was started.
TEST_P(ScriptTest, IsListedAndClosedByItsFileName) {
    const auto& param = GetParam();
    const fs::path script = HostOf(u"\\Windows") / "scripts" / param.fileName;
    fs::create_directories(script.parent_path());
    { std::ofstream(script) << param.interpreterLine << "\nkill -STOP $$\n"; }
    fs::permissions(script, fs::perms::owner_all);
    auto created = platform::CreateProcess(u"\\Windows\\scripts\\" + FromUtf8(param.fileName));
    ASSERT_TRUE(created);
    const Running process(std::move(*created));
    // Once stopped it is fully started: until then its arguments may not be set up yet.
    for (int look = 0; look < 500 && ProcessState(process.pid()) != 'T'; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto name = FromUtf8(param.fileName);
    const auto entry = Find(process.info.dwProcessId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->szExeFile, name);
    EXPECT_TRUE(store::AnyListedRunning({u"dash", name}));
    EXPECT_TRUE(CloseIfBackground(name));
    EXPECT_TRUE(WaitUntilZombie(process.pid()));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Values(ScriptCase{"short", "Watched.sh", "#!/bin/sh"},
                      ScriptCase{"longer_than_comm", "a watched script named at length.exe", "#!/bin/sh"},
                      ScriptCase{"interpreter_argument", "Strict.sh", "#!/bin/sh -e"}),
    [](const auto& test) { return std::string(test.param.label); });

struct ScriptRuleCase {
    const char* label;
    std::string comm;
    std::vector<std::string> argv;
    std::optional<std::string> script;
};

void PrintTo(const ScriptRuleCase& test, std::ostream* out) { *out << test.label; }

class ScriptRuleTest : public ::testing::TestWithParam<ScriptRuleCase> {};

TEST_P(ScriptRuleTest, TakesTheScriptOnlyWhereTheKernelNamedTheProcessAfterIt) {
    const auto& param = GetParam();
    const auto script = platform::linux_host::ScriptFileName(param.comm, param.argv);
    EXPECT_EQ(script ? std::optional<std::string>(*script) : std::nullopt, param.script);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScriptRuleTest,
    ::testing::Values(
        ScriptRuleCase{"script", "Watched.sh", {"/bin/sh", "/dev/Windows/Watched.sh"}, "Watched.sh"},
        ScriptRuleCase{"long_script", "a watched scrip", {"/bin/sh", "/d/a watched script.exe", "x"}, "a watched script.exe"},
        ScriptRuleCase{"interpreter_argument", "tool.awk", {"/usr/bin/awk", "-f", "./tool.awk"}, "tool.awk"},
        ScriptRuleCase{"run_by_its_interpreter", "sh", {"sh", "Watched.sh"}, std::nullopt},
        ScriptRuleCase{"program_under_its_own_name", "ls", {"/bin/ls", "/bin/ls"}, std::nullopt},
        ScriptRuleCase{"renamed_itself", "worker", {"/usr/bin/daemon", "--name", "x"}, std::nullopt},
        ScriptRuleCase{"no_arguments", "Watched.sh", {"/bin/sh"}, std::nullopt},
        ScriptRuleCase{"fourth_argument", "job", {"/bin/sh", "-e", "-x", "/d/job"}, std::nullopt},
        ScriptRuleCase{"folder_argument", "", {"/bin/sh", "/d/"}, std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

// Another user's process of the watched name comes first in the table. Looking as user
// nobody, who may not signal root's process, the watcher closes nobody's own one behind it.
TEST_F(ProcessTest, CloseIfBackgroundPassesOverAProcessOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start processes of two users";
    const auto program = InstallSelf("shielded/Shielded.exe");
    const auto start = [&] {
        auto created = platform::CreateProcess(program);
        return created ? std::make_unique<Running>(std::move(*created)) : nullptr;
    };
    const auto shield = start();
    ASSERT_TRUE(shield);
    std::unique_ptr<Running> own;
    {
        const ChildMode nobody(NobodyIdleMode());
        own = start();
    }
    ASSERT_TRUE(own);
    if (own->pid() < shield->pid()) GTEST_SKIP() << "process ids wrapped between the two starts";
    const fs::path out = HostOf(u"\\Windows") / "shielded" / "closed.txt";
    {
        const ChildMode closer("close-as-nobody:Shielded.exe:" + out.string());
        auto created = platform::CreateProcess(InstallSelf("shielded/Closer.exe"));
        ASSERT_TRUE(created);
        platform::WaitForSingleObject(created->hProcess);
    }
    std::ifstream in(out);
    const std::string closed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(closed, "1");
    EXPECT_TRUE(WaitUntilZombie(own->pid()));
    EXPECT_EQ(ProcessState(shield->pid()), 'S');
}

TEST(ProcStatTest, ParsesAroundAnyShortName) {
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654321 20 21 22";
    for (const std::string comm : {"plain", "a) (b", ")", "(", "new\nline", "two  spaces", "", "x) S 1 2"}) {
        const std::string line = "4242 (" + comm + ")" + tail + "\n";
        const auto stat = platform::linux_host::ParseProcStat(line);
        ASSERT_TRUE(stat) << comm;
        EXPECT_EQ(stat->comm, comm);
        EXPECT_EQ(stat->state, 'S');
        EXPECT_EQ(stat->startTime, 987654321u) << comm;
    }
}

TEST(ProcStatTest, RefusesALineWithoutItsFields) {
    for (const char* line : {"", "4242 (name", "4242 name) S 1", "4242 (name) S 1 2 3", "4242 (name) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x 20"}) {
        EXPECT_FALSE(platform::linux_host::ParseProcStat(line)) << line;
    }
}

}  // namespace
