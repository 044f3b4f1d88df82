// Layer toolkits/, facts about toolkits that ask nothing: the AX role
// table (here) and the names GTK 4 makes up (gtk4_names). Pure functions
// over AT-SPI's constants; the cache and everything above include them,
// and they include nothing of the backend. (Which toolkit an application
// runs, and what that allows, is learnt in cache/atspi_applications.)
//
// The AX roles AT-SPI's objects are presented with: the table of
// docs/linux.md, a pure function of the AT-SPI role and the few facts of
// state and structure some of its rows depend on, gathered beforehand over
// the bus (boundary/atspi_role_facts.h). Asks nothing. Internal to the
// Linux backend.
#pragma once

#include <optional>
#include <string>

#include <atspi/atspi-constants.h>

namespace hitname::linux_backend {

struct Roles {
  const char* role = nullptr;     // AXRole, null when unmapped
  const char* subrole = nullptr;  // AXSubrole
};

// What the few rows whose mapping depends on state, attributes or position
// need besides the AT-SPI role; each is set only for the roles named.
struct RoleFacts {
  bool parentIsApplication = false;          // dialogs, choosers, alerts: a top-level window
  bool holdsPassword = false;                // combo boxes: an editor that is a password field
  bool takesTyping = false;                  // combo boxes, spin buttons (typedTextHolder)
  bool multiLine = false;                    // entries, texts
  std::optional<std::string> textInputType;  // entries, texts (unless multi-line)
  bool hidesText = false;                    // GTK 4's entries, texts (unless multi-line or a password type)
  bool parentIsMenuBar = false;              // menus
  std::optional<std::string> xmlRoles;       // landmarks
};

// The AX role and subrole of an AT-SPI role with those facts: the table,
// which asks nothing.
Roles rolesFrom(AtspiRole role, const RoleFacts& facts);

bool isTextEntryRole(AtspiRole role);
bool isWindowRole(AtspiRole role);

// Controls whose children are only their presentation (a button's text,
// a check box's label); assistive technologies treat them as one object.
bool hasPresentationalChildren(AtspiRole role);

// Controls named by their content when they have no name of their own
// (push, toggle and menu buttons, links, menu items, tabs, check boxes,
// radio buttons), as assistive technologies compute it.
bool namedByContent(AtspiRole role);

}  // namespace hitname::linux_backend
