// The recorded-desktop format (docs/recorded-desktop.md): a desktop as
// loaded (windows, applications and the elements with their answers), the
// reader that checks a JSON document and builds one, and the rules by which
// a desktop answers. Shared by the recorded-desktop backend and the fake
// Apple functions of the macOS checks (tools/macos-check/fake), so that
// both read every key alike.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "access/platform.h"

namespace hitname::recorded {

// An attribute's recorded answer.
struct StoredValue {
  enum class Kind { text, truth, element, elements, number, attributed, error, empty };
  Kind kind = Kind::empty;
  std::string text;                   // text, attributed, or the element id
  std::vector<std::string> elements;  // element ids
  bool truth = false;
  bool isInteger = false;  // number: `integer` holds it, else `real`
  std::int64_t integer = 0;
  double real = 0;
  Code code = kSuccess;  // for Kind::error
};

struct HitRule {
  enum class Kind { element, error, empty };
  Rect rect;
  Kind kind = Kind::empty;
  std::string element;
  Code code = kSuccess;
};

struct Settable {
  bool flag = false;
  Code code = kSuccess;
};

struct ElementRecord {
  std::optional<Pid> pid;
  std::map<std::string, StoredValue, std::less<>> attributes;
  std::map<std::string, Settable, std::less<>> settable;
  std::map<std::string, Code, std::less<>> set;  // kSuccess: the set is taken
  std::vector<HitRule> hits;
  std::optional<std::vector<HitRule>> pageHits;
  std::int64_t pageDelay = 0;
  bool hang = false;
  // Microseconds every call that messages the element waits before it is
  // answered; one at or beyond its timeout is a hang.
  std::int64_t delay = 0;
  // Changed by calls: a page attribute set true, and position queries since.
  bool pagesOn = false;
  std::int64_t queriesSincePagesOn = 0;
};

struct Desktop {
  bool trusted = true;
  // The window list as read from Core Graphics' dictionaries
  // (access/window_plist.h); nothing when the desktop has none.
  std::optional<std::vector<WindowEntry>> windows;
  std::map<Pid, RunningApplication> apps;
  std::map<std::string, ElementRecord, std::less<>> elements;
  // Applications that answer no batched read.
  std::set<Pid> refusingBatchedReads;
};

struct LoadError {
  std::string message;
};

// The desktop a document describes; throws LoadError (or a parser's
// exception) when it is not one.
Desktop desktopFrom(std::string_view text, const std::string& baseDirectory);
Desktop desktopFrom(const nlohmann::ordered_json& json, const std::string& baseDirectory);

// The text of the desktop file at `path`; throws LoadError when it cannot
// be read or is larger than a desktop may be.
std::string desktopText(const std::string& path);

// Parser messages quote the offending input; keep control bytes out of a
// terminal.
std::string printable(std::string text);

// ---- how a desktop answers (desktop_rules.cpp) ----

// Application elements ("app:PID") and the system-wide element exist even
// when the desktop does not list them; a call that messages one of them
// unlisted cannot complete. Any other element not listed is invalid.
bool isApplicationId(std::string_view id);
Code unlistedElementCode(std::string_view id);
// The application an element belongs to: its recorded pid, or the pid of
// an application element's id. Nothing for the system-wide element.
std::optional<Pid> applicationOf(std::string_view id, const ElementRecord* record);

// An element refuses the batched read when its application does.
bool refusesBatchedReads(const Desktop& desktop, const ElementRecord& element);

// The rule that answers a position query at (x, y), or null when none
// covers it (no value). With a page attribute on, the query is counted, and
// after `pageDelay` of them the page's rules answer.
const HitRule* hitAt(ElementRecord& element, double x, double y);

// Sets an attribute as the element's "set" answers it; when taken, the
// attribute reads back the value, and a page attribute switches the page's
// rules on or off. Unlisted attributes are unsupported.
Code setAttribute(ElementRecord& element, std::string_view attribute, bool value);

// The messaging-timeout rule, as Apple documents it: a handle's own
// timeout, else the process's (set on the system-wide element), else the
// platform default; 0 means none set.
inline constexpr float kDefaultMessagingTimeoutSeconds = 6;
float messagingTimeoutSeconds(float own, float process);
// The same as the wait a hang costs, at most a day.
std::int64_t messagingTimeoutMicroseconds(float own, float process);
// Sets a timeout as AXUIElementSetMessagingTimeout does: a negative or NaN
// one is an illegal argument; on the system-wide element it is the
// process's (0: back to the default), on any other handle that handle's
// alone (0: the process's).
Code takeMessagingTimeout(std::string_view id, float seconds, float& own, float& process);

}  // namespace hitname::recorded
