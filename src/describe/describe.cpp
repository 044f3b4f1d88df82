#include "describe/describe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "access/platform.h"
#include "access/readers.h"
#include "access/unicode.h"
#include "describe/vocabulary.h"

namespace hitname {
namespace {

// Ancestors examined for a secure text field before an element's own
// value may become a name: deeper than real trees, web pages included.
// When the window is not reached within them the helper cannot tell, and
// gives no value.
constexpr std::int64_t kSecretLevels = 64;

// True when the element is a secure text field, or may be one: its role and
// subrole reads both fail, so nothing shows that it is not.
bool mayBeSecure(const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
  return subrole == "AXSecureTextField" || (!role && !subrole);
}

// What lies between an element and its window.
enum class Above {
  clear,    // the window, and no secure field on the way
  secure,   // a secure field, or an element that may be one
  unknown,  // no window within kSecretLevels
};

Above secureAbove(const Element& element) {
  Element current = parent(element);
  for (std::int64_t level = 0; current; ++level) {
    if (level == kSecretLevels) return Above::unknown;
    const auto role = string(current, "AXRole", nameLimit);
    if (isTop(role)) return Above::clear;
    if (mayBeSecure(role, string(current, "AXSubrole", nameLimit))) return Above::secure;
    current = parent(current);
  }
  return Above::clear;
}

// A label cut by clean still matches the uncut value it came from, so the
// comparison drops the ellipsis that the cut (or the application) added.
std::string_view stemOf(std::string_view candidate) {
  if (candidate.ends_with(kEllipsis)) candidate.remove_suffix(kEllipsis.size());
  return candidate;
}

}  // namespace

bool holdsSecureEditor(const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
  return subrole == "AXSecureTextField" && role && *role != "AXTextField";
}

bool repeatsValue(std::string_view candidate, const std::string& value) {
  const std::string_view stem = stemOf(candidate);
  return unicode::containsCanonically(value, stem) || unicode::containsCanonically(stem, value);
}

bool insideSecureField(const Element& element) {
  // A window or application has nothing between it and its window.
  if (isTop(string(element, "AXRole", nameLimit))) return false;
  return secureAbove(element) == Above::secure;
}

std::optional<std::string> titleElementText(const Element& element) {
  const Element title = child(element, "AXTitleUIElement");
  if (!title) return std::nullopt;
  const auto role = string(title, "AXRole", nameLimit);
  if (mayBeSecure(role, string(title, "AXSubrole", nameLimit))) return string(title, "AXTitle", nameLimit);
  switch (secureAbove(title)) {
    case Above::secure: return std::nullopt;
    case Above::clear:
      if (auto value = string(title, "AXValue", nameLimit)) return value;
      break;
    case Above::unknown: break;
  }
  return string(title, "AXTitle", nameLimit);
}

namespace {

bool repeatsAny(std::string_view candidate, const Secrets& secrets) {
  for (const std::string& secret : secrets)
    if (repeatsValue(candidate, secret)) return true;
  return false;
}

// What the walks need to know of an element: read as isEditable reads it.
struct FieldKind {
  bool editable = false;
  bool secure = false;       // a secure text field, or may be one
  bool holdsEditor = false;  // holdsSecureEditor
};

FieldKind fieldKind(const Element& element) {
  const auto role = string(element, "AXRole", nameLimit);
  const auto subrole = string(element, "AXSubrole", nameLimit);
  FieldKind kind;
  kind.secure = mayBeSecure(role, subrole);
  kind.holdsEditor = holdsSecureEditor(role, subrole);
  // A password field is a field whatever it reports about its value, so its
  // content never becomes a name.
  if (subrole == "AXSecureTextField")
    kind.editable = true;
  else if (role && (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox"))
    kind.editable = settable(element, "AXValue");
  return kind;
}

// The field's label, passing over every candidate that repeats its value
// or one of `secrets`. `value` receives the value read. Whether the field
// holds a secure editor (and may not be named by its title) is read only
// when the title would be chosen, unless the caller knows it.
std::optional<std::string> fieldLabel(const Element& element, const Secrets& secrets, std::optional<bool> holdsEditor,
                                      std::optional<std::string>& value) {
  // Read only to reject labels that repeat the content; never returned.
  value = string(element, "AXValue", kNoLimit);
  auto titleElement = titleElementText(element);
  auto title = string(element, "AXTitle", nameLimit);
  auto description = string(element, "AXDescription", nameLimit);
  auto placeholder = string(element, "AXPlaceholderValue", nameLimit);
  auto help = string(element, "AXHelp", nameLimit);

  std::array<std::optional<std::string>*, 5> candidates = {&title, &description, &titleElement,
                                                           &placeholder, &help};
  for (std::optional<std::string>* candidate : candidates) {
    if (!*candidate || repeatsAny(**candidate, secrets)) continue;
    if (value && repeatsValue(**candidate, *value)) continue;
    if (candidate == &title) {
      if (!holdsEditor) {
        const auto role = string(element, "AXRole", nameLimit);
        holdsEditor = holdsSecureEditor(role, string(element, "AXSubrole", nameLimit));
      }
      if (*holdsEditor) continue;
    }
    return std::move(*candidate);
  }
  return std::nullopt;
}

// nameOf with the secrets met on the walk so far: a candidate that repeats
// one of them is passed over. The value of a secure field named here joins
// `secrets`.
std::optional<std::string> nameHeld(const Element& element, const FieldKind& kind, Secrets& secrets) {
  // An editable field is named by its label or not at all: its content is
  // what the user typed.
  if (kind.editable) {
    std::optional<std::string> value;
    auto label = fieldLabel(element, secrets, kind.holdsEditor, value);
    if (value && kind.secure) secrets.push_back(std::move(*value));
    return label;
  }
  const auto held = [&](std::optional<std::string> candidate) {
    if (candidate && repeatsAny(*candidate, secrets)) candidate.reset();
    return candidate;
  };
  if (auto title = held(string(element, "AXTitle", nameLimit))) return title;
  if (auto description = held(string(element, "AXDescription", nameLimit))) return description;
  if (auto titled = held(titleElementText(element))) return titled;
  const auto role = string(element, "AXRole", nameLimit);
  if ((role == "AXStaticText" || role == "AXTextField") && valueMayShow(element, role)) {
    if (auto content = held(string(element, "AXValue", nameLimit))) return content;
  }
  return held(string(element, "AXHelp", nameLimit));
}

}  // namespace

bool valueMayShow(const Element& element, const std::optional<std::string>& role) {
  if (mayBeSecure(role, string(element, "AXSubrole", nameLimit))) return false;
  return secureAbove(element) == Above::clear;
}

bool isEditable(const Element& element) { return fieldKind(element).editable; }

std::optional<std::string> fieldName(const Element& element) {
  std::optional<std::string> value;
  return fieldLabel(element, {}, std::nullopt, value);
}

std::optional<std::string> nameOf(const Element& element, bool editable) {
  if (editable) return fieldName(element);
  Secrets none;
  return nameHeld(element, FieldKind{}, none);
}

std::optional<std::string> contextOf(const Element& element) { return contextOf(element, {}); }

std::optional<std::string> contextOf(const Element& element, const Secrets& secrets) {
  Element current = parent(element);
  for (std::int64_t level = 0; current && level < contextLevels; ++level) {
    const auto role = string(current, "AXRole", nameLimit);
    if (isTop(role)) return std::nullopt;
    if (role && contextRoles.contains(*role)) {
      auto label = string(current, "AXTitle", nameLimit);
      if (!label) label = string(current, "AXDescription", nameLimit);
      if (label && !repeatsAny(*label, secrets)) {
        if (const auto word = roleOf(current)) return *word + " \"" + *label + "\"";
      }
    }
    current = parent(current);
  }
  return std::nullopt;
}

std::optional<Description> describe(const Element& element, Pid pid) {
  // The walks borrow the hit element and own only the ancestors they read,
  // so a description takes no extra reference on the element it was given.

  // Editable walk: a field around the hit element is named as a field, not
  // by the text inside it.
  const Element* start = &element;
  Element editableAncestor;
  {
    const Element* current = &element;
    Element ancestor;
    for (std::int64_t level = 0; level < editableLevels; ++level) {
      if (isTop(string(*current, "AXRole", nameLimit))) break;
      if (isEditable(*current)) {
        if (current == &ancestor) {
          editableAncestor = std::move(ancestor);
          start = &editableAncestor;
        }
        break;
      }
      ancestor = parent(*current);
      if (!ancestor) break;
      current = &ancestor;
    }
  }

  // Name walk: the start element and up to nameLevels of its ancestors.
  // `nameAncestor` lives on after the walk: it owns the named element when
  // that is an ancestor.
  std::optional<std::string> name;
  const Element* named = nullptr;
  Element nameAncestor;
  // The values of secure fields the walk has passed: no name above them,
  // nor the context, may repeat one.
  Secrets secrets;
  {
    const Element* current = start;
    for (std::int64_t level = 0; level <= nameLevels; ++level) {
      if (isTop(string(*current, "AXRole", nameLimit))) break;
      name = nameHeld(*current, fieldKind(*current), secrets);
      if (name) {
        named = current;
        break;
      }
      nameAncestor = parent(*current);
      if (!nameAncestor) break;
      current = &nameAncestor;
    }
  }

  Description description;
  std::optional<std::string> app;
  if (const auto running = platform::runningApplication(pid); running && running->localizedName)
    app = clean(*running->localizedName, windowLimit);
  description.emplace_back("app", app ? std::move(*app) : std::string("App"));

  if (const Element window = child(element, "AXWindow")) {
    if (auto title = string(window, "AXTitle", windowLimit))
      description.emplace_back("window", std::move(*title));
  }

  if (name && named) {
    description.emplace_back("name", std::move(*name));
    if (auto role = roleOf(*named)) description.emplace_back("role", std::move(*role));
    if (auto context = contextOf(*named, secrets)) description.emplace_back("context", std::move(*context));
  }
  return description;
}

}  // namespace hitname
