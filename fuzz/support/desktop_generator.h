// Recorded desktops and requests decided by fuzzer bytes, built in memory:
// windows of any shape, two applications (one of them Chromium-like), and
// elements whose attributes point anywhere (parent cycles, self-parents,
// missing elements, wrong-typed values, failing reads, hangs, huge and odd
// texts). Shared by the fuzz targets and by tests that want many varied
// desktops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>

#include "access/element.h"
#include "support/checks.h"

namespace hitname::fuzz {

// The pid that generated requests give as the parent's own, most of the time.
inline constexpr Pid kGeneratedOwnPid = 999;

// How the choices lean. The fuzzer's bytes reach every case in time; a test
// that draws a few hundred seeded desktops must reach descriptions often, so
// towardsWellFormed makes well-formed windows that cover the points asked
// about, trusted desktops, at least one window and one hit rule per list
// twice as likely as otherwise.
enum class Tilt { none, towardsWellFormed };

// A desktop in the recorded format (docs/recorded-desktop.md), ready for
// recorded::loadJson. Zero bytes and the end of the input choose the
// cheap cases. At most one huge text (about 100,000 bytes) per desktop.
nlohmann::ordered_json generateDesktop(ByteReader& in, Tilt tilt = Tilt::none);

struct GeneratedRequest {
  double x = 0;  // x and y are equal: a point inside or outside the small rectangles
  double y = 0;
  Pid ownPid = kGeneratedOwnPid;
  std::set<std::int64_t> skip;  // window numbers 0 to 5
};

GeneratedRequest generateRequest(ByteReader& in);

}  // namespace hitname::fuzz
