// Answers of the accessibility bus, read where they are used. A Reply
// (atspi_batch.h) keeps the answer's message once its body is of the type the
// caller expects; the readers here take exactly what a site needs from it
// with libdbus's reader, without building anything in between. Every read
// checks the type it meets: an answer checked by its signature can still
// hold a variant of any type, and a reader handed the wrong position reads
// nothing rather than something else. Internal to the Linux backend.
#pragma once

#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bus/atspi_batch.h"

namespace hitname::linux_backend {

// Takes an answer into `reply`: its message when its body has the type
// `replyType` (a structure of the body's values, "(so)" for a string and a
// path), else the error it is (its D-Bus name) or "of another type".
void decode(DBusMessage* answer, const char* replyType, Reply& reply);

// ---- reads at a position of a body; each moves on past what it read ----

// The body's first value; false for a failed call or an empty body.
bool bodyOf(const Reply& reply, DBusMessageIter* at);
bool readUint32(DBusMessageIter* at, std::uint32_t& value);
bool readInt32(DBusMessageIter* at, std::int32_t& value);
// A string (not a path); null for another type. Valid while the reply is.
const char* readString(DBusMessageIter* at);
// An object reference, "(so)"; none for the null object or another type.
ObjectRef readObject(DBusMessageIter* at);
// Whether an object reference, "(so)", is at `at` (the null object
// included); moves nothing.
bool isObjectAt(const DBusMessageIter* at);
// Whether the value at `at` has this signature; moves nothing.
bool signatureIs(DBusMessageIter* at, const char* signature);
// A structure of `count` 32-bit integers ("(iiii)": extents).
bool readInt32s(DBusMessageIter* at, std::int32_t* values, std::size_t count);
// A variant: `content` is set at the value it holds.
bool readVariant(DBusMessageIter* at, DBusMessageIter* content);
// An array of the element type `element`: `items` is set at its first
// element (DBUS_TYPE_INVALID at once when it is empty).
bool readArray(DBusMessageIter* at, int element, DBusMessageIter* items);

// Each entry of a dictionary whose keys are strings ("a{ss}", "a{sv}"):
// `take(key, value)` with `value` at the entry's value. Entries of another
// shape are passed over.
template <typename Take>
void forEachEntry(DBusMessageIter* at, Take&& take) {
  DBusMessageIter entries;
  if (!readArray(at, DBUS_TYPE_DICT_ENTRY, &entries)) return;
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    const char* key = readString(&entry);
    if (key) take(key, &entry);
  }
}

// ---- whole answers of the shapes the calls here receive ----

// "(u)", "(s)" and "((so))": their one value (none on failure).
bool uint32Of(const Reply& reply, std::uint32_t& value);
const char* stringOf(const Reply& reply);
ObjectRef objectOf(const Reply& reply);
// "(a(so))": the first `limit` object references of the list, the null
// object and references of another shape left out.
std::vector<ObjectRef> objectsOf(const Reply& reply, std::size_t limit);
// "(au)": a state set, bit n for AtspiStateType n (its first two words).
std::uint64_t stateBitsOf(const Reply& reply);
// "(v)": `content` is set at the property's value.
bool propertyOf(const Reply& reply, DBusMessageIter* content);
// "(v)" holding a string: the string, else an empty one.
std::string stringProperty(const Reply& reply);
// "(a(ua(so)))": the first target of the first relation of this type.
ObjectRef relationTargetOf(const Reply& reply, std::uint32_t relation);

}  // namespace hitname::linux_backend
