// What one request learns about accessible objects. The first question
// about an object asks everything small about it at once (its properties,
// role, states, object attributes, relations and localized role name), in
// one wait, and every later question in the same request is answered from
// that: the description comes back to the same few objects many times
// (role word, editable test, name walk, context walk, in-page test).
// Forgotten when the next request starts. Internal to the Linux backend.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "atspi_bus.h"

namespace hitname::linux_backend {

// Bounds of the walks the backend makes by itself.
constexpr int kMaxDescent = 64;     // GetAccessibleAtPoint steps
constexpr int kMaxFrames = 64;      // top-level children of an application
constexpr int kMaxChildren = 128;   // children of one object looked at

struct Extents {
  int x = 0, y = 0, width = 0, height = 0;
};
bool contains(const Extents& rect, int x, int y);

struct Facts {
  bool exists = false;  // the object answered: it is there
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::uint64_t states = 0;  // bit n is AtspiStateType n
  std::optional<std::string> name, description, localizedRoleName;
  bool parentKnown = false;
  ObjectRef parent;  // none at the top (or for an object that is its own parent)
  int childCount = 0;
  // Object attributes and relations: see queueFacts, attributesOf and
  // labelledByOf.
  bool extrasKnown = false;
  std::map<std::string, std::string> attributes;
  ObjectRef labelledBy;  // the first target of its labelled-by relation
  bool has(AtspiStateType state) const { return (states >> static_cast<unsigned>(state)) & 1u; }
};

// The calls that ask for an object's facts, queued on a batch so that they
// travel with other calls; take them once the batch has been waited for.
struct FactsCalls {
  ObjectRef object;
  std::size_t first = 0;
  bool withProperties = true;  // GetAll rather than one Get per property
  bool withExtras = true;  // attributes and relations
  int timeout = 0;
};
// Nothing when the object's facts are known already (or being asked).
// Without `withExtras`, the object attributes and relations are left out
// (and so is GetAll, which holds the attributes too) until asked for: for
// an application and its top-level objects. Chromium takes a question
// about either of them there as an assistive technology arriving and
// builds its web content, which must happen only when the helper means it
// to (and then waits for it).
std::optional<FactsCalls> queueFacts(Batch& batch, const ObjectRef& object, int timeout,
                                     bool withExtras = true);
void takeFacts(const Batch& batch, const FactsCalls& calls);

// The facts of each object, asking for all that are unknown in one wait.
void fetchFacts(std::span<const ObjectRef> objects, int timeout);
const Facts& factsOf(const ObjectRef& object, int timeout);
// Lets an object's properties come in one GetAll on this connection rather
// than one Get each. Only for toolkits known to answer it: Qt 5 ends the
// whole application when asked.
void allowGetAll(const std::string& bus);

// Forgets everything learnt: when what it was learnt from may have changed.
void forgetFacts();

AtspiRole roleOf(const ObjectRef& object, int timeout);
ObjectRef parentOf(const ObjectRef& object, int timeout);
bool hasState(const ObjectRef& object, AtspiStateType state, int timeout);
// Its object attributes and labelled-by target, asked for now when its
// facts came without them.
const std::map<std::string, std::string>& attributesOf(const ObjectRef& object, int timeout);
ObjectRef labelledByOf(const ObjectRef& object, int timeout);
std::optional<std::string> objectAttribute(const ObjectRef& object, const char* key, int timeout);

// Its first `limit` children, asked for in one wait (none for those that
// could not be had).
std::vector<ObjectRef> childrenOf(const ObjectRef& object, int limit, int timeout);

// Extents in the given coordinates, of one object or of several in one wait.
std::optional<Extents> extentsOf(const ObjectRef& object, AtspiCoordType type, int timeout);
std::vector<std::optional<Extents>> extentsOfAll(std::span<const ObjectRef> objects, AtspiCoordType type,
                                                 int timeout);
// Reads extents out of a batch's "((iiii))" reply.
std::optional<Extents> extentsFrom(const Reply& reply);

}  // namespace hitname::linux_backend
