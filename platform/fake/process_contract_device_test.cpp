// The process contract's programs on the fake device: rows of its process table.
#include "platform/fake/device.h"
#include "platform/process_contract_test.h"

namespace process_contract {

struct Program::Impl {
    std::uint32_t id = 0;
};

void ResetDevice() { fake::Reset(); }

Program::Program(std::u16string_view exeName) : impl_(std::make_unique<Impl>()) {
    impl_->id = fake::StartProcess(exeName);
}

Program::~Program() { End(); }

std::uint32_t Program::Id() const { return impl_->id; }

void Program::End() { fake::EndProcess(impl_->id); }

}  // namespace process_contract
