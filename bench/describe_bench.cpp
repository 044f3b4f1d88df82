// Describing elements of the example desktop over the recorded backend,
// and the worst case of a field label test: a long field value that every
// candidate label is compared with.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "describe/describe.h"
#include "recorded.h"
#include "service/service.h"

namespace {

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

BENCHMARK(imageInButton);
BENCHMARK(labelledField);
BENCHMARK(textInWebPage);
BENCHMARK(longAsciiValue)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(longAccentedValue)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
