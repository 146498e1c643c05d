// The fake device's dialogs: every control as plain data. DoModal creates the dialog's
// window (a window of the device, found by its caption), initialises the dialog and then
// hands it to the test's user (OnDialog), who drives it as a user would and reads it back.
// When the user returns without ending the dialog, it is cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/window.h"

namespace fake {

// One WM_ERASEBKGND: the clip box, the fills and the icons drawn, in client pixels.
struct Paint {
    platform::Rect clip;
    struct Fill {
        platform::Rect rect;
        platform::Color color;
    };
    struct DrawnIcon {
        int id = 0;
        platform::Rect rect;  // at the icon's own size
    };
    std::vector<Fill> fills;
    std::vector<DrawnIcon> icons;
};

// What a WM_CTLCOLOR answer gave a control: the brush's colour (none: the default look)
// and the text's drawing state.
struct ControlLook {
    std::optional<platform::Color> brush;
    platform::ControlColors colors;
};

struct ListRow {
    std::u16string text;
    std::optional<int> image;
    std::intptr_t data = 0;
    bool selected = false;
};

// Every action fails loudly once the dialog has ended, and on a control that is hidden, of
// another kind or not in the template (a user cannot tap what is not shown); reading works
// on hidden controls and after the end.
class DialogDriver {
public:
    // --- As a user: each runs the dialog's handler at once, as the window would.
    void SelectTab(int index);                          // a tap on the tab: TCN_SELCHANGE (none on the current one)
    void Type(int id, std::u16string_view text);        // replaces the edit's text (ES_NUMBER keeps digits only)
    void Click(int id);                                 // BN_CLICKED
    void SelectRows(int id, const std::vector<int>& rows);  // the rows selected, the others not
    void ClickColumn(int id, int column);               // LVN_COLUMNCLICK
    // The form given a new size, as a rotated screen gives it: WM_SIZE, then the whole new
    // client area erased, as the Qt back end paints it.
    void Resize(int width, int height);
    void PressOk();                                     // the caption's OK
    void Cancel();                                      // Escape, or the window's close
    // Hands every message posted to the dialog's window so far to the dialog, in order:
    // a tick arrives when the test has run the tick thread and then delivers.
    void DeliverPosted();

    // --- Reading it back.
    platform::WindowId Window() const;
    bool Ended() const;
    std::optional<int> Result() const;
    std::u16string Text(int id) const;
    bool Visible(int id) const;
    platform::Rect PixelRect(int id) const;  // in client pixels
    std::vector<int> VisibleControls() const;  // ids, in template order
    std::vector<std::u16string> Tabs() const;
    int CurrentTab() const;
    std::vector<std::u16string> Columns(int id) const;
    std::vector<ListRow> Rows(int id) const;
    std::vector<std::u16string> RowTexts(int id) const;
    ControlLook Look(int id) const;  // asked when the dialog has been initialised
    std::vector<Paint> Paints() const;  // every erase of the background, in order
    std::optional<int> FocusedControl() const;  // the field a rejected exchange focused
    std::vector<int> Icons(bool big) const;  // the caption icons set, by resource id, in order
    int WaitCursorCount() const;  // how often the wait cursor was shown

    struct State;
    explicit DialogDriver(State& state) : state_(state) {}

private:
    State& state_;
};

// The user of the next dialogs that run; without one a dialog is cancelled at once.
void OnDialog(std::function<void(DialogDriver&)> user);

// DoModal fails (the window cannot be created) while this is set.
void SetDialogFails(bool fails);

// The dialogs' log, in order: "DoModal CAPTION", "EndDialog RESULT", "WaitCursor on",
// "WaitCursor off", "InvalidateRect L,T,R,B erase" (or "noerase") also appear in Events().
// A dialog's window belongs to kOwnProcessId; its client area is 0,0,240,268 until a Resize,
// the form less its caption and menu bar strips.

}  // namespace fake
