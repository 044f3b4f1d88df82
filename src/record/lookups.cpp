#include "record/lookups.h"

#include <variant>

#include "pages/pages.h"

namespace hitname::record {

std::vector<WindowCandidate> windowsToAsk(const Plist& list) {
  std::vector<WindowCandidate> windows;
  if (list.kind != Plist::Kind::array) return windows;
  for (const Plist& entry : list.array)
    if (const auto candidate = candidateOf(entry); std::holds_alternative<WindowCandidate>(candidate))
      windows.push_back(std::get<WindowCandidate>(candidate));
  return windows;
}

std::string lookupId(const WindowCandidate& window) {
  return window.windowServer ? "systemwide" : "app:" + std::to_string(window.owner);
}

bool waitsForPage(const WindowCandidate& window, const std::set<Pid>& waitingForPage) {
  return !window.windowServer && waitingForPage.contains(window.owner);
}

Code lookUpAsHitTest(const Element& lookup, const WindowCandidate& window, float x, float y,
                     std::set<Pid>& waitingForPage, Element& found) {
  Code code = lookUp(lookup, x, y, found);
  if (!waitsForPage(window, waitingForPage)) return code;
  code = waitForPage(lookup, x, y, code, found);
  if (code == kSuccess && found && inPage(found)) waitingForPage.erase(window.owner);
  return code;
}

}  // namespace hitname::record
