// The window list's sources watched through X events; x11_watch.h.
#include "x11_watch.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

namespace hitname::linux_backend {
namespace {
std::set<xcb_window_t> watched;

void watch(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask, std::set<xcb_window_t>& now) {
  if (window == XCB_WINDOW_NONE || !now.insert(window).second) return;
  if (watched.count(window)) return;
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}
}  // namespace

xcb_get_input_focus_cookie_t askForEvents(xcb_connection_t* connection) {
  const xcb_get_input_focus_cookie_t question = xcb_get_input_focus(connection);
  xcb_flush(connection);
  return question;
}

bool eventsWaiting(xcb_connection_t* connection) {
  bool changed = xcb_connection_has_error(connection) != 0;
  // Any event (or error: a window watched went away) counts as a change.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    changed = true;
    std::free(event);
  }
  return changed;
}

bool eventsBefore(xcb_connection_t* connection, xcb_get_input_focus_cookie_t question) {
  std::free(xcb_get_input_focus_reply(connection, question, nullptr));
  return eventsWaiting(connection);
}

bool windowsMayHaveChanged(xcb_connection_t* connection) {
  return eventsBefore(connection, askForEvents(connection));
}

void watchWindows(xcb_connection_t* connection, xcb_window_t root, const std::vector<xcb_window_t>& windows,
                  const std::vector<xcb_window_t>& frames, bool fresh) {
  if (fresh) watched.clear();
  std::set<xcb_window_t> now;
  watch(connection, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE, now);
  for (xcb_window_t frame : frames)
    watch(connection, frame, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, now);
  for (xcb_window_t window : windows)
    watch(connection, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE, now);
  // Windows no longer listed keep their masks until they go away; asking
  // again when they come back does no harm.
  watched = std::move(now);
}

}  // namespace hitname::linux_backend
