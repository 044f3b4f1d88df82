// What one request did and why, as small structured events: the record
// hitname-explain prints. The helper sets no sink, so every emission point
// in the core costs one pointer test. The core emits events at its
// decision points (src/hittest, src/describe) and for every call into the
// platform and the time it took (src/access); the explain program sets the
// sink once at start-up and reads the events after each request.
//
// An event never carries a text the reply would not show: a field's
// value, a label passed over and a password are never in it. A candidate
// passed over is named by its attribute and the reason only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hitname::trace {

enum class Kind : std::uint8_t {
  trust,         // flag: trusted
  windowList,    // number: entries; verdict: listRead, noList
  window,        // level: index; number; pid: owner; text: owner name; bounds, inside; flag: the window
                 // server's; verdict
  ask,           // pid: the owner asked (flag: through the system-wide element)
  pageSwitch,    // pid: page accessibility was switched on, the wait for web content follows
  pageWait,      // level: the wait; flag: the element found lies in web content
  lookUp,        // verdict: answered, noElement, notAnswering; code
  elementPid,    // pid: what the found element's pid query gave; verdict: chosen or parentsOwnElement
  relook,        // the window list changed as the request began: looked again on a list read afresh
  result,        // verdict: why the hit test ends (chosen or a reason for no element)
  call,          // op, attribute, code, microseconds
  unanswering,   // pid; verdict: timedOut, applicationBudget, requestBudget
  editableStep,  // level; role; verdict
  nameStep,      // level; role; verdict; flag: named as a field (by its label)
  candidate,     // attribute; verdict; text when chosen
  secretNoted,   // level: a password field's value joins the secrets (the value is never kept here)
  app,           // text: the application's name, or empty with flag false (then "App")
  windowTitle,   // text, or flag false: none
  role,          // text: the role word of the named element
  contextStep,   // level; role; verdict; text when chosen
};

enum class Verdict : std::uint8_t {
  none,
  // window list
  listRead, noList,
  // a window of the list
  invisible, noBounds, skipped, pointOutside, parentsOwnWindow, asked,
  // the position query
  answered, noElement, notAnswering,
  // the found element and the hit test's end
  chosen, parentsOwnElement, noWindowAtPoint, nothingFound,
  // unanswering applications
  timedOut, applicationBudget, requestBudget,
  // walks
  top,           // a window or application: the walk stops
  editable,      // the editable walk stops here: named as a field
  notEditable,   // up to the parent
  noParent,      // the walk ends: no parent
  levelLimit,    // the walk ends: its levels are used up
  unnamed,       // the name walk: no candidate named it, up to the parent
  // name candidates
  noText, repeatsValue, repeatsSecret, holdsSecureEditor, withheld,
  // context steps
  notContextRole, noLabel, noRoleWord,
};

struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Event {
  Kind kind{};
  Verdict verdict = Verdict::none;
  bool flag = false;
  bool inside = false;  // a window: its bounds contain the point
  std::int64_t level = 0;
  std::int64_t number = 0;
  std::int64_t pid = 0;
  std::int64_t code = 0;
  std::int64_t microseconds = 0;
  Bounds bounds{};
  std::string_view op{};       // a call: a fixed name
  std::string attribute{};
  std::string role{};
  std::string text{};
};

// The sink: where the events of the current request go. `clock` gives
// microseconds on the clock the backend waits on (the recorded desktop's
// virtual one in its explain program); null means the steady clock.
struct Log {
  std::vector<Event> events;
  std::int64_t (*clock)() = nullptr;
};

// Set once at start-up by the explain program, before any request; null in
// the helper. Only the thread that makes the requests emits: the explain
// program starts no other.
inline Log* sink = nullptr;

inline bool on() { return sink != nullptr; }

void emit(Event event);
std::int64_t now();

// Before a call into the platform: its start, read only when tracing.
inline std::int64_t start() { return sink ? now() : 0; }
// After it: the call, its result and how long it took.
void callMade(std::string_view op, std::string_view attribute, std::int64_t code, std::int64_t started);
inline void call(std::string_view op, std::string_view attribute, std::int64_t code, std::int64_t started) {
  if (sink) callMade(op, attribute, code, started);
}

}  // namespace hitname::trace
