// Naming costs: the text cleaner, which runs on every text of every
// description (short ASCII names, non-ASCII names, and the whole value of an
// editable field with no limit), and whole descriptions over the recorded
// backend, including the worst case of the field-label test: a long field
// value that every candidate label is compared with.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "access/limits.h"
#include "access/readers.h"
#include "access/unicode.h"
#include "describe/describe.h"
#include "recorded.h"
#include "service/service.h"

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

void runClean(benchmark::State& state, const std::string& text, std::int64_t limit) {
  hitname::setLimits();
  for (auto _ : state) benchmark::DoNotOptimize(hitname::clean(text, limit));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void shortAscii(benchmark::State& state) { runClean(state, "  Save  Document ", 80); }
void longAsciiCut(benchmark::State& state) { runClean(state, repeat("lorem ipsum ", 30), 80); }
void shortAccented(benchmark::State& state) { runClean(state, "  R\u00E9sum\u00E9 \u00BB Ä ", 80); }
void longAccentedCut(benchmark::State& state) {
  runClean(state, repeat("caf\u00E9 na\u00EFve ", 30), 80);
}
void fieldValueAscii(benchmark::State& state) {
  runClean(state, repeat("The quick brown fox\njumps over the lazy dog. ", 1500), hitname::kNoLimit);
}
void fieldValueAccented(benchmark::State& state) {
  runClean(state, repeat("Der Fu\u00DFg\u00E4nger \u00FCberquert\n die Stra\u00DFe. ", 1500),
      hitname::kNoLimit);
}

void loadExample() {
  std::string error;
  // Benchmarks get no source-directory definition; CMake compiles with
  // absolute paths, so this file knows where the examples are.
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" /
                    "desktop.json";
  if (!hitname::recorded::loadFile(path.string(), error))
    throw std::runtime_error(error);
  hitname::recorded::keepCalls(false);
}

void describeExample(benchmark::State& state, const char* id, hitname::Pid pid) {
  hitname::prepareState();
  loadExample();
  const hitname::Element element = hitname::recorded::elementWithId(id);
  for (auto _ : state) benchmark::DoNotOptimize(hitname::describe(element, pid));
}

void imageInButton(benchmark::State& state) { describeExample(state, "bold-image", 501); }
void labelledField(benchmark::State& state) { describeExample(state, "subject", 501); }
void textInWebPage(benchmark::State& state) { describeExample(state, "heading-text", 733); }

// A text area holding `bytes` of text and labels that all repeat part of
// it, so that every candidate is compared with the whole value.
void longFieldValue(benchmark::State& state, const std::string& piece) {
  hitname::prepareState();
  std::string value;
  while (value.size() < static_cast<std::size_t>(state.range(0))) value += piece;
  const std::string label = piece.substr(0, 12);
  const std::string json =
      R"({"trusted":true,"apps":{"100":{"name":"Editor","bundle":null}},"elements":{"area":{"pid":100,)"
      R"("attributes":{"AXRole":"AXTextArea","AXValue":")" +
      value + R"(","AXTitle":")" + label + R"(","AXDescription":")" + label +
      R"(","AXPlaceholderValue":")" + label + R"(","AXHelp":")" + label +
      R"("},"settable":{"AXValue":true}}}})";
  std::string error;
  if (!hitname::recorded::loadText(json, "", error)) throw std::runtime_error(error);
  hitname::recorded::keepCalls(false);
  const hitname::Element element = hitname::recorded::elementWithId("area");
  for (auto _ : state) benchmark::DoNotOptimize(hitname::describe(element, 100));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(value.size()));
}

void longAsciiValue(benchmark::State& state) {
  longFieldValue(state, "Minutes of the weekly meeting. ");
}
void longAccentedValue(benchmark::State& state) {
  longFieldValue(state, "R\u00E9sum\u00E9 de la r\u00E9union. ");
}

// The label test on hostile text: a value of `a` and n combining acutes
// against a label of n/4 acutes and `x`, short in characters but long in
// code points; and the same with the marks alternating between two
// combining classes, which canonical reordering has to sort.
std::string marks(const std::string& mark, std::int64_t count) {
  std::string out;
  for (std::int64_t i = 0; i < count; ++i) out += mark;
  return out;
}
void hostileContains(benchmark::State& state, const std::string& mark) {
  const std::string value = "a" + marks(mark, state.range(0));
  const std::string label = marks(mark, state.range(0) / 4) + "x";
  for (auto _ : state) {
    benchmark::DoNotOptimize(hitname::unicode::containsCanonically(value, label));
    benchmark::DoNotOptimize(hitname::unicode::containsCanonically(label, value));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(value.size() + label.size()));
}
void hostileMarks(benchmark::State& state) { hostileContains(state, "\u0301"); }
void hostileMixedMarks(benchmark::State& state) { hostileContains(state, "\u0301\u0316"); }

// The whole description of a field that holds `a` and 400,000 combining
// acutes, titled by 100,000 acutes and `x`: a 1 MB desktop.
void hostileFieldDesktop(benchmark::State& state) {
  hitname::prepareState();
  const std::string json =
      R"({"trusted":true,"apps":{"100":{"name":"Editor","bundle":null}},"elements":{"field":{"pid":100,)"
      R"("attributes":{"AXRole":"AXTextField","AXValue":"a)" + marks("\u0301", 400000) +
      R"(","AXTitle":")" + marks("\u0301", 100000) + R"(x"},"settable":{"AXValue":true}}}})";
  std::string error;
  if (!hitname::recorded::loadText(json, "", error)) throw std::runtime_error(error);
  hitname::recorded::keepCalls(false);
  const hitname::Element element = hitname::recorded::elementWithId("field");
  for (auto _ : state) benchmark::DoNotOptimize(hitname::describe(element, 100));
}

BENCHMARK(shortAscii);
BENCHMARK(longAsciiCut);
BENCHMARK(shortAccented);
BENCHMARK(longAccentedCut);
BENCHMARK(fieldValueAscii);
BENCHMARK(fieldValueAccented);

BENCHMARK(imageInButton);
BENCHMARK(labelledField);
BENCHMARK(textInWebPage);
BENCHMARK(longAsciiValue)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(longAccentedValue)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(hostileMarks)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(hostileFieldDesktop)->Unit(benchmark::kMillisecond);
BENCHMARK(hostileMixedMarks)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
