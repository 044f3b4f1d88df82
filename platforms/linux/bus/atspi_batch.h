// A batch: calls queued, sent together on each application's route (its
// own socket, else the bus), answered in one wait (atspi_batch.cpp).
// Calls that do not depend on each other are sent together: D-Bus
// lets a client send many calls before the first answer arrives, so a
// batch costs one round trip however many calls it holds. Parameters are
// written straight into the messages (Arguments); answers are kept as they
// arrived and read where they are used (atspi_answers.h).
//
// Every call is bounded by its own timeout. A connection that let a call
// run into its timeout makes its application unanswering for the rest of
// the request (the core's record, access/unanswering.h, by the process
// behind the connection: atspi_pids.h): every later call to it fails at
// once, so an unanswering application costs one bounded wait per request.
// Internal to the Linux backend; everything here runs under the backend's
// one lock.
#pragma once

#include <dbus/dbus.h>
#include <gio/gio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus/atspi_bus.h"

namespace hitname::linux_backend {

// The answer to one call of a batch.
struct Reply {
  DBusMessage* answer = nullptr;  // its body of the expected type
  // Else why not: the D-Bus error's name, or what became of the call.
  std::string error;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (answer) dbus_message_unref(answer);
  }
  bool ok() const { return answer != nullptr; }
  // The error said the method or interface does not exist there.
  bool unknownMethod() const;
};

// A call's parameters as the calls here pass them, 32-bit integers and
// strings in order, written straight into its message (a GLib variant
// costs building, and taking apart again). Chained: Arguments().int32(x).
struct Arguments {
  static constexpr std::size_t kMax = 4;
  struct Value {
    int type = 0;  // DBUS_TYPE_INT32, DBUS_TYPE_UINT32 or DBUS_TYPE_STRING
    std::uint32_t number = 0;
    std::string text;
  };
  std::array<Value, kMax> values;
  std::size_t count = 0;

  Arguments& int32(std::int32_t value) { return add({DBUS_TYPE_INT32, static_cast<std::uint32_t>(value), {}}); }
  Arguments& uint32(std::uint32_t value) { return add({DBUS_TYPE_UINT32, value, {}}); }
  Arguments& string(std::string value) { return add({DBUS_TYPE_STRING, 0, std::move(value)}); }

 private:
  Arguments& add(Value value) {
    if (count < kMax) values[count++] = std::move(value);
    return *this;
  }
};

// Calls sent together and answered together.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Queues a call; `parameters` (floating or null) is consumed, and
  // `replyType` (the answer's values as a structure, "(so)") is kept as
  // given: a string literal. Returns its index. A call to an unanswering
  // connection is answered at once with failure.
  std::size_t call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType, int timeoutMilliseconds);
  std::size_t call(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                   const char* replyType, int timeoutMilliseconds) {
    return call(object.bus, object.path, interface, method, parameters, replyType, timeoutMilliseconds);
  }
  // The same with parameters written straight into the message.
  std::size_t call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                   Arguments arguments, const char* replyType, int timeoutMilliseconds);
  std::size_t call(const ObjectRef& object, const char* interface, const char* method, Arguments arguments,
                   const char* replyType, int timeoutMilliseconds) {
    return call(object.bus, object.path, interface, method, std::move(arguments), replyType, timeoutMilliseconds);
  }
  // A property of org.freedesktop.DBus.Properties.Get; the reply is "(v)".
  std::size_t property(const ObjectRef& object, const char* interface, const char* name, int timeoutMilliseconds);

  // Sends what is queued and waits until every call is answered or has run
  // into its timeout: one wait, counted once.
  void wait();

  const Reply& operator[](std::size_t index) const { return *replies_[index]; }
  std::size_t size() const { return replies_.size(); }

 struct Pending;  // a call queued, then sent

 private:
  std::vector<std::unique_ptr<Reply>> replies_;
  std::vector<std::unique_ptr<Pending>> queued_;
};

// Counters since the process started: messages sent on the accessibility
// bus, and the waits for their answers (each wait is one round trip,
// however many messages it covers).
std::uint64_t busMessages();
std::uint64_t busWaits();
std::uint64_t busWaitMicroseconds();  // spent in those waits

// Lets a connection's answers reach the batch's calls: a filter that must
// come before every other filter of the connection, which it passes
// everything else on to.
bool watchAnswers(DBusConnection* connection);

// Counts messages sent and waits made outside a batch (busMessages).
void countOwnTraffic(std::uint64_t messages, std::uint64_t waits, std::uint64_t microseconds);
// Tells the core's record of unanswering applications (as a batch's wait
// does) of a wait outside a batch for one application's answer: what it
// cost, and whether the answer ran into its timeout.
void reportOwnWait(const std::string& bus, std::int64_t waited, bool timedOut);

}  // namespace hitname::linux_backend
