#include "config/exceptions_page.h"

#include <string>
#include <vector>

#include "config/scan.h"
#include "config/sorting.h"
#include "config/texts.h"
#include "platform/file.h"

namespace config {

ExceptionsPage::ExceptionsPage(platform::Dialog& dialog, Controls& controls)
    : dialog_(dialog),
      allApps_(controls.Get<IDC_ALL_APPS>()),
      exceptions_(controls.Get<IDC_EXCEPTIONS>()),
      list_(ExceptionsList(allApps_, exceptions_)) {}

void ExceptionsPage::Connect(platform::MessageMap& messages) {
    using platform::Notification;
    messages.OnClicked(IDC_ADD_EXCEPTION, [this] { AddEntry(list_, dialog_.Handle()); });
    messages.OnClicked(IDC_DELETE_EXCEPTION, [this] { DeleteEntry(list_, dialog_.Handle()); });
    // The view keeps its own order and shows no header.
    messages.OnNotify(IDC_ALL_APPS, platform::Notify::LVN_COLUMNCLICK,
                      [](const Notification&) { return std::intptr_t{0}; });
    messages.OnNotify(IDC_EXCEPTIONS, platform::Notify::LVN_COLUMNCLICK,
                      [this](const Notification& tap) { return SortByColumn(exceptions_, tap); });
}

void ExceptionsPage::AddColumns() {
    allApps_.InsertColumn(0, kAllAppsColumn, platform::LVCFMT_LEFT, kListColumnWidth);
    exceptions_.InsertColumn(0, kExceptionsColumn, platform::LVCFMT_LEFT, kListColumnWidth);
}

void ExceptionsPage::SetImages(const platform::ImageList& images) {
    for (platform::ListView* view : {&allApps_, &exceptions_}) SetListImages(*view, images);
}

void ExceptionsPage::Scan() {
    // The view keeps its rows in name order; the names go in at once when the scan is done.
    std::vector<std::u16string> names;
    config::Scan(kApplicationsPattern, [&names](std::u16string_view name) { names.emplace_back(name); });
    // On a desktop the user's applications live outside the device.
    for (auto& name : platform::DesktopApplications()) names.push_back(std::move(name));
    allApps_.InsertItems(names, 0);
}

}  // namespace config
