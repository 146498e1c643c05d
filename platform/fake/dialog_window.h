// The fake dialog's window as its parts share it: the controls as plain data, and the
// lookups that fail loudly where a test's code or its user goes wrong.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/fake/dialog.h"

struct platform::Dialog::Window {
    struct Control {
        int id = 0;
        ControlKind kind = ControlKind::Static;
        std::u16string text;
        std::uint32_t style = 0;
        bool visible = false;
        UnitRect units;
        Rect pixels;
        fake::ControlLook look;
        std::vector<std::u16string> tabs;  // a tab control's
        int currentTab = -1;
        std::vector<std::u16string> columns;  // a list view's
        std::vector<fake::ListRow> rows;
        std::array<const ImageList*, 2> imageLists{};  // LVSIL_NORMAL, LVSIL_SMALL
    };

    WindowId id;
    std::vector<Control> controls;  // in template order
    std::size_t nextPosted = 0;     // the first message of the device's posted list not yet looked at
    std::optional<int> result;      // set by EndDialog
    std::vector<fake::Paint> paints;
    std::optional<int> focused;
    std::vector<int> bigIcons;
    std::vector<int> smallIcons;
    Rect client{0, 0, 240, 268};
};

struct fake::DialogDriver::State {
    platform::Dialog& dialog;
    platform::Dialog::Window& window;
};

namespace fake::dialog_parts {

using DialogWindow = platform::Dialog::Window;
using Control = DialogWindow::Control;

std::string IdText(int id);

// The window of a running dialog; fails when the dialog does not run.
DialogWindow& Running(const platform::Dialog& dialog);

// A control of the template; fails for an id the template does not have, or a control of
// another kind than `kind`.
Control& ControlOf(DialogWindow& window, int id);
Control& ControlOf(DialogWindow& window, int id, platform::ControlKind kind);
Control& ControlOf(const platform::Dialog& dialog, int id, platform::ControlKind kind);

// The view's row `item`; none outside its rows.
ListRow* RowAt(Control& view, int item);

// Asks every control but the list views its colours, as the window does once it is made.
void AskColors(const platform::Dialog& dialog, DialogWindow& window);

// One WM_ERASEBKGND of `clip`, recorded as a paint of the window.
void Erase(const platform::Dialog& dialog, DialogWindow& window, const platform::Rect& clip);

}  // namespace fake::dialog_parts
