// The accessibility side of the boundary on Windows, over UI Automation.
//
// An element is a UIA element fetched with the small-properties cache
// request (automation.cpp), so a description's reads of name, role, help
// and so on are answered from the cache; only the value, the parent, the
// window and a label's properties are calls into the application. Every such call goes through
// ask() (backend.h), which asks the core's record of unanswering
// applications first and charges the call's wait to the request's budgets.
#include <atomic>
#include <cmath>
#include <functional>

#include "access/rect.h"
#include "backend.h"
#include "com.h"

namespace hitname {

struct OpaqueElement {
  enum class Kind { systemWide, application, element };
  std::atomic<int> references{1};
  Kind kind = Kind::element;
  Pid pid = 0;  // the application's; for an element, its cached process id
  windows_backend::ComPtr<uia::IElement> element;
};

namespace windows_backend {
namespace {

using Kind = OpaqueElement::Kind;

constexpr int kMaxDepth = 32;   // descent by bounding rectangles
constexpr int kMaxClimb = 64;   // parents up to the window

OpaqueElement* application(Pid pid) {
  auto* made = new OpaqueElement;
  made->kind = Kind::application;
  made->pid = pid;
  return made;
}

long cachedInt(uia::IElement* element, uia::PropertyId property, long otherwise = 0) {
  Variant v;
  if (FAILED(element->GetCachedPropertyValue(property, &v.v))) return otherwise;
  if (v.v.vt == VT_I4) return v.v.lVal;
  if (v.v.vt == VT_BOOL) return v.v.boolVal != VARIANT_FALSE;
  return otherwise;
}

std::optional<std::string> cachedText(uia::IElement* element, uia::PropertyId property) {
  Variant v;
  if (FAILED(element->GetCachedPropertyValue(property, &v.v)) || v.v.vt != VT_BSTR) return std::nullopt;
  return utf8(v.v.bstrVal);
}

std::optional<Rect> cachedBounds(uia::IElement* element) {
  Variant v;
  if (FAILED(element->GetCachedPropertyValue(uia::property::kBoundingRectangle, &v.v))) return std::nullopt;
  const std::vector<double> r = doubles(v.v);
  if (r.size() != 4 || !(r[2] > 0) || !(r[3] > 0)) return std::nullopt;
  return Rect{r[0], r[1], r[2], r[3]};
}

// Wraps a UIA element that carries the small properties.
OpaqueElement* wrap(ComPtr<uia::IElement> element) {
  if (!element) return nullptr;
  auto* made = new OpaqueElement;
  made->pid = static_cast<Pid>(cachedInt(element.get(), uia::property::kProcessId));
  made->element = std::move(element);
  return made;
}

Code codeOf(HRESULT result) {
  if (SUCCEEDED(result)) return kSuccess;
  if (result == uia::kErrorTimeout || result == kNotAsked) return kErrorCannotComplete;
  if (result == uia::kErrorElementNotAvailable) return kErrorInvalidElement;
  return kErrorFailure;
}

// The child under the point, one level down the control view.
ComPtr<uia::IElement> childAt(Pid pid, uia::IElement* parent, double x, double y, HRESULT& result) {
  ComPtr<uia::IElementArray> children;
  result = ask(pid, [&] {
    return parent->FindAllBuildCache(uia::TreeScope_Children, controlViewCondition(), smallProperties(),
                                     children.put());
  });
  int count = 0;
  if (FAILED(result) || !children || FAILED(children->get_Length(&count))) return {};
  for (int i = 0; i < count; ++i) {
    ComPtr<uia::IElement> child;
    if (FAILED(children->GetElement(i, child.put())) || !child) continue;
    const std::optional<Rect> bounds = cachedBounds(child.get());
    if (bounds && holdsPoint(*bounds, x, y)) return child;
  }
  return {};
}

// With windows in front of the asked one at the point (skipped, or asked
// without an answer), UIA's own point query would answer for those: start
// from the asked window and descend by bounding rectangles instead.
Code descendFrom(HWND window, Pid pid, double x, double y, ComPtr<uia::IElement>& found) {
  HRESULT result =
      ask(pid, [&] { return automation()->ElementFromHandleBuildCache(window, smallProperties(), found.put()); });
  if (FAILED(result) || !found) return codeOf(result);
  for (int depth = 0; depth < kMaxDepth && mayAsk(pid); ++depth) {
    ComPtr<uia::IElement> child = childAt(pid, found.get(), x, y, result);
    if (!child) break;
    found = std::move(child);
  }
  return kSuccess;
}

Code elementAt(Pid pid, const AskedWindow& window, double x, double y, ComPtr<uia::IElement>& found) {
  const POINT point{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y))};
  if (!window.frontmost && window.entry.number != 0)
    return descendFrom(reinterpret_cast<HWND>(static_cast<std::intptr_t>(window.entry.number)), pid, x, y, found);
  const HRESULT result =
      ask(pid, [&] { return automation()->ElementFromPointBuildCache(point, smallProperties(), found.put()); });
  return found ? codeOf(result) : (FAILED(result) ? codeOf(result) : kErrorNoValue);
}

// The parent in the control view, or null at the top (the desktop).
ComPtr<uia::IElement> parentOf(Pid pid, uia::IElement* element, HRESULT& result) {
  ComPtr<uia::IElement> parent;
  result = ask(pid, [&] {
    return controlViewWalker()->GetParentElementBuildCache(element, smallProperties(), parent.put());
  });
  if (FAILED(result) || !parent) return {};
  // The desktop's root element stands for no application.
  if (reinterpret_cast<HWND>(static_cast<std::intptr_t>(cachedInt(parent.get(), uia::property::kNativeWindowHandle))) ==
      GetDesktopWindow())
    return {};
  return parent;
}

// An ancestor up to the window is a password field: then nothing below it
// is read for its value.
bool insidePassword(Pid pid, uia::IElement* element) {
  ComPtr<uia::IElement> current;
  HRESULT result = S_OK;
  current = parentOf(pid, element, result);
  for (int level = 0; current && level < kMaxClimb; ++level) {
    if (cachedInt(current.get(), uia::property::kIsPassword)) return true;
    if (cachedInt(current.get(), uia::property::kControlType) == uia::control::kWindow) return false;
    current = parentOf(pid, current.get(), result);
  }
  // A climb that could not finish cannot rule a password field out.
  return FAILED(result);
}

Value textValue(std::string text) {
  Value value;
  if (!text.empty()) {
    value.kind = Value::Kind::text;
    value.text = std::move(text);
  }
  return value;
}

Value elementValue(OpaqueElement* element) {
  Value value;
  if (element) {
    value.kind = Value::Kind::element;
    value.element = Element::adopt(element);
  }
  return value;
}

Code cachedTextAttribute(uia::IElement* element, uia::PropertyId property, Value& value) {
  const std::optional<std::string> text = cachedText(element, property);
  if (!text) return kErrorAttributeUnsupported;
  value = textValue(*text);
  return kSuccess;
}

RoleFacts roleFactsOf(Pid pid, uia::IElement* element) {
  RoleFacts facts;
  facts.controlType = static_cast<int>(cachedInt(element, uia::property::kControlType));
  facts.password = cachedInt(element, uia::property::kIsPassword) != 0;
  facts.valueWritable = cachedInt(element, uia::property::kIsValuePatternAvailable) != 0 &&
                        cachedInt(element, uia::property::kValueIsReadOnly, 1) == 0;
  const long heading = cachedInt(element, uia::property::kHeadingLevel);
  if (heading >= uia::kHeadingLevel1 && heading <= uia::kHeadingLevel9)
    facts.headingLevel = static_cast<int>(heading - uia::kHeadingLevelNone);
  facts.landmark = static_cast<int>(cachedInt(element, uia::property::kLandmarkType));
  facts.webContent = cachedText(element, uia::property::kClassName).value_or("") == "Chrome_RenderWidgetHostHWND";
  if (facts.controlType == uia::control::kMenuItem) {
    HRESULT result = S_OK;
    const ComPtr<uia::IElement> parent = parentOf(pid, element, result);
    facts.insideMenuBar = parent && cachedInt(parent.get(), uia::property::kControlType) == uia::control::kMenuBar;
  }
  return facts;
}

// The value pattern's value, read on its own, never of a password field
// or anything inside one.
Code valueAttribute(Pid pid, uia::IElement* element, Value& value) {
  if (!cachedInt(element, uia::property::kIsValuePatternAvailable)) return kErrorAttributeUnsupported;
  if (cachedInt(element, uia::property::kIsPassword) || insidePassword(pid, element)) return kErrorNoValue;
  Variant v;
  const HRESULT result =
      ask(pid, [&] { return element->GetCurrentPropertyValue(uia::property::kValueValue, &v.v); });
  if (FAILED(result)) return codeOf(result);
  value = v.v.vt == VT_BSTR ? textValue(utf8(v.v.bstrVal)) : Value{};
  return kSuccess;
}

Code titleElementAttribute(Pid pid, uia::IElement* element, Value& value) {
  Variant v;
  if (FAILED(element->GetCachedPropertyValue(uia::property::kLabeledBy, &v.v))) return kErrorFailure;
  // Anything but an element (UIA's "not supported" object) is no label.
  ComPtr<uia::IElement> label;
  if (v.v.vt != VT_UNKNOWN || !v.v.punkVal ||
      FAILED(v.v.punkVal->QueryInterface(uia::kIidIElement, reinterpret_cast<void**>(label.put()))) || !label) {
    value = Value{};
    return kSuccess;
  }
  ComPtr<uia::IElement> cached;
  // The label's process is known only from what this call fetches: the
  // call is charged to the element's application, whose provider named it.
  const HRESULT result = ask(pid, [&] { return label->BuildUpdatedCache(smallProperties(), cached.put()); });
  if (FAILED(result)) return codeOf(result);
  if (!cached) return kErrorFailure;
  value = elementValue(wrap(std::move(cached)));
  return kSuccess;
}

// The window: the last ancestor below the desktop. A top-level window's
// parent is the application, as on the other platforms.
Code windowAttribute(Pid pid, uia::IElement* element, bool parentOnly, Value& value) {
  if (!mayAsk(pid)) return kErrorCannotComplete;
  HRESULT result = S_OK;
  ComPtr<uia::IElement> parent = parentOf(pid, element, result);
  if (FAILED(result)) return codeOf(result);
  if (parentOnly) {
    value = elementValue(parent ? wrap(std::move(parent)) : application(pid));
    return kSuccess;
  }
  if (!parent) {  // the element is a window itself
    element->AddRef();
    value = elementValue(wrap(ComPtr<uia::IElement>(element)));
    return kSuccess;
  }
  for (int level = 0; level < kMaxClimb; ++level) {
    ComPtr<uia::IElement> above = parentOf(pid, parent.get(), result);
    if (FAILED(result)) return codeOf(result);
    if (!above) break;
    parent = std::move(above);
  }
  value = elementValue(wrap(std::move(parent)));
  return kSuccess;
}

Code elementAttribute(OpaqueElement* opaque, std::string_view attribute, Value& value) {
  uia::IElement* element = opaque->element.get();
  const Pid pid = opaque->pid;
  if (attribute == "AXRole" || attribute == "AXSubrole") {
    const Roles roles = rolesOf(roleFactsOf(pid, element));
    value = textValue(std::string(attribute == "AXRole" ? roles.role : roles.subrole));
    return kSuccess;
  }
  if (attribute == "AXTitle") {
    // A top-level window's title as its title bar shows it.
    const auto hwnd = reinterpret_cast<HWND>(static_cast<std::intptr_t>(cachedInt(element, uia::property::kNativeWindowHandle)));
    if (hwnd && GetAncestor(hwnd, GA_ROOT) == hwnd) {
      value = textValue(windowTitle(hwnd));
      return kSuccess;
    }
    return cachedTextAttribute(element, uia::property::kName, value);
  }
  if (attribute == "AXDescription") return cachedTextAttribute(element, uia::property::kFullDescription, value);
  if (attribute == "AXHelp") return cachedTextAttribute(element, uia::property::kHelpText, value);
  if (attribute == "AXRoleDescription") return cachedTextAttribute(element, uia::property::kLocalizedControlType, value);
  if (attribute == "AXTitleUIElement") return titleElementAttribute(pid, element, value);
  if (attribute == "AXValue") return valueAttribute(pid, element, value);
  if (attribute == "AXParent") return windowAttribute(pid, element, true, value);
  if (attribute == "AXWindow") return windowAttribute(pid, element, false, value);
  if (attribute == "AXEnabled") {
    value.kind = Value::Kind::truth;
    value.truth = cachedInt(element, uia::property::kIsEnabled, 1) != 0;
    return kSuccess;
  }
  return kErrorAttributeUnsupported;
}

Code applicationAttribute(Pid pid, std::string_view attribute, Value& value) {
  if (attribute == "AXRole") {
    value = textValue("AXApplication");
    return kSuccess;
  }
  if (attribute == "AXTitle") {
    const std::optional<std::string> name = applicationName(pid, nullptr);
    if (!name) return kErrorFailure;
    value = textValue(*name);
    return kSuccess;
  }
  return kErrorAttributeUnsupported;
}

}  // namespace
}  // namespace windows_backend

namespace platform {

using windows_backend::Kind;

void retain(ElementHandle handle) { handle->references.fetch_add(1, std::memory_order_relaxed); }

void release(ElementHandle handle) {
  if (handle->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete handle;
}

// Trust: COM and a UIA client. There is no consent to ask for; what a
// process may read is bounded by User Interface Privilege Isolation.
bool isProcessTrusted() { return windows_backend::automation() != nullptr; }

// Nothing of a request is kept in this backend between calls (what a
// cache request fetched belongs to the element handed back, and which
// applications do not answer is the core's record).
void beginRequest() {}
void forgetFacts() {}
void endRequest() {}

Element createSystemWide() {
  auto* made = new OpaqueElement;
  made->kind = Kind::systemWide;
  return Element::adopt(made);
}

Element createApplication(Pid pid) { return Element::adopt(windows_backend::application(pid)); }

// UIA's timeouts are the process's: the one set on the system-wide element
// bounds every call; other elements have none of their own.
Code setMessagingTimeout(const Element& element, float seconds) {
  if (!element) return kErrorIllegalArgument;
  if (element.get()->kind != Kind::systemWide) return kSuccess;
  const auto milliseconds = static_cast<DWORD>(std::lround(std::fmax(seconds, 0.001f) * 1000));
  return windows_backend::setTimeouts(milliseconds) ? kSuccess : kErrorFailure;
}

Code copyElementAtPosition(const Element& element, float x, float y, const AskedWindow& window, Element& found) {
  OpaqueElement* opaque = element.get();
  if (!opaque || opaque->kind == Kind::element || !windows_backend::automation()) return kErrorIllegalArgument;
  if (opaque->kind == Kind::application && !windows_backend::mayAsk(opaque->pid)) return kErrorCannotComplete;
  windows_backend::ComPtr<uia::IElement> hit;
  const Code code = windows_backend::elementAt(opaque->kind == Kind::application ? opaque->pid : 0, window, x, y, hit);
  if (code != kSuccess) return code;
  found = Element::adopt(windows_backend::wrap(std::move(hit)));
  return kSuccess;
}

Code copyAttributeValue(const Element& element, std::string_view attribute, Value& value) {
  OpaqueElement* opaque = element.get();
  if (!opaque) return kErrorIllegalArgument;
  Value read;
  Code code = kErrorAttributeUnsupported;
  if (opaque->kind == Kind::application) code = windows_backend::applicationAttribute(opaque->pid, attribute, read);
  if (opaque->kind == Kind::element) code = windows_backend::elementAttribute(opaque, attribute, read);
  if (code == kSuccess) value = std::move(read);
  return code;
}

Code copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                 std::uint32_t options, std::vector<AttributeResult>& values) {
  if (!element) return kErrorIllegalArgument;
  std::vector<AttributeResult> results;
  results.reserve(attributes.size());
  for (const std::string_view attribute : attributes) {
    AttributeResult result;
    result.code = copyAttributeValue(element, attribute, result.value);
    if (result.code != kSuccess && (options & kCopyMultipleStopOnError)) return result.code;
    results.push_back(std::move(result));
  }
  values = std::move(results);
  return kSuccess;
}

// Nothing is settable: Chromium switches its accessibility on by itself
// when a UIA client asks, so there is no manual-accessibility flag to set.
Code isAttributeSettable(const Element&, std::string_view, bool& settable) {
  settable = false;
  return kErrorAttributeUnsupported;
}

Code setAttributeValue(const Element&, std::string_view, bool) { return kErrorAttributeUnsupported; }

Code getPid(const Element& element, Pid& pid) {
  OpaqueElement* opaque = element.get();
  if (!opaque || opaque->kind == Kind::systemWide) return kErrorIllegalArgument;
  if (opaque->pid == 0) return kErrorFailure;
  pid = opaque->pid;
  return kSuccess;
}

namespace {

std::vector<int> runtimeIdOf(OpaqueElement* opaque) {
  windows_backend::Variant v;
  if (!opaque->element || FAILED(opaque->element->GetCachedPropertyValue(uia::property::kRuntimeId, &v.v)) ||
      v.v.vt != (VT_ARRAY | VT_I4))
    return {};
  return windows_backend::ints(v.v.parray);
}

}  // namespace

// Two UIA elements are the same exactly when their runtime ids are, and
// the ids come with the cache: nothing crosses into another process.
bool sameElement(const Element& a, const Element& b) {
  OpaqueElement* x = a.get();
  OpaqueElement* y = b.get();
  if (!x || !y) return x == y;
  if (x == y) return true;
  if (x->kind != y->kind) return false;
  if (x->kind == Kind::systemWide) return true;
  if (x->kind == Kind::application) return x->pid == y->pid;
  const std::vector<int> first = runtimeIdOf(x);
  return !first.empty() && first == runtimeIdOf(y);
}

std::size_t elementHash(const Element& element) {
  OpaqueElement* opaque = element.get();
  if (!opaque) return 0;
  std::size_t hash = std::hash<int>{}(static_cast<int>(opaque->kind)) * 31 + std::hash<Pid>{}(opaque->pid);
  if (opaque->kind == Kind::element)
    for (const int part : runtimeIdOf(opaque)) hash = hash * 1000003u ^ std::hash<int>{}(part);
  return hash;
}

}  // namespace platform
}  // namespace hitname
