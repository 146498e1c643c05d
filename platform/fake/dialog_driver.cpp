// The test's user of a fake dialog: what a user does to its controls, and what the user
// sees of them.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/dialog_window.h"
#include "platform/fake/state.h"

namespace fake {

namespace {

using detail::Fail;
using namespace dialog_parts;
using platform::ControlKind;

// The caption strip above the client area and the menu bar below it, of the same height.
constexpr int kStripsHeight = 52;

// The next message posted to the dialog's window that it has not had yet.
std::optional<fake::PostedMessage> NextPosted(DialogWindow& window) {
    auto lock = fake::detail::Lock();
    const std::vector<fake::PostedMessage>& posted = fake::detail::State().posted;
    for (std::size_t i = window.nextPosted; i < posted.size(); ++i) {
        if (posted[i].window == window.id) {
            window.nextPosted = i + 1;
            return posted[i];
        }
    }
    window.nextPosted = std::max(window.nextPosted, posted.size());
    return std::nullopt;
}

std::u16string DigitsOf(std::u16string_view text) {
    std::u16string digits;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') digits.push_back(c);
    }
    return digits;
}

// The window of a dialog that a user can still act on.
DialogWindow& Acting(DialogDriver::State& state) {
    if (state.window.result) Fail("the dialog has ended");
    return state.window;
}

// A control that a user can act on: shown, and of the kind the action needs.
Control& Shown(DialogDriver::State& state, int id, ControlKind kind) {
    Control& control = ControlOf(Acting(state), id, kind);
    if (!control.visible) Fail("control " + IdText(id) + " is hidden");
    return control;
}

const Control* FirstTabControl(const DialogWindow& window) {
    for (const Control& control : window.controls) {
        if (control.kind == ControlKind::TabControl) return &control;
    }
    return nullptr;
}

}  // namespace

void DialogDriver::SelectTab(int index) {
    const Control* found = FirstTabControl(Acting(state_));
    if (!found) Fail("the dialog has no tabs");
    Control& tabs = Shown(state_, found->id, ControlKind::TabControl);
    if (index < 0 || index >= static_cast<int>(tabs.tabs.size())) Fail("no tab " + IdText(index));
    // A tap on the tab that is already current changes nothing.
    if (index == tabs.currentTab) return;
    tabs.currentTab = index;
    platform::MessagesOf(state_.dialog).Notified({tabs.id, platform::Notify::TCN_SELCHANGE, 0});
}

void DialogDriver::Type(int id, std::u16string_view text) {
    Control& edit = Shown(state_, id, ControlKind::Edit);
    edit.text = (edit.style & platform::ES_NUMBER) != 0 ? DigitsOf(text) : std::u16string(text);
}

void DialogDriver::Click(int id) {
    Shown(state_, id, ControlKind::Button);
    platform::MessagesOf(state_.dialog).Clicked(id);
}

void DialogDriver::SelectRows(int id, const std::vector<int>& rows) {
    Control& view = Shown(state_, id, ControlKind::ListView);
    for (int row : rows) {
        if (!RowAt(view, row)) Fail("list view " + IdText(id) + " has no row " + IdText(row));
    }
    for (ListRow& row : view.rows) row.selected = false;
    if ((view.style & platform::LVS_SINGLESEL) != 0 && !rows.empty()) {
        RowAt(view, rows.back())->selected = true;
        return;
    }
    for (int row : rows) RowAt(view, row)->selected = true;
}

void DialogDriver::ClickColumn(int id, int column) {
    const Control& view = Shown(state_, id, ControlKind::ListView);
    if (column < 0 || column >= static_cast<int>(view.columns.size())) {
        Fail("list view " + IdText(id) + " has no column " + IdText(column));
    }
    platform::MessagesOf(state_.dialog).Notified({id, platform::Notify::LVN_COLUMNCLICK, column});
}

void DialogDriver::Resize(int width, int height) {
    DialogWindow& window = Acting(state_);
    window.client = {0, 0, std::max(0, width), std::max(0, height - kStripsHeight)};
    platform::MessagesOf(state_.dialog).Size();
    Erase(state_.dialog, window, window.client);
}

void DialogDriver::PressOk() {
    Acting(state_);
    platform::OkDialog(state_.dialog);
}

void DialogDriver::Cancel() {
    Acting(state_);
    platform::CancelDialog(state_.dialog);
}

// One message at a time, as a message loop takes them: a handler that opens a box, whose
// own loop delivers the later ones, leaves nothing for this loop to hand out twice.
void DialogDriver::DeliverPosted() {
    DialogWindow& window = Acting(state_);
    while (!window.result) {
        const auto message = NextPosted(window);
        if (!message) return;
        platform::MessagesOf(state_.dialog).Message(message->message, message->wParam, message->lParam);
    }
}

platform::WindowId DialogDriver::Window() const { return state_.window.id; }

bool DialogDriver::Ended() const { return state_.window.result.has_value(); }

std::optional<int> DialogDriver::Result() const { return state_.window.result; }

std::u16string DialogDriver::Text(int id) const { return ControlOf(state_.window, id).text; }

bool DialogDriver::Visible(int id) const { return ControlOf(state_.window, id).visible; }

platform::Rect DialogDriver::PixelRect(int id) const { return ControlOf(state_.window, id).pixels; }

std::vector<int> DialogDriver::VisibleControls() const {
    std::vector<int> ids;
    for (const Control& control : state_.window.controls) {
        if (control.visible) ids.push_back(control.id);
    }
    return ids;
}

std::vector<std::u16string> DialogDriver::Tabs() const {
    const Control* tabs = FirstTabControl(state_.window);
    return tabs ? tabs->tabs : std::vector<std::u16string>();
}

int DialogDriver::CurrentTab() const {
    const Control* tabs = FirstTabControl(state_.window);
    return tabs ? tabs->currentTab : -1;
}

std::vector<std::u16string> DialogDriver::Columns(int id) const {
    return ControlOf(state_.window, id, ControlKind::ListView).columns;
}

std::vector<ListRow> DialogDriver::Rows(int id) const {
    return ControlOf(state_.window, id, ControlKind::ListView).rows;
}

std::vector<std::u16string> DialogDriver::RowTexts(int id) const {
    std::vector<std::u16string> texts;
    for (const ListRow& row : ControlOf(state_.window, id, ControlKind::ListView).rows) texts.push_back(row.text);
    return texts;
}

ControlLook DialogDriver::Look(int id) const { return ControlOf(state_.window, id).look; }

std::vector<Paint> DialogDriver::Paints() const { return state_.window.paints; }

std::optional<int> DialogDriver::FocusedControl() const { return state_.window.focused; }

std::vector<int> DialogDriver::Icons(bool big) const { return big ? state_.window.bigIcons : state_.window.smallIcons; }

int DialogDriver::WaitCursorCount() const {
    auto lock = detail::Lock();
    return static_cast<int>(detail::State().waitCursors);
}

void OnDialog(std::function<void(DialogDriver&)> user) {
    auto lock = detail::Lock();
    detail::State().dialogUser = std::move(user);
}

void SetDialogFails(bool fails) {
    auto lock = detail::Lock();
    detail::State().dialogFails = fails;
}

}  // namespace fake
