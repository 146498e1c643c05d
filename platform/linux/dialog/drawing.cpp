// Icons, the background's canvas and the wait cursor on the Qt back end.
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>

#include <png.h>

#include "platform/linux/dialog/dialog_window.h"

namespace platform {

namespace {

// Read with libpng itself: Qt's image reader would first load every image-format plugin it
// has, which costs the program's start more than all its icons together.
std::optional<QImage> DecodePng(std::span<const unsigned char> bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
    png.format = PNG_FORMAT_BGRA;  // QImage's ARGB32 in memory on a little-endian machine
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    const auto stride = static_cast<png_int_32>(image.bytesPerLine());
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(), stride, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

bool HaveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

// --- Icons -----------------------------------------------------------------------------------

QIcon Icon::Image::ToQIcon() const {
    QIcon icon;
    for (const QImage& image : images) icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

// Decoded without the application, which the dialog makes only when it runs; images past the
// first that are no pictures are left out.
std::optional<Icon> LoadIcon(const IconResource& resource) {
    if (resource.images.empty()) return std::nullopt;
    auto first = DecodePng(resource.images.front());
    if (!first) return std::nullopt;
    auto picture = std::make_shared<Icon::Image>();
    picture->images.push_back(std::move(*first));
    for (const auto& bytes : resource.images.subspan(1)) {
        if (auto image = DecodePng(bytes)) picture->images.push_back(std::move(*image));
    }
    Icon icon;
    icon.id_ = resource.id;
    icon.width_ = picture->images.front().width();
    icon.height_ = picture->images.front().height();
    icon.image_ = std::move(picture);
    return icon;
}

// --- The canvas --------------------------------------------------------------------------------

Rect Canvas::GetClipBox() const {
    const QRect& clip = painter_.clip;
    return {clip.x(), clip.y(), clip.x() + clip.width(), clip.y() + clip.height()};
}

void Canvas::PatBlt(const Rect& rect, const Brush& brush) {
    painter_.painter.fillRect(dialog_qt::ToQRect(rect), dialog_qt::ToQColor(brush.GetColor()));
}

void Canvas::DrawIcon(int x, int y, const Icon& icon) {
    if (!icon.Picture()) return;
    painter_.painter.drawImage(QRect(x, y, icon.Width(), icon.Height()), icon.Picture()->images.front());
}

// --- The wait cursor ---------------------------------------------------------------------------

// Without the application there is no cursor of ours to change.
WaitCursor::WaitCursor() {
    if (HaveGuiApplication()) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    if (HaveGuiApplication()) QGuiApplication::restoreOverrideCursor();
}

}  // namespace platform
