// libxcb, loaded at run time with the display, so that a program that runs without one
// carries none of it: the table of the calls the platform makes, and the replies they hand out.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform::linux_host::x11 {

// xcb hands out replies, errors and events from malloc.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

#define VORLANE_XCB_CALLS(X) \
    X(change_window_attributes) \
    X(change_window_attributes_checked) \
    X(configure_window_checked) \
    X(connect) \
    X(connection_has_error) \
    X(destroy_window_checked) \
    X(disconnect) \
    X(get_extension_data) \
    X(get_file_descriptor) \
    X(get_input_focus) \
    X(get_input_focus_reply) \
    X(get_property) \
    X(get_property_reply) \
    X(get_property_value) \
    X(get_property_value_length) \
    X(get_setup) \
    X(get_window_attributes) \
    X(get_window_attributes_reply) \
    X(intern_atom) \
    X(intern_atom_reply) \
    X(poll_for_event) \
    X(query_tree) \
    X(query_tree_children) \
    X(query_tree_children_length) \
    X(query_tree_reply) \
    X(request_check) \
    X(res_client_id_value_next) \
    X(res_client_id_value_value) \
    X(res_client_id_value_value_length) \
    X(res_query_client_ids) \
    X(res_query_client_ids_ids_iterator) \
    X(res_query_client_ids_reply) \
    X(res_query_version) \
    X(res_query_version_reply) \
    X(screen_next) \
    X(send_event_checked) \
    X(set_input_focus_checked) \
    X(setup_roots_iterator) \
    X(wait_for_event)

struct Xcb {
#define VORLANE_XCB_POINTER(name) decltype(&::xcb_##name) name = nullptr;
    VORLANE_XCB_CALLS(VORLANE_XCB_POINTER)
#undef VORLANE_XCB_POINTER
    xcb_extension_t* res_id = nullptr;
};

// Every call of libxcb goes through here; set before the first connection is made.
extern const Xcb* xcb;

// Loaded once and kept; none when the libraries are not installed.
const Xcb* LoadXcb();

}  // namespace platform::linux_host::x11
