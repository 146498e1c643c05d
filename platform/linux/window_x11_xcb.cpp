/*
 * Resolves a table of libxcb calls from two shared libraries at run time. It is all or nothing: a
 * single unresolved symbol discards the table, so a caller that gets one need not test its
 * entries.
 */
#include "platform/linux/window_x11_xcb.h"

#include <dlfcn.h>

#include <array>

namespace platform::linux_host::x11 {

const Xcb* xcb = nullptr;

namespace {

void* Symbol(const std::array<void*, 2>& libraries, const char* name) {
    for (void* library : libraries) {
        if (void* symbol = ::dlsym(library, name)) return symbol;
    }
    return nullptr;
}

}  // namespace

const Xcb* LoadXcb() {
    const std::array<void*, 2> libraries = {::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL),
                                            ::dlopen("libxcb-res.so.0", RTLD_NOW | RTLD_LOCAL)};
    if (libraries[0] == nullptr || libraries[1] == nullptr) return nullptr;
    auto* loaded = new Xcb;
    bool complete = true;
// `connect`, for example, is looked up as "xcb_connect" and cast to the type of its own field; one
// null clears `complete` for good.
#define VORLANE_XCB_LOAD(name)                                                                  \
    loaded->name = reinterpret_cast<decltype(loaded->name)>(Symbol(libraries, "xcb_" #name)); \
    complete = complete && loaded->name != nullptr;
    VORLANE_XCB_CALLS(VORLANE_XCB_LOAD)
#undef VORLANE_XCB_LOAD
    loaded->res_id = static_cast<xcb_extension_t*>(Symbol(libraries, "xcb_res_id"));
    if (!complete || loaded->res_id == nullptr) {
        delete loaded;
        return nullptr;
    }
    return loaded;
}

}  // namespace platform::linux_host::x11
