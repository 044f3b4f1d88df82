// Requests and replies by a deadline; x11_exchange.h.
#include "windows/x11_exchange.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 600000));
}

// Waits for the connection's socket to be ready for `events` by the
// deadline. Past it, never ready: a socket that keeps receiving (another
// client's events) would otherwise poll ready at once, time after time.
bool ready(X11Exchange& exchange, short events) {
  pollfd socket{xcb_get_file_descriptor(exchange.connection), events, 0};
  for (;;) {
    if (Clock::now() >= exchange.deadline) return false;
    const int left = millisecondsLeft(exchange.deadline);
    const int result = poll(&socket, 1, left);
    if (result > 0) return (socket.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (result == 0 || (result < 0 && errno != EINTR)) return false;
  }
}

}  // namespace

// A Unix socket polls writable while at most a quarter of its send buffer
// is taken: the rest holds far more than kRequestsPerWrite requests, so
// xcb writes them without waiting.
bool writeOut(X11Exchange& exchange) {
  if (exchange.late) return false;
  if (xcb_connection_has_error(exchange.connection) || !ready(exchange, POLLOUT)) {
    exchange.late = true;
    return false;
  }
  xcb_flush(exchange.connection);
  exchange.queued = 0;
  return true;
}

X11Exchange exchangeBy(xcb_connection_t* connection, Clock::time_point deadline) {
  X11Exchange exchange;
  exchange.connection = connection;
  exchange.deadline = deadline;
  return exchange;
}

bool roomFor(X11Exchange& exchange, int requests) {
  if (exchange.late) return false;
  if (exchange.queued + requests > kRequestsPerWrite && !writeOut(exchange)) return false;
  exchange.queued += requests;
  return true;
}

void* replyTo(X11Exchange& exchange, unsigned int sequence) {
  if (!exchange.late && (exchange.queued == 0 || writeOut(exchange))) {
    for (;;) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      // Reads what the socket holds, without waiting.
      if (xcb_poll_for_reply(exchange.connection, sequence, &reply, &error)) {
        std::free(error);
        return reply;
      }
      if (!ready(exchange, POLLIN)) break;
    }
    exchange.late = true;
  }
  xcb_discard_reply(exchange.connection, sequence);
  return nullptr;
}

}  // namespace hitname::linux_backend
