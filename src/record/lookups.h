// What both recorders ask of the window list, by the hit test's own rules
// (hittest/window_list.h): which windows, through which lookup element, and
// the position query with the hit test's wait for web content.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "access/element.h"
#include "access/platform.h"
#include "hittest/window_list.h"

namespace hitname::record {

// An entry of the list the hit test could ask, and its place in the list.
struct ListedCandidate {
  std::size_t at = 0;
  WindowCandidate window;
};

// Every entry of the list the hit test could ask (candidateOf), in list
// order. The skip list and the own pid are not applied: a replay may use
// any, and then walks further than this recording's own request would.
std::vector<ListedCandidate> windowsToAsk(const std::vector<WindowEntry>& list);

// The id under which a recording holds the window's lookup element:
// "systemwide" for the window server's windows, else "app:<owner pid>".
std::string lookupId(const WindowCandidate& window);

// True when the lookup gets the hit test's wait for web content: the
// owner's content was switched on for this recording and has not yet been
// met at any point. The window server's windows never wait.
bool waitsForPage(const WindowCandidate& window, const std::set<Pid>& waitingForPage);

// One position query as the hit test makes it (lookUp) for `asked`, with
// its wait for web content when waitsForPage. Once the owner has answered from inside
// its web content, it leaves `waitingForPage`: later points do not wait,
// as the helper's later requests there do not.
Code lookUpAsHitTest(const Element& lookup, const WindowCandidate& window, const AskedWindow& asked, float x, float y,
                     std::set<Pid>& waitingForPage, Element& found);

}  // namespace hitname::record
