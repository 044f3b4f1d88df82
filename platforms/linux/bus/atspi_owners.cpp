// Whose answers are taken on a message bus; atspi_owners.h.
#include "bus/atspi_owners.h"

#include "bus/atspi_bus.h"
#include "bus/atspi_batch.h"

#include <cstring>
#include <map>

namespace hitname::linux_backend {
namespace {

// Well-known names whose owners are followed on the accessibility bus. The
// registry's is the one every desktop needs; the rest come from objects
// that applications name, so there is a bound on them.
struct Followed {
  std::string owner;        // empty: none, or not heard yet
  dbus_uint32_t asked = 0;  // the serial of GetNameOwner while unanswered
};
std::map<std::string, Followed> followed;
constexpr std::size_t kMaxFollowed = 32;

bool isUnique(const char* name) { return name && name[0] == ':'; }

}  // namespace

bool isCalleesAnswer(DBusMessage* answer, std::string_view callee) {
  const char* sender = dbus_message_get_sender(answer);
  if (!sender) return false;
  if (!callee.empty() && callee == sender) return true;
  return dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR && std::strcmp(sender, DBUS_SERVICE_DBUS) == 0;
}

bool answersAsItself(const std::string& name) { return isUnique(name.c_str()) || name == DBUS_SERVICE_DBUS; }

std::string nameOwner(const std::string& name) {
  if (answersAsItself(name)) return name;
  const auto found = followed.find(name);
  return found == followed.end() ? std::string() : found->second.owner;
}

bool followOwner(DBusConnection* bus, const std::string& name) {
  if (answersAsItself(name) || followed.count(name)) return true;
  if ((followed.size() >= kMaxFollowed && name != kRegistryName) || !dbus_validate_bus_name(name.c_str(), nullptr))
    return false;
  // The rule first: the daemon then tells of every change after its answer.
  const std::string rule =
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
      "arg0='" + name + "'";
  dbus_bus_add_match(bus, rule.c_str(), nullptr);
  DBusMessage* ask =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
  const char* text = name.c_str();
  dbus_uint32_t serial = 0;
  const bool sent = ask && dbus_message_append_args(ask, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) &&
                    dbus_connection_send(bus, ask, &serial);
  if (ask) dbus_message_unref(ask);
  countOwnTraffic(2, 0, 0);
  if (!sent) return false;
  followed[name].asked = serial;
  return true;
}

bool takeOwnerAnswer(DBusMessage* message) {
  const int type = dbus_message_get_type(message);
  const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
  if ((type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) || serial == 0 ||
      !isCalleesAnswer(message, DBUS_SERVICE_DBUS))
    return false;
  for (auto& [name, owner] : followed) {
    if (owner.asked != serial) continue;
    owner.asked = 0;
    // An error: the name has no owner (yet; the rule tells when it gets one).
    const char* now = nullptr;
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &now, DBUS_TYPE_INVALID) && isUnique(now))
      owner.owner = now;
    else
      owner.owner.clear();
    return true;
  }
  return false;
}

void ownerChanged(const char* name, const char* now) {
  if (!name) return;
  const auto found = followed.find(name);
  if (found == followed.end()) return;
  if (isUnique(now)) found->second.owner = now;
  else found->second.owner.clear();
}

void forgetOwners() { followed.clear(); }

}  // namespace hitname::linux_backend
