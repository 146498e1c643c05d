// The device's form as the dialog and the message boxes draw it with Qt: the size of its
// screen and the dialog's font.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace platform::linux_host::qt_form {

inline constexpr int kFormWidth = 240;
inline constexpr int kFormHeight = 320;
// Tahoma 8 pt on the device's 96 dpi screen: 11 pixels, whatever this display's dpi.
inline constexpr int kFontPixels = 11;

// Tahoma where the machine has it; else DejaVu Sans, condensed, which comes nearest to
// Tahoma's narrow letters, so that the template's texts fit their controls.
inline QFont DialogFont() {
    const bool tahoma = QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
    QFont font(tahoma ? QStringLiteral("Tahoma") : QStringLiteral("DejaVu Sans"));
    if (!tahoma) font.setStretch(QFont::Condensed);
    font.setPixelSize(kFontPixels);
    return font;
}

}  // namespace platform::linux_host::qt_form
