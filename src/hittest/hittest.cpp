#include "hittest/hittest.h"

#include <cstddef>
#include <utility>
#include <variant>

#include "access/request_reads.h"
#include "hittest/window_events.h"
#include "pages/pages.h"
#include "trace/trace.h"

namespace hitname {

namespace {

// For the explain program: how the walk ends.
std::nullopt_t ended(trace::Verdict verdict) {
  if (trace::on()) trace::emit({.kind = trace::Kind::result, .verdict = verdict});
  return std::nullopt;
}

std::optional<Hit> elementOnList(double x, double y, Pid ownPid, const std::set<std::int64_t>& skip) {
  const auto listStarted = trace::start();
  const auto windows = platform::copyWindowList(kWindowListOptions, 0);
  if (trace::on()) {
    trace::call("window list", {}, windows ? kSuccess : kErrorFailure, listStarted);
    trace::emit({.kind = trace::Kind::windowList, .verdict = windows ? trace::Verdict::listRead : trace::Verdict::noList,
                 .number = windows ? static_cast<std::int64_t>(windows->size()) : 0});
  }
  if (!windows) return ended(trace::Verdict::noList);

  // Position queries take 32-bit coordinates; the bounds test keeps the
  // 64-bit point.
  const float queryX = static_cast<float>(x);
  const float queryY = static_cast<float>(y);

  bool askedAny = false;
  for (std::size_t at = 0; at < windows->size(); ++at) {
    const WindowEntry& window = (*windows)[at];
    const auto read = candidateOf(window);
    const auto* candidate = std::get_if<WindowCandidate>(&read);
    if (!candidate || skip.contains(candidate->number) || !rectContainsPoint(candidate->bounds, x, y)) {
      if (trace::on()) {
        using trace::Verdict;
        const Verdict why = !candidate ? (std::get<PassedOver>(read) == PassedOver::invisible ? Verdict::invisible
                                                                                               : Verdict::noBounds)
                            : skip.contains(candidate->number) ? Verdict::skipped
                                                               : Verdict::pointOutside;
        noteWindow(at, window, candidate, why, x, y);
      }
      continue;
    }
    if (candidate->owner == ownPid) {
      if (trace::on()) noteWindow(at, window, candidate, trace::Verdict::parentsOwnWindow, x, y);
      return ended(trace::Verdict::parentsOwnWindow);
    }
    if (trace::on()) {
      noteWindow(at, window, candidate, trace::Verdict::asked, x, y);
      trace::emit({.kind = trace::Kind::ask, .flag = candidate->windowServer, .pid = candidate->owner});
    }
    askedAny = true;

    // The backend is told which window was chosen: one of the same
    // application in front of it may have been skipped.
    const AskedWindow asked = askedWindow(*windows, at, x, y);
    Element lookup = lookupElementOf(*candidate);
    Element found;
    Code code = lookUp(lookup, asked, queryX, queryY, found);
    // The switch-on is asked whatever the first query gave.
    if (!candidate->windowServer && turnOnPages(candidate->owner)) {
      if (trace::on()) trace::emit({.kind = trace::Kind::pageSwitch, .pid = candidate->owner});
      code = waitForPage(lookup, asked, queryX, queryY, code, found);
    }
    if (trace::on()) {
      using trace::Verdict;
      const Verdict verdict = code == kSuccess && found      ? Verdict::answered
                              : code == kErrorCannotComplete ? Verdict::notAnswering
                                                             : Verdict::noElement;
      trace::emit({.kind = trace::Kind::lookUp, .verdict = verdict, .code = code});
    }
    if (code != kSuccess || !found) continue;

    Pid pid = 0;
    const auto pidStarted = trace::start();
    const Code pidCode = platform::getPid(found, pid);
    trace::call("pid", {}, pidCode, pidStarted);
    lookup.reset();
    if (pid == ownPid) {
      if (trace::on()) trace::emit({.kind = trace::Kind::elementPid, .verdict = trace::Verdict::parentsOwnElement, .pid = pid});
      return ended(trace::Verdict::parentsOwnElement);
    }
    if (trace::on()) {
      trace::emit({.kind = trace::Kind::elementPid, .verdict = trace::Verdict::chosen, .pid = pid});
      ended(trace::Verdict::chosen);
    }
    return Hit{std::move(found), pid};
  }
  return ended(askedAny ? trace::Verdict::nothingFound : trace::Verdict::noWindowAtPoint);
}
}  // namespace

std::optional<Hit> elementAt(double x, double y, Pid ownPid, const std::set<std::int64_t>& skip) {
  std::optional<Hit> hit = elementOnList(x, y, ownPid, skip);
  if (platform::windowListConfirmed()) return hit;
  // The windows changed as the request began: it looks again, on the list
  // read afresh, and nothing read on the way counts.
  hit.reset();
  if (trace::on()) trace::emit({.kind = trace::Kind::relook});
  forgetReads();
  hit = elementOnList(x, y, ownPid, skip);
  // That list was read afresh: a change since is not waited out, only
  // taken note of.
  platform::windowListConfirmed();
  return hit;
}

}  // namespace hitname
