// The calls into AT-SPI2 (libatspi) that every file of the Linux backend
// shares: round-trip accounting with the element's timeout, what one
// request remembers about objects, and frozen connections. Defined in
// atspi_backend.cpp; all of it runs under the backend's one lock.
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <string>

namespace hitname::linux_backend {

// Bounds of the walks the backend makes by itself.
constexpr int kMaxDescent = 64;  // GetAccessibleAtPoint steps
constexpr int kMaxFrames = 64;   // top-level children of an application

// Counts one round trip and applies the timeout to the next blocking call.
void trip(int timeoutMilliseconds);

// Receives a GError from libatspi and frees it.
struct ErrorSlot {
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error) g_error_free(error);
  }
  GError** operator&() { return &error; }
  explicit operator bool() const { return error != nullptr; }
};

// Owns a string that libatspi handed over.
struct GString_ {
  gchar* text = nullptr;
  ~GString_() { g_free(text); }
};

// The unique bus name of the connection an object belongs to.
std::string connectionOf(AtspiAccessible* accessible);
// Whether an object is an application's root object.
bool isApplicationObject(AtspiAccessible* accessible);

// Role and parent (one reference, or none), remembered for the request.
AtspiRole roleOf(AtspiAccessible* accessible, int timeout);
AtspiAccessible* parentOf(AtspiAccessible* accessible, int timeout);

// Whether the object's connection ran into its timeout in this request.
bool isFrozen(AtspiAccessible* accessible);

// Measures one operation on a connection and marks the connection frozen
// when the operation failed after waiting most of its timeout.
class Watch {
 public:
  Watch(AtspiAccessible* accessible, int timeout)
      : accessible_(accessible), timeout_(timeout), start_(std::chrono::steady_clock::now()) {}
  void failed();

 private:
  AtspiAccessible* accessible_;
  int timeout_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace hitname::linux_backend
