// D-Bus addresses the helper connects to. An address is a list of entries
// (`;` between them), each a method and its keys (`unix:path=/run/bus,
// guid=...`), every value percent-escaped. libdbus tries every entry of a
// list in turn and knows methods that start a program (unixexec,
// autolaunch) or reach another host (tcp, nonce-tcp): an address is never
// handed to it as received. The helper reads the one local socket an
// address names and connects to it itself (dbus_connect.h).
// Internal to the Linux backend.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hitname::linux_backend {

// A Unix socket: a path, or a name in Linux's abstract namespace.
struct SocketAddress {
  bool abstract = false;
  std::string name;  // unescaped; the path is absolute
  std::string guid;  // the server's GUID (32 hex digits) when named, else empty
  bool operator==(const SocketAddress&) const = default;
};

// Longest name a socket address holds (sun_path, without its terminator).
inline constexpr std::size_t kMaxSocketName = 107;

// The socket an address of exactly one entry names: method `unix` with
// exactly one of `path=` (absolute) or `abstract=`, and optionally
// `guid=`; each key once, no value empty, no other key, no other method.
// Else none: an address an application or a bus launcher hands out must
// be this and nothing more.
std::optional<SocketAddress> parseSocketAddress(std::string_view address);

// The first entry of a list that parseSocketAddress accepts, the others
// skipped: for the addresses of the user's own environment
// (DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS), which may list other
// transports as fallbacks.
std::optional<SocketAddress> firstSocketAddress(std::string_view addresses);

// The address in D-Bus's syntax, every value escaped.
std::string formatSocketAddress(const SocketAddress& socket);

}  // namespace hitname::linux_backend
