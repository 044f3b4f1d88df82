// The X connection opened off the request thread; x11_connection.h.
#include "windows/x11_connection.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace hitname::linux_backend {
namespace {

// One attempt to open the display, shared by the thread that makes it and
// the request that waits for it.
struct Attempt {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::optional<X11Display> display;
};

// The attempt under way, if any: a request that gave up on it takes it up
// again rather than starting another.
std::shared_ptr<Attempt> underWay;

std::optional<X11Display> open() {
  int screenNumber = 0;
  xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
  if (!opened || xcb_connection_has_error(opened)) {
    if (opened) xcb_disconnect(opened);
    return std::nullopt;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(opened));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(opened);
    return std::nullopt;
  }
  X11Display display;
  display.connection = opened;
  display.root = screens.data->root;
  display.atoms = internAtoms(opened);
  if (xcb_connection_has_error(opened)) {
    xcb_disconnect(opened);
    return std::nullopt;
  }
  return display;
}

}  // namespace

std::optional<X11Display> openDisplay(std::chrono::steady_clock::time_point deadline) {
  if (!underWay) {
    auto attempt = std::make_shared<Attempt>();
    try {
      std::thread([attempt] {
        std::optional<X11Display> display = open();
        std::lock_guard lock(attempt->lock);
        attempt->display = display;
        attempt->done = true;
        attempt->finished.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return std::nullopt;  // no thread to be had: the next request tries again
    }
    underWay = std::move(attempt);
  }
  std::unique_lock lock(underWay->lock);
  if (!underWay->finished.wait_until(lock, deadline, [&] { return underWay->done; })) return std::nullopt;
  std::optional<X11Display> display = underWay->display;
  lock.unlock();
  underWay.reset();
  return display;
}

}  // namespace hitname::linux_backend
