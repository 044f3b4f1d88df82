// The batch (bus/atspi_batch.h): calls queued, sent together on each
// application's route (its own socket, else the bus), answered in one wait.
//
// Messages travel over libdbus, in this thread: a batch is written out
// whole, then the connections are read until every answer is in or its
// deadline has passed. (GDBus's asynchronous calls were tried first: they
// hand every message and every answer between this thread and GDBus's
// worker thread, which measured 207 us for a single call and 90 us more for
// each further call of a batch, slower than a blocking client.) Each
// answer is told from the rest by the serial its call got on the
// connection it went out on, in a filter ahead of the connection's others
// (takeAnswer), rather than by libdbus's pending calls, which cost each
// call a timeout object, a table entry and their locks; everything else,
// signals included, goes on through libdbus's dispatch to the other
// filters. On the bus, only the callee's answer is taken (atspi_owners.h):
// anyone there may send an answer with a serial of ours. Answers are kept
// as they arrived, once their signature is the one the caller expects, and
// read where they are used (atspi_answers.h).
#include "access/application_call.h"
#include "bus/atspi_answers.h"
#include "bus/atspi_batch.h"
#include "bus/atspi_bus.h"
#include "bus/atspi_events.h"
#include "bus/atspi_owners.h"
#include "bus/atspi_peer.h"
#include "bus/atspi_pids.h"
#include "bus/atspi_variants.h"

#include <dbus/dbus.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> messages{0};
std::atomic<std::uint64_t> waits{0};
std::atomic<std::uint64_t> waitedMicroseconds{0};

}  // namespace

bool Reply::unknownMethod() const {
  return error == DBUS_ERROR_UNKNOWN_METHOD || error == DBUS_ERROR_UNKNOWN_INTERFACE ||
         error == DBUS_ERROR_UNKNOWN_PROPERTY || error == DBUS_ERROR_NOT_SUPPORTED;
}

struct Batch::Pending {
  Reply* reply = nullptr;
  std::string bus, path, interface, method;
  const char* replyType = nullptr;  // a literal of the caller's
  GVariant* parameters = nullptr;  // owned until sent
  Arguments arguments;              // or these
  int timeout = 0;
  // Kept while its answer is awaited, to send again over the bus should the
  // application's own connection be lost meanwhile.
  DBusMessage* message = nullptr;
  DBusConnection* via = nullptr;  // the connection it was sent on
  dbus_uint32_t serial = 0;       // its serial there, while its answer is awaited
  std::string owner;              // a well-known callee's owner when sent on the bus
  DBusMessage* answer = nullptr;  // arrived, not taken yet
  Clock::time_point deadline;

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (parameters) g_variant_unref(parameters);
    if (message) dbus_message_unref(message);
    if (answer) dbus_message_unref(answer);
  }
};

Batch::Batch() = default;

Batch::~Batch() = default;
std::size_t Batch::call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                        GVariant* parameters, const char* replyType, int timeoutMilliseconds) {
  if (parameters) g_variant_ref_sink(parameters);
  const std::size_t index = call(bus, path, interface, method, Arguments(), replyType, timeoutMilliseconds);
  if (!queued_.empty() && queued_.back()->reply == replies_[index].get()) queued_.back()->parameters = parameters;
  else if (parameters) g_variant_unref(parameters);
  return index;
}

std::size_t Batch::call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                        Arguments arguments, const char* replyType, int timeoutMilliseconds) {
  replies_.push_back(std::make_unique<Reply>());
  if (bus.empty() || path.empty() || !busConnection() || isUnanswering(bus)) {
    replies_.back()->error = "not asked";
    return replies_.size() - 1;
  }
  auto pending = std::make_unique<Pending>();
  pending->reply = replies_.back().get();
  pending->bus = bus;
  pending->path = path;
  pending->interface = interface;
  pending->method = method;
  pending->replyType = replyType;
  pending->arguments = std::move(arguments);
  pending->timeout = std::max(timeoutMilliseconds, 1);
  queued_.push_back(std::move(pending));
  return replies_.size() - 1;
}

std::size_t Batch::property(const ObjectRef& object, const char* interface, const char* name,
                            int timeoutMilliseconds) {
  return call(object, "org.freedesktop.DBus.Properties", "Get", Arguments().string(interface).string(name), "(v)",
              timeoutMilliseconds);
}

namespace {

using Queue = std::vector<std::unique_ptr<Batch::Pending>>;

// The calls of the wait under way, whose answers takeAnswer picks out of
// what the connections deliver; none between waits. Answers mostly come
// in the order their calls went out, so the search for the next one
// starts after the last one found.
Queue* awaited = nullptr;
std::size_t searchFrom = 0;

// Marks the calls of a wait as awaited while it lasts.
struct Awaiting {
  explicit Awaiting(Queue& queue) {
    awaited = &queue;
    searchFrom = 0;
  }
  ~Awaiting() { awaited = nullptr; }
  Awaiting(const Awaiting&) = delete;
  Awaiting& operator=(const Awaiting&) = delete;
};

// Whether an answer on the bus came from the call's callee. A call to a
// well-known name is answered by its owner when the call was sent or by
// its owner now: the daemon relayed the call to one of them, and tells of
// a change before it relays an answer of the new owner.
bool fromCallee(const Batch::Pending& pending, DBusMessage* answer) {
  if (answersAsItself(pending.bus)) return isCalleesAnswer(answer, pending.bus);
  return isCalleesAnswer(answer, pending.owner) || isCalleesAnswer(answer, nameOwner(pending.bus));
}

// A connection's filter, ahead of every other: an answer to a call of the
// wait under way, by the connection and the serial it was sent with, is
// kept for its call; on the bus one from anyone but the callee is dropped
// unread, as if it never came. Everything else goes on to the other
// filters.
DBusHandlerResult takeAnswer(DBusConnection* connection, DBusMessage* message, void*) {
  if (!awaited) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  const int type = dbus_message_get_type(message);
  if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
  const std::size_t count = awaited->size();
  for (std::size_t i = 0; i < count && serial != 0; ++i) {
    const std::size_t at = (searchFrom + i) % count;
    Batch::Pending& pending = *(*awaited)[at];
    if (pending.serial == serial && pending.via == connection && !pending.answer) {
      if (connection == busConnection() && !fromCallee(pending, message)) return DBUS_HANDLER_RESULT_HANDLED;
      pending.answer = dbus_message_ref(message);
      searchFrom = at + 1;
      return DBUS_HANDLER_RESULT_HANDLED;
    }
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void fail(Reply& reply, const char* why) {
  if (reply.error.empty() && !reply.answer) reply.error = why;
}

// Appends the arguments to an empty message's body.
bool appendArguments(DBusMessage* message, const Arguments& arguments) {
  DBusMessageIter at;
  dbus_message_iter_init_append(message, &at);
  for (std::size_t i = 0; i < arguments.count; ++i) {
    const Arguments::Value& value = arguments.values[i];
    const char* text = value.text.c_str();
    const void* where = value.type == DBUS_TYPE_STRING ? static_cast<const void*>(&text) : &value.number;
    if (!dbus_message_iter_append_basic(&at, value.type, where)) return false;
  }
  return true;
}

// The call's message, built once; none when it cannot be (a name or path
// that is not one: libdbus checks them, and strings for UTF-8).
//
// With parameters, the body is written before the header's fields: libdbus
// writes the body's signature into the header after each value appended,
// which costs far more once the header holds the object's path, interface,
// member and destination (measured: 10-12 us for a point query's three
// values against 6 us this way).
DBusMessage* buildMessage(Batch::Pending& pending) {
  GVariant* parameters = pending.parameters;
  pending.parameters = nullptr;
  DBusMessage* message = nullptr;
  bool built = false;
  if (!parameters && pending.arguments.count == 0) {
    message = dbus_message_new_method_call(pending.bus.c_str(), pending.path.c_str(), pending.interface.c_str(),
                                           pending.method.c_str());
    built = message != nullptr;
  } else {
    message = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_CALL);
    built = message &&
            (parameters ? appendParameters(message, parameters) : appendArguments(message, pending.arguments)) &&
            dbus_message_set_path(message, pending.path.c_str()) &&
            dbus_message_set_interface(message, pending.interface.c_str()) &&
            dbus_message_set_member(message, pending.method.c_str()) &&
            dbus_message_set_destination(message, pending.bus.c_str());
    if (parameters) g_variant_unref(parameters);
  }
  if (!built) {
    if (message) dbus_message_unref(message);
    return nullptr;
  }
  dbus_message_set_auto_start(message, FALSE);
  return message;
}

// Messages built before, by what they ask: libdbus takes some 20,000
// instructions to write a call's header fields, a copy of a message built
// before a small part of that. Point queries, which carry a point that is
// different nearly every time, are built afresh.
struct BuiltMessages {
  std::unordered_map<std::string, DBusMessage*> byKey;
  void clear() {
    for (auto& [_, kept] : byKey) dbus_message_unref(kept);
    byKey.clear();
  }
  ~BuiltMessages() { clear(); }
} builtMessages;
constexpr std::size_t kMaxBuiltMessages = 1024;

std::string messageKey(const Batch::Pending& pending) {
  std::string key = pending.bus;
  for (const std::string* part : {&pending.path, &pending.interface, &pending.method}) {
    key.push_back('\0');
    key += *part;
  }
  for (std::size_t i = 0; i < pending.arguments.count; ++i) {
    const Arguments::Value& value = pending.arguments.values[i];
    key.push_back('\0');
    key.push_back(static_cast<char>(value.type));
    key += value.type == DBUS_TYPE_STRING ? value.text : std::to_string(value.number);
  }
  return key;
}

DBusMessage* messageOf(Batch::Pending& pending) {
  if (pending.parameters || pending.method == "GetAccessibleAtPoint") return buildMessage(pending);
  const std::string key = messageKey(pending);
  if (const auto built = builtMessages.byKey.find(key); built != builtMessages.byKey.end())
    return dbus_message_copy(built->second);
  DBusMessage* message = buildMessage(pending);
  if (!message) return nullptr;
  if (builtMessages.byKey.size() >= kMaxBuiltMessages) builtMessages.clear();
  if (DBusMessage* kept = dbus_message_copy(message)) builtMessages.byKey.emplace(key, kept);
  return message;
}

// Sends the call on `via`; its answer is recognised by the serial the
// message gets there and, on the bus, by its sender (takeAnswer). A
// well-known name's owner is asked ahead of the first call to it.
bool send(Batch::Pending& pending, DBusConnection* via) {
  if (via == busConnection() && !answersAsItself(pending.bus)) {
    if (!followOwner(via, pending.bus)) return false;
    pending.owner = nameOwner(pending.bus);
  }
  dbus_uint32_t serial = 0;
  if (!dbus_connection_send(via, pending.message, &serial) || serial == 0) return false;
  pending.via = via;
  pending.serial = serial;
  ++messages;
  return true;
}

// Sends every queued call, each on its application's own connection where
// it has one; the number sent. A call to an application that became
// unanswering since it was queued is not sent.
std::size_t sendAll(Queue& queued, Clock::time_point started) {
  std::size_t sent = 0;
  for (auto& pending : queued) {
    pending->deadline = started + std::chrono::milliseconds(pending->timeout);
    if (busConnection() && !isUnanswering(pending->bus)) pending->message = messageOf(*pending);
    DBusConnection* peer = peerOf(pending->bus);
    if (!pending->message || !send(*pending, peer ? peer : busConnection())) {
      fail(*pending->reply, "not asked");
      continue;
    }
    ++sent;
  }
  return sent;
}

// Reads what has arrived on these connections, waiting until something
// does or `until`; adds to `lost` those found closed. The bus is read as
// well while a ping awaits its answer (atspi_events.h): it comes in during
// the wait, and is taken then rather than after it.
void readAnswers(std::vector<DBusConnection*> via, Clock::time_point until, std::vector<DBusConnection*>& lost) {
  const int wait = std::max(millisecondsUntil(until), 1);
  DBusConnection* bus = busConnection();
  const bool alsoBus = bus && dbus_connection_get_is_connected(bus) && pingUnanswered() &&
                       std::find(via.begin(), via.end(), bus) == via.end();
  if (alsoBus) via.push_back(bus);
  if (via.size() == 1) {
    // libdbus waits on one connection itself.
    if (!dbus_connection_read_write(via[0], wait)) lost.push_back(via[0]);
  } else {
    std::vector<pollfd> fds;
    for (DBusConnection* each : via) {
      int fd = -1;
      dbus_connection_get_unix_fd(each, &fd);
      const short out = dbus_connection_has_messages_to_send(each) ? POLLOUT : 0;
      fds.push_back({fd, static_cast<short>(POLLIN | out), 0});
    }
    poll(fds.data(), fds.size(), wait);
    for (DBusConnection* each : via)
      if (!dbus_connection_read_write(each, 0) && !(alsoBus && each == bus)) lost.push_back(each);
  }
  for (DBusConnection* each : via)
    while (dbus_connection_dispatch(each) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

template <typename T>
bool contains(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
void addOnce(std::vector<T>& list, const T& item) {
  if (!contains(list, item)) list.push_back(item);
}

// The connections the calls of one wait travel on.
struct Routes {
  std::vector<DBusConnection*> lost;    // found closed
  std::vector<std::string> lostPeers;   // applications whose own connection was lost
  std::vector<DBusConnection*> via;     // to read for the calls still outstanding
};

// A call lost with its application's own connection goes again over the
// bus, and so does everything after.
bool reroute(Batch::Pending& pending, Routes& routes) {
  if (pending.via == busConnection() || !busConnection()) return false;
  addOnce(routes.lostPeers, pending.bus);
  // A copy, which gets a serial of the bus connection: the message sent
  // keeps the one it had on the peer connection.
  DBusMessage* copy = dbus_message_copy(pending.message);
  if (!copy) return false;
  dbus_message_unref(pending.message);
  pending.message = copy;
  return send(pending, busConnection());
}

// What one wait learnt about the applications it waited for, for the
// core's record (access/unanswering.h): by busConnection(), its longest call
// (the calls of a wait wait together), and the connections that let a call
// run into its timeout.
struct WaitRecord {
  Clock::time_point started;
  std::map<std::string, std::int64_t> longest;
  std::vector<std::string> timedOut;

  void ended(const std::string& bus, Clock::time_point now) {
    std::int64_t& spent = longest[bus];
    spent = std::max<std::int64_t>(spent, std::chrono::duration_cast<std::chrono::microseconds>(now - started).count());
  }
};

// Ends every call that has its answer, has reached its deadline or was
// lost with its connection (a call lost with its application's own
// connection is sent again over the bus instead); the earliest deadline of
// those still outstanding, whose connections are left in `routes.via`.
Clock::time_point endReady(Queue& queued, std::size_t& outstanding, WaitRecord& record, Routes& routes) {
  const auto now = Clock::now();
  auto earliest = Clock::time_point::max();
  routes.via.clear();
  for (auto& pending : queued) {
    if (!pending->serial) continue;
    const bool gone = contains(routes.lost, pending->via) || !dbus_connection_get_is_connected(pending->via);
    if (pending->answer || gone) {
      DBusMessage* answer = pending->answer;
      pending->answer = nullptr;
      pending->serial = 0;
      const bool failed = !answer || dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR;
      if (failed && gone && reroute(*pending, routes)) {
        if (answer) dbus_message_unref(answer);
        earliest = std::min(earliest, pending->deadline);
        addOnce(routes.via, busConnection());
        continue;
      }
      record.ended(pending->bus, now);
      if (answer) {
        decode(answer, pending->replyType, *pending->reply);
        dbus_message_unref(answer);
      }
      fail(*pending->reply, gone ? "connection lost" : "no answer");
    } else if (now >= pending->deadline) {
      // An answer arriving later is not taken (takeAnswer).
      record.ended(pending->bus, now);
      pending->serial = 0;
      fail(*pending->reply, "timed out");
      record.timedOut.push_back(pending->bus);
    } else {
      earliest = std::min(earliest, pending->deadline);
      addOnce(routes.via, pending->via);
      continue;
    }
    --outstanding;
  }
  return earliest;
}

// Tells the core's record what a wait learnt, by the connections'
// processes. A connection that ran into its timeout before its process was
// known has it asked now (of the bus daemon, which answers for it). The
// bus daemon's own calls, and those of a connection whose process stays
// unknown, count against the request's budget only.
void report(const WaitRecord& record, std::int64_t waited) {
  std::vector<std::string> unknown;
  for (const std::string& bus : record.timedOut)
    if (!knownPidOf(bus) && bus != kBusDaemonName) unknown.push_back(bus);
  if (!unknown.empty()) learnPids(unknown, static_cast<int>(kMessagingTimeout * 1000));
  std::vector<ApplicationWaited> applications;
  applications.reserve(record.timedOut.size() + record.longest.size());
  for (const std::string& bus : record.timedOut) applications.push_back({knownPidOf(bus), 0, true});
  for (const auto& [bus, spent] : record.longest) applications.push_back({knownPidOf(bus), spent, false});
  chargeWait(applications, waited);
}

}  // namespace

void Batch::wait() {
  if (queued_.empty()) return;
  WaitRecord record{Clock::now(), {}, {}};
  std::size_t outstanding = sendAll(queued_, record.started);
  if (outstanding > 0) ++waits;
  // Every call ends: with its answer, at its deadline, or when the
  // connection is lost.
  Routes routes;
  {
    const Awaiting awaiting(queued_);
    while (outstanding > 0) {
      const auto earliest = endReady(queued_, outstanding, record, routes);
      if (outstanding == 0) break;
      readAnswers(routes.via, earliest, routes.lost);
    }
  }
  for (const std::string& bus : routes.lostPeers) peerLost(bus);
  const std::int64_t waited =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - record.started).count();
  waitedMicroseconds += static_cast<std::uint64_t>(waited);
  queued_.clear();
  report(record, waited);
}

bool watchAnswers(DBusConnection* connection) {
  return dbus_connection_add_filter(connection, takeAnswer, nullptr, nullptr);
}

void countOwnTraffic(std::uint64_t sent, std::uint64_t waited, std::uint64_t microseconds) {
  messages += sent;
  waits += waited;
  waitedMicroseconds += microseconds;
}

void reportOwnWait(const std::string& bus, std::int64_t waited, bool timedOut) {
  WaitRecord record{Clock::now(), {{bus, waited}}, {}};
  if (timedOut) record.timedOut.push_back(bus);
  report(record, waited);
}

std::uint64_t busMessages() { return messages.load(); }
std::uint64_t busWaits() { return waits.load(); }
std::uint64_t busWaitMicroseconds() { return waitedMicroseconds.load(); }

}  // namespace hitname::linux_backend
