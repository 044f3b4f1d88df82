// UIA control types as the core's roles (the AX vocabulary every backend
// speaks; docs/windows.md has the table). A pure function of facts read
// beforehand, so the table is tested without an application.
#include "backend.h"

namespace hitname::windows_backend {
namespace {

struct Row {
  int controlType;
  std::string_view role, subrole;
};

// Control types whose role depends on nothing else.
constexpr Row kPlainRows[] = {
    {uia::control::kButton, "AXButton", ""},
    {uia::control::kSplitButton, "AXMenuButton", ""},
    {uia::control::kHyperlink, "AXLink", ""},
    {uia::control::kCheckBox, "AXCheckBox", ""},
    {uia::control::kRadioButton, "AXRadioButton", ""},
    {uia::control::kImage, "AXImage", ""},
    {uia::control::kSlider, "AXSlider", ""},
    {uia::control::kSpinner, "AXIncrementor", ""},
    {uia::control::kMenu, "AXMenu", ""},
    {uia::control::kMenuBar, "AXMenuBar", ""},
    {uia::control::kList, "AXList", ""},
    {uia::control::kListItem, "AXRow", ""},
    {uia::control::kTree, "AXOutline", ""},
    {uia::control::kTreeItem, "AXRow", ""},
    {uia::control::kTable, "AXTable", ""},
    {uia::control::kDataGrid, "AXTable", ""},
    {uia::control::kDataItem, "AXRow", ""},
    {uia::control::kHeaderItem, "AXButton", ""},
    {uia::control::kTab, "AXTabGroup", ""},
    {uia::control::kTabItem, "AXRadioButton", "AXTabButton"},
    {uia::control::kToolBar, "AXToolbar", ""},
    {uia::control::kWindow, "AXWindow", ""},
    {uia::control::kProgressBar, "AXProgressIndicator", ""},
    {uia::control::kScrollBar, "AXScrollBar", ""},
    {uia::control::kToolTip, "AXHelpTag", ""},
    {uia::control::kSeparator, "AXSplitter", ""},
    {uia::control::kThumb, "AXValueIndicator", ""},
};

std::string_view landmarkSubrole(int landmark) {
  switch (landmark) {
    case uia::kLandmarkNavigation: return "AXLandmarkNavigation";
    case uia::kLandmarkMain: return "AXLandmarkMain";
    case uia::kLandmarkSearch: return "AXLandmarkSearch";
    case uia::kLandmarkForm:
    case uia::kLandmarkCustom: return "AXLandmarkRegion";
    default: return "";
  }
}

}  // namespace

Roles rolesOf(const RoleFacts& facts) {
  switch (facts.controlType) {
    case uia::control::kEdit:
      if (facts.password) return {"AXTextField", "AXSecureTextField"};
      if (facts.landmark == uia::kLandmarkSearch) return {"AXTextField", "AXSearchField"};
      return {"AXTextField", ""};
    case uia::control::kComboBox:
      return {facts.valueWritable ? "AXComboBox" : "AXPopUpButton", ""};
    case uia::control::kDocument:
      return {facts.webContent ? "AXWebArea" : "AXTextArea", ""};
    case uia::control::kText:
      return {facts.headingLevel > 0 ? "AXHeading" : "AXStaticText", ""};
    case uia::control::kMenuItem:
      return {facts.insideMenuBar ? "AXMenuBarItem" : "AXMenuItem", ""};
    case uia::control::kGroup:
    case uia::control::kPane:
    case uia::control::kCustom:
      return {"AXGroup", landmarkSubrole(facts.landmark)};
    default: break;
  }
  for (const Row& row : kPlainRows)
    if (row.controlType == facts.controlType) return {row.role, row.subrole};
  return {"AXGroup", landmarkSubrole(facts.landmark)};
}

}  // namespace hitname::windows_backend
