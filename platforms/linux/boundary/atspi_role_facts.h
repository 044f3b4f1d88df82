// The facts the role table's rows read (toolkits/atspi_roles.h), and the
// other reads of a control that the attributes make: asked over the bus
// through what the request has learnt (cache/atspi_objects.h). Internal to
// the Linux backend.
#pragma once

#include <string>

#include "cache/atspi_objects.h"
#include "toolkits/atspi_roles.h"

namespace hitname::linux_backend {

// The facts rolesFrom needs for `role`, and nothing for any other role.
RoleFacts roleFactsOf(const ObjectRef& object, AtspiRole role, int timeout);
// rolesFrom over roleFactsOf.
Roles rolesOf(const ObjectRef& object, AtspiRole role, int timeout);
// The object that holds the text typed into a combo box or spin button
// (the control itself, or its editable text child), or none when the
// control takes no typing.
ObjectRef typedTextHolder(const ObjectRef& control, int timeout);

// Editable and not read-only.
bool isEditableNow(const Facts& facts);

// The text a control's content shows: the names of its descendants in
// order, joined by spaces, an unnamed one standing for its own content
// (a few levels and objects at most; text fields are passed over, their
// content was typed). Empty when it shows none.
std::string contentName(const ObjectRef& control, int timeout);

}  // namespace hitname::linux_backend
