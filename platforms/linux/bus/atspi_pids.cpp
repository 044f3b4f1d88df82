// Connections' processes; atspi_pids.h.
#include "bus/atspi_pids.h"
#include "bus/atspi_answers.h"

#include <map>

namespace hitname::linux_backend {
namespace {

std::map<std::string, Pid> pidOfConnection;

}  // namespace

void learnPids(const std::vector<std::string>& connections, int timeout) {
  Batch batch;
  std::vector<std::string> asked;
  for (const std::string& connection : connections) {
    if (pidOfConnection.count(connection)) continue;
    batch.call(kBusDaemonName, "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
               Arguments().string(connection), "(u)", timeout);
    asked.push_back(connection);
  }
  batch.wait();
  for (std::size_t i = 0; i < asked.size(); ++i) {
    std::uint32_t pid = 0;
    if (!uint32Of(batch[i], pid)) continue;
    if (pid > 0 && pid <= 0x7fffffffu) pidOfConnection[asked[i]] = static_cast<Pid>(pid);
  }
}

std::optional<Pid> knownPidOf(const std::string& bus) {
  if (auto known = pidOfConnection.find(bus); known != pidOfConnection.end()) return known->second;
  return std::nullopt;
}

std::optional<Pid> pidOf(const ObjectRef& object, int timeout) {
  if (!object) return std::nullopt;
  learnPids({object.bus}, timeout);
  return knownPidOf(object.bus);
}

void forgetPidsOf(const std::vector<std::string>& gone, bool everything) {
  if (everything) pidOfConnection.clear();
  for (const std::string& bus : gone) pidOfConnection.erase(bus);
}

}  // namespace hitname::linux_backend
