// The command line of hitname-record. No Apple dependency, so it is unit
// tested on every platform.
#pragma once

#include <optional>
#include <string_view>

namespace hitname::macos {

struct Point {
  double x = 0;
  double y = 0;
};

// "X,Y" with two finite decimal numbers (as strtod reads them in the C
// locale, each consumed whole, no white space); anything else is nothing.
std::optional<Point> parsePoint(std::string_view text);

}  // namespace hitname::macos
