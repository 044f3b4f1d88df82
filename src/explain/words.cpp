#include "explain/words.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "access/platform.h"

namespace hitname::explain {

using trace::Event;
using trace::Kind;
using trace::Verdict;

std::string_view verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::none: return "none";
    case Verdict::listRead: return "listRead";
    case Verdict::noList: return "noList";
    case Verdict::invisible: return "transparent";
    case Verdict::noBounds: return "noBounds";
    case Verdict::skipped: return "skipped";
    case Verdict::pointOutside: return "pointOutside";
    case Verdict::parentsOwnWindow: return "parentsOwnWindow";
    case Verdict::asked: return "asked";
    case Verdict::answered: return "answered";
    case Verdict::noElement: return "noElement";
    case Verdict::notAnswering: return "notAnswering";
    case Verdict::chosen: return "chosen";
    case Verdict::parentsOwnElement: return "parentsOwnElement";
    case Verdict::noWindowAtPoint: return "noWindowAtPoint";
    case Verdict::nothingFound: return "nothingFound";
    case Verdict::timedOut: return "timedOut";
    case Verdict::applicationBudget: return "applicationBudget";
    case Verdict::requestBudget: return "requestBudget";
    case Verdict::top: return "top";
    case Verdict::editable: return "editable";
    case Verdict::notEditable: return "notEditable";
    case Verdict::noParent: return "noParent";
    case Verdict::levelLimit: return "levelLimit";
    case Verdict::unnamed: return "unnamed";
    case Verdict::noText: return "noText";
    case Verdict::repeatsValue: return "repeatsValue";
    case Verdict::repeatsSecret: return "repeatsPasswordValue";
    case Verdict::holdsSecureEditor: return "holdsSecureEditor";
    case Verdict::withheld: return "withheld";
    case Verdict::notContextRole: return "notContextRole";
    case Verdict::noLabel: return "noLabel";
    case Verdict::noRoleWord: return "noRoleWord";
  }
  return "none";
}

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::trust: return "trust";
    case Kind::windowList: return "windowList";
    case Kind::window: return "window";
    case Kind::ask: return "ask";
    case Kind::pageSwitch: return "pageSwitch";
    case Kind::pageWait: return "pageWait";
    case Kind::lookUp: return "positionQuery";
    case Kind::elementPid: return "elementPid";
    case Kind::relook: return "lookAgain";
    case Kind::result: return "hitTest";
    case Kind::call: return "call";
    case Kind::unanswering: return "unanswering";
    case Kind::editableStep: return "editableStep";
    case Kind::nameStep: return "nameStep";
    case Kind::candidate: return "candidate";
    case Kind::secretNoted: return "passwordField";
    case Kind::app: return "app";
    case Kind::windowTitle: return "windowTitle";
    case Kind::role: return "role";
    case Kind::contextStep: return "contextStep";
  }
  return "event";
}

std::string codeWords(std::int64_t code) {
  const char* words = nullptr;
  switch (code) {
    case kSuccess: return "success";
    case kErrorCannotComplete: words = "no answer"; break;
    case kErrorInvalidElement: words = "element gone"; break;
    case kErrorAttributeUnsupported: words = "no such attribute"; break;
    case kErrorNotImplemented: words = "refused"; break;
    case kErrorNoValue: words = "no value"; break;
    case kErrorIllegalArgument: words = "illegal argument"; break;
    case kErrorFailure: words = "failure"; break;
    default: words = "error"; break;
  }
  return std::string(words) + " (" + std::to_string(code) + ")";
}

std::string duration(std::int64_t microseconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%03lld ms", microseconds < 0 ? "-" : "",
                static_cast<long long>((microseconds < 0 ? -microseconds : microseconds) / 1000),
                static_cast<long long>((microseconds < 0 ? -microseconds : microseconds) % 1000));
  return text;
}

std::string number(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) return "?";
  return std::string(text, end);
}

namespace {

const Event* last(const Report& report, Kind kind) {
  for (auto event = report.events.rbegin(); event != report.events.rend(); ++event)
    if (event->kind == kind) return &*event;
  return nullptr;
}

std::string pidText(std::int64_t pid) { return std::to_string(pid); }

// Windows that held the point but were never asked, frontmost first.
std::string passedOverAtPoint(const Report& report, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < report.events.size(); ++i) {
    const Event& event = report.events[i];
    if (event.kind != Kind::window || !event.inside) continue;
    if (event.verdict != Verdict::invisible && event.verdict != Verdict::skipped) continue;
    text += text.empty() ? "; at the point: " : ", ";
    text += "window " + std::to_string(event.number) +
            (event.verdict == Verdict::invisible ? " (transparent, looked through)" : " (on the skip list)");
  }
  return text;
}

// Where the last pass over the window list began: a second pass replaces
// the first.
std::size_t lastPass(const Report& report) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < report.events.size(); ++i)
    if (report.events[i].kind == Kind::relook) from = i;
  return from;
}

// Why an application's position query got no answer: what the record of
// unanswering applications said of it in this pass, if anything. `asked`
// is where it was asked, `answered` where its query ended.
std::string silence(const Report& report, std::size_t from, std::size_t asked, std::size_t answered,
                    std::int64_t pid) {
  std::string reason = "no answer";
  for (std::size_t i = from; i < answered; ++i) {
    const Event& event = report.events[i];
    if (event.kind != Kind::unanswering) continue;
    if (event.verdict == Verdict::requestBudget && i < asked) return "not asked, the request's time used up";
    if (event.pid != pid) continue;
    if (event.verdict == Verdict::timedOut) reason = "no answer, timed out";
    if (event.verdict == Verdict::applicationBudget) reason = "no answer, its time used up";
  }
  return reason;
}

// The applications asked, grouped by what their position query gave, in
// the order first met.
std::string whyNothingFound(const Report& report, std::size_t from) {
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> groups;
  std::int64_t asking = 0;
  std::size_t asked = from;
  for (std::size_t i = from; i < report.events.size(); ++i) {
    const Event& event = report.events[i];
    if (event.kind == Kind::ask) {
      asking = event.pid;
      asked = i;
    }
    if (event.kind != Kind::lookUp) continue;
    const std::string outcome =
        event.verdict == Verdict::notAnswering
            ? silence(report, from, asked, i, asking)
            : "nothing at the point (" +
                  (event.code == kSuccess ? std::string("an empty answer") : codeWords(event.code)) + ")";
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == outcome; });
    if (group == groups.end()) group = groups.insert(groups.end(), {outcome, {}});
    group->second.push_back(asking);
  }
  std::string text = "no window at the point gave an element";
  for (const auto& [outcome, pids] : groups) {
    text += pids.size() == 1 ? "; application " : "; applications ";
    for (std::size_t i = 0; i < pids.size(); ++i) text += (i ? ", " : "") + pidText(pids[i]);
    text += ": " + outcome;
  }
  return text + passedOverAtPoint(report, from);
}

}  // namespace

std::string why(const Report& report) {
  if (const Event* trust = last(report, Kind::trust); trust && !trust->flag)
    return "untrusted: this process may not use the accessibility service";
  const std::size_t from = lastPass(report);
  const Event* result = last(report, Kind::result);
  if (!result) return "the request ended before the hit test";
  switch (result->verdict) {
    case Verdict::noList: return "no window list came back";
    case Verdict::noWindowAtPoint: return "no window of the list to ask at the point" + passedOverAtPoint(report, from);
    case Verdict::parentsOwnWindow: {
      const Event* window = last(report, Kind::window);
      return "the window at the point belongs to the parent (pid " + pidText(window ? window->pid : 0) +
             ", the request's own): the helper never names the parent's own windows";
    }
    case Verdict::parentsOwnElement: {
      const Event* pid = last(report, Kind::elementPid);
      return "the element at the point belongs to the parent (pid " + pidText(pid ? pid->pid : 0) +
             ", the request's own)";
    }
    case Verdict::nothingFound: return whyNothingFound(report, from);
    default: break;
  }
  for (const Event& event : report.events)
    if (event.kind == Kind::candidate && event.verdict == Verdict::chosen) {
      const Event* step = nullptr;
      for (const Event& other : report.events) {
        if (&other == &event) break;
        if (other.kind == Kind::nameStep) step = &other;
      }
      const std::int64_t level = step ? step->level : 0;
      return "named \"" + event.text + "\" by " + event.attribute + " of " +
             (level == 0 ? std::string("the element the name walk starts at")
                         : "its ancestor " + std::to_string(level) + (level == 1 ? " level up" : " levels up"));
    }
  return "an element was found, but the name walk found no name: the reply names the application (and window) only";
}

}  // namespace hitname::explain
