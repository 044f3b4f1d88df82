// Characters: extended grapheme clusters, found without ICU's engine for
// texts whose code points join nothing.
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "access/per_thread.h"
#include "access/unicode.h"
#include "access/unicode_internal.h"

namespace hitname::unicode {
namespace {

std::unique_ptr<icu::BreakIterator> makeCharacterIterator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> made(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) made.reset();
  return made;
}

// Two iterators a thread, for a use nested in another; deeper uses make
// their own.
struct CachedIterators {
  std::unique_ptr<icu::BreakIterator> cached[2] = {makeCharacterIterator(), makeCharacterIterator()};
  std::size_t depth = 0;
};

CachedIterators& threadIterators() {
  static PerThread<CachedIterators> perThread;
  return perThread.get();
}

}  // namespace

IteratorUse::IteratorUse() {
  CachedIterators& iterators = threadIterators();
  depth_ = &iterators.depth;
  if (iterators.depth < 2) {
    iterator_ = iterators.cached[iterators.depth].get();
  } else {
    own_ = makeCharacterIterator();
    iterator_ = own_.get();
  }
  ++iterators.depth;
}

IteratorUse::~IteratorUse() { --*depth_; }

namespace {

// ICU's segmentation; false when the visitor stopped it.
bool forEachCharacterIcu(std::string_view text,
                         const std::function<bool(std::string_view character)>& visit) {
  if (text.empty()) return true;
  auto piece = [&](std::size_t from, std::size_t to) {
    return visit(text.substr(from, to - from));
  };
  const IteratorUse use;
  icu::BreakIterator* iterator = use.get();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (iterator == nullptr || U_FAILURE(status)) {
    // Without ICU's iterator, fall back to code points.
    utext_close(utext);
    std::size_t from = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
      if (!piece(from, i)) return false;
      from = i;
    }
    return piece(from, text.size());
  }
  iterator->setText(utext, status);
  std::size_t from = 0;
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
    const auto to = static_cast<std::size_t>(at);
    if (to <= from) continue;
    if (!piece(from, to)) {
      utext_close(utext);
      return false;
    }
    from = to;
  }
  utext_close(utext);
  if (from < text.size()) return piece(from, text.size());
  return true;
}

// Code points that join no neighbour into a cluster except CR with LF:
// between two of them there is always a boundary (UAX #29 GB4, GB5, GB999),
// so texts made of them (ASCII, Latin, Greek, Cyrillic, Han, ...) need no
// segmentation engine.
bool isLoneCodePoint(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return true;
  const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_OTHER || kind == U_GCB_CONTROL;
}

}  // namespace

void forEachCharacter(std::string_view text,
                      const std::function<bool(std::string_view character)>& visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  // The last character is held back until the next code point shows that
  // it does not extend it.
  int32_t held = 0, heldEnd = 0, at = 0;
  while (at < size) {
    int32_t next = at;
    UChar32 c = 0;
    U8_NEXT(bytes, next, size, c);
    if (!isLoneCodePoint(c)) {
      // Hand over to ICU from the held character: it starts at a boundary
      // preceded by a lone code point, which no segmentation rule looks
      // back across, so ICU finds the same boundaries as over the whole text.
      forEachCharacterIcu(text.substr(static_cast<std::size_t>(heldEnd > held ? held : at)), visit);
      return;
    }
    if (heldEnd > held) {
      const bool crLf = heldEnd - held == 1 && text[static_cast<std::size_t>(held)] == '\r' && c == '\n';
      if (crLf) {
        heldEnd = next;
        at = next;
        continue;
      }
      if (!visit(text.substr(static_cast<std::size_t>(held), static_cast<std::size_t>(heldEnd - held))))
        return;
    }
    held = at;
    heldEnd = next;
    at = next;
  }
  if (heldEnd > held)
    visit(text.substr(static_cast<std::size_t>(held), static_cast<std::size_t>(heldEnd - held)));
}

std::vector<std::size_t> characterBoundaries(std::string_view text, std::size_t atMost) {
  std::vector<std::size_t> boundaries;
  boundaries.push_back(0);
  if (atMost == 0) return boundaries;
  std::size_t end = 0;
  forEachCharacter(text, [&](std::string_view character) {
    end += character.size();
    boundaries.push_back(end);
    return boundaries.size() <= atMost;
  });
  return boundaries;
}

std::vector<std::size_t> characterBoundaries(std::string_view text) {
  return characterBoundaries(text, text.size());
}
}  // namespace hitname::unicode
