// Line reading from a file descriptor with one buffer of its own: one
// read(2) brings in many lines, and the buffer grows only as far as the
// longest line needs.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace hitname {

struct LineReader {
  int fd = 0;
  std::vector<char> buffer;
  std::size_t begin = 0;    // first byte not yet handed out
  std::size_t scanned = 0;  // bytes before this hold no LF
  std::size_t end = 0;      // one past the last byte read
  bool finished = false;    // end of input or a read error was met
};

// The next line without its LF; the last line of the input may have none.
// Nothing once the input is used up: at end of input or on a read error
// (EINTR is retried). The view stays valid until the next call.
std::optional<std::string_view> nextLine(LineReader& reader);

}  // namespace hitname
