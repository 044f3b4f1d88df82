#include "record/lookups.h"

#include <variant>

#include "pages/pages.h"

namespace hitname::record {

std::vector<ListedCandidate> windowsToAsk(const std::vector<WindowEntry>& list) {
  std::vector<ListedCandidate> windows;
  for (std::size_t at = 0; at < list.size(); ++at)
    if (const auto candidate = candidateOf(list[at]); std::holds_alternative<WindowCandidate>(candidate))
      windows.push_back({at, std::get<WindowCandidate>(candidate)});
  return windows;
}

std::string lookupId(const WindowCandidate& window) {
  return window.windowServer ? "systemwide" : "app:" + std::to_string(window.owner);
}

bool waitsForPage(const WindowCandidate& window, const std::set<Pid>& waitingForPage) {
  return !window.windowServer && waitingForPage.contains(window.owner);
}

Code lookUpAsHitTest(const Element& lookup, const WindowCandidate& window, const AskedWindow& asked, float x, float y,
                     std::set<Pid>& waitingForPage, Element& found) {
  Code code = lookUp(lookup, asked, x, y, found);
  if (!waitsForPage(window, waitingForPage)) return code;
  code = waitForPage(lookup, asked, x, y, code, found);
  if (code == kSuccess && found && inPage(found)) waitingForPage.erase(window.owner);
  return code;
}

}  // namespace hitname::record
