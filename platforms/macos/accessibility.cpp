// The accessibility operations of the boundary on the macOS Accessibility
// API. Each function makes one platform call, holding callLock(); every
// reference a Create or Copy call hands out goes straight into an Element
// or a CFRef, so it is released exactly once on every path.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "access/application_call.h"
#include "access/platform.h"
#include "cf.h"

namespace hitname::platform {

using macos::CFRef;
using macos::isType;
using macos::makeCFString;
using macos::toAX;
using macos::toHandle;

void retain(ElementHandle handle) { CFRetain(toAX(handle)); }
void release(ElementHandle handle) { CFRelease(toAX(handle)); }

namespace {

using Lock = std::lock_guard<std::mutex>;

// Runs `call`, one call that messages the element's application, inside
// the guard that charges its wait to the request's budgets
// (access/application_call.h). An application that is unanswering in this
// request is not asked again: the call fails at once. Every element this
// helper meets is bounded by kMessagingTimeout, the process's timeout set
// at start-up (or its own, the same), so a failure after most of that is a
// timeout. The pid is the element's own (AXUIElementGetPid does not message
// the application); the system-wide element has none, so its calls are
// charged to the request alone and held back only once the request is out
// of time.
template <typename Call>
AXError messaging(AXUIElementRef element, Call call) {
  pid_t pid = 0;
  const bool known = AXUIElementGetPid(element, &pid) == kAXErrorSuccess && pid > 0;
  ApplicationCall charged(known ? std::optional<Pid>(pid) : std::nullopt, macos::monotonicMicroseconds);
  if (!charged.allowed()) return kAXErrorCannotComplete;
  const AXError code = call();
  charged.failedWith(static_cast<Code>(code));
  return code;
}

}  // namespace

bool isProcessTrusted() {
  const Lock lock(macos::callLock());
  return AXIsProcessTrusted() != 0;
}

// Nothing of a request is kept in this backend between calls: every read
// asks the application, and which applications do not answer is the
// core's record.
void beginRequest() {}
void forgetFacts() {}
void endRequest() {}

Element createSystemWide() {
  const Lock lock(macos::callLock());
  return Element::adopt(toHandle(AXUIElementCreateSystemWide()));
}

Element createApplication(Pid pid) {
  const Lock lock(macos::callLock());
  return Element::adopt(toHandle(AXUIElementCreateApplication(pid)));
}

// The Accessibility API's behaviour for a null element is undocumented, so
// an empty Element never reaches it. On the system-wide element this sets
// the timeout of the whole process; on any other, of that handle alone.
Code setMessagingTimeout(const Element& element, float seconds) {
  if (!element) return kErrorIllegalArgument;
  const Lock lock(macos::callLock());
  return AXUIElementSetMessagingTimeout(toAX(element.get()), seconds);
}

// Core Graphics' own point query answers from the frontmost window of the
// application at the point; the chosen window is not needed to ask it.
Code copyElementAtPosition(const Element& element, float x, float y, const AskedWindow&, Element& found) {
  if (!element) return kErrorIllegalArgument;
  CFRef<AXUIElementRef> slot;
  AXError code = kAXErrorSuccess;
  {
    const Lock lock(macos::callLock());
    const AXUIElementRef lookup = toAX(element.get());
    code = messaging(lookup, [&] { return AXUIElementCopyElementAtPosition(lookup, x, y, slot.out()); });
  }
  if (code != kAXErrorSuccess) return code;  // whatever the slot holds is released unread
  found = Element::adopt(toHandle(slot.release()));
  return kSuccess;
}

namespace {

// Turns the value of a successful read into a Value. The reference `value`
// holds is either passed on (an element) or released with it.
Value valueFrom(CFRef<CFTypeRef> value) {
  Value result;
  if (!value) return result;  // the slot stayed empty
  if (isType(value.get(), CFStringGetTypeID())) {
    result.kind = Value::Kind::text;
    result.text = macos::utf8FromCFString(static_cast<CFStringRef>(value.get()));
  } else if (isType(value.get(), CFBooleanGetTypeID())) {
    result.kind = Value::Kind::truth;
    result.truth = CFBooleanGetValue(static_cast<CFBooleanRef>(value.get())) != 0;
  } else if (isType(value.get(), AXUIElementGetTypeID())) {
    result.kind = Value::Kind::element;
    result.element = Element::adopt(toHandle(static_cast<AXUIElementRef>(value.release())));
  } else {
    result.kind = Value::Kind::other;
  }
  return result;
}

}  // namespace

Code copyAttributeValue(const Element& element, std::string_view attribute, Value& value) {
  if (!element) return kErrorIllegalArgument;
  const CFRef<CFStringRef> name = makeCFString(attribute);
  if (!name) return kErrorIllegalArgument;
  CFRef<CFTypeRef> slot;
  AXError code = kAXErrorSuccess;
  {
    const Lock lock(macos::callLock());
    const AXUIElementRef target = toAX(element.get());
    code = messaging(target, [&] { return AXUIElementCopyAttributeValue(target, name.get(), slot.out()); });
  }
  if (code != kAXErrorSuccess) return code;  // whatever the slot holds is released unread
  value = valueFrom(std::move(slot));
  return kSuccess;
}

namespace {

// The code of a per-attribute failure in a batched read's results, or
// kSuccess when the entry is a value.
Code entryCode(CFTypeRef entry) {
  if (!isType(entry, AXValueGetTypeID())) return kSuccess;
  const AXValueRef wrapped = static_cast<AXValueRef>(entry);
  if (AXValueGetType(wrapped) != kAXValueTypeAXError) return kSuccess;
  AXError code = kAXErrorFailure;
  if (!AXValueGetValue(wrapped, kAXValueTypeAXError, &code) || code == kAXErrorSuccess)
    return kErrorFailure;
  return code;
}

}  // namespace

Code copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                 std::uint32_t options, std::vector<AttributeResult>& values) {
  if (!element) return kErrorIllegalArgument;
  std::vector<CFRef<CFStringRef>> names;
  std::vector<const void*> pointers;
  names.reserve(attributes.size());
  pointers.reserve(attributes.size());
  for (const std::string_view attribute : attributes) {
    names.push_back(makeCFString(attribute));
    if (!names.back()) return kErrorIllegalArgument;
    pointers.push_back(names.back().get());
  }
  const CFRef<CFArrayRef> request = CFRef<CFArrayRef>::adopt(CFArrayCreate(
      kCFAllocatorDefault, pointers.data(), static_cast<CFIndex>(pointers.size()), &kCFTypeArrayCallBacks));
  if (!request) return kErrorFailure;
  CFRef<CFArrayRef> answers;
  AXError code = kAXErrorSuccess;
  {
    // One message for all the names: it waits at most one timeout, and one
    // that runs into it holds the application back like any other call.
    const Lock lock(macos::callLock());
    const AXUIElementRef target = toAX(element.get());
    code = messaging(target, [&] {
      return AXUIElementCopyMultipleAttributeValues(target, request.get(),
                                                    static_cast<AXCopyMultipleAttributeOptions>(options),
                                                    answers.out());
    });
  }
  if (code != kAXErrorSuccess) return code;  // whatever the slot holds is released unread
  // One entry per name, or the answer cannot be matched to the names.
  if (!answers || CFArrayGetCount(answers.get()) != static_cast<CFIndex>(attributes.size()))
    return kErrorFailure;
  std::vector<AttributeResult> results(attributes.size());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    // The array owns its entries: each one kept is retained for its Value.
    const CFTypeRef entry = CFArrayGetValueAtIndex(answers.get(), static_cast<CFIndex>(i));
    results[i].code = entryCode(entry);
    if (results[i].code != kSuccess) continue;
    // kCFNull stands for an attribute without a value: an empty slot.
    if (entry == nullptr || isType(entry, CFNullGetTypeID())) continue;
    results[i].value = valueFrom(CFRef<CFTypeRef>::adopt(CFRetain(entry)));
  }
  values = std::move(results);
  return kSuccess;
}

Code isAttributeSettable(const Element& element, std::string_view attribute, bool& settable) {
  if (!element) return kErrorIllegalArgument;
  const CFRef<CFStringRef> name = makeCFString(attribute);
  if (!name) return kErrorIllegalArgument;
  Boolean flag = false;
  const Lock lock(macos::callLock());
  const AXUIElementRef target = toAX(element.get());
  const AXError code = messaging(target, [&] { return AXUIElementIsAttributeSettable(target, name.get(), &flag); });
  settable = flag != 0;
  return code;
}

Code setAttributeValue(const Element& element, std::string_view attribute, bool value) {
  if (!element) return kErrorIllegalArgument;
  const CFRef<CFStringRef> name = makeCFString(attribute);
  if (!name) return kErrorIllegalArgument;
  // kCFBooleanTrue/False are borrowed constants: never released.
  const Lock lock(macos::callLock());
  const AXUIElementRef target = toAX(element.get());
  return messaging(target, [&] {
    return AXUIElementSetAttributeValue(target, name.get(), value ? kCFBooleanTrue : kCFBooleanFalse);
  });
}

// Equal elements may come through different references; Core Foundation's
// equality is the platform's identity of an accessibility element.
bool sameElement(const Element& a, const Element& b) {
  if (!a || !b) return !a && !b;
  return CFEqual(toAX(a.get()), toAX(b.get())) != 0;
}

std::size_t elementHash(const Element& element) {
  return element ? static_cast<std::size_t>(CFHash(toAX(element.get()))) : 0;
}

Code getPid(const Element& element, Pid& pid) {
  if (!element) return kErrorIllegalArgument;
  pid_t found = 0;
  const Lock lock(macos::callLock());
  const AXError code = AXUIElementGetPid(toAX(element.get()), &found);
  if (code == kAXErrorSuccess) pid = found;
  return code;
}

}  // namespace hitname::platform
