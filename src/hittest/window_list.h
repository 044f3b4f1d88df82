// The window list as the hit test reads it: which entry may be asked, by
// which element, and the constants of the walk. The recorders read the
// list through these same rules, so that a recording holds every window
// the hit test could ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "access/element.h"
#include "access/platform.h"

namespace hitname {

// A window at or below this alpha is invisible and looked through.
inline constexpr double kInvisibleAlpha = 0.01;
// The owner name of the window server's own windows, which are asked
// through the system-wide element.
inline constexpr std::string_view kWindowServer = "Window Server";
// After a switch-on, web content gets this many waits to appear.
inline constexpr int kPageWaits = 5;
inline constexpr std::uint32_t kPageWaitMicroseconds = 200'000;

// A window-list entry the hit test may ask, once the point lies in its
// bounds and neither the skip list nor the own pid stops it.
struct WindowCandidate {
  std::int64_t number = 0;
  Rect bounds;
  Pid owner = 0;
  bool windowServer = false;
};

// Why an entry is never asked, whatever the point.
enum class PassedOver {
  invisible,  // alpha at most kInvisibleAlpha
  noBounds,   // no rectangle
};

// The entry as a candidate, or the reason it is passed over: invisible
// first, then without bounds. An entry whose owner is named kWindowServer
// belongs to the window server.
std::variant<WindowCandidate, PassedOver> candidateOf(const WindowEntry& entry);

// The window server's point-in-rectangle rule: a negative width or height is
// normalised first; the left and top edges are inside, the right and bottom
// edges are not; an empty or null rectangle contains nothing.
bool rectContainsPoint(const Rect& rect, double x, double y);

// The window that the position query for list[at] is made for: that
// entry, frontmost unless an entry before it holds the point.
AskedWindow askedWindow(const std::vector<WindowEntry>& list, std::size_t at, double x, double y);

// The element asked for the candidate's window, with the messaging timeout
// every element the helper creates gets: the system-wide element for a
// window of the window server, else the owner's application element.
Element lookupElementOf(const WindowCandidate& candidate);

// One position query for `window`, at a point already in 32-bit
// coordinates; a failed query leaves `found` empty whatever the backend put
// in the slot.
Code lookUp(const Element& lookup, const AskedWindow& window, float x, float y, Element& found);

// The wait after a switch-on, given the first query's outcome (`code`,
// `found`): until the element found lies in web content, up to kPageWaits
// times a sleep of kPageWaitMicroseconds and a new query, whose outcome
// replaces the last. The outcome of the last query is final, in web
// content or not. Each wait forgets the request's reads: the application
// builds its web content meanwhile.
Code waitForPage(const Element& lookup, const AskedWindow& window, float x, float y, Code code, Element& found);

}  // namespace hitname
