// The accessibility side of the boundary on Linux, over AT-SPI2 (libatspi).
//
// AT-SPI's objects are presented in the vocabulary the core reads: roles
// become the AX role constants of the table in docs/linux.md, names and
// descriptions become AXTitle and AXDescription, and so on. Every call on
// the accessibility bus is one blocking D-Bus round trip bounded by the
// element's messaging timeout; libatspi is not thread-safe, so one lock
// serialises every call into it (the SIGTERM sweep runs on another thread).
#include <atspi/atspi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>
#include <thread>

#include "access/platform.h"
#include "atspi_calls.h"
#include "atspi_locate.h"
#include "linux.h"
#include "pages/engine_files.h"

namespace hitname {


struct OpaqueElement {
  enum class Kind { systemWide, application, element };
  std::atomic<int> references{1};
  Kind kind = Kind::element;
  Pid pid = 0;                            // Kind::application
  AtspiAccessible* accessible = nullptr;  // Kind::element: owned reference
  int timeoutMilliseconds = 500;
  // Kind::element, for the hit element and its window: the coordinates its
  // application answers in, and the title of the X11 window the hit test
  // chose, for windows whose accessible object has no title of its own.
  linux_backend::Space space;
  std::string windowTitle;
};

// The helpers every file of the backend shares (atspi_calls.h) and the
// rest of this file's own.
namespace linux_backend {

using Kind = OpaqueElement::Kind;

// Bounds of the walks this backend makes by itself.
constexpr int kMaxWindowClimb = 64;       // parents up to the window
constexpr int kMaxApplications = 1024;    // children of the desktop looked at
constexpr int kMaxTextCharacters = 65536; // longest AXValue read
// A pid without an accessible application is looked for again only after
// this long, so that pointing at a window of a program without
// accessibility costs one desktop listing per second, not one per request.
constexpr auto kMissingApplicationRetry = std::chrono::milliseconds(1000);
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

std::mutex atspiLock;
bool initialised = false;
std::atomic<std::uint64_t> busCalls{0};

// Pid of each application connection seen (by unique bus name): a
// connection keeps its pid for its whole life.
std::map<std::string, Pid> pidOfConnection;
// The application object of each pid, one reference held.
std::map<Pid, AtspiAccessible*> applicationOfPid;
// An application's name, asked once per connection: it is asked for on
// every request (the reply's `app`) and does not change.
std::map<std::string, std::string> nameOfConnection;
std::map<Pid, std::chrono::steady_clock::time_point> missingSince;
// Connections whose first point query has been made.
std::set<std::string> answeredBefore;
constexpr auto kFirstRequestWait = std::chrono::milliseconds(200);
constexpr int kFirstRequestLooks = 8;

// Counts one round trip and applies the element's timeout, with no
// start-up grace period for young applications. libdbus gives up on a
// blocking call only after waiting its timeout twice (it polls once for
// the timeout and once more before it declares the call timed out:
// measured 1.0 s for 500 ms against a stopped process), so it is handed
// half, and the whole wait is the element's timeout.
void trip(int timeoutMilliseconds) {
  ++busCalls;
  atspi_set_timeout(std::max(timeoutMilliseconds / 2, 1), 0);
}



void silence(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Drains what the bus delivered meanwhile (events libatspi subscribes to),
// so that nothing piles up in a long-lived helper.
void drainEvents() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

bool ensureBus() {
  if (initialised) return true;
  // Asking for the bus first costs nothing when there is none, and unlike
  // atspi_init it can be retried until a bus appears.
  g_log_set_default_handler(silence, nullptr);
  if (!atspi_get_a11y_bus()) return false;
  atspi_init();
  atspi_set_timeout(250, 0);
  initialised = true;
  return true;
}

std::string connectionOf(AtspiAccessible* accessible) {
  const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
  if (!object->app || !object->app->bus_name) return {};
  return object->app->bus_name;
}

bool isApplicationObject(AtspiAccessible* accessible) {
  const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
  return object->path && std::strcmp(object->path, kRootPath) == 0;
}

std::optional<Pid> pidOf(AtspiAccessible* accessible, int timeout) {
  const std::string connection = connectionOf(accessible);
  if (auto known = pidOfConnection.find(connection); known != pidOfConnection.end())
    return known->second;
  trip(timeout);
  ErrorSlot error;
  const guint pid = atspi_accessible_get_process_id(accessible, &error);
  if (error || pid == 0 || pid > 0x7fffffffu) return std::nullopt;
  pidOfConnection[connection] = static_cast<Pid>(pid);
  return static_cast<Pid>(pid);
}

void forgetApplication(Pid pid) {
  if (auto found = applicationOfPid.find(pid); found != applicationOfPid.end()) {
    g_object_unref(found->second);
    applicationOfPid.erase(found);
  }
}

// The application object of a pid: from the cache, else by listing the
// desktop's applications (remembering every one met on the way).
AtspiAccessible* findApplication(Pid pid, int timeout) {
  if (auto found = applicationOfPid.find(pid); found != applicationOfPid.end()) return found->second;
  if (auto missing = missingSince.find(pid); missing != missingSince.end()) {
    if (std::chrono::steady_clock::now() - missing->second < kMissingApplicationRetry) return nullptr;
    missingSince.erase(missing);
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return nullptr;
  trip(timeout);
  ErrorSlot countError;
  const int count = std::min(atspi_accessible_get_child_count(desktop, &countError), kMaxApplications);
  AtspiAccessible* result = nullptr;
  for (int i = 0; !countError && i < count && !result; ++i) {
    trip(timeout);
    ErrorSlot error;
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
    if (!application) continue;
    const std::optional<Pid> applicationPid = pidOf(application, timeout);
    if (applicationPid && !applicationOfPid.count(*applicationPid)) {
      applicationOfPid[*applicationPid] = application;
      if (*applicationPid == pid) result = application;
    } else {
      g_object_unref(application);
    }
  }
  g_object_unref(desktop);
  if (!result) missingSince[pid] = std::chrono::steady_clock::now();
  return result;
}

OpaqueElement* wrap(AtspiAccessible* accessible, int timeout) {
  auto* element = new OpaqueElement;
  element->kind = Kind::element;
  element->accessible = accessible;
  element->timeoutMilliseconds = timeout;
  return element;
}

// What one request has learnt about an object already: the description
// asks for the same role and parent many times over (role word, editable
// test, name walk, context walk, in-page test). Kept on the object itself
// and forgotten when the next request starts.
struct Memo {
  std::uint64_t generation = 0;
  std::optional<AtspiRole> role;
  bool parentKnown = false;
  AtspiAccessible* parent = nullptr;  // one reference, or none
};
std::uint64_t generation = 1;
GQuark memoQuark = 0;

void forgetParent(Memo* memo) {
  if (memo->parent) g_object_unref(memo->parent);
  memo->parent = nullptr;
  memo->parentKnown = false;
}

void destroyMemo(gpointer data) {
  auto* memo = static_cast<Memo*>(data);
  forgetParent(memo);
  delete memo;
}

Memo& memoOf(AtspiAccessible* accessible) {
  if (!memoQuark) memoQuark = g_quark_from_static_string("hitname-memo");
  auto* memo = static_cast<Memo*>(g_object_get_qdata(G_OBJECT(accessible), memoQuark));
  if (!memo) {
    memo = new Memo;
    g_object_set_qdata_full(G_OBJECT(accessible), memoQuark, memo, destroyMemo);
  }
  if (memo->generation != generation) {
    memo->generation = generation;
    memo->role.reset();
    forgetParent(memo);
  }
  return *memo;
}

// Connections that let a call run into its timeout during this request.
// Every further call to them in the same request would wait as long again,
// so they are answered at once with a failure until the next request.
std::map<std::string, std::uint64_t> frozenInGeneration;

bool isFrozen(AtspiAccessible* accessible) {
  const auto found = frozenInGeneration.find(connectionOf(accessible));
  return found != frozenInGeneration.end() && found->second == generation;
}


void Watch::failed() {
  const auto waited = std::chrono::steady_clock::now() - start_;
  if (waited >= std::chrono::milliseconds(timeout_ * 4 / 5)) frozenInGeneration[connectionOf(accessible_)] = generation;
}

AtspiRole roleOf(AtspiAccessible* accessible, int timeout) {
  Memo& memo = memoOf(accessible);
  if (memo.role) return *memo.role;
  trip(timeout);
  ErrorSlot error;
  const AtspiRole role = atspi_accessible_get_role(accessible, &error);
  if (error) return ATSPI_ROLE_INVALID;  // not remembered: a later try may succeed
  memo.role = role;
  return role;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state, int timeout) {
  trip(timeout);
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  if (!states) return false;
  const bool result = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return result;
}

std::optional<std::string> objectAttribute(AtspiAccessible* accessible, const char* key, int timeout) {
  trip(timeout);
  ErrorSlot error;
  GHashTable* attributes = atspi_accessible_get_attributes(accessible, &error);
  if (!attributes) return std::nullopt;
  std::optional<std::string> result;
  if (const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, key)))
    result = value;
  g_hash_table_unref(attributes);
  return result;
}

AtspiAccessible* parentOf(AtspiAccessible* accessible, int timeout) {
  Memo& memo = memoOf(accessible);
  if (!memo.parentKnown) {
    trip(timeout);
    ErrorSlot error;
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible, &error);
    if (error) {
      if (parent) g_object_unref(parent);
      return nullptr;
    }
    if (parent == accessible) {
      // An object that is its own parent would keep itself alive through
      // its memo; it has no parent worth climbing to.
      g_object_unref(parent);
      parent = nullptr;
    }
    memo.parent = parent;
    memo.parentKnown = true;
  }
  return memo.parent ? static_cast<AtspiAccessible*>(g_object_ref(memo.parent)) : nullptr;
}

// A dialog or alert that is a top-level window of its application (rather
// than a dialog inside a web page).
bool isTopLevel(AtspiAccessible* accessible, int timeout) {
  AtspiAccessible* parent = parentOf(accessible, timeout);
  if (!parent) return false;
  const bool top = isApplicationObject(parent);
  g_object_unref(parent);
  return top;
}

struct Roles {
  const char* role = nullptr;     // AXRole, null when unmapped
  const char* subrole = nullptr;  // AXSubrole
};

bool isTextEntryRole(AtspiRole role) {
  return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_TEXT ||
         role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_COMBO_BOX;
}

bool isEditableNow(AtspiStateSet* states) {
  return states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE) &&
         !atspi_state_set_contains(states, ATSPI_STATE_READ_ONLY);
}

// The text a person types into a combo box or spin button. Toolkits keep
// it in one of two places: the control itself is editable (GTK) or it
// holds an editable text child and reports no editable state of its own
// (Qt, GTK 3's combo box with an entry). Returns the object that holds the
// typed text (one reference), or nothing when the control takes no typing.
constexpr int kMaxEditorChildren = 8;
AtspiAccessible* typedTextHolder(AtspiAccessible* control, int timeout) {
  trip(timeout);
  AtspiStateSet* states = atspi_accessible_get_state_set(control);
  const bool editable = isEditableNow(states);
  if (states) g_object_unref(states);
  if (editable) return static_cast<AtspiAccessible*>(g_object_ref(control));
  trip(timeout);
  ErrorSlot countError;
  const int count = std::min(atspi_accessible_get_child_count(control, &countError), kMaxEditorChildren);
  for (int i = 0; !countError && i < count; ++i) {
    trip(timeout);
    ErrorSlot error;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(control, i, &error);
    if (!child) continue;
    const AtspiRole role = roleOf(child, timeout);
    if (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT) {
      trip(timeout);
      AtspiStateSet* childStates = atspi_accessible_get_state_set(child);
      const bool typed = isEditableNow(childStates);
      if (childStates) g_object_unref(childStates);
      if (typed) return child;
    }
    g_object_unref(child);
  }
  return nullptr;
}

bool takesTyping(AtspiAccessible* control, int timeout) {
  AtspiAccessible* holder = typedTextHolder(control, timeout);
  if (!holder) return false;
  g_object_unref(holder);
  return true;
}

// The AX role (and subrole) of an AT-SPI object; docs/linux.md has the
// table. Only the few roles whose mapping depends on state, attributes or
// position ask the bus for more than the role.
Roles rolesOf(AtspiAccessible* accessible, AtspiRole role, int timeout) {
  switch (role) {
    case ATSPI_ROLE_APPLICATION: return {"AXApplication"};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW: return {"AXWindow"};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      if (isTopLevel(accessible, timeout)) return {"AXWindow", "AXDialog"};
      return {"AXGroup", "AXApplicationDialog"};
    case ATSPI_ROLE_ALERT:
      if (isTopLevel(accessible, timeout)) return {"AXWindow", "AXDialog"};
      return {"AXGroup", "AXApplicationAlertDialog"};
    case ATSPI_ROLE_PUSH_BUTTON: return {"AXButton"};
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return {"AXMenuButton"};
    case ATSPI_ROLE_TOGGLE_BUTTON: return {"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_LINK: return {"AXLink"};
    case ATSPI_ROLE_CHECK_BOX: return {"AXCheckBox"};
    case ATSPI_ROLE_RADIO_BUTTON: return {"AXRadioButton"};
    // A combo box or spin button that takes typing is a field, named by its
    // label and never by what was typed into it.
    case ATSPI_ROLE_COMBO_BOX:
      if (takesTyping(accessible, timeout)) return {"AXComboBox"};
      return {"AXPopUpButton"};
    case ATSPI_ROLE_PASSWORD_TEXT: return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT: {
      if (hasState(accessible, ATSPI_STATE_MULTI_LINE, timeout)) return {"AXTextArea"};
      const std::optional<std::string> type = objectAttribute(accessible, "text-input-type", timeout);
      if (type == "search") return {"AXTextField", "AXSearchField"};
      if (type == "password") return {"AXTextField", "AXSecureTextField"};
      return {"AXTextField"};
    }
    case ATSPI_ROLE_SPIN_BUTTON:
      if (takesTyping(accessible, timeout)) return {"AXTextField"};
      return {"AXIncrementor"};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ACCELERATOR_LABEL: return {"AXStaticText"};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_DESKTOP_ICON: return {"AXImage"};
    case ATSPI_ROLE_HEADING: return {"AXHeading"};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return {"AXMenuItem"};
    case ATSPI_ROLE_MENU: {
      AtspiAccessible* parent = parentOf(accessible, timeout);
      const bool inBar = parent && roleOf(parent, timeout) == ATSPI_ROLE_MENU_BAR;
      if (parent) g_object_unref(parent);
      return {inBar ? "AXMenuBarItem" : "AXMenu"};
    }
    case ATSPI_ROLE_POPUP_MENU: return {"AXMenu"};
    case ATSPI_ROLE_MENU_BAR: return {"AXMenuBar"};
    case ATSPI_ROLE_SLIDER: return {"AXSlider"};
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER: return {"AXCell"};
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TREE_ITEM: return {"AXRow"};
    case ATSPI_ROLE_PAGE_TAB_LIST: return {"AXTabGroup"};
    case ATSPI_ROLE_PAGE_TAB: return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_TOOL_BAR: return {"AXToolbar"};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST: return {"AXList"};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return {"AXOutline"};
    case ATSPI_ROLE_TABLE: return {"AXTable"};
    case ATSPI_ROLE_LANDMARK: {
      const std::optional<std::string> landmark = objectAttribute(accessible, "xml-roles", timeout);
      if (landmark == "navigation") return {"AXGroup", "AXLandmarkNavigation"};
      if (landmark == "main") return {"AXGroup", "AXLandmarkMain"};
      if (landmark == "region") return {"AXGroup", "AXLandmarkRegion"};
      if (landmark == "search") return {"AXGroup", "AXLandmarkSearch"};
      return {"AXGroup"};
    }
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_HEADER:
    case ATSPI_ROLE_FOOTER:
    case ATSPI_ROLE_INFO_BAR:
    case ATSPI_ROLE_NOTIFICATION: return {"AXGroup"};
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME: return {"AXWebArea"};
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT: return {"AXScrollArea"};
    case ATSPI_ROLE_SCROLL_BAR: return {"AXScrollBar"};
    case ATSPI_ROLE_SPLIT_PANE: return {"AXSplitGroup"};
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR: return {"AXProgressIndicator"};
    case ATSPI_ROLE_SEPARATOR: return {"AXSplitter"};
    default: return {};
  }
}

Value textValue(std::string text) {
  Value value;
  value.kind = Value::Kind::text;
  value.text = std::move(text);
  return value;
}

Value truthValue(bool truth) {
  Value value;
  value.kind = Value::Kind::truth;
  value.truth = truth;
  return value;
}

Value elementValue(OpaqueElement* element) {
  Value value;
  value.kind = Value::Kind::element;
  value.element = Element::adopt(element);
  return value;
}

Code textAttribute(gchar* text, bool failed, Value& value) {
  GString_ owner{text};
  if (failed || !text) return kErrorFailure;
  if (!*text) {
    value = Value{};  // an empty slot
    return kSuccess;
  }
  value = textValue(text);
  return kSuccess;
}

// The web content of a Chromium window exists once the frame has a child
// object: before the switch-on the frame announces one but hands out none.
bool webTreeBuilt(AtspiAccessible* application, int timeout) {
  trip(timeout);
  ErrorSlot error;
  AtspiAccessible* frame = atspi_accessible_get_child_at_index(application, 0, &error);
  if (!frame) return false;
  trip(timeout);
  ErrorSlot childError;
  AtspiAccessible* child = atspi_accessible_get_child_at_index(frame, 0, &childError);
  g_object_unref(frame);
  if (!child) return false;
  g_object_unref(child);
  return true;
}

Code applicationAttribute(OpaqueElement* opaque, std::string_view attribute, Value& value) {
  AtspiAccessible* application = findApplication(opaque->pid, opaque->timeoutMilliseconds);
  if (!application) return kErrorCannotComplete;
  const int timeout = opaque->timeoutMilliseconds;
  if (attribute == "AXRole") {
    value = textValue("AXApplication");
    return kSuccess;
  }
  if (attribute == "AXTitle") {
    trip(timeout);
    ErrorSlot error;
    gchar* name = atspi_accessible_get_name(application, &error);
    return textAttribute(name, static_cast<bool>(error), value);
  }
  if (attribute == "AXManualAccessibility") {
    value = truthValue(webTreeBuilt(application, timeout));
    return kSuccess;
  }
  return kErrorAttributeUnsupported;
}

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
         role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER || role == ATSPI_ROLE_COLOR_CHOOSER ||
         role == ATSPI_ROLE_FONT_CHOOSER;
}

// The window an object lies in: its ancestor whose parent is the
// application, or, where the chain of parents ends below the application
// (LibreOffice's frames have no parent), the frame or window it ends at.
AtspiAccessible* windowOf(AtspiAccessible* accessible, int timeout) {
  if (isApplicationObject(accessible)) return nullptr;
  AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(accessible));
  for (int level = 0; level < kMaxWindowClimb; ++level) {
    AtspiAccessible* parent = parentOf(current, timeout);
    if (!parent) {
      if (memoOf(current).parentKnown && isWindowRole(roleOf(current, timeout))) return current;
      break;
    }
    if (isApplicationObject(parent)) {
      g_object_unref(parent);
      return current;
    }
    g_object_unref(current);
    current = parent;
  }
  g_object_unref(current);
  return nullptr;
}

Code elementAttribute(AtspiAccessible* accessible, int timeout, std::string_view attribute,
                      Value& value) {
  if (attribute == "AXRole" || attribute == "AXSubrole") {
    const AtspiRole role = roleOf(accessible, timeout);
    if (role == ATSPI_ROLE_INVALID) return kErrorFailure;
    const Roles roles = rolesOf(accessible, role, timeout);
    const char* text = attribute == "AXRole" ? roles.role : roles.subrole;
    if (!text) {
      if (attribute == "AXRole") value = textValue("AXUnknown");
      else return kErrorNoValue;
      return kSuccess;
    }
    value = textValue(text);
    return kSuccess;
  }
  if (attribute == "AXTitle") {
    trip(timeout);
    ErrorSlot error;
    gchar* name = atspi_accessible_get_name(accessible, &error);
    return textAttribute(name, static_cast<bool>(error), value);
  }
  if (attribute == "AXDescription") {
    trip(timeout);
    ErrorSlot error;
    gchar* description = atspi_accessible_get_description(accessible, &error);
    return textAttribute(description, static_cast<bool>(error), value);
  }
  if (attribute == "AXRoleDescription") {
    if (std::optional<std::string> custom = objectAttribute(accessible, "roledescription", timeout);
        custom && !custom->empty()) {
      value = textValue(*custom);
      return kSuccess;
    }
    trip(timeout);
    ErrorSlot error;
    gchar* name = atspi_accessible_get_localized_role_name(accessible, &error);
    return textAttribute(name, static_cast<bool>(error), value);
  }
  if (attribute == "AXPlaceholderValue") {
    std::optional<std::string> placeholder = objectAttribute(accessible, "placeholder-text", timeout);
    if (!placeholder) return kErrorNoValue;
    value = placeholder->empty() ? Value{} : textValue(*placeholder);
    return kSuccess;
  }
  if (attribute == "AXValue") {
    const AtspiRole role = roleOf(accessible, timeout);
    if (!isTextEntryRole(role) && role != ATSPI_ROLE_LABEL && role != ATSPI_ROLE_STATIC &&
        role != ATSPI_ROLE_CAPTION)
      return kErrorAttributeUnsupported;
    // A combo box or spin button that keeps its typed text in a child
    // reads it from there, so that a label that merely repeats it is known
    // for what it is.
    AtspiAccessible* holder = nullptr;
    if (role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_SPIN_BUTTON)
      holder = typedTextHolder(accessible, timeout);
    AtspiAccessible* source = holder ? holder : accessible;
    trip(timeout);
    AtspiText* text = atspi_accessible_get_text_iface(source);
    if (holder) g_object_unref(holder);
    if (!text) return kErrorAttributeUnsupported;
    trip(timeout);
    ErrorSlot error;
    gchar* content = atspi_text_get_text(text, 0, kMaxTextCharacters, &error);
    g_object_unref(text);
    return textAttribute(content, static_cast<bool>(error), value);
  }
  if (attribute == "AXParent") {
    // Above an application there is only the desktop, which no caller
    // should climb into.
    if (isApplicationObject(accessible)) return kErrorNoValue;
    AtspiAccessible* parent = parentOf(accessible, timeout);
    if (!parent) return kErrorNoValue;
    value = elementValue(wrap(parent, timeout));
    return kSuccess;
  }
  if (attribute == "AXWindow") {
    AtspiAccessible* window = windowOf(accessible, timeout);
    if (!window) return kErrorNoValue;
    value = elementValue(wrap(window, timeout));
    return kSuccess;
  }
  if (attribute == "AXTitleUIElement") {
    trip(timeout);
    ErrorSlot error;
    GArray* relations = atspi_accessible_get_relation_set(accessible, &error);
    if (!relations) return kErrorNoValue;
    AtspiAccessible* label = nullptr;
    for (guint i = 0; i < relations->len && !label; ++i) {
      AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
      if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY &&
          atspi_relation_get_n_targets(relation) > 0)
        label = atspi_relation_get_target(relation, 0);
    }
    for (guint i = 0; i < relations->len; ++i) g_object_unref(g_array_index(relations, AtspiRelation*, i));
    g_array_free(relations, TRUE);
    if (!label) return kErrorNoValue;
    value = elementValue(wrap(label, timeout));
    return kSuccess;
  }
  return kErrorAttributeUnsupported;
}

int milliseconds(float seconds) {
  if (!(seconds > 0)) return 1;
  return static_cast<int>(std::lround(std::min(seconds, 600.0f) * 1000.0f));
}

std::optional<std::string> firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line) || line.empty()) return std::nullopt;
  return line;
}

std::uint64_t accessibilityCalls() { return busCalls.load(); }

}  // namespace linux_backend

namespace platform {
using namespace linux_backend;
namespace {
Code applicationElementAt(OpaqueElement* opaque, int px, int py, Element& result);
}

void retain(ElementHandle handle) { ++handle->references; }

void release(ElementHandle handle) {
  if (--handle->references > 0) return;
  if (handle->accessible) {
    std::lock_guard lock(atspiLock);
    g_object_unref(handle->accessible);
  }
  delete handle;
}

bool isProcessTrusted() {
  std::lock_guard lock(atspiLock);
  if (!ensureBus()) return false;
  // Asked once per request, before anything else: what the last request
  // learnt about objects is forgotten here.
  ++generation;
  drainEvents();
  DBusConnection* bus = atspi_get_a11y_bus();
  return bus && dbus_connection_get_is_connected(bus);
}

Element createSystemWide() {
  auto* element = new OpaqueElement;
  element->kind = Kind::systemWide;
  return Element::adopt(element);
}

Element createApplication(Pid pid) {
  auto* element = new OpaqueElement;
  element->kind = Kind::application;
  element->pid = pid;
  return Element::adopt(element);
}

Code setMessagingTimeout(const Element& element, float seconds) {
  if (!element) return kErrorIllegalArgument;
  element.get()->timeoutMilliseconds = milliseconds(seconds);
  return kSuccess;
}

Code copyElementAtPosition(const Element& element, float x, float y, Element& found) {
  if (!element || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f)
    return kErrorIllegalArgument;
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  OpaqueElement* opaque = element.get();
  const int timeout = opaque->timeoutMilliseconds;

  if (opaque->kind == Kind::systemWide) {
    // The whole screen: the owner of the frontmost window at the point.
    std::optional<Plist> windows = linux_backend::x11WindowList(true, true);
    if (!windows) return kErrorCannotComplete;
    for (const Plist& window : windows->array) {
      const Plist* bounds = window.find("kCGWindowBounds");
      const Plist* owner = window.find("kCGWindowOwnerPID");
      std::optional<Rect> rect = bounds ? rectFromDictionary(*bounds) : std::nullopt;
      if (!rect || !owner || owner->kind != Plist::Kind::integer) continue;
      if (x < rect->x || y < rect->y || x >= rect->x + rect->width || y >= rect->y + rect->height)
        continue;
      Element application = createApplication(static_cast<Pid>(owner->integer));
      application.get()->timeoutMilliseconds = timeout;
      return copyElementAtPosition(application, x, y, found);
    }
    return kErrorNoValue;
  }

  // The old content of `found` is given back only after the lock is
  // released: releasing an element takes the lock too.
  Element result;
  const Code code = [&] {
    std::lock_guard lock(atspiLock);
    if (!ensureBus()) return kErrorCannotComplete;
    if (opaque->kind == Kind::element) {
      if (isFrozen(opaque->accessible)) return kErrorCannotComplete;
      AtspiAccessible* hit = descend(opaque->accessible, opaque->space, px, py, timeout);
      result = Element::adopt(wrap(presentedBy(hit, timeout), timeout));
      result.get()->space = opaque->space;
      result.get()->windowTitle = opaque->windowTitle;
      return kSuccess;
    }
    return applicationElementAt(opaque, px, py, result);
  }();
  if (code == kSuccess) found = std::move(result);
  return code;
}

namespace {
bool isChromiumProcess(Pid pid) {
  std::error_code error;
  const std::filesystem::path executable =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && executable.is_absolute() && hasChromiumEngineFiles(executable.parent_path().string());
}

// Roles at which a descent into an application that has not built its
// tree yet stops.
bool isUnbuiltLanding(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DOCUMENT_WEB ||
         role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_INVALID;
}

Code applicationElementAt(OpaqueElement* opaque, int px, int py, Element& result) {
  const int timeout = opaque->timeoutMilliseconds;
  const std::optional<linux_backend::X11Window> window = linux_backend::frontmostWindowOf(opaque->pid, px, py);
  for (int attempt = 0; attempt < 2; ++attempt) {
    AtspiAccessible* application = findApplication(opaque->pid, timeout);
    if (!application || isFrozen(application)) return kErrorCannotComplete;
    Watch watch(application, timeout);
    FrameChoice choice = frameAt(application, window, px, py, timeout);
    if (!choice.frame) {
      // An application that does not answer costs one timeout, not more.
      watch.failed();
      if (isFrozen(application)) return kErrorCannotComplete;
      // A cached application that no longer answers is looked up afresh
      // once: the pid may belong to a new connection now.
      trip(timeout);
      ErrorSlot error;
      atspi_accessible_get_child_count(application, &error);
      if (!error || attempt > 0) return kErrorNoValue;
      forgetApplication(opaque->pid);
      missingSince.erase(opaque->pid);
      continue;
    }
    AtspiAccessible* start = choice.frame;
    if (window && window->overrideRedirect && !choice.space.windowRelative && choice.extents &&
        !matchesWindow(*choice.extents, window->rect)) {
      if (AtspiAccessible* popup = popupFor(choice.frame, *window, timeout)) {
        g_object_unref(choice.frame);
        start = popup;
      }
    }
    AtspiAccessible* deepest = descend(start, choice.space, px, py, timeout);
    // The first request into an application may find its tree not built
    // yet (Gecko builds it when a client first asks): while the descent
    // ends at the window or its document, look again after a short wait, at
    // most kFirstRequestLooks times, once per application.
    // Chromium builds its tree only when switched on, which the hit test
    // does after this lookup, and waits for itself.
    const std::string connection = connectionOf(application);
    if (!answeredBefore.count(connection)) {
      answeredBefore.insert(connection);
      const bool unbuilt = isUnbuiltLanding(roleOf(deepest, timeout)) && !isChromiumProcess(opaque->pid);
      for (int look = 0; unbuilt && look < kFirstRequestLooks && isUnbuiltLanding(roleOf(deepest, timeout)) &&
                         !isFrozen(application);
           ++look) {
        std::this_thread::sleep_for(kFirstRequestWait);
        drainEvents();
        ++generation;  // what was learnt before the wait may be stale
        g_object_unref(deepest);
        deepest = descend(start, choice.space, px, py, timeout);
      }
    }
    g_object_unref(start);
    result = Element::adopt(wrap(presentedBy(deepest, timeout), timeout));
    result.get()->space = choice.space;
    if (window) result.get()->windowTitle = window->title;
    return kSuccess;
  }
  return kErrorNoValue;
}
}  // namespace

Code copyAttributeValue(const Element& element, std::string_view attribute, Value& value) {
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind == Kind::systemWide) return kErrorAttributeUnsupported;
  // As above: the old value is given back outside the lock.
  Value result;
  const Code code = [&] {
    std::lock_guard lock(atspiLock);
    if (!ensureBus()) return kErrorCannotComplete;
    if (opaque->kind == Kind::application) return applicationAttribute(opaque, attribute, result);
    if (isFrozen(opaque->accessible)) return kErrorCannotComplete;
    Watch watch(opaque->accessible, opaque->timeoutMilliseconds);
    const Code read = elementAttribute(opaque->accessible, opaque->timeoutMilliseconds, attribute, result);
    if (read != kSuccess) watch.failed();
    if (opaque->windowTitle.empty()) return read;
    if (attribute == "AXWindow" && read == kSuccess && result.kind == Value::Kind::element) {
      result.element.get()->space = opaque->space;
      result.element.get()->windowTitle = opaque->windowTitle;
    }
    // A window without a title of its own (a GTK header bar, LibreOffice)
    // has the one the window manager shows in its title bar.
    const bool untitled = read != kSuccess || result.kind == Value::Kind::empty ||
                          (result.kind == Value::Kind::text && result.text.empty());
    if (attribute == "AXTitle" && untitled && !isFrozen(opaque->accessible) &&
        isWindowRole(roleOf(opaque->accessible, opaque->timeoutMilliseconds))) {
      GString_ valid{g_utf8_make_valid(opaque->windowTitle.c_str(),
                                       static_cast<gssize>(opaque->windowTitle.size()))};
      result = textValue(valid.text);
      return kSuccess;
    }
    return read;
  }();
  if (code == kSuccess) value = std::move(result);
  return code;
}

Code isAttributeSettable(const Element& element, std::string_view attribute, bool& settable) {
  settable = false;
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind != Kind::element) return kSuccess;
  if (attribute != "AXValue") return kSuccess;
  std::lock_guard lock(atspiLock);
  if (!ensureBus()) return kErrorCannotComplete;
  const int timeout = opaque->timeoutMilliseconds;
  if (isFrozen(opaque->accessible)) return kErrorCannotComplete;
  Watch watch(opaque->accessible, timeout);
  const AtspiRole role = roleOf(opaque->accessible, timeout);
  if (role == ATSPI_ROLE_INVALID) {
    watch.failed();
    return kErrorFailure;
  }
  if (!isTextEntryRole(role)) return kSuccess;
  if (role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_SPIN_BUTTON) {
    settable = takesTyping(opaque->accessible, timeout);
    return kSuccess;
  }
  trip(timeout);
  AtspiStateSet* states = atspi_accessible_get_state_set(opaque->accessible);
  if (!states) return kErrorFailure;
  settable = isEditableNow(states);
  g_object_unref(states);
  return kSuccess;
}

Code setAttributeValue(const Element& element, std::string_view attribute, bool value) {
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind != Kind::application || attribute != "AXManualAccessibility")
    return kErrorAttributeUnsupported;
  // Chromium offers no way to switch its web content off again over
  // AT-SPI; it stays on until the application quits.
  if (!value) return kErrorAttributeUnsupported;
  std::lock_guard lock(atspiLock);
  if (!ensureBus()) return kErrorCannotComplete;
  AtspiAccessible* application = findApplication(opaque->pid, opaque->timeoutMilliseconds);
  if (!application) return kErrorCannotComplete;
  // Reading the application object's attributes is what Chromium takes as
  // an assistive technology asking: it builds its tree in response.
  trip(opaque->timeoutMilliseconds);
  ErrorSlot error;
  GHashTable* attributes = atspi_accessible_get_attributes(application, &error);
  if (attributes) g_hash_table_unref(attributes);
  return error || !attributes ? kErrorCannotComplete : kSuccess;
}

// AT-SPI has no batched read yet: refused before anything crosses the bus,
// so the core reads one attribute at a time, as it would without batching.
Code copyMultipleAttributeValues(const Element& element, std::span<const std::string_view>, std::uint32_t,
                                 std::vector<AttributeResult>&) {
  return element ? kErrorNotImplemented : kErrorIllegalArgument;
}

namespace {

// An accessible object is named by its connection on the bus and its path.
std::string objectPath(AtspiAccessible* accessible) {
  const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
  return object && object->path ? object->path : "";
}

}  // namespace

bool sameElement(const Element& a, const Element& b) {
  if (!a || !b) return !a && !b;
  const OpaqueElement* x = a.get();
  const OpaqueElement* y = b.get();
  if (x == y) return true;
  if (x->kind != y->kind) return false;
  if (x->kind == Kind::systemWide) return true;
  if (x->kind == Kind::application) return x->pid == y->pid;
  std::lock_guard lock(atspiLock);
  return connectionOf(x->accessible) == connectionOf(y->accessible) &&
         objectPath(x->accessible) == objectPath(y->accessible);
}

std::size_t elementHash(const Element& element) {
  if (!element) return 0;
  const OpaqueElement* opaque = element.get();
  if (opaque->kind != Kind::element) return std::hash<Pid>{}(opaque->pid) ^ static_cast<std::size_t>(opaque->kind);
  std::lock_guard lock(atspiLock);
  return std::hash<std::string>{}(connectionOf(opaque->accessible) + '\n' + objectPath(opaque->accessible));
}

Code getPid(const Element& element, Pid& pid) {
  if (!element) return kErrorIllegalArgument;
  OpaqueElement* opaque = element.get();
  if (opaque->kind == Kind::application) {
    pid = opaque->pid;
    return kSuccess;
  }
  if (opaque->kind != Kind::element) return kErrorIllegalArgument;
  std::lock_guard lock(atspiLock);
  std::optional<Pid> owner = pidOf(opaque->accessible, opaque->timeoutMilliseconds);
  if (!owner) return kErrorCannotComplete;
  pid = *owner;
  return kSuccess;
}

std::optional<Plist> copyWindowList(std::uint32_t options, std::int64_t) {
  return linux_backend::x11WindowList((options & 1u) != 0, (options & 16u) != 0);
}

std::optional<Rect> rectFromDictionary(const Plist& bounds) {
  if (bounds.kind != Plist::Kind::dictionary) return std::nullopt;
  double numbers[4];
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const Plist* entry = bounds.find(keys[i]);
    if (!entry) return std::nullopt;
    if (entry->kind == Plist::Kind::integer) numbers[i] = static_cast<double>(entry->integer);
    else if (entry->kind == Plist::Kind::real) numbers[i] = entry->real;
    else return std::nullopt;
    if (!std::isfinite(numbers[i])) return std::nullopt;
  }
  return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<RunningApplication> runningApplication(Pid pid) {
  if (pid <= 0) return std::nullopt;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink(proc + "/exe", error);
  if (error && !std::filesystem::exists(proc, error)) return std::nullopt;

  RunningApplication application;
  if (!executable.empty() && executable.is_absolute())
    application.bundlePath = executable.parent_path().string();
  // The name docks and window lists show, from the desktop entry; else the
  // accessible application's name; else the process's name.
  application.localizedName = linux_backend::desktopEntryName(pid);
  if (!application.localizedName) {
    std::lock_guard lock(atspiLock);
    if (ensureBus()) {
      AtspiAccessible* accessible = findApplication(pid, 500);
      const std::string connection = accessible ? connectionOf(accessible) : std::string();
      if (auto known = nameOfConnection.find(connection); accessible && known != nameOfConnection.end()) {
        application.localizedName = known->second;
      } else if (accessible && !isFrozen(accessible)) {
        Watch watch(accessible, 500);
        trip(500);
        ErrorSlot nameError;
        GString_ name{atspi_accessible_get_name(accessible, &nameError)};
        if (!nameError && name.text && *name.text) {
          application.localizedName = name.text;
          nameOfConnection[connection] = name.text;
        }
        if (nameError) watch.failed();
      }
    }
  }
  if (!application.localizedName) application.localizedName = firstLine(proc + "/comm");
  return application;
}

void sleepMicroseconds(std::uint32_t microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace platform
}  // namespace hitname
