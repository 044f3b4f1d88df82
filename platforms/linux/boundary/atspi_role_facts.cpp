// The facts the role table's rows read: a field's editor, whether a
// control holds a password, what a control's content shows;
// boundary/atspi_role_facts.h.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "boundary/atspi_role_facts.h"
#include "bus/atspi_answers.h"
#include "cache/atspi_request.h"
#include "cache/atspi_texts.h"

namespace hitname::linux_backend {

bool isEditableNow(const Facts& facts) {
  return facts.exists && facts.has(ATSPI_STATE_EDITABLE) && !facts.has(ATSPI_STATE_READ_ONLY);
}

// Toolkits keep typed text in one of two places: the control itself is
// editable (GTK) or it holds an editable text child and reports no editable
// state of its own (Qt, GTK 3's combo box with an entry).
constexpr int kMaxEditorChildren = 8;
ObjectRef typedTextHolder(const ObjectRef& control, int timeout) {
  if (isEditableNow(factsOf(control, timeout, kStates))) return control;
  const std::vector<ObjectRef> children = childrenOf(control, kMaxEditorChildren, timeout);
  fetchFacts(children, timeout, kEssentials | kStates);
  for (const ObjectRef& child : children) {
    const Facts& facts = factsOf(child, timeout);
    const AtspiRole role = facts.exists ? facts.role : ATSPI_ROLE_INVALID;
    if ((role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT) &&
        isEditableNow(facts))
      return child;
  }
  return {};
}

namespace {

bool takesTyping(const ObjectRef& control, int timeout) {
  return static_cast<bool>(typedTextHolder(control, timeout));
}

// Whether a GTK 4 entry hides its text (gtk_entry_set_visibility FALSE):
// GTK 4.8 tells it by no state, role or attribute, and its GetText hands
// out the real text whatever the visibility, but the calls of the Text
// interface that read its layout give the text as shown, the invisible
// character in place of each one hidden. So an entry whose line as shown
// is not its text hides it. (The real text is read with it, and kept for
// the value's read in this request.) Answers of this request, by object
// (Request::hidesText).

constexpr std::uint32_t kLineGranularity = ATSPI_TEXT_GRANULARITY_LINE;

bool hidesText(const ObjectRef& entry, int timeout) {
  std::unordered_map<ObjectRef, bool, ObjectRefHash>& hidingAnswers = request().hidesText;
  if (const auto known = hidingAnswers.find(entry); known != hidingAnswers.end()) return known->second;
  Batch batch;
  const std::size_t text = queueTextAhead(batch, entry, timeout);
  const std::size_t shown = batch.call(entry, "org.a11y.atspi.Text", "GetStringAtOffset",
                                       Arguments().int32(0).uint32(kLineGranularity), "(sii)", timeout);
  batch.wait();
  takeTextAhead(batch, text, entry);
  const char* real = batch[text].ok() ? stringOf(batch[text]) : nullptr;
  const char* line = batch[shown].ok() ? stringOf(batch[shown]) : nullptr;
  // Unanswered, the entry is taken as it presents itself.
  const bool hides = real != nullptr && line != nullptr && std::string_view(real) != std::string_view(line);
  hidingAnswers.insert_or_assign(entry, hides);
  return hides;
}

// GTK 4's own accessibility (ToolkitName "GTK" on every object; GTK 3's
// bridge says "gtk" or "GAIL").
bool isGtk4Object(const ObjectRef& object, int timeout) {
  return objectAttribute(object, "toolkit", timeout) == "GTK";
}

bool isPasswordText(const ObjectRef& object, const Facts& facts, int timeout) {
  if (!facts.exists) return false;
  if (facts.role == ATSPI_ROLE_PASSWORD_TEXT) return true;
  if (facts.role != ATSPI_ROLE_ENTRY && facts.role != ATSPI_ROLE_TEXT) return false;
  return objectAttribute(object, "text-input-type", timeout) == "password" ||
         (!hasState(object, ATSPI_STATE_MULTI_LINE, timeout) && isGtk4Object(object, timeout) &&
          hidesText(object, timeout));
}

// A control whose editor is a password field (editable or not: Qt names
// an editable combo box by its line edit's text either way) holds the
// password: it is a password field itself, so that the description never
// names it by its own text.
bool holdsPassword(const ObjectRef& control, int timeout) {
  const std::vector<ObjectRef> children = childrenOf(control, kMaxEditorChildren, timeout);
  fetchFacts(children, timeout, kEssentials | kStates);
  for (const ObjectRef& child : children)
    if (isPasswordText(child, factsOf(child, timeout), timeout)) return true;
  return false;
}

}  // namespace

// The facts the role table's rows for `role` need, asked in the order the
// rows test them, and only those: every other role asks nothing.
RoleFacts roleFactsOf(const ObjectRef& object, AtspiRole role, int timeout) {
  RoleFacts facts;
  switch (role) {
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
    case ATSPI_ROLE_ALERT: {
      const ObjectRef parent = parentOf(object, timeout);
      facts.parentIsApplication = parent && isApplicationObject(parent);
      break;
    }
    case ATSPI_ROLE_COMBO_BOX:
      facts.holdsPassword = holdsPassword(object, timeout);
      if (!facts.holdsPassword) facts.takesTyping = takesTyping(object, timeout);
      break;
    case ATSPI_ROLE_SPIN_BUTTON: facts.takesTyping = takesTyping(object, timeout); break;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
      facts.multiLine = hasState(object, ATSPI_STATE_MULTI_LINE, timeout);
      if (!facts.multiLine) facts.textInputType = objectAttribute(object, "text-input-type", timeout);
      if (!facts.multiLine && facts.textInputType != "password" && isGtk4Object(object, timeout))
        facts.hidesText = hidesText(object, timeout);
      break;
    case ATSPI_ROLE_MENU: {
      const ObjectRef parent = parentOf(object, timeout);
      facts.parentIsMenuBar = parent && roleOf(parent, timeout) == ATSPI_ROLE_MENU_BAR;
      break;
    }
    case ATSPI_ROLE_LANDMARK: facts.xmlRoles = objectAttribute(object, "xml-roles", timeout); break;
    default: break;
  }
  return facts;
}

Roles rolesOf(const ObjectRef& object, AtspiRole role, int timeout) {
  return rolesFrom(role, roleFactsOf(object, role, timeout));
}

// What a control's content shows, for controls named by it.
namespace {
constexpr int kMaxContentDepth = 3;
constexpr int kMaxContentObjects = 16;

void appendContent(const ObjectRef& object, int depth, int& budget, std::string& text, int timeout) {
  const std::vector<ObjectRef> children = childrenOf(object, std::max(budget, 0), timeout);
  budget -= static_cast<int>(children.size());
  fetchFacts(children, timeout, kEssentials);
  for (const ObjectRef& child : children) {
    const Facts& facts = factsOf(child, timeout);
    if (!facts.exists || isTextEntryRole(facts.role)) continue;
    if (facts.name && !facts.name->empty()) {
      if (!text.empty()) text += ' ';
      text += *facts.name;
    } else if (depth + 1 < kMaxContentDepth && budget > 0) {
      appendContent(child, depth + 1, budget, text, timeout);
    }
  }
}
}  // namespace

std::string contentName(const ObjectRef& control, int timeout) {
  std::string text;
  int budget = kMaxContentObjects;
  appendContent(control, 0, budget, text, timeout);
  return text;
}

}  // namespace hitname::linux_backend
