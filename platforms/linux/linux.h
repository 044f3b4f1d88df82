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

// The rectangle of the frontmost window of `pid` that holds the point, in
// the window list fetched last; it tells which of an application's
// top-level accessibility objects the point is in when several overlap.
std::optional<Rect> frontmostWindowOf(Pid pid, double x, double y);

// Number of calls into the accessibility bus since the process started.
// Every such call is one D-Bus round trip.
std::uint64_t accessibilityCalls();

}  // namespace hitname::linux_backend
