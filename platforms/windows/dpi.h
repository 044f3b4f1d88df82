// The coordinates hitname.exe and hitname-explain.exe work in.
#pragma once

namespace hitname::windows {

// Coordinates are physical pixels of the virtual screen, whatever each
// monitor's scale: the process says it is per-monitor DPI aware (v2), so
// that neither the window list nor UIA scales them for it. Looked up at
// run time: Windows before 10 (1703) has no such call, and keeps the
// older per-monitor awareness or none.
void declareDpiAwareness();

}  // namespace hitname::windows
