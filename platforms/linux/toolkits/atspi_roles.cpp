// The AX roles of AT-SPI's objects, a pure table; atspi_roles.h and
// docs/linux.md. The facts some rows need are gathered in boundary/atspi_role_facts.cpp.
#include "toolkits/atspi_roles.h"

#include <string>

namespace hitname::linux_backend {

bool isTextEntryRole(AtspiRole role) {
  return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_TEXT ||
         role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_COMBO_BOX;
}

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
         role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER || role == ATSPI_ROLE_COLOR_CHOOSER ||
         role == ATSPI_ROLE_FONT_CHOOSER;
}

namespace {

// Each group answers for its own roles and with no role for the rest.

// Applications and their top-level windows: a dialog is a window only
// where it is one of the application's own.
Roles windowRoles(AtspiRole role, const RoleFacts& facts) {
  switch (role) {
    case ATSPI_ROLE_APPLICATION: return {"AXApplication"};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW: return {"AXWindow"};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      if (facts.parentIsApplication) return {"AXWindow", "AXDialog"};
      return {"AXGroup", "AXApplicationDialog"};
    case ATSPI_ROLE_ALERT:
      if (facts.parentIsApplication) return {"AXWindow", "AXDialog"};
      return {"AXGroup", "AXApplicationAlertDialog"};
    default: return {};
  }
}

// The fields that may take typing (isTextEntryRole).
Roles fieldRoles(AtspiRole role, const RoleFacts& facts) {
  switch (role) {
    // A combo box or spin button that takes typing is a field, named by its
    // label and never by what was typed into it.
    case ATSPI_ROLE_COMBO_BOX:
      if (facts.holdsPassword) return {"AXComboBox", "AXSecureTextField"};
      if (facts.takesTyping) return {"AXComboBox"};
      return {"AXPopUpButton"};
    case ATSPI_ROLE_PASSWORD_TEXT: return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
      if (facts.multiLine) return {"AXTextArea"};
      // GTK 4's entry that hides its text is a password field however it
      // presents itself.
      if (facts.textInputType == "password" || facts.hidesText) return {"AXTextField", "AXSecureTextField"};
      if (facts.textInputType == "search") return {"AXTextField", "AXSearchField"};
      return {"AXTextField"};
    case ATSPI_ROLE_SPIN_BUTTON:
      if (facts.takesTyping) return {"AXTextField"};
      return {"AXIncrementor"};
    default: return {};
  }
}

// What is pressed, checked, dragged or chosen: buttons, menus, tabs,
// sliders and bars.
Roles controlRoles(AtspiRole role, const RoleFacts& facts) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON: return {"AXButton"};
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return {"AXMenuButton"};
    case ATSPI_ROLE_TOGGLE_BUTTON: return {"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_LINK: return {"AXLink"};
    case ATSPI_ROLE_CHECK_BOX: return {"AXCheckBox"};
    case ATSPI_ROLE_RADIO_BUTTON: return {"AXRadioButton"};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return {"AXMenuItem"};
    case ATSPI_ROLE_MENU: return {facts.parentIsMenuBar ? "AXMenuBarItem" : "AXMenu"};
    case ATSPI_ROLE_POPUP_MENU: return {"AXMenu"};
    case ATSPI_ROLE_MENU_BAR: return {"AXMenuBar"};
    case ATSPI_ROLE_SLIDER: return {"AXSlider"};
    case ATSPI_ROLE_PAGE_TAB_LIST: return {"AXTabGroup"};
    case ATSPI_ROLE_PAGE_TAB: return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_TOOL_BAR: return {"AXToolbar"};
    case ATSPI_ROLE_SCROLL_BAR: return {"AXScrollBar"};
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR: return {"AXProgressIndicator"};
    case ATSPI_ROLE_SEPARATOR: return {"AXSplitter"};
    default: return {};
  }
}

// What is read or seen: texts, images, headings, web documents.
Roles contentRoles(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ACCELERATOR_LABEL: return {"AXStaticText"};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_DESKTOP_ICON: return {"AXImage"};
    case ATSPI_ROLE_HEADING: return {"AXHeading"};
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME: return {"AXWebArea"};
    default: return {};
  }
}

// Lists, trees and tables, with their rows and cells.
Roles collectionRoles(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER: return {"AXCell"};
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TREE_ITEM: return {"AXRow"};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST: return {"AXList"};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return {"AXOutline"};
    case ATSPI_ROLE_TABLE: return {"AXTable"};
    default: return {};
  }
}

// What holds the rest: groups, landmarks, scroll areas, split panes.
Roles containerRoles(AtspiRole role, const RoleFacts& facts) {
  switch (role) {
    case ATSPI_ROLE_LANDMARK:
      if (facts.xmlRoles == "navigation") return {"AXGroup", "AXLandmarkNavigation"};
      if (facts.xmlRoles == "main") return {"AXGroup", "AXLandmarkMain"};
      if (facts.xmlRoles == "region") return {"AXGroup", "AXLandmarkRegion"};
      if (facts.xmlRoles == "search") return {"AXGroup", "AXLandmarkSearch"};
      return {"AXGroup"};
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
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT: return {"AXScrollArea"};
    case ATSPI_ROLE_SPLIT_PANE: return {"AXSplitGroup"};
    default: return {};
  }
}

}  // namespace

Roles rolesFrom(AtspiRole role, const RoleFacts& facts) {
  for (const Roles roles : {windowRoles(role, facts), fieldRoles(role, facts), controlRoles(role, facts),
                            contentRoles(role), collectionRoles(role), containerRoles(role, facts)})
    if (roles.role) return roles;
  return {};
}

bool hasPresentationalChildren(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_IMAGE: return true;
    default: return false;
  }
}

bool namedByContent(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_PAGE_TAB: return true;
    default: return false;
  }
}

}  // namespace hitname::linux_backend
