// Reading an element's attributes over AT-SPI; atspi_element.h.
//
// AT-SPI's objects are presented in the vocabulary the core reads: roles
// become the AX role constants of the table in docs/linux.md
// (atspi_roles.h), names and descriptions become AXTitle and
// AXDescription, and so on, each from the facts a request keeps
// (atspi_objects.h).
#include <map>
#include <unordered_map>
#include <optional>
#include <string>

#include "bus/atspi_answers.h"
#include "cache/atspi_applications.h"
#include "boundary/atspi_element.h"
#include "boundary/atspi_role_facts.h"
#include "cache/atspi_texts.h"
// AT-SPI's role names; the header needs GLib, libdbus and the constants first.
#include <dbus/dbus.h>
#include <atspi/atspi-misc.h>

namespace hitname::linux_backend {

std::mutex busLock;

namespace {

constexpr int kMaxWindowClimb = 64;        // parents up to the window

}  // namespace

OpaqueElement* wrap(const ObjectRef& object, int timeout) {
  auto* element = new OpaqueElement;
  element->kind = Kind::element;
  element->object = object;
  element->timeoutMilliseconds = timeout;
  return element;
}

namespace {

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

// A text an application answered: an empty one is an empty slot.
Code textAttribute(const std::optional<std::string>& text, Value& value) {
  if (!text) return kErrorFailure;
  value = text->empty() ? Value{} : textValue(*text);
  return kSuccess;
}

}  // namespace

Code applicationAttribute(OpaqueElement* opaque, std::string_view attribute, Value& value) {
  const int timeout = opaque->timeoutMilliseconds;
  const ObjectRef application = findApplication(opaque->pid, timeout);
  if (!application || isUnanswering(application)) return kErrorCannotComplete;
  if (attribute == "AXRole") {
    value = textValue("AXApplication");
    return kSuccess;
  }
  if (attribute == "AXTitle") return textAttribute(factsOf(application, timeout).name, value);
  if (attribute == "AXManualAccessibility") {
    value = truthValue(webTreeBuilt(application, timeout));
    return kSuccess;
  }
  return kErrorAttributeUnsupported;
}

namespace {

// The window an object lies in: its ancestor whose parent is the
// application, or, where the chain of parents ends below the application
// (LibreOffice's frames have no parent), the frame or window it ends at.
ObjectRef windowOf(const ObjectRef& object, int timeout) {
  if (isApplicationObject(object)) return {};
  ObjectRef current = object;
  for (int level = 0; level < kMaxWindowClimb; ++level) {
    const Facts& facts = factsOf(current, timeout);
    if (!facts.parent) {
      if (facts.parentKnown && facts.exists && isWindowRole(facts.role)) return current;
      return {};
    }
    if (isApplicationObject(facts.parent)) return current;
    current = facts.parent;
  }
  return {};
}

// The title element whose text may come along with the field's: a label
// its facts (kept from earlier requests) show as one.
ObjectRef labelAhead(const ObjectRef& field) {
  const Facts& facts = knownFacts(field);
  if (!facts.wasAsked(kRelations) || !facts.labelledBy || facts.labelledBy == field) return {};
  const Facts& label = knownFacts(facts.labelledBy);
  if (!label.exists || (label.role != ATSPI_ROLE_LABEL && label.role != ATSPI_ROLE_STATIC)) return {};
  return facts.labelledBy;
}

// The text of an object's Text interface, up to kMaxTextCharacters.
Code textOf(const ObjectRef& object, int timeout, Value& value) {
  TextRead read;
  if (std::optional<TextRead> ahead = takeTextRead(object)) {
    read = std::move(*ahead);
  } else {
    Batch batch;
    const std::size_t own = queueText(batch, object, timeout);
    const ObjectRef label = labelAhead(object);
    const std::size_t labels = label ? queueText(batch, label, timeout) : own;
    batch.wait();
    read = textFrom(batch[own]);
    if (label) takeTextAhead(batch, labels, label);
  }
  if (read.code != kSuccess) return read.code;
  return textAttribute(std::move(read.text), value);
}

// Whether a field has no name of its own, or one that only repeats what was
// typed into it (Qt names an editable combo box by its text).
bool lacksOwnName(const ObjectRef& object, const Facts& facts, int timeout) {
  if (!facts.name || facts.name->empty()) return true;
  if (facts.role != ATSPI_ROLE_COMBO_BOX && facts.role != ATSPI_ROLE_SPIN_BUTTON) return false;
  const ObjectRef holder = typedTextHolder(object, timeout);
  Value typed;
  if (!holder || textOf(holder, timeout, typed) != kSuccess) return false;
  return typed.kind == Value::Kind::text && typed.text == *facts.name;
}

// AXRole or AXSubrole, from the role table (atspi_roles.h).
Code roleAttribute(const ObjectRef& object, const Facts& facts, int timeout, std::string_view attribute,
                   Value& value) {
  if (!facts.exists) return kErrorFailure;
  const Roles roles = rolesOf(object, facts.role, timeout);
  const char* text = attribute == "AXRole" ? roles.role : roles.subrole;
  if (!text) {
    if (attribute != "AXRole") return kErrorNoValue;
    value = textValue("AXUnknown");
    return kSuccess;
  }
  value = textValue(text);
  return kSuccess;
}

// The toolkit's own role description, else AT-SPI's name of the role (the
// one GetRoleName answers, known here without asking), as the role words
// of replies are English too.
Code roleDescription(const ObjectRef& object, const Facts& facts, int timeout, Value& value) {
  if (std::optional<std::string> custom = objectAttribute(object, "roledescription", timeout);
      custom && !custom->empty()) {
    value = textValue(*custom);
    return kSuccess;
  }
  if (!facts.exists) return kErrorFailure;
  gchar* name = atspi_role_get_name(facts.role);
  const Code code = textAttribute(std::string(name ? name : ""), value);
  g_free(name);
  return code;
}

// One attribute of an object, as a single read gives it; a batched read
// gives each of its attributes the same way, from the same facts.
Code elementAttribute(const ObjectRef& object, int timeout, std::string_view attribute, Value& value) {
  const Facts& facts = factsOf(object, timeout);
  if (attribute == "AXRole" || attribute == "AXSubrole")
    return roleAttribute(object, facts, timeout, attribute, value);
  if (attribute == "AXTitle") {
    // A control without a name of its own is named by what it shows (GTK 4
    // names a button's label, not the button).
    if (facts.exists && facts.name && facts.name->empty() && namedByContent(facts.role))
      return textAttribute(contentName(object, timeout), value);
    return textAttribute(facts.name, value);
  }
  if (attribute == "AXDescription") return textAttribute(facts.description, value);
  if (attribute == "AXRoleDescription") return roleDescription(object, facts, timeout, value);
  if (attribute == "AXPlaceholderValue") {
    const std::map<std::string, std::string>& attributes = attributesOf(object, timeout);
    const auto placeholder = attributes.find("placeholder-text");
    if (placeholder == attributes.end()) return kErrorNoValue;
    value = placeholder->second.empty() ? Value{} : textValue(placeholder->second);
    return kSuccess;
  }
  if (attribute == "AXValue") {
    const AtspiRole role = facts.exists ? facts.role : ATSPI_ROLE_INVALID;
    if (!isTextEntryRole(role) && role != ATSPI_ROLE_LABEL && role != ATSPI_ROLE_STATIC &&
        role != ATSPI_ROLE_CAPTION)
      return kErrorAttributeUnsupported;
    // A combo box or spin button that keeps its typed text in a child
    // reads it from there, so that a label that merely repeats it is known
    // for what it is.
    ObjectRef source = object;
    if (role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_SPIN_BUTTON)
      if (ObjectRef holder = typedTextHolder(object, timeout)) source = holder;
    return textOf(source, timeout, value);
  }
  if (attribute == "AXParent") {
    // Above an application there is only the desktop, which no caller
    // should climb into.
    if (isApplicationObject(object) || !facts.parent) return kErrorNoValue;
    value = elementValue(wrap(facts.parent, timeout));
    return kSuccess;
  }
  if (attribute == "AXWindow") {
    const ObjectRef window = windowOf(object, timeout);
    if (!window) return kErrorNoValue;
    value = elementValue(wrap(window, timeout));
    return kSuccess;
  }
  if (attribute == "AXTitleUIElement") {
    ObjectRef label = labelledByOf(object, timeout);
    if (!label && facts.exists && isTextEntryRole(facts.role) && lacksOwnName(object, facts, timeout))
      label = labelBeside(object, timeout);
    if (!label) return kErrorNoValue;
    value = elementValue(wrap(label, timeout));
    return kSuccess;
  }
  return kErrorAttributeUnsupported;
}

}  // namespace

// An element's attribute with what the hit element carries for its window:
// the X11 window's title, for a window without a title of its own (a GTK
// header bar, LibreOffice), as the window manager shows it in its title
// bar. Unanswering connections are answered at once.
Code elementRead(OpaqueElement* opaque, std::string_view attribute, Value& result) {
  const int timeout = opaque->timeoutMilliseconds;
  if (isUnanswering(opaque->object)) return kErrorCannotComplete;
  Code read = kSuccess;
  if (attribute == "AXWindow" && opaque->window && !isApplicationObject(opaque->object))
    result = elementValue(wrap(opaque->window, timeout));
  else
    read = elementAttribute(opaque->object, timeout, attribute, result);
  if (isUnanswering(opaque->object)) return kErrorCannotComplete;
  // Its parents lead to the same window, and may be met first.
  if ((attribute == "AXWindow" || attribute == "AXParent") && read == kSuccess &&
      result.kind == Value::Kind::element) {
    OpaqueElement* reached = result.element.get();
    reached->space = opaque->space;
    reached->window = opaque->window;  // above it there is only the application
    reached->windowTitle = opaque->windowTitle;
  }
  if (opaque->windowTitle.empty()) return read;
  const bool untitled = read != kSuccess || result.kind == Value::Kind::empty ||
                        (result.kind == Value::Kind::text && result.text.empty());
  if (attribute == "AXTitle" && untitled && isWindowRole(roleOf(opaque->object, timeout))) {
    gchar* valid = g_utf8_make_valid(opaque->windowTitle.c_str(), static_cast<gssize>(opaque->windowTitle.size()));
    result = textValue(valid);
    g_free(valid);
    return kSuccess;
  }
  return read;
}

}  // namespace hitname::linux_backend
