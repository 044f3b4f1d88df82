// D-Bus addresses the helper connects to; dbus_address.h.
#include "bus/dbus_address.h"

#include <algorithm>

namespace hitname::linux_backend {
namespace {

// The bytes a value may hold unescaped, as libdbus reads them.
bool plainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '/' || c == '\\' || c == '*' || c == '.';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value with its escapes undone; none for a byte that should have been
// escaped, a broken escape, or a NUL (no socket name holds one).
std::optional<std::string> unescape(std::string_view value) {
  std::string plain;
  plain.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (plainByte(value[i])) {
      plain += value[i];
      continue;
    }
    if (value[i] != '%' || value.size() - i < 3) return std::nullopt;
    const int high = hexDigit(value[i + 1]), low = hexDigit(value[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    plain += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return plain;
}

bool isGuid(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) { return hexDigit(c) >= 0; });
}

}  // namespace

// Longer than any address this accepts ("unix:abstract=" with a name of
// 107 bytes, each escaped, and a GUID): a longer text is refused before it
// is decoded.
constexpr std::size_t kMaxAddressBytes = 512;

std::optional<SocketAddress> parseSocketAddress(std::string_view address) {
  if (address.size() > kMaxAddressBytes) return std::nullopt;
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || address.substr(0, colon) != "unix") return std::nullopt;
  std::string_view rest = address.substr(colon + 1);
  if (rest.find(';') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> path, abstract, guid;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals + 1 == pair.size()) return std::nullopt;
    const std::string_view key = pair.substr(0, equals);
    std::optional<std::string>* slot = nullptr;
    if (key == "path") slot = &path;
    else if (key == "abstract") slot = &abstract;
    else if (key == "guid") slot = &guid;
    if (!slot || *slot) return std::nullopt;  // another key, or one given twice
    *slot = unescape(pair.substr(equals + 1));
    if (!*slot) return std::nullopt;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (path.has_value() == abstract.has_value()) return std::nullopt;
  SocketAddress socket;
  socket.abstract = abstract.has_value();
  socket.name = std::move(socket.abstract ? *abstract : *path);
  if (socket.name.size() > kMaxSocketName || (!socket.abstract && socket.name.front() != '/')) return std::nullopt;
  if (guid) {
    if (!isGuid(*guid)) return std::nullopt;
    socket.guid = std::move(*guid);
  }
  return socket;
}

std::optional<SocketAddress> firstSocketAddress(std::string_view addresses) {
  while (true) {
    const std::size_t semicolon = addresses.find(';');
    if (std::optional<SocketAddress> socket = parseSocketAddress(addresses.substr(0, semicolon))) return socket;
    if (semicolon == std::string_view::npos) return std::nullopt;
    addresses = addresses.substr(semicolon + 1);
  }
}

std::string formatSocketAddress(const SocketAddress& socket) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string address = socket.abstract ? "unix:abstract=" : "unix:path=";
  for (const char c : socket.name) {
    if (plainByte(c)) {
      address += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 15];
    }
  }
  if (!socket.guid.empty()) address += ",guid=" + socket.guid;
  return address;
}

}  // namespace hitname::linux_backend
