// The AX roles AT-SPI's objects are presented with: the table of
// docs/linux.md, a pure function of the AT-SPI role and the few facts of
// state and structure some of its rows depend on, gathered beforehand over
// the bus. Internal to the Linux backend.
#pragma once

#include <optional>
#include <string>

#include "atspi_objects.h"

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

// ---- asked over the bus (atspi_objects.cpp) ----

// The facts rolesFrom needs for `role`, and nothing for any other role.
RoleFacts roleFactsOf(const ObjectRef& object, AtspiRole role, int timeout);
// rolesFrom over roleFactsOf.
Roles rolesOf(const ObjectRef& object, AtspiRole role, int timeout);
// The object that holds the text typed into a combo box or spin button
// (the control itself, or its editable text child), or none when the
// control takes no typing.
ObjectRef typedTextHolder(const ObjectRef& control, int timeout);

bool isTextEntryRole(AtspiRole role);
bool isWindowRole(AtspiRole role);
// Editable and not read-only.
bool isEditableNow(const Facts& facts);

// Controls whose children are only their presentation (a button's text,
// a check box's label); assistive technologies treat them as one object.
bool hasPresentationalChildren(AtspiRole role);

// Controls named by their content when they have no name of their own
// (push, toggle and menu buttons, links, menu items, tabs, check boxes,
// radio buttons), as assistive technologies compute it.
bool namedByContent(AtspiRole role);

// The text a control's content shows: the names of its descendants in
// order, joined by spaces, an unnamed one standing for its own content
// (a few levels and objects at most; text fields are passed over, their
// content was typed). Empty when it shows none.
std::string contentName(const ObjectRef& control, int timeout);

}  // namespace hitname::linux_backend
