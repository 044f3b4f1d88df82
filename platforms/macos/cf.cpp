#include "cf.h"

#include <string>

#include "utf16.h"

namespace hitname::macos {

std::string utf8FromCFString(CFStringRef text) {
  if (text == nullptr) return {};
  const CFIndex length = CFStringGetLength(text);
  if (length <= 0) return {};
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  // UniChar and char16_t are both 16-bit UTF-16 code units.
  CFStringGetCharacters(text, CFRange{0, length}, reinterpret_cast<UniChar*>(units.data()));
  return utf8FromUtf16(units);
}

std::mutex& callLock() {
  static std::mutex lock;
  return lock;
}

CFRef<CFStringRef> makeCFString(std::string_view utf8) {
  return CFRef<CFStringRef>::adopt(CFStringCreateWithBytes(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
      static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false));
}

}  // namespace hitname::macos
