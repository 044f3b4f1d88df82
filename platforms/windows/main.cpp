// hitname.exe: the helper on Windows. Takes no arguments.
#include <cstdint>

#include <windows.h>

#include "service/service.h"

namespace {

// Coordinates are physical pixels of the virtual screen, whatever each
// monitor's scale: the process says it is per-monitor DPI aware (v2), so
// that neither the window list nor UIA scales them for it. Looked up at
// run time: Windows before 10 (1703) has no such call, and keeps the
// older per-monitor awareness or none.
void declareDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto set = user32 ? reinterpret_cast<SetContext>(
                                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                          : nullptr;
  const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
  if (!set || !set(perMonitorV2)) SetProcessDPIAware();
}

}  // namespace

int main() {
  declareDpiAwareness();
  return hitname::serve();
}
