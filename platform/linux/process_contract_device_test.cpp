// The process contract's programs on Linux: copies of this test binary, installed into the
// device under the program's name, that idle until they are ended.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/device.h"
#include "platform/linux/test_programs.h"
#include "platform/process.h"
#include "platform/process_contract_test.h"

namespace process_contract {

struct Program::Impl {
    std::optional<platform::ProcessInformation> started;
};

namespace {

// The device path of the copy named `exeName`, installed once: a copy that runs cannot be
// written over, and two programs of one name run the same file.
std::u16string Installed(std::u16string_view exeName) {
    static std::map<std::u16string, std::u16string, std::less<>> installed;
    const auto found = installed.find(exeName);
    if (found != installed.end()) return found->second;
    const std::filesystem::path relative(platform::linux_host::ToUtf8(exeName));
    return installed.emplace(exeName, vorlane_linux_test::InstallSelf(relative)).first->second;
}

}  // namespace

// The tests of this binary share one device root, and the machine's other processes stay.
void ResetDevice() {}

Program::Program(std::u16string_view exeName) : impl_(std::make_unique<Impl>()) {
    // The copy takes its mode from the environment it starts with.
    const vorlane_linux_test::ChildMode idle(vorlane_linux_test::IdleMode());
    impl_->started = platform::CreateProcess(Installed(exeName));
}

Program::~Program() { End(); }

std::uint32_t Program::Id() const { return impl_->started ? impl_->started->dwProcessId : 0; }

// Waiting reaps it, so that not even a zombie keeps its id.
void Program::End() {
    if (!impl_->started) return;
    platform::TerminateProcess(impl_->started->hProcess, 0);
    platform::WaitForSingleObject(impl_->started->hProcess);
    impl_->started.reset();
}

}  // namespace process_contract
