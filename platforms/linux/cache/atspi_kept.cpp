// Facts kept from one request to the next; atspi_kept.h.
#include "cache/atspi_kept.h"
#include "cache/atspi_connections.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "bus/atspi_events.h"
#include "bus/atspi_peer.h"

namespace hitname::linux_backend {
namespace {

// Bounds of what is kept: an application that makes new objects all the
// time (and never says the old ones went) loses all of its kept facts when
// it reaches its bound, all applications together theirs at the other.
constexpr std::size_t kMaxKeptPerApplication = 4096;
constexpr std::size_t kMaxKept = 16384;
// Ancestors marked changed with an object whose name or children changed:
// a toolkit may name a control by what it holds (GTK 3's button by its
// label) and tell only the holder's change.
constexpr int kMaxMarkedAncestors = 32;

// Connections whose toolkit is known to tell every change of what is kept
// by events (see trustEvents: Connection::trusted), and those heard sending
// one (Connection::heard). Facts are kept
// only for a connection of such a toolkit that has been heard, or that
// listens on its own socket (atspi_peer.h), as ATK's bridge does: that
// bridge sends the events that keep a client's facts whether or not anyone
// asked for them. So one that merely claims such a toolkit, and neither
// sends events nor offers a socket of its own, is asked afresh every
// request.
//
// Connections whose toolkit names some objects by widgets they hold
// without a word when those change (GTK 3: a button by the label inside
// it, whose accessible object may not even exist): the properties of
// objects of those roles are asked afresh every request there (their role
// and states are kept). The same toolkit adds children without a word
// (anything but gtk_container_add): there every child count kept is a
// hint, asked again where read (Connection::namesUntold).

bool mayBeNamedByWhatItHolds(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_PANEL: return true;
    default: return false;
  }
}
// Connections whose events have been made sure of in this request
// (beforeUse); those with facts kept from earlier requests are marked in
// their records (Connection::withKept), as are those whose top-level
// objects may have changed (takeWindowsChanged) and the events applied.
std::set<std::string> synced;
std::uint64_t events = 0;
// The connections whose kept facts are in use before their ping was
// answered (useKeptFactsAhead).
struct UsedAhead {
  std::uint64_t events = 0;  // when first used
  int timeout = 0;
};
std::map<std::string, UsedAhead> usedAhead;
bool aheadOn = false, unconfirmed = false;

// Awaits the ping of a connection used before its answer.
void settle(const std::string& bus) {
  const auto found = usedAhead.find(bus);
  if (found == usedAhead.end()) return;
  const UsedAhead used = found->second;
  usedAhead.erase(found);
  if (!awaitPing(busConnection(), bus, used.timeout) || knownConnection(bus).events != used.events) unconfirmed = true;
}

// Whether an object's facts may be kept, by its own: the bridge sends no
// state or property events for a transient object (unless a client asked
// for them, which the bridge may not know yet), and a defunct one is gone.
// One that manages its descendants sends no children events: it is kept
// but for its child count (keepForNextRequest); its children send their
// own events, a changed parent included (GTK 3's containers tell a child
// added or removed that its parent changed).
bool keepableByItself(const ObjectRef& object, const Facts& facts) {
  return !facts.stale && facts.exists && facts.wasAsked(kEssentials | kStates) && facts.parentKnown &&
         keepsFacts(object.bus) && !facts.has(ATSPI_STATE_TRANSIENT) && !facts.has(ATSPI_STATE_DEFUNCT);
}

// Kept objects hold their parents kept, up to the top-level object: a
// change of an object's name or children marks its kept ancestors changed
// (noteEvent), which takes their whole line.
bool keepable(const FactsMap& known, const ObjectRef& object, const Facts& facts) {
  if (!keepableByItself(object, facts)) return false;
  const ObjectRef& parent = facts.parent;
  if (!parent || parent.bus != object.bus || isApplicationObject(parent)) return true;
  return known.count(parent) > 0;
}

void mark(FactsMap& known, const ObjectRef& object) {
  if (const auto found = known.find(object); found != known.end()) found->second.stale = true;
}

// An event said the object changed (and a child added or removed, where
// named; with its ancestors where `ancestors`); `windows` when the
// application's set of top-level objects may have changed.
void noteEvent(FactsMap& known, const ObjectRef& object, const ObjectRef& child, bool windows, bool ancestors) {
  ++events;
  Connection& connection = connectionOf(object.bus);
  ++connection.events;
  connection.heard = true;
  if (windows) connection.windowsChanged = true;
  if (child) mark(known, child);
  mark(known, object);
  if (!ancestors) return;
  const Facts* current = nullptr;
  if (const auto found = known.find(object); found != known.end()) current = &found->second;
  for (int level = 0; current && current->parent && level < kMaxMarkedAncestors; ++level) {
    const auto parent = known.find(current->parent);
    if (parent == known.end()) break;
    parent->second.stale = true;
    current = &parent->second;
  }
}

}  // namespace

void trustEvents(const std::string& bus, bool untoldNames) {
  Connection& connection = connectionOf(bus);
  connection.trusted = true;
  if (untoldNames) connection.namesUntold = true;
}

bool keepsFacts(const std::string& bus) {
  const Connection& connection = knownConnection(bus);
  return connection.trusted && (connection.heard || peerOf(bus) != nullptr);
}

void keepForNextRequest(FactsMap& known) {
  synced.clear();
  usedAhead.clear();
  unconfirmed = false;
  for (auto& [bus, connection] : allConnections()) connection.withKept = false;
  // Dropped level by level, as an object dropped takes the objects below
  // it along.
  for (bool dropping = true; dropping;) {
    std::vector<ObjectRef> dropped;
    for (const auto& [object, facts] : known)
      if (!keepable(known, object, facts)) dropped.push_back(object);
    for (const ObjectRef& object : dropped) known.erase(object);
    dropping = !dropped.empty();
  }
  std::map<std::string, std::size_t> perApplication;
  for (const auto& kept : known) ++perApplication[kept.first.bus];
  std::erase_if(known, [&](const auto& kept) { return perApplication[kept.first.bus] > kMaxKeptPerApplication; });
  if (known.size() > kMaxKept) known.clear();
  for (auto& [object, facts] : known) {
    // Asked per request: no event tells their change, or the descent
    // checks them.
    facts.asked &= ~(kExtents | kRelations | kAttributes);
    facts.extents.reset();
    facts.labelledBy = {};
    facts.attributes.clear();
    // The name kept stays a hint until asked again (what to ask ahead
    // with it); every reply reads the name asked in its request.
    Connection& connection = connectionOf(object.bus);
    if (mayBeNamedByWhatItHolds(facts.role) && connection.namesUntold) facts.unsure |= kProperties;
    // GTK 3 tells a child only when it came through gtk_container_add: a
    // box, grid or list that packs one says nothing. And no bridge tells
    // the children of one that manages its descendants.
    if (connection.namesUntold || facts.has(ATSPI_STATE_MANAGES_DESCENDANTS)) facts.unsure |= kChildCount;
    connection.withKept = true;
  }
}

void beforeUse(FactsMap& known, const std::string& bus, int timeout) {
  // Used before its ping's answer, which keptFactsConfirmed awaits.
  if (usedAhead.count(bus)) return;
  if (!synced.insert(bus).second || !knownConnection(bus).withKept) return;
  if (aheadOn && !isUnanswering(bus) && busConnection()) {
    // What events said before now is applied; what they say until the
    // ping's answer is checked by keptFactsConfirmed.
    std::erase_if(known, [&](const auto& kept) { return kept.first.bus == bus && kept.second.stale; });
    sendPingOnce(busConnection(), bus);
    usedAhead[bus] = UsedAhead{knownConnection(bus).events, timeout};
    return;
  }
  const bool ordered = !isUnanswering(bus) && awaitPing(busConnection(), bus, timeout);
  std::erase_if(known, [&](const auto& kept) { return kept.first.bus == bus && (!ordered || kept.second.stale); });
}

void useKeptFactsAhead(bool on) { aheadOn = on; }

bool keptFactsConfirmed() {
  while (!usedAhead.empty()) {
    const std::string bus = usedAhead.begin()->first;  // settle erases the entry
    settle(bus);
  }
  const bool confirmed = !unconfirmed;
  unconfirmed = false;
  return confirmed;
}

std::uint64_t eventsSoFar() { return events; }

void stateChanged(FactsMap& known, const ObjectRef& object) { noteEvent(known, object, {}, false, false); }

void propertyChanged(FactsMap& known, const ObjectRef& object) { noteEvent(known, object, {}, false, true); }

void childrenChanged(FactsMap& known, const ObjectRef& object, const ObjectRef& child) {
  noteEvent(known, object, child, isApplicationObject(object), true);
}

void windowChanged(FactsMap& known, const ObjectRef& object) { noteEvent(known, object, {}, true, false); }


bool takeWindowsChanged(const std::string& bus) {
  const auto found = allConnections().find(bus);
  if (found == allConnections().end() || !found->second.windowsChanged) return false;
  found->second.windowsChanged = false;
  return true;
}

void sweepKeptOf(FactsMap& known, const std::vector<std::string>& gone, bool everything) {
  if (everything) {
    usedAhead.clear();
    known.clear();
    forgetPings();
    return;
  }
  for (const std::string& bus : gone) usedAhead.erase(bus);
  std::erase_if(known, [&](const auto& kept) {
    return std::find(gone.begin(), gone.end(), kept.first.bus) != gone.end();
  });
}

}  // namespace hitname::linux_backend
