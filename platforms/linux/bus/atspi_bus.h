// Layer bus/, the D-Bus client: the connection to the accessibility bus
// (atspi_bus.cpp) and to applications' own sockets (atspi_peer,
// dbus_address, dbus_connect), batches of calls and their answers
// (atspi_batch.cpp, atspi_answers, atspi_variants), whose answers are
// taken (atspi_owners), connections' processes (atspi_pids), and what
// arrives unasked: events and the pings that order them (atspi_events).
// It knows nothing of what a request makes of the answers and includes
// nothing of the other layers; the one thing it hands up, an event's
// change, goes to a function the cache defines (bus/atspi_events.h).
//
// The accessibility bus, spoken to directly over D-Bus. Calls that do not
// depend on each other are sent together and answered in one wait: D-Bus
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
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hitname::linux_backend {

// An object on the accessibility bus: the unique name of its application's
// connection and its path there.
struct ObjectRef {
  std::string bus;
  std::string path;
  bool operator==(const ObjectRef&) const = default;
  explicit operator bool() const { return !bus.empty() && !path.empty(); }
};

struct ObjectRefHash {
  std::size_t operator()(const ObjectRef& object) const {
    return std::hash<std::string>{}(object.bus) * 31 + std::hash<std::string>{}(object.path);
  }
};

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
inline constexpr const char* kBusDaemonName = "org.freedesktop.DBus";

// The registry's root object, whose children are the applications.
ObjectRef desktopObject();
// An application's root object.
bool isApplicationObject(const ObjectRef& object);

// How long connecting may take in all: reaching the session bus, asking it
// for the accessibility bus's address, and registering there. A bus that
// accepts the connection and never answers costs this once; the next
// attempt is made a second later at the earliest.
inline constexpr int kConnectWaitMilliseconds = 500;

// Connects to the accessibility bus when not connected yet (or when the
// connection was lost). False when no bus can be reached.
bool ensureBus();

// Starts a new request (platform::beginRequest). What arrived unasked
// since the last request is read (the applications' events applied,
// atspi_events.h, the rest dropped); a connection flooded with more than a
// short read can take is replaced by a new one.
void beginBusRequest();

// The unique names of the applications' connections that have left the
// bus since the last call, so that what is kept about them can be
// forgotten; `everything` when all of it is to be forgotten (the bus or
// our own connection was replaced, or too many left to list).
std::vector<std::string> takeGoneConnections(bool& everything);
// A number that changes at the start of every request.
std::uint64_t requestGeneration();

// Whether the application behind the connection is unanswering in this
// request (access/unanswering.h); for a connection whose process is not
// known, whether the request has used up its budget.
bool isUnanswering(const std::string& bus);
inline bool isUnanswering(const ObjectRef& object) { return isUnanswering(object.bus); }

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

}  // namespace hitname::linux_backend
