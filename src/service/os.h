// What the service needs from the operating system, behind a few small
// functions: os_posix.cpp and os_windows.cpp each define all of
// them (one is built), and termination.h's blockTermination and
// watchTermination.
#pragma once

#include <cstddef>
#include <string_view>

namespace hitname::os {

// Standard input and output carry bytes as they are: on Windows they are
// switched to binary mode, so that no CR is added or taken away and a
// Ctrl-Z byte does not end the input. Nothing to do on POSIX.
void useBinaryStandardStreams();

// Whatever goes to standard output through stdio leaves at its line feed
// or at once, never waiting in a buffer (replies bypass stdio, see
// writeLine, one write each): line-buffered on POSIX; unbuffered on
// Windows, whose C runtimes take _IOLBF for full buffering and end the
// program for a buffer size below 2, while _IONBF ignores the size.
// Before anything is written to standard output; false when the C
// runtime refused the setting.
bool unbufferStandardOutput();

// Reads up to `size` bytes from `fd` into `buffer`: the number read, 0 at
// end of input, -1 on an error. Interrupted reads are retried, and a
// descriptor the parent left non-blocking is waited on.
std::ptrdiff_t readSome(int fd, char* buffer, std::size_t size);

// Writes the start of `bytes` to standard output: the number written (at
// least 1), or -1 when the output is gone. Waits like readSome.
std::ptrdiff_t writeSome(std::string_view bytes);

// The C library's strtod in the C locale, whatever the process locale is.
double strtodInCLocale(const char* text, char** end);

}  // namespace hitname::os
