#include "support/checks.h"

#include <cstdio>
#include <cstdlib>

#include "access/unicode.h"

namespace hitname::fuzz {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

bool isValidUtf8(std::string_view bytes) { return unicode::decodeUtf8(bytes) == bytes; }

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  unicode::forEachCharacter(text, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

std::string ByteReader::bytes(std::size_t most) {
  const std::size_t length = below(most + 1);
  std::string out;
  for (std::size_t i = 0; i < length && at < size; ++i) out.push_back(static_cast<char>(byte()));
  return out;
}

}  // namespace hitname::fuzz
