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

bool isEditable(const Element& element);
std::optional<std::string> fieldName(const Element& element);
std::optional<std::string> nameOf(const Element& element, bool editable);
std::optional<std::string> contextOf(const Element& element);

// The hit element is borrowed. Always holds "app".
std::optional<Description> describe(const Element& element, Pid pid);

}  // namespace hitname
