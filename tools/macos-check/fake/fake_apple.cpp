// A stand-in for the Apple C functions that platforms/macos calls, so that
// the real macOS backend and hitname-record run on Linux in tests. It
// answers from a recorded desktop (docs/recorded-desktop.md), named by the
// environment variable HITNAME_FAKE_DESKTOP and read, and answered by its
// rules, exactly as hitname-replay does (platforms/recorded/desktop.h); a
// desktop that cannot be read is an empty one. It counts every Core
// Foundation object it hands out: at exit it writes the number still alive
// and the number of bad releases to the file named by HITNAME_FAKE_LEAKS,
// so a test can prove that every Create/Copy was released exactly once.
//
// Messaging timeouts follow Apple's documented rule (desktop.h has it); an
// element handed out by a call has none of its own. A call
// on a hanging element fails with kAXErrorCannotComplete after the
// handle's timeout: on a virtual clock (monotonicMicroseconds of the
// backend reads it), or really when HITNAME_FAKE_REAL_TIME is set. The
// exit report adds the time waited, the calls that hung, and "overlaps",
// the Accessibility calls that began while another was in progress (the
// backend serialises them, so it stays 0). HITNAME_FAKE_EVENTS names a file
// that gets a line as it happens for each hang ("hang ID"), each
// successful set ("set ID ATTRIBUTE 0|1") and each overlap ("overlap"), so
// that a process ended by _exit (the SIGTERM road) still tells.
//
// Test scaffolding only: never part of a shipped program.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/platform.h"
#include "access/window_plist.h"
#include "cf.h"
#include "desktop.h"

namespace {

namespace recorded = hitname::recorded;

enum class Kind { string, attributed, boolean, number, array, dictionary, element, null, axValue };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  std::atomic<long> references{1};
  bool immortal = false;
  std::u16string text;          // string, attributed
  const Object* plain = nullptr;  // attributed: its plain string, owned
  bool truth = false;           // boolean
  bool isFloat = false;         // number
  std::int64_t integer = 0;     // number
  double real = 0;              // number
  std::vector<const Object*> items;  // array (retained), dictionary keys then values (retained)
  std::string id;               // element
  float timeout = 0;            // element: its own messaging timeout, 0: the process's
  AXError error = kAXErrorSuccess;  // axValue: only the AXError kind is made
};

std::atomic<long> alive{0};
std::atomic<long> badReleases{0};
std::atomic<long> hungCalls{0};
std::atomic<long> overlaps{0};
std::atomic<int> inside{0};
std::atomic<std::int64_t> virtualMicroseconds{0};
std::atomic<std::int64_t> waitedMicroseconds{0};

void event(const std::string& line);

// Marks one Accessibility call in progress for its scope.
struct Inside {
  Inside() {
    if (inside++ > 0) {
      ++overlaps;
      event("overlap");
    }
  }
  ~Inside() { --inside; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

void event(const std::string& line) {
  const char* path = std::getenv("HITNAME_FAKE_EVENTS");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

const Object* make(Object* object) {
  ++alive;
  return object;
}

const Object* retain(const Object* object) {
  if (!object->immortal) ++const_cast<Object*>(object)->references;
  return object;
}

void release(const Object* object) {
  if (object->immortal) return;
  auto* mutableObject = const_cast<Object*>(object);
  const long left = --mutableObject->references;
  if (left < 0) {
    ++badReleases;
    return;
  }
  if (left > 0) return;
  for (const Object* item : object->items) release(item);
  if (object->plain) release(object->plain);
  --alive;
  delete object;
}

const Object* asObject(CFTypeRef ref) { return static_cast<const Object*>(ref); }

Object* immortal(Kind kind) {
  auto* object = new Object(kind);
  object->immortal = true;
  return object;
}

std::u16string utf16(const std::string& utf8, bool* valid = nullptr) {
  std::u16string out;
  if (valid) *valid = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    std::uint32_t code = 0;
    int length = 0;
    if (byte < 0x80) code = byte, length = 1;
    else if ((byte & 0xE0) == 0xC0) code = byte & 0x1F, length = 2;
    else if ((byte & 0xF0) == 0xE0) code = byte & 0x0F, length = 3;
    else if ((byte & 0xF8) == 0xF0) code = byte & 0x07, length = 4;
    else {
      if (valid) *valid = false;
      return {};
    }
    if (i + static_cast<std::size_t>(length) > utf8.size()) {
      if (valid) *valid = false;
      return {};
    }
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

const Object* newString(const std::u16string& text) {
  auto* object = new Object(Kind::string);
  object->text = text;
  return make(object);
}

const Object* newElement(const std::string& id) {
  auto* object = new Object(Kind::element);
  object->id = id;
  return make(object);
}

const Object* newErrorValue(AXError code) {
  auto* object = new Object(Kind::axValue);
  object->error = code;
  return make(object);
}

const Object* newNumber(bool isFloat, std::int64_t integer, double real) {
  auto* object = new Object(Kind::number);
  object->isFloat = isFloat;
  object->integer = integer;
  object->real = real;
  return make(object);
}

// The desktop, loaded on first use, and the process's messaging timeout
// (set on the system-wide element; 0: the default); `lock` guards both.
std::mutex lock;
float processTimeout = 0;

recorded::Desktop& desktop() {
  static recorded::Desktop* loaded = [] {
    auto* d = new recorded::Desktop;
    const char* path = std::getenv("HITNAME_FAKE_DESKTOP");
    if (path == nullptr) return d;
    try {
      const std::string text = recorded::desktopText(path);
      *d = recorded::desktopFrom(text, std::filesystem::absolute(path).parent_path().string());
    } catch (...) {
      *d = recorded::Desktop{};
    }
    return d;
  }();
  return *loaded;
}

void writeLeaks() {
  const char* path = std::getenv("HITNAME_FAKE_LEAKS");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "alive %ld\nbad-releases %ld\nhung-calls %ld\nwaited-us %lld\noverlaps %ld\n",
                 alive.load(), badReleases.load(), hungCalls.load(),
                 static_cast<long long>(waitedMicroseconds.load()), overlaps.load());
    std::fclose(file);
  }
}

const int registered = std::atexit(writeLeaks);

recorded::ElementRecord* listed(const std::string& id) {
  auto found = desktop().elements.find(id);
  return found == desktop().elements.end() ? nullptr : &found->second;
}

AXError axError(hitname::Code code) { return static_cast<AXError>(code); }

// A window list's value; null entries are left out, as a property list has
// none. Dictionaries list their keys in order, as they always have here.
const Object* fromPlist(const hitname::Plist& value) {
  using hitname::Plist;
  switch (value.kind) {
    case Plist::Kind::boolean:
      return value.boolean ? asObject(kCFBooleanTrue) : asObject(kCFBooleanFalse);
    case Plist::Kind::integer:
      return newNumber(false, value.integer, 0);
    case Plist::Kind::real:
      return newNumber(true, 0, value.real);
    case Plist::Kind::text:
      return newString(utf16(value.text));
    case Plist::Kind::array: {
      auto* array = new Object(Kind::array);
      for (const auto& item : value.array)
        if (const Object* converted = fromPlist(item)) array->items.push_back(converted);
      return make(array);
    }
    case Plist::Kind::dictionary: {
      std::vector<const Plist::Entry*> entries;
      for (const auto& entry : value.dictionary) entries.push_back(&entry);
      std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->key < b->key; });
      auto* dictionary = new Object(Kind::dictionary);
      std::vector<const Object*> values;
      for (const Plist::Entry* entry : entries) {
        const Object* converted = fromPlist(entry->value);
        if (converted == nullptr) continue;
        dictionary->items.push_back(newString(utf16(entry->key)));
        values.push_back(converted);
      }
      dictionary->items.insert(dictionary->items.end(), values.begin(), values.end());
      return make(dictionary);
    }
    default:
      return nullptr;
  }
}

// An attribute's value; kinds error and empty have none.
const Object* fromStored(const recorded::StoredValue& value) {
  using Stored = recorded::StoredValue::Kind;
  switch (value.kind) {
    case Stored::text:
      return newString(utf16(value.text));
    case Stored::truth:
      return value.truth ? asObject(kCFBooleanTrue) : asObject(kCFBooleanFalse);
    case Stored::element:
      return newElement(value.text);
    case Stored::elements: {
      auto* array = new Object(Kind::array);
      for (const auto& id : value.elements) array->items.push_back(newElement(id));
      return make(array);
    }
    case Stored::number:
      return value.isInteger ? newNumber(false, value.integer, 0) : newNumber(true, 0, value.real);
    case Stored::attributed: {
      auto* attributed = new Object(Kind::attributed);
      attributed->text = utf16(value.text);
      attributed->plain = newString(attributed->text);
      return make(attributed);
    }
    default:
      return nullptr;
  }
}

// One attribute as a read answers it: its code, and on success its value
// (null when the attribute is empty).
AXError readAttribute(const recorded::ElementRecord& entry, const std::string& attribute, const Object*& value) {
  value = nullptr;
  auto found = entry.attributes.find(attribute);
  if (found == entry.attributes.end()) return kAXErrorAttributeUnsupported;
  if (found->second.kind == recorded::StoredValue::Kind::error) return axError(found->second.code);
  value = fromStored(found->second);
  return kAXErrorSuccess;
}

// Spends `microseconds` on the fake's clock, or really (with `guard`
// unlocked) when HITNAME_FAKE_REAL_TIME is set.
void pass(std::unique_lock<std::mutex>& guard, std::int64_t microseconds) {
  waitedMicroseconds += microseconds;
  if (std::getenv("HITNAME_FAKE_REAL_TIME") != nullptr) {
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    guard.lock();
  } else {
    virtualMicroseconds += microseconds;
  }
}

// The desktop entry of an element that answers, or the code of its failure:
// gone, never listed, or hanging. An element's delay is waited out before
// it answers; a hang, or a delay at or beyond the element's timeout, waits
// out the timeout and fails. Waits have `guard` unlocked.
AXError answeringEntry(std::unique_lock<std::mutex>& guard, const Object* element, recorded::ElementRecord*& entry) {
  const std::string& id = element->id;
  entry = listed(id);
  if (entry == nullptr) return axError(recorded::unlistedElementCode(id));
  const std::int64_t timeout = recorded::messagingTimeoutMicroseconds(element->timeout, processTimeout);
  if (!entry->hang && entry->delay < timeout) {
    if (entry->delay > 0) pass(guard, entry->delay);
    return kAXErrorSuccess;
  }
  ++hungCalls;
  event("hang " + id);
  pass(guard, timeout);
  return kAXErrorCannotComplete;
}

// Attribute names are ASCII.
std::string attributeName(CFStringRef name) {
  const std::u16string& wide = asObject(name)->text;
  return std::string(wide.begin(), wide.end());
}

}  // namespace

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFBooleanRef kCFBooleanTrue = [] {
  Object* object = immortal(Kind::boolean);
  object->truth = true;
  return reinterpret_cast<CFBooleanRef>(object);
}();
const CFBooleanRef kCFBooleanFalse = reinterpret_cast<CFBooleanRef>(immortal(Kind::boolean));
const CFNullRef kCFNull = reinterpret_cast<CFNullRef>(immortal(Kind::null));
const CFArrayCallBacks kCFTypeArrayCallBacks{0, nullptr, nullptr, nullptr, nullptr};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0, nullptr, nullptr, nullptr, nullptr, nullptr};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0, nullptr, nullptr, nullptr, nullptr};

#define FAKE_KEY(name)                                            \
  const CFStringRef name = [] {                                   \
    Object* object = immortal(Kind::string);                      \
    object->text = utf16(#name);                                  \
    return reinterpret_cast<CFStringRef>(object);                 \
  }();
FAKE_KEY(kCGWindowNumber)
FAKE_KEY(kCGWindowAlpha)
FAKE_KEY(kCGWindowBounds)
FAKE_KEY(kCGWindowOwnerPID)
FAKE_KEY(kCGWindowOwnerName)

CFTypeRef CFRetain(CFTypeRef cf) { return retain(asObject(cf)); }
void CFRelease(CFTypeRef cf) {
  if (cf == nullptr) {
    ++badReleases;  // CFRelease(NULL) crashes on a Mac
    return;
  }
  release(asObject(cf));
}
CFTypeID CFGetTypeID(CFTypeRef cf) { return static_cast<CFTypeID>(asObject(cf)->kind) + 1; }
CFTypeID CFStringGetTypeID(void) { return static_cast<CFTypeID>(Kind::string) + 1; }
CFTypeID CFAttributedStringGetTypeID(void) { return static_cast<CFTypeID>(Kind::attributed) + 1; }
CFTypeID CFBooleanGetTypeID(void) { return static_cast<CFTypeID>(Kind::boolean) + 1; }
CFTypeID CFNumberGetTypeID(void) { return static_cast<CFTypeID>(Kind::number) + 1; }
CFTypeID CFArrayGetTypeID(void) { return static_cast<CFTypeID>(Kind::array) + 1; }
CFTypeID CFDictionaryGetTypeID(void) { return static_cast<CFTypeID>(Kind::dictionary) + 1; }
CFTypeID AXUIElementGetTypeID(void) { return static_cast<CFTypeID>(Kind::element) + 1; }
CFTypeID CFNullGetTypeID(void) { return static_cast<CFTypeID>(Kind::null) + 1; }
CFTypeID AXValueGetTypeID(void) { return static_cast<CFTypeID>(Kind::axValue) + 1; }

AXValueType AXValueGetType(AXValueRef value) {
  return asObject(value)->kind == Kind::axValue ? kAXValueTypeAXError : kAXValueTypeIllegal;
}
Boolean AXValueGetValue(AXValueRef value, AXValueType type, void* out) {
  if (asObject(value)->kind != Kind::axValue || type != kAXValueTypeAXError) return false;
  *static_cast<AXError*>(out) = asObject(value)->error;
  return true;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  const Object* x = asObject(a);
  const Object* y = asObject(b);
  if (x == y) return true;
  if (x->kind != y->kind) return false;
  switch (x->kind) {
    case Kind::string:
    case Kind::attributed:
      return x->text == y->text;
    case Kind::element:
      return x->id == y->id;
    case Kind::number:
      return x->isFloat == y->isFloat && x->integer == y->integer && x->real == y->real;
    default:
      return false;
  }
}
CFHashCode CFHash(CFTypeRef cf) { return std::hash<std::string>{}(asObject(cf)->id); }

CFIndex CFStringGetLength(CFStringRef s) { return static_cast<CFIndex>(asObject(s)->text.size()); }
void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* buffer) {
  const std::u16string& text = asObject(s)->text;
  for (CFIndex i = 0; i < range.length; ++i) buffer[i] = text[static_cast<std::size_t>(range.location + i)];
}
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex count, CFStringEncoding encoding,
                                    Boolean) {
  if (encoding != kCFStringEncodingUTF8) return nullptr;
  bool valid = true;
  const auto text = utf16(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count)), &valid);
  if (!valid) return nullptr;
  return reinterpret_cast<CFStringRef>(newString(text));
}
CFStringRef CFAttributedStringGetString(CFAttributedStringRef s) {
  return reinterpret_cast<CFStringRef>(asObject(s)->plain);
}

Boolean CFBooleanGetValue(CFBooleanRef b) { return asObject(b)->truth; }

Boolean CFNumberIsFloatType(CFNumberRef n) { return asObject(n)->isFloat; }
Boolean CFNumberGetValue(CFNumberRef n, CFNumberType type, void* out) {
  const Object* number = asObject(n);
  if (type == kCFNumberSInt64Type) {
    if (!number->isFloat) {
      *static_cast<std::int64_t*>(out) = number->integer;
      return true;
    }
    *static_cast<std::int64_t*>(out) = static_cast<std::int64_t>(number->real);
    return false;
  }
  *static_cast<double*>(out) = number->isFloat ? number->real : static_cast<double>(number->integer);
  return true;
}
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value) {
  if (type == kCFNumberSInt64Type)
    return reinterpret_cast<CFNumberRef>(newNumber(false, *static_cast<const std::int64_t*>(value), 0));
  return reinterpret_cast<CFNumberRef>(newNumber(true, 0, *static_cast<const double*>(value)));
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks*) {
  auto* array = new Object(Kind::array);
  for (CFIndex i = 0; i < count; ++i) array->items.push_back(retain(asObject(values[i])));
  return reinterpret_cast<CFArrayRef>(make(array));
}
CFIndex CFArrayGetCount(CFArrayRef a) { return static_cast<CFIndex>(asObject(a)->items.size()); }
const void* CFArrayGetValueAtIndex(CFArrayRef a, CFIndex i) { return asObject(a)->items[static_cast<std::size_t>(i)]; }

CFIndex CFDictionaryGetCount(CFDictionaryRef d) { return static_cast<CFIndex>(asObject(d)->items.size() / 2); }
void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void** keys, const void** values) {
  const auto& items = asObject(d)->items;
  const std::size_t count = items.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = items[i];
    values[i] = items[count + i];
  }
}
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*) {
  auto* dictionary = new Object(Kind::dictionary);
  for (CFIndex i = 0; i < count; ++i) dictionary->items.push_back(retain(asObject(keys[i])));
  for (CFIndex i = 0; i < count; ++i) dictionary->items.push_back(retain(asObject(values[i])));
  return reinterpret_cast<CFDictionaryRef>(make(dictionary));
}

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption, CGWindowID) {
  const Inside call;
  std::lock_guard guard(lock);
  // The recorded list, read into window entries, as Core Graphics'
  // dictionaries again.
  const auto& windows = desktop().windows;
  if (!windows) return nullptr;
  hitname::Plist list;
  list.kind = hitname::Plist::Kind::array;
  for (const hitname::WindowEntry& entry : *windows) list.array.push_back(hitname::plistOf(entry));
  return reinterpret_cast<CFArrayRef>(fromPlist(list));
}

bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef d, CGRect* rect) {
  const Object* dictionary = asObject(d);
  const std::size_t count = dictionary->items.size() / 2;
  double found[4];
  const char* names[4] = {"X", "Y", "Width", "Height"};
  for (int k = 0; k < 4; ++k) {
    bool present = false;
    for (std::size_t i = 0; i < count; ++i) {
      const Object* value = dictionary->items[count + i];
      if (dictionary->items[i]->text == utf16(names[k]) && value->kind == Kind::number) {
        found[k] = value->isFloat ? value->real : static_cast<double>(value->integer);
        present = true;
      }
    }
    if (!present) return false;
  }
  *rect = CGRect{{found[0], found[1]}, {found[2], found[3]}};
  return true;
}

bool CGRectContainsPoint(CGRect rect, CGPoint point) {
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  return point.x >= x && point.x < x + w && point.y >= y && point.y < y + h;
}

Boolean AXIsProcessTrusted(void) {
  const Inside call;
  std::lock_guard guard(lock);
  return desktop().trusted;
}

AXUIElementRef AXUIElementCreateSystemWide(void) {
  const Inside call;
  return reinterpret_cast<AXUIElementRef>(newElement("systemwide"));
}
AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
  const Inside call;
  return reinterpret_cast<AXUIElementRef>(newElement("app:" + std::to_string(pid)));
}
AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float seconds) {
  const Inside call;
  std::lock_guard guard(lock);
  auto* object = const_cast<Object*>(asObject(element));
  return axError(recorded::takeMessagingTimeout(object->id, seconds, object->timeout, processTimeout));
}

AXError AXUIElementCopyElementAtPosition(AXUIElementRef element, float x, float y, AXUIElementRef* found) {
  const Inside call;
  std::unique_lock guard(lock);
  recorded::ElementRecord* entry = nullptr;
  if (const AXError code = answeringEntry(guard, asObject(element), entry)) return code;
  const recorded::HitRule* rule = recorded::hitAt(*entry, x, y);
  if (rule == nullptr) return kAXErrorNoValue;
  if (rule->kind == recorded::HitRule::Kind::error) return axError(rule->code);
  if (rule->kind == recorded::HitRule::Kind::element)
    *found = reinterpret_cast<AXUIElementRef>(newElement(rule->element));
  return kAXErrorSuccess;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef name, CFTypeRef* value) {
  const Inside call;
  std::unique_lock guard(lock);
  recorded::ElementRecord* entry = nullptr;
  if (const AXError code = answeringEntry(guard, asObject(element), entry)) return code;
  const Object* result = nullptr;
  const AXError code = readAttribute(*entry, attributeName(name), result);
  if (result != nullptr) *value = result;
  return code;
}

// As the header documents it: one result per name, in order; with options 0
// an attribute that fails is an AXValue of type kAXValueTypeAXError holding
// its code and one without a value is kCFNull; with StopOnError the first
// failure ends the call with its code. An application that does not support
// the call answers kAXErrorNotImplemented. A hang costs the handle's
// timeout once, as any other call, and the elements handed back have none
// of their own.
AXError AXUIElementCopyMultipleAttributeValues(AXUIElementRef element, CFArrayRef names,
                                               AXCopyMultipleAttributeOptions options, CFArrayRef* values) {
  const Inside call;
  std::unique_lock guard(lock);
  recorded::ElementRecord* entry = nullptr;
  if (const AXError code = answeringEntry(guard, asObject(element), entry)) return code;
  if (recorded::refusesBatchedReads(desktop(), *entry)) return kAXErrorNotImplemented;
  auto* array = new Object(Kind::array);
  for (const Object* name : asObject(names)->items) {
    const Object* result = nullptr;
    const AXError code = readAttribute(*entry, attributeName(reinterpret_cast<CFStringRef>(name)), result);
    if (code == kAXErrorSuccess && result == nullptr) result = asObject(kCFNull);
    if (code != kAXErrorSuccess && (options & kAXCopyMultipleAttributeOptionStopOnError) != 0) {
      release(make(array));
      return code;
    }
    array->items.push_back(code != kAXErrorSuccess ? newErrorValue(code) : result);
  }
  *values = reinterpret_cast<CFArrayRef>(make(array));
  return kAXErrorSuccess;
}

AXError AXUIElementIsAttributeSettable(AXUIElementRef element, CFStringRef name, Boolean* settable) {
  const Inside call;
  std::unique_lock guard(lock);
  recorded::ElementRecord* entry = nullptr;
  if (const AXError code = answeringEntry(guard, asObject(element), entry)) return code;
  const auto found = entry->settable.find(attributeName(name));
  if (found == entry->settable.end()) {
    *settable = false;
    return kAXErrorSuccess;
  }
  if (found->second.code != hitname::kSuccess) return axError(found->second.code);
  *settable = found->second.flag;
  return kAXErrorSuccess;
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef name, CFTypeRef value) {
  const Inside call;
  std::unique_lock guard(lock);
  const std::string& id = asObject(element)->id;
  recorded::ElementRecord* entry = nullptr;
  if (const AXError code = answeringEntry(guard, asObject(element), entry)) return code;
  const std::string attribute = attributeName(name);
  const bool truth = asObject(value)->truth;
  const AXError code = axError(recorded::setAttribute(*entry, attribute, truth));
  if (code == kAXErrorSuccess) event("set " + id + " " + attribute + (truth ? " 1" : " 0"));
  return code;
}

// Local, as its documented failures say (an illegal argument or an invalid
// element, never a timeout): the pid is part of the element, so a hanging
// application answers at once. An application element knows its pid.
AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid) {
  const Inside call;
  std::lock_guard guard(lock);
  const std::string& id = asObject(element)->id;
  const recorded::ElementRecord* entry = listed(id);
  if (const auto known = recorded::applicationOf(id, entry)) {
    *pid = *known;
    return kAXErrorSuccess;
  }
  return entry != nullptr ? kAXErrorFailure : kAXErrorInvalidUIElement;
}

}  // extern "C"

// registry.mm is Objective-C; this stands in for it, answering from the
// desktop's "apps" as hitname-replay does (relative bundles resolve against
// the desktop's folder).
namespace hitname::platform {

std::optional<RunningApplication> runningApplication(Pid pid) {
  // The lock first, as registry.mm takes it: a call waiting for the lock
  // is not yet inside the platform.
  const std::lock_guard serialised(macos::callLock());
  const Inside call;
  std::lock_guard guard(lock);
  const auto found = desktop().apps.find(pid);
  if (found == desktop().apps.end()) return std::nullopt;
  return found->second;
}

}  // namespace hitname::platform

// clock.cpp on a Mac: here the fake's clock, which hangs advance unless they
// really wait.
namespace hitname::macos {

std::int64_t monotonicMicroseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count() + virtualMicroseconds.load();
}

}  // namespace hitname::macos
