// The points hitname-record is given: a typo must be refused, never turned
// into a recording at some other point.
#include "points.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  const char* text;
  // Empty for a text that must be refused.
  std::optional<hitname::macos::Point> point;
};

TEST(ParsePoint, AcceptsTwoFiniteNumbersAndRefusesEverythingElse) {
  // The refused texts include spaces anywhere, a third number, and 1e999, which is written as a
  // finite number but exceeds the range of a double.
  const Case cases[] = {
      {"10,20", hitname::macos::Point{10, 20}},
      {"512.5,300", hitname::macos::Point{512.5, 300}},
      {"-1440,-12.25", hitname::macos::Point{-1440, -12.25}},
      {"1e3,.5", hitname::macos::Point{1000, 0.5}},
      {"", std::nullopt},
      {"10", std::nullopt},
      {"10,", std::nullopt},
      {",20", std::nullopt},
      {"10, 20", std::nullopt},
      {" 10,20", std::nullopt},
      {"10,20 ", std::nullopt},
      {"10,20,30", std::nullopt},
      {"10;20", std::nullopt},
      {"inf,20", std::nullopt},
      {"10,nan", std::nullopt},
      {"1e999,0", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto point = hitname::macos::parsePoint(c.text);
    // A mismatch ends the whole test here, so below this line c.point holds a value whenever point
    // does.
    ASSERT_EQ(point.has_value(), c.point.has_value()) << c.text;
    if (!point) continue;
    // Exact comparison works because the accepted coordinates, such as 512.5 and -12.25, have
    // exact binary forms.
    EXPECT_EQ(point->x, c.point->x) << c.text;
    EXPECT_EQ(point->y, c.point->y) << c.text;
  }
}

}  // namespace
