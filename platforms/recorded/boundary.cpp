// The boundary (access/platform.h) answered from the loaded desktop, every
// call recorded.
#include <span>

#include "state.h"

namespace hitname {
namespace recorded {
namespace {

// The answer of one attribute read on a record that answers; an element
// value is a new reference. Caller holds the mutex.
Code readStored(const ElementRecord& current, std::string_view attribute, Value& result) {
  auto stored = current.attributes.find(attribute);
  if (stored == current.attributes.end()) return kErrorAttributeUnsupported;
  const auto& v = stored->second;
  switch (v.kind) {
    case StoredValue::Kind::text:
      result.kind = Value::Kind::text;
      result.text = v.text;
      break;
    case StoredValue::Kind::truth:
      result.kind = Value::Kind::truth;
      result.truth = v.truth;
      break;
    case StoredValue::Kind::element:
      result.kind = Value::Kind::element;
      result.element = Element::adopt(newHandle(v.text));
      break;
    case StoredValue::Kind::elements:
    case StoredValue::Kind::number:
    case StoredValue::Kind::attributed:
      result.kind = Value::Kind::other;
      break;
    case StoredValue::Kind::error:
      return v.code;
    case StoredValue::Kind::empty:
      break;
  }
  return kSuccess;
}

}  // namespace
}  // namespace recorded

// ---- the boundary ----

namespace platform {
using namespace recorded;

void retain(ElementHandle handle) {
  if (!handle) return;
  std::lock_guard guard(mutex);
  ++handle->references;
  ++liveCount;
}

void release(ElementHandle handle) {
  if (!handle) return;
  std::lock_guard guard(mutex);
  --liveCount;
  if (--handle->references == 0) delete handle;
}

bool isProcessTrusted() {
  std::lock_guard guard(mutex);
  record(named("AXIsProcessTrusted"));
  return desktop.trusted;
}

// A recorded desktop does not change while a request waits, and what a
// request learns about unanswering applications is the core's record: there
// is nothing of a request to keep, forget or release here, and nothing is
// traced (a trace shows the calls into the platform's API).
void beginRequest() {}
void forgetFacts() {}
void endRequest() {}

Element createSystemWide() {
  std::unique_lock lock(mutex);
  auto call = named("AXUIElementCreateSystemWide");
  call.element = "systemwide";
  record(std::move(call));
  ElementHandle handle = newHandle("systemwide");
  lock.unlock();
  return Element::adopt(handle);
}

Element createApplication(Pid pid) {
  std::unique_lock lock(mutex);
  const auto id = "app:" + std::to_string(pid);
  auto call = named("AXUIElementCreateApplication");
  call.element = id;
  call.pid = pid;
  record(std::move(call));
  ElementHandle handle = newHandle(id);
  lock.unlock();
  return Element::adopt(handle);
}

Code setMessagingTimeout(const Element& element, float seconds) {
  std::lock_guard guard(mutex);
  auto call = callOn("AXUIElementSetMessagingTimeout", element);
  call.seconds = seconds;
  // On the system-wide element it is the process's timeout (0: back to
  // the default); on any other handle that handle's alone (0: the
  // process's), not even another handle of the same element.
  const Code code = element ? takeMessagingTimeout(element.get()->id, seconds, element.get()->timeoutSeconds,
                                                    processTimeoutSeconds)
                            : kErrorIllegalArgument;
  call.code = code;
  record(std::move(call));
  return code;
}

Code copyElementAtPosition(const Element& element, float x, float y, const AskedWindow&, Element& found) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementCopyElementAtPosition", element);
  call.x = x;
  call.y = y;
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  Code code = kErrorNoValue;
  ElementHandle handle = nullptr;
  if (const HitRule* rule = hitAt(*target.record, x, y)) {
    code = rule->kind == HitRule::Kind::error ? rule->code : kSuccess;
    if (rule->kind == HitRule::Kind::element) handle = newHandle(rule->element);
  }
  call.code = code;
  record(std::move(call));
  lock.unlock();
  if (code == kSuccess) found = Element::adopt(handle);
  return code;
}

Code copyAttributeValue(const Element& element, std::string_view attribute, Value& value) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementCopyAttributeValue", element, attribute);
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  Value result;
  const Code code = readStored(*target.record, attribute, result);
  call.code = code;
  record(std::move(call));
  lock.unlock();
  if (code != kSuccess) return code;
  value = std::move(result);
  return code;
}

Code copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                 std::uint32_t options, std::vector<AttributeResult>& values) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementCopyMultipleAttributeValues", element);
  for (const auto name : attributes) {
    if (!call.attribute.empty()) call.attribute += ',';
    call.attribute += name;
  }
  call.options = options;
  // The reference switch refuses before anything is asked, so that even a
  // hung element costs what it costs without batching.
  if (refusingAll) {
    call.code = kErrorNotImplemented;
    record(std::move(call));
    return kErrorNotImplemented;
  }
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  // Whatever is built here is only destroyed once the mutex is let go.
  std::vector<AttributeResult> results;
  Code code = kSuccess;
  if (refusesBatchedReads(desktop, *target.record)) {
    code = kErrorNotImplemented;
  } else {
    results.resize(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      results[i].code = readStored(*target.record, attributes[i], results[i].value);
      if (results[i].code != kSuccess && (options & kCopyMultipleStopOnError) != 0) {
        code = results[i].code;
        break;
      }
    }
  }
  call.code = code;
  record(std::move(call));
  lock.unlock();
  if (code == kSuccess) values = std::move(results);
  return code;
}

Code isAttributeSettable(const Element& element, std::string_view attribute, bool& settable) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementIsAttributeSettable", element, attribute);
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  Settable answer;
  if (auto found = target.record->settable.find(attribute); found != target.record->settable.end())
    answer = found->second;
  settable = answer.flag;
  call.code = answer.code;
  record(std::move(call));
  return answer.code;
}

Code setAttributeValue(const Element& element, std::string_view attribute, bool value) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementSetAttributeValue", element, attribute);
  call.value = value;
  const auto target = reach(lock, element);
  if (!target.record) return failCall(lock, std::move(call), target);
  const Code code = setAttribute(*target.record, attribute, value);
  call.code = code;
  record(std::move(call));
  return code;
}

bool sameElement(const Element& a, const Element& b) {
  if (!a || !b) return !a && !b;
  return a.get()->id == b.get()->id;
}

std::size_t elementHash(const Element& element) {
  return element ? std::hash<std::string>{}(element.get()->id) : 0;
}

// Local: the pid is part of the element, so the application is not
// messaged, and a hung or unanswering one answers at once.
Code getPid(const Element& element, Pid& pid) {
  std::unique_lock lock(mutex);
  auto call = callOn("AXUIElementGetPid", element);
  if (!element) {
    call.code = kErrorIllegalArgument;
    record(std::move(call));
    return kErrorIllegalArgument;
  }
  const std::string& id = element.get()->id;
  auto found = desktop.elements.find(id);
  const ElementRecord* stored = found == desktop.elements.end() ? nullptr : &found->second;
  // An application element not listed still knows the pid it was made for.
  const std::optional<Pid> known = stored ? stored->pid : applicationOf(id, nullptr);
  Code code = stored || isApplicationId(id) ? kErrorFailure : kErrorInvalidElement;
  if (known) {
    pid = *known;
    code = kSuccess;
  }
  call.code = code;
  record(std::move(call));
  return code;
}

bool windowListConfirmed() { return true; }

std::optional<std::vector<WindowEntry>> copyWindowList(std::uint32_t options, std::int64_t relativeToWindow) {
  std::lock_guard guard(mutex);
  auto call = named("CGWindowListCopyWindowInfo");
  call.options = options;
  call.relativeToWindow = relativeToWindow;
  record(std::move(call));
  return desktop.windows;
}

std::optional<RunningApplication> runningApplication(Pid pid) {
  std::lock_guard guard(mutex);
  auto call = named("NSRunningApplication");
  call.pid = pid;
  record(std::move(call));
  auto found = desktop.apps.find(pid);
  if (found == desktop.apps.end()) return std::nullopt;
  return found->second;
}

void sleepMicroseconds(std::uint32_t microseconds) {
  std::unique_lock lock(mutex);
  auto call = named("usleep");
  call.microseconds = microseconds;
  record(std::move(call));
  wait(lock, microseconds);
}

}  // namespace platform
}  // namespace hitname
