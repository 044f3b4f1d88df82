// What the X11 window list reads of each window: its properties (title,
// class, pid, opacity, type, client-side shadow) and geometry, asked for
// all windows at once and turned into one record of the list each.
// Internal to the X11 window list; runs under its lock.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/platform.h"
#include "linux.h"
#include "windows/x11_exchange.h"

namespace hitname::linux_backend {

struct X11Atoms {
  xcb_atom_t clientListStacking = XCB_ATOM_NONE;
  xcb_atom_t opacity = XCB_ATOM_NONE;
  xcb_atom_t frameExtents = XCB_ATOM_NONE;
  xcb_atom_t pid = XCB_ATOM_NONE;
  xcb_atom_t wmState = XCB_ATOM_NONE;
  xcb_atom_t netWmName = XCB_ATOM_NONE;
  xcb_atom_t windowType = XCB_ATOM_NONE;
  xcb_atom_t activeWindow = XCB_ATOM_NONE;
  xcb_atom_t typeDesktop = XCB_ATOM_NONE;
  xcb_atom_t utf8String = XCB_ATOM_NONE;
};

// The atoms the list reads, interned on a new connection (XCB_ATOM_NONE
// for any the server would not intern): xcb's own waits, for the thread
// that opens the connection (x11_connection.h).
X11Atoms internAtoms(xcb_connection_t* connection);

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t longs);

// The 32-bit items of a property reply (xcb hands them over unextended);
// none unless the format is 32.
std::vector<std::uint32_t> cardinals(xcb_get_property_reply_t* reply);

// The bytes of a property reply; none unless the format is 8.
std::string bytes(xcb_get_property_reply_t* reply);

// The questions about one window, sent before any answer is read: this
// many requests (room for them is the caller's, roomFor).
inline constexpr int kQuestionsPerWindow = 11;
struct WindowQuestions {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry, frameGeometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t opacity, extents, pid, wmClass, netName, name, type;
};

// Sends the questions about `window`, and about its manager's `frame`
// (XCB_WINDOW_NONE when it has none).
WindowQuestions askAbout(xcb_connection_t* connection, xcb_window_t root, const X11Atoms& atoms,
                         xcb_window_t window, xcb_window_t frame);

// A window of the list as the hit test reads it (`entry`) and, when it
// names its process, as the accessibility side reads it (`window`).
struct ListedWindow {
  WindowEntry entry;
  std::optional<X11Window> window;
};

// A top-level window of the list: the client (or pop-up) and its
// manager's frame, if any.
struct ListCandidate {
  xcb_window_t window;
  bool overrideRedirect;  // a pop-up the window manager does not manage
  // The window manager's frame around a managed client (its title bar and
  // borders), none for a window that is its own top level.
  xcb_window_t frame = XCB_WINDOW_NONE;
};

// Reads every answer to `asked` by the exchange's deadline, then the
// window's entry: nothing for a window that vanished meanwhile, one that
// only takes input, one not on screen when `onScreenOnly`, a desktop when
// `excludeDesktop`, or once the exchange is late.
std::optional<ListedWindow> answerAbout(X11Exchange& exchange, const X11Atoms& atoms,
                                        WindowQuestions& asked, const ListCandidate& candidate,
                                        bool onScreenOnly, bool excludeDesktop);

}  // namespace hitname::linux_backend
