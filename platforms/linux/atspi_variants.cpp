// Messages and variants; atspi_variants.h.
//
// Answers are read straight from libdbus's reader into GVariants (no
// intermediate copy), and checked against the type the caller expects.
#include "atspi_variants.h"

#include <vector>

namespace hitname::linux_backend {
namespace {

// A value of an answer as a GLib variant, read straight from libdbus's
// reader. Nothing for a type the calls here never receive (file
// descriptors): such an answer is of another type than expected anyway.
GVariant* variantAt(DBusMessageIter* iter);

GVariant* containerAt(DBusMessageIter* iter, int type) {
  DBusMessageIter inner;
  dbus_message_iter_recurse(iter, &inner);
  if (type == DBUS_TYPE_VARIANT) {
    GVariant* content = variantAt(&inner);
    return content ? g_variant_new_variant(content) : nullptr;
  }
  std::vector<GVariant*> children;
  bool complete = true;
  while (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID) {
    GVariant* child = variantAt(&inner);
    if (!child) {
      complete = false;
      break;
    }
    children.push_back(g_variant_ref_sink(child));
    dbus_message_iter_next(&inner);
  }
  GVariant* result = nullptr;
  if (complete) {
    if (type == DBUS_TYPE_ARRAY) {
      // The array's own signature, "a" and its element's.
      char* signature = dbus_message_iter_get_signature(iter);
      if (signature && signature[0] == 'a' && g_variant_type_string_is_valid(signature + 1))
        result = g_variant_new_array(G_VARIANT_TYPE(signature + 1), children.data(), children.size());
      dbus_free(signature);
    } else if (type == DBUS_TYPE_STRUCT) {
      result = g_variant_new_tuple(children.data(), children.size());
    } else if (type == DBUS_TYPE_DICT_ENTRY && children.size() == 2) {
      result = g_variant_new_dict_entry(children[0], children[1]);
    }
  }
  for (GVariant* child : children) g_variant_unref(child);
  return result;
}

GVariant* variantAt(DBusMessageIter* iter) {
  const int type = dbus_message_iter_get_arg_type(iter);
  DBusBasicValue value{};
  switch (type) {
    case DBUS_TYPE_BYTE: dbus_message_iter_get_basic(iter, &value); return g_variant_new_byte(value.byt);
    case DBUS_TYPE_BOOLEAN: dbus_message_iter_get_basic(iter, &value); return g_variant_new_boolean(value.bool_val);
    case DBUS_TYPE_INT16: dbus_message_iter_get_basic(iter, &value); return g_variant_new_int16(value.i16);
    case DBUS_TYPE_UINT16: dbus_message_iter_get_basic(iter, &value); return g_variant_new_uint16(value.u16);
    case DBUS_TYPE_INT32: dbus_message_iter_get_basic(iter, &value); return g_variant_new_int32(value.i32);
    case DBUS_TYPE_UINT32: dbus_message_iter_get_basic(iter, &value); return g_variant_new_uint32(value.u32);
    case DBUS_TYPE_INT64: dbus_message_iter_get_basic(iter, &value); return g_variant_new_int64(value.i64);
    case DBUS_TYPE_UINT64: dbus_message_iter_get_basic(iter, &value); return g_variant_new_uint64(value.u64);
    case DBUS_TYPE_DOUBLE: dbus_message_iter_get_basic(iter, &value); return g_variant_new_double(value.dbl);
    // libdbus has checked strings for UTF-8 and paths and signatures for
    // their syntax, as GLib requires.
    case DBUS_TYPE_STRING: dbus_message_iter_get_basic(iter, &value); return g_variant_new_string(value.str);
    case DBUS_TYPE_OBJECT_PATH:
      dbus_message_iter_get_basic(iter, &value);
      return g_variant_new_object_path(value.str);
    case DBUS_TYPE_SIGNATURE: dbus_message_iter_get_basic(iter, &value); return g_variant_new_signature(value.str);
    case DBUS_TYPE_ARRAY:
    case DBUS_TYPE_STRUCT:
    case DBUS_TYPE_DICT_ENTRY:
    case DBUS_TYPE_VARIANT: return containerAt(iter, type);
    default: return nullptr;
  }
}

}  // namespace

namespace {
// One value of a call's parameters onto libdbus's writer: the basic types
// the calls use, and arrays, structures and dictionary entries of them (a
// Collection match rule).
bool appendValue(DBusMessageIter* iter, GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
    const dbus_int32_t number = g_variant_get_int32(value);
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_INT32, &number);
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    const dbus_uint32_t number = g_variant_get_uint32(value);
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT32, &number);
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    const dbus_bool_t truth = g_variant_get_boolean(value) ? TRUE : FALSE;
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_BOOLEAN, &truth);
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    const char* text = g_variant_get_string(value, nullptr);
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &text);
  }
  int type = 0;
  gchar* element = nullptr;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_ARRAY)) {
    type = DBUS_TYPE_ARRAY;
    element = g_variant_type_dup_string(g_variant_type_element(g_variant_get_type(value)));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DICT_ENTRY)) {
    type = DBUS_TYPE_DICT_ENTRY;
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_TUPLE)) {
    type = DBUS_TYPE_STRUCT;
  } else {
    return false;
  }
  DBusMessageIter inner;
  const bool opened = dbus_message_iter_open_container(iter, type, element, &inner);
  g_free(element);
  if (!opened) return false;
  bool complete = true;
  const gsize count = g_variant_n_children(value);
  for (gsize i = 0; i < count && complete; ++i) {
    GVariant* child = g_variant_get_child_value(value, i);
    complete = appendValue(&inner, child);
    g_variant_unref(child);
  }
  if (!complete) {
    dbus_message_iter_abandon_container(iter, &inner);
    return false;
  }
  return dbus_message_iter_close_container(iter, &inner);
}
}  // namespace

bool appendParameters(DBusMessage* message, GVariant* parameters) {
  if (!parameters) return true;
  DBusMessageIter iter;
  dbus_message_iter_init_append(message, &iter);
  const gsize count = g_variant_n_children(parameters);
  for (gsize i = 0; i < count; ++i) {
    GVariant* child = g_variant_get_child_value(parameters, i);
    const bool appended = appendValue(&iter, child);
    g_variant_unref(child);
    if (!appended) return false;
  }
  return true;
}

void decode(DBusMessage* answer, const std::string& replyType, Reply& reply) {
  if (dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(answer);
    const char* text = nullptr;
    dbus_message_get_args(answer, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    reply.error = g_dbus_error_new_for_dbus_error(name ? name : "org.freedesktop.DBus.Error.Failed", text ? text : "");
    return;
  }
  DBusMessageIter iter;
  std::vector<GVariant*> values;
  bool complete = true;
  if (dbus_message_iter_init(answer, &iter)) {
    do {
      GVariant* value = variantAt(&iter);
      if (!value) {
        complete = false;
        break;
      }
      values.push_back(value);
    } while (dbus_message_iter_next(&iter));
  }
  GVariant* body = complete ? g_variant_ref_sink(g_variant_new_tuple(values.data(), values.size())) : nullptr;
  if (!complete)
    for (GVariant* value : values) g_variant_unref(g_variant_ref_sink(value));
  if (body && g_variant_is_of_type(body, G_VARIANT_TYPE(replyType.c_str()))) {
    reply.value = body;
    return;
  }
  if (body) g_variant_unref(body);
  reply.error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "answer of another type");
}

}  // namespace hitname::linux_backend
