// The two roads out of the process and the one writer of standard output.
//
// SIGTERM is observed by a thread of its own that sigwaits for it. The
// signal is blocked in the main thread before that thread (or any other)
// starts, so every thread inherits the mask: the main thread's blocking
// read is never interrupted, and the default action can no longer end the
// process. A SIGTERM that arrives after blocking but before the thread
// waits stays pending and is taken by the first sigwait, not lost.
#pragma once

#include <chrono>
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

// How long the SIGTERM road, once its sweep is done, waits for a reply
// line that is already being written before it ends the process.
inline constexpr std::chrono::milliseconds kLastLineGrace{1000};

// Writes a whole line to standard output; the main thread is the only
// caller. Once the SIGTERM road has swept, no new line starts, and a line
// under way has kLastLineGrace to go out. So while the parent reads, every
// line is whole; a parent that has stopped reading can find the last line
// cut short, without its LF, if it was longer than the pipe takes at once
// (PIPE_BUF). Write errors lose the line and nothing else: a line an error
// cut short is ended by an LF at the start of the next line, so the next
// reply is never glued to it.
void writeLine(std::string_view line);

// The end-of-input road: the sweep, unless the SIGTERM road has already
// taken over, in which case this waits for that road to end the process.
// On return the SIGTERM road can no longer start.
void endOfInput();

}  // namespace hitname
