// From an element to the description a person would give of it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/element.h"

namespace hitname {

// Keys in the order they are set: app, window, name, role, context.
using Description = std::vector<std::pair<std::string, std::string>>;

// True when the element's AXValue may be read for a name, label or title
// element: neither the element nor any ancestor up to its window is or may
// be a secure text field. Text shown inside a password field (at any depth)
// is the password, and a secure field's own value is read only by
// fieldName, to be compared, never shown. `role` is the element's role as
// read. hitname-record keeps every value this refuses out of a recording.
bool valueMayShow(const Element& element, const std::optional<std::string>& role);

bool isEditable(const Element& element);
std::optional<std::string> fieldName(const Element& element);
std::optional<std::string> nameOf(const Element& element, bool editable);
std::optional<std::string> contextOf(const Element& element);

// The hit element is borrowed. Always holds "app".
std::optional<Description> describe(const Element& element, Pid pid);

}  // namespace hitname
