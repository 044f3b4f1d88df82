// What the window list was read from, watched through the X server's
// events, so that the list can be kept while nothing on screen changes
// (reading it costs over fifty requests and the X server's work on every
// request otherwise). Internal to the X11 window list; runs under its lock.
#pragma once

#include <xcb/xcb.h>

#include <vector>

namespace hitname::linux_backend {

// Whether anything the list was read from may have changed since the
// events were last taken: one round trip (GetInputFocus) makes sure every
// event the X server sent before it has been read, and every event counts.
bool windowsMayHaveChanged(xcb_connection_t* connection);
// The same in two halves: the round trip's question, sent at once, and
// later its answer awaited (mostly in by then) with the events before it.
xcb_get_input_focus_cookie_t askForEvents(xcb_connection_t* connection);
bool eventsBefore(xcb_connection_t* connection, xcb_get_input_focus_cookie_t question);
// Whether an event has been read already, without a round trip.
bool eventsWaiting(xcb_connection_t* connection);

// Asks the X server for the events of every change the list depends on:
// the root's children coming, going, moving, restacking and being
// reparented, the root's properties (the manager's stacking list, the
// active window), and each listed window's and frame's geometry, mapping
// and properties. Windows watched before are not asked again; `fresh`
// starts over (a new connection).
void watchWindows(xcb_connection_t* connection, xcb_window_t root, const std::vector<xcb_window_t>& windows,
                  const std::vector<xcb_window_t>& frames, bool fresh);

}  // namespace hitname::linux_backend
