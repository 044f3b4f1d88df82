// The window list of the boundary on Core Graphics. The list is converted
// into a Plist while the platform's array is alive, then read into window
// entries by the core's one reader of Apple's dictionaries
// (access/window_plist.h); nothing of it outlives copyWindowList.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "access/platform.h"
#include "access/window_plist.h"
#include "cf.h"

namespace hitname::platform {

using macos::CFRef;
using macos::isType;

namespace {

// The five keys the hit test reads; every other key of a window record is
// left out of the conversion.
bool isWindowKey(CFStringRef key) {
  const std::array<CFStringRef, 5> keys = {kCGWindowNumber, kCGWindowAlpha, kCGWindowBounds,
                                           kCGWindowOwnerPID, kCGWindowOwnerName};
  for (CFStringRef wanted : keys)
    if (CFEqual(key, wanted)) return true;
  return false;
}

bool anyKey(CFStringRef) { return true; }

Plist plistOfKind(Plist::Kind kind) {
  Plist plist;
  plist.kind = kind;
  return plist;
}

Plist plistFrom(CFTypeRef value);

// An integer whenever the number is stored as one and fits 64 bits; every
// other number (floating point, or an integer beyond int64) is real, so a
// window number or pid is never made up from a fraction.
Plist plistFromNumber(CFNumberRef number) {
  Plist plist;
  std::int64_t integer = 0;
  if (!CFNumberIsFloatType(number) && CFNumberGetValue(number, kCFNumberSInt64Type, &integer)) {
    plist.kind = Plist::Kind::integer;
    plist.integer = integer;
    return plist;
  }
  double real = 0;
  // A lossy conversion still stores the nearest double; that is the value.
  CFNumberGetValue(number, kCFNumberFloat64Type, &real);
  plist.kind = Plist::Kind::real;
  plist.real = real;
  return plist;
}

Plist plistFromArray(CFArrayRef array) {
  Plist plist = plistOfKind(Plist::Kind::array);
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) plist.array.push_back(plistFrom(CFArrayGetValueAtIndex(array, i)));
  return plist;
}

// A dictionary keyed by text, keeping the entries whose key `keep` accepts.
// One key that is not text makes the whole dictionary `other`.
Plist plistFromDictionary(CFDictionaryRef dictionary, bool (*keep)(CFStringRef)) {
  Plist plist;
  const CFIndex count = CFDictionaryGetCount(dictionary);
  std::vector<const void*> keys(static_cast<std::size_t>(count));
  std::vector<const void*> values(static_cast<std::size_t>(count));
  CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());  // borrowed, not released
  for (CFIndex i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (!isType(keys[index], CFStringGetTypeID())) return plistOfKind(Plist::Kind::other);
    const auto key = static_cast<CFStringRef>(keys[index]);
    if (!keep(key)) continue;
    plist.dictionary.emplace_back(macos::utf8FromCFString(key), plistFrom(values[index]));
  }
  plist.kind = Plist::Kind::dictionary;
  return plist;
}

Plist plistFrom(CFTypeRef value) {
  if (value == nullptr) return Plist{};
  if (isType(value, CFNumberGetTypeID())) return plistFromNumber(static_cast<CFNumberRef>(value));
  if (isType(value, CFStringGetTypeID())) {
    Plist text = plistOfKind(Plist::Kind::text);
    text.text = macos::utf8FromCFString(static_cast<CFStringRef>(value));
    return text;
  }
  if (isType(value, CFBooleanGetTypeID())) {
    Plist truth = plistOfKind(Plist::Kind::boolean);
    truth.boolean = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    return truth;
  }
  if (isType(value, CFArrayGetTypeID())) return plistFromArray(static_cast<CFArrayRef>(value));
  if (isType(value, CFDictionaryGetTypeID()))
    return plistFromDictionary(static_cast<CFDictionaryRef>(value), anyKey);
  return plistOfKind(Plist::Kind::other);
}

// A window record keeps only the five keys; an entry that is not a
// dictionary stays `other`, which the hit test refuses.
Plist windowFrom(CFTypeRef entry) {
  if (!isType(entry, CFDictionaryGetTypeID())) return plistFrom(entry);
  return plistFromDictionary(static_cast<CFDictionaryRef>(entry), isWindowKey);
}

Plist windowListFrom(CFTypeRef list) {
  if (!isType(list, CFArrayGetTypeID())) return plistFrom(list);
  const auto array = static_cast<CFArrayRef>(list);
  Plist plist = plistOfKind(Plist::Kind::array);
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) plist.array.push_back(windowFrom(CFArrayGetValueAtIndex(array, i)));
  return plist;
}

}  // namespace

bool windowListConfirmed() { return true; }

std::optional<std::vector<WindowEntry>> copyWindowList(std::uint32_t options, std::int64_t relativeToWindow) {
  // A window number outside CGWindowID's range names no window.
  if (relativeToWindow < 0 || relativeToWindow > std::numeric_limits<CGWindowID>::max()) return std::nullopt;
  CFRef<CFArrayRef> list;
  {
    const std::lock_guard lock(macos::callLock());
    list = CFRef<CFArrayRef>::adopt(CGWindowListCopyWindowInfo(options, static_cast<CGWindowID>(relativeToWindow)));
  }
  if (!list) return std::nullopt;
  return windowListOf(windowListFrom(list.get()));
}

}  // namespace hitname::platform
