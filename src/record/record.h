// hitname-record over the accessibility boundary: what the helper would see
// at given points, written in the recorded-desktop format
// (docs/recorded-desktop.md), so that a desktop seen on one machine replays
// through hitname-replay anywhere. It works on any backend; the macOS
// recorder (platforms/macos/record.cpp) talks to the Accessibility API
// directly instead, to keep value kinds apart that the boundary folds
// together.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace hitname::record {

struct Point {
  double x = 0;
  double y = 0;
};

struct Recording {
  nlohmann::ordered_json desktop;
  // Sentences for the person running the recorder (standard error).
  std::vector<std::string> notes;
  // False when the window list could not be read (no display to read it
  // from): nothing was recorded, and `desktop` is no recording.
  bool windowList = true;
};

// Reads the window list, the registry entries of the applications
// involved, the position answers at every point for every window that
// contains it, and each element found there with everything a description
// can read: its small attributes, its value, whether the value is
// settable, its pid, and the same of every element those reach (ancestors,
// windows, title elements). A value the helper would never show (a secure
// field's, or one inside a secure field: valueMayShow) is never read.
//
// Changes nothing in any application, unless `withPages`: then web content
// is switched on first in every Chromium-based application that owns a
// window at a point, exactly as the helper's first request there does
// (turnOnPages), and switched off again at the end where the platform can.
//
// Without a window list nothing is asked and `windowList` is false.
//
// Expects the start-up state (prepareState, setProcessMessagingTimeout).
Recording recordDesktop(const std::vector<Point>& points, bool withPages);

}  // namespace hitname::record
