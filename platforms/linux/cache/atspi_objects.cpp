// What one request learns about accessible objects; atspi_objects.h.
#include "cache/atspi_objects.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

#include "access/rect.h"
#include "bus/atspi_answers.h"
#include "bus/atspi_events.h"
#include "cache/atspi_connections.h"
#include "cache/atspi_kept.h"
#include "toolkits/atspi_roles.h"
#include "toolkits/gtk4_names.h"

namespace hitname::linux_backend {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";

FactsMap known;
// The timeout of the last call queued: bounds the wait that makes sure an
// application's events are in (beforeUse) where a caller names none.
int lastTimeout = 1000;
// In each connection's record (atspi_connections.h): whether its toolkit
// answers Properties.GetAll (see allowGetAll; elsewhere an object's
// properties are asked one Get each, in the same wait; a connection that
// turns out not to answer it loses the mark), whether its GetAll answers
// carried the object attributes (the ATK bridge's do: there GetAttributes
// is not asked besides), whether it makes up names (gtk4_names.h: read as
// a person would say them), and whether its point queries answer only
// objects that hold the point (answersWithinExtents).

// The ancestors the walks up read from where a descent ended, by the
// object it ended at, as the last request that ended there asked them:
// where a toolkit's point query skips levels (Chromium hands out the
// deepest object at once), the walks up from the object found would
// otherwise ask one ancestor per wait. Only a hint of which objects to ask
// ahead, in the same wait as the landing's own questions; what is read of
// them is always this request's answer (a hint that no longer holds costs
// a few messages, never a wrong reply). Top-level objects are never among
// them: they are asked about only with care (queueFacts).
struct ClimbHint {
  std::vector<ObjectRef> ancestors;
  bool relations = false;  // its relations were asked
  ObjectRef label;         // the label they named, where one
};
std::unordered_map<ObjectRef, ClimbHint, ObjectRefHash> climbHints;
constexpr std::size_t kMaxClimbHints = 1024;
constexpr int kMaxHintedAncestors = 24;
ObjectRef landing;  // where this request's descent ended

// Keeps, for the landing, the ancestors asked about in this request, by
// the parent links answered: what the walks up read.
void noteClimb() {
  if (!landing) return;
  ClimbHint hint;
  std::vector<ObjectRef>& climbed = hint.ancestors;
  const Facts* current = nullptr;
  if (const auto found = known.find(landing); found != known.end()) {
    current = &found->second;
    hint.relations = current->wasAsked(kRelations);
    if (const auto label = known.find(current->labelledBy); label != known.end() && label->second.exists &&
        (label->second.role == ATSPI_ROLE_LABEL || label->second.role == ATSPI_ROLE_STATIC))
      hint.label = current->labelledBy;
  }
  while (current && current->parent && climbed.size() < static_cast<std::size_t>(kMaxHintedAncestors)) {
    const auto parent = known.find(current->parent);
    if (parent == known.end() || !parent->second.exists || parent->second.topLevel ||
        isApplicationObject(current->parent))
      break;
    climbed.push_back(current->parent);
    current = &parent->second;
  }
  if (climbHints.size() >= kMaxClimbHints && !climbHints.count(landing)) climbHints.clear();
  climbHints.insert_or_assign(landing, std::move(hint));
  landing = {};
}

constexpr const char* kPropertyNames[] = {"Name", "Description", "Parent", "ChildCount"};

// An "a{ss}" dictionary at `at`.
void takeAttributes(Facts& facts, DBusMessageIter* at) {
  forEachEntry(at, [&](const char* key, DBusMessageIter* value) {
    if (const char* text = readString(value)) facts.attributes.emplace(key, text);
  });
}

// A property's value, at `value`: of the property's type, else not read.
void takeProperty(Facts& facts, const ObjectRef& object, const char* name, DBusMessageIter* value) {
  if (std::strcmp(name, "Name") == 0) {
    if (const char* text = readString(value)) {
      facts.name = knownConnection(object.bus).madeUpNames ? ownName(text) : std::string(text);
    }
  } else if (std::strcmp(name, "Description") == 0) {
    if (const char* text = readString(value)) facts.description = text;
  } else if (std::strcmp(name, "Parent") == 0) {
    facts.parentKnown = isObjectAt(value);
    facts.parent = readObject(value);
    // An object that is its own parent has no parent worth climbing to.
    if (facts.parent == object) facts.parent = {};
  } else if (std::strcmp(name, "ChildCount") == 0) {
    facts.unsure &= ~kChildCount;
    std::int32_t count = 0;
    if (readInt32(value, count)) facts.childCount = std::max(0, count);
  }
}

void takeGetReplies(const Batch& batch, std::size_t first, Facts& facts, const ObjectRef& object) {
  for (std::size_t i = 0; i < std::size(kPropertyNames); ++i) {
    DBusMessageIter value;
    if (propertyOf(batch[first + i], &value)) takeProperty(facts, object, kPropertyNames[i], &value);
  }
}

std::size_t queueGets(Batch& batch, const ObjectRef& object, int timeout) {
  const std::size_t first = batch.property(object, kAccessible, kPropertyNames[0], timeout);
  for (std::size_t i = 1; i < std::size(kPropertyNames); ++i)
    batch.property(object, kAccessible, kPropertyNames[i], timeout);
  return first;
}

// Takes a GetAll answer; false when the toolkit does not know the call.
bool takeGetAll(const Reply& reply, Facts& facts, const ObjectRef& object) {
  if (!reply.ok()) return !reply.unknownMethod();
  DBusMessageIter at;
  bodyOf(reply, &at);
  forEachEntry(&at, [&](const char* name, DBusMessageIter* entry) {
    DBusMessageIter value;
    if (!readVariant(entry, &value)) return;
    if (std::strcmp(name, "Attributes") == 0) {
      if (!signatureIs(&value, "a{ss}")) return;
      takeAttributes(facts, &value);
      facts.asked |= kAttributes;
      connectionOf(object.bus).attributesInGetAll = true;
    } else {
      takeProperty(facts, object, name, &value);
    }
  });
  return true;
}

void takeRelations(Facts& facts, const Reply& reply) {
  if (!facts.labelledBy) facts.labelledBy = relationTargetOf(reply, ATSPI_RELATION_LABELLED_BY);
}

// Asks for the parts of `facts` the caller needs that nobody asked yet.
void queueAttributes(Batch& batch, FactsCalls& calls, Facts& facts) {
  if (facts.wasAsked(kAttributes)) return;
  facts.asked |= kAttributes;
  calls.attributes = batch.call(calls.object, kAccessible, "GetAttributes", nullptr, "(a{ss})", calls.timeout);
}

void queueRelations(Batch& batch, FactsCalls& calls, Facts& facts) {
  if (facts.wasAsked(kRelations)) return;
  facts.asked |= kRelations;
  calls.relations = batch.call(calls.object, kAccessible, "GetRelationSet", nullptr, "(a(ua(so)))", calls.timeout);
}


Facts& entry(const ObjectRef& object, bool topLevel) {
  beforeUse(known, object.bus, lastTimeout);
  auto [found, added] = known.try_emplace(object);
  if (added) found->second.topLevel = topLevel || isApplicationObject(object);
  return found->second;
}

void queueStates(Batch& batch, FactsCalls& calls, Facts& facts) {
  if (facts.wasAsked(kStates)) return;
  facts.asked |= kStates;
  calls.states = batch.call(calls.object, kAccessible, "GetState", nullptr, "(au)", calls.timeout);
}

}  // namespace

bool contains(const Extents& rect, int x, int y) {
  return holdsPoint(Rect{double(rect.x), double(rect.y), double(rect.width), double(rect.height)}, x, y);
}

std::optional<FactsCalls> queueFacts(Batch& batch, const ObjectRef& object, int timeout, unsigned ask,
                                     bool topLevel) {
  if (!object) return std::nullopt;
  lastTimeout = timeout;
  Facts& facts = entry(object, topLevel);
  FactsCalls calls;
  calls.object = object;
  calls.timeout = timeout;
  calls.events = eventsSoFar();
  // Facts are kept only with the states that show whether events will
  // tell their change (atspi_kept.h).
  if ((ask & kEssentials) && !facts.wasAsked(kEssentials) && keepsFacts(object.bus)) ask |= kStates;
  const bool properties = (ask & kEssentials) && facts.isUnsure(kProperties);
  if ((ask & kEssentials) && (!facts.wasAsked(kEssentials) || properties)) {
    // Where only the properties are unsure, the role kept stands.
    if (!facts.wasAsked(kEssentials)) calls.role = batch.call(object, kAccessible, "GetRole", nullptr, "(u)", timeout);
    facts.asked |= kEssentials;
    facts.unsure &= ~kProperties;
    if (!facts.topLevel && knownConnection(object.bus).getAll)
      calls.getAll = batch.call(object, "org.freedesktop.DBus.Properties", "GetAll",
                                Arguments().string(kAccessible), "(a{sv})", timeout);
    else
      calls.gets = queueGets(batch, object, timeout);
  }
  if (ask & kStates) queueStates(batch, calls, facts);
  if ((ask & kChildCount) && facts.isUnsure(kChildCount) && calls.getAll == FactsCalls::kNone &&
      calls.gets == FactsCalls::kNone) {
    facts.unsure &= ~kChildCount;
    calls.childCount = batch.property(object, kAccessible, "ChildCount", timeout);
  }
  // A top-level object's attributes and relations only on their own.
  if ((ask & kRelations) && !facts.topLevel) queueRelations(batch, calls, facts);
  // The attributes come with GetAll where the toolkit puts them there.
  if ((ask & kAttributes) && !facts.topLevel &&
      !(calls.getAll != FactsCalls::kNone && knownConnection(object.bus).attributesInGetAll))
    queueAttributes(batch, calls, facts);
  if (!calls.any()) return std::nullopt;
  return calls;
}

// Whether any answer of the calls failed.
bool anyFailed(const Batch& batch, const FactsCalls& calls) {
  for (const std::size_t call :
       {calls.role, calls.states, calls.getAll, calls.attributes, calls.relations, calls.childCount})
    if (call != FactsCalls::kNone && !batch[call].ok()) return true;
  if (calls.gets != FactsCalls::kNone)
    for (std::size_t i = 0; i < std::size(kPropertyNames); ++i)
      if (!batch[calls.gets + i].ok()) return true;
  return false;
}

void takeFacts(const Batch& batch, const FactsCalls& calls) {
  Facts& facts = entry(calls.object, false);
  // An event that arrived while asked may tell of a change made after the
  // answer was written: the answer serves this request only.
  if (eventsSoFar() != calls.events || anyFailed(batch, calls)) facts.stale = true;
  std::uint32_t number = 0;
  if (calls.role != FactsCalls::kNone && uint32Of(batch[calls.role], number)) {
    facts.exists = true;
    facts.role = number < ATSPI_ROLE_LAST_DEFINED ? static_cast<AtspiRole>(number) : ATSPI_ROLE_UNKNOWN;
  }
  if (calls.states != FactsCalls::kNone) facts.states |= stateBitsOf(batch[calls.states]);
  // Properties asked again of a kept object that no longer answers: gone.
  const bool propertiesFailed =
      (calls.getAll != FactsCalls::kNone && !batch[calls.getAll].ok() && !batch[calls.getAll].unknownMethod()) ||
      (calls.gets != FactsCalls::kNone && !batch[calls.gets].ok());
  if (calls.role == FactsCalls::kNone && propertiesFailed) facts.exists = false;
  if (calls.gets != FactsCalls::kNone) takeGetReplies(batch, calls.gets, facts, calls.object);
  DBusMessageIter at;
  if (calls.childCount != FactsCalls::kNone && propertyOf(batch[calls.childCount], &at))
    takeProperty(facts, calls.object, "ChildCount", &at);
  if (calls.attributes != FactsCalls::kNone && bodyOf(batch[calls.attributes], &at)) takeAttributes(facts, &at);
  if (calls.relations != FactsCalls::kNone) takeRelations(facts, batch[calls.relations]);
  if (calls.getAll != FactsCalls::kNone && !takeGetAll(batch[calls.getAll], facts, calls.object) && facts.exists) {
    // A toolkit without GetAll after all: its properties are asked again
    // one Get each, and so from now on.
    connectionOf(calls.object.bus).getAll = false;
    Batch again;
    const std::size_t first = queueGets(again, calls.object, calls.timeout);
    again.wait();
    takeGetReplies(again, first, entry(calls.object, false), calls.object);
  }
}

void noteLanding(const ObjectRef& object) {
  landing = object;
}

void queueAncestors(Batch& batch, const ObjectRef& object, int timeout, std::vector<FactsCalls>& asked) {
  const auto ask = [&](const ObjectRef& ancestor) {
    if (!ancestor || isApplicationObject(ancestor) || isTopLevel(ancestor)) return;
    if (std::optional<FactsCalls> calls = queueFacts(batch, ancestor, timeout, kEssentials)) asked.push_back(*calls);
  };
  // Its parent, where answered already: the walks up read it first.
  ask(knownFacts(object).parent);
  if (const auto hint = climbHints.find(object); hint != climbHints.end())
    for (const ObjectRef& ancestor : hint->second.ancestors) ask(ancestor);
}

bool wasLanding(const ObjectRef& object, bool& relations, ObjectRef* label) {
  const auto hint = climbHints.find(object);
  if (hint == climbHints.end()) return false;
  relations = hint->second.relations;
  if (label) *label = hint->second.label;
  return true;
}

void fetchFacts(std::span<const ObjectRef> objects, int timeout, unsigned ask) {
  Batch batch;
  std::vector<FactsCalls> asked;
  for (const ObjectRef& object : objects)
    if (std::optional<FactsCalls> calls = queueFacts(batch, object, timeout, ask)) asked.push_back(*calls);
  if (asked.empty()) return;
  batch.wait();
  for (const FactsCalls& calls : asked) takeFacts(batch, calls);
}


const Facts& factsOf(const ObjectRef& object, int timeout, unsigned ask) {
  static const Facts none;
  if (!object) return none;
  fetchFacts(std::span(&object, 1), timeout, ask | kEssentials);
  return entry(object, false);
}

void allowGetAll(const std::string& bus) { connectionOf(bus).getAll = true; }

void readMadeUpNames(const std::string& bus) { connectionOf(bus).madeUpNames = true; }

void trustPointQueries(const std::string& bus) { connectionOf(bus).exactPointQueries = true; }

bool answersWithinExtents(const std::string& bus) { return knownConnection(bus).exactPointQueries; }

bool mayNeedLabel(const Facts& facts, bool hit) {
  const bool unnamed = (!facts.name || facts.name->empty()) && (!facts.description || facts.description->empty());
  return !facts.exists || isTextEntryRole(facts.role) || (hit && unnamed);
}

void sweepFactsOf(const std::vector<std::string>& gone, bool everything) {
  if (everything || !gone.empty()) {
    // Hints name objects by their connection: those of applications that
    // left would pile up.
    std::erase_if(climbHints, [&](const auto& hint) {
      return everything || std::find(gone.begin(), gone.end(), hint.first.bus) != gone.end();
    });
  }
  sweepKeptOf(known, gone, everything);
}

const Facts& knownFacts(const ObjectRef& object) { return entry(object, false); }

void noteExtents(const ObjectRef& object, std::optional<Extents> extents) {
  Facts& facts = entry(object, false);
  facts.asked |= kExtents;
  facts.extents = extents;
}

bool isTopLevel(const ObjectRef& object) {
  beforeUse(known, object.bus, lastTimeout);
  if (isApplicationObject(object)) return true;
  const auto found = known.find(object);
  return found != known.end() && found->second.topLevel;
}

void forgetFacts() {
  noteClimb();
  known.clear();
}

void beginFactsRequest() {
  noteClimb();
  keepForNextRequest(known);
}

void endFactsRequest() { noteClimb(); }

void objectChanged(Change change, const ObjectRef& object, const ObjectRef& child) {
  switch (change) {
    case Change::state: stateChanged(known, object); return;
    case Change::children: childrenChanged(known, object, child); return;
    case Change::property: propertyChanged(known, object); return;
    case Change::window: windowChanged(known, object); return;
  }
}

bool syncFacts(const std::string& bus, int timeout) {
  lastTimeout = timeout;
  beforeUse(known, bus, timeout);
  return takeWindowsChanged(bus);
}

AtspiRole roleOf(const ObjectRef& object, int timeout) {
  const Facts& facts = factsOf(object, timeout);
  return facts.exists ? facts.role : ATSPI_ROLE_INVALID;
}

ObjectRef parentOf(const ObjectRef& object, int timeout) { return factsOf(object, timeout).parent; }

bool hasState(const ObjectRef& object, AtspiStateType state, int timeout) {
  return factsOf(object, timeout, kStates).has(state);
}

namespace {
// One part of an object's facts, asked for on its own when not asked yet:
// also for a top-level object, whose parts are never asked with others.
const Facts& withPart(const ObjectRef& object, int timeout, void (*queue)(Batch&, FactsCalls&, Facts&)) {
  const Facts& facts = factsOf(object, timeout);
  if (!facts.exists) return facts;
  Batch batch;
  FactsCalls calls;
  calls.object = object;
  calls.timeout = timeout;
  queue(batch, calls, entry(object, false));
  if (!calls.any()) return facts;
  batch.wait();
  takeFacts(batch, calls);
  return entry(object, false);
}
}  // namespace

const std::map<std::string, std::string>& attributesOf(const ObjectRef& object, int timeout) {
  return withPart(object, timeout, queueAttributes).attributes;
}

std::optional<std::string> objectAttribute(const ObjectRef& object, const char* key, int timeout) {
  const std::map<std::string, std::string>& attributes = attributesOf(object, timeout);
  if (auto found = attributes.find(key); found != attributes.end()) return found->second;
  return std::nullopt;
}

ObjectRef labelledByOf(const ObjectRef& object, int timeout) {
  return withPart(object, timeout, queueRelations).labelledBy;
}

int childCountOf(const ObjectRef& object, int timeout) {
  return factsOf(object, timeout, kEssentials | kChildCount).childCount;
}

std::vector<ObjectRef> childrenOf(const ObjectRef& object, int limit, int timeout) {
  const int count = std::min(childCountOf(object, timeout), limit);
  std::vector<ObjectRef> children;
  if (count <= 0) return children;
  Batch batch;
  for (int i = 0; i < count; ++i)
    batch.call(object, kAccessible, "GetChildAtIndex", Arguments().int32(i), "((so))", timeout);
  batch.wait();
  for (std::size_t i = 0; i < batch.size(); ++i)
    if (ObjectRef child = objectOf(batch[i])) children.push_back(std::move(child));
  return children;
}

std::optional<Extents> extentsFrom(const Reply& reply) {
  std::int32_t values[4] = {};
  DBusMessageIter at;
  if (!bodyOf(reply, &at) || !readInt32s(&at, values, 4)) return std::nullopt;
  return Extents{values[0], values[1], values[2], values[3]};
}

std::vector<std::optional<Extents>> extentsOfAll(std::span<const ObjectRef> objects, AtspiCoordType type,
                                                 int timeout) {
  Batch batch;
  for (const ObjectRef& object : objects)
    batch.call(object, kComponent, "GetExtents", Arguments().uint32(type), "((iiii))",
               timeout);
  batch.wait();
  std::vector<std::optional<Extents>> result;
  for (std::size_t i = 0; i < batch.size(); ++i) result.push_back(extentsFrom(batch[i]));
  return result;
}

std::optional<Extents> extentsOf(const ObjectRef& object, AtspiCoordType type, int timeout) {
  return extentsOfAll(std::span(&object, 1), type, timeout).front();
}

}  // namespace hitname::linux_backend
