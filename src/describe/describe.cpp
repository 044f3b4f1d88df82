#include "describe/describe.h"

namespace hitname {

bool isEditable(const Element&) { return false; }  // TODO(describe)
std::optional<std::string> fieldName(const Element&) { return std::nullopt; }
std::optional<std::string> nameOf(const Element&, bool) { return std::nullopt; }
std::optional<std::string> contextOf(const Element&) { return std::nullopt; }
std::optional<Description> describe(const Element&, Pid) { return std::nullopt; }

}  // namespace hitname
