// Standard output made unbuffered the way Windows' C runtimes document:
// Microsoft's end the program on an invalid parameter (a buffer size below
// 2 for _IOLBF, which means full buffering there), wine's only report it
// to the handler, which this test counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdlib.h>

#include "service/os.h"

namespace hitname {
namespace {

int invalidParameters = 0;

void countInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t) {
  ++invalidParameters;
}

TEST(StandardOutput, UnbufferedWithNoInvalidParameter) {
  const _invalid_parameter_handler previous = _set_invalid_parameter_handler(countInvalidParameter);
  const bool taken = os::unbufferStandardOutput();
  _set_invalid_parameter_handler(previous);
  EXPECT_TRUE(taken);
  EXPECT_EQ(invalidParameters, 0);
}

}  // namespace
}  // namespace hitname
