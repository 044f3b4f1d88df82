// The window list from X11: managed top-level windows front to back, each
// described by the five keys the hit test reads.
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "access/plist.h"
#include "linux.h"
#include "x11_watch.h"

namespace hitname::linux_backend {
namespace {

// Above this many top-level windows the rest, the hindmost, is ignored: a
// bound on the work of one request on a pathological display.
constexpr std::size_t kMaxWindows = 4096;
// How deep below a top-level window (a manager's frame) the client is
// looked for.
constexpr int kClientSearchDepth = 3;
// The hit test looks through windows this transparent.
constexpr double kInvisibleAlpha = 0.01;

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Atoms {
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

// One connection for the life of the process, opened on first use. The
// window list is only read from the request thread, but the lock keeps a
// later second caller honest.
std::mutex displayLock;
xcb_connection_t* connection = nullptr;
xcb_window_t root = XCB_WINDOW_NONE;
Atoms atoms;

// The windows of the latest list, front to back.
std::vector<X11Window> latest;

// The last list read, kept while the X server reports no change to what it
// was read from (x11_watch.h), for the same options.
struct KeptList {
  bool valid = false;
  bool onScreenOnly = false, excludeDesktop = false;
  Plist list;
  std::vector<X11Window> windows;
};
KeptList keptList;

xcb_atom_t intern(const char* name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool connect() {
  if (connection && !xcb_connection_has_error(connection)) return true;
  if (connection) {
    // The server went away; a new one may be there now.
    xcb_disconnect(connection);
    connection = nullptr;
  }
  int screenNumber = 0;
  xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
  if (!opened || xcb_connection_has_error(opened)) {
    if (opened) xcb_disconnect(opened);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(opened));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(opened);
    return false;
  }
  connection = opened;
  root = screens.data->root;
  keptList = {};
  // The root first, before anything is read from it.
  watchWindows(connection, root, {}, {}, true);
  atoms.clientListStacking = intern("_NET_CLIENT_LIST_STACKING");
  atoms.opacity = intern("_NET_WM_WINDOW_OPACITY");
  atoms.frameExtents = intern("_GTK_FRAME_EXTENTS");
  atoms.pid = intern("_NET_WM_PID");
  atoms.wmState = intern("WM_STATE");
  atoms.netWmName = intern("_NET_WM_NAME");
  atoms.windowType = intern("_NET_WM_WINDOW_TYPE");
  atoms.activeWindow = intern("_NET_ACTIVE_WINDOW");
  atoms.typeDesktop = intern("_NET_WM_WINDOW_TYPE_DESKTOP");
  atoms.utf8String = intern("UTF8_STRING");
  return true;
}

xcb_get_property_cookie_t askProperty(xcb_window_t window, xcb_atom_t property, std::uint32_t longs) {
  return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
}

// The 32-bit items of a property reply (xcb hands them over unextended).
std::vector<std::uint32_t> cardinals(xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / 4;
  return std::vector<std::uint32_t>(data, data + std::max(count, 0));
}

std::string bytes(xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
  const int length = xcb_get_property_value_length(reply);
  return std::string(data, static_cast<std::size_t>(std::max(length, 0)));
}

bool hasProperty(xcb_window_t window, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, askProperty(window, property, 0), nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

// The client window a top-level window stands for: itself when it carries
// WM_STATE, else the first descendant that does (the client inside a
// manager's frame), else itself (an unmanaged window).
xcb_window_t clientOf(xcb_window_t window, int depth) {
  if (hasProperty(window, atoms.wmState)) return window;
  if (depth == 0) return XCB_WINDOW_NONE;
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
  if (!tree) return XCB_WINDOW_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = count - 1; i >= 0; --i) {
    const xcb_window_t found = clientOf(children[i], depth - 1);
    if (found != XCB_WINDOW_NONE) return found;
  }
  return XCB_WINDOW_NONE;
}

struct Candidate {
  xcb_window_t window;
  bool overrideRedirect;  // a pop-up the window manager does not manage
  // The window manager's frame around a managed client (its title bar and
  // borders), none for a window that is its own top level.
  xcb_window_t frame = XCB_WINDOW_NONE;
};

// The child of the root that holds each of `clients` (a manager's frame,
// or the client itself), asked for all clients at once, one level per
// round trip.
std::map<xcb_window_t, xcb_window_t> topLevelOf(const std::vector<std::uint32_t>& clients) {
  std::map<xcb_window_t, xcb_window_t> topOf;  // top-level -> client
  std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;  // (client, current)
  for (std::uint32_t client : clients) climbing.emplace_back(client, client);
  for (int level = 0; level < kClientSearchDepth + 1 && !climbing.empty(); ++level) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(climbing.size());
    for (const auto& [client, current] : climbing) cookies.push_back(xcb_query_tree(connection, current));
    std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
    for (std::size_t i = 0; i < climbing.size(); ++i) {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, cookies[i], nullptr));
      if (!tree) continue;
      if (tree->parent == root) topOf.emplace(climbing[i].second, climbing[i].first);
      else if (tree->parent != XCB_WINDOW_NONE) next.emplace_back(climbing[i].first, tree->parent);
    }
    climbing = std::move(next);
  }
  return topOf;
}

// Top-level windows front to back, in the X server's stacking order of the
// root's children, which is the one order that holds managed windows and
// override-redirect pop-ups (menus, drop-downs, tooltips) alike. A child
// that frames a client of the window manager's list stands for that
// client; a viewable override-redirect child stands for itself. Clients of
// the manager's list that no child of the root holds (a manager with a
// virtual root) follow behind, in the manager's order. Without a window
// manager every child of the root stands for the client found below it.
std::vector<Candidate> topLevelWindows() {
  std::vector<Candidate> windows;
  auto treeCookie = xcb_query_tree(connection, root);
  auto stackingCookie = xcb_get_property(connection, 0, root, atoms.clientListStacking,
                                         XCB_ATOM_WINDOW, 0, kMaxWindows);
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, treeCookie, nullptr));
  Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(connection, stackingCookie, nullptr));
  // The list runs bottom to top: of a longer one, its last kMaxWindows.
  if (stacking && stacking->format == 32 && stacking->bytes_after > 0) {
    const std::uint32_t total = static_cast<std::uint32_t>(xcb_get_property_value_length(stacking.get())) / 4 +
                                stacking->bytes_after / 4;
    stacking.reset(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atoms.clientListStacking, XCB_ATOM_WINDOW,
                         total - static_cast<std::uint32_t>(kMaxWindows), kMaxWindows),
        nullptr));
  }
  const std::vector<std::uint32_t> managed = cardinals(stacking.get());
  const bool haveManager = stacking && stacking->type == XCB_ATOM_WINDOW;
  const std::map<xcb_window_t, xcb_window_t> clientOfTop =
      haveManager ? topLevelOf(managed) : std::map<xcb_window_t, xcb_window_t>{};

  std::set<xcb_window_t> placed;
  if (tree) {
    // Bottom to top as well: the frontmost kMaxWindows.
    const int all = xcb_query_tree_children_length(tree.get());
    const int count = std::min<int>(all, static_cast<int>(kMaxWindows));
    const xcb_window_t* children = xcb_query_tree_children(tree.get()) + (all - count);
    // Ask for every child's attributes at once; the replies come in order.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      cookies.push_back(xcb_get_window_attributes(connection, children[i]));
    std::vector<bool> popup(static_cast<std::size_t>(count), false);
    for (int i = 0; i < count; ++i) {
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(connection, cookies[static_cast<std::size_t>(i)], nullptr));
      popup[static_cast<std::size_t>(i)] = attributes && attributes->override_redirect &&
                                           attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    for (int i = count - 1; i >= 0; --i) {
      const bool isPopup = popup[static_cast<std::size_t>(i)];
      if (haveManager) {
        if (auto client = clientOfTop.find(children[i]); client != clientOfTop.end()) {
          if (placed.insert(client->second).second)
            windows.push_back({client->second, false, children[i] != client->second ? children[i] : xcb_window_t{XCB_WINDOW_NONE}});
        } else if (isPopup) {
          windows.push_back({children[i], true});
        }
      } else {
        const xcb_window_t client = clientOf(children[i], kClientSearchDepth);
        windows.push_back({client != XCB_WINDOW_NONE ? client : children[i], isPopup});
      }
    }
  }
  if (haveManager)
    for (auto it = managed.rbegin(); it != managed.rend() && windows.size() < kMaxWindows; ++it)
      if (!placed.count(*it)) windows.push_back({*it, false});
  return windows;
}

struct Requests {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry, frameGeometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t opacity, extents, pid, wmClass, netName, name, type;
};

std::string titleOf(xcb_get_property_reply_t* netName, xcb_get_property_reply_t* name) {
  TitleEncoding encoding = TitleEncoding::other;
  if (name && name->type == atoms.utf8String) encoding = TitleEncoding::utf8;
  else if (name && name->type == XCB_ATOM_STRING) encoding = TitleEncoding::latin1;
  return windowTitle(bytes(netName), bytes(name), encoding);
}

// WM_CLASS holds instance and class, each ended by a NUL; the class is the
// application's name as people know it.
std::string classOf(const std::string& wmClass) {
  const std::size_t end = wmClass.find('\0');
  if (end == std::string::npos) return {};
  std::string name = wmClass.substr(end + 1);
  const std::size_t stop = name.find('\0');
  if (stop != std::string::npos) name.resize(stop);
  return name;
}

std::string instanceOf(const std::string& wmClass) {
  return wmClass.substr(0, wmClass.find('\0'));
}

// The visible part of a client (`content`, inside any client-side shadow)
// with the decoration its manager's frame adds on each side: what lies
// between the frame's outer edge and the client's whole window.
Rect withDecoration(const Rect& content, const Rect& client, const xcb_get_geometry_reply_t& frame) {
  const double border = frame.border_width;
  const double frameX = frame.x, frameY = frame.y;
  const double frameWidth = frame.width + 2 * border, frameHeight = frame.height + 2 * border;
  const double left = std::max(0.0, client.x - frameX), top = std::max(0.0, client.y - frameY);
  const double right = std::max(0.0, frameX + frameWidth - (client.x + client.width));
  const double bottom = std::max(0.0, frameY + frameHeight - (client.y + client.height));
  return Rect{content.x - left, content.y - top, content.width + left + right, content.height + top + bottom};
}

// A Wayland session: the X server (XWayland) knows only its own windows,
// and a native Wayland window in front of them is in no list.
bool inWaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

// In a Wayland session only the active X11 window and the pop-ups of its
// process are known to be in front: the compositor reports no X11 window
// active while a native Wayland window has the focus. Every other window
// is left out, so that a point over a native window, which may lie over
// any of them, answers nothing rather than what lies behind it.
void keepActiveOnly(Plist& list, const std::vector<std::uint32_t>& active) {
  const std::uint32_t activeId = active.empty() ? 0 : active[0];
  Pid activePid = 0;
  for (const X11Window& window : latest)
    if (window.id == activeId) activePid = window.pid;
  const auto kept = [&](std::uint32_t id, Pid pid, bool popup) {
    return activeId != 0 && (id == activeId || (popup && activePid != 0 && pid == activePid));
  };
  std::vector<X11Window> windows;
  for (const X11Window& window : latest)
    if (kept(window.id, window.pid, window.overrideRedirect)) windows.push_back(window);
  std::vector<Plist> records;
  for (Plist& record : list.array) {
    const Plist* number = record.find("kCGWindowNumber");
    const auto found = std::find_if(windows.begin(), windows.end(), [&](const X11Window& window) {
      return number && number->kind == Plist::Kind::integer && window.id == number->integer;
    });
    if (found != windows.end()) records.push_back(std::move(record));
  }
  list.array = std::move(records);
  latest = std::move(windows);
}

bool holds(const Rect& rect, double x, double y) {
  return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

}  // namespace

std::optional<Plist> x11WindowList(bool onScreenOnly, bool excludeDesktop) {
  std::lock_guard lock(displayLock);
  if (!connect()) return std::nullopt;
  const bool wayland = inWaylandSession();
  // The Wayland rule reads the active window afresh every time.
  const bool changed = windowsMayHaveChanged(connection);
  if (!changed && !wayland && keptList.valid && keptList.onScreenOnly == onScreenOnly && keptList.excludeDesktop == excludeDesktop) {
    latest = keptList.windows;
    return keptList.list;
  }
  const auto activeCookie = askProperty(root, atoms.activeWindow, 1);
  const std::vector<Candidate> windows = topLevelWindows();
  // Watched before their properties and geometry are read: a change from
  // here on comes as an event and is seen by the next request.
  std::vector<xcb_window_t> clients, frames;
  for (const Candidate& candidate : windows) {
    clients.push_back(candidate.window);
    if (candidate.frame != XCB_WINDOW_NONE) frames.push_back(candidate.frame);
  }
  watchWindows(connection, root, clients, frames, false);

  // All questions first, then all answers: one round trip for the lot.
  std::vector<Requests> requests;
  requests.reserve(windows.size());
  for (const Candidate& candidate : windows) {
    const xcb_window_t w = candidate.window;
    requests.push_back({xcb_get_window_attributes(connection, w), xcb_get_geometry(connection, w),
                        xcb_get_geometry(connection, candidate.frame != xcb_window_t{XCB_WINDOW_NONE} ? candidate.frame : w),
                        xcb_translate_coordinates(connection, w, root, 0, 0),
                        askProperty(w, atoms.opacity, 1), askProperty(w, atoms.frameExtents, 4),
                        askProperty(w, atoms.pid, 1), askProperty(w, XCB_ATOM_WM_CLASS, 256),
                        askProperty(w, atoms.netWmName, 256), askProperty(w, XCB_ATOM_WM_NAME, 256),
                        askProperty(w, atoms.windowType, 16)});
  }

  Plist list;
  list.kind = Plist::Kind::array;
  latest.clear();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Requests& asked = requests[i];
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, asked.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, asked.geometry, nullptr));
    Reply<xcb_get_geometry_reply_t> frameGeometry(
        xcb_get_geometry_reply(connection, asked.frameGeometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection, asked.origin, nullptr));
    Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(connection, asked.opacity, nullptr));
    Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(connection, asked.extents, nullptr));
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(connection, asked.pid, nullptr));
    Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(connection, asked.wmClass, nullptr));
    Reply<xcb_get_property_reply_t> netName(xcb_get_property_reply(connection, asked.netName, nullptr));
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(connection, asked.name, nullptr));
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(connection, asked.type, nullptr));

    // A window that vanished meanwhile, or one that only takes input.
    if (!attributes || !geometry || !origin) continue;
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    if (onScreenOnly && attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (excludeDesktop) {
      const std::vector<std::uint32_t> types = cardinals(type.get());
      if (std::find(types.begin(), types.end(), atoms.typeDesktop) != types.end()) continue;
    }

    double x = origin->dst_x, y = origin->dst_y;
    double width = geometry->width, height = geometry->height;
    // Client-side decorations: the shadow around the visible frame is no
    // part of the window a person sees.
    const std::vector<std::uint32_t> frame = cardinals(extents.get());
    if (frame.size() == 4) {
      const double left = frame[0], right = frame[1], top = frame[2], bottom = frame[3];
      if (left + right < width && top + bottom < height) {
        x += left;
        y += top;
        width -= left + right;
        height -= top + bottom;
      }
    }

    const Rect content{x, y, width, height};
    // A managed window's title bar and borders belong to it, as a person
    // sees it.
    const Rect client{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                      static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    const Rect outer = windows[i].frame != XCB_WINDOW_NONE && frameGeometry
                           ? withDecoration(content, client, *frameGeometry)
                           : content;

    Plist record = plistDictionary();
    record.dictionary.emplace_back("kCGWindowNumber", plistInteger(windows[i].window));
    const std::vector<std::uint32_t> alpha = cardinals(opacity.get());
    const double alphaValue = alpha.empty() ? 1.0 : alpha[0] / 4294967295.0;
    record.dictionary.emplace_back("kCGWindowAlpha", plistReal(alphaValue));
    Plist bounds = plistDictionary();
    bounds.dictionary.emplace_back("X", plistReal(outer.x));
    bounds.dictionary.emplace_back("Y", plistReal(outer.y));
    bounds.dictionary.emplace_back("Width", plistReal(outer.width));
    bounds.dictionary.emplace_back("Height", plistReal(outer.height));
    record.dictionary.emplace_back("kCGWindowBounds", std::move(bounds));
    const std::vector<std::uint32_t> owner = cardinals(pid.get());
    const std::string classes = bytes(wmClass.get());
    if (!owner.empty() && owner[0] <= 0x7fffffffu) {
      record.dictionary.emplace_back("kCGWindowOwnerPID", plistInteger(owner[0]));
      latest.push_back({windows[i].window, static_cast<Pid>(owner[0]), content, outer, alphaValue, windows[i].overrideRedirect, titleOf(netName.get(), name.get()),
                        instanceOf(classes), classOf(classes)});
    }
    std::string ownerName = classOf(classes);
    if (ownerName.empty()) ownerName = bytes(netName.get());
    if (ownerName.empty()) ownerName = bytes(name.get());
    if (!ownerName.empty()) record.dictionary.emplace_back("kCGWindowOwnerName", plistText(ownerName));
    list.array.push_back(std::move(record));
  }
  Reply<xcb_get_property_reply_t> active(xcb_get_property_reply(connection, activeCookie, nullptr));
  if (wayland) keepActiveOnly(list, cardinals(active.get()));
  keptList = wayland ? KeptList{} : KeptList{true, onScreenOnly, excludeDesktop, list, latest};
  return list;
}

std::string windowTitle(const std::string& netWmName, const std::string& wmName, TitleEncoding encoding) {
  if (!netWmName.empty()) return netWmName;
  if (wmName.empty() || encoding == TitleEncoding::utf8) return wmName;
  const bool ascii = std::all_of(wmName.begin(), wmName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return wmName;
  if (encoding != TitleEncoding::latin1) return {};
  std::string title;
  for (char c : wmName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      title += c;
    } else {
      title += static_cast<char>(0xC0 | (byte >> 6));
      title += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return title;
}

std::optional<X11Window> frontmostWindowOf(Pid pid, double x, double y) {
  std::lock_guard lock(displayLock);
  for (const X11Window& window : latest)
    if (window.pid == pid && window.alpha > kInvisibleAlpha && holds(window.bounds, x, y)) return window;
  return std::nullopt;
}

std::vector<std::uint32_t> windowsOf(Pid pid) {
  std::lock_guard lock(displayLock);
  std::vector<std::uint32_t> ids;
  for (const X11Window& window : latest)
    if (window.pid == pid) ids.push_back(window.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<X11Window> firstWindowOf(Pid pid) {
  std::lock_guard lock(displayLock);
  for (const X11Window& window : latest)
    if (window.pid == pid && !window.overrideRedirect && !window.wmClass.empty()) return window;
  for (const X11Window& window : latest)
    if (window.pid == pid) return window;
  return std::nullopt;
}

}  // namespace hitname::linux_backend

namespace hitname::platform {

// The window list in the shape the hit test reads, and its bounds.
std::optional<Plist> copyWindowList(std::uint32_t options, std::int64_t) {
  return linux_backend::x11WindowList((options & 1u) != 0, (options & 16u) != 0);
}

std::optional<Rect> rectFromDictionary(const Plist& bounds) {
  const std::optional<Rect> rect = rectOfBounds(bounds);
  if (!rect || !std::isfinite(rect->x) || !std::isfinite(rect->y) || !std::isfinite(rect->width) ||
      !std::isfinite(rect->height))
    return std::nullopt;
  return rect;
}

}  // namespace hitname::platform
