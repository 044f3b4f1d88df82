// UTF-16 to UTF-8 for platform text. No Apple dependency, so it is unit
// tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace hitname::macos {

// Each unpaired surrogate becomes U+FFFD; everything else converts exactly.
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace hitname::macos
