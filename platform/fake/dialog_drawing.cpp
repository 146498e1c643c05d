// The fake dialog's drawing: colour requests, erases recorded as paints, and icons that
// need only a picture's size.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/fake/dialog_window.h"
#include "platform/fake/state.h"

// Records drawing as data instead of pixels. Erase gives the dialog a Canvas over a Painter, the
// Canvas methods add fills and icons to its Paint, and the finished Paint joins the window's list.
// InvalidateRect runs such an erase within the call itself, so the paint is there when it returns.
// AskColors stores the dialog's colour answers with the controls, and LoadIcon takes just a size
// from the PNG header, which DrawIcon needs for its rectangle.
struct platform::Canvas::Painter {
    fake::Paint paint;
};

// The fake draws no pixels: an icon only needs to have a picture.
struct platform::Icon::Image {};

namespace {

// The WM_CTLCOLOR kind a control asks with; list views draw themselves and never ask.
std::optional<platform::CtlColor> ColorKind(platform::ControlKind kind) {
    switch (kind) {
        case platform::ControlKind::Static: return platform::CtlColor::Static;
        case platform::ControlKind::Button: return platform::CtlColor::Button;
        case platform::ControlKind::Edit: return platform::CtlColor::Edit;
        case platform::ControlKind::TabControl: return platform::CtlColor::Other;
        case platform::ControlKind::ListView: return std::nullopt;
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

}  // namespace

namespace fake::dialog_parts {

using platform::Rect;

void Erase(const platform::Dialog& dialog, DialogWindow& window, const Rect& clip) {
    platform::Canvas::Painter painter{fake::Paint{clip, {}, {}}};
    platform::Canvas canvas(painter);
    // The handler draws into the painter through the canvas, so the paint may be moved out only
    // afterwards. An erase that draws nothing is still recorded, with its clip alone.
    platform::MessagesOf(dialog).EraseBackground(canvas);
    window.paints.push_back(std::move(painter.paint));
}

void AskColors(const platform::Dialog& dialog, DialogWindow& window) {
    for (Control& control : window.controls) {
        const auto kind = ColorKind(control.kind);
        if (!kind) continue;
        // Made afresh for each control, so that one answer cannot carry over to the next control.
        platform::ControlColors colors;
        const platform::Brush* brush = platform::MessagesOf(dialog).Colors(colors, control.id, *kind);
        // The colour is stored rather than the brush pointer. Without a brush the text colours are
        // still kept.
        control.look.brush = brush ? std::optional(brush->GetColor()) : std::nullopt;
        control.look.colors = colors;
    }
}

}  // namespace fake::dialog_parts

namespace {

using namespace fake::dialog_parts;
using platform::Rect;

std::optional<Rect> Intersect(const Rect& a, const Rect& b) {
    const Rect both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    // Right and bottom edges are exclusive, so rectangles that merely touch share nothing. Against
    // a client area of 0,0,240,268, the rectangle 200,250,300,300 leaves 200,250,240,268, and one
    // starting at left 240 leaves none.
    if (both.left >= both.right || both.top >= both.bottom) return std::nullopt;
    return both;
}

constexpr std::array<unsigned char, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(std::span<const unsigned char> bytes) {
    // Each byte is widened before its shift, since a plain byte would become a signed int and a
    // high first byte would reach the sign bit. The bytes 0, 0, 1, 44 give 300. The span must hold
    // at least four.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// The size in a PNG's header chunk, which comes first: signature, length, "IHDR", width, height.
// The size in a PNG's header chunk, which comes first: signature, length, "IHDR", width, height.
std::optional<std::pair<int, int>> PngSize(std::span<const unsigned char> png) {
    constexpr std::size_t kHeaderEnd = 24;
    constexpr std::array<unsigned char, 4> kHeaderType{'I', 'H', 'D', 'R'};
    // The length test comes first because the comparisons after it read up to byte 16 and the
    // sizes up to byte 24.
    if (png.size() < kHeaderEnd || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()) ||
        !std::equal(kHeaderType.begin(), kHeaderType.end(), png.begin() + 12)) {
        return std::nullopt;
    }
    const std::uint32_t width = BigEndian32(png.subspan(16, 4));
    const std::uint32_t height = BigEndian32(png.subspan(20, 4));
    constexpr auto kMost = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    // Keeps the casts below within int and refuses pictures without an area.
    if (width == 0 || height == 0 || width > kMost || height > kMost) return std::nullopt;
    return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

namespace platform {

void Dialog::InvalidateRect(const Rect& pixels, bool erase) {
    Window& window = Running(*this);
    {
        // Held for the log entry only and released before Erase runs the dialog's own handler. The
        // entry is written even when no erase follows.
        auto lock = fake::detail::Lock();
        fake::detail::Log(fake::detail::State(),
                          "InvalidateRect " + std::to_string(pixels.left) + "," + std::to_string(pixels.top) + "," +
                              std::to_string(pixels.right) + "," + std::to_string(pixels.bottom) +
                              (erase ? " erase" : " noerase"));
    }
    if (!erase) return;
    // Only the part inside the client area is erased; a rectangle wholly outside adds no paint.
    if (const auto clip = Intersect(pixels, window.client)) Erase(*this, window, *clip);
}

Rect Canvas::GetClipBox() const { return painter_.paint.clip; }

void Canvas::PatBlt(const Rect& rect, const Brush& brush) { painter_.paint.fills.push_back({rect, brush.GetColor()}); }

void Canvas::DrawIcon(int x, int y, const Icon& icon) {
    if (!icon.Picture()) return;
    // The far edges are the corner plus the icon's size: a 32 by 32 icon at 10,5 is recorded as
    // 10,5,42,37.
    painter_.paint.icons.push_back({icon.Id(), {x, y, x + icon.Width(), y + icon.Height()}});
}

// Only the first image is looked at; if it has no readable PNG size there is no icon, whatever the
// others hold.
std::optional<Icon> LoadIcon(const IconResource& resource) {
    if (resource.images.empty()) return std::nullopt;
    const auto size = PngSize(resource.images.front());
    if (!size) return std::nullopt;
    Icon icon;
    icon.id_ = resource.id;
    icon.width_ = size->first;
    icon.height_ = size->second;
    icon.image_ = std::make_shared<const Icon::Image>();
    return icon;
}

}  // namespace platform
