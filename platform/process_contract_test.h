// What the process snapshot's contract tests need of a back end, given by each back end's
// tests, so that one table of cases runs on the fake device and on Linux alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace process_contract {

// Empties the device where the back end can.
void ResetDevice();

// A program of the device that runs under its file name until it is ended or goes out of
// scope.
class Program {
public:
    explicit Program(std::u16string_view exeName);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // 0 when it could not be started.
    std::uint32_t Id() const;
    // Ends it and waits until it has gone from the process table.
    void End();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace process_contract
