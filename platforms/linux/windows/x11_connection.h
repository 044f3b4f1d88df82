// The connection to the X server, opened on a thread of its own: xcb
// opens a connection and interns atoms with waits of its own, without a
// bound, and a server grab held by another client (or a server that
// accepts and never answers) would hold the request that opens it for as
// long as it lasts. Internal to the X11 window list; runs under its lock.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

#include "windows/x11_properties.h"

namespace hitname::linux_backend {

struct X11Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  X11Atoms atoms;
};

// The display opened, with its atoms, by the deadline: an attempt is
// started where none is under way, and one still under way at the
// deadline is waited for again by the next call. None by the deadline,
// or when no display can be reached (`DISPLAY` unset or wrong, a screen
// the server does not have).
std::optional<X11Display> openDisplay(std::chrono::steady_clock::time_point deadline);

}  // namespace hitname::linux_backend
