// The POSIX file calls (open, read, close) that the recorded desktop's
// reader and hitname-replay use, wherever they are built.
#pragma once

#include <fcntl.h>
#if defined(_MSC_VER)
#include <io.h>  // open, read, close: the C runtime's POSIX names
#else
#include <unistd.h>
#endif
#if defined(_WIN32)
// Windows opens a file in text mode (CR LF folded on reading, LF written as
// CR LF, Ctrl-Z taken for the end) unless told otherwise, and hands a
// descriptor to no child unless asked: where these tools ask to keep a file
// from children, Windows is asked for binary mode instead.
#define O_CLOEXEC O_BINARY
#endif
