// The parts of the dialog framework that are the same on every back end.
#include "platform/dialog.h"

#include <cstdlib>
#include <cstdio>

#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/text.h"

namespace platform {

namespace {

// MulDiv(units, base, divisor), rounded half away from zero.
int MulDiv(int units, int base, int divisor) {
    // The product is taken in 64 bits, so two large ints cannot overflow it. Division truncates
    // toward zero, so half the divisor is first added away from zero: 5 units at base 6 over 4
    // give (30 + 2) / 4 = 8 for 7.5, and -5 units give -8. This holds for a positive divisor, and
    // the callers here pass 4 and 8.
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The exchange reads no more of a control's text than its 64-character buffer holds.
constexpr std::size_t kExchangeChars = 63;

}  // namespace

Brush CreateSolidBrush(Color color) { return Brush(color); }

Rect MapDialogRect(UnitRect units) {
    const int left = MulDiv(units.x, kBaseUnitX, 4);
    const int top = MulDiv(units.y, kBaseUnitY, 8);
    // The far edges are mapped from x + width and y + height, not from a mapped size, so
    // rectangles that touch in units touch in pixels. The pixel width thus depends on the
    // position: x 1, width 1 gives 2 to 3, one pixel, while x 0, width 1 gives 0 to 2.
    return {left, top, MulDiv(units.x + units.width, kBaseUnitX, 4), MulDiv(units.y + units.height, kBaseUnitY, 8)};
}

// --- Image lists ---------------------------------------------------------------------------

ImageList::ImageList(int width, int height, std::uint32_t, int initial, int) : width_(width), height_(height) {
    // The initial count reserves room and no more; Count() still starts at 0. A negative one is
    // taken as 0, since the cast would make it a huge size.
    icons_.reserve(static_cast<std::size_t>(initial > 0 ? initial : 0));
}

int ImageList::Add(const Icon& icon) {
    // An icon without a picture is refused here, the one place that adds, so whatever Image gives
    // out has a picture.
    if (!icon.Picture()) return -1;
    icons_.push_back(icon);
    return Count() - 1;
}

const Icon* ImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    // The pointer goes into the vector, so it lasts only until the next Add, which may move the
    // icons.
    return &icons_[static_cast<std::size_t>(index)];
}

// --- The message table ------------------------------------------------------------------------

// One kind of handler per entry; the others stay empty.
struct MessageMap::Entry {
    // The kind tells which handler below is filled and which keys count: id for Clicked, id and
    // code for Notified, message for Registered.
    enum class Kind { Size, Clicked, Notified, Registered, Colors, Erase };
    Kind kind = Kind::Size;
    int id = 0;
    Notify code = Notify::TCN_SELCHANGE;
    std::uint32_t message = 0;
    Command command;
    NotifyHandler notified;
    Registered registered;
    CtlColorHandler colors;
    EraseHandler erase;
};

// Defined here and not in the header, because the vector of entries needs the complete Entry to be
// made and destroyed.
MessageMap::MessageMap() = default;
MessageMap::~MessageMap() = default;

void MessageMap::OnSize(Command handler) {
    // Entries are appended, so the order of registration is the order of search: of two handlers
    // for the same message, the later one is never reached.
    Entry& entry = entries_.emplace_back();
    entry.kind = Entry::Kind::Size;
    entry.command = std::move(handler);
}

void MessageMap::OnClicked(int id, Command handler) {
    Entry& entry = entries_.emplace_back();
    entry.kind = Entry::Kind::Clicked;
    entry.id = id;
    entry.command = std::move(handler);
}

void MessageMap::OnNotify(int id, Notify code, NotifyHandler handler) {
    Entry& entry = entries_.emplace_back();
    entry.kind = Entry::Kind::Notified;
    entry.id = id;
    entry.code = code;
    entry.notified = std::move(handler);
}

void MessageMap::OnRegistered(std::uint32_t message, Registered handler) {
    Entry& entry = entries_.emplace_back();
    entry.kind = Entry::Kind::Registered;
    entry.message = message;
    entry.registered = std::move(handler);
}

void MessageMap::OnCtlColor(CtlColorHandler handler) {
    Entry& entry = entries_.emplace_back();
    entry.kind = Entry::Kind::Colors;
    entry.colors = std::move(handler);
}

void MessageMap::OnEraseBackground(EraseHandler handler) {
    Entry& entry = entries_.emplace_back();
    entry.kind = Entry::Kind::Erase;
    entry.erase = std::move(handler);
}

// The first entry of the table that matches; none when no entry does.
template <typename Match>
const MessageMap::Entry* MessageMap::First(Match match) const {
    // The pointer given back is into the table and lasts until another entry is added, so handlers
    // belong in the table before messages are dispatched.
    for (const Entry& entry : entries_) {
        if (match(entry)) return &entry;
    }
    return nullptr;
}

bool MessageMap::Size() const {
    const Entry* entry = First([](const Entry& e) { return e.kind == Entry::Kind::Size; });
    if (entry == nullptr) return false;
    entry->command();
    return true;
}

bool MessageMap::Clicked(int id) const {
    const Entry* entry = First([id](const Entry& e) { return e.kind == Entry::Kind::Clicked && e.id == id; });
    if (entry == nullptr) return false;
    entry->command();
    return true;
}

std::optional<std::intptr_t> MessageMap::Notified(const Notification& notification) const {
    const Entry* entry = First([&](const Entry& e) {
        return e.kind == Entry::Kind::Notified && e.id == notification.id && e.code == notification.code;
    });
    if (entry == nullptr) return std::nullopt;
    // A handler's result of 0 still counts as an answer; only a missing entry gives none, so the
    // caller can tell the two apart.
    return entry->notified(notification);
}

std::optional<std::intptr_t> MessageMap::Message(std::uint32_t message, std::uintptr_t wParam,
                                                 std::intptr_t lParam) const {
    const Entry* entry =
        First([message](const Entry& e) { return e.kind == Entry::Kind::Registered && e.message == message; });
    if (entry == nullptr) return std::nullopt;
    return entry->registered(wParam, lParam);
}

const Brush* MessageMap::Colors(ControlColors& colors, int id, CtlColor kind) const {
    const Entry* entry = First([](const Entry& e) { return e.kind == Entry::Kind::Colors; });
    // No default brush is passed in, so a handler that returns byDefault ends in null, just as
    // when there is no entry. What it has set in `colors` stands all the same.
    return entry == nullptr ? nullptr : entry->colors(colors, id, kind, nullptr);
}

bool MessageMap::EraseBackground(Canvas& canvas) const {
    const Entry* entry = First([](const Entry& e) { return e.kind == Entry::Kind::Erase; });
    // False has two meanings here: no entry, or a handler that declined to paint.
    return entry != nullptr && entry->erase(canvas);
}

// --- The data exchange ------------------------------------------------------------------------

std::optional<std::int32_t> ScanInt(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // This index looks past the sign only to make sure that a digit follows; the conversion starts
    // at i and so gets the sign too. For " -12px", i is 1, digits is 2 and Wtol receives "-12px";
    // "-" and "+ 5" give none.
    std::size_t digits = i;
    if (digits < text.size() && (text[digits] == u'+' || text[digits] == u'-')) ++digits;
    if (digits >= text.size() || text[digits] < u'0' || text[digits] > u'9') return std::nullopt;
    return Wtol(text.substr(i));
}

std::u16string RangePrompt(std::int32_t min, std::int32_t max) {
    return u"Enter an integer between " + Itow(min) + u" and " + Itow(max) + u".";
}

void DataExchange::Control(ControlObject& object) {
    // The first binding stays, so later runs, in either direction, pass through here without
    // effect.
    if (object.dialog_ == nullptr) object.dialog_ = &dialog_;
}

void DataExchange::Text(int id, std::int32_t& value) {
    // MinMaxInt is given a value but no id; it blames the control noted here, so its call must
    // come right after the Text call of the same field.
    lastId_ = id;
    if (!saving_) {
        dialog_.SetControlText(id, Itow(value));
        return;
    }
    const std::u16string text = dialog_.ControlText(id);
    const auto scanned = ScanInt(std::u16string_view(text).substr(0, kExchangeChars));
    // Fail does not return, so the member keeps its old value when no integer was read, and the
    // dereference below has a value.
    if (!scanned) Fail(id, kParseIntPrompt);
    value = *scanned;
}

void DataExchange::MinMaxInt(std::int32_t value, std::int32_t min, std::int32_t max) {
    // Both bounds are allowed. Text has already stored the number by now, so a value rejected here
    // remains in the member.
    if (saving_ && (value < min || value > max)) Fail(lastId_, RangePrompt(min, max));
}

void DataExchange::Fail(int id, std::u16string_view prompt) {
    // The box comes first and the focus moves after it. The throw then leaves the dialog's
    // DoDataExchange from the middle, which is what skips the remaining fields.
    MessageBox(dialog_.Handle(), prompt, ApplicationName(), MB_OK | MB_ICONEXCLAMATION);
    dialog_.FocusRejected(id);
    throw Failed{};
}

std::u16string ApplicationName() {
    std::u16string name = GetModuleFileName();
    // Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, so nothing is erased.
    // Only the last extension goes: "C:\Apps\Tool.v2.exe" becomes "Tool.v2". A name that begins
    // with its only dot is kept whole.
    name.erase(0, name.find_last_of(u'\\') + 1);
    if (const auto dot = name.find_last_of(u'.'); dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

// --- The dialog -------------------------------------------------------------------------------

Dialog::Dialog(const DialogTemplate& dialogTemplate) : template_(dialogTemplate) {}

Dialog::~Dialog() = default;

bool Dialog::UpdateData(bool save) {
    // A new exchange for every run, so no field id is carried over. Only Failed is caught below;
    // other exceptions reach the caller.
    DataExchange exchange(*this, save);
    try {
        DoDataExchange(exchange);
    } catch (const DataExchange::Failed&) {
        return false;
    }
    return true;
}

bool Dialog::OnInitDialog() {
    // The result is dropped because the exchange's own checks reject only when saving. This load
    // is also what first binds the control objects.
    UpdateData(false);
    return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

Dialog& ControlObject::Owner() const {
    // Binding happens in the first data exchange, so using a control earlier, as in a dialog's
    // constructor, ends the program with the control's id on standard error.
    if (dialog_ == nullptr) {
        std::fprintf(stderr, "control %d is used before it is bound\n", id_);
        std::abort();
    }
    return *dialog_;
}

// These functions are friends of Dialog, which lets a back end reach its protected handlers; the
// calls are virtual, so a derived dialog's override runs.
bool InitializeDialog(Dialog& dialog) { return dialog.OnInitDialog(); }
void OkDialog(Dialog& dialog) { dialog.OnOK(); }
void CancelDialog(Dialog& dialog) { dialog.OnCancel(); }
const MessageMap& MessagesOf(const Dialog& dialog) { return dialog.messages_; }
void AttachWindow(Dialog& dialog, Dialog::Window* window) { dialog.window_ = window; }

}  // namespace platform
