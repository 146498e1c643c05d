// The parts of the dialog framework that are the same on every back end.
#include "platform/dialog.h"

#include <cstdlib>
#include <cstdio>
#include <variant>

#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/text.h"

namespace platform {

namespace {

// MulDiv(units, base, divisor), rounded half away from zero.
int MulDiv(int units, int base, int divisor) {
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
    return {left, top, MulDiv(units.x + units.width, kBaseUnitX, 4), MulDiv(units.y + units.height, kBaseUnitY, 8)};
}

// --- Image lists ---------------------------------------------------------------------------

ImageList::ImageList(int width, int height, std::uint32_t, int initial, int) : width_(width), height_(height) {
    icons_.reserve(static_cast<std::size_t>(initial > 0 ? initial : 0));
}

int ImageList::Add(const Icon& icon) {
    if (!icon.Picture()) return -1;
    icons_.push_back(icon);
    return Count() - 1;
}

const Icon* ImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &icons_[static_cast<std::size_t>(index)];
}

// --- The message table ------------------------------------------------------------------------

struct MessageMap::Entry {
    struct Size { Command handler; };
    struct Clicked { int id; Command handler; };
    struct Notified { int id; Notify code; NotifyHandler handler; };
    struct RegisteredMessage { std::uint32_t message; Registered handler; };
    struct Colors { CtlColorHandler handler; };
    struct Erase { EraseHandler handler; };
    std::variant<Size, Clicked, Notified, RegisteredMessage, Colors, Erase> kind;
};

MessageMap::MessageMap() = default;
MessageMap::~MessageMap() = default;

void MessageMap::OnSize(Command handler) { entries_.push_back({Entry::Size{std::move(handler)}}); }
void MessageMap::OnClicked(int id, Command handler) { entries_.push_back({Entry::Clicked{id, std::move(handler)}}); }
void MessageMap::OnNotify(int id, Notify code, NotifyHandler handler) {
    entries_.push_back({Entry::Notified{id, code, std::move(handler)}});
}
void MessageMap::OnRegistered(std::uint32_t message, Registered handler) {
    entries_.push_back({Entry::RegisteredMessage{message, std::move(handler)}});
}
void MessageMap::OnCtlColor(CtlColorHandler handler) { entries_.push_back({Entry::Colors{std::move(handler)}}); }
void MessageMap::OnEraseBackground(EraseHandler handler) { entries_.push_back({Entry::Erase{std::move(handler)}}); }

bool MessageMap::Size() const {
    for (const Entry& e : entries_) {
        if (const auto* size = std::get_if<Entry::Size>(&e.kind)) {
            size->handler();
            return true;
        }
    }
    return false;
}

bool MessageMap::Clicked(int id) const {
    for (const Entry& e : entries_) {
        if (const auto* clicked = std::get_if<Entry::Clicked>(&e.kind); clicked && clicked->id == id) {
            clicked->handler();
            return true;
        }
    }
    return false;
}

std::optional<std::intptr_t> MessageMap::Notified(const Notification& notification) const {
    for (const Entry& e : entries_) {
        const auto* notified = std::get_if<Entry::Notified>(&e.kind);
        if (notified && notified->id == notification.id && notified->code == notification.code) {
            return notified->handler(notification);
        }
    }
    return std::nullopt;
}

std::optional<std::intptr_t> MessageMap::Message(std::uint32_t message, std::uintptr_t wParam,
                                                 std::intptr_t lParam) const {
    for (const Entry& e : entries_) {
        const auto* registered = std::get_if<Entry::RegisteredMessage>(&e.kind);
        if (registered && registered->message == message) return registered->handler(wParam, lParam);
    }
    return std::nullopt;
}

const Brush* MessageMap::Colors(ControlColors& colors, int id, CtlColor kind) const {
    for (const Entry& e : entries_) {
        if (const auto* handler = std::get_if<Entry::Colors>(&e.kind)) return handler->handler(colors, id, kind, nullptr);
    }
    return nullptr;
}

bool MessageMap::EraseBackground(Canvas& canvas) const {
    for (const Entry& e : entries_) {
        if (const auto* erase = std::get_if<Entry::Erase>(&e.kind)) return erase->handler(canvas);
    }
    return false;
}

// --- The data exchange ------------------------------------------------------------------------

std::optional<std::int32_t> ScanInt(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    std::size_t digits = i;
    if (digits < text.size() && (text[digits] == u'+' || text[digits] == u'-')) ++digits;
    if (digits >= text.size() || text[digits] < u'0' || text[digits] > u'9') return std::nullopt;
    return Wtol(text.substr(i));
}

std::u16string RangePrompt(std::int32_t min, std::int32_t max) {
    return u"Enter an integer between " + Itow(min) + u" and " + Itow(max) + u".";
}

void DataExchange::Control(ControlObject& object) {
    if (object.dialog_ == nullptr) object.dialog_ = &dialog_;
}

void DataExchange::Text(int id, std::int32_t& value) {
    lastId_ = id;
    if (!saving_) {
        dialog_.SetControlText(id, Itow(value));
        return;
    }
    const std::u16string text = dialog_.ControlText(id);
    const auto scanned = ScanInt(std::u16string_view(text).substr(0, kExchangeChars));
    if (!scanned) Fail(id, kParseIntPrompt);
    value = *scanned;
}

void DataExchange::MinMaxInt(std::int32_t value, std::int32_t min, std::int32_t max) {
    if (saving_ && (value < min || value > max)) Fail(lastId_, RangePrompt(min, max));
}

void DataExchange::Fail(int id, std::u16string_view prompt) {
    MessageBox(dialog_.Handle(), prompt, ApplicationName(), MB_OK | MB_ICONEXCLAMATION);
    dialog_.FocusRejected(id);
    throw Failed{};
}

std::u16string ApplicationName() {
    std::u16string name = GetModuleFileName();
    name.erase(0, name.find_last_of(u'\\') + 1);
    if (const auto dot = name.find_last_of(u'.'); dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

// --- The dialog -------------------------------------------------------------------------------

Dialog::Dialog(const DialogTemplate& dialogTemplate) : template_(dialogTemplate) {}

Dialog::~Dialog() = default;

bool Dialog::UpdateData(bool save) {
    DataExchange exchange(*this, save);
    try {
        DoDataExchange(exchange);
    } catch (const DataExchange::Failed&) {
        return false;
    }
    return true;
}

bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

Dialog& ControlObject::Owner() const {
    if (dialog_ == nullptr) {
        std::fprintf(stderr, "control %d is used before it is bound\n", id_);
        std::abort();
    }
    return *dialog_;
}

bool InitializeDialog(Dialog& dialog) { return dialog.OnInitDialog(); }
void OkDialog(Dialog& dialog) { dialog.OnOK(); }
void CancelDialog(Dialog& dialog) { dialog.OnCancel(); }
const MessageMap& MessagesOf(const Dialog& dialog) { return dialog.messages_; }
void AttachWindow(Dialog& dialog, Dialog::Window* window) { dialog.window_ = window; }

}  // namespace platform
