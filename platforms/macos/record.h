// hitname-record: what the helper would see at given points, written in the
// recorded-desktop format (docs/recorded-desktop.md), so that a desktop seen
// on a Mac replays through hitname-replay anywhere.
#pragma once

#include <vector>

#include "record/record.h"

namespace hitname::macos {

using record::Point;

// Reads the window list, the registry entries of the applications
// involved, the position answers at every point for every window that
// contains it, and each element found there with the ancestors and
// attributes a description reads. Secure text fields' values are never
// read.
//
// Changes nothing in any application, unless `withPages`: then page
// accessibility is switched on first in every Chromium-based application
// that owns a window at a point, as the helper does, and switched back off
// after recording, so that the recording holds the web content the helper
// would see. Without it, a note names each Chromium-based application whose
// web content is off.
//
// Expects the start-up state (prepareState, setProcessMessagingTimeout).
record::Recording recordDesktop(const std::vector<Point>& points, bool withPages);

}  // namespace hitname::macos
