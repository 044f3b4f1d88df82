// Whose answers are taken on the accessibility bus (atspi_owners.h): the
// callee's own, and the bus daemon's errors about a call it could not
// deliver; never another client's, whatever the answer says.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <string>

#include "bus/atspi_owners.h"

namespace hitname::linux_backend {
namespace {

struct OwnerCase {
  const char* name;
  int type;
  const char* sender;  // null: none (a peer connection's)
  const char* callee;
  bool taken;
};

TEST(Owners, AnAnswerIsTakenOnlyFromTheCallee) {
  const OwnerCase cases[] = {
      {"theCallee", DBUS_MESSAGE_TYPE_METHOD_RETURN, ":1.5", ":1.5", true},
      {"theCalleesError", DBUS_MESSAGE_TYPE_ERROR, ":1.5", ":1.5", true},
      {"anotherClient", DBUS_MESSAGE_TYPE_METHOD_RETURN, ":1.6", ":1.5", false},
      {"anotherClientsError", DBUS_MESSAGE_TYPE_ERROR, ":1.6", ":1.5", false},
      {"aPrefixOfTheCallee", DBUS_MESSAGE_TYPE_METHOD_RETURN, ":1.5", ":1.50", false},
      {"theDaemonsErrorForTheCallee", DBUS_MESSAGE_TYPE_ERROR, DBUS_SERVICE_DBUS, ":1.5", true},
      {"theDaemonAnsweringForTheCallee", DBUS_MESSAGE_TYPE_METHOD_RETURN, DBUS_SERVICE_DBUS, ":1.5", false},
      {"theDaemonItself", DBUS_MESSAGE_TYPE_METHOD_RETURN, DBUS_SERVICE_DBUS, DBUS_SERVICE_DBUS, true},
      {"aClientAnsweringForTheDaemon", DBUS_MESSAGE_TYPE_METHOD_RETURN, ":1.6", DBUS_SERVICE_DBUS, false},
      {"noSender", DBUS_MESSAGE_TYPE_METHOD_RETURN, nullptr, ":1.5", false},
      {"ownerNotKnown", DBUS_MESSAGE_TYPE_METHOD_RETURN, ":1.5", "", false},
      {"ownerNotKnownDaemonsError", DBUS_MESSAGE_TYPE_ERROR, DBUS_SERVICE_DBUS, "", true},
      {"aWellKnownNameAsSender", DBUS_MESSAGE_TYPE_METHOD_RETURN, "org.a11y.atspi.Registry", ":1.5", false},
  };
  for (const OwnerCase& each : cases) {
    DBusMessage* answer = dbus_message_new(each.type);
    if (each.type == DBUS_MESSAGE_TYPE_ERROR) dbus_message_set_error_name(answer, DBUS_ERROR_FAILED);
    dbus_message_set_reply_serial(answer, 7);
    if (each.sender) dbus_message_set_sender(answer, each.sender);
    EXPECT_EQ(isCalleesAnswer(answer, each.callee), each.taken) << each.name;
    dbus_message_unref(answer);
  }
}

TEST(Owners, OnlyUniqueNamesAndTheDaemonAnswerAsThemselves) {
  EXPECT_TRUE(answersAsItself(":1.5"));
  EXPECT_TRUE(answersAsItself(DBUS_SERVICE_DBUS));
  EXPECT_FALSE(answersAsItself("org.a11y.atspi.Registry"));
  EXPECT_FALSE(answersAsItself(""));
  EXPECT_EQ(nameOwner(":1.5"), ":1.5");
  // Only the names followed (called) are kept: a change of another name
  // gives no owner to take answers from.
  ownerChanged("org.example.Named", ":1.9");
  EXPECT_EQ(nameOwner("org.example.Named"), "");
}

}  // namespace
}  // namespace hitname::linux_backend
