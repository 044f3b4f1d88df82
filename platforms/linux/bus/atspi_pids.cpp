// Connections' processes; atspi_pids.h.
#include "bus/atspi_pids.h"
#include "bus/atspi_answers.h"
#include "bus/atspi_bus_connections.h"

namespace hitname::linux_backend {

// Puts the bus daemon's answers into the records of the connections, one batch and one wait for
// however many are unknown. The other two functions read those records, pidOf after running this
// for its single connection.
void learnPids(const std::vector<std::string>& connections, int timeout) {
  Batch batch;
  std::vector<std::string> asked;
  for (const std::string& connection : connections) {
    if (knownBusConnection(connection).pid) continue;
    batch.call(kBusDaemonName, "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
               Arguments().string(connection), "(u)", timeout);
    asked.push_back(connection);
  }
  batch.wait();
  // `asked` skips the connections already known, so it, not `connections`, lines up with the
  // batch's indexes.
  for (std::size_t i = 0; i < asked.size(); ++i) {
    std::uint32_t pid = 0;
    if (!uint32Of(batch[i], pid)) continue;
    // Zero or anything above 2147483647 is not recorded, so the connection is asked about again
    // next time.
    if (pid > 0 && pid <= 0x7fffffffu) busConnectionOf(asked[i]).pid = static_cast<Pid>(pid);
  }
}

std::optional<Pid> knownPidOf(const std::string& bus) { return knownBusConnection(bus).pid; }

std::optional<Pid> pidOf(const ObjectRef& object, int timeout) {
  if (!object) return std::nullopt;
  learnPids({object.bus}, timeout);
  return knownPidOf(object.bus);
}

}  // namespace hitname::linux_backend
