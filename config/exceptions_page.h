// The Exceptions page: the application scan and the exceptions list.
#pragma once

#include "config/controls.h"
#include "config/lists.h"
#include "platform/dialog.h"

namespace config {

class ExceptionsPage {
public:
    ExceptionsPage(platform::Dialog& dialog, Controls& controls);

    // Add, Delete and the header taps.
    void Connect(platform::MessageMap& messages);
    // The views' columns, then their images.
    void AddColumns();
    void SetImages(const platform::ImageList& images);

    // The start's reads: the count, then the entries. False when the registry did not answer.
    bool ReadCount() { return config::ReadCount(list_); }
    bool Fill() { return FillList(list_); }

    // The application scan: every executable of the device, and the desktop's applications,
    // into the all-applications view.
    void Scan();

private:
    platform::Dialog& dialog_;
    platform::ListView& allApps_;
    platform::ListView& exceptions_;
    ListPage list_;
};

}  // namespace config
