// The window list's sources watched through X events; x11_watch.h.
#include "windows/x11_watch.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

namespace hitname::linux_backend {
namespace {
std::set<xcb_window_t> watched;

void watch(X11Exchange& exchange, xcb_window_t window, std::uint32_t mask, std::set<xcb_window_t>& now) {
  if (window == XCB_WINDOW_NONE || now.count(window)) return;
  if (!watched.count(window)) {
    if (!roomFor(exchange, 1)) return;
    xcb_change_window_attributes(exchange.connection, window, XCB_CW_EVENT_MASK, &mask);
  }
  now.insert(window);
}
}  // namespace

std::optional<xcb_get_input_focus_cookie_t> askForEvents(X11Exchange& exchange) {
  if (!roomFor(exchange, 1)) return std::nullopt;
  const xcb_get_input_focus_cookie_t question = xcb_get_input_focus(exchange.connection);
  // Written at once, so that the answer travels while the request goes on;
  // where there is no room by the deadline, its wait finds it late.
  writeOut(exchange);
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

bool eventsBefore(X11Exchange& exchange, xcb_get_input_focus_cookie_t question) {
  std::free(replyTo(exchange, question.sequence));
  // Events of a round trip not answered in time may still be on their way.
  return eventsWaiting(exchange.connection) || exchange.late;
}

bool windowsMayHaveChanged(X11Exchange& exchange) {
  const std::optional<xcb_get_input_focus_cookie_t> question = askForEvents(exchange);
  return !question || eventsBefore(exchange, *question);
}

void watchWindows(X11Exchange& exchange, xcb_window_t root, const std::vector<xcb_window_t>& windows,
                  const std::vector<xcb_window_t>& frames, bool fresh) {
  if (fresh) watched.clear();
  std::set<xcb_window_t> now;
  watch(exchange, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE, now);
  for (xcb_window_t frame : frames)
    watch(exchange, frame, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, now);
  for (xcb_window_t window : windows)
    watch(exchange, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE, now);
  // Windows no longer listed keep their masks until they go away; asking
  // again when they come back does no harm.
  watched = std::move(now);
}

}  // namespace hitname::linux_backend
