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

#include "access/timeouts.h"

#include <dbus/dbus.h>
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
// Connections that let a call run into its timeout, by the request they did
// it in.
std::map<std::string, std::uint64_t> frozenInGeneration;
// The time calls waited for answers in this request (access/timeouts.h's
// budgets): by connection, the longest call of each wait; and every wait.
std::map<std::string, std::int64_t> spentByConnection;
std::int64_t spentInAll = 0;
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

// Appends a call's parameters: a tuple of the basic types the calls here
// use (integers and strings).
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

// An answer's body as a tuple when it has the expected type, else the
// error: the D-Bus error it is (mapped to GDBus's codes for the standard
// ones), or a wrong type.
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
  spentByConnection.clear();
  spentInAll = 0;
  if (!connection || bytesWaiting(connection) == 0) return;
  const auto deadline = after(kDrainBudget);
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
  if (everything) {
    frozenInGeneration.clear();
    gone.clear();
  }
  for (const std::string& name : gone) frozenInGeneration.erase(name);
  return gone;
}

std::uint64_t requestGeneration() { return generation; }

bool isFrozen(const std::string& bus) {
  if (spentInAll >= kRequestBudgetMicroseconds) return true;
  if (const auto spent = spentByConnection.find(bus);
      spent != spentByConnection.end() && spent->second >= kApplicationBudgetMicroseconds)
    return true;
  const auto found = frozenInGeneration.find(bus);
  return found != frozenInGeneration.end() && found->second == generation;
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
  DBusPendingCall* call = nullptr;
  Clock::time_point deadline;
};

Batch::Batch() = default;

Batch::~Batch() {
  for (auto& pending : queued_) {
    if (pending->parameters) g_variant_unref(pending->parameters);
    if (pending->call) {
      dbus_pending_call_cancel(pending->call);
      dbus_pending_call_unref(pending->call);
    }
  }
}
std::size_t Batch::call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                        GVariant* parameters, const char* replyType, int timeoutMilliseconds) {
  replies_.push_back(std::make_unique<Reply>());
  if (parameters) g_variant_ref_sink(parameters);
  if (bus.empty() || path.empty() || !connection || isFrozen(bus)) {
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
void fail(Reply& reply, GIOErrorEnum code, const char* text) {
  if (!reply.error && !reply.value) reply.error = g_error_new_literal(G_IO_ERROR, code, text);
}
}  // namespace

void Batch::wait() {
  if (queued_.empty()) return;
  std::size_t outstanding = 0;
  const auto started = Clock::now();
  for (auto& pending : queued_) {
    // A connection that froze earlier in this batch is not asked again.
    GVariant* parameters = pending->parameters;
    pending->parameters = nullptr;
    DBusMessage* message =
        isFrozen(pending->bus) || !connection
            ? nullptr
            : dbus_message_new_method_call(pending->bus.c_str(), pending->path.c_str(), pending->interface.c_str(),
                                           pending->method.c_str());
    const bool built = message && appendParameters(message, parameters);
    if (parameters) g_variant_unref(parameters);
    if (built) {
      dbus_message_set_auto_start(message, FALSE);
      if (!dbus_connection_send_with_reply(connection, message, &pending->call, pending->timeout))
        pending->call = nullptr;
    }
    if (message) dbus_message_unref(message);
    if (!pending->call) {
      fail(*pending->reply, G_IO_ERROR_FAILED, "not asked");
      continue;
    }
    pending->deadline = started + std::chrono::milliseconds(pending->timeout);
    ++outstanding;
    ++messages;
  }
  if (outstanding > 0) ++waits;
  std::map<std::string, std::int64_t> longest;  // by connection, for the budgets
  const auto ended = [&](const Pending& pending, Clock::time_point now) {
    std::int64_t& spent = longest[pending.bus];
    spent = std::max<std::int64_t>(spent, std::chrono::duration_cast<std::chrono::microseconds>(now - started).count());
  };

  // Every call ends: with its answer, at its deadline, or when the
  // connection is lost.
  while (outstanding > 0) {
    const auto now = Clock::now();
    auto earliest = Clock::time_point::max();
    for (auto& pending : queued_) {
      if (!pending->call) continue;
      if (dbus_pending_call_get_completed(pending->call)) {
        ended(*pending, now);
        if (DBusMessage* answer = dbus_pending_call_steal_reply(pending->call)) {
          decode(answer, pending->replyType, *pending->reply);
          dbus_message_unref(answer);
        }
        fail(*pending->reply, G_IO_ERROR_FAILED, "no answer");
      } else if (now >= pending->deadline) {
        ended(*pending, now);
        dbus_pending_call_cancel(pending->call);
        fail(*pending->reply, G_IO_ERROR_TIMED_OUT, "timed out");
        frozenInGeneration[pending->bus] = generation;
      } else {
        earliest = std::min(earliest, pending->deadline);
        continue;
      }
      dbus_pending_call_unref(pending->call);
      pending->call = nullptr;
      --outstanding;
    }
    if (outstanding == 0) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
    if (!dbus_connection_read_write(connection, static_cast<int>(std::max<long long>(left, 1)))) {
      // The connection is gone: nothing more will arrive.
      for (auto& pending : queued_) {
        if (!pending->call) continue;
        dbus_pending_call_cancel(pending->call);
        dbus_pending_call_unref(pending->call);
        pending->call = nullptr;
        fail(*pending->reply, G_IO_ERROR_CLOSED, "connection lost");
      }
      break;
    }
    while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  }
  const std::int64_t waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  waitedMicroseconds += static_cast<std::uint64_t>(waited);
  for (const auto& [bus, spent] : longest) spentByConnection[bus] += spent;
  spentInAll += waited;
  queued_.clear();
}

std::uint64_t busMessages() { return messages.load(); }
std::uint64_t busWaits() { return waits.load(); }
std::uint64_t busWaitMicroseconds() { return waitedMicroseconds.load(); }

}  // namespace hitname::linux_backend
