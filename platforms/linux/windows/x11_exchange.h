// Requests to the X server and their replies, by a deadline. Another
// client's server grab (screenshot tools, window dragging) makes the
// server neither read nor carry out anyone else's requests for as long as
// it lasts, so xcb's own calls would block until it ends: its reply calls
// wait without a bound, and its writes wait for room in the socket, which
// the server no longer empties. Here every wait ends at the deadline, and
// requests are written only where the socket has room for them. Internal
// to the X11 window list; runs under its lock.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace hitname::linux_backend {

// How long one read of the window list (its round trips together, and the
// connection opened on the way) and one confirmation of a kept list wait
// for the X server. A healthy server answers a whole read in a few
// milliseconds.
inline constexpr int kX11WaitMilliseconds = 500;

// An xcb reply, freed with free().
struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Requests written between two checks for room: small enough (at most 40
// bytes each) to stay in xcb's buffer and to fit a socket that polls
// writable.
inline constexpr int kRequestsPerWrite = 200;

// The requests and replies of one read, and its deadline.
struct X11Exchange {
  xcb_connection_t* connection = nullptr;
  std::chrono::steady_clock::time_point deadline;
  // The deadline passed (or the connection failed): nothing more is sent
  // or awaited, every reply still owed is discarded.
  bool late = false;
  // Requests queued since the socket was last seen with room; starts full,
  // so that the first request checks (what an earlier read left unread).
  int queued = kRequestsPerWrite;
};

X11Exchange exchangeBy(xcb_connection_t* connection, std::chrono::steady_clock::time_point deadline);

// Whether `requests` more requests (each at most 40 bytes) may be queued:
// written out first, by the deadline, once the socket has room. False
// once late; then the caller sends nothing more.
bool roomFor(X11Exchange& exchange, int requests);

// Writes out what is queued, by the deadline, so that the replies travel
// while the caller does other work. False once late.
bool writeOut(X11Exchange& exchange);

// The reply to the request with this sequence number, awaited by the
// deadline; none for an error, or once late (the reply, when it comes, is
// dropped). Every request with a reply goes through here exactly once.
void* replyTo(X11Exchange& exchange, unsigned int sequence);

template <typename T, typename Cookie>
Reply<T> replyOf(X11Exchange& exchange, Cookie cookie) {
  return Reply<T>(static_cast<T*>(replyTo(exchange, cookie.sequence)));
}

}  // namespace hitname::linux_backend
