// The dialog framework: a modal dialog built from a template, control objects bound to
// control ids, a message table, the data exchange between members and controls, colours,
// background painting and the wait cursor. The back end (a real window on Linux, plain
// data on the fake device) implements the parts marked "back end".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace platform {

// --- Geometry and colours -------------------------------------------------------------------

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

constexpr Color RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) { return {red, green, blue}; }

// A solid brush. The object that holds it owns it; it goes with that object.
class Brush {
public:
    explicit Brush(Color color) : color_(color) {}
    Color GetColor() const { return color_; }

private:
    Color color_;
};

Brush CreateSolidBrush(Color color);

// Dialog units of a template: horizontal units are a quarter, vertical units an eighth of
// the dialog's base units, which are fixed (kBaseUnitX, kBaseUnitY pixels), so that the
// layout is the device's whatever fonts this machine has.
inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

struct UnitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// MapDialogRect: the pixel rectangle of a rectangle in dialog units, rounded as MulDiv rounds.
Rect MapDialogRect(UnitRect units);

// --- Icons and image lists --------------------------------------------------------------------

// An icon of the program's own resources: one or more PNG images of the same picture at
// different sizes, the first of them the size it is drawn at.
struct IconResource {
    int id = 0;
    std::span<const std::span<const unsigned char>> images;
};

// A shared resource icon: copies share it and nothing destroys it.
class Icon {
public:
    struct Image;  // the back end's picture

    int Id() const { return id_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::shared_ptr<const Image>& Picture() const { return image_; }

private:
    friend std::optional<Icon> LoadIcon(const IconResource& resource);
    int id_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<const Image> image_;
};

// Loads a resource icon (back end); none when its first image is not a PNG picture.
std::optional<Icon> LoadIcon(const IconResource& resource);

inline constexpr std::uint32_t ILC_MASK = 0x0001;

// An image list of icons of one size. Views that are given it use it and never destroy it;
// its owner keeps it until they are gone.
class ImageList {
public:
    ImageList(int width, int height, std::uint32_t flags, int initial, int grow);
    // The index of the new image; -1 when the icon has no picture.
    int Add(const Icon& icon);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(icons_.size()); }
    // The image at `index`; none outside the list.
    const Icon* Image(int index) const;

private:
    int width_;
    int height_;
    std::vector<Icon> icons_;
};

// --- The template -------------------------------------------------------------------------

enum class ControlKind { TabControl, Edit, Button, Static, ListView };

// Window styles of the controls that the framework acts on.
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t WS_GROUP = 0x00020000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t SS_LEFT = 0x0000;  // statics break their text into lines
inline constexpr std::uint32_t SS_CENTER = 0x0001;
inline constexpr std::uint32_t SS_RIGHT = 0x0002;
inline constexpr std::uint32_t SS_TYPEMASK = 0x001F;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t ES_NUMBER = 0x2000;
inline constexpr std::uint32_t TCS_BOTTOM = 0x0002;
inline constexpr std::uint32_t LVS_REPORT = 0x0001;
inline constexpr std::uint32_t LVS_SMALLICON = 0x0002;
inline constexpr std::uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr std::uint32_t LVS_SORTASCENDING = 0x0010;
inline constexpr std::uint32_t LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr std::uint32_t LVS_ALIGNLEFT = 0x0800;

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::u16string_view text;
    UnitRect units;
    std::uint32_t style = 0;
    bool visible = false;
};

struct DialogTemplate {
    int id = 0;
    int width = 0;  // dialog units
    int height = 0;
    std::u16string_view caption;
    std::span<const ControlTemplate> controls;
};

// --- Messages -------------------------------------------------------------------------------

enum class Notify { TCN_SELCHANGE, LVN_COLUMNCLICK };

// What a notification carries (NMHDR and, for list views, NMLISTVIEW's column).
struct Notification {
    int id = 0;
    Notify code = Notify::TCN_SELCHANGE;
    int subItem = 0;
};

// The kinds of WM_CTLCOLOR message: which kind of control asks for its colours.
enum class CtlColor { Static, Button, Edit, ListBox, Other };

enum class BackgroundMode { Transparent, Opaque };

// The drawing state a WM_CTLCOLOR handler may set for the control's text.
struct ControlColors {
    std::optional<Color> textBackground;  // SetBkColor
    std::optional<BackgroundMode> backgroundMode;  // SetBkMode
};

// The device context of a WM_ERASEBKGND message, in client pixels (back end).
class Canvas {
public:
    struct Painter;  // the back end's drawing surface
    explicit Canvas(Painter& painter) : painter_(painter) {}

    Rect GetClipBox() const;
    // PatBlt with PATCOPY: fills the rectangle with the brush.
    void PatBlt(const Rect& rect, const Brush& brush);
    // DrawIconEx at its own size, DI_NORMAL.
    void DrawIcon(int x, int y, const Icon& icon);

private:
    Painter& painter_;
};

// The handlers of a dialog, in the order of its table; the first entry that matches a
// message handles it.
class MessageMap {
public:
    using Command = std::function<void()>;
    using NotifyHandler = std::function<std::intptr_t(const Notification&)>;
    using Registered = std::function<std::intptr_t(std::uintptr_t wParam, std::intptr_t lParam)>;
    // The framework's default brush comes in; the brush to paint the control with goes out
    // (none: the default look).
    using CtlColorHandler = std::function<const Brush*(ControlColors& colors, int id, CtlColor kind, const Brush* byDefault)>;
    using EraseHandler = std::function<bool(Canvas& canvas)>;

    void OnSize(Command handler);
    void OnClicked(int id, Command handler);  // BN_CLICKED
    void OnNotify(int id, Notify code, NotifyHandler handler);
    void OnRegistered(std::uint32_t message, Registered handler);
    void OnCtlColor(CtlColorHandler handler);
    void OnEraseBackground(EraseHandler handler);

    // For the back ends. False when no entry handles the message.
    bool Size() const;
    bool Clicked(int id) const;
    std::optional<std::intptr_t> Notified(const Notification& notification) const;
    std::optional<std::intptr_t> Message(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) const;
    const Brush* Colors(ControlColors& colors, int id, CtlColor kind) const;
    bool EraseBackground(Canvas& canvas) const;

private:
    struct Entry;
    template <typename Match>
    const Entry* First(Match match) const;
    std::vector<Entry> entries_;

public:
    MessageMap();
    ~MessageMap();
    MessageMap(const MessageMap&) = delete;
    MessageMap& operator=(const MessageMap&) = delete;
};

// --- Controls -------------------------------------------------------------------------------

class Dialog;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// A control object: bound to the control of its id by the data exchange, and usable while
// the dialog's window exists (back end).
class ControlObject {
public:
    explicit ControlObject(int id) : id_(id) {}
    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    int Id() const { return id_; }
    bool IsBound() const { return dialog_ != nullptr; }

    void ShowWindow(int command);
    bool IsWindowVisible() const;
    void SetWindowText(std::u16string_view text);
    std::u16string GetWindowText() const;

protected:
    Dialog& Owner() const;

private:
    friend class DataExchange;
    int id_;
    Dialog* dialog_ = nullptr;
};

class TabControl : public ControlObject {
public:
    using ControlObject::ControlObject;
    // TCM_INSERTITEM with text only: the tab's index, or -1.
    int InsertItem(int index, std::u16string_view text);
    // TCM_GETCURSEL: -1 when no tab is selected.
    int GetCurSel() const;
    int GetItemCount() const;
};

class Edit : public ControlObject {
public:
    using ControlObject::ControlObject;
};

class Button : public ControlObject {
public:
    using ControlObject::ControlObject;
};

class Static : public ControlObject {
public:
    using ControlObject::ControlObject;
};

inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr std::uint32_t LVNI_ALL = 0x0000;
inline constexpr std::uint32_t LVNI_SELECTED = 0x0002;

// A list view's comparison: the item data of two rows and the sort's context; negative when
// the first row stands before the second.
using ListCompare = int (*)(std::intptr_t first, std::intptr_t second, std::intptr_t context);

class ListView : public ControlObject {
public:
    using ControlObject::ControlObject;

    // The column's index, or -1.
    int InsertColumn(int column, std::u16string_view heading, int format, int width);
    // Gives the view an image list of the kind LVSIL_NORMAL or LVSIL_SMALL, which it never
    // destroys; the list it had before.
    const ImageList* SetImageList(const ImageList* images, int kind);

    // Inserts a row at `index` (a view with LVS_SORTASCENDING puts it at its place in
    // ascending order of the text instead), with an image of the image list or text only;
    // the row's index, or -1.
    int InsertItem(int index, std::u16string_view text, std::optional<int> image = std::nullopt);
    // Appends the rows at the end, or, in a view with LVS_SORTASCENDING, merges them into
    // their places in ascending order of the text, as that many InsertItem calls would leave
    // the view (each after the rows of an equal text); the number of rows inserted. One sort
    // of the batch and one pass over the view, where InsertItem would move every later row.
    int InsertItems(std::span<const std::u16string> texts, std::optional<int> image = std::nullopt);
    int GetItemCount() const;
    // The whole text of a cell; empty outside the view.
    std::u16string GetItemText(int item, int subItem) const;
    bool SetItemData(int item, std::intptr_t data);
    std::intptr_t GetItemData(int item) const;
    // The next row after `start` (-1: from the first) with all the states in `flags`; -1 when
    // there is none.
    int GetNextItem(int start, std::uint32_t flags) const;
    bool DeleteItem(int item);
    bool DeleteAllItems();
    // LVM_SORTITEMS: reorders the rows by `compare` over their item data.
    bool SortItems(ListCompare compare, std::intptr_t context);
};

// --- Data exchange --------------------------------------------------------------------------

// One run of the data exchange, in one direction. A field that the framework rejects shows its
// prompt and stops the run: the fields after it are left as they are.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
    bool Saving() const { return saving_; }

    // DDX_Control: binds the object to the control of its id, once.
    void Control(ControlObject& object);
    // DDX_Text of a signed integer: "%d" into the control, or the first 63 characters of its
    // text scanned with "%d" into the member.
    void Text(int id, std::int32_t& value);
    // DDV_MinMaxInt: when saving, the value just exchanged must lie in min..max.
    void MinMaxInt(std::int32_t value, std::int32_t min, std::int32_t max);

    struct Failed {};  // thrown to stop the run; UpdateData catches it

private:
    [[noreturn]] void Fail(int id, std::u16string_view prompt);
    Dialog& dialog_;
    bool saving_;
    int lastId_ = 0;
};

// The framework's prompts.
inline constexpr std::u16string_view kParseIntPrompt = u"Enter an integer.";
std::u16string RangePrompt(std::int32_t min, std::int32_t max);  // "Enter an integer between %1 and %2."

// The "%d" scan: white space, an optional sign and at least one digit; a number beyond the
// 32-bit range gives the nearest representable one. None when no integer is there.
std::optional<std::int32_t> ScanInt(std::u16string_view text);

// --- The dialog -----------------------------------------------------------------------------

inline constexpr int IDCANCEL = 2;

class Dialog {
public:
    struct Window;  // the back end's window of a running dialog

    explicit Dialog(const DialogTemplate& dialogTemplate);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window, initialises it, runs it until it ends; its result (IDOK, IDCANCEL),
    // or -1 when it cannot be created (back end).
    int DoModal();
    void EndDialog(int result);  // back end

    // Runs the data exchange; false when a field was rejected.
    bool UpdateData(bool save);

    // The dialog's window while it runs; boxes are owned by it.
    std::optional<WindowId> Handle() const;  // back end
    void SetIcon(const Icon& icon, bool big);  // WM_SETICON (back end)
    void InvalidateRect(const Rect& pixels, bool erase);  // back end

    const DialogTemplate& Template() const { return template_; }
    Window* WindowOf() const { return window_; }

protected:
    // The framework's initialisation: one load of the data exchange. True to let the
    // framework set the default focus.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& exchange);
    // The caption's OK: closes only after a successful save.
    virtual void OnOK();
    virtual void OnCancel();

    MessageMap& Messages() { return messages_; }

private:
    friend struct Window;
    friend class DataExchange;
    // For the back ends.
    friend bool InitializeDialog(Dialog& dialog);
    friend void OkDialog(Dialog& dialog);
    friend void CancelDialog(Dialog& dialog);
    friend const MessageMap& MessagesOf(const Dialog& dialog);
    friend void AttachWindow(Dialog& dialog, Window* window);

    // The text of a control, and its change (back end); used by the data exchange.
    std::u16string ControlText(int id) const;
    void SetControlText(int id, std::u16string_view text);
    // A field was rejected: the focus goes to it and its text is selected (back end).
    void FocusRejected(int id);

    const DialogTemplate& template_;
    MessageMap messages_;
    Window* window_ = nullptr;
};

// For the back ends.
bool InitializeDialog(Dialog& dialog);  // OnInitDialog
void OkDialog(Dialog& dialog);          // OnOK
void CancelDialog(Dialog& dialog);      // OnCancel
const MessageMap& MessagesOf(const Dialog& dialog);
void AttachWindow(Dialog& dialog, Dialog::Window* window);

// The program's name in the framework's prompts: its file name without folder and extension.
std::u16string ApplicationName();

// --- The wait cursor ------------------------------------------------------------------------

// Shows the wait cursor from its making to its end (back end).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace platform
