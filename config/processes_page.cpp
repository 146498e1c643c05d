/*
 * Ties the two list views to the shared list operations. The constructor takes both views from the
 * controls and joins them into one list object, which the Add and Delete buttons then work on; the
 * handlers hold this page's address, so it must stay in place and outlive the message map's use of
 * them.
 */
#include "config/processes_page.h"

#include "config/sorting.h"
#include "config/texts.h"

namespace config {

// The list is built from the two view references, so those members must stay declared before it:
// members are initialised in order of declaration.
ProcessesPage::ProcessesPage(platform::Dialog& dialog, Controls& controls)
    : dialog_(dialog),
      processes_(controls.Get<IDC_PROCESSES>()),
      watch_(controls.Get<IDC_WATCH>()),
      list_(WatchList(processes_, watch_)) {}

void ProcessesPage::Connect(platform::MessageMap& messages) {
    using platform::Notification;
    messages.OnNotify(IDC_PROCESSES, platform::Notify::LVN_COLUMNCLICK,
                      [this](const Notification& tap) { return SortByColumn(processes_, tap); });
    messages.OnClicked(IDC_ADD_WATCH, [this] { AddEntry(list_, dialog_.Handle()); });
    messages.OnNotify(IDC_WATCH, platform::Notify::LVN_COLUMNCLICK,
                      [this](const Notification& tap) { return SortByColumn(watch_, tap); });
    messages.OnClicked(IDC_DELETE_WATCH, [this] { DeleteEntry(list_, dialog_.Handle()); });
}

void ProcessesPage::AddColumns() {
    processes_.InsertColumn(0, kProcessesColumn, platform::LVCFMT_LEFT, kListColumnWidth);
    watch_.InsertColumn(0, kWatchColumn, platform::LVCFMT_LEFT, kListColumnWidth);
}

void ProcessesPage::SetImages(const platform::ImageList& images) {
    // The loop goes over addresses because a braced list cannot hold references.
    for (platform::ListView* view : {&processes_, &watch_}) SetListImages(*view, images);
}

}  // namespace config
