// The AX roles AT-SPI's objects are presented with: the table of
// docs/linux.md, and the few tests of state and structure some of its rows
// depend on. Internal to the Linux backend.
#pragma once

#include "atspi_objects.h"

namespace hitname::linux_backend {

struct Roles {
  const char* role = nullptr;     // AXRole, null when unmapped
  const char* subrole = nullptr;  // AXSubrole
};

// The AX role and subrole of an object whose AT-SPI role is `role`. Only
// the few roles whose mapping depends on state, attributes or position ask
// for more than the object's own facts.
Roles rolesOf(const ObjectRef& object, AtspiRole role, int timeout);

bool isTextEntryRole(AtspiRole role);
bool isWindowRole(AtspiRole role);
// Editable and not read-only.
bool isEditableNow(const Facts& facts);

// The object that holds the text typed into a combo box or spin button
// (the control itself, or its editable text child), or none when the
// control takes no typing.
ObjectRef typedTextHolder(const ObjectRef& control, int timeout);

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
