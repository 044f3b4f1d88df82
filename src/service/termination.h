// The two roads out of the process and the one writer of standard output.
//
// SIGTERM is observed by a thread of its own that sigwaits for it. The
// signal is blocked in the main thread before that thread (or any other)
// starts, so every thread inherits the mask: the main thread's blocking
// read is never interrupted, and the default action can no longer end the
// process. A SIGTERM that arrives after blocking but before the thread
// waits stays pending and is taken by the first sigwait, not lost.
#pragma once

#include <string_view>

namespace hitname {

// Blocks SIGTERM and SIGPIPE in the calling thread. Call before any thread
// starts.
void blockTermination();
// Starts the thread that runs the SIGTERM road: the page sweep, then exit
// status 0 without running destructors under the main thread's feet.
void watchTermination();
// Both, in that order: the arming step of start-up.
void armTermination();

// Writes a whole line to standard output under the output lock, so that
// the SIGTERM road, which waits for that lock before ending the process,
// never cuts a line in half. Write errors lose the line and nothing else.
// A parent that stops reading does not keep the SIGTERM road waiting
// while nothing of the blocked line has gone out yet.
void writeLine(std::string_view line);

// The end-of-input road: the sweep, unless the SIGTERM road has already
// taken over, in which case this waits for that road to end the process.
// On return the SIGTERM road can no longer start.
void endOfInput();

}  // namespace hitname
