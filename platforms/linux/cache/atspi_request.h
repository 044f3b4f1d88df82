// The request under way: made as a request begins (beginCacheRequest, from
// platform::beginRequest) and dropped as it ends, so that nothing here
// asks whether a new request began. It holds what is learnt for this
// request only, besides the facts about objects (atspi_objects.h, sorted
// here into what stays and what goes): the texts read ahead and the GTK 4
// entries found hiding their text. Internal to the Linux backend, under
// its lock.
#pragma once

#include <unordered_map>

#include "bus/atspi_bus.h"
#include "cache/atspi_texts.h"

namespace hitname::linux_backend {

struct Request {
  // Texts read ahead, by object: taken once (atspi_texts.h).
  std::unordered_map<ObjectRef, TextRead, ObjectRefHash> textsAhead;
  // Whether a GTK 4 entry hides its text, by entry, as answered in this
  // request (boundary/atspi_role_facts.cpp).
  std::unordered_map<ObjectRef, bool, ObjectRefHash> hidesText;
};

// The request under way (an empty one between requests).
Request& request();

// A request starts: a new Request, and of the facts the last one learnt
// only what may be kept stays (atspi_kept.h).
void beginCacheRequest();
// The request ends: where its descent ended is noted for the next
// (atspi_objects.h, wasLanding), and the Request dropped.
void endCacheRequest();

}  // namespace hitname::linux_backend
