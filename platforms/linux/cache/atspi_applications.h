// The applications on the accessibility bus: which connection belongs to
// which process, how each one's toolkit measures positions, and
// Chromium's web content. Internal to the Linux backend.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/platform.h"
#include "cache/atspi_objects.h"
#include "bus/atspi_pids.h"

namespace hitname::linux_backend {


// The application object of a process: remembered, else found by listing
// the desktop's applications (remembering every one met on the way). A
// process without one is looked for again only after a while.
ObjectRef findApplication(Pid pid, int timeout);
// Forgets a process's application object, so that the next lookup lists
// the desktop afresh.
void forgetApplication(Pid pid);

// All children of an object in one call where the toolkit offers it, at
// most `limit`.
std::vector<ObjectRef> allChildren(const ObjectRef& object, int limit, int timeout);

// Whether an application's toolkit measures positions from its window (GTK
// 4 and later), asked once per connection.
bool measuresFromWindow(const ObjectRef& application, int timeout);
// Whether the application's toolkit is GTK 3 (ATK's bridge), as learnt by
// measuresFromWindow; asks nothing.
bool isGtk3(const ObjectRef& application);

// The application's accessible name, asked once per connection and kept
// only as far as a reply shows it (cut to the application name's limit).
std::optional<std::string> applicationName(const ObjectRef& application, int timeout);

// Drops the application objects of these connections' processes and
// whether they had a point query (all with `everything`, the latter
// within a bound); from connectionsGone (atspi_connections.h).
void sweepApplicationsOf(const std::vector<std::string>& gone, bool everything);

// Whether the application is Chromium-based (its engine files lie beside
// its executable), decided once per connection.
bool isChromium(const ObjectRef& application, Pid pid);

// Whether this is the first point query into the application's connection
// (and from now on it is not).
bool firstQueryInto(const ObjectRef& application);

// Chromium's web content: whether it has been built (the frame has a child
// object: before the switch-on the frame announces one but hands out none),
// and the question that makes Chromium build it.
bool webTreeBuilt(const ObjectRef& application, int timeout);
bool askForWebContent(const ObjectRef& application, int timeout);

}  // namespace hitname::linux_backend
