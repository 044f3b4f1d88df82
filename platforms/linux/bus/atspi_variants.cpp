// Parameters into messages; atspi_variants.h.
#include "bus/atspi_variants.h"

namespace hitname::linux_backend {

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
    // libdbus takes only 0 or 1 as a boolean.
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
    // Only an array is opened with its element's signature; structures and dictionary entries pass
    // null. It is read from the type, not from a child, so an empty array has one too: `a(so)`
    // gives `(so)`.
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
  // Freed ahead of the check, so a failed open does not leak it.
  g_free(element);
  if (!opened) return false;
  bool complete = true;
  const gsize count = g_variant_n_children(value);
  for (gsize i = 0; i < count && complete; ++i) {
    GVariant* child = g_variant_get_child_value(value, i);
    complete = appendValue(&inner, child);
    // Each child comes with a reference of its own, dropped whether or not it was written.
    g_variant_unref(child);
  }
  if (!complete) {
    // An opened container must be closed or abandoned. On a failure deep inside, each level
    // abandons its own as false passes up.
    dbus_message_iter_abandon_container(iter, &inner);
    return false;
  }
  return dbus_message_iter_close_container(iter, &inner);
}
}  // namespace

bool appendParameters(DBusMessage* message, GVariant* parameters) {
  // No parameters is a call without arguments, not a failure.
  if (!parameters) return true;
  DBusMessageIter iter;
  dbus_message_iter_init_append(message, &iter);
  const gsize count = g_variant_n_children(parameters);
  // The outer tuple is not written itself: `(iu)` becomes two arguments, not one structure.
  for (gsize i = 0; i < count; ++i) {
    GVariant* child = g_variant_get_child_value(parameters, i);
    const bool appended = appendValue(&iter, child);
    g_variant_unref(child);
    // Arguments appended before the failing one stay in the message, so after false it is
    // incomplete.
    if (!appended) return false;
  }
  return true;
}

}  // namespace hitname::linux_backend
