// Core Graphics' window list, as the macOS backend and the recorded desktop
// hold it (dictionaries under kCGWindow* keys), read into window entries.
// The one place that knows those keys, for both readers and the recorders
// that write them back.
#pragma once

#include <optional>
#include <vector>

#include "access/platform.h"
#include "access/plist.h"

namespace hitname {

// The rectangle that a bounds dictionary describes ("X", "Y", "Width",
// "Height", each an integer or a real; other keys are ignored), or nothing
// when it is no dictionary or a key is missing or of another kind.
std::optional<Rect> rectFromDictionary(const Plist& bounds);

// A list entry as a window entry. Reads kCGWindowNumber, kCGWindowAlpha,
// kCGWindowBounds, kCGWindowOwnerPID and kCGWindowOwnerName and nothing
// else. A window number or pid is a whole number (an integer, or a real
// with an integral value); a pid outside 32 bits, which could alias
// another process once narrowed, counts as missing, as does anything not a
// whole number. Bounds that are not a rectangle are none.
WindowEntry windowEntryOf(const Plist& entry);

// The list as window entries, or nothing when it is not an array or one of
// its entries is not a dictionary: such a list describes no screen.
std::optional<std::vector<WindowEntry>> windowListOf(const Plist& list);

// The entry written back as the dictionary it is read from: what a window
// entry holds, under the same keys, so that windowEntryOf gives it again.
Plist plistOf(const WindowEntry& entry);

}  // namespace hitname
