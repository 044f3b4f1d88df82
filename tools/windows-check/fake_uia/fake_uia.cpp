#include "fake_uia.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "com.h"
#include "fake_windows.h"

namespace hitname::fake_uia {
namespace {

using windows_backend::utf16;

struct Node {
  int controlType = uia::control::kPane;
  std::wstring name, help, description, localizedType, className, value;
  bool password = false, valuePattern = false, readOnly = false, enabled = true, hangs = false;
  // A provider that answers each call after this long (0: at once), or
  // runs into the client's transaction timeout when that is shorter.
  int answersAfterMilliseconds = 0;
  // A faulty provider that lists the element among its own children.
  bool selfNested = false;
  int headingLevel = 0, landmark = 0;
  double bounds[4] = {0, 0, 0, 0};
  std::string id, labeledBy;
  HWND hwnd = nullptr;
  DWORD pid = 0;  // of the process that shows it
  int index = 0;  // its runtime id's second part
  // A window whose provider builds its tree only once a client asks (as
  // Chromium does): until `buildMilliseconds` after the first call into
  // it, it answers for itself alone. Negative: built from the start.
  int buildMilliseconds = -1;
  ULONGLONG askedAt = 0;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
};

struct Desktop {
  Node root;  // the desktop itself
  std::map<HWND, Node*> windows;
  std::map<std::string, Node*> byId;
  DWORD transactionTimeout = 20000, connectionTimeout = 2000;
  BOOL autoSetFocus = TRUE;
  int passwordReads = 0;
  int nodes = 0;
  // A client that hands out no control-view walker of its own, and one
  // that refuses the timeouts.
  bool controlViewWalkerFails = false, timeoutsFail = false;
};

Desktop desktop;

const std::map<std::string, int> kControlTypes = {
    {"button", uia::control::kButton},       {"checkbox", uia::control::kCheckBox},
    {"combobox", uia::control::kComboBox},   {"edit", uia::control::kEdit},
    {"hyperlink", uia::control::kHyperlink}, {"image", uia::control::kImage},
    {"listitem", uia::control::kListItem},   {"list", uia::control::kList},
    {"menu", uia::control::kMenu},           {"menubar", uia::control::kMenuBar},
    {"menuitem", uia::control::kMenuItem},   {"radiobutton", uia::control::kRadioButton},
    {"tab", uia::control::kTab},             {"tabitem", uia::control::kTabItem},
    {"text", uia::control::kText},           {"toolbar", uia::control::kToolBar},
    {"group", uia::control::kGroup},         {"document", uia::control::kDocument},
    {"window", uia::control::kWindow},       {"pane", uia::control::kPane},
};

const std::map<std::string, int> kLandmarks = {
    {"navigation", uia::kLandmarkNavigation}, {"main", uia::kLandmarkMain},
    {"search", uia::kLandmarkSearch},         {"form", uia::kLandmarkForm}};

bool contains(const Node& node, double x, double y) {
  return x >= node.bounds[0] && y >= node.bounds[1] && x < node.bounds[0] + node.bounds[2] &&
         y < node.bounds[1] + node.bounds[3];
}

// The top-level window a node is in (null for the desktop).
Node* windowOf(Node* node) {
  for (; node && node->parent; node = node->parent)
    if (node->parent == &desktop.root) return node;
  return nullptr;
}

// A call into a provider. One that does not answer waits out the client's
// transaction timeout, then fails as UIA says it does; a slow one answers
// after its delay. The first call into a window that builds its tree on
// demand starts the build. `waits`: false for the second provider a single
// call asks, which answers within the same wait.
HRESULT providerCall(Node* node, bool waits = true) {
  for (const Node* n = node; n; n = n->parent) {
    if (n->hangs) {
      Sleep(desktop.transactionTimeout);
      return uia::kErrorTimeout;
    }
    if (n->answersAfterMilliseconds > 0 && waits) {
      const DWORD delay = DWORD(n->answersAfterMilliseconds);
      Sleep(std::min(delay, desktop.transactionTimeout));
      if (delay >= desktop.transactionTimeout) return uia::kErrorTimeout;
      break;
    }
  }
  if (Node* window = windowOf(node); window && window->askedAt == 0) window->askedAt = GetTickCount64();
  return S_OK;
}

// False while the node's window is still building its tree.
bool treeBuilt(Node* node) {
  const Node* window = windowOf(node);
  return !window || window->buildMilliseconds < 0 ||
         (window->askedAt != 0 && GetTickCount64() - window->askedAt >= ULONGLONG(window->buildMilliseconds));
}

// The children the provider serves now: none of a window's content before
// its tree is built; a faulty provider's element among its own.
std::vector<Node*> servedChildren(Node* node) {
  std::vector<Node*> served;
  if (!treeBuilt(node)) return served;
  for (auto& child : node->children) served.push_back(child.get());
  if (node->selfNested) served.push_back(node);
  return served;
}

template <class Interface>
struct Object : Interface {
  std::atomic<ULONG> count{1};
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || accepts(iid)) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count;
    if (left == 0) delete this;
    return left;
  }
  virtual bool accepts(REFIID iid) const = 0;
};

struct Condition : Object<uia::ICondition> {
  bool accepts(REFIID iid) const override { return IsEqualGUID(iid, uia::kIidICondition); }
};

struct CacheRequest : Object<uia::ICacheRequest> {
  std::vector<uia::PropertyId> properties;
  uia::TreeScope scope = uia::TreeScope_Element;
  bool accepts(REFIID iid) const override { return IsEqualGUID(iid, uia::kIidICacheRequest); }
  HRESULT STDMETHODCALLTYPE AddProperty(uia::PropertyId property) override {
    properties.push_back(property);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddPattern(uia::PatternId) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Clone(uia::ICacheRequest**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TreeScope(uia::TreeScope* out) override { return *out = scope, S_OK; }
  // Only the element itself is cached by this stand-in; UIA refuses a
  // scope without the element or children in the cache request's sense.
  HRESULT STDMETHODCALLTYPE put_TreeScope(uia::TreeScope value) override {
    if (!(value & uia::TreeScope_Element)) return E_INVALIDARG;
    scope = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TreeFilter(uia::ICondition**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TreeFilter(uia::ICondition* filter) override { return filter ? S_OK : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_AutomationElementMode(uia::AutomationElementMode*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AutomationElementMode(uia::AutomationElementMode) override { return S_OK; }
};

SAFEARRAY* arrayOf(VARTYPE type, const void* items, LONG count, std::size_t size) {
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
  for (LONG i = 0; i < count; ++i)
    SafeArrayPutElement(array, &i, const_cast<char*>(static_cast<const char*>(items) + i * static_cast<LONG>(size)));
  return array;
}

uia::IElement* elementOf(Node* node, const std::vector<uia::PropertyId>* cached);

// A property's value, as UIA hands it over.
HRESULT valueOf(Node* node, uia::PropertyId property, VARIANT* out) {
  VariantInit(out);
  auto text = [&](const std::wstring& t) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
  };
  auto number = [&](long n) {
    out->vt = VT_I4;
    out->lVal = n;
  };
  auto truth = [&](bool b) {
    out->vt = VT_BOOL;
    out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  };
  switch (property) {
    case uia::property::kRuntimeId: {
      const int id[2] = {42, node->index};
      out->vt = VT_ARRAY | VT_I4;
      out->parray = arrayOf(VT_I4, id, 2, sizeof(int));
      return S_OK;
    }
    case uia::property::kBoundingRectangle:
      out->vt = VT_ARRAY | VT_R8;
      out->parray = arrayOf(VT_R8, node->bounds, 4, sizeof(double));
      return S_OK;
    case uia::property::kProcessId: return number(long(node->pid)), S_OK;
    case uia::property::kControlType: return number(node->controlType), S_OK;
    case uia::property::kLocalizedControlType: return text(node->localizedType), S_OK;
    case uia::property::kName: return text(node->name), S_OK;
    case uia::property::kIsEnabled: return truth(node->enabled), S_OK;
    case uia::property::kClassName: return text(node->className), S_OK;
    case uia::property::kHelpText: return text(node->help), S_OK;
    case uia::property::kFullDescription: return text(node->description), S_OK;
    case uia::property::kIsPassword: return truth(node->password), S_OK;
    case uia::property::kNativeWindowHandle:
      return number(static_cast<long>(reinterpret_cast<std::intptr_t>(node->hwnd))), S_OK;
    case uia::property::kIsValuePatternAvailable: return truth(node->valuePattern), S_OK;
    case uia::property::kValueIsReadOnly: return truth(node->readOnly), S_OK;
    case uia::property::kLandmarkType: return number(node->landmark), S_OK;
    case uia::property::kHeadingLevel:
      return number(uia::kHeadingLevelNone + node->headingLevel), S_OK;
    case uia::property::kValueValue:
      for (const Node* n = node; n; n = n->parent)
        if (n->password) {
          ++desktop.passwordReads;
          break;
        }
      return text(node->valuePattern ? node->value : std::wstring()), S_OK;
    case uia::property::kLabeledBy: {
      out->vt = VT_UNKNOWN;
      const auto found = desktop.byId.find(node->labeledBy);
      out->punkVal = found == desktop.byId.end() ? nullptr : elementOf(found->second, nullptr);
      return S_OK;
    }
    default: return E_INVALIDARG;
  }
}

struct ElementArray : Object<uia::IElementArray> {
  std::vector<uia::IElement*> items;
  ~ElementArray() override {
    for (auto* item : items) item->Release();
  }
  bool accepts(REFIID iid) const override { return IsEqualGUID(iid, uia::kIidIElementArray); }
  HRESULT STDMETHODCALLTYPE get_Length(int* length) override { return *length = int(items.size()), S_OK; }
  HRESULT STDMETHODCALLTYPE GetElement(int index, uia::IElement** out) override {
    if (index < 0 || index >= int(items.size())) return E_INVALIDARG;
    items[std::size_t(index)]->AddRef();
    *out = items[std::size_t(index)];
    return S_OK;
  }
};

const std::vector<uia::PropertyId>* requested(uia::ICacheRequest* request) {
  return request ? &static_cast<CacheRequest*>(request)->properties : nullptr;
}

struct FakeElement : Object<uia::IElement> {
  Node* node = nullptr;
  std::vector<uia::PropertyId> cached;  // the cache request's properties
  bool accepts(REFIID iid) const override { return IsEqualGUID(iid, uia::kIidIElement); }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFirst(uia::TreeScope, uia::ICondition*, uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindAll(uia::TreeScope, uia::ICondition*, uia::IElementArray**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFirstBuildCache(uia::TreeScope, uia::ICondition*, uia::ICacheRequest*,
                                                uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindAllBuildCache(uia::TreeScope scope, uia::ICondition* condition,
                                              uia::ICacheRequest* request, uia::IElementArray** out) override {
    if (!condition || !out) return E_POINTER;
    if (scope != uia::TreeScope_Children) return E_NOTIMPL;
    if (const HRESULT hr = providerCall(node); FAILED(hr)) return hr;
    auto* array = new ElementArray;
    for (Node* child : servedChildren(node)) array->items.push_back(elementOf(child, requested(request)));
    *out = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BuildUpdatedCache(uia::ICacheRequest* request, uia::IElement** out) override {
    if (const HRESULT hr = providerCall(node); FAILED(hr)) return hr;
    *out = elementOf(node, requested(request));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(uia::PropertyId property, VARIANT* out) override {
    if (const HRESULT hr = providerCall(node); FAILED(hr)) return hr;
    return valueOf(node, property, out);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(uia::PropertyId property, BOOL, VARIANT* out) override {
    return GetCurrentPropertyValue(property, out);
  }
  // Only what the cache request named was cached; anything else is an
  // error, never a silent call into the provider.
  HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(uia::PropertyId property, VARIANT* out) override {
    for (const uia::PropertyId id : cached)
      if (id == property) return valueOf(node, property, out);
    VariantInit(out);
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(uia::PropertyId property, BOOL, VARIANT* out) override {
    return GetCachedPropertyValue(property, out);
  }
};

uia::IElement* elementOf(Node* node, const std::vector<uia::PropertyId>* cached) {
  auto* element = new FakeElement;
  element->node = node;
  if (cached) element->cached = *cached;
  return element;
}

struct Walker : Object<uia::ITreeWalker> {
  bool accepts(REFIID iid) const override { return IsEqualGUID(iid, uia::kIidITreeWalker); }
  HRESULT STDMETHODCALLTYPE GetParentElement(uia::IElement* e, uia::IElement** out) override {
    return GetParentElementBuildCache(e, nullptr, out);
  }
  HRESULT STDMETHODCALLTYPE GetFirstChildElement(uia::IElement*, uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLastChildElement(uia::IElement*, uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNextSiblingElement(uia::IElement*, uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(uia::IElement*, uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NormalizeElement(uia::IElement*, uia::IElement**) override { return E_NOTIMPL; }
  // The desktop has no parent: null and S_OK, as UIA answers.
  HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(uia::IElement* e, uia::ICacheRequest* request,
                                                       uia::IElement** out) override {
    if (!e || !out) return E_POINTER;
    Node* node = static_cast<FakeElement*>(e)->node;
    if (const HRESULT hr = providerCall(node); FAILED(hr)) return hr;
    *out = node->parent ? elementOf(node->parent, requested(request)) : nullptr;
    return S_OK;
  }
};

Node* deepestAt(Node* node, double x, double y) {
  if (!treeBuilt(node)) return node;
  for (auto& child : node->children)
    if (contains(*child, x, y)) return deepestAt(child.get(), x, y);
  return node;
}

// The frontmost top-level window whose rectangle holds the point, a nearly
// transparent one included: UIA answers for the window in front.
Node* windowAt(POINT point) {
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
    RECT r{};
    if (!IsWindowVisible(window) || !GetWindowRect(window, &r) || !PtInRect(&r, point)) continue;
    const auto found = desktop.windows.find(window);
    return found == desktop.windows.end() ? nullptr : found->second;
  }
  return nullptr;
}

struct Automation : Object<uia::IAutomation2> {
  bool accepts(REFIID iid) const override {
    return IsEqualGUID(iid, uia::kIidIAutomation) || IsEqualGUID(iid, uia::kIidIAutomation2);
  }
  HRESULT STDMETHODCALLTYPE CompareElements(uia::IElement* a, uia::IElement* b, BOOL* same) override {
    *same = static_cast<FakeElement*>(a)->node == static_cast<FakeElement*>(b)->node;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRootElement(uia::IElement** out) override {
    return *out = elementOf(&desktop.root, nullptr), S_OK;
  }
  HRESULT STDMETHODCALLTYPE ElementFromHandle(void* hwnd, uia::IElement** out) override {
    return ElementFromHandleBuildCache(hwnd, nullptr, out);
  }
  HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT point, uia::IElement** out) override {
    return ElementFromPointBuildCache(point, nullptr, out);
  }
  HRESULT STDMETHODCALLTYPE GetFocusedElement(uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(uia::ICacheRequest*, uia::IElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(void* hwnd, uia::ICacheRequest* request,
                                                        uia::IElement** out) override {
    const auto found = desktop.windows.find(static_cast<HWND>(hwnd));
    if (found == desktop.windows.end()) return E_INVALIDARG;
    if (const HRESULT hr = providerCall(found->second); FAILED(hr)) return hr;
    *out = elementOf(found->second, requested(request));
    return S_OK;
  }
  // The deepest element under the point in the window in front there.
  HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT point, uia::ICacheRequest* request,
                                                       uia::IElement** out) override {
    Node* window = windowAt(point);
    if (window) {
      if (const HRESULT hr = providerCall(window); FAILED(hr)) return hr;
    }
    Node* node = window ? deepestAt(window, point.x, point.y) : &desktop.root;
    if (const HRESULT hr = providerCall(node, !window); FAILED(hr)) return hr;
    *out = elementOf(node, requested(request));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(uia::ICacheRequest*, uia::IElement**) override { return E_NOTIMPL; }
  // Every condition the backend makes is the control view's, the one
  // view this stand-in serves.
  HRESULT STDMETHODCALLTYPE CreateTreeWalker(uia::ICondition* condition, uia::ITreeWalker** out) override {
    if (!condition || !out) return E_POINTER;
    return *out = new Walker, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ControlViewWalker(uia::ITreeWalker** out) override {
    if (desktop.controlViewWalkerFails) return *out = nullptr, E_FAIL;
    return *out = new Walker, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContentViewWalker(uia::ITreeWalker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RawViewWalker(uia::ITreeWalker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RawViewCondition(uia::ICondition**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ControlViewCondition(uia::ICondition** out) override {
    return *out = new Condition, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContentViewCondition(uia::ICondition**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCacheRequest(uia::ICacheRequest** out) override { return *out = new CacheRequest, S_OK; }
  HRESULT STDMETHODCALLTYPE CreateTrueCondition(uia::ICondition** out) override { return *out = new Condition, S_OK; }
  void STDMETHODCALLTYPE unused22() override {} void STDMETHODCALLTYPE unused23() override {}
  void STDMETHODCALLTYPE unused24() override {} void STDMETHODCALLTYPE unused25() override {}
  void STDMETHODCALLTYPE unused26() override {} void STDMETHODCALLTYPE unused27() override {}
  void STDMETHODCALLTYPE unused28() override {} void STDMETHODCALLTYPE unused29() override {}
  void STDMETHODCALLTYPE unused30() override {} void STDMETHODCALLTYPE unused31() override {}
  void STDMETHODCALLTYPE unused32() override {} void STDMETHODCALLTYPE unused33() override {}
  void STDMETHODCALLTYPE unused34() override {} void STDMETHODCALLTYPE unused35() override {}
  void STDMETHODCALLTYPE unused36() override {} void STDMETHODCALLTYPE unused37() override {}
  void STDMETHODCALLTYPE unused38() override {} void STDMETHODCALLTYPE unused39() override {}
  void STDMETHODCALLTYPE unused40() override {} void STDMETHODCALLTYPE unused41() override {}
  void STDMETHODCALLTYPE unused42() override {} void STDMETHODCALLTYPE unused43() override {}
  void STDMETHODCALLTYPE unused44() override {} void STDMETHODCALLTYPE unused45() override {}
  void STDMETHODCALLTYPE unused46() override {} void STDMETHODCALLTYPE unused47() override {}
  void STDMETHODCALLTYPE unused48() override {} void STDMETHODCALLTYPE unused49() override {}
  void STDMETHODCALLTYPE unused50() override {} void STDMETHODCALLTYPE unused51() override {}
  void STDMETHODCALLTYPE unused52() override {} void STDMETHODCALLTYPE unused53() override {}
  void STDMETHODCALLTYPE unused54() override {} void STDMETHODCALLTYPE unused55() override {}
  void STDMETHODCALLTYPE unused56() override {} void STDMETHODCALLTYPE unused57() override {}
  HRESULT STDMETHODCALLTYPE get_AutoSetFocus(BOOL* out) override { return *out = desktop.autoSetFocus, S_OK; }
  HRESULT STDMETHODCALLTYPE put_AutoSetFocus(BOOL value) override { return desktop.autoSetFocus = value, S_OK; }
  HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(DWORD* out) override { return *out = desktop.connectionTimeout, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD value) override {
    if (desktop.timeoutsFail) return E_FAIL;
    return desktop.connectionTimeout = value, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TransactionTimeout(DWORD* out) override { return *out = desktop.transactionTimeout, S_OK; }
  HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD value) override {
    if (desktop.timeoutsFail) return E_FAIL;
    return desktop.transactionTimeout = value, S_OK;
  }
};

bool readNode(const nlohmann::json& in, Node& node, std::string& error) {
  if (!in.is_object()) return error = "an element is not an object", false;
  const std::string type = in.value("type", "pane");
  const auto controlType = kControlTypes.find(type);
  if (controlType == kControlTypes.end()) return error = "unknown element type " + type, false;
  node.controlType = controlType->second;
  node.index = ++desktop.nodes;
  node.pid = GetCurrentProcessId();
  node.name = utf16(in.value("name", ""));
  node.help = utf16(in.value("help", ""));
  node.description = utf16(in.value("description", ""));
  node.localizedType = utf16(in.value("localizedType", type));
  node.className = utf16(in.value("className", ""));
  node.password = in.value("password", false);
  node.valuePattern = in.contains("value");
  node.value = utf16(in.value("value", ""));
  node.readOnly = in.value("readOnly", false);
  node.enabled = in.value("enabled", true);
  node.hangs = in.value("hangs", false);
  node.answersAfterMilliseconds = in.value("answersAfterMilliseconds", 0);
  node.selfNested = in.value("selfNested", false);
  node.buildMilliseconds = in.value("buildsAfterMilliseconds", -1);
  node.headingLevel = in.value("headingLevel", 0);
  const auto landmark = kLandmarks.find(in.value("landmark", ""));
  node.landmark = landmark == kLandmarks.end() ? 0 : landmark->second;
  node.id = in.value("id", "");
  node.labeledBy = in.value("labeledBy", "");
  const auto bounds = in.value("bounds", std::vector<double>{});
  if (bounds.size() != 4) return error = "an element's bounds are not [x, y, width, height]", false;
  std::copy(bounds.begin(), bounds.end(), node.bounds);
  if (!node.id.empty()) desktop.byId[node.id] = &node;
  for (const auto& child : in.value("children", nlohmann::json::array())) {
    node.children.push_back(std::make_unique<Node>());
    node.children.back()->parent = &node;
    if (!readNode(child, *node.children.back(), error)) return false;
  }
  return true;
}

void setPid(Node& node, DWORD pid) {
  node.pid = pid;
  for (auto& child : node.children) setPid(*child, pid);
}

}  // namespace

bool load(const nlohmann::json& in, std::string& error) {
  const auto windows = in.value("windows", nlohmann::json::array());
  if (!windows.is_array() || windows.empty()) return error = "no windows", false;
  desktop.controlViewWalkerFails = in.value("controlViewWalkerFails", false);
  desktop.timeoutsFail = in.value("timeoutsFail", false);
  desktop.root.controlType = uia::control::kPane;
  desktop.root.hwnd = GetDesktopWindow();
  desktop.root.name = L"Desktop";
  desktop.root.pid = GetCurrentProcessId();
  // The back window is made first: each new window goes in front.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    desktop.root.children.push_back(std::make_unique<Node>());
    Node& root = *desktop.root.children.back();
    root.parent = &desktop.root;
    if (!readNode(*it, root, error)) return false;
    const int alpha = int(std::lround(std::clamp(it->value("alpha", 1.0), 0.0, 1.0) * 255));
    const std::string process = it->value("process", "");
    if (process.empty()) {
      root.hwnd = showWindow(root.name, root.bounds, alpha);
    } else {
      DWORD pid = 0;
      root.hwnd = showWindowElsewhere(process, root.name, root.bounds, alpha, pid);
      setPid(root, pid);
    }
    if (!root.hwnd) return error = "cannot create a window (wine needs its null graphics driver)", false;
    desktop.windows[root.hwnd] = &root;
  }
  return true;
}

uia::IAutomation* create() { return new Automation; }

int passwordValueReads() { return desktop.passwordReads; }

}  // namespace hitname::fake_uia
