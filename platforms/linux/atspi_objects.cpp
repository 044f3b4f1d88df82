// What one request learns about accessible objects; atspi_objects.h.
#include "atspi_objects.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

namespace hitname::linux_backend {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";

std::unordered_map<ObjectRef, Facts, ObjectRefHash> known;  // known, or being asked
std::uint64_t knownGeneration = 0;
// Connections whose toolkit answers Properties.GetAll (see allowGetAll);
// elsewhere an object's properties are asked one Get each, in the same
// wait. A connection that turns out not to answer it leaves the set.
std::set<std::string> withGetAll;

void startOver() {
  if (knownGeneration != requestGeneration()) {
    known.clear();
    knownGeneration = requestGeneration();
  }
}

// The calls of one object's facts, in this order.
enum Call : std::size_t { role, states, attributes, relations, localizedRole, properties, kCalls };
// With one Get per property: these follow `localizedRole` instead.
constexpr const char* kProperties[] = {"Name", "Description", "Parent", "ChildCount"};

void takeProperty(Facts& facts, const ObjectRef& object, const char* name, GVariant* value) {
  if (!value) return;
  if (std::strcmp(name, "Name") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    facts.name = g_variant_get_string(value, nullptr);
  } else if (std::strcmp(name, "Description") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    facts.description = g_variant_get_string(value, nullptr);
  } else if (std::strcmp(name, "Parent") == 0) {
    facts.parentKnown = g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"));
    facts.parent = objectFrom(value);
    // An object that is its own parent has no parent worth climbing to.
    if (facts.parent == object) facts.parent = {};
  } else if (std::strcmp(name, "ChildCount") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
    facts.childCount = std::max(0, g_variant_get_int32(value));
  }
}

// The value inside a Properties.Get reply "(v)".
GVariant* unboxed(const Reply& reply) {
  return reply.ok() ? g_variant_get_child_value(reply.value, 0) : nullptr;
}

void takeGetReplies(const Batch& batch, std::size_t first, Facts& facts, const ObjectRef& object) {
  for (std::size_t i = 0; i < std::size(kProperties); ++i) {
    GVariant* boxed = unboxed(batch[first + i]);
    GVariant* value = boxed ? g_variant_get_variant(boxed) : nullptr;
    takeProperty(facts, object, kProperties[i], value);
    if (value) g_variant_unref(value);
    if (boxed) g_variant_unref(boxed);
  }
}

void queueGets(Batch& batch, const ObjectRef& object, int timeout) {
  for (const char* name : kProperties) batch.property(object, kAccessible, name, timeout);
}

void queueExtras(Batch& batch, const ObjectRef& object, int timeout) {
  batch.call(object, kAccessible, "GetAttributes", nullptr, "(a{ss})", timeout);
  batch.call(object, kAccessible, "GetRelationSet", nullptr, "(a(ua(so)))", timeout);
}

void takeExtras(Facts& facts, const Reply& attributes, const Reply& relations) {
  facts.extrasKnown = true;
  if (attributes.ok()) {
    GVariantIter* iter = nullptr;
    g_variant_get(attributes.value, "(a{ss})", &iter);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_loop(iter, "{&s&s}", &key, &value)) facts.attributes.emplace(key, value);
    g_variant_iter_free(iter);
  }
  if (relations.ok()) {
    GVariant* set = g_variant_get_child_value(relations.value, 0);
    const gsize count = g_variant_n_children(set);
    for (gsize i = 0; i < count && !facts.labelledBy; ++i) {
      GVariant* relation = g_variant_get_child_value(set, i);
      guint32 type = 0;
      g_variant_get_child(relation, 0, "u", &type);
      GVariant* targets = g_variant_get_child_value(relation, 1);
      if (type == ATSPI_RELATION_LABELLED_BY && g_variant_n_children(targets) > 0) {
        GVariant* target = g_variant_get_child_value(targets, 0);
        facts.labelledBy = objectFrom(target);
        g_variant_unref(target);
      }
      g_variant_unref(targets);
      g_variant_unref(relation);
    }
    g_variant_unref(set);
  }
}

}  // namespace

bool contains(const Extents& rect, int x, int y) {
  return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

std::optional<FactsCalls> queueFacts(Batch& batch, const ObjectRef& object, int timeout, bool withExtras) {
  startOver();
  if (!object || known.count(object)) return std::nullopt;
  known.emplace(object, Facts{});
  FactsCalls calls;
  calls.object = object;
  calls.timeout = timeout;
  calls.withExtras = withExtras && !isApplicationObject(object);
  calls.withProperties = calls.withExtras && withGetAll.count(object.bus);
  calls.first = batch.call(object, kAccessible, "GetRole", nullptr, "(u)", timeout);
  batch.call(object, kAccessible, "GetState", nullptr, "(au)", timeout);
  // In their places when left out, so that the order stays.
  if (calls.withExtras) {
    queueExtras(batch, object, timeout);
  } else {
    batch.call({}, {}, nullptr, nullptr, nullptr, nullptr, timeout);
    batch.call({}, {}, nullptr, nullptr, nullptr, nullptr, timeout);
  }
  batch.call(object, kAccessible, "GetLocalizedRoleName", nullptr, "(s)", timeout);
  if (calls.withProperties)
    batch.call(object, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kAccessible), "(a{sv})",
               timeout);
  else
    queueGets(batch, object, timeout);
  return calls;
}

void takeFacts(const Batch& batch, const FactsCalls& calls) {
  startOver();
  Facts& facts = known[calls.object];
  const auto& reply = [&](Call call) -> const Reply& { return batch[calls.first + call]; };
  if (reply(role).ok()) {
    guint32 number = 0;
    g_variant_get(reply(role).value, "(u)", &number);
    facts.exists = true;
    facts.role = number < ATSPI_ROLE_LAST_DEFINED ? static_cast<AtspiRole>(number) : ATSPI_ROLE_UNKNOWN;
  }
  if (reply(states).ok()) {
    GVariant* words = g_variant_get_child_value(reply(states).value, 0);
    const gsize count = g_variant_n_children(words);
    for (gsize i = 0; i < count && i < 2; ++i) {
      guint32 word = 0;
      g_variant_get_child(words, i, "u", &word);
      facts.states |= static_cast<std::uint64_t>(word) << (32 * i);
    }
    g_variant_unref(words);
  }
  if (calls.withExtras) takeExtras(facts, reply(attributes), reply(relations));
  if (reply(localizedRole).ok()) {
    const gchar* text = nullptr;
    g_variant_get(reply(localizedRole).value, "(&s)", &text);
    facts.localizedRoleName = text ? text : "";
  }
  if (!calls.withProperties) {
    takeGetReplies(batch, calls.first + properties, facts, calls.object);
    return;
  }
  const Reply& all = reply(properties);
  if (all.ok()) {
    GVariantIter* iter = nullptr;
    g_variant_get(all.value, "(a{sv})", &iter);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(iter, "{&sv}", &name, &value)) takeProperty(facts, calls.object, name, value);
    g_variant_iter_free(iter);
    return;
  }
  if (!all.unknownMethod() || !facts.exists) return;
  // A toolkit without GetAll: asked again one property at a time, and so
  // from now on.
  withGetAll.erase(calls.object.bus);
  Batch again;
  queueGets(again, calls.object, calls.timeout);
  again.wait();
  takeGetReplies(again, 0, facts, calls.object);
}

void fetchFacts(std::span<const ObjectRef> objects, int timeout) {
  Batch batch;
  std::vector<FactsCalls> asked;
  for (const ObjectRef& object : objects)
    if (std::optional<FactsCalls> calls = queueFacts(batch, object, timeout)) asked.push_back(*calls);
  if (asked.empty()) return;
  batch.wait();
  for (const FactsCalls& calls : asked) takeFacts(batch, calls);
}

const Facts& factsOf(const ObjectRef& object, int timeout) {
  startOver();
  static const Facts none;
  if (!object) return none;
  if (auto found = known.find(object); found != known.end()) return found->second;
  fetchFacts(std::span(&object, 1), timeout);
  return known[object];
}

void forgetFacts() { known.clear(); }

void allowGetAll(const std::string& bus) { withGetAll.insert(bus); }

namespace {
Facts& factsOfKnown(const ObjectRef& object) { return known[object]; }
}  // namespace

AtspiRole roleOf(const ObjectRef& object, int timeout) {
  const Facts& facts = factsOf(object, timeout);
  return facts.exists ? facts.role : ATSPI_ROLE_INVALID;
}

ObjectRef parentOf(const ObjectRef& object, int timeout) { return factsOf(object, timeout).parent; }

bool hasState(const ObjectRef& object, AtspiStateType state, int timeout) {
  return factsOf(object, timeout).has(state);
}

namespace {
const Facts& withExtras(const ObjectRef& object, int timeout) {
  const Facts& facts = factsOf(object, timeout);
  if (facts.extrasKnown || !facts.exists) return facts;
  Batch batch;
  queueExtras(batch, object, timeout);
  batch.wait();
  Facts& updated = factsOfKnown(object);
  takeExtras(updated, batch[0], batch[1]);
  return updated;
}
}  // namespace

const std::map<std::string, std::string>& attributesOf(const ObjectRef& object, int timeout) {
  return withExtras(object, timeout).attributes;
}

ObjectRef labelledByOf(const ObjectRef& object, int timeout) { return withExtras(object, timeout).labelledBy; }

std::optional<std::string> objectAttribute(const ObjectRef& object, const char* key, int timeout) {
  const std::map<std::string, std::string>& attributes = attributesOf(object, timeout);
  if (auto found = attributes.find(key); found != attributes.end()) return found->second;
  return std::nullopt;
}

std::vector<ObjectRef> childrenOf(const ObjectRef& object, int limit, int timeout) {
  const int count = std::min(factsOf(object, timeout).childCount, limit);
  std::vector<ObjectRef> children;
  if (count <= 0) return children;
  Batch batch;
  for (int i = 0; i < count; ++i)
    batch.call(object, kAccessible, "GetChildAtIndex", g_variant_new("(i)", i), "((so))", timeout);
  batch.wait();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!batch[i].ok()) continue;
    GVariant* reference = g_variant_get_child_value(batch[i].value, 0);
    if (ObjectRef child = objectFrom(reference)) children.push_back(std::move(child));
    g_variant_unref(reference);
  }
  return children;
}

std::optional<Extents> extentsFrom(const Reply& reply) {
  if (!reply.ok()) return std::nullopt;
  Extents rect;
  g_variant_get(reply.value, "((iiii))", &rect.x, &rect.y, &rect.width, &rect.height);
  return rect;
}

std::vector<std::optional<Extents>> extentsOfAll(std::span<const ObjectRef> objects, AtspiCoordType type,
                                                 int timeout) {
  Batch batch;
  for (const ObjectRef& object : objects)
    batch.call(object, kComponent, "GetExtents", g_variant_new("(u)", static_cast<guint32>(type)), "((iiii))",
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
