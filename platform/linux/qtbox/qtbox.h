// The message box of the Linux platform on a display. It is built with Qt into a library of
// its own, which the platform loads only when a program shows its first box, so that a
// program without a box never has Qt in memory. Plain C types only: the platform that loads
// it knows nothing of Qt.
#pragma once

#include <cstdint>

extern "C" {

struct VorlaneBoxRequest {
    const char* caption;  // UTF-8, as the box's window title
    const char* text;     // UTF-8, lines broken by "\r\n" or "\n"
    std::uint32_t type;   // MB_ flags: the icon is taken from them
    std::uint32_t ownerX11Window;  // the X window the box belongs to, or 0
    void* ownerWidget;    // a QWidget of the program's own Qt the box belongs to, or null
    // Called on the box's thread once the box is shown, with the id that vorlane_qtbox_close
    // takes and the box's X window (0 when it has none).
    void (*opened)(void* context, std::uint64_t box, std::uint32_t x11Window);
    void* context;
};

// Shows the box and returns when it is dismissed, closed from outside or closed with
// vorlane_qtbox_close: 1 (IDOK). 0 when no box can be shown. Any thread; only that thread
// waits, and boxes of several threads are open at the same time.
int vorlane_qtbox_show(const VorlaneBoxRequest* request);

// Closes the box as its OK button would; nothing when it has already gone. Any thread.
void vorlane_qtbox_close(std::uint64_t box);

}  // extern "C"
