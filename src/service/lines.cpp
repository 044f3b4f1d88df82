#include "service/lines.h"

#include <algorithm>
#include <cstring>

#include "service/os.h"

namespace hitname {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// False at end of input or on an error. A descriptor the parent left
// non-blocking is waited on rather than taken for ended.
bool fill(LineReader& reader) {
  const std::ptrdiff_t n =
      os::readSome(reader.fd, reader.buffer.data() + reader.end, reader.buffer.size() - reader.end);
  if (n <= 0) return false;
  reader.end += static_cast<std::size_t>(n);
  return true;
}

}  // namespace

std::optional<Line> nextLine(LineReader& reader) {
  for (;;) {
    const char* data = reader.buffer.data();
    if (reader.scanned < reader.end) {
      const void* lf = std::memchr(data + reader.scanned, '\n', reader.end - reader.scanned);
      if (lf != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        const std::size_t length = at - reader.begin;
        const Line line{{data + reader.begin, std::min(length, reader.kept)},
                        reader.dropping || length > reader.kept};
        reader.begin = reader.scanned = at + 1;
        reader.dropping = false;
        return line;
      }
      reader.scanned = reader.end;
      // Past the kept part nothing is stored: the bytes read after it are
      // only looked through for the LF, and the next read overwrites them.
      if (reader.end - reader.begin > reader.kept) {
        reader.end = reader.scanned = reader.begin + reader.kept;
        reader.dropping = true;
      }
    }
    if (reader.finished) {
      if (reader.begin == reader.end && !reader.dropping) return std::nullopt;
      const Line line{{data + reader.begin, reader.end - reader.begin}, reader.dropping};
      reader.begin = reader.scanned = reader.end;
      reader.dropping = false;
      return line;
    }
    // Keep only the unfinished line, then make room for more.
    if (reader.begin > 0) {
      std::memmove(reader.buffer.data(), data + reader.begin, reader.end - reader.begin);
      reader.end -= reader.begin;
      reader.scanned -= reader.begin;
      reader.begin = 0;
    }
    if (reader.buffer.size() - reader.end < kChunk / 2)
      reader.buffer.resize(reader.buffer.empty() ? kChunk : reader.buffer.size() * 2);
    if (!fill(reader)) reader.finished = true;
  }
}

}  // namespace hitname
