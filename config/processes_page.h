// The Processes page: the running processes and the watch list.
#pragma once

#include "config/controls.h"
#include "config/lists.h"
#include "platform/dialog.h"

namespace config {

class ProcessesPage {
public:
    ProcessesPage(platform::Dialog& dialog, Controls& controls);

    // Add, Delete and the header taps.
    void Connect(platform::MessageMap& messages);
    // The views' columns, then their images.
    void AddColumns();
    void SetImages(const platform::ImageList& images);

    // The start's reads: the count, then the entries. False when the registry did not answer.
    bool ReadCount() { return config::ReadCount(list_); }
    bool Fill() { return FillList(list_); }

    // The processes view := the processes running now.
    void Refresh() { RefreshProcesses(processes_); }

private:
    platform::Dialog& dialog_;
    platform::ListView& processes_;
    platform::ListView& watch_;
    ListPage list_;
};

}  // namespace config
