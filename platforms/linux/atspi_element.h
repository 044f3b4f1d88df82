// The Linux backend's element handle and how its attributes are read.
// Internal to the Linux backend: the boundary's functions
// (atspi_backend.cpp) and the attribute reads (atspi_attributes.cpp).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "access/platform.h"
#include "atspi_bus.h"
#include "atspi_locate.h"
#include "atspi_objects.h"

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

// Forgets the texts read ahead (see textOf): the request ended, or what was
// read before a wait may be stale.
void forgetTextsAhead();

// An object's text asked ahead on another batch (the point query of a
// field the descent ended at before, with its label's), taken once by the
// description's read of it in this request.
std::size_t queueTextAhead(Batch& batch, const ObjectRef& object, int timeout);
void takeTextAhead(const Batch& batch, std::size_t call, const ObjectRef& object);

// An element's attribute with what the hit element carries for its window
// (its X11 window's title). Unanswering connections are answered at once.
Code elementRead(OpaqueElement* opaque, std::string_view attribute, Value& result);

}  // namespace linux_backend
}  // namespace hitname
