#include "describe/vocabulary.h"

namespace hitname {

std::unordered_map<std::string, std::string> roleNames;
std::unordered_map<std::string, std::string> subroleNames;
std::set<std::string> contextRoles;

void buildVocabulary() {}  // TODO(describe)
std::optional<std::string> roleOf(const Element&) { return std::nullopt; }
bool isTop(const std::optional<std::string>& role) {
  return role && (*role == "AXWindow" || *role == "AXApplication");
}

}  // namespace hitname
