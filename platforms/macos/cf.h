// Core Foundation ownership and conversions shared by the macOS backend and
// hitname-record.
//
// Core Foundation's rule: a function whose name contains Create or Copy
// hands the caller one reference, which the caller must release exactly
// once; a Get function lends a reference that the caller must not release.
// CFRef makes the first case visible: every Create/Copy result goes straight
// into a CFRef (through `adopt` or `out()`), and the reference is released
// when the CFRef goes out of scope, on every path.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "access/element.h"

namespace hitname::macos {

template <typename T>
class CFRef {
 public:
  CFRef() noexcept = default;
  // Takes over the one reference a Create/Copy call handed out (null allowed).
  static CFRef adopt(T ref) noexcept { return CFRef(ref); }

  CFRef(CFRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  CFRef& operator=(CFRef&& other) noexcept {
    if (this != &other) {
      reset();
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  CFRef(const CFRef&) = delete;
  CFRef& operator=(const CFRef&) = delete;
  ~CFRef() { reset(); }

  T get() const noexcept { return ref_; }
  explicit operator bool() const noexcept { return ref_ != nullptr; }

  // The out-parameter of a Copy call. Releases what was held first, so a
  // slot that is filled again never leaks.
  T* out() noexcept {
    reset();
    return &ref_;
  }
  // Hands the reference to the caller, who now owns it.
  T release() noexcept { return std::exchange(ref_, nullptr); }
  void reset() noexcept {
    if (ref_) CFRelease(std::exchange(ref_, nullptr));
  }

 private:
  explicit CFRef(T ref) noexcept : ref_(ref) {}
  T ref_ = nullptr;
};

// An ElementHandle on macOS is an AXUIElementRef, cast; the core never looks
// inside it. These two casts are the only places where the two meet.
inline AXUIElementRef toAX(ElementHandle handle) noexcept {
  return reinterpret_cast<AXUIElementRef>(handle);
}
inline ElementHandle toHandle(AXUIElementRef element) noexcept {
  return reinterpret_cast<ElementHandle>(const_cast<void*>(static_cast<const void*>(element)));
}

// True when `value` is non-null and of the Core Foundation type `typeID`.
inline bool isType(CFTypeRef value, CFTypeID typeID) {
  return value != nullptr && CFGetTypeID(value) == typeID;
}

// The text as UTF-8. Reads the UTF-16 code units itself, so that an
// unpaired surrogate becomes U+FFFD instead of failing the whole text.
std::string utf8FromCFString(CFStringRef text);

// A platform string for UTF-8 text; empty when the bytes are not UTF-8.
CFRef<CFStringRef> makeCFString(std::string_view utf8);

// Held across every platform call of the backend. Apple does not document
// the Accessibility API as safe from several threads at once, and the
// shutdown sweep runs on its own thread while the main thread may be
// inside a call: it waits for that call (bounded by the timeout) instead.
// Retain and release do not take it (Core Foundation's reference counts
// are thread-safe), so an element may be dropped while it is held.
std::mutex& callLock();

// A monotonic clock in microseconds, for measuring how long a call waited
// (clock.cpp; the Linux fake answers with its own clock).
std::int64_t monotonicMicroseconds();

}  // namespace hitname::macos
