#include "trace/trace.h"

#include <chrono>
#include <utility>

namespace hitname::trace {

void emit(Event event) {
  if (sink) sink->events.push_back(std::move(event));
}

std::int64_t now() {
  if (sink && sink->clock) return sink->clock();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void callMade(std::string_view op, std::string_view attribute, std::int64_t code, std::int64_t started) {
  Event event;
  event.kind = Kind::call;
  event.op = op;
  event.attribute = std::string(attribute);
  event.code = code;
  event.microseconds = now() - started;
  emit(std::move(event));
}

}  // namespace hitname::trace
