#include "hittest/window_events.h"

#include <utility>

namespace hitname {

void noteWindow(std::size_t index, const WindowEntry& window, const WindowCandidate* candidate, trace::Verdict verdict,
                double x, double y) {
  trace::Event event{.kind = trace::Kind::window, .verdict = verdict, .level = static_cast<std::int64_t>(index)};
  // A window looked through still says whether the point lay in it; the
  // list gives its number and owner alike.
  event.number = window.number;
  event.pid = window.owner;
  if (candidate) {
    event.flag = candidate->windowServer;
    event.bounds = {candidate->bounds.x, candidate->bounds.y, candidate->bounds.width, candidate->bounds.height};
    event.inside = rectContainsPoint(candidate->bounds, x, y);
  } else if (window.bounds) {
    const Rect& rect = *window.bounds;
    event.bounds = {rect.x, rect.y, rect.width, rect.height};
    event.inside = rectContainsPoint(rect, x, y);
  }
  if (window.ownerName) event.text = *window.ownerName;
  trace::emit(std::move(event));
}

}  // namespace hitname
