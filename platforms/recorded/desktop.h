// A recorded desktop as loaded: windows, applications and the elements
// with their answers (the format is documented in docs/recorded-desktop.md),
// and the reader that checks a JSON document and builds one.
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

struct StoredValue {
  enum class Kind { text, truth, element, other, error, empty };
  Kind kind = Kind::empty;
  std::string text;  // text, or the element id
  bool truth = false;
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
  // Changed by calls: a page attribute set true, and position queries since.
  bool pagesOn = false;
  std::int64_t queriesSincePagesOn = 0;
};

struct Desktop {
  bool trusted = true;
  std::optional<Plist> windows;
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

// Parser messages quote the offending input; keep control bytes out of a
// terminal.
std::string printable(std::string text);

}  // namespace hitname::recorded
