// The accessibility bus over GDBus; atspi_bus.h.
#include "atspi_bus.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace hitname::linux_backend {
namespace {

GDBusConnection* connection = nullptr;
// Answers are delivered here, and only while a batch waits for them.
GMainContext* replyContext = nullptr;
std::uint64_t generation = 1;
// Connections that let a call run into its timeout, by the request they did
// it in.
std::map<std::string, std::uint64_t> frozenInGeneration;
std::atomic<std::uint64_t> messages{0};
std::atomic<std::uint64_t> waits{0};

// After a failed attempt to reach the bus, the next one is made only after
// this long, so that a desktop without accessibility costs no more than
// one attempt a second.
constexpr auto kReconnectDelay = std::chrono::milliseconds(1000);
std::chrono::steady_clock::time_point lastAttempt;
bool attempted = false;
constexpr int kAddressTimeout = 1000;  // milliseconds, for the session bus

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

GDBusConnection* connectTo(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// The accessibility bus's address: AT_SPI_BUS_ADDRESS, else the one the
// session's accessibility bus launcher gives.
std::string accessibilityBusAddress() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
  const std::string session = sessionBusAddress();
  if (session.empty()) return {};
  GDBusConnection* bus = connectTo(session);
  if (!bus) return {};
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kAddressTimeout, nullptr, &error);
  std::string address;
  if (reply) {
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    if (text) address = text;
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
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
  if (connection && !g_dbus_connection_is_closed(connection)) return true;
  if (connection) {
    g_object_unref(connection);
    connection = nullptr;
  }
  const auto now = std::chrono::steady_clock::now();
  if (attempted && now - lastAttempt < kReconnectDelay) return false;
  attempted = true;
  lastAttempt = now;
  if (!replyContext) replyContext = g_main_context_new();
  const std::string address = accessibilityBusAddress();
  if (address.empty()) return false;
  connection = connectTo(address);
  return connection != nullptr;
}

void beginBusRequest() { ++generation; }

std::uint64_t requestGeneration() { return generation; }

bool isFrozen(const std::string& bus) {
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
  std::size_t* outstanding = nullptr;
  std::string bus, path, interface, method, replyType;
  GVariant* parameters = nullptr;  // owned until sent
  int timeout = 0;
};

Batch::Batch() = default;

Batch::~Batch() {
  for (auto& pending : queued_)
    if (pending->parameters) g_variant_unref(pending->parameters);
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
void answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Batch::Pending*>(data);
  pending->reply->value =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &pending->reply->error);
  if (pending->reply->error && pending->reply->value) {
    g_variant_unref(pending->reply->value);
    pending->reply->value = nullptr;
  }
  --*pending->outstanding;
}
}  // namespace

void Batch::wait() {
  if (queued_.empty()) return;
  std::size_t outstanding = 0;
  g_main_context_push_thread_default(replyContext);
  for (auto& pending : queued_) {
    // A connection that froze earlier in this batch is not asked again.
    if (isFrozen(pending->bus)) {
      pending->reply->error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "not asked");
      continue;
    }
    pending->outstanding = &outstanding;
    ++outstanding;
    ++messages;
    GVariant* parameters = pending->parameters;
    pending->parameters = nullptr;
    g_dbus_connection_call(connection, pending->bus.c_str(), pending->path.c_str(), pending->interface.c_str(),
                           pending->method.c_str(), parameters, G_VARIANT_TYPE(pending->replyType.c_str()),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, pending->timeout, nullptr, answered, pending.get());
    if (parameters) g_variant_unref(parameters);
  }
  if (outstanding > 0) ++waits;
  // Every call ends, at the latest when its timeout runs out.
  while (outstanding > 0) g_main_context_iteration(replyContext, TRUE);
  g_main_context_pop_thread_default(replyContext);
  for (auto& pending : queued_) {
    const Reply& reply = *pending->reply;
    if (reply.error && g_error_matches(reply.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      frozenInGeneration[pending->bus] = generation;
  }
  queued_.clear();
}

std::uint64_t busMessages() { return messages.load(); }
std::uint64_t busWaits() { return waits.load(); }

}  // namespace hitname::linux_backend
