#include "utf16.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace hitname::macos {

std::string utf8FromUtf16(std::u16string_view text) {
  if (text.empty()) return {};
  // ICU counts in int32_t; longer platform texts than that do not occur,
  // and cutting one short is better than failing it.
  const auto length = static_cast<int32_t>(
      std::min<std::size_t>(text.size(), std::numeric_limits<int32_t>::max() / 3));
  // Three bytes per UTF-16 unit is the most UTF-8 can need.
  std::string out(static_cast<std::size_t>(length) * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(), length,
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace hitname::macos
