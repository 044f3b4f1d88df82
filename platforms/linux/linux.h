// Internals of the Linux backend shared between its files, its benchmark
// and its tests. The core never includes this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "access/platform.h"

namespace hitname::linux_backend {

// The X11 part: the window list in the shape the hit test reads. Nothing
// when no display can be reached.
std::optional<Plist> x11WindowList(bool onScreenOnly, bool excludeDesktop);

// A window of the list fetched last, with what the accessibility side
// needs to know about it.
struct X11Window {
  std::uint32_t id = 0;
  Pid pid = 0;
  Rect rect;                      // as in kCGWindowBounds
  double alpha = 1;
  bool overrideRedirect = false;  // a menu, drop-down or tooltip
  std::string title;              // _NET_WM_NAME, else WM_NAME, as UTF-8 (may be invalid)
  std::string wmInstance, wmClass;
};

// The frontmost visible window of `pid` that holds the point, in the
// window list fetched last: the window the hit test chose, unless the
// caller skipped a window of the same application in front of it.
std::optional<X11Window> frontmostWindowOf(Pid pid, double x, double y);

// The frontmost managed window of `pid` with a WM_CLASS (else any window
// of it) in the window list fetched last.
std::optional<X11Window> firstWindowOf(Pid pid);

// The name of the application's desktop entry, as docks and window lists
// show it: matched by StartupWMClass or desktop-file id against WM_CLASS,
// else by the one entry whose executable is the process's executable.
std::optional<std::string> desktopEntryName(Pid pid);

// Number of calls into the accessibility bus since the process started.
// Every such call is one D-Bus round trip.
std::uint64_t accessibilityCalls();

}  // namespace hitname::linux_backend
