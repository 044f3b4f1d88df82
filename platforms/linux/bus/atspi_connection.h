// What the batch (atspi_batch.cpp) needs of the bus connection kept in
// atspi_bus.cpp. Internal to the Linux backend, under its one lock.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace hitname::linux_backend {

// The helper's own connection to the accessibility bus, or none.
DBusConnection* busConnection();

// Lets a connection's answers reach the batch's calls (atspi_batch.cpp):
// a filter that must come before every other filter of the connection,
// which it passes everything else on to.
bool watchAnswers(DBusConnection* connection);

// Counts messages sent and waits made outside a batch (busMessages).
void countOwnTraffic(std::uint64_t messages, std::uint64_t waits, std::uint64_t microseconds);
// Tells the core's record of unanswering applications (as a batch's wait
// does) of a wait outside a batch for one application's answer: what it
// cost, and whether the answer ran into its timeout.
void reportOwnWait(const std::string& bus, std::int64_t waited, bool timedOut);

// Whole milliseconds until the deadline, rounded up, within 0 to 600,000.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace hitname::linux_backend
