// The dialog framework's back end on the fake device: the controls of a running dialog are
// plain data, paints are records, and the test's user drives the dialog through a driver.
#include "platform/fake/dialog.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "platform/collate.h"
#include "platform/fake/state.h"

using platform::ControlKind;
using platform::Rect;

// Everything the fake keeps of one running dialog. It lives in DoModal's frame and is reached
// through the dialog's window pointer, so it must not be used once DoModal has returned.
struct platform::Dialog::Window {
    struct Control {
        int id = 0;
        ControlKind kind = ControlKind::Static;
        std::u16string text;
        // Read as bits where behaviour depends on them: sorted list views, single selection, and
        // edits that take digits only.
        std::uint32_t style = 0;
        bool visible = false;
        UnitRect units;
        // Mapped from the dialog units once, when the control is made; a later resize does not
        // move it.
        Rect pixels;
        // Filled by AskColors after the dialog is initialised. List views are not asked, so theirs
        // stays as it was made.
        fake::ControlLook look;
        std::vector<std::u16string> tabs;  // a tab control's
        // Stays -1 until the first tab is inserted.
        int currentTab = -1;
        std::vector<std::u16string> columns;  // a list view's
        std::vector<fake::ListRow> rows;
        // Borrowed, not owned: the caller has to keep an image list alive for as long as the view
        // may use it.
        std::array<const ImageList*, 2> imageLists{};  // LVSIL_NORMAL, LVSIL_SMALL
    };

    WindowId id;
    std::vector<Control> controls;  // in template order
    std::size_t nextPosted = 0;     // the first message of the device's posted list not yet looked at
    std::optional<int> result;      // set by EndDialog
    // One record for each erase of the background, oldest first.
    std::vector<fake::Paint> paints;
    std::optional<int> focused;
    // Ids of the icons in the order they were set, so that setting one again shows as another
    // entry.
    std::vector<int> bigIcons;
    std::vector<int> smallIcons;
    // The same area that Resize gives for a 240 by 320 window: 320 less kStripsHeight is 268.
    Rect client{0, 0, 240, 268};
};

struct platform::Canvas::Painter {
    // Collects what the dialog draws through the canvas; its clip is set before drawing starts and
    // is what GetClipBox returns.
    fake::Paint paint;
};

// The fake draws no pixels: an icon only needs to have a picture.
struct platform::Icon::Image {};

// Refers to objects in DoModal's frame, so a driver is good only during the user's callback and
// must not be stored.
struct fake::DialogDriver::State {
    platform::Dialog& dialog;
    platform::Dialog::Window& window;
};

namespace {

using fake::detail::Fail;
using DialogWindow = platform::Dialog::Window;
using Control = DialogWindow::Control;

// The caption strip above the client area and the menu bar below it, of the same height.
constexpr int kStripsHeight = 52;

std::string IdText(int id) { return std::to_string(id); }

// Operations that need live controls come through here, so using them before DoModal attached the
// window or after it detached it fails the test at once.
DialogWindow& Running(const platform::Dialog& dialog) {
    if (dialog.WindowOf() == nullptr) Fail("the dialog does not run");
    return *dialog.WindowOf();
}

// Takes the first control in template order that has the id. The reference stays good for the
// whole dialog, because controls are added only in DoModal, before anything can ask for them.
Control& ControlOf(DialogWindow& window, int id) {
    for (Control& control : window.controls) {
        if (control.id == id) return control;
    }
    Fail("the dialog has no control " + IdText(id));
}

// The kind check keeps, for example, a tab call from quietly working on the empty tab list of a
// button.
Control& ControlOf(DialogWindow& window, int id, ControlKind kind) {
    Control& control = ControlOf(window, id);
    if (control.kind != kind) Fail("control " + IdText(id) + " is of another kind");
    return control;
}

Control& ControlOf(const platform::Dialog& dialog, int id, ControlKind kind) {
    return ControlOf(Running(dialog), id, kind);
}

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

std::optional<Rect> Intersect(const Rect& a, const Rect& b) {
    const Rect both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    // Rectangles that only touch have no common area: a right edge of 10 against a left edge of 10
    // gives left equal to right, so nothing is returned.
    if (both.left >= both.right || both.top >= both.bottom) return std::nullopt;
    return both;
}

// Lends the dialog a canvas that writes into a record, lets its background handler draw, and keeps
// the record once the handler returns. A handler that draws nothing still leaves a record with its
// clip.
void Erase(const platform::Dialog& dialog, DialogWindow& window, const Rect& clip) {
    platform::Canvas::Painter painter{fake::Paint{clip, {}, {}}};
    platform::Canvas canvas(painter);
    platform::MessagesOf(dialog).EraseBackground(canvas);
    window.paints.push_back(std::move(painter.paint));
}

// The WM_CTLCOLOR kind a control asks with; list views draw themselves and never ask.
std::optional<platform::CtlColor> ColorKind(ControlKind kind) {
    switch (kind) {
        case ControlKind::Static: return platform::CtlColor::Static;
        case ControlKind::Button: return platform::CtlColor::Button;
        case ControlKind::Edit: return platform::CtlColor::Edit;
        case ControlKind::TabControl: return platform::CtlColor::Other;
        case ControlKind::ListView: return std::nullopt;
    }
    // Reached only by a value outside the named kinds; like a list view, such a control is not
    // asked.
    return std::nullopt;
}

// Asks the dialog once for each control's colours, as drawing them would. Hidden controls are
// asked as well.
void AskColors(const platform::Dialog& dialog, DialogWindow& window) {
    for (Control& control : window.controls) {
        const auto kind = ColorKind(control.kind);
        if (!kind) continue;
        platform::ControlColors colors;
        const platform::Brush* brush = platform::MessagesOf(dialog).Colors(colors, control.id, *kind);
        // Keeps the brush's colour, not the pointer, so the look stays readable after the dialog's
        // brush is gone. No brush is kept as no colour.
        control.look.brush = brush ? std::optional(brush->GetColor()) : std::nullopt;
        control.look.colors = colors;
    }
}

// The dialog's window among the device's windows, from the dialog's attach to its end.
class Session {
public:
    // Makes the window known to the device first and to the dialog second. From then on the
    // control functions work, so this has to happen before the dialog is initialised.
    Session(platform::Dialog& dialog, DialogWindow& window) : dialog_(dialog), window_(window) {
        {
            auto lock = fake::detail::Lock();
            fake::detail::Device& device = fake::detail::State();
            window.id = platform::WindowId{device.nextWindow++};
            const std::u16string title(dialog.Template().caption);
            // Carries the dialog's caption and the program's own process id, so that it is listed
            // like any other window of the device.
            device.windows.push_back({window.id, title, fake::kOwnProcessId, false});
            // Starts behind the messages already posted: with five in the list, the dialog looks
            // from index 5 on and sees none of the old ones.
            window.nextPosted = device.posted.size();
        }
        platform::AttachWindow(dialog, &window);
    }
    // Undoes both steps however DoModal is left, even by an exception. A window that the device
    // has already lost is no problem, as erasing by id then finds nothing.
    ~Session() {
        {
            auto lock = fake::detail::Lock();
            std::erase_if(fake::detail::State().windows,
                          [this](const fake::detail::Window& w) { return w.id == window_.id; });
        }
        platform::AttachWindow(dialog_, nullptr);
    }
    // A copy would remove the window and detach the dialog while the first session still runs.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    platform::Dialog& dialog_;
    DialogWindow& window_;
};

// The next message posted to the dialog's window that it has not had yet.
std::optional<fake::PostedMessage> NextPosted(DialogWindow& window) {
    auto lock = fake::detail::Lock();
    const std::vector<fake::PostedMessage>& posted = fake::detail::State().posted;
    // Messages for other windows are passed over for good. With the list X, this window, X and a
    // start of 0, the second is returned and the next search starts at index 2.
    for (std::size_t i = window.nextPosted; i < posted.size(); ++i) {
        if (posted[i].window == window.id) {
            window.nextPosted = i + 1;
            return posted[i];
        }
    }
    // The larger of the two, so that the position does not move back if the posted list has become
    // shorter.
    window.nextPosted = std::max(window.nextPosted, posted.size());
    return std::nullopt;
}

std::u16string DigitsOf(std::u16string_view text) {
    std::u16string digits;
    for (char16_t c : text) {
        // Only the ASCII digits pass: "1a-2" becomes "12", and digits of other scripts are
        // dropped.
        if (c >= u'0' && c <= u'9') digits.push_back(c);
    }
    return digits;
}

// Where the view kept sorted puts a row of `text`, by the platform's one rule.
std::size_t SortedRow(const std::vector<fake::ListRow>& rows, std::u16string_view text) {
    return platform::SortedPlace(rows.size(), text, [&rows](std::size_t row) -> std::u16string_view { return rows[row].text; });
}

// The rows of a sorted view with `added` in their places, as SortedRow would put them one by
// one: equal texts keep the order they came in, the view's own ones first.
std::vector<fake::ListRow> MergedRows(std::vector<fake::ListRow> rows, std::vector<fake::ListRow> added) {
    // The rows must already be in this order, since merging relies on both inputs being sorted by
    // the same rule.
    const auto byText = [](const fake::ListRow& a, const fake::ListRow& b) { return platform::SortsBefore(a.text, b.text); };
    // A stable sort keeps equal new texts in the order they came. On a tie std::merge takes from
    // its first range, the view's own rows: a, c merged with a new c and b gives a, b, old c, new
    // c.
    std::stable_sort(added.begin(), added.end(), byText);
    std::vector<fake::ListRow> merged;
    merged.reserve(rows.size() + added.size());
    std::merge(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
               byText);
    return merged;
}

// Null for a place outside the rows, which callers turn into their own failure value. The pointer
// is good only until rows are added or removed.
fake::ListRow* RowAt(Control& view, int item) {
    if (item < 0 || item >= static_cast<int>(view.rows.size())) return nullptr;
    return &view.rows[static_cast<std::size_t>(item)];
}

// A place to insert at: the end when past it, none when negative.
std::optional<std::size_t> InsertPlace(int index, std::size_t count) {
    // With three entries, 1 stays 1, 9 becomes 3, and -1 gives no place, which the insert
    // functions report as -1.
    if (index < 0) return std::nullopt;
    return std::min(static_cast<std::size_t>(index), count);
}

constexpr std::array<unsigned char, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(std::span<const unsigned char> bytes) {
    // Each byte is widened before shifting; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit. The bytes 0, 0, 1, 0 give 256.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// The size in a PNG's header chunk, which comes first: signature, length, "IHDR", width, height.
std::optional<std::pair<int, int>> PngSize(std::span<const unsigned char> png) {
    // Signature 8, chunk length 4, chunk type 4, width 4 and height 4 make 24 bytes.
    constexpr std::size_t kHeaderEnd = 24;
    constexpr std::array<unsigned char, 4> kHeaderType{'I', 'H', 'D', 'R'};
    // The length is tested first, because the comparisons and the reads at 16 and 20 use fixed
    // offsets. The type stands at 12, behind the signature and the chunk length.
    if (png.size() < kHeaderEnd || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()) ||
        !std::equal(kHeaderType.begin(), kHeaderType.end(), png.begin() + 12)) {
        return std::nullopt;
    }
    const std::uint32_t width = BigEndian32(png.subspan(16, 4));
    const std::uint32_t height = BigEndian32(png.subspan(20, 4));
    constexpr auto kMost = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    // Zero is no valid PNG size, and anything above the largest int would turn wrong in the casts
    // below.
    if (width == 0 || height == 0 || width > kMost || height > kMost) return std::nullopt;
    return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

namespace platform {

// --- The dialog -------------------------------------------------------------------------------

int Dialog::DoModal() {
    // Runs the whole dialog inside this call: build the controls, attach the window, initialise,
    // colour, paint, then let the test's user act. There is no message loop; the user's calls on
    // the driver take its place.
    std::function<void(fake::DialogDriver&)> user;
    {
        auto lock = fake::detail::Lock();
        fake::detail::Device& device = fake::detail::State();
        fake::detail::Log(device, "DoModal " + fake::detail::ToUtf8(template_.caption));
        // Fails before a window exists, so the dialog is not initialised and the user is not
        // called. The attempt is in the log all the same.
        if (device.dialogFails) return -1;
        // Copied so that it can be called after the lock is released: the driver and the dialog's
        // handlers take the lock themselves.
        user = device.dialogUser;
    }
    // Declared before the session, so it is destroyed after it; the session's destructor still
    // needs the window's id.
    Window window;
    for (const ControlTemplate& control : template_.controls) window.controls.push_back(MakeControl(control));
    const Session session(*this, window);
    // May fill controls, which works only because the session has attached the window. Colours are
    // asked and the background painted afterwards, so both see the initialised dialog.
    InitializeDialog(*this);
    AskColors(*this, window);
    Erase(*this, window, window.client);
    // A dialog that ended while it was initialised is never shown.
    if (!window.result && user) {
        fake::DialogDriver::State state{*this, window};
        fake::DialogDriver driver(state);
        user(driver);
    }
    // Covers a user who returned without ending the dialog, a dialog without a user, and nothing
    // else: once there is a result, cancelling is skipped and the result stands.
    if (!window.result) CancelDialog(*this);
    if (!window.result) Fail("the dialog did not end when it was cancelled");
    return *window.result;
}

void Dialog::EndDialog(int result) {
    // Only notes the result. The window stays attached until DoModal returns, so a handler may go
    // on using controls after this call, and a second call replaces the result.
    Running(*this).result = result;
    auto lock = fake::detail::Lock();
    fake::detail::Log(fake::detail::State(), "EndDialog " + std::to_string(result));
}

std::optional<WindowId> Dialog::Handle() const {
    // Unlike the other operations, asking for the handle of a dialog that does not run is allowed
    // and gives nothing.
    if (window_ == nullptr) return std::nullopt;
    return window_->id;
}

void Dialog::SetIcon(const Icon& icon, bool big) {
    Window& window = Running(*this);
    (big ? window.bigIcons : window.smallIcons).push_back(icon.Id());
}

void Dialog::InvalidateRect(const Rect& pixels, bool erase) {
    // The call is logged in either case, with the rectangle as given rather than cut to the client
    // area.
    Window& window = Running(*this);
    {
        auto lock = fake::detail::Lock();
        fake::detail::Log(fake::detail::State(),
                          "InvalidateRect " + std::to_string(pixels.left) + "," + std::to_string(pixels.top) + "," +
                              std::to_string(pixels.right) + "," + std::to_string(pixels.bottom) +
                              (erase ? " erase" : " noerase"));
    }
    // Without erasing, nothing is painted and the log entry is the only trace.
    if (!erase) return;
    // Paints at once instead of waiting for a later message. The lock has been released by now,
    // since the background handler runs in here. A rectangle wholly outside the client area paints
    // nothing.
    if (const auto clip = Intersect(pixels, window.client)) Erase(*this, window, *clip);
}

std::u16string Dialog::ControlText(int id) const { return ControlOf(Running(*this), id).text; }

void Dialog::SetControlText(int id, std::u16string_view text) { ControlOf(Running(*this), id).text = text; }

void Dialog::FocusRejected(int id) {
    Window& window = Running(*this);
    // Goes through ControlOf so that an id the dialog does not have fails here instead of being
    // recorded.
    window.focused = ControlOf(window, id).id;
}

// --- Painting and icons ---------------------------------------------------------------------

Rect Canvas::GetClipBox() const { return painter_.paint.clip; }

// Recorded in drawing order and not cut to the clip box, so a test sees the rectangle exactly as
// the dialog passed it.
void Canvas::PatBlt(const Rect& rect, const Brush& brush) { painter_.paint.fills.push_back({rect, brush.GetColor()}); }

void Canvas::DrawIcon(int x, int y, const Icon& icon) {
    if (!icon.Picture()) return;
    // The box comes from the icon's own size: at 4, 6 an icon of 32 by 32 covers 4, 6, 36, 38.
    painter_.paint.icons.push_back({icon.Id(), {x, y, x + icon.Width(), y + icon.Height()}});
}

std::optional<Icon> LoadIcon(const IconResource& resource) {
    if (resource.images.empty()) return std::nullopt;
    // Only the first image is measured, and its size becomes the icon's. If it is not a PNG with a
    // usable header, the load fails even when others follow.
    const auto size = PngSize(resource.images.front());
    if (!size) return std::nullopt;
    Icon icon;
    icon.id_ = resource.id;
    icon.width_ = size->first;
    icon.height_ = size->second;
    // An empty picture is enough to mark the icon as loaded.
    icon.image_ = std::make_shared<const Icon::Image>();
    return icon;
}

// --- Controls -------------------------------------------------------------------------------

void ControlObject::ShowWindow(int command) { ControlOf(Running(Owner()), Id()).visible = command != SW_HIDE; }

// The control's own flag alone: it does not depend on anything around the control.
bool ControlObject::IsWindowVisible() const { return ControlOf(Running(Owner()), Id()).visible; }

void ControlObject::SetWindowText(std::u16string_view text) { ControlOf(Running(Owner()), Id()).text = text; }

std::u16string ControlObject::GetWindowText() const { return ControlOf(Running(Owner()), Id()).text; }

int TabControl::InsertItem(int index, std::u16string_view text) {
    Control& tabs = ControlOf(Owner(), Id(), ControlKind::TabControl);
    // An index past the end appends, so the place returned can be smaller than the index asked
    // for.
    const auto place = InsertPlace(index, tabs.tabs.size());
    if (!place) return -1;
    const int at = static_cast<int>(*place);
    tabs.tabs.insert(tabs.tabs.begin() + at, std::u16string(text));
    // The current tab stays the same tab; the first one becomes current.
    if (tabs.currentTab < 0) {
        tabs.currentTab = at;
    } else if (at <= tabs.currentTab) {
        // With tabs A and B and B current at 1, inserting at 0 or 1 moves B to 2, and the current
        // index follows it. No change of tab is notified.
        ++tabs.currentTab;
    }
    return at;
}

int TabControl::GetCurSel() const { return ControlOf(Owner(), Id(), ControlKind::TabControl).currentTab; }

int TabControl::GetItemCount() const {
    return static_cast<int>(ControlOf(Owner(), Id(), ControlKind::TabControl).tabs.size());
}

int ListView::InsertColumn(int column, std::u16string_view heading, int, int) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    // Same rule for places as with tabs. The two unnamed numbers are not kept, so a test cannot
    // read them back.
    const auto place = InsertPlace(column, view.columns.size());
    if (!place) return -1;
    view.columns.insert(view.columns.begin() + static_cast<std::ptrdiff_t>(*place), std::u16string(heading));
    return static_cast<int>(*place);
}

const ImageList* ListView::SetImageList(const ImageList* images, int kind) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    if (kind != LVSIL_NORMAL && kind != LVSIL_SMALL) return nullptr;
    // The kind is used as the index, and the check above limits it to the two slots. The caller
    // gets the previous list back, or null if there was none.
    return std::exchange(view.imageLists[static_cast<std::size_t>(kind)], images);
}

int ListView::InsertItem(int index, std::u16string_view text, std::optional<int> image) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    // A sorted view ignores the index, even a negative one that would fail in an unsorted view.
    // Callers have to use the returned place, for example to set the row's data.
    const auto place = (view.style & LVS_SORTASCENDING) != 0 ? std::optional(SortedRow(view.rows, text))
                                                             : InsertPlace(index, view.rows.size());
    if (!place) return -1;
    const fake::ListRow row{std::u16string(text), image, 0, false};
    view.rows.insert(view.rows.begin() + static_cast<std::ptrdiff_t>(*place), row);
    return static_cast<int>(*place);
}

// Ends with the same rows as adding the texts one by one, but sorts the new ones once and merges
// them. It returns how many were added, not where they went.
int ListView::InsertItems(std::span<const std::u16string> texts, std::optional<int> image) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    std::vector<fake::ListRow> added;
    added.reserve(texts.size());
    for (const std::u16string& text : texts) added.push_back({text, image, 0, false});
    if ((view.style & LVS_SORTASCENDING) == 0) {
        view.rows.insert(view.rows.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    } else {
        view.rows = MergedRows(std::move(view.rows), std::move(added));
    }
    return static_cast<int>(texts.size());
}

int ListView::GetItemCount() const {
    return static_cast<int>(ControlOf(Owner(), Id(), ControlKind::ListView).rows.size());
}

// A row that does not exist reads as empty text, the same as a row whose text is empty.
std::u16string ListView::GetItemText(int item, int subItem) const {
    const fake::ListRow* row = RowAt(ControlOf(Owner(), Id(), ControlKind::ListView), item);
    // Rows carry the text of their first column only.
    return row && subItem == 0 ? row->text : std::u16string();
}

bool ListView::SetItemData(int item, std::intptr_t data) {
    fake::ListRow* row = RowAt(ControlOf(Owner(), Id(), ControlKind::ListView), item);
    if (!row) return false;
    row->data = data;
    return true;
}

std::intptr_t ListView::GetItemData(int item) const {
    const fake::ListRow* row = RowAt(ControlOf(Owner(), Id(), ControlKind::ListView), item);
    // Zero also stands for a row that does not exist, and new rows start with zero, so the result
    // alone does not tell the two apart.
    return row ? row->data : 0;
}

int ListView::GetNextItem(int start, std::uint32_t flags) const {
    if ((flags & ~LVNI_SELECTED) != 0) Fail("GetNextItem asks for states the fake does not keep");
    const Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    // Searches behind start and does not wrap: -1 begins at row 0, and 2 begins at row 3. Passing
    // each result back as the next start visits the matches in order, until -1.
    for (int i = std::max(start, -1) + 1; i < static_cast<int>(view.rows.size()); ++i) {
        // Without the selected flag the next row counts, whatever its state.
        if ((flags & LVNI_SELECTED) == 0 || view.rows[static_cast<std::size_t>(i)].selected) return i;
    }
    return -1;
}

bool ListView::DeleteItem(int item) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    if (!RowAt(view, item)) return false;
    // Later rows move up by one, so a caller deleting several by index should go from the last to
    // the first.
    view.rows.erase(view.rows.begin() + item);
    return true;
}

bool ListView::DeleteAllItems() {
    // Columns, image lists and style stay; only the rows go.
    ControlOf(Owner(), Id(), ControlKind::ListView).rows.clear();
    return true;
}

bool ListView::SortItems(ListCompare compare, std::intptr_t context) {
    if (compare == nullptr) return false;
    // The view keeps its rows in their old order until the sort is done, so that the
    // comparison may read them at the places it knew.
    std::vector<fake::ListRow> sorted = ControlOf(Owner(), Id(), ControlKind::ListView).rows;
    // The comparison gets the data set on the rows, not their indexes or texts. Rows it calls
    // equal keep their order.
    std::stable_sort(sorted.begin(), sorted.end(), [compare, context](const fake::ListRow& a, const fake::ListRow& b) {
        return compare(a.data, b.data, context) < 0;
    });
    // Replaces the rows as a whole, so any change made to them during the comparison would be
    // lost.
    ControlOf(Owner(), Id(), ControlKind::ListView).rows = std::move(sorted);
    return true;
}

// --- The wait cursor ------------------------------------------------------------------------

WaitCursor::WaitCursor() {
    auto lock = fake::detail::Lock();
    fake::detail::Device& device = fake::detail::State();
    // Counts cursors that were ever shown and is not lowered when one ends, so a test can check
    // afterwards that a wait cursor appeared.
    ++device.waitCursors;
    fake::detail::Log(device, "WaitCursor on");
}

// Leaves only a log entry, which lets a test see what happened between the on and the off.
WaitCursor::~WaitCursor() {
    auto lock = fake::detail::Lock();
    fake::detail::Log(fake::detail::State(), "WaitCursor off");
}

}  // namespace platform

// --- The driver -----------------------------------------------------------------------------

namespace fake {

namespace {

// The window of a dialog that a user can still act on.
DialogWindow& Acting(DialogDriver::State& state) {
    // Guards the user's actions only. The driver's reading functions go to the window directly and
    // still answer after the dialog has ended.
    if (state.window.result) Fail("the dialog has ended");
    return state.window;
}

// A control that a user can act on: shown, and of the kind the action needs.
Control& Shown(DialogDriver::State& state, int id, ControlKind kind) {
    // An ended dialog, an unknown id and a wrong kind are reported before visibility is looked at,
    // so the message names the first thing that is wrong.
    Control& control = ControlOf(Acting(state), id, kind);
    if (!control.visible) Fail("control " + IdText(id) + " is hidden");
    return control;
}

// In template order. Null means the dialog has none, which is an error for SelectTab but an
// ordinary answer for the reading functions.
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
    // Looked up again by id, which adds the check that the tabs are visible and gives a reference
    // that can be changed.
    Control& tabs = Shown(state_, found->id, ControlKind::TabControl);
    if (index < 0 || index >= static_cast<int>(tabs.tabs.size())) Fail("no tab " + IdText(index));
    // A tap on the tab that is already current changes nothing.
    if (index == tabs.currentTab) return;
    // Set before the dialog is told, because its handler is likely to ask GetCurSel which tab to
    // show.
    tabs.currentTab = index;
    platform::MessagesOf(state_.dialog).Notified({tabs.id, platform::Notify::TCN_SELCHANGE, 0});
}

void DialogDriver::Type(int id, std::u16string_view text) {
    Control& edit = Shown(state_, id, ControlKind::Edit);
    // Replaces the whole text instead of adding to it. In an edit for numbers "1.5" becomes "15".
    // The dialog is not notified.
    edit.text = (edit.style & platform::ES_NUMBER) != 0 ? DigitsOf(text) : std::u16string(text);
}

void DialogDriver::Click(int id) {
    // Called only for its checks: the button has to exist, be visible and belong to a dialog that
    // has not ended.
    Shown(state_, id, ControlKind::Button);
    platform::MessagesOf(state_.dialog).Clicked(id);
}

void DialogDriver::SelectRows(int id, const std::vector<int>& rows) {
    Control& view = Shown(state_, id, ControlKind::ListView);
    // All rows are checked before the first change, so a wrong index leaves the old selection
    // untouched.
    for (int row : rows) {
        if (!RowAt(view, row)) Fail("list view " + IdText(id) + " has no row " + IdText(row));
    }
    for (ListRow& row : view.rows) row.selected = false;
    // With single selection the last row named wins, as after several taps: 0 and 2 leave only row
    // 2 selected. An empty list clears the selection in either mode.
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
    // The view itself does not sort on a click; any new order has to come from the dialog's
    // handler.
    platform::MessagesOf(state_.dialog).Notified({id, platform::Notify::LVN_COLUMNCLICK, column});
}

void DialogDriver::Resize(int width, int height) {
    DialogWindow& window = Acting(state_);
    // Takes the size of the whole window: 240 by 320 leaves a client area of 240 by 268. A height
    // below 52 gives 0, not a negative one.
    window.client = {0, 0, std::max(0, width), std::max(0, height - kStripsHeight)};
    // The dialog is told after the client area has changed and before it is repainted, so the
    // paint already shows whatever its handler rearranged.
    platform::MessagesOf(state_.dialog).Size();
    Erase(state_.dialog, window, window.client);
}

void DialogDriver::PressOk() {
    // Only the check that the dialog has not ended matters here, as OkDialog works on the dialog
    // itself.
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
    // Tested again before each message, so once a handler ends the dialog the remaining ones are
    // not delivered.
    while (!window.result) {
        // The position moves past the message before its handler runs, and the lock is free again
        // by then. Messages that the handler posts to this window are delivered in this same loop.
        const auto message = NextPosted(window);
        if (!message) return;
        platform::MessagesOf(state_.dialog).Message(message->message, message->wParam, message->lParam);
    }
}

platform::WindowId DialogDriver::Window() const { return state_.window.id; }

// True as soon as a result is set, while DoModal itself is still waiting for the user's callback
// to return.
bool DialogDriver::Ended() const { return state_.window.result.has_value(); }

std::optional<int> DialogDriver::Result() const { return state_.window.result; }

std::u16string DialogDriver::Text(int id) const { return ControlOf(state_.window, id).text; }

bool DialogDriver::Visible(int id) const { return ControlOf(state_.window, id).visible; }

// The place mapped when the dialog was built, whatever sizes came after.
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
    // The value -1 means either no tab control or one that has no tabs yet.
    return tabs ? tabs->currentTab : -1;
}

std::vector<std::u16string> DialogDriver::Columns(int id) const {
    return ControlOf(state_.window, id, ControlKind::ListView).columns;
}

// A copy, so it keeps showing this moment while the dialog goes on changing its rows.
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

// Read from the device, not from this dialog, so wait cursors shown before it opened count as
// well.
int DialogDriver::WaitCursorCount() const {
    auto lock = detail::Lock();
    return static_cast<int>(detail::State().waitCursors);
}

void OnDialog(std::function<void(DialogDriver&)> user) {
    auto lock = detail::Lock();
    // Stays in place for later dialogs, including one opened from a handler of this one. Replacing
    // it during a dialog affects the next, because DoModal works on its own copy. An empty
    // function has dialogs cancelled right after they are initialised.
    detail::State().dialogUser = std::move(user);
}

void SetDialogFails(bool fails) {
    auto lock = detail::Lock();
    // Read once at the start of DoModal, so a dialog already running goes on, and later ones fail
    // until this is set back.
    detail::State().dialogFails = fails;
}

}  // namespace fake
