#include "service/os.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <locale.h>

#include "service/termination.h"

namespace hitname {

// Windows has no SIGTERM: a parent ends the helper by closing its input
// (the end-of-input road) or by terminating the process, which runs
// nothing in it. So there is nothing to block and nothing to watch.
void blockTermination() {}
void watchTermination() {}

namespace os {

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool unbufferStandardOutput() { return std::setvbuf(stdout, nullptr, _IONBF, 0) == 0; }

// A parent that closed the pipe reads as end of input (0), as on POSIX.
std::ptrdiff_t readSome(int fd, char* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}

std::ptrdiff_t writeSome(std::string_view bytes) {
  const std::size_t size = bytes.size() < INT_MAX ? bytes.size() : INT_MAX;
  const int n = _write(_fileno(stdout), bytes.data(), static_cast<unsigned>(size));
  return n > 0 ? n : -1;
}

// mingw-w64's own strtod reads the C99 grammar (hexadecimal, inf, nan)
// that the old C runtime's does not; the Universal C Runtime's reads it
// too, given the C locale explicitly.
double strtodInCLocale(const char* text, char** end) {
#if defined(__MINGW32__)
  return __mingw_strtod(text, end);
#else
  static const _locale_t c = _create_locale(LC_ALL, "C");
  return c != nullptr ? _strtod_l(text, end, c) : std::strtod(text, end);
#endif
}

}  // namespace os
}  // namespace hitname
