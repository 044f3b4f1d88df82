// The fixed role vocabulary: role words for roles and subroles, and the
// roles whose elements can give context.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "access/element.h"

namespace hitname {

extern std::unordered_map<std::string, std::string> roleNames;     // 32 rows
extern std::unordered_map<std::string, std::string> subroleNames;  // 11 rows
extern std::set<std::string> contextRoles;                          // 11 roles

// Builds roleNames, then subroleNames, then contextRoles.
void buildVocabulary();

// The element's role word: subrole, then role, then the role description
// lower-cased.
std::optional<std::string> roleOf(const Element& element);

// True when the role ends an upward walk: "AXWindow" or "AXApplication".
bool isTop(const std::optional<std::string>& role);

}  // namespace hitname
