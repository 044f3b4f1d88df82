#include "hittest/hittest.h"

#include <cstddef>
#include <utility>
#include <variant>

#include "access/request_reads.h"
#include "pages/pages.h"

namespace hitname {

namespace {
std::optional<Hit> elementOnList(double x, double y, Pid ownPid, const std::set<std::int64_t>& skip) {
  const auto windows = platform::copyWindowList(kWindowListOptions, 0);
  if (!windows) return std::nullopt;

  // Position queries take 32-bit coordinates; the bounds test keeps the
  // 64-bit point.
  const float queryX = static_cast<float>(x);
  const float queryY = static_cast<float>(y);

  for (std::size_t at = 0; at < windows->size(); ++at) {
    const auto read = candidateOf((*windows)[at]);
    const auto* candidate = std::get_if<WindowCandidate>(&read);
    if (!candidate || skip.contains(candidate->number) || !rectContainsPoint(candidate->bounds, x, y)) continue;
    if (candidate->owner == ownPid) return std::nullopt;

    // The backend is told which window was chosen: one of the same
    // application in front of it may have been skipped.
    const AskedWindow asked = askedWindow(*windows, at, x, y);
    Element lookup = lookupElementOf(*candidate);
    Element found;
    Code code = lookUp(lookup, asked, queryX, queryY, found);
    // The switch-on is asked whatever the first query gave.
    if (!candidate->windowServer && turnOnPages(candidate->owner))
      code = waitForPage(lookup, asked, queryX, queryY, code, found);
    if (code != kSuccess || !found) continue;

    Pid pid = 0;
    platform::getPid(found, pid);
    lookup.reset();
    if (pid == ownPid) return std::nullopt;
    return Hit{std::move(found), pid};
  }
  return std::nullopt;
}
}  // namespace

std::optional<Hit> elementAt(double x, double y, Pid ownPid, const std::set<std::int64_t>& skip) {
  std::optional<Hit> hit = elementOnList(x, y, ownPid, skip);
  if (platform::windowListConfirmed()) return hit;
  // The windows changed as the request began: it looks again, on the list
  // read afresh, and nothing read on the way counts.
  hit.reset();
  forgetReads();
  hit = elementOnList(x, y, ownPid, skip);
  // That list was read afresh: a change since is not waited out, only
  // taken note of.
  platform::windowListConfirmed();
  return hit;
}

}  // namespace hitname
