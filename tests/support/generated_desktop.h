// Small hostile recorded desktops from a stream of decisions, after the
// generator of fuzz/describe_fuzz.cpp: windows of any shape, two
// applications (one Chromium-like), elements whose attributes point
// anywhere (cycles, self-parents, missing elements), wrong-typed values,
// failing reads, hangs and odd texts. A seed gives the same desktop every
// time, so a failing case can be replayed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace hitname::testing {

// A stream of small decisions drawn from a seeded generator.
class Decisions {
 public:
  explicit Decisions(std::uint32_t seed) : random_(seed) {}
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }
  bool chance(unsigned outOf) { return below(outOf) == 0; }
  // Up to `most` raw bytes.
  std::string bytes(std::size_t most);

 private:
  std::mt19937 random_;
};

// The desktop, as recorded-desktop JSON; `decisions` goes on to choose the
// requests.
nlohmann::ordered_json generatedDesktop(Decisions& decisions);

// The parent's own pid in generated desktops.
inline constexpr std::int32_t kGeneratedOwnPid = 999;

}  // namespace hitname::testing
