// The process that made a window.
#include "platform/linux/window_x11.h"

#include <unistd.h>

#include <array>
#include <type_traits>

#include "platform/linux/window_x11_display.h"

namespace platform::linux_host::x11 {

namespace {

// The client and kind of id that an answer of the X resource extension is about: the
// leading member of each value.
const xcb_res_client_id_spec_t& IdKind(const xcb_res_client_id_value_t& value) {
    // Only for a standard-layout type is the address of the object also that of its first member,
    // which the cast relies on.
    static_assert(std::is_standard_layout_v<xcb_res_client_id_value_t>);
    return *reinterpret_cast<const xcb_res_client_id_spec_t*>(&value);
}

// Asks the server which client holds the window's id, so the answer does not depend on what the
// program wrote on its window.
std::optional<std::uint32_t> PidFromServer(const Display& d, Window window) {
    if (!d.clientPids) return std::nullopt;
    xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> ids(
        xcb->res_query_client_ids_reply(d.connection, xcb->res_query_client_ids(d.connection, 1, &wanted), nullptr));
    if (!ids) return std::nullopt;
    for (auto it = xcb->res_query_client_ids_ids_iterator(ids.get()); it.rem > 0; xcb->res_client_id_value_next(&it)) {
        // Takes only an answer of the pid kind that holds exactly one 32-bit value.
        if ((IdKind(*it.data).mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb->res_client_id_value_value_length(it.data) == 1) {
            return *xcb->res_client_id_value_value(it.data);
        }
    }
    return std::nullopt;
}

std::string HostName() {
    std::array<char, 256> name{};
    // One byte less than the array is offered, so the last stays zero and even a name cut short is
    // terminated. A failure gives an empty name.
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

// _NET_WM_PID names a process of the machine in WM_CLIENT_MACHINE, which must be this one.
std::optional<std::uint32_t> PidFromWindow(const Display& d, Window window) {
    // Both requests go out before the first reply is taken, to share a round trip.
    const auto pidCookie = AskProperty(d, window, d.atom(kNetWmPid), XCB_ATOM_CARDINAL, 1);
    const auto machineCookie = AskProperty(d, window, d.atom(kWmClientMachine), XCB_ATOM_STRING, 64);
    const auto pid = TakeProperty(d, pidCookie);
    const auto machine = TakeProperty(d, machineCookie);
    // Up to 64 * 4 = 256 bytes were asked for; a longer machine name leaves bytes_after above 0
    // and is refused rather than compared in part.
    if (!Present(machine) || machine->format != 8 || machine->bytes_after != 0) return std::nullopt;
    std::string_view host = Bytes(*machine);
    while (!host.empty() && host.back() == '\0') host.remove_suffix(1);
    if (host != HostName()) return std::nullopt;
    return Cardinal(pid);
}

}  // namespace

std::optional<std::uint32_t> OwnerPid(Window window) {
    const Display* d = TheDisplay();
    if (d == nullptr || !Exists(*d, window)) return std::nullopt;
    // The server's word is preferred; a missing pid or 0 falls through to the window's own
    // properties.
    if (const auto pid = PidFromServer(*d, window); pid && *pid != 0) return pid;
    return PidFromWindow(*d, window);
}

}  // namespace platform::linux_host::x11
