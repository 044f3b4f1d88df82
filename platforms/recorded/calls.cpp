// The call record of the recorded-desktop backend: every platform call in
// order, counted, and optionally written as a trace.
#include <nlohmann/json.hpp>

#include "state.h"

namespace hitname::recorded {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

Json traceLine(const Call& call) {
  Json line;
  line["op"] = call.op;
  if (!call.element.empty()) line["element"] = call.element;
  if (!call.attribute.empty()) line["attribute"] = call.attribute;
  if (call.value) line["value"] = *call.value;
  if (call.pid) line["pid"] = *call.pid;
  if (call.x) line["x"] = *call.x;
  if (call.y) line["y"] = *call.y;
  if (call.seconds) line["seconds"] = *call.seconds;
  if (call.options) line["options"] = *call.options;
  if (call.relativeToWindow) line["relativeToWindow"] = *call.relativeToWindow;
  if (call.microseconds) line["microseconds"] = *call.microseconds;
  if (call.code) line["code"] = *call.code;
  return line;
}

// Caller holds the mutex.
void record(Call call) {
  ++callCounts[call.op];
  if (traceFile) {
    const auto text = traceLine(call).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), traceFile);
    std::fflush(traceFile);
  }
  if (keeping) recordedCalls.push_back(std::move(call));
}

Call named(const char* op) {
  Call call;
  call.op = op;
  return call;
}

Call callOn(const char* op, const Element& element, std::string_view attribute) {
  auto call = named(op);
  if (element) call.element = element.get()->id;
  call.attribute = std::string(attribute);
  return call;
}

const std::vector<Call>& calls() { return recordedCalls; }

void clearCalls() {
  std::lock_guard guard(mutex);
  recordedCalls.clear();
  callCounts.clear();
}

std::size_t countCalls(std::string_view op) {
  std::lock_guard guard(mutex);
  auto found = callCounts.find(op);
  return found == callCounts.end() ? 0 : found->second;
}

void keepCalls(bool keep) {
  std::lock_guard guard(mutex);
  keeping = keep;
}

void setTrace(std::FILE* trace) {
  std::lock_guard guard(mutex);
  traceFile = trace;
}

}  // namespace hitname::recorded
