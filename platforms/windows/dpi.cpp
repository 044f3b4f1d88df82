/*
 * Sets the process's DPI awareness, preferring a function looked up in user32.dll.
 */
#include "dpi.h"

#include <cstdint>

#include <windows.h>

namespace hitname::windows {

void declareDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto set = user32 ? reinterpret_cast<SetContext>(
                                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                          : nullptr;
  const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
  // The older call runs both when the function is absent and when it refuses the context.
  if (!set || !set(perMonitorV2)) SetProcessDPIAware();
}

}  // namespace hitname::windows
