// The accessibility bus; atspi_bus.h.
//
// Messages travel over libdbus, in this thread: a batch is written out
// whole, then the connection is read until every answer is in or its
// deadline has passed. (GDBus's asynchronous calls were tried first: they
// hand every message and every answer between this thread and GDBus's
// worker thread, which measured 207 us for a single call and 90 us more for
// each further call of a batch, slower than a blocking client.) Parameters
// and answers are GVariants, read straight from libdbus's reader and
// checked against the type the caller expects.
#include "atspi_bus.h"

#include "access/unanswering.h"
#include "atspi_peer.h"
#include "atspi_pids.h"
#include "atspi_variants.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

DBusConnection* connection = nullptr;
std::uint64_t generation = 1;
std::atomic<std::uint64_t> messages{0};
std::atomic<std::uint64_t> waits{0};
std::atomic<std::uint64_t> waitedMicroseconds{0};

// After a failed attempt to reach the bus, the next one is made only after
// this long, so that a desktop without accessibility costs no more than
// one attempt a second.
constexpr auto kReconnectDelay = std::chrono::milliseconds(1000);
Clock::time_point lastAttempt;
bool attempted = false;

// Connections of applications that left the bus since the last request
// (NameOwnerChanged), and whether everything known about connections is to
// be forgotten (our own connection was replaced: what it was told is lost).
std::vector<std::string> goneConnections;
bool allConnectionsGone = false;
// Bounds of what leaves are noted between two requests; beyond it
// everything is forgotten.
constexpr std::size_t kMaxGoneConnections = 4096;
// What libdbus may hold read but not yet dispatched. Everything is
// dispatched as soon as it is read, so only one large answer comes near it.
constexpr long kMaxReceivedBytes = 32L * 1024 * 1024;
// Whatever arrives between requests is unsolicited (answers arrive only
// while a request waits for them): at the start of a request it is read
// and dropped for at most this long; a connection that still has more has
// been flooded and is replaced, which makes the bus daemon drop all it
// still holds for it.
constexpr auto kDrainBudget = std::chrono::milliseconds(20);

Clock::time_point after(std::chrono::milliseconds wait) { return Clock::now() + wait; }

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 600000));
}

// The session bus's address, from the environment or the well-known
// per-user socket. Never anything that would start a bus: the helper
// starts no processes.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    if (access(socket.c_str(), F_OK) == 0) {
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return {};
}

void disconnect(DBusConnection* bus) {
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

// One call's answer by the deadline, else none; the connection is read
// meanwhile (authentication included, which libdbus otherwise waits for
// without a bound).
DBusMessage* answerBy(DBusConnection* bus, DBusMessage* call, Clock::time_point deadline) {
  DBusPendingCall* pending = nullptr;
  const int wait = std::max(millisecondsUntil(deadline), 1);
  if (!dbus_connection_send_with_reply(bus, call, &pending, wait) || !pending) return nullptr;
  while (!dbus_pending_call_get_completed(pending)) {
    const int left = millisecondsUntil(deadline);
    if (left <= 0 || !dbus_connection_read_write(bus, left)) break;
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  }
  DBusMessage* answer = nullptr;
  if (dbus_pending_call_get_completed(pending)) answer = dbus_pending_call_steal_reply(pending);
  else dbus_pending_call_cancel(pending);
  dbus_pending_call_unref(pending);
  if (answer && dbus_message_get_type(answer) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    dbus_message_unref(answer);
    answer = nullptr;
  }
  return answer;
}

// The one string an answer carries, else nothing.
std::string stringOf(DBusMessage* answer) {
  const char* text = nullptr;
  if (!answer || !dbus_message_get_args(answer, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) || !text)
    return {};
  return text;
}

// A private connection to a message bus, registered on it (Hello) by the
// deadline: a bus that accepts the connection and never answers costs no
// more than that.
DBusConnection* connectTo(const std::string& address, Clock::time_point deadline) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (!bus) return nullptr;
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  DBusMessage* hello =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  DBusMessage* answer = hello ? answerBy(bus, hello, deadline) : nullptr;
  const std::string name = stringOf(answer);
  if (answer) dbus_message_unref(answer);
  if (hello) dbus_message_unref(hello);
  if (name.empty() || !dbus_bus_set_unique_name(bus, name.c_str())) {
    disconnect(bus);
    return nullptr;
  }
  return bus;
}

// Everything that reaches the connection other than the answers to its
// calls (libdbus hands those to their calls before any filter). The
// helper owns no object: method calls are dropped unanswered, which costs
// nothing but reading them; so are signals, but for the bus daemon's word
// that a connection has left.
DBusHandlerResult incoming(DBusConnection*, DBusMessage* message, void*) {
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
      dbus_message_has_sender(message, DBUS_SERVICE_DBUS)) {
    const char *name = nullptr, *before = nullptr, *now = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                              DBUS_TYPE_STRING, &now, DBUS_TYPE_INVALID) &&
        name && name[0] == ':' && now && !*now) {
      if (goneConnections.size() < kMaxGoneConnections) goneConnections.emplace_back(name);
      else allConnectionsGone = true;
    }
  }
  return DBUS_HANDLER_RESULT_HANDLED;
}

// What the helper's connection needs beyond registration: the filter
// above, the bus daemon's word on connections that leave (asked without
// waiting for its answer), and the bound on what is held read.
void prepare(DBusConnection* bus) {
  dbus_connection_add_filter(bus, incoming, nullptr, nullptr);
  dbus_bus_add_match(bus,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg2=''",
                     nullptr);
  dbus_connection_set_max_received_size(bus, kMaxReceivedBytes);
}

// Bytes waiting on the connection's socket.
int bytesWaiting(DBusConnection* bus) {
  int fd = -1;
  int waiting = 0;
  if (!dbus_connection_get_unix_fd(bus, &fd) || ioctl(fd, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

// The accessibility bus's address: AT_SPI_BUS_ADDRESS, else the one the
// session's accessibility bus launcher gives.
std::string accessibilityBusAddress(Clock::time_point deadline) {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
  const std::string session = sessionBusAddress();
  if (session.empty()) return {};
  DBusConnection* bus = connectTo(session, deadline);
  if (!bus) return {};
  std::string address;
  DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  if (call) {
    dbus_message_set_auto_start(call, FALSE);
    DBusMessage* answer = answerBy(bus, call, deadline);
    address = stringOf(answer);
    if (answer) dbus_message_unref(answer);
    dbus_message_unref(call);
  }
  disconnect(bus);
  return address;
}

}  // namespace

ObjectRef desktopObject() { return {kRegistryName, kRootPath}; }

bool isApplicationObject(const ObjectRef& object) { return object.path == kRootPath; }

ObjectRef objectFrom(GVariant* reference) {
  if (!reference || !g_variant_is_of_type(reference, G_VARIANT_TYPE("(so)"))) return {};
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reference, "(&s&o)", &bus, &path);
  if (!bus || !path || !*bus || std::strcmp(path, kNullPath) == 0) return {};
  return {bus, path};
}

bool ensureBus() {
  if (connection && dbus_connection_get_is_connected(connection)) return true;
  if (connection) {
    disconnect(connection);
    connection = nullptr;
    // A new bus (a restarted launcher) has new connections.
    allConnectionsGone = true;
  }
  const auto now = Clock::now();
  if (attempted && now - lastAttempt < kReconnectDelay) return false;
  attempted = true;
  lastAttempt = now;
  // The session bus, the launcher's answer and the accessibility bus
  // together get the wait of one call.
  const auto deadline = after(std::chrono::milliseconds(kConnectWaitMilliseconds));
  const std::string address = accessibilityBusAddress(deadline);
  if (address.empty()) return false;
  connection = connectTo(address, deadline);
  if (connection) prepare(connection);
  return connection != nullptr;
}

void beginBusRequest() {
  ++generation;
  const auto deadline = after(kDrainBudget);
  drainPeers(deadline);
  if (!connection || bytesWaiting(connection) == 0) return;
  while (Clock::now() < deadline && bytesWaiting(connection) > 0 && dbus_connection_read_write(connection, 0))
    while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  if (bytesWaiting(connection) == 0 && dbus_connection_get_is_connected(connection)) return;
  // Flooded (or gone): a connection of our own afresh, right away.
  disconnect(connection);
  connection = nullptr;
  allConnectionsGone = true;
  attempted = false;
  ensureBus();
}

std::vector<std::string> takeGoneConnections(bool& everything) {
  everything = allConnectionsGone;
  allConnectionsGone = false;
  std::vector<std::string> gone;
  gone.swap(goneConnections);
  forgetPeersOf(gone, everything);
  if (everything) gone.clear();
  return gone;
}

std::uint64_t requestGeneration() { return generation; }

bool isUnanswering(const std::string& bus) {
  const std::optional<Pid> pid = knownPidOf(bus);
  return pid ? hitname::isUnanswering(*pid) : isRequestOutOfTime();
}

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
  if (bus.empty() || path.empty() || !connection || isUnanswering(bus)) {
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

// Sends the call on a connection, its answer due by its deadline.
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
    if (connection && !isUnanswering(pending->bus)) pending->message = messageOf(*pending);
    DBusConnection* peer = peerOf(pending->bus);
    if (!pending->message || !send(*pending, peer ? peer : connection)) {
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
  if (pending.via == connection || !connection) return false;
  addOnce(routes.lostPeers, pending.bus);
  return send(pending, connection);
}

// What one wait learnt about the applications it waited for, for the
// core's record (access/unanswering.h): by connection, its longest call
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
        addOnce(routes.via, connection);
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

std::uint64_t busMessages() { return messages.load(); }
std::uint64_t busWaits() { return waits.load(); }
std::uint64_t busWaitMicroseconds() { return waitedMicroseconds.load(); }

}  // namespace hitname::linux_backend
