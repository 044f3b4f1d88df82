// Layer cache/, what the backend learns and keeps: one record per bus
// connection with everything kept about it (atspi_connections), the
// request under way (atspi_request, with the texts read ahead:
// atspi_texts), facts about objects for the request (here) and across
// requests (atspi_kept: which outlive a request and what each kind of
// event takes away), what is learnt once per connection about an
// application (atspi_applications: its object, toolkit, name), and the
// chains of recent descents (atspi_chains). Asks through bus/; the
// locating rules and the boundary read through it.
//
// What one request learns about accessible objects, asked in parts: the
// essentials (role, and the properties: name, description, parent, child
// count, with the object attributes where the toolkit's GetAll carries
// them), the states, the relations and the object attributes. Each part is
// asked once per request, when first needed, or with other parts and other
// calls in one wait where a caller knows what comes next. Asking only what
// is read matters as much as asking it together: every message costs the
// application time, which on a busy machine is the request's time. The
// description comes back to the same few objects many times (role word,
// editable test, name walk, context walk, in-page test), and all of them
// are answered from here. Kept for the next requests where the
// application's events tell what changed (atspi_kept.h), else forgotten
// when the next request starts. Internal to the Linux backend.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bus/atspi_batch.h"

namespace hitname::linux_backend {

// Bounds of the walks the backend makes by itself.
constexpr int kMaxDescent = 64;     // GetAccessibleAtPoint steps
constexpr int kMaxFrames = 64;      // showing top-level children of an application looked at
constexpr int kMaxListedFrames = 4096;  // top-level children of an application listed
constexpr int kMaxChildren = 128;   // children of one object looked at

struct Extents {
  int x = 0, y = 0, width = 0, height = 0;
};
bool contains(const Extents& rect, int x, int y);

// The parts of an object's facts, to combine: what to ask, and what has
// been asked (Facts::asked) or is unsure (Facts::unsure).
enum Ask : unsigned {
  kEssentials = 1,
  kStates = 2,
  kRelations = 4,
  kAttributes = 8,
  kEverything = 15,
  // The child count too where only a hint kept from an earlier request
  // (with the essentials where those are asked anyway).
  kChildCount = 16,
  // Its extents, asked with its point query (Facts::asked only).
  kExtents = 32,
  // Its properties: name, description, parent, child count (Facts::unsure
  // only).
  kProperties = 64,
};

struct Facts {
  bool exists = false;  // the object answered: it is there
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::uint64_t states = 0;  // bit n is AtspiStateType n
  std::optional<std::string> name, description;
  bool parentKnown = false;
  ObjectRef parent;  // none at the top (or for an object that is its own parent)
  int childCount = 0;
  std::map<std::string, std::string> attributes;
  ObjectRef labelledBy;  // the first target of its labelled-by relation
  // Its extents in the descent's coordinates, where asked with its point
  // query (kExtents; none when unreadable).
  std::optional<Extents> extents;
  // The parts asked already (the answer may have failed), or about to be:
  // kEssentials, kStates, kRelations, kAttributes, kExtents.
  unsigned asked = 0;
  // An application or one of its top-level objects: see queueFacts.
  bool topLevel = false;
  // Not to be kept beyond this request: an answer failed, or an event said
  // it changed (or arrived while it was asked).
  bool stale = false;
  // The parts kept from an earlier request but unsure. kProperties: asked
  // afresh with the essentials (atspi_kept.h: a name its toolkit may change
  // without a word); until then those kept are only a hint of what to ask
  // ahead with them. kChildCount: its toolkit may change it without a word
  // (atspi_kept.h); asked again, on its own, by whoever reads it
  // (kChildCount), else with the properties.
  unsigned unsure = 0;

  bool has(AtspiStateType state) const { return (states >> static_cast<unsigned>(state)) & 1u; }
  bool wasAsked(unsigned part) const { return (asked & part) == part; }
  bool isUnsure(unsigned part) const { return (unsure & part) == part; }
};

// The calls that ask for the parts in `ask` not yet asked about an object,
// queued on a batch so that they travel with other calls; take them once
// the batch has been waited for.
//
// `topLevel` marks a top-level object of Chromium (an application object
// always is one): its object attributes and relations are asked only when
// needed, on their own, and its properties one Get each rather than by
// GetAll (which holds the attributes too). Chromium takes a question about
// either of them there as an assistive technology arriving and builds its
// web content, which must happen only when the helper means it to (and
// then waits for it).
struct FactsCalls {
  ObjectRef object;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t role = kNone, states = kNone, getAll = kNone, gets = kNone, attributes = kNone, relations = kNone,
              childCount = kNone;
  bool any() const {
    return role != kNone || states != kNone || getAll != kNone || gets != kNone || attributes != kNone ||
           relations != kNone || childCount != kNone;
  }
  int timeout = 0;
  std::uint64_t events = 0;  // events applied when queued (atspi_kept.h)
};
std::optional<FactsCalls> queueFacts(Batch& batch, const ObjectRef& object, int timeout, unsigned ask,
                                     bool topLevel = false);
void takeFacts(const Batch& batch, const FactsCalls& calls);

// Where this request's descent ended: the ancestors asked about from there
// are kept, as a hint, for the next descent that ends at the same object.
void noteLanding(const ObjectRef& object);
// Whether a descent ended at the object the last time it reached it, and
// whether its relations were asked then (and the label they named, where
// `label`): what it will most likely be asked again if the descent ends
// there.
bool wasLanding(const ObjectRef& object, bool& relations, ObjectRef* label = nullptr);
// The essentials, not asked yet, of the object's answered parent and of the
// ancestors asked about the last time a descent ended at the object (a
// hint of what to ask, never an answer), queued on a batch (take them with
// takeFacts).
void queueAncestors(Batch& batch, const ObjectRef& object, int timeout, std::vector<FactsCalls>& asked);

// The parts in `ask` of each object, for all of them in one wait (none
// when all were asked before).
void fetchFacts(std::span<const ObjectRef> objects, int timeout, unsigned ask);
// The parts in `ask` of an object (at least its essentials).
const Facts& factsOf(const ObjectRef& object, int timeout, unsigned ask = kEssentials);

// Whether the object is asked about with care (see queueFacts); asks
// nothing.
bool isTopLevel(const ObjectRef& object);
// Keeps the extents asked with an object's point query (Facts::extents).
void noteExtents(const ObjectRef& object, std::optional<Extents> extents);
// What has been learnt so far about an object; asks nothing.
const Facts& knownFacts(const ObjectRef& object);

// Lets an object's properties come in one GetAll on this connection rather
// than one Get each. Only for toolkits known to answer it: Qt 5 ends the
// whole application when asked.
void allowGetAll(const std::string& bus);
// Drops what is kept of these connections' objects (all with
// `everything`): their facts and the climb hints through them; from
// connectionsGone (atspi_connections.h).
void sweepFactsOf(const std::vector<std::string>& gone, bool everything);

// Whether the connection's point queries hand out only objects whose
// extents hold the point (GTK 3's ATK bridge picks a child by its extents),
// so that where a descent ends needs no check: every extents question
// costs GTK 3 a round trip to the X server. Not Qt, whose point query
// hands out a table's cell from any ancestor of the table.
void trustPointQueries(const std::string& bus);
bool answersWithinExtents(const std::string& bus);

// Whether the description may read the element's title element (its
// labelled-by relation): a text field, combo box or spin button, an
// element found at a point (`hit`) without a name or description of its
// own, or one whose role is not known.
bool mayNeedLabel(const Facts& facts, bool hit);

// Reads the names of a connection whose toolkit makes up names for its
// widgets (GTK 4 before 4.10: gtk4_names.h) as a person would say them: a
// type name as no name, a doubled name once.
void readMadeUpNames(const std::string& bus);

// Forgets everything learnt: when what it was learnt from may have changed.
void forgetFacts();
// A request starts (cache/atspi_request.h): of what the last one learnt,
// only what may be kept stays (atspi_kept.h). It is over: where its
// descent ended is noted (wasLanding).
void beginFactsRequest();
void endFactsRequest();

// Lets what is learnt about the connection's objects be kept across
// requests: only for toolkits known to send the events that tell every
// change of it (GTK 3's ATK bridge, Gecko, Chromium), but for the objects a
// toolkit may name by the widgets they hold without telling
// (`untoldNames`: GTK 3's buttons, menu items, tabs, panels...).
void trustEvents(const std::string& bus, bool untoldNames);
// objectChanged, which the events call, is declared in bus/atspi_events.h.
// Before the application's kept facts are used in a request: every event
// it sent before the request began applied. True when its top-level
// objects may have changed since the last call.
bool syncFacts(const std::string& bus, int timeout);
// useKeptFactsAhead and keptFactsConfirmed: cache/atspi_kept.h.

AtspiRole roleOf(const ObjectRef& object, int timeout);
ObjectRef parentOf(const ObjectRef& object, int timeout);
bool hasState(const ObjectRef& object, AtspiStateType state, int timeout);
// These ask for what they need when it is not known yet.
const std::map<std::string, std::string>& attributesOf(const ObjectRef& object, int timeout);
std::optional<std::string> objectAttribute(const ObjectRef& object, const char* key, int timeout);
ObjectRef labelledByOf(const ObjectRef& object, int timeout);

// Its first `limit` children, asked for in one wait (none for those that
// could not be had).
// An object's child count, asked again where only a hint was kept.
int childCountOf(const ObjectRef& object, int timeout);
std::vector<ObjectRef> childrenOf(const ObjectRef& object, int limit, int timeout);

// Extents in the given coordinates, of one object or of several in one wait.
std::optional<Extents> extentsOf(const ObjectRef& object, AtspiCoordType type, int timeout);
std::vector<std::optional<Extents>> extentsOfAll(std::span<const ObjectRef> objects, AtspiCoordType type,
                                                 int timeout);
// Reads extents out of a batch's "((iiii))" reply.
std::optional<Extents> extentsFrom(const Reply& reply);

}  // namespace hitname::linux_backend
