// Layer windows/, the window sources: X11 today (x11_*), declared in
// linux.h (the window list, X11Window) so that another source can sit
// beside it. Knows nothing of the accessibility side: includes only
// linux.h and its own folder.
//
// The window list from X11: managed top-level windows front to back, each
// as a window entry of the boundary. This file finds the
// windows (the stacking walk) and keeps the list; x11_properties.cpp reads
// each window.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linux.h"
#include "windows/x11_connection.h"
#include "windows/x11_exchange.h"
#include "windows/x11_properties.h"
#include "windows/x11_watch.h"

namespace hitname::linux_backend {
namespace {

// Above this many top-level windows the rest, the hindmost, is ignored: a
// bound on the work of one request on a pathological display.
constexpr std::size_t kMaxWindows = 4096;
// How deep below a top-level window (a manager's frame) the client is
// looked for.
constexpr int kClientSearchDepth = 3;
// One connection for the life of the process, opened on first use. The
// window list is only read from the request thread, but the lock keeps a
// later second caller honest.
std::mutex displayLock;
xcb_connection_t* connection = nullptr;
xcb_window_t root = XCB_WINDOW_NONE;
X11Atoms atoms;

// The windows of the latest list, front to back.
std::vector<X11Window> latest;

// The last list read, kept while the X server reports no change to what it
// was read from (x11_watch.h), for the same options.
struct KeptList {
  bool valid = false;
  bool onScreenOnly = false, excludeDesktop = false;
  std::vector<WindowEntry> list;
  std::vector<X11Window> windows;
};
KeptList keptList;
// The round trip of a kept list handed out before its answer came in
// (x11WindowList), awaited by windowListConfirmed.
std::optional<xcb_get_input_focus_cookie_t> unconfirmed;
// A list handed out unconfirmed turned out changed when the list was read
// again in the same request.
bool handedOutStale = false;
// A new connection's root is to be watched, before anything is read from
// it.
bool rootUnwatched = false;

using Clock = std::chrono::steady_clock;

// The connection, by the deadline (opened on a thread of its own,
// x11_connection.h); false while it is not there.
bool connect(Clock::time_point deadline) {
  if (connection && !xcb_connection_has_error(connection)) return true;
  if (connection) {
    // The server went away; a new one may be there now.
    xcb_disconnect(connection);
    connection = nullptr;
    // A question of the connection closed is never answered: what was
    // handed out before it is read afresh.
    handedOutStale = handedOutStale || unconfirmed.has_value();
    unconfirmed.reset();
    keptList = {};
  }
  const std::optional<X11Display> display = openDisplay(deadline);
  if (!display) return false;
  connection = display->connection;
  root = display->root;
  atoms = display->atoms;
  keptList = {};
  rootUnwatched = true;
  return true;
}

// The windows below the top-level ones that the client search looks at,
// at most: a bound on its work whatever the trees look like.
constexpr std::size_t kMaxSearched = 4 * kMaxWindows;

// A window of the client search, and what it learnt of it.
struct Searched {
  xcb_window_t window;
  bool managed = false;        // carries WM_STATE
  std::vector<std::size_t> children;  // bottom to top, as QueryTree lists them
};

// The first window at or below `at` that carries WM_STATE, depth first
// from the top of each stacking order; none when none does.
xcb_window_t firstManaged(const std::vector<Searched>& searched, std::size_t at) {
  if (searched[at].managed) return searched[at].window;
  const std::vector<std::size_t>& children = searched[at].children;
  for (auto child = children.rbegin(); child != children.rend(); ++child)
    if (const xcb_window_t found = firstManaged(searched, *child); found != XCB_WINDOW_NONE) return found;
  return XCB_WINDOW_NONE;
}

// The client window each of `tops` stands for: itself when it carries
// WM_STATE, else the first descendant that does (the client inside a
// manager's frame), at most kClientSearchDepth levels below; none where
// none does (an unmanaged window). Asked one level per round trip, every
// window of the level at once.
std::vector<xcb_window_t> clientsOf(X11Exchange& exchange, const xcb_window_t* tops, int count) {
  std::vector<Searched> searched;
  std::vector<std::size_t> level;
  for (int i = 0; i < count; ++i) {
    level.push_back(searched.size());
    searched.push_back(Searched{tops[i], false, {}});
  }
  for (int depth = 0; depth <= kClientSearchDepth && !level.empty(); ++depth) {
    const bool deeper = depth < kClientSearchDepth;
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_query_tree_cookie_t>> cookies;
    for (std::size_t at : level) {
      if (!roomFor(exchange, 2)) break;
      const xcb_window_t window = searched[at].window;
      cookies.emplace_back(askProperty(connection, window, atoms.wmState, 0),
                           deeper ? xcb_query_tree(connection, window) : xcb_query_tree_cookie_t{0});
    }
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      const std::size_t at = level[i];
      const auto state = replyOf<xcb_get_property_reply_t>(exchange, cookies[i].first);
      searched[at].managed = state && state->type != XCB_ATOM_NONE;
      if (!deeper) continue;
      const auto tree = replyOf<xcb_query_tree_reply_t>(exchange, cookies[i].second);
      if (!tree || searched[at].managed) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      const int length = xcb_query_tree_children_length(tree.get());
      for (int j = 0; j < length && searched.size() < static_cast<std::size_t>(count) + kMaxSearched; ++j) {
        searched[at].children.push_back(searched.size());
        next.push_back(searched.size());
        searched.push_back(Searched{children[j], false, {}});
      }
    }
    level = std::move(next);
  }
  std::vector<xcb_window_t> clients;
  for (int i = 0; i < count; ++i) clients.push_back(firstManaged(searched, static_cast<std::size_t>(i)));
  return clients;
}

// The child of the root that holds each of `clients` (a manager's frame,
// or the client itself), asked for all clients at once, one level per
// round trip.
std::map<xcb_window_t, xcb_window_t> topLevelOf(X11Exchange& exchange, const std::vector<std::uint32_t>& clients) {
  std::map<xcb_window_t, xcb_window_t> topOf;  // top-level -> client
  std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;  // (client, current)
  for (std::uint32_t client : clients) climbing.emplace_back(client, client);
  for (int level = 0; level < kClientSearchDepth + 1 && !climbing.empty(); ++level) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(climbing.size());
    for (const auto& [client, current] : climbing)
      if (roomFor(exchange, 1)) cookies.push_back(xcb_query_tree(connection, current));
    std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      const auto tree = replyOf<xcb_query_tree_reply_t>(exchange, cookies[i]);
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
// Once the exchange is late, what it holds is incomplete: the caller
// throws it away.
std::vector<ListCandidate> topLevelWindows(X11Exchange& exchange) {
  std::vector<ListCandidate> windows;
  if (!roomFor(exchange, 2)) return windows;
  auto treeCookie = xcb_query_tree(connection, root);
  auto stackingCookie = xcb_get_property(connection, 0, root, atoms.clientListStacking,
                                         XCB_ATOM_WINDOW, 0, kMaxWindows);
  const auto tree = replyOf<xcb_query_tree_reply_t>(exchange, treeCookie);
  auto stacking = replyOf<xcb_get_property_reply_t>(exchange, stackingCookie);
  // The list runs bottom to top: of a longer one, its last kMaxWindows.
  if (stacking && stacking->format == 32 && stacking->bytes_after > 0 && roomFor(exchange, 1)) {
    const std::uint32_t total = static_cast<std::uint32_t>(xcb_get_property_value_length(stacking.get())) / 4 +
                                stacking->bytes_after / 4;
    stacking = replyOf<xcb_get_property_reply_t>(
        exchange, xcb_get_property(connection, 0, root, atoms.clientListStacking, XCB_ATOM_WINDOW,
                                   total - static_cast<std::uint32_t>(kMaxWindows), kMaxWindows));
  }
  const std::vector<std::uint32_t> managed = cardinals(stacking.get());
  const bool haveManager = stacking && stacking->type == XCB_ATOM_WINDOW;
  const std::map<xcb_window_t, xcb_window_t> clientOfTop =
      haveManager ? topLevelOf(exchange, managed) : std::map<xcb_window_t, xcb_window_t>{};

  std::set<xcb_window_t> placed;
  if (tree) {
    // Bottom to top as well: the frontmost kMaxWindows.
    const int all = xcb_query_tree_children_length(tree.get());
    const int count = std::min<int>(all, static_cast<int>(kMaxWindows));
    const xcb_window_t* children = xcb_query_tree_children(tree.get()) + (all - count);
    // Ask for every child's attributes at once; the replies come in order.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count && roomFor(exchange, 1); ++i)
      cookies.push_back(xcb_get_window_attributes(connection, children[i]));
    std::vector<bool> popup(static_cast<std::size_t>(count), false);
    const std::vector<xcb_window_t> clients =
        haveManager ? std::vector<xcb_window_t>{} : clientsOf(exchange, children, count);
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      const auto attributes = replyOf<xcb_get_window_attributes_reply_t>(exchange, cookies[i]);
      popup[i] = attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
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
        const xcb_window_t client = clients[static_cast<std::size_t>(i)];
        windows.push_back({client != XCB_WINDOW_NONE ? client : children[i], isPopup});
      }
    }
  }
  if (haveManager)
    for (auto it = managed.rbegin(); it != managed.rend() && windows.size() < kMaxWindows; ++it)
      if (!placed.count(*it)) windows.push_back({*it, false});
  return windows;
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
void keepActiveOnly(std::vector<WindowEntry>& list, const std::vector<std::uint32_t>& active) {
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
  std::vector<WindowEntry> entries;
  for (WindowEntry& entry : list) {
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [&](const X11Window& window) { return window.id == entry.number; });
    if (found != windows.end()) entries.push_back(std::move(entry));
  }
  list = std::move(entries);
  latest = std::move(windows);
}

// Watches the windows before their properties and geometry are read: a
// change from here on comes as an event and is seen by the next request.
void watchCandidates(X11Exchange& exchange, const std::vector<ListCandidate>& windows) {
  std::vector<xcb_window_t> clients, frames;
  for (const ListCandidate& candidate : windows) {
    clients.push_back(candidate.window);
    if (candidate.frame != XCB_WINDOW_NONE) frames.push_back(candidate.frame);
  }
  watchWindows(exchange, root, clients, frames, false);
}

// The list's entries of `windows`, front to back, and their windows in
// `latest`. All questions first, then all answers: one round trip for the
// lot. Incomplete once the exchange is late.
std::vector<WindowEntry> readWindows(X11Exchange& exchange, const std::vector<ListCandidate>& windows, bool onScreenOnly,
                  bool excludeDesktop) {
  std::vector<WindowQuestions> questions;
  questions.reserve(windows.size());
  for (const ListCandidate& candidate : windows) {
    if (!roomFor(exchange, kQuestionsPerWindow)) break;
    questions.push_back(askAbout(connection, root, atoms, candidate.window, candidate.frame));
  }
  std::vector<WindowEntry> list;
  latest.clear();
  for (std::size_t i = 0; i < questions.size(); ++i) {
    std::optional<ListedWindow> listed =
        answerAbout(exchange, atoms, questions[i], windows[i], onScreenOnly, excludeDesktop);
    if (!listed) continue;
    if (listed->window) latest.push_back(std::move(*listed->window));
    list.push_back(std::move(listed->entry));
  }
  return list;
}

// The list, kept or read afresh, by the exchange's deadline; none once
// it is late.
std::optional<std::vector<WindowEntry>> readList(X11Exchange& exchange, bool onScreenOnly, bool excludeDesktop) {
  const bool wayland = inWaylandSession();
  // The Wayland rule reads the active window afresh every time.
  const bool keptFits =
      !wayland && keptList.valid && keptList.onScreenOnly == onScreenOnly && keptList.excludeDesktop == excludeDesktop;
  bool changed = false;
  if (unconfirmed) {
    // Read again in the same request: its round trip is awaited now, and a
    // change it shows makes the list handed out before unconfirmed.
    changed = eventsBefore(exchange, *unconfirmed);
    unconfirmed.reset();
    handedOutStale = handedOutStale || changed;
  } else if (changed = eventsWaiting(connection); keptFits && !changed) {
    // The kept list is handed out at once; the round trip that makes sure
    // of it travels meanwhile, and is awaited once the request has asked
    // what it asks (windowListConfirmed).
    unconfirmed = askForEvents(exchange);
    if (!unconfirmed) return std::nullopt;
    latest = keptList.windows;
    return keptList.list;
  } else {
    changed = windowsMayHaveChanged(exchange) || changed;
  }
  if (!changed && keptFits) {
    latest = keptList.windows;
    return keptList.list;
  }
  if (exchange.late || !roomFor(exchange, 1)) return std::nullopt;
  const auto activeCookie = askProperty(connection, root, atoms.activeWindow, 1);
  const std::vector<ListCandidate> windows = topLevelWindows(exchange);
  watchCandidates(exchange, windows);
  std::vector<WindowEntry> list = readWindows(exchange, windows, onScreenOnly, excludeDesktop);
  const auto active = replyOf<xcb_get_property_reply_t>(exchange, activeCookie);
  if (exchange.late) return std::nullopt;
  if (wayland) keepActiveOnly(list, cardinals(active.get()));
  keptList = wayland ? KeptList{} : KeptList{true, onScreenOnly, excludeDesktop, list, latest};
  return list;
}

}  // namespace

std::optional<std::vector<WindowEntry>> x11WindowList(bool onScreenOnly, bool excludeDesktop) {
  std::lock_guard lock(displayLock);
  // One wait for the X server, whatever the read needs: a server that
  // carries out no request of ours (another client's grab) costs a request
  // no more than that, and a null target.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kX11WaitMilliseconds);
  if (!connect(deadline)) return std::nullopt;
  X11Exchange exchange = exchangeBy(connection, deadline);
  if (rootUnwatched) {
    watchWindows(exchange, root, {}, {}, true);
    rootUnwatched = exchange.late;
  }
  std::optional<std::vector<WindowEntry>> list = readList(exchange, onScreenOnly, excludeDesktop);
  if (!exchange.late) return list;
  // Nothing read by the deadline counts, and the list is read afresh once
  // the server answers again; nothing was handed out to be made sure of.
  if (unconfirmed) xcb_discard_reply(connection, unconfirmed->sequence);
  unconfirmed.reset();
  keptList.valid = false;
  latest.clear();
  return std::nullopt;
}

bool x11ListConfirmed() {
  std::lock_guard lock(displayLock);
  bool changed = std::exchange(handedOutStale, false);
  if (unconfirmed) {
    if (connection) {
      X11Exchange exchange =
          exchangeBy(connection, Clock::now() + std::chrono::milliseconds(kX11WaitMilliseconds));
      changed = eventsBefore(exchange, *unconfirmed) || changed;
    } else {
      changed = true;
    }
    unconfirmed.reset();
  }
  if (changed) keptList.valid = false;
  return !changed;
}

std::optional<X11Window> listedWindow(std::int64_t number, Pid pid) {
  std::lock_guard lock(displayLock);
  for (const X11Window& window : latest)
    if (window.id == number && window.pid == pid) return window;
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

std::optional<std::vector<WindowEntry>> copyWindowList(std::uint32_t options, std::int64_t) {
  return linux_backend::x11WindowList((options & 1u) != 0, (options & 16u) != 0);
}

bool windowListConfirmed() { return linux_backend::x11ListConfirmed(); }

}  // namespace hitname::platform
