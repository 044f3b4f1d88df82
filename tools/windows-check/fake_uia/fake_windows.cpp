// The stand-in's windows: real top-level windows, of this process or
// shown by another one (see fake_windows.h).
#include "fake_windows.h"

#include <cstdio>
#include <cstdlib>

#include "com.h"
#include "fake_uia.h"

namespace hitname::fake_uia {
namespace {

using windows_backend::utf16;

constexpr const wchar_t* kClass = L"HitnameFakeWindow";

// The program to start for a window of another process: this one, or its
// copy in web-app\ beside it, whose folder holds the files by which the
// core knows a Chromium-based application.
std::wstring programFor(const std::string& process) {
  wchar_t self[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::wstring path(self, length);
  if (process != "web-app") return path;
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"web-app\\web-app.exe";
}

}  // namespace

// A top-level window in front of the others; `alpha` (0 to 255) below 255
// makes it a layered window of that opacity.
HWND showWindow(const std::wstring& title, const double* bounds, int alpha) {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    return RegisterClassW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  const HWND window = CreateWindowExW(alpha < 255 ? WS_EX_LAYERED : 0, kClass, title.c_str(), WS_POPUP | WS_VISIBLE,
                                      int(bounds[0]), int(bounds[1]), int(bounds[2]), int(bounds[3]), nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return nullptr;
  if (alpha < 255) SetLayeredWindowAttributes(window, 0, BYTE(alpha), LWA_ALPHA);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return window;
}

// Shows the window in a process of its own (see serveWindow) and waits
// until it is there.
HWND showWindowElsewhere(const std::string& process, const std::wstring& title, const double* bounds, int alpha,
                         DWORD& pid) {
  if (title.find(L'"') != std::wstring::npos) return nullptr;
  const std::wstring program = programFor(process);
  wchar_t arguments[512];
  swprintf(arguments, 512, L"\"%ls\" --window %d %d %d %d %d %lu \"%ls\"", program.c_str(), int(bounds[0]),
           int(bounds[1]), int(bounds[2]), int(bounds[3]), alpha, GetCurrentProcessId(), title.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), arguments, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &started))
    return nullptr;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  pid = started.dwProcessId;
  for (int wait = 0; wait < 500; ++wait) {
    for (HWND window = FindWindowExW(nullptr, nullptr, kClass, title.c_str()); window;
         window = FindWindowExW(nullptr, window, kClass, title.c_str())) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == pid) return window;
    }
    Sleep(20);
  }
  return nullptr;
}

int serveWindow(int argc, char** argv) {
  if (argc != 9) return 2;
  double bounds[4];
  for (int i = 0; i < 4; ++i) bounds[i] = std::atof(argv[2 + i]);
  const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, DWORD(std::strtoul(argv[7], nullptr, 10)));
  // Titled only once it is in front: the parent finds it by its title and
  // then puts the next window in front of it.
  const HWND window = parent ? showWindow(L"", bounds, std::atoi(argv[6])) : nullptr;
  if (!window || !SetWindowTextW(window, utf16(argv[8]).c_str())) return 1;
  // Messages are answered (other processes' calls on the window send some)
  // until the process that asked for the window ends.
  while (MsgWaitForMultipleObjects(1, &parent, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace hitname::fake_uia
