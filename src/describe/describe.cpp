#include "describe/describe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "access/platform.h"
#include "access/readers.h"
#include "access/unicode.h"
#include "describe/vocabulary.h"
#include "trace/trace.h"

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

// For the explain program: one step of a walk, and one candidate of a
// name. A candidate's text goes into the event only when it is chosen, as
// the reply shows it; one passed over is named by its attribute alone.
// A role is shown when it looks like a platform's role name ("AX" and up to
// 40 ASCII letters); an application may report any text as its role, and
// the reply never shows such a role as it is.
std::string shownRole(const std::optional<std::string>& role) {
  if (!role) return {};
  const bool name = role->size() > 2 && role->size() <= 42 && role->starts_with("AX") &&
                    std::all_of(role->begin(), role->end(), [](char c) {
                      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                    });
  return name ? *role : "(a role of its own)";
}

void noteStep(trace::Kind kind, std::int64_t level, const std::optional<std::string>& role, trace::Verdict verdict,
              bool field = false) {
  if (!trace::on()) return;
  trace::emit({.kind = kind, .verdict = verdict, .flag = field, .level = level, .role = shownRole(role)});
}

void noteCandidate(std::string_view attribute, trace::Verdict verdict, const std::string* chosen = nullptr) {
  if (!trace::on()) return;
  trace::emit({.kind = trace::Kind::candidate,
               .verdict = verdict,
               .attribute = std::string(attribute),
               .text = verdict == trace::Verdict::chosen && chosen ? *chosen : std::string()});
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

namespace {

// titleElementText; `withheld` learns whether the text was held back for
// a secure field.
std::optional<std::string> titleElementText(const Element& element, bool& withheld) {
  withheld = false;
  const Element title = child(element, "AXTitleUIElement");
  if (!title) return std::nullopt;
  const auto role = string(title, "AXRole", nameLimit);
  if (mayBeSecure(role, string(title, "AXSubrole", nameLimit))) return string(title, "AXTitle", nameLimit);
  switch (secureAbove(title)) {
    case Above::secure: withheld = true; return std::nullopt;
    case Above::clear:
      if (auto value = string(title, "AXValue", nameLimit)) return value;
      break;
    case Above::unknown: break;
  }
  return string(title, "AXTitle", nameLimit);
}

}  // namespace

std::optional<std::string> titleElementText(const Element& element) {
  bool withheld = false;
  return titleElementText(element, withheld);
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
  bool titleWithheld = false;
  auto titleElement = titleElementText(element, titleWithheld);
  auto title = string(element, "AXTitle", nameLimit);
  auto description = string(element, "AXDescription", nameLimit);
  auto placeholder = string(element, "AXPlaceholderValue", nameLimit);
  auto help = string(element, "AXHelp", nameLimit);

  std::array<std::optional<std::string>*, 5> candidates = {&title, &description, &titleElement,
                                                           &placeholder, &help};
  constexpr const auto& kNames = kFieldLabelAttributes;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::optional<std::string>* candidate = candidates[i];
    using trace::Verdict;
    if (!*candidate) {
      noteCandidate(kNames[i], candidate == &titleElement && titleWithheld ? Verdict::withheld : Verdict::noText);
      continue;
    }
    if (repeatsAny(**candidate, secrets)) {
      noteCandidate(kNames[i], Verdict::repeatsSecret);
      continue;
    }
    if (value && repeatsValue(**candidate, *value)) {
      noteCandidate(kNames[i], Verdict::repeatsValue);
      continue;
    }
    if (candidate == &title) {
      if (!holdsEditor) {
        const auto role = string(element, "AXRole", nameLimit);
        holdsEditor = holdsSecureEditor(role, string(element, "AXSubrole", nameLimit));
      }
      if (*holdsEditor) {
        noteCandidate(kNames[i], Verdict::holdsSecureEditor);
        continue;
      }
    }
    noteCandidate(kNames[i], Verdict::chosen, &**candidate);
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
    if (value && kind.secure) {
      secrets.push_back(std::move(*value));
      if (trace::on()) trace::emit({.kind = trace::Kind::secretNoted});
    }
    return label;
  }
  const auto held = [&](std::string_view attribute, std::optional<std::string> candidate,
                        bool withheld = false) {
    using trace::Verdict;
    if (candidate && repeatsAny(*candidate, secrets)) {
      noteCandidate(attribute, Verdict::repeatsSecret);
      candidate.reset();
    } else {
      noteCandidate(attribute, candidate ? Verdict::chosen : withheld ? Verdict::withheld : Verdict::noText,
                    candidate ? &*candidate : nullptr);
    }
    return candidate;
  };
  if (auto title = held("AXTitle", string(element, "AXTitle", nameLimit))) return title;
  if (auto description = held("AXDescription", string(element, "AXDescription", nameLimit))) return description;
  bool titleWithheld = false;
  auto titleText = titleElementText(element, titleWithheld);
  if (auto titled = held("AXTitleUIElement", std::move(titleText), titleWithheld)) return titled;
  const auto role = string(element, "AXRole", nameLimit);
  if (role == "AXStaticText" || role == "AXTextField") {
    if (valueMayShow(element, role)) {
      if (auto content = held("AXValue", string(element, "AXValue", nameLimit))) return content;
    } else {
      noteCandidate("AXValue", trace::Verdict::withheld);
    }
  }
  return held("AXHelp", string(element, "AXHelp", nameLimit));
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
  using trace::Kind;
  using trace::Verdict;
  Element current = parent(element);
  std::int64_t level = 0;
  for (; current && level < contextLevels; ++level) {
    const auto role = string(current, "AXRole", nameLimit);
    if (isTop(role)) {
      noteStep(Kind::contextStep, level, role, Verdict::top);
      return std::nullopt;
    }
    if (role && contextRoles.contains(*role)) {
      auto label = string(current, "AXTitle", nameLimit);
      if (!label) label = string(current, "AXDescription", nameLimit);
      if (label && !repeatsAny(*label, secrets)) {
        if (const auto word = roleOf(current)) {
          std::string context = *word + " \"" + *label + "\"";
          if (trace::on())
            trace::emit({.kind = Kind::contextStep, .verdict = Verdict::chosen, .level = level,
                         .role = shownRole(role), .text = context});
          return context;
        }
        noteStep(Kind::contextStep, level, role, Verdict::noRoleWord);
      } else {
        noteStep(Kind::contextStep, level, role, label ? Verdict::repeatsSecret : Verdict::noLabel);
      }
    } else {
      noteStep(Kind::contextStep, level, role, Verdict::notContextRole);
    }
    current = parent(current);
  }
  noteStep(Kind::contextStep, level, std::nullopt, current ? Verdict::levelLimit : Verdict::noParent);
  return std::nullopt;
}

namespace {

// Editable walk: a field around the hit element is named as a field, not
// by the text inside it. The element the name walk starts at: `element`,
// or the field above it, then owned by `editableAncestor`.
const Element* editableStart(const Element& element, Element& editableAncestor) {
  const Element* start = &element;
  using trace::Kind;
  using trace::Verdict;
  const Element* current = &element;
  Element ancestor;
  std::int64_t level = 0;
  for (; level < editableLevels; ++level) {
    const auto role = string(*current, "AXRole", nameLimit);
    if (isTop(role)) {
      noteStep(Kind::editableStep, level, role, Verdict::top);
      break;
    }
    if (isEditable(*current)) {
      noteStep(Kind::editableStep, level, role, Verdict::editable);
      if (current == &ancestor) {
        editableAncestor = std::move(ancestor);
        start = &editableAncestor;
      }
      break;
    }
    noteStep(Kind::editableStep, level, role, Verdict::notEditable);
    ancestor = parent(*current);
    if (!ancestor) {
      noteStep(Kind::editableStep, level + 1, std::nullopt, Verdict::noParent);
      break;
    }
    current = &ancestor;
  }
  if (level == editableLevels) noteStep(Kind::editableStep, level, std::nullopt, Verdict::levelLimit);
  return start;
}

// Name walk: the start element and up to nameLevels of its ancestors. The
// element named (`nameAncestor` owns it when it is an ancestor) and its
// name, or none; the values of secure fields passed go into `secrets`.
const Element* namedFrom(const Element* start, Element& nameAncestor, Secrets& secrets,
                         std::optional<std::string>& name) {
  const Element* named = nullptr;
  using trace::Kind;
  using trace::Verdict;
  const Element* current = start;
  std::int64_t level = 0;
  for (; level <= nameLevels; ++level) {
    const auto role = string(*current, "AXRole", nameLimit);
    if (isTop(role)) {
      noteStep(Kind::nameStep, level, role, Verdict::top);
      break;
    }
    const FieldKind kind = fieldKind(*current);
    noteStep(Kind::nameStep, level, role, Verdict::none, kind.editable);
    name = nameHeld(*current, kind, secrets);
    if (name) {
      named = current;
      break;
    }
    noteStep(Kind::nameStep, level, role, Verdict::unnamed, kind.editable);
    nameAncestor = parent(*current);
    if (!nameAncestor) {
      noteStep(Kind::nameStep, level + 1, std::nullopt, Verdict::noParent);
      break;
    }
    current = &nameAncestor;
  }
  if (level > nameLevels) noteStep(Kind::nameStep, level, std::nullopt, Verdict::levelLimit);
  return named;
}

}  // namespace

std::optional<Description> describe(const Element& element, Pid pid) {
  // The walks borrow the hit element and own only the ancestors they read,
  // so a description takes no extra reference on the element it was given.
  Element editableAncestor;
  const Element* start = editableStart(element, editableAncestor);

  // `nameAncestor` lives on after the walk: it owns the named element when
  // that is an ancestor.
  std::optional<std::string> name;
  Element nameAncestor;
  // The values of secure fields the walk has passed: no name above them,
  // nor the context, may repeat one.
  Secrets secrets;
  const Element* named = namedFrom(start, nameAncestor, secrets, name);

  Description description;
  std::optional<std::string> app;
  const auto registryStarted = trace::start();
  const auto running = platform::runningApplication(pid);
  trace::call("running application", {}, running ? kSuccess : kErrorFailure, registryStarted);
  if (running && running->localizedName) app = clean(*running->localizedName, windowLimit);
  if (trace::on()) trace::emit({.kind = trace::Kind::app, .flag = app.has_value(), .pid = pid, .text = app.value_or("")});
  description.emplace_back("app", app ? std::move(*app) : std::string("App"));

  {
    std::optional<std::string> title;
    if (const Element window = child(element, "AXWindow")) title = string(window, "AXTitle", windowLimit);
    if (trace::on()) trace::emit({.kind = trace::Kind::windowTitle, .flag = title.has_value(), .text = title.value_or("")});
    if (title) description.emplace_back("window", std::move(*title));
  }

  if (name && named) {
    description.emplace_back("name", std::move(*name));
    auto role = roleOf(*named);
    if (trace::on()) trace::emit({.kind = trace::Kind::role, .flag = role.has_value(), .text = role.value_or("")});
    if (role) description.emplace_back("role", std::move(*role));
    if (auto context = contextOf(*named, secrets)) description.emplace_back("context", std::move(*context));
  }
  return description;
}

}  // namespace hitname
