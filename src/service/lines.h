// Line reading from a file descriptor with one buffer of its own: one
// read(2) brings in many lines, and the buffer grows only as far as the
// longest line needs, up to the part of a line that is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace hitname {

// How much of a line is kept: the fixed fields and a skip list of
// thousands of window numbers fit with room to spare. What a longer line
// holds past it is read and dropped, so that input of any length costs at
// most a few times this much memory.
inline constexpr std::size_t kLineKept = 64 * 1024;

struct LineReader {
  int fd = 0;
  std::size_t kept = kLineKept;  // smaller in tests
  std::vector<char> buffer;
  std::size_t begin = 0;    // first byte not yet handed out
  std::size_t scanned = 0;  // bytes before this hold no LF
  std::size_t end = 0;      // one past the last byte read
  bool finished = false;    // end of input or a read error was met
  bool dropping = false;    // the line at `begin` is longer than `kept`
};

struct Line {
  std::string_view bytes;  // without the LF; at most `kept` bytes
  bool cut = false;        // the line was longer and these are its first bytes
};

// The next line without its LF; the last line of the input may have none.
// Nothing once the input is used up: at end of input or on a read error
// (EINTR is retried). The view stays valid until the next call.
std::optional<Line> nextLine(LineReader& reader);

}  // namespace hitname
