// Answers read where they are used; atspi_answers.h.
//
// libdbus has checked every answer it hands over against the answer's own
// signature (a message whose body does not match it never arrives), so an
// answer whose signature is the expected one holds values of the expected
// types, and only variants remain to be checked where they are read.
#include "bus/atspi_answers.h"

#include <cstring>

namespace hitname::linux_backend {

void decode(DBusMessage* answer, const char* replyType, Reply& reply) {
  if (dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(answer);
    reply.error = name && *name ? name : DBUS_ERROR_FAILED;
    return;
  }
  // The expected type is the structure of the body's values: the body's
  // signature is what lies inside its parentheses.
  const char* signature = dbus_message_get_signature(answer);
  const std::size_t length = std::strlen(replyType);
  const bool expected = length >= 2 && replyType[0] == '(' && replyType[length - 1] == ')' && signature &&
                        std::strlen(signature) == length - 2 &&
                        std::memcmp(signature, replyType + 1, length - 2) == 0;
  if (!expected) {
    reply.error = "answer of another type";
    return;
  }
  reply.answer = dbus_message_ref(answer);
}

bool bodyOf(const Reply& reply, DBusMessageIter* at) {
  return reply.ok() && dbus_message_iter_init(reply.answer, at);
}

namespace {
template <typename T>
bool readBasic(DBusMessageIter* at, int type, T& value) {
  if (dbus_message_iter_get_arg_type(at) != type) return false;
  dbus_message_iter_get_basic(at, &value);
  dbus_message_iter_next(at);
  return true;
}
}  // namespace

bool readUint32(DBusMessageIter* at, std::uint32_t& value) {
  dbus_uint32_t number = 0;
  if (!readBasic(at, DBUS_TYPE_UINT32, number)) return false;
  value = number;
  return true;
}

bool readInt32(DBusMessageIter* at, std::int32_t& value) {
  dbus_int32_t number = 0;
  if (!readBasic(at, DBUS_TYPE_INT32, number)) return false;
  value = number;
  return true;
}

const char* readString(DBusMessageIter* at) {
  const char* text = nullptr;
  return readBasic(at, DBUS_TYPE_STRING, text) ? text : nullptr;
}

ObjectRef readObject(DBusMessageIter* at) {
  if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_STRUCT) return {};
  DBusMessageIter fields;
  dbus_message_iter_recurse(at, &fields);
  dbus_message_iter_next(at);
  const char* bus = readString(&fields);
  const char* path = nullptr;
  if (!bus || !readBasic(&fields, DBUS_TYPE_OBJECT_PATH, path)) return {};
  // Exactly a string and a path: "(sos)" is another type.
  if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INVALID) return {};
  if (!*bus || !path || std::strcmp(path, kNullPath) == 0) return {};
  return {bus, path};
}

bool isObjectAt(const DBusMessageIter* at) {
  DBusMessageIter copy = *at;
  if (dbus_message_iter_get_arg_type(&copy) != DBUS_TYPE_STRUCT) return false;
  DBusMessageIter fields;
  dbus_message_iter_recurse(&copy, &fields);
  if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING || !dbus_message_iter_next(&fields)) return false;
  return dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_OBJECT_PATH && !dbus_message_iter_next(&fields);
}

bool signatureIs(DBusMessageIter* at, const char* signature) {
  char* own = dbus_message_iter_get_signature(at);
  const bool same = own && std::strcmp(own, signature) == 0;
  dbus_free(own);
  return same;
}

bool readInt32s(DBusMessageIter* at, std::int32_t* values, std::size_t count) {
  if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_STRUCT) return false;
  DBusMessageIter fields;
  dbus_message_iter_recurse(at, &fields);
  for (std::size_t i = 0; i < count; ++i)
    if (!readInt32(&fields, values[i])) return false;
  if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INVALID) return false;
  dbus_message_iter_next(at);
  return true;
}

bool readVariant(DBusMessageIter* at, DBusMessageIter* content) {
  if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_VARIANT) return false;
  dbus_message_iter_recurse(at, content);
  dbus_message_iter_next(at);
  return true;
}

bool readArray(DBusMessageIter* at, int element, DBusMessageIter* items) {
  if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_ARRAY || dbus_message_iter_get_element_type(at) != element)
    return false;
  dbus_message_iter_recurse(at, items);
  dbus_message_iter_next(at);
  return true;
}

bool uint32Of(const Reply& reply, std::uint32_t& value) {
  DBusMessageIter at;
  return bodyOf(reply, &at) && readUint32(&at, value);
}

const char* stringOf(const Reply& reply) {
  DBusMessageIter at;
  return bodyOf(reply, &at) ? readString(&at) : nullptr;
}

ObjectRef objectOf(const Reply& reply) {
  DBusMessageIter at;
  return bodyOf(reply, &at) ? readObject(&at) : ObjectRef{};
}

std::vector<ObjectRef> objectsOf(const Reply& reply, std::size_t limit) {
  std::vector<ObjectRef> objects;
  DBusMessageIter at, items;
  if (!bodyOf(reply, &at) || !readArray(&at, DBUS_TYPE_STRUCT, &items)) return objects;
  // Counted by the list's entries, not by what is kept of them.
  for (std::size_t seen = 0; seen < limit && dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT; ++seen)
    if (ObjectRef object = readObject(&items)) objects.push_back(std::move(object));
  return objects;
}

std::uint64_t stateBitsOf(const Reply& reply) {
  DBusMessageIter at, words;
  if (!bodyOf(reply, &at) || !readArray(&at, DBUS_TYPE_UINT32, &words)) return 0;
  std::uint64_t bits = 0;
  std::uint32_t word = 0;
  for (unsigned i = 0; i < 2 && readUint32(&words, word); ++i) bits |= static_cast<std::uint64_t>(word) << (32 * i);
  return bits;
}

bool propertyOf(const Reply& reply, DBusMessageIter* content) {
  DBusMessageIter at;
  return bodyOf(reply, &at) && readVariant(&at, content);
}

std::string stringProperty(const Reply& reply) {
  DBusMessageIter value;
  const char* text = propertyOf(reply, &value) ? readString(&value) : nullptr;
  return text ? text : "";
}

ObjectRef relationTargetOf(const Reply& reply, std::uint32_t relation) {
  DBusMessageIter at, relations;
  if (!bodyOf(reply, &at) || !readArray(&at, DBUS_TYPE_STRUCT, &relations)) return {};
  for (; dbus_message_iter_get_arg_type(&relations) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&relations)) {
    DBusMessageIter fields, targets;
    dbus_message_iter_recurse(&relations, &fields);
    std::uint32_t type = 0;
    if (!readUint32(&fields, type) || type != relation || !readArray(&fields, DBUS_TYPE_STRUCT, &targets)) continue;
    // The first target of the first such relation whose first target is
    // an object.
    if (ObjectRef target = readObject(&targets)) return target;
  }
  return {};
}

}  // namespace hitname::linux_backend
