// Internals shared by the files of unicode.h: the replacement character,
// UTF-8 bytes, and each thread's character iterator.
#pragma once

#include <unicode/brkiter.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace hitname::unicode {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

inline bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The thread's character iterator for the length of one call. Character
// iterators are costly to create and not thread-safe, so each thread keeps
// its own: one for a call, and one for a call made while the first still
// iterates (from a forEachCharacter visitor). Calls nested deeper get one
// of their own. `get` is null when ICU could make none.
class IteratorUse {
 public:
  IteratorUse();
  ~IteratorUse();
  IteratorUse(const IteratorUse&) = delete;
  IteratorUse& operator=(const IteratorUse&) = delete;

  icu::BreakIterator* get() const { return iterator_; }

 private:
  std::size_t* depth_ = nullptr;
  std::unique_ptr<icu::BreakIterator> own_;
  icu::BreakIterator* iterator_ = nullptr;
};

}  // namespace hitname::unicode
