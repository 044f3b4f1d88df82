#include "describe/describe.h"

#include <array>
#include <cstdint>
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

// A title element's text: its value, else its title. A secure field (or
// text inside one) gives its title only.
std::optional<std::string> titleElementText(const Element& element) {
  const Element title = child(element, "AXTitleUIElement");
  if (!title) return std::nullopt;
  if (valueMayShow(title, string(title, "AXRole", nameLimit))) {
    if (auto value = string(title, "AXValue", nameLimit)) return value;
  }
  return string(title, "AXTitle", nameLimit);
}

// A label cut by clean still matches the uncut value it came from, so the
// comparison drops the ellipsis that the cut (or the application) added.
std::string_view stemOf(std::string_view candidate) {
  if (candidate.ends_with(kEllipsis)) candidate.remove_suffix(kEllipsis.size());
  return candidate;
}

bool repeatsValue(std::string_view candidate, const std::string& value) {
  const std::string_view stem = stemOf(candidate);
  return unicode::containsCanonically(value, stem) || unicode::containsCanonically(stem, value);
}

}  // namespace

bool valueMayShow(const Element& element, const std::optional<std::string>& role) {
  if (mayBeSecure(role, string(element, "AXSubrole", nameLimit))) return false;
  Element current = parent(element);
  for (std::int64_t level = 0; current; ++level) {
    if (level == kSecretLevels) return false;
    const auto ancestorRole = string(current, "AXRole", nameLimit);
    if (isTop(ancestorRole)) return true;
    if (mayBeSecure(ancestorRole, string(current, "AXSubrole", nameLimit))) return false;
    current = parent(current);
  }
  return true;
}

bool isEditable(const Element& element) {
  const auto role = string(element, "AXRole", nameLimit);
  const auto subrole = string(element, "AXSubrole", nameLimit);
  // A password field is a field whatever it reports about its value, so its
  // content never becomes a name.
  if (subrole == "AXSecureTextField") return true;
  if (!role) return false;
  if (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox")
    return settable(element, "AXValue");
  return false;
}

std::optional<std::string> fieldName(const Element& element) {
  // Read only to reject labels that repeat the content; never returned.
  const auto value = string(element, "AXValue", kNoLimit);
  auto titleElement = titleElementText(element);
  auto title = string(element, "AXTitle", nameLimit);
  auto description = string(element, "AXDescription", nameLimit);
  auto placeholder = string(element, "AXPlaceholderValue", nameLimit);
  auto help = string(element, "AXHelp", nameLimit);

  std::array<std::optional<std::string>*, 5> candidates = {&title, &description, &titleElement,
                                                           &placeholder, &help};
  for (std::optional<std::string>* candidate : candidates) {
    if (!*candidate) continue;
    if (!value || !repeatsValue(**candidate, *value)) return std::move(*candidate);
  }
  return std::nullopt;
}

std::optional<std::string> nameOf(const Element& element, bool editable) {
  // An editable field is named by its label or not at all: its content is
  // what the user typed.
  if (editable) return fieldName(element);
  if (auto title = string(element, "AXTitle", nameLimit)) return title;
  if (auto description = string(element, "AXDescription", nameLimit)) return description;
  if (auto titled = titleElementText(element)) return titled;
  const auto role = string(element, "AXRole", nameLimit);
  if ((role == "AXStaticText" || role == "AXTextField") && valueMayShow(element, role)) {
    if (auto content = string(element, "AXValue", nameLimit)) return content;
  }
  return string(element, "AXHelp", nameLimit);
}

std::optional<std::string> contextOf(const Element& element) {
  Element current = parent(element);
  for (std::int64_t level = 0; current && level < contextLevels; ++level) {
    const auto role = string(current, "AXRole", nameLimit);
    if (isTop(role)) return std::nullopt;
    if (role && contextRoles.contains(*role)) {
      auto label = string(current, "AXTitle", nameLimit);
      if (!label) label = string(current, "AXDescription", nameLimit);
      if (label) {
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
  {
    const Element* current = start;
    for (std::int64_t level = 0; level <= nameLevels; ++level) {
      if (isTop(string(*current, "AXRole", nameLimit))) break;
      name = nameOf(*current, isEditable(*current));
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
    if (auto context = contextOf(*named)) description.emplace_back("context", std::move(*context));
  }
  return description;
}

}  // namespace hitname
