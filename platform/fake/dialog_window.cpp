// The dialog framework's back end on the fake device: the controls of a running dialog are
// plain data, paints are records, and the test's user drives the dialog through a driver.
// This part is the dialog's window, from DoModal to its end; its controls, its drawing and
// the driver have files of their own.
#include <algorithm>
#include <string>

#include "platform/fake/dialog_window.h"
#include "platform/fake/state.h"

namespace fake::dialog_parts {

using detail::Fail;
using platform::ControlKind;

std::string IdText(int id) { return std::to_string(id); }

// The window is a local variable of DoModal, so the reference is good only while that call runs
// and must not be kept past it.
DialogWindow& Running(const platform::Dialog& dialog) {
    if (dialog.WindowOf() == nullptr) Fail("the dialog does not run");
    return *dialog.WindowOf();
}

// The first control with the id wins, so a second one with the same id cannot be reached here. The
// reference points into the window's vector and would dangle if a control were added.
Control& ControlOf(DialogWindow& window, int id) {
    for (Control& control : window.controls) {
        if (control.id == id) return control;
    }
    Fail("the dialog has no control " + IdText(id));
}

Control& ControlOf(DialogWindow& window, int id, ControlKind kind) {
    Control& control = ControlOf(window, id);
    if (control.kind != kind) Fail("control " + IdText(id) + " is of another kind");
    return control;
}

Control& ControlOf(const platform::Dialog& dialog, int id, ControlKind kind) {
    return ControlOf(Running(dialog), id, kind);
}

}  // namespace fake::dialog_parts

namespace {

using fake::detail::Fail;
using namespace fake::dialog_parts;

// The pixel rectangle is worked out once, here. The look, tabs, columns and rows start at their
// defaults, as the template has no say in them.
Control MakeControl(const platform::ControlTemplate& control) {
    Control made;
    made.id = control.id;
    made.kind = control.kind;
    made.text = control.text;
    made.style = control.style;
    made.visible = control.visible;
    made.units = control.units;
    made.pixels = platform::MapDialogRect(control.units);
    return made;
}

// The dialog's window among the device's windows, from the dialog's attach to its end.
class Session {
public:
    Session(platform::Dialog& dialog, DialogWindow& window) : dialog_(dialog), window_(window) {
        {
            auto lock = fake::detail::Lock();
            fake::detail::Device& device = fake::detail::State();
            window.id = platform::WindowId{device.nextWindow++};
            const std::u16string title(dialog.Template().caption);
            device.windows.push_back({window.id, title, fake::kOwnProcessId, false});
            // Messages posted before the window existed are skipped: with three already in the
            // list, the window starts looking at index 3.
            window.nextPosted = device.posted.size();
        }
        platform::AttachWindow(dialog, &window);
    }
    // Runs on each way out of DoModal once the session is made, an exception included. DoModal
    // declares the window before the session, so the window still lives while it is taken off the
    // list and detached.
    ~Session() {
        {
            auto lock = fake::detail::Lock();
            std::erase_if(fake::detail::State().windows,
                          [this](const fake::detail::Window& w) { return w.id == window_.id; });
        }
        platform::AttachWindow(dialog_, nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    platform::Dialog& dialog_;
    DialogWindow& window_;
};

}  // namespace

namespace platform {

// No message loop runs here: the dialog is initialised and drawn, then the user's function is
// called once and plays the whole visit. A device set to fail dialogs gives -1 before any window
// is made.
int Dialog::DoModal() {
    std::function<void(fake::DialogDriver&)> user;
    {
        auto lock = fake::detail::Lock();
        fake::detail::Device& device = fake::detail::State();
        fake::detail::Log(device, "DoModal " + fake::detail::ToUtf8(template_.caption));
        if (device.dialogFails) return -1;
        // Copied under the lock but called after it is released, since the user's actions lead to
        // calls such as EndDialog that take the lock themselves.
        user = device.dialogUser;
    }
    Window window;
    for (const ControlTemplate& control : template_.controls) window.controls.push_back(MakeControl(control));
    const Session session(*this, window);
    InitializeDialog(*this);
    AskColors(*this, window);
    Erase(*this, window, window.client);
    // A dialog that ended while it was initialised is never shown.
    if (!window.result && user) {
        fake::DialogDriver::State state{*this, window};
        fake::DialogDriver driver(state);
        user(driver);
    }
    // Reached without a result when no user is set or the user returned with the dialog still
    // open. Cancelling must then set one, as the last line reads it.
    if (!window.result) CancelDialog(*this);
    if (!window.result) Fail("the dialog did not end when it was cancelled");
    return *window.result;
}

// Only records the result, so the caller runs on and DoModal returns later. A second call
// overwrites the first: 1 and then 2 makes DoModal return 2.
void Dialog::EndDialog(int result) {
    Running(*this).result = result;
    auto lock = fake::detail::Lock();
    fake::detail::Log(fake::detail::State(), "EndDialog " + std::to_string(result));
}

std::optional<WindowId> Dialog::Handle() const {
    if (window_ == nullptr) return std::nullopt;
    return window_->id;
}

void Dialog::SetIcon(const Icon& icon, bool big) {
    Window& window = Running(*this);
    (big ? window.bigIcons : window.smallIcons).push_back(icon.Id());
}

std::u16string Dialog::ControlText(int id) const { return ControlOf(Running(*this), id).text; }

void Dialog::SetControlText(int id, std::u16string_view text) { ControlOf(Running(*this), id).text = text; }

// Going through the lookup makes an unknown id fail before the focus is changed.
void Dialog::FocusRejected(int id) {
    Window& window = Running(*this);
    window.focused = ControlOf(window, id).id;
}

// --- The wait cursor ------------------------------------------------------------------------

WaitCursor::WaitCursor() {
    auto lock = fake::detail::Lock();
    fake::detail::Device& device = fake::detail::State();
    // The destructor leaves this count alone, so it tells how many cursors were made, not how many
    // are still on.
    ++device.waitCursors;
    fake::detail::Log(device, "WaitCursor on");
}

WaitCursor::~WaitCursor() {
    auto lock = fake::detail::Lock();
    fake::detail::Log(fake::detail::State(), "WaitCursor off");
}

}  // namespace platform
