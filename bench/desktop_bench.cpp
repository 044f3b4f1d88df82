// The hit test and the description in-process over a recorded desktop,
// without the line protocol: how the cost grows with the windows in front of
// the one under the point, and how many platform calls one request makes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "access/request_reads.h"
#include "describe/describe.h"
#include "hittest/hittest.h"
#include "pages/pages.h"
#include "recorded.h"
#include "service/service.h"

namespace {

using nlohmann::json;

// `covering` windows that do not contain the point lie in front of one
// window (pid 500) whose element sits 16 levels deep in unnamed groups
// below a titled window, so every walk of the description runs to its end.
void loadDesktop(int covering) {
  json windows = json::array();
  json elements = json::object();
  for (int i = 0; i < covering; ++i) {
    const int pid = 1000 + i;
    windows.push_back({{"kCGWindowNumber", 10 + i},
                       {"kCGWindowAlpha", 1.0},
                       {"kCGWindowOwnerPID", pid},
                       {"kCGWindowOwnerName", "Cover"},
                       {"kCGWindowBounds", {{"X", 1000 + i}, {"Y", 0}, {"Width", 400}, {"Height", 300}}}});
  }
  windows.push_back({{"kCGWindowNumber", 5},
                     {"kCGWindowAlpha", 1.0},
                     {"kCGWindowOwnerPID", 500},
                     {"kCGWindowOwnerName", "Deep"},
                     {"kCGWindowBounds", {{"X", 0}, {"Y", 0}, {"Width", 800}, {"Height", 600}}}});
  elements["window"] = {{"pid", 500}, {"attributes", {{"AXRole", "AXWindow"}, {"AXTitle", "Deep document"}}}};
  std::string parent = "window";
  for (int level = 0; level < 16; ++level) {
    const std::string id = "g" + std::to_string(level);
    elements[id] = {{"pid", 500},
                    {"attributes",
                     {{"AXRole", "AXGroup"}, {"AXParent", {{"element", parent}}}, {"AXWindow", {{"element", "window"}}}}}};
    parent = id;
  }
  elements["icon"] = {{"pid", 500},
                      {"attributes",
                       {{"AXRole", "AXImage"}, {"AXParent", {{"element", parent}}}, {"AXWindow", {{"element", "window"}}}}}};
  elements["app:500"] = {{"pid", 500}, {"hits", json::array({{{"rect", {0, 0, 800, 600}}, {"element", "icon"}}})}};
  const json desktop = {{"windows", windows},
                        {"apps", {{"500", {{"name", "Deep"}, {"bundle", nullptr}}}}},
                        {"elements", elements}};
  std::string error;
  if (!hitname::recorded::loadText(desktop.dump(), ".", error)) std::abort();
  hitname::recorded::keepCalls(false);
}

void hitTest(benchmark::State& state) {
  loadDesktop(static_cast<int>(state.range(0)));
  hitname::resetPages();
  hitname::recorded::clearCalls();
  for (auto _ : state) {
    auto hit = hitname::elementAt(100, 100, 612, {});
    benchmark::DoNotOptimize(hit);
  }
  state.counters["calls"] = benchmark::Counter(
      static_cast<double>(hitname::recorded::countCalls("CGWindowListCopyWindowInfo") +
                          hitname::recorded::countCalls("AXUIElementCreateApplication") +
                          hitname::recorded::countCalls("AXUIElementSetMessagingTimeout") +
                          hitname::recorded::countCalls("AXUIElementCopyElementAtPosition") +
                          hitname::recorded::countCalls("AXUIElementGetPid")),
      benchmark::Counter::kAvgIterations);
}

void hitTestAndDescribe(benchmark::State& state) {
  loadDesktop(static_cast<int>(state.range(0)));
  hitname::resetPages();
  hitname::recorded::clearCalls();
  for (auto _ : state) {
    auto hit = hitname::elementAt(100, 100, 612, {});
    if (hit) benchmark::DoNotOptimize(hitname::describe(hit->element, hit->pid));
  }
  state.counters["attributeReads"] =
      benchmark::Counter(static_cast<double>(hitname::recorded::countCalls("AXUIElementCopyAttributeValue")),
                         benchmark::Counter::kAvgIterations);
}

// One request as the loop makes it, with the request's read cache: range(0)
// covering windows, range(1) 1 when batched reads are refused (one read per
// attribute). Counts the calls that cross into the application.
void request(benchmark::State& state) {
  loadDesktop(static_cast<int>(state.range(0)));
  hitname::recorded::refuseBatchedReads(state.range(1) != 0);
  hitname::resetPages();
  hitname::recorded::clearCalls();
  for (auto _ : state) {
    const hitname::RequestReads reads;
    auto hit = hitname::elementAt(100, 100, 612, {});
    if (hit) benchmark::DoNotOptimize(hitname::describe(hit->element, hit->pid));
  }
  state.counters["attributeReads"] =
      benchmark::Counter(static_cast<double>(hitname::recorded::countCalls("AXUIElementCopyAttributeValue") +
                                             hitname::recorded::countCalls("AXUIElementCopyMultipleAttributeValues")),
                         benchmark::Counter::kAvgIterations);
  hitname::recorded::refuseBatchedReads(false);
}

BENCHMARK(hitTest)->Arg(0)->Arg(8)->Arg(64);
BENCHMARK(hitTestAndDescribe)->Arg(0)->Arg(8);
BENCHMARK(request)->Args({0, 0})->Args({0, 1})->Args({8, 0})->Args({8, 1});

}  // namespace

int main(int argc, char** argv) {
  hitname::prepareState();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
