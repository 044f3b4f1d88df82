// The command line of hitname-record, the same on every platform:
// `[--pages] X,Y [X,Y ...]`, or -h/--help.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"

namespace hitname::record {

struct Arguments {
  std::vector<Point> points;
  bool pages = false;
  bool help = false;
  std::string error;  // non-empty: a usage error, one sentence
};

// The arguments after the program's name.
Arguments parseArguments(const std::vector<std::string>& arguments);

// "X,Y": two finite numbers as strtod reads them in the C locale, each
// consumed whole, no white space; anything else is nothing.
std::optional<Point> parsePoint(std::string_view text);

}  // namespace hitname::record
