// A small program that edits the exceptions list through the store as the configuration
// program does, with its wait, so that tests can hold the registry against it or kill it
// at any moment:
//   list_editor seed N          "1".."N" = e1.exe..eN.exe and "Index" = N, in one transaction
//   list_editor add COUNT NAME  the list page's Add of NAME after COUNT entries
//   list_editor delete COUNT ROW  the list page's Delete of entry ROW (from 0)
//   list_editor read            the start's read: the count, then one entry a line
// The exit status: 0 done, 75 busy, 77 denied, 1 anything else.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config_dialog.h"
#include "platform/linux/device.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "store/settings.h"

namespace {

using platform::linux_host::FromUtf8;
using platform::linux_host::ToUtf8;

int Status(bool done) {
    if (done) return 0;
    switch (store::LastFault()) {
        case store::StoreFault::Busy: return 75;
        case store::StoreFault::Denied: return 77;
        default: return 1;
    }
}

// The store's box, as the configuration program shows it.
void Tell(store::StoreFault fault) {
    if (fault == store::StoreFault::None) return;
    platform::MessageBox(std::nullopt, store::FaultText(fault), store::kMissingKeyCaption, platform::MB_OK);
}

std::uint32_t Number(const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)); }

bool Seed(std::uint32_t count) {
    auto transaction = platform::RegBeginTransaction();
    if (!transaction) return false;
    for (std::uint32_t k = 1; k <= count; ++k) {
        const std::u16string number = platform::Itow(static_cast<std::int32_t>(k));
        store::WriteSetting(store::kExceptionsKey, number, u"e" + number + u".exe");
    }
    store::WriteSetting(store::kExceptionsKey, store::kIndexValue, platform::Itow(static_cast<std::int32_t>(count)));
    return transaction->Commit();
}

bool Read() {
    store::NumberedList list(store::kExceptionsKey);
    const store::StoreFault fault = list.ReadCount();
    Tell(fault);
    if (store::IsUnanswered(fault)) return false;
    const store::ListRead read = list.ReadEntries();
    for (const store::StoreFault entryFault : read.faults) Tell(entryFault);
    if (read.Unanswered()) return false;
    std::printf("%u\n", list.Count());
    for (const auto& entry : read.entries) std::printf("%s\n", ToUtf8(entry).c_str());
    return true;
}

// The list page's Delete: a missing subkey has the store's box.
bool Delete(std::uint32_t count, std::uint32_t row) {
    const bool deleted = store::DeleteListEntry(store::kExceptionsKey, count, row);
    if (store::LastFault() == store::StoreFault::MissingKey) Tell(store::LastFault());
    return deleted;
}

}  // namespace

int main(int argc, char** argv) {
    platform::RegSetWait(config::kRegistryWait);
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "seed" && argc == 3) return Seed(Number(argv[2])) ? 0 : 1;
    if (mode == "add" && argc == 4) {
        return Status(store::AddListEntry(store::kExceptionsKey, Number(argv[2]), FromUtf8(argv[3])));
    }
    if (mode == "delete" && argc == 4) {
        return Status(Delete(Number(argv[2]), Number(argv[3])));
    }
    if (mode == "read" && argc == 2) return Status(Read());
    std::fputs("usage: list_editor seed N | add COUNT NAME | delete COUNT ROW | read\n", stderr);
    return 2;
}
