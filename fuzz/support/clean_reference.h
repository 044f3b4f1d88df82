// A plain reference for clean: the rules as written, segmenting whole texts
// and taking none of clean's shortcuts (the ASCII road, the early stop once a
// cut is certain, segmenting only what the cut needs), so that those
// shortcuts can be checked never to change a result. Shared by the clean
// fuzz target and tests/clean_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hitname::fuzz {

std::optional<std::string> referenceClean(std::string_view raw, std::int64_t limit);

}  // namespace hitname::fuzz
