#include "config/lists.h"

#include "platform/process.h"
#include "platform/text.h"
#include "store/settings.h"

namespace config {

std::uint32_t exceptionsCount = 0;
std::uint32_t watchCount = 0;

std::uint32_t StoredCount(std::u16string_view subkey) {
    const std::int32_t index = platform::Wtol(store::ReadSetting(subkey, store::kIndexValue));
    return index < 0 ? 0 : static_cast<std::uint32_t>(index);
}

void FillList(platform::ListView& view, std::u16string_view subkey) {
    // The store bounds the read by what the subkey holds, so a hostile "Index" cannot make
    // the view grow without end; a gap inside the list still gives an empty row.
    for (const auto& entry : store::ReadListAscending(subkey)) view.InsertItem(view.GetItemCount(), entry);
}

void RefreshProcesses(platform::ListView& view) {
    auto snapshot = platform::CreateToolhelp32Snapshot();
    view.DeleteAllItems();
    if (!snapshot) return;
    platform::ProcessEntry entry;
    for (bool more = platform::Process32First(*snapshot, entry); more;
         more = platform::Process32Next(*snapshot, entry)) {
        view.InsertItem(view.GetItemCount(), entry.szExeFile);
    }
}

}  // namespace config
