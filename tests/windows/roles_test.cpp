// The control-type table of the Windows backend: a row per case where a
// fact read beforehand changes the role.
#include <gtest/gtest.h>

#include "backend.h"

namespace hitname::windows_backend {
namespace {

struct Case {
  const char* what;
  RoleFacts facts;
  std::string_view role, subrole;
};

RoleFacts facts(int controlType) {
  RoleFacts f;
  f.controlType = controlType;
  return f;
}

template <class Change>
RoleFacts facts(int controlType, Change change) {
  RoleFacts f = facts(controlType);
  change(f);
  return f;
}

TEST(WindowsRoles, ControlTypesAndTheFactsThatChangeThem) {
  using namespace uia::control;
  const Case cases[] = {
      {"button", facts(kButton), "AXButton", ""},
      {"split button", facts(kSplitButton), "AXMenuButton", ""},
      {"hyperlink", facts(kHyperlink), "AXLink", ""},
      {"edit", facts(kEdit), "AXTextField", ""},
      {"password edit", facts(kEdit, [](RoleFacts& f) { f.password = true; }), "AXTextField", "AXSecureTextField"},
      {"search edit", facts(kEdit, [](RoleFacts& f) { f.landmark = uia::kLandmarkSearch; }), "AXTextField", "AXSearchField"},
      {"combo box, fixed", facts(kComboBox), "AXPopUpButton", ""},
      {"combo box, editable", facts(kComboBox, [](RoleFacts& f) { f.valueWritable = true; }), "AXComboBox", ""},
      {"document", facts(kDocument), "AXTextArea", ""},
      {"web document", facts(kDocument, [](RoleFacts& f) { f.webContent = true; }), "AXWebArea", ""},
      {"text", facts(kText), "AXStaticText", ""},
      {"heading", facts(kText, [](RoleFacts& f) { f.headingLevel = 2; }), "AXHeading", ""},
      {"menu item", facts(kMenuItem), "AXMenuItem", ""},
      {"menu-bar item", facts(kMenuItem, [](RoleFacts& f) { f.insideMenuBar = true; }), "AXMenuBarItem", ""},
      {"tab item", facts(kTabItem), "AXRadioButton", "AXTabButton"},
      {"group", facts(kGroup), "AXGroup", ""},
      {"navigation pane", facts(kPane, [](RoleFacts& f) { f.landmark = uia::kLandmarkNavigation; }), "AXGroup", "AXLandmarkNavigation"},
      {"main group", facts(kGroup, [](RoleFacts& f) { f.landmark = uia::kLandmarkMain; }), "AXGroup", "AXLandmarkMain"},
      {"form landmark", facts(kCustom, [](RoleFacts& f) { f.landmark = uia::kLandmarkForm; }), "AXGroup", "AXLandmarkRegion"},
      {"spinner", facts(kSpinner), "AXIncrementor", ""},
      {"data item", facts(kDataItem), "AXRow", ""},
      {"unknown control type", facts(12345), "AXGroup", ""},
  };
  for (const Case& c : cases) {
    const Roles roles = rolesOf(c.facts);
    EXPECT_EQ(roles.role, c.role) << c.what;
    EXPECT_EQ(roles.subrole, c.subrole) << c.what;
  }
}

}  // namespace
}  // namespace hitname::windows_backend
