// The recorded-desktop backend: answers every boundary call from a JSON
// description of windows, applications and accessibility trees (the format
// is documented in docs/recorded-desktop.md). Besides answering, it keeps
// the record tests need: every platform call in order, and every live
// element reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/platform.h"

namespace hitname::recorded {

// Replaces the loaded desktop. `baseDirectory` resolves relative bundle
// paths. On failure returns false, leaves an empty desktop loaded and puts
// one human-readable sentence in `error`. Either way the virtual clock and
// the page state of every element start afresh; the call record does not.
bool loadText(std::string_view json, const std::string& baseDirectory, std::string& error);
bool loadFile(const std::string& path, std::string& error);
// The same from a document already parsed, for programs that build
// desktops in memory: no text is written or read.
bool loadJson(const nlohmann::ordered_json& json, const std::string& baseDirectory, std::string& error);

// A new reference to the element with this id, as a position query or an
// attribute read would hand it out; not a platform call, so not recorded.
// Lets a test start from any element of the desktop.
Element elementWithId(std::string_view id);

// One platform call as the trace shows it.
struct Call {
  std::string op;                 // e.g. "AXUIElementCopyAttributeValue"
  std::string element;            // element id, when the call has one
  std::string attribute;          // attribute name, when the call has one; a
                                  // batched read lists its names, comma-separated
  std::optional<bool> value;      // for set calls
  std::optional<std::int64_t> code;  // the result code, when the call has one
  std::optional<std::int64_t> pid;   // for AXUIElementCreateApplication / runningApplication
  std::optional<std::int64_t> microseconds;  // for usleep, and the wait of a hung call
  std::optional<double> x, y;                // for AXUIElementCopyElementAtPosition
  std::optional<double> seconds;             // for AXUIElementSetMessagingTimeout
  std::optional<std::int64_t> options;  // for CGWindowListCopyWindowInfo and batched reads
  std::optional<std::int64_t> relativeToWindow;  // for CGWindowListCopyWindowInfo
};

// Every call since the last clearCalls(), in order.
const std::vector<Call>& calls();
void clearCalls();
// Number of calls with this op since the last clearCalls().
std::size_t countCalls(std::string_view op);
// When false, calls are only counted and traced, not kept in calls(), so a
// long replay session does not grow without bound. Default true.
void keepCalls(bool keep);

// Element references handed out and not yet released.
std::int64_t liveReferences();

// When true (hitname-replay), sleeps and hangs really wait; when false
// (the default, tests), they only advance a virtual clock.
void setRealTime(bool realTime);
// Microseconds that sleeps and hangs have spent on the virtual clock.
std::int64_t virtualMicroseconds();

// When true, every batched read is refused at once (kErrorNotImplemented,
// no wait even on a hung element), so the core reads one attribute at a
// time exactly as without batching: the reference for comparing batched and
// single reads. Default false; loading a desktop leaves it as it is.
void refuseBatchedReads(bool refuse);

// Writes one JSON line per call to `trace` (null: no trace). Values read
// are never written.
void setTrace(std::FILE* trace);

}  // namespace hitname::recorded
