#include "hittest/window_list.h"

#include <utility>

#include "access/rect.h"
#include "access/request_reads.h"
#include "pages/pages.h"
#include "trace/trace.h"

namespace hitname {

std::variant<WindowCandidate, PassedOver> candidateOf(const WindowEntry& entry) {
  if (entry.alpha && *entry.alpha <= kInvisibleAlpha) return PassedOver::invisible;
  if (!entry.bounds) return PassedOver::noBounds;
  return WindowCandidate{entry.number, *entry.bounds, entry.owner, entry.ownerName == kWindowServer};
}

bool rectContainsPoint(const Rect& rect, double x, double y) {
  Rect normalised = rect;
  if (normalised.width < 0) {
    normalised.x += normalised.width;
    normalised.width = -normalised.width;
  }
  if (normalised.height < 0) {
    normalised.y += normalised.height;
    normalised.height = -normalised.height;
  }
  return holdsPoint(normalised, x, y);
}

AskedWindow askedWindow(const std::vector<WindowEntry>& list, std::size_t at, double x, double y) {
  AskedWindow window{list[at], true};
  for (std::size_t i = 0; i < at && window.frontmost; ++i)
    if (list[i].bounds && rectContainsPoint(*list[i].bounds, x, y)) window.frontmost = false;
  return window;
}

Element lookupElementOf(const WindowCandidate& candidate) {
  Element lookup = candidate.windowServer ? platform::createSystemWide() : platform::createApplication(candidate.owner);
  platform::setMessagingTimeout(lookup, kMessagingTimeout);
  return lookup;
}

Code lookUp(const Element& lookup, const AskedWindow& window, float x, float y, Element& found) {
  Element slot;
  const auto started = trace::start();
  const Code code = platform::copyElementAtPosition(lookup, x, y, window, slot);
  trace::call("position query", {}, code, started);
  found = code == kSuccess ? std::move(slot) : Element();
  return code;
}

Code waitForPage(const Element& lookup, const AskedWindow& window, float x, float y, Code code, Element& found) {
  for (int pass = 0; pass < kPageWaits; ++pass) {
    const bool inWebContent = code == kSuccess && found && inPage(found);
    if (trace::on()) trace::emit({.kind = trace::Kind::pageWait, .flag = inWebContent, .level = pass});
    if (inWebContent) break;
    const auto started = trace::start();
    platform::sleepMicroseconds(kPageWaitMicroseconds);
    trace::call("sleep", {}, kSuccess, started);
    // The application builds its web content meanwhile: what the request
    // read before the wait may have changed.
    forgetReads();
    code = lookUp(lookup, window, x, y, found);
  }
  return code;
}

}  // namespace hitname
