// The top-level windows the UIA stand-in serves: made here, or in another
// process (this program started again with --window) so that the window
// belongs to that process.
#pragma once

#include <string>

#include <windows.h>

namespace hitname::fake_uia {

// A visible top-level window in front of the others; `alpha` (0 to 255)
// below 255 makes it a layered window of that opacity. Null on failure.
HWND showWindow(const std::wstring& title, const double* bounds, int alpha);

// The same, shown by a new process: this program ("separate") or its copy
// in web-app\ beside it ("web-app"). Returns once the window is there, with
// `pid` set to the process's id; null when it did not appear.
HWND showWindowElsewhere(const std::string& process, const std::wstring& title, const double* bounds, int alpha,
                         DWORD& pid);

}  // namespace hitname::fake_uia
