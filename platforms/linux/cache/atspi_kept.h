// Which facts learnt about objects (atspi_objects.h) are kept from one
// request to the next, and what the applications' events
// (atspi_events.h) take away from them.
//
// Kept only for applications whose toolkit is known to send the events
// that tell every change of what is kept (trustEvents: GTK 3's ATK bridge,
// Gecko, Chromium) and that have been heard sending one or listen on a
// socket of their own as ATK's bridge does (an application that claims
// such a toolkit, sends nothing and offers no socket is asked afresh every
// request), and there only an object's essentials (role, name,
// description, parent, child count) and states; never its relations or
// object attributes (no event tells their change), nor its extents (the
// descent checks them), nor an object whose answers failed, nor one marked
// transient (the bridge sends no events for it); of one that manages its
// descendants (the bridge sends no children events for it) and of GTK 3's
// objects (children packed by anything but gtk_container_add come without
// a word) not their child counts, only a hint asked again where read.
// Anything else stays per request. Internal to the Linux backend, under
// its lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <unordered_map>

#include "cache/atspi_objects.h"

namespace hitname::linux_backend {

using FactsMap = std::unordered_map<ObjectRef, Facts, ObjectRefHash>;

// At the start of a request: leaves in `known` only what may be kept, with
// the parts asked per request cleared.
void keepForNextRequest(FactsMap& known);

// Before anything of the application's connection is read in this
// request: once every event it sent before the request began is applied
// (atspi_events.h), drops what they changed, or all kept of it where that
// cannot be made sure within `timeout`.
void beforeUse(FactsMap& known, const std::string& bus, int timeout);

// Kept facts used ahead: while on (the first pass of a request's point
// query), what is kept about an application is used before its ping is
// answered, so that the ping's round trip overlaps the pass's own waits.
// keptFactsConfirmed, at the pass's end, awaits those pings and tells
// whether any event arrived from the application before its answer (then
// what the pass read may have been stale, and it is to be made again with
// everything asked afresh).
void useKeptFactsAhead(bool on);
// Awaits the pings of the applications used that way; false when any of
// them went unanswered or had events arrive before its answer.
bool keptFactsConfirmed();

// Events applied so far: an object asked while one arrived is not kept
// (its answer may have been written before the change its event tells).
std::uint64_t eventsSoFar();

// What each kind of event takes away (bus/atspi_events.h), besides
// counting it and marking its connection heard. A state tells only of its
// own object; a property or children event of the object and of its
// ancestors (a holder's name may follow), children events of the child
// named too; children of an application are its top-level objects, and a
// window event changes those (takeWindowsChanged).
void stateChanged(FactsMap& known, const ObjectRef& object);
void propertyChanged(FactsMap& known, const ObjectRef& object);
void childrenChanged(FactsMap& known, const ObjectRef& object, const ObjectRef& child);
void windowChanged(FactsMap& known, const ObjectRef& object);

// Whether the application's top-level objects may have changed since the
// last call (an event said so).
bool takeWindowsChanged(const std::string& bus);

// Whether the connection's facts may be kept (its toolkit is trusted, and
// it has been heard sending events or offers its own socket).
bool keepsFacts(const std::string& bus);

// Drops the facts of these connections' objects, and their kept facts in
// use ahead (all with `everything`); from connectionsGone, through the
// facts' own sweep (atspi_objects.h).
void sweepKeptOf(FactsMap& known, const std::vector<std::string>& gone, bool everything);

}  // namespace hitname::linux_backend
