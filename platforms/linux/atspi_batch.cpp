// The batch (atspi_batch.cpp): calls queued, sent together on each
// application's route (its own socket, else the bus), answered in one wait.
//
// Messages travel over libdbus, in this thread: a batch is written out
// whole, then the connections are read until every answer is in or its
// deadline has passed. (GDBus's asynchronous calls were tried first: they
// hand every message and every answer between this thread and GDBus's
// worker thread, which measured 207 us for a single call and 90 us more for
// each further call of a batch, slower than a blocking client.) Parameters
// and answers are GVariants, read straight from libdbus's reader and
// checked against the type the caller expects.
#include "access/unanswering.h"
#include "atspi_bus.h"
#include "atspi_connection.h"
#include "atspi_peer.h"
#include "atspi_pids.h"
#include "atspi_variants.h"

#include <dbus/dbus.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> messages{0};
std::atomic<std::uint64_t> waits{0};
std::atomic<std::uint64_t> waitedMicroseconds{0};

}  // namespace

Reply::~Reply() {
  if (value) g_variant_unref(value);
  if (error) g_error_free(error);
}

bool Reply::unknownMethod() const {
  return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED));
}

struct Batch::Pending {
  Reply* reply = nullptr;
  std::string bus, path, interface, method, replyType;
  GVariant* parameters = nullptr;  // owned until sent
  int timeout = 0;
  // Kept while its answer is awaited, to send again over the bus should the
  // application's own connection be lost meanwhile.
  DBusMessage* message = nullptr;
  DBusConnection* via = nullptr;  // the connection it was sent on
  DBusPendingCall* call = nullptr;
  Clock::time_point deadline;

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (parameters) g_variant_unref(parameters);
    if (call) {
      dbus_pending_call_cancel(call);
      dbus_pending_call_unref(call);
    }
    if (message) dbus_message_unref(message);
  }
};

Batch::Batch() = default;

Batch::~Batch() = default;
std::size_t Batch::call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                        GVariant* parameters, const char* replyType, int timeoutMilliseconds) {
  replies_.push_back(std::make_unique<Reply>());
  if (parameters) g_variant_ref_sink(parameters);
  if (bus.empty() || path.empty() || !busConnection() || isUnanswering(bus)) {
    if (parameters) g_variant_unref(parameters);
    replies_.back()->error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "not asked");
    return replies_.size() - 1;
  }
  auto pending = std::make_unique<Pending>();
  pending->reply = replies_.back().get();
  pending->bus = bus;
  pending->path = path;
  pending->interface = interface;
  pending->method = method;
  pending->replyType = replyType;
  pending->parameters = parameters;
  pending->timeout = std::max(timeoutMilliseconds, 1);
  queued_.push_back(std::move(pending));
  return replies_.size() - 1;
}

std::size_t Batch::property(const ObjectRef& object, const char* interface, const char* name,
                            int timeoutMilliseconds) {
  return call(object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)",
              timeoutMilliseconds);
}

namespace {

using Queue = std::vector<std::unique_ptr<Batch::Pending>>;

void fail(Reply& reply, GIOErrorEnum code, const char* text) {
  if (!reply.error && !reply.value) reply.error = g_error_new_literal(G_IO_ERROR, code, text);
}

// The call's message, built once; none when it cannot be.
DBusMessage* messageOf(Batch::Pending& pending) {
  GVariant* parameters = pending.parameters;
  pending.parameters = nullptr;
  DBusMessage* message = dbus_message_new_method_call(pending.bus.c_str(), pending.path.c_str(),
                                                      pending.interface.c_str(), pending.method.c_str());
  const bool built = message && appendParameters(message, parameters);
  if (parameters) g_variant_unref(parameters);
  if (!built) {
    if (message) dbus_message_unref(message);
    return nullptr;
  }
  dbus_message_set_auto_start(message, FALSE);
  return message;
}

// Sends the call on a busConnection(), its answer due by its deadline.
bool send(Batch::Pending& pending, DBusConnection* via) {
  const int wait = std::max(millisecondsUntil(pending.deadline), 1);
  if (!dbus_connection_send_with_reply(via, pending.message, &pending.call, wait) || !pending.call) {
    pending.call = nullptr;
    return false;
  }
  pending.via = via;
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
      fail(*pending->reply, G_IO_ERROR_FAILED, "not asked");
      continue;
    }
    ++sent;
  }
  return sent;
}

// Reads what has arrived on these connections, waiting until something
// does or `until`; adds to `lost` those found closed.
void readAnswers(const std::vector<DBusConnection*>& via, Clock::time_point until,
                 std::vector<DBusConnection*>& lost) {
  const int wait = std::max(millisecondsUntil(until), 1);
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
      if (!dbus_connection_read_write(each, 0)) lost.push_back(each);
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
    if (!pending->call) continue;
    const bool gone = contains(routes.lost, pending->via);
    const bool completed = dbus_pending_call_get_completed(pending->call);
    if (completed || gone) {
      DBusMessage* answer = completed ? dbus_pending_call_steal_reply(pending->call) : nullptr;
      const bool failed = !answer || dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR;
      dbus_pending_call_cancel(pending->call);
      dbus_pending_call_unref(pending->call);
      pending->call = nullptr;
      if (failed && (gone || !dbus_connection_get_is_connected(pending->via)) && reroute(*pending, routes)) {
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
      fail(*pending->reply, gone ? G_IO_ERROR_CLOSED : G_IO_ERROR_FAILED, gone ? "connection lost" : "no answer");
    } else if (now >= pending->deadline) {
      record.ended(pending->bus, now);
      dbus_pending_call_cancel(pending->call);
      dbus_pending_call_unref(pending->call);
      pending->call = nullptr;
      fail(*pending->reply, G_IO_ERROR_TIMED_OUT, "timed out");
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
  for (const std::string& bus : record.timedOut)
    if (const std::optional<Pid> pid = knownPidOf(bus)) noteUnanswering(*pid);
  for (const auto& [bus, spent] : record.longest)
    if (const std::optional<Pid> pid = knownPidOf(bus)) spendByApplication(*pid, spent);
  spendByRequest(waited);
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
  while (outstanding > 0) {
    const auto earliest = endReady(queued_, outstanding, record, routes);
    if (outstanding == 0) break;
    readAnswers(routes.via, earliest, routes.lost);
  }
  for (const std::string& bus : routes.lostPeers) peerLost(bus);
  const std::int64_t waited =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - record.started).count();
  waitedMicroseconds += static_cast<std::uint64_t>(waited);
  queued_.clear();
  report(record, waited);
}

void countOwnTraffic(std::uint64_t sent, std::uint64_t waited, std::uint64_t microseconds) {
  messages += sent;
  waits += waited;
  waitedMicroseconds += microseconds;
}

std::uint64_t busMessages() { return messages.load(); }
std::uint64_t busWaits() { return waits.load(); }
std::uint64_t busWaitMicroseconds() { return waitedMicroseconds.load(); }

}  // namespace hitname::linux_backend
