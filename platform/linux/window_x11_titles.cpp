#include "platform/linux/window_x11_titles.h"

#include "platform/linux/window_x11_tree.h"

namespace platform::linux_host::x11 {

namespace {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

// _NET_WM_NAME in UTF-8 where the window has one, else WM_NAME (Latin-1 when typed STRING);
// none when the reply was cut short (bytes_after): the title is longer than was asked for.
std::optional<std::string> TitleOf(const Display& d, const Reply<xcb_get_property_reply_t>& net,
                                   const Reply<xcb_get_property_reply_t>& plain) {
    if (Present(net) && net->type == d.atom(kUtf8String) && net->format == 8) {
        if (net->bytes_after != 0) return std::nullopt;
        return std::string(Bytes(*net));
    }
    if (Present(plain) && plain->format == 8) {
        if (plain->bytes_after != 0) return std::nullopt;
        return plain->type == XCB_ATOM_STRING ? Latin1ToUtf8(Bytes(*plain)) : std::string(Bytes(*plain));
    }
    return std::string();  // a window without a name has the empty title
}

}  // namespace

Titles TitlesOf(const Display& d, const std::vector<Window>& windows, std::uint32_t longs) {
    std::vector<xcb_get_property_cookie_t> net, plain;
    for (const Window w : windows) {
        net.push_back(AskProperty(d, w, d.atom(kNetWmName), d.atom(kUtf8String), longs));
        plain.push_back(AskProperty(d, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, longs));
    }
    Titles titles;
    titles.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto netName = TakeProperty(d, net[i]);
        const auto plainName = TakeProperty(d, plain[i]);
        titles.push_back(TitleOf(d, netName, plainName));
    }
    return titles;
}

std::optional<Window> TopMost(const std::vector<Window>& windows, const Titles& titles, std::string_view utf8) {
    for (std::size_t i = windows.size(); i-- > 0;) {
        if (titles[i] == utf8) return windows[i];
    }
    return std::nullopt;
}

std::optional<Window> LookUp(const Display& d, std::string_view utf8) {
    const auto windows = TopLevels(d);
    // Enough of each title to tell it from `utf8`; a longer one reads as cut short.
    return TopMost(windows, TitlesOf(d, windows, static_cast<std::uint32_t>(utf8.size() / 4 + 1)), utf8);
}

}  // namespace platform::linux_host::x11
