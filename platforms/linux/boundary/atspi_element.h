// Layer boundary/, the backend's entry: the boundary's functions for
// Linux (atspi_backend.cpp: the request's life, the window list, the
// position query, the reads), element handles and attribute reads
// (here, atspi_attributes.cpp, atspi_role_facts), application names from
// desktop entries (desktop_names.cpp), and the programs (main.cpp,
// record_main.cpp). The top layer: it may include every other one, and
// none includes it.
//
// The Linux backend's element handle and how its attributes are read.
// Internal to the Linux backend: the boundary's functions
// (atspi_backend.cpp) and the attribute reads (atspi_attributes.cpp).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "access/platform.h"
#include "bus/atspi_bus.h"
#include "locate/atspi_locate.h"
#include "cache/atspi_objects.h"

namespace hitname {

struct OpaqueElement {
  enum class Kind { systemWide, application, element };
  std::atomic<int> references{1};
  Kind kind = Kind::element;
  Pid pid = 0;                        // Kind::application
  linux_backend::ObjectRef object;    // Kind::element
  int timeoutMilliseconds = 500;
  // Kind::element, for the hit element and its ancestors: the coordinates
  // its application answers in, the top-level object the descent started
  // from (its window: no climb needed to find it), and the title of the
  // X11 window the hit test chose, for windows whose accessible object has
  // no title of its own.
  linux_backend::Space space;
  linux_backend::ObjectRef window;
  std::string windowTitle;
  bool hit = false;  // found at a point, not reached from another element
};

namespace linux_backend {

using Kind = OpaqueElement::Kind;

// Serialises every call on the bus (the SIGTERM sweep runs on another
// thread).
extern std::mutex busLock;

// A new element handle for an object, with the messaging timeout given.
OpaqueElement* wrap(const ObjectRef& object, int timeout);

// An application element's attribute (AXRole, AXTitle,
// AXManualAccessibility).
Code applicationAttribute(OpaqueElement* opaque, std::string_view attribute, Value& value);

// An element's attribute with what the hit element carries for its window
// (its X11 window's title). Unanswering connections are answered at once.
Code elementRead(OpaqueElement* opaque, std::string_view attribute, Value& result);

}  // namespace linux_backend
}  // namespace hitname
