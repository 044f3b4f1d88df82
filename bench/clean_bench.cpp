// The cleaner runs on every text of every description: short ASCII names,
// non-ASCII names, and the whole value of an editable field (no limit).
#include <benchmark/benchmark.h>

#include <string>

#include "access/limits.h"
#include "access/readers.h"

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The text is built by the caller before the timed loop starts, so only clean is measured.
void run(benchmark::State& state, const std::string& text, std::int64_t limit) {
  // Set once outside the loop, so its cost stays out of the timings.
  hitname::setLimits();
  for (auto _ : state) benchmark::DoNotOptimize(hitname::clean(text, limit));
  // Throughput counts input bytes, not output: longAsciiCut passes 12 * 30 = 360 bytes per
  // iteration although its limit is 80.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void shortAscii(benchmark::State& state) { run(state, "  Save  Document ", 80); }
void longAsciiCut(benchmark::State& state) { run(state, repeat("lorem ipsum ", 30), 80); }
void shortAccented(benchmark::State& state) { run(state, "  R\u00E9sum\u00E9 \u00BB Ä ", 80); }
void longAccentedCut(benchmark::State& state) {
  run(state, repeat("caf\u00E9 na\u00EFve ", 30), 80);
}
// The 45-byte piece repeated 1500 times gives 67,500 bytes, and kNoLimit keeps the limit from
// cutting them.
void fieldValueAscii(benchmark::State& state) {
  run(state, repeat("The quick brown fox\njumps over the lazy dog. ", 1500), hitname::kNoLimit);
}
// Here each line feed is followed by a space, so separators of different kinds meet.
void fieldValueAccented(benchmark::State& state) {
  run(state, repeat("Der Fu\u00DFg\u00E4nger \u00FCberquert\n die Stra\u00DFe. ", 1500),
      hitname::kNoLimit);
}

BENCHMARK(shortAscii);
BENCHMARK(longAsciiCut);
BENCHMARK(shortAccented);
BENCHMARK(longAccentedCut);
BENCHMARK(fieldValueAscii);
BENCHMARK(fieldValueAccented);

}  // namespace

BENCHMARK_MAIN();
