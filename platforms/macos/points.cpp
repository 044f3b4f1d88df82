#include "points.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace hitname::macos {

namespace {

std::optional<double> parseCoordinate(std::string_view text) {
  // strtod skips leading white space, which a coordinate must not have.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string copy(text);  // strtod needs a terminated string
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Point> parsePoint(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = parseCoordinate(text.substr(0, comma));
  const auto y = parseCoordinate(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

}  // namespace hitname::macos
