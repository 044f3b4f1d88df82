// What the window list was read from, watched through the X server's
// events, so that the list can be kept while nothing on screen changes
// (reading it costs over fifty requests and the X server's work on every
// request otherwise). Internal to the X11 window list; runs under its lock.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "windows/x11_exchange.h"

namespace hitname::linux_backend {

// Whether anything the list was read from may have changed since the
// events were last taken: one round trip (GetInputFocus) makes sure every
// event the X server sent before it has been read, and every event counts,
// as does an answer not in by the exchange's deadline.
bool windowsMayHaveChanged(X11Exchange& exchange);
// The same in two halves: the round trip's question, sent at once (none
// when the socket has no room for it by the deadline), and later its
// answer awaited (mostly in by then) with the events before it.
std::optional<xcb_get_input_focus_cookie_t> askForEvents(X11Exchange& exchange);
bool eventsBefore(X11Exchange& exchange, xcb_get_input_focus_cookie_t question);
// Whether an event has been read already, without a round trip.
bool eventsWaiting(xcb_connection_t* connection);

// Asks the X server for the events of every change the list depends on:
// the root's children coming, going, moving, restacking and being
// reparented, the root's properties (the manager's stacking list, the
// active window), and each listed window's and frame's geometry, mapping
// and properties. Windows watched before are not asked again; `fresh`
// starts over (a new connection). Once the exchange is late the rest are
// left unasked, and asked by a later read.
void watchWindows(X11Exchange& exchange, xcb_window_t root, const std::vector<xcb_window_t>& windows,
                  const std::vector<xcb_window_t>& frames, bool fresh);

}  // namespace hitname::linux_backend
