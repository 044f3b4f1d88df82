#include "hittest/hittest.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "access/request_reads.h"
#include "pages/pages.h"

namespace hitname {

namespace {

constexpr double kInvisibleAlpha = 0.01;
constexpr std::string_view kWindowServer = "Window Server";
constexpr int kWaitingPasses = 5;
constexpr std::uint32_t kWaitMicroseconds = 200000;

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

// One position query; a failed query leaves `found` empty whatever the
// backend put in the slot.
Code lookUp(const Element& lookup, float x, float y, Element& found) {
  Element slot;
  const Code code = platform::copyElementAtPosition(lookup, x, y, slot);
  found = code == kSuccess ? std::move(slot) : Element();
  return code;
}

}  // namespace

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

std::optional<Hit> elementAt(double x, double y, Pid ownPid, const std::set<std::int64_t>& skip) {
  const auto windows = platform::copyWindowList(kWindowListOptions, 0);
  if (!windows || windows->kind != Plist::Kind::array) return std::nullopt;
  for (const Plist& window : windows->array)
    if (window.kind != Plist::Kind::dictionary) return std::nullopt;

  // Position queries take 32-bit coordinates; the bounds test keeps the
  // 64-bit point.
  const float queryX = static_cast<float>(x);
  const float queryY = static_cast<float>(y);

  for (const Plist& window : windows->array) {
    if (skip.contains(wholeNumber(window.find("kCGWindowNumber")).value_or(0))) continue;

    const auto alpha = numberValue(window.find("kCGWindowAlpha"));
    if (alpha && *alpha <= kInvisibleAlpha) continue;

    // Bounds that are not a dictionary cannot describe a rectangle.
    const Plist* bounds = window.find("kCGWindowBounds");
    if (!bounds || bounds->kind != Plist::Kind::dictionary) continue;
    const auto rect = platform::rectFromDictionary(*bounds);
    if (!rect || !rectContainsPoint(*rect, x, y)) continue;

    const Pid owner = ownerPid(window.find("kCGWindowOwnerPID"));
    if (owner == ownPid) return std::nullopt;

    const bool windowServer = isWindowServer(window.find("kCGWindowOwnerName"));
    Element lookup = windowServer ? platform::createSystemWide() : platform::createApplication(owner);
    platform::setMessagingTimeout(lookup, kMessagingTimeout);

    Element found;
    Code code = lookUp(lookup, queryX, queryY, found);
    if (!windowServer && turnOnPages(owner)) {
      for (int pass = 0; pass < kWaitingPasses; ++pass) {
        if (code == kSuccess && found && inPage(found)) break;
        platform::sleepMicroseconds(kWaitMicroseconds);
        // The application builds its web content meanwhile: what the
        // request read before the wait may have changed.
        forgetReads();
        code = lookUp(lookup, queryX, queryY, found);
      }
    }
    if (code != kSuccess || !found) continue;

    Pid pid = 0;
    platform::getPid(found, pid);
    lookup.reset();
    if (pid == ownPid) return std::nullopt;
    return Hit{std::move(found), pid};
  }
  return std::nullopt;
}

}  // namespace hitname
