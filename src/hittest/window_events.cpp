#include "hittest/window_events.h"

#include <optional>
#include <string_view>
#include <utility>

namespace hitname {
namespace {

std::optional<double> numberIn(const Plist& dictionary, std::string_view key) {
  const Plist* value = dictionary.find(key);
  if (value && value->kind == Plist::Kind::integer) return static_cast<double>(value->integer);
  if (value && value->kind == Plist::Kind::real) return value->real;
  return std::nullopt;
}

}  // namespace

void noteWindow(std::size_t index, const Plist& window, const WindowCandidate* candidate, trace::Verdict verdict,
                double x, double y) {
  trace::Event event{.kind = trace::Kind::window, .verdict = verdict, .level = static_cast<std::int64_t>(index)};
  if (candidate) {
    event.number = candidate->number;
    event.pid = candidate->owner;
    event.flag = candidate->windowServer;
    event.bounds = {candidate->bounds.x, candidate->bounds.y, candidate->bounds.width, candidate->bounds.height};
    event.inside = rectContainsPoint(candidate->bounds, x, y);
  } else if (const Plist* bounds = window.find("kCGWindowBounds"); bounds && bounds->kind == Plist::Kind::dictionary) {
    // A window looked through still says whether the point lay in it;
    // the list gives its number and owner alike.
    const auto left = numberIn(*bounds, "X"), top = numberIn(*bounds, "Y");
    const auto width = numberIn(*bounds, "Width"), height = numberIn(*bounds, "Height");
    if (left && top && width && height) {
      const Rect rect{*left, *top, *width, *height};
      event.bounds = {rect.x, rect.y, rect.width, rect.height};
      event.inside = rectContainsPoint(rect, x, y);
    }
  }
  if (!candidate) {
    for (const auto& [key, value] : window.dictionary) {
      if (key == "kCGWindowNumber" && value.kind == Plist::Kind::integer) event.number = value.integer;
      if (key == "kCGWindowOwnerPID" && value.kind == Plist::Kind::integer) event.pid = value.integer;
    }
  }
  if (const Plist* name = window.find("kCGWindowOwnerName"); name && name->kind == Plist::Kind::text)
    event.text = name->text;
  trace::emit(std::move(event));
}

trace::Verdict listVerdict(const std::optional<Plist>& windows) {
  if (!windows) return trace::Verdict::noList;
  if (windows->kind != Plist::Kind::array) return trace::Verdict::notAList;
  for (const Plist& window : windows->array)
    if (window.kind != Plist::Kind::dictionary) return trace::Verdict::entryNotADictionary;
  return trace::Verdict::listRead;
}

}  // namespace hitname
