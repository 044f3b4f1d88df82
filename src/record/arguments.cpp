#include "record/arguments.h"

#include <cmath>

#include "service/protocol.h"

namespace hitname::record {

namespace {

std::optional<double> coordinate(std::string_view text) {
  // The request grammar's number: strtod's syntax, whole field, no white
  // space. Unlike a request, a recording refuses infinity and NaN: it
  // writes each point into a hit rule, and JSON holds neither.
  const auto value = parseDouble(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Point> parsePoint(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = coordinate(text.substr(0, comma));
  const auto y = coordinate(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

Arguments parseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  for (const std::string& argument : arguments) {
    if (argument == "-h" || argument == "--help") {
      parsed.help = true;
      continue;
    }
    if (argument == "--pages") {
      parsed.pages = true;
      continue;
    }
    const auto point = parsePoint(argument);
    if (!point) {
      parsed.error = "not a point: \"" + argument + "\"";
      return parsed;
    }
    parsed.points.push_back(*point);
  }
  if (!parsed.help && parsed.points.empty()) parsed.error = "no point given";
  return parsed;
}

}  // namespace hitname::record
