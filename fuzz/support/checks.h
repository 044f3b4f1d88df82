// Small helpers shared by the fuzz targets: a property check that stops the
// run loudly, and the text measures the properties are stated in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hitname::fuzz {

// Prints `what` and aborts when `holds` is false; libFuzzer then keeps the
// input as a crash.
void check(bool holds, const char* what);

bool isValidUtf8(std::string_view bytes);
// Characters (extended grapheme clusters) of valid UTF-8.
std::size_t characterCount(std::string_view text);

// Reads the fuzzer's bytes as a stream of small decisions; past the end
// every read gives 0, so any input describes some case.
struct ByteReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // A number in [0, bound), bound >= 1.
  std::size_t below(std::size_t bound) { return bound <= 256 ? byte() % bound : (byte() | byte() << 8) % bound; }
  bool chance(unsigned outOf) { return below(outOf) == 0; }
  // Up to `most` raw bytes.
  std::string bytes(std::size_t most);
};

}  // namespace hitname::fuzz
