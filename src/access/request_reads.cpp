#include "access/request_reads.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "access/per_thread.h"
#include "access/unanswering.h"
#include "trace/trace.h"

namespace hitname {
namespace {

enum class Fetched {
  batched,      // `results` holds every small attribute
  refused,      // the application refused the batched call: single reads, as they come
  unanswering,  // gone, or out of time: every read fails with `failure`
};

struct Entry {
  Element element;  // a reference of the cache's own, the key
  std::size_t hash = 0;
  Fetched fetched = Fetched::refused;
  Code failure = kSuccess;
  std::vector<AttributeResult> results;
};

struct Cache {
  int depth = 0;
  // A request touches about ten elements: a list is the fastest map.
  std::vector<Entry> entries;
};

// Per thread, as what the timeouts learn within a request: the shutdown
// sweep's thread never meets the request thread's reads.
Cache& threadCache() {
  static PerThread<Cache> perThread;
  return perThread.get();
}

// A failure of the whole call that every later call on the element would
// meet too: the element no longer exists, or its application did not answer
// within the messaging timeout. Any other failure is a refusal of the batched
// form only.
bool failsEveryCall(Code code) { return code == kErrorInvalidElement || code == kErrorCannotComplete; }

std::optional<std::size_t> smallIndex(std::string_view name) {
  for (std::size_t i = 0; i < kSmallAttributes.size(); ++i)
    if (kSmallAttributes[i] == name) return i;
  return std::nullopt;
}

Entry* find(Cache& cache, const Element& element, std::size_t hash) {
  for (Entry& entry : cache.entries)
    if (entry.hash == hash && platform::sameElement(entry.element, element)) return &entry;
  return nullptr;
}

Entry& fetch(Cache& cache, const Element& element, std::size_t hash) {
  Entry entry;
  entry.element = element.copy();
  entry.hash = hash;
  std::vector<AttributeResult> results;
  const auto started = trace::start();
  const Code code = platform::copyMultipleAttributeValues(element, kSmallAttributes, 0, results);
  trace::call("batched read", {}, code, started);
  if (code == kSuccess && results.size() == kSmallAttributes.size()) {
    entry.fetched = Fetched::batched;
    entry.results = std::move(results);
  } else if (code != kSuccess && failsEveryCall(code)) {
    entry.fetched = Fetched::unanswering;
    entry.failure = code;
  } else {
    entry.fetched = Fetched::refused;
  }
  cache.entries.push_back(std::move(entry));
  return cache.entries.back();
}

Value copyOf(const Value& value) {
  Value copy;
  copy.kind = value.kind;
  copy.text = value.text;
  copy.truth = value.truth;
  copy.element = value.element.copy();
  return copy;
}

// Moved out first: releasing an element must not meet a half-cleared list.
void dropCache() {
  Cache& cache = threadCache();
  std::vector<Entry> dropped = std::move(cache.entries);
  cache.entries.clear();
}

}  // namespace

// The one place the core tells the backend of a request's life
// (platform.h: beginRequest, forgetFacts, endRequest).
RequestReads::RequestReads() : outermost_(threadCache().depth++ == 0) {
  if (!outermost_) return;
  clearUnanswering();
  platform::beginRequest();
}

RequestReads::~RequestReads() {
  --threadCache().depth;
  if (!outermost_) return;
  dropCache();
  platform::endRequest();
}

void forgetReads() {
  dropCache();
  platform::forgetFacts();
}

Cached cachedRead(const Element& element, std::string_view name, Code& code, Value& value) {
  Cache& cache = threadCache();
  if (cache.depth == 0 || !element) return Cached::pass;
  const std::size_t hash = platform::elementHash(element);
  const auto index = smallIndex(name);
  Entry* entry = find(cache, element, hash);
  if (!entry) {
    // Only a small attribute is worth a batched call; the value of an
    // element nobody asked about yet is read alone.
    if (!index) return Cached::pass;
    entry = &fetch(cache, element, hash);
  }
  if (entry->fetched == Fetched::unanswering) {
    code = entry->failure;
    return Cached::answer;
  }
  if (entry->fetched == Fetched::refused || !index) return Cached::pass;
  const AttributeResult& result = entry->results[*index];
  code = result.code;
  if (code == kSuccess) value = copyOf(result.value);
  return Cached::answer;
}

bool knownUnanswering(const Element& element) {
  Cache& cache = threadCache();
  if (cache.depth == 0 || !element) return false;
  const Entry* entry = find(cache, element, platform::elementHash(element));
  return entry && entry->fetched == Fetched::unanswering;
}

}  // namespace hitname
