// Internals of the Linux backend shared between its files, its benchmark
// and its tests. The core never includes this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/platform.h"

namespace hitname::linux_backend {

// The X11 part: the window list as the boundary hands it to the core.
// Nothing when no display can be reached.
std::optional<std::vector<WindowEntry>> x11WindowList(bool onScreenOnly, bool excludeDesktop);
// Whether the list handed out last in this request still held when it was
// handed out: a kept list goes out before the round trip that makes sure
// nothing changed has its answer (platform::windowListConfirmed).
bool x11ListConfirmed();

// A window of the list fetched last, with what the accessibility side
// needs to know about it.
struct X11Window {
  std::uint32_t id = 0;
  Pid pid = 0;
  Rect rect;                      // the client's visible part, without any client-side shadow
  Rect bounds;                    // as in kCGWindowBounds: with the window manager's frame
  double alpha = 1;
  bool overrideRedirect = false;  // a menu, drop-down or tooltip
  std::string title;              // _NET_WM_NAME, else WM_NAME, as UTF-8 (may be invalid)
  std::string wmInstance, wmClass;
};

// The window numbered `number` (its X window id, the entry's number) of
// `pid` in the window list fetched last: the hit test's choice, as the
// position query is told it (platform::AskedWindow).
std::optional<X11Window> listedWindow(std::int64_t number, Pid pid);

// The X11 windows of `pid` in the window list fetched last, in order of
// their ids.
std::vector<std::uint32_t> windowsOf(Pid pid);

// The frontmost managed window of `pid` with a WM_CLASS (else any window
// of it) in the window list fetched last.
std::optional<X11Window> firstWindowOf(Pid pid);

// A window title as the title bar shows it: _NET_WM_NAME (UTF-8) when
// set, else WM_NAME: as is when UTF8_STRING, converted from Latin-1 when
// STRING, and in any other encoding (COMPOUND_TEXT) only when plain ASCII.
enum class TitleEncoding { utf8, latin1, other };
std::string windowTitle(const std::string& netWmName, const std::string& wmName, TitleEncoding encoding);

// A desktop entry as the matching below reads it.
struct DesktopEntry {
  std::string name;            // Name, localized
  std::string id;              // desktop-file id without ".desktop"
  std::string startupWmClass;
  std::string executable;      // the Exec program found on PATH, links resolved
};

// The name of the entry that belongs to a process with this executable
// and WM_CLASS parts (either may be empty), by the rules of
// desktopEntryName.
std::optional<std::string> matchDesktopEntry(const std::vector<DesktopEntry>& entries,
                                             const std::string& executable, const std::string& wmInstance,
                                             const std::string& wmClass);

// Bounds of reading desktop entries: only regular files (FIFOs, devices
// and the like are passed over without being opened for reading), each of
// at most kMaxDesktopEntryBytes, at most kMaxDesktopEntryFiles files and
// kMaxDesktopEntryTotalBytes in all, subfolders at most
// kMaxDesktopFolderDepth deep.
inline constexpr std::int64_t kMaxDesktopEntryBytes = 256 * 1024;
inline constexpr int kMaxDesktopEntryFiles = 4096;
inline constexpr std::int64_t kMaxDesktopEntryTotalBytes = 16 * 1024 * 1024;
inline constexpr int kMaxDesktopFolderDepth = 3;

// The entries of these applications folders, the first folder taking
// precedence for a desktop-file id, within the bounds above.
std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::string>& folders);

// The name of the application's desktop entry, as docks and window lists
// show it: matched by StartupWMClass or desktop-file id against WM_CLASS,
// else by the one entry whose executable is the process's executable.
// `executable` is the process's executable as /proc/PID/exe names it (the
// kernel's path: absolute, links resolved), read by the caller.
std::optional<std::string> desktopEntryName(Pid pid, const std::string& executable);

// Since the process started: messages sent on the accessibility bus, and
// the waits for their answers. Calls that do not depend on each other are
// sent together and answered in one wait, so the waits are the round trips
// a request costs in sequence.
std::uint64_t accessibilityMessages();
std::uint64_t accessibilityWaits();
std::uint64_t accessibilityWaitMicroseconds();  // spent in those waits

}  // namespace hitname::linux_backend
