#include "access/readers.h"

#include "access/platform.h"

namespace hitname {

// TODO(readers): stubs until the readers land.
std::optional<Value> attribute(const Element&, std::string_view) { return std::nullopt; }
std::optional<std::string> string(const Element&, std::string_view, std::int64_t) {
  return std::nullopt;
}
Element child(const Element&, std::string_view) { return {}; }
Element parent(const Element& element) { return child(element, "AXParent"); }
bool settable(const Element&, std::string_view) { return false; }
std::optional<std::string> clean(std::string_view, std::int64_t) { return std::nullopt; }

}  // namespace hitname
