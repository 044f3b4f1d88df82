#include "describe/vocabulary.h"

#include "access/readers.h"
#include "access/unicode.h"

namespace hitname {

std::unordered_map<std::string, std::string> roleNames;
std::unordered_map<std::string, std::string> subroleNames;
std::set<std::string> contextRoles;

void buildVocabulary() {
  roleNames = {
      {"AXButton", "button"},
      {"AXLink", "link"},
      {"AXCheckBox", "checkbox"},
      {"AXRadioButton", "radio"},
      {"AXPopUpButton", "popup button"},
      {"AXMenuButton", "menu button"},
      {"AXComboBox", "combobox"},
      {"AXTextField", "textbox"},
      {"AXTextArea", "textbox"},
      {"AXStaticText", "text"},
      {"AXImage", "image"},
      {"AXHeading", "heading"},
      {"AXMenuItem", "menuitem"},
      {"AXMenuBarItem", "menu"},
      {"AXSlider", "slider"},
      {"AXCell", "cell"},
      {"AXRow", "row"},
      {"AXTabGroup", "tabs"},
      {"AXToolbar", "toolbar"},
      {"AXList", "list"},
      {"AXOutline", "list"},
      {"AXTable", "table"},
      {"AXGroup", "group"},
      {"AXSheet", "dialog"},
      {"AXPopover", "popover"},
      {"AXMenu", "menu"},
      {"AXWebArea", "page"},
      {"AXDockItem", "dock item"},
      {"AXDisclosureTriangle", "disclosure"},
      {"AXIncrementor", "stepper"},
      {"AXRadioGroup", "radio group"},
      {"AXScrollArea", "scroll area"},
  };
  subroleNames = {
      {"AXTabButton", "tab"},
      {"AXSearchField", "searchbox"},
      {"AXSecureTextField", "password field"},
      {"AXSwitch", "switch"},
      {"AXToggle", "toggle"},
      {"AXLandmarkNavigation", "navigation"},
      {"AXLandmarkMain", "main"},
      {"AXLandmarkRegion", "region"},
      {"AXLandmarkSearch", "search"},
      {"AXApplicationDialog", "dialog"},
      {"AXApplicationAlertDialog", "dialog"},
  };
  contextRoles = {
      "AXSheet", "AXPopover", "AXMenu",    "AXToolbar",  "AXTabGroup",   "AXList",
      "AXOutline", "AXTable", "AXGroup", "AXWebArea", "AXRadioGroup",
  };
}

std::optional<std::string> roleOf(const Element& element) {
  if (const auto subrole = string(element, "AXSubrole", nameLimit)) {
    if (const auto found = subroleNames.find(*subrole); found != subroleNames.end())
      return found->second;
  }
  if (const auto role = string(element, "AXRole", nameLimit)) {
    if (const auto found = roleNames.find(*role); found != roleNames.end()) return found->second;
  }
  // Cut first, then lower-case: the cut counts the description as the
  // application wrote it.
  if (const auto description = string(element, "AXRoleDescription", nameLimit))
    return unicode::toLower(*description);
  return std::nullopt;
}

bool isTop(const std::optional<std::string>& role) {
  return role && (*role == "AXWindow" || *role == "AXApplication");
}

}  // namespace hitname
