#include "hittest/window_list.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "access/request_reads.h"
#include "pages/pages.h"
#include "trace/trace.h"

namespace hitname {

namespace {

// A whole number as the window list gives it. The platform stores window
// numbers and pids as integers; a real with an exact integral value is the
// same number and is accepted, but a fractional, infinite or NaN real names
// no window or process and counts as missing.
std::optional<std::int64_t> wholeNumber(const Plist* value) {
  if (!value) return std::nullopt;
  if (value->kind == Plist::Kind::integer) return value->integer;
  if (value->kind == Plist::Kind::real) {
    const double real = value->real;
    // 2^63 is exactly representable; the range test also rejects NaN.
    constexpr double kLimit = 9223372036854775808.0;
    if (real >= -kLimit && real < kLimit && std::trunc(real) == real)
      return static_cast<std::int64_t>(real);
  }
  return std::nullopt;
}

std::optional<double> numberValue(const Plist* value) {
  if (!value) return std::nullopt;
  if (value->kind == Plist::Kind::real) return value->real;
  if (value->kind == Plist::Kind::integer) return static_cast<double>(value->integer);
  return std::nullopt;
}

// A pid outside the 32-bit range cannot belong to any process. Narrowing it
// could alias the parent's own pid, so it counts as missing (0), like a
// pid that is not a number.
Pid ownerPid(const Plist* value) {
  const auto number = wholeNumber(value);
  if (!number || *number < std::numeric_limits<Pid>::min() ||
      *number > std::numeric_limits<Pid>::max())
    return 0;
  return static_cast<Pid>(*number);
}

bool isWindowServer(const Plist* ownerName) {
  return ownerName && ownerName->kind == Plist::Kind::text && ownerName->text == kWindowServer;
}

}  // namespace

std::variant<WindowCandidate, PassedOver> candidateOf(const Plist& entry) {
  WindowCandidate candidate;
  candidate.number = wholeNumber(entry.find("kCGWindowNumber")).value_or(0);

  const auto alpha = numberValue(entry.find("kCGWindowAlpha"));
  if (alpha && *alpha <= kInvisibleAlpha) return PassedOver::invisible;

  // Bounds that are not a dictionary cannot describe a rectangle.
  const Plist* bounds = entry.find("kCGWindowBounds");
  if (!bounds || bounds->kind != Plist::Kind::dictionary) return PassedOver::noBounds;
  const auto rect = platform::rectFromDictionary(*bounds);
  if (!rect) return PassedOver::noBounds;
  candidate.bounds = *rect;

  candidate.owner = ownerPid(entry.find("kCGWindowOwnerPID"));
  candidate.windowServer = isWindowServer(entry.find("kCGWindowOwnerName"));
  return candidate;
}

bool rectContainsPoint(const Rect& rect, double x, double y) {
  double left = rect.x, top = rect.y, width = rect.width, height = rect.height;
  if (width < 0) {
    left += width;
    width = -width;
  }
  if (height < 0) {
    top += height;
    height = -height;
  }
  // Empty (NaN sizes included) or null (an infinite origin).
  if (!(width > 0) || !(height > 0) || std::isinf(left) || std::isinf(top)) return false;
  return x >= left && x < left + width && y >= top && y < top + height;
}

Element lookupElementOf(const WindowCandidate& candidate) {
  Element lookup = candidate.windowServer ? platform::createSystemWide() : platform::createApplication(candidate.owner);
  platform::setMessagingTimeout(lookup, kMessagingTimeout);
  return lookup;
}

Code lookUp(const Element& lookup, float x, float y, Element& found) {
  Element slot;
  const auto started = trace::start();
  const Code code = platform::copyElementAtPosition(lookup, x, y, slot);
  trace::call("position query", {}, code, started);
  found = code == kSuccess ? std::move(slot) : Element();
  return code;
}

Code waitForPage(const Element& lookup, float x, float y, Code code, Element& found) {
  for (int pass = 0; pass < kPageWaits; ++pass) {
    const bool inWebContent = code == kSuccess && found && inPage(found);
    if (trace::on()) trace::emit({.kind = trace::Kind::pageWait, .flag = inWebContent, .level = pass});
    if (inWebContent) break;
    const auto started = trace::start();
    platform::sleepMicroseconds(kPageWaitMicroseconds);
    trace::call("sleep", {}, kSuccess, started);
    // The application builds its web content meanwhile: what the request
    // read before the wait may have changed.
    forgetReads();
    code = lookUp(lookup, x, y, found);
  }
  return code;
}

}  // namespace hitname
