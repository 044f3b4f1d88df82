// The window list: top-level windows front to back, as the boundary's
// window entries, and what the accessibility side needs of a window
// (owner, title, application name).
#include <algorithm>
#include <mutex>

#include <dwmapi.h>
#include <psapi.h>

#include "backend.h"
#include "com.h"

namespace hitname::windows_backend {
namespace {

bool isCloaked(HWND window) {
  DWORD cloaked = 0;
  return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0;
}

// The frame as drawn, without the invisible resize borders that
// GetWindowRect includes on Windows 10 and later.
std::optional<Rect> boundsOf(HWND window) {
  RECT r{};
  if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) &&
      !GetWindowRect(window, &r))
    return std::nullopt;
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  return Rect{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

double alphaOf(HWND window) {
  if (!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) return 1;
  BYTE alpha = 255;
  DWORD flags = 0;
  if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || !(flags & LWA_ALPHA)) return 1;
  return alpha / 255.0;
}

std::wstring classOf(HWND window) {
  wchar_t name[256];
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? std::size_t(length) : 0);
}

// The shell's desktop (Progman, WorkerW) is the wallpaper, not a window a
// person points at.
bool isDesktop(HWND window) {
  if (window == GetShellWindow()) return true;
  const std::wstring name = classOf(window);
  return name == L"Progman" || name == L"WorkerW";
}

// The window's number is its handle, which the position query is handed
// back (elements.cpp).
WindowEntry entryOf(const TopWindow& window) {
  WindowEntry entry;
  entry.number = reinterpret_cast<std::intptr_t>(window.hwnd);
  entry.owner = window.pid;
  entry.bounds = window.bounds;
  entry.alpha = window.alpha;
  // No owner name: the hit test reads it only to pass over macOS's window
  // server, and naming every window's process would cost a request a
  // process handle and a version resource per window.
  return entry;
}

}  // namespace

Pid ownerPid(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (classOf(window) == L"ApplicationFrameWindow") {
    // The packaged application's own window is a child of its frame, in
    // another process.
    for (HWND child = FindWindowExW(window, nullptr, nullptr, nullptr); child;
         child = FindWindowExW(window, child, nullptr, nullptr)) {
      DWORD hosted = 0;
      GetWindowThreadProcessId(child, &hosted);
      if (hosted != 0 && hosted != pid) return static_cast<Pid>(hosted);
    }
  }
  return static_cast<Pid>(pid);
}

std::vector<TopWindow> listWindows() {
  std::vector<TopWindow> windows;
  for (HWND window = GetTopWindow(nullptr); window && windows.size() < 4096;
       window = GetWindow(window, GW_HWNDNEXT)) {
    if (!IsWindowVisible(window) || IsIconic(window) || isCloaked(window) || isDesktop(window)) continue;
    const std::optional<Rect> bounds = boundsOf(window);
    if (!bounds) continue;
    windows.push_back({window, ownerPid(window), *bounds, alphaOf(window)});
  }
  return windows;
}

std::string windowTitle(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring title(std::size_t(length) + 1, L'\0');
  const int got = GetWindowTextW(window, title.data(), length + 1);
  return utf8(title.data(), got);
}

namespace {

// The executable's version resource, or nothing.
std::vector<unsigned char> versionInfo(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD bytes = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<unsigned char> info(bytes);
  if (bytes == 0 || !GetFileVersionInfoW(file.c_str(), 0, bytes, info.data())) return {};
  return info;
}

// Where the application keeps its files: the executable's folder, or the
// folder inside it named by the executable's file version when there is
// one (Chrome and Edge keep their engine in Application\<version>\ beside
// Application\chrome.exe).
std::wstring filesFolder(const std::wstring& file, const std::vector<unsigned char>& info) {
  const std::wstring folder = file.substr(0, file.find_last_of(L"\\/") + 1);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!info.empty() && VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    wchar_t version[64];
    swprintf(version, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    const DWORD attributes = GetFileAttributesW((folder + version).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return folder + version;
  }
  // Without its last separator, except at a drive's root (C:\ stays).
  return folder.size() > 3 ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace

std::optional<std::string> applicationName(Pid pid, std::string* folder) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return std::nullopt;
  wchar_t image[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  const bool named = QueryFullProcessImageNameW(process, 0, image, &size);
  CloseHandle(process);
  if (!named) return std::nullopt;
  const std::wstring file(image, size);
  const std::vector<unsigned char> info = versionInfo(file);
  if (folder) {
    const std::wstring files = filesFolder(file, info);
    *folder = utf8(files.data(), static_cast<int>(files.size()));
  }
  // The version resource's FileDescription, in its first translation.
  if (!info.empty()) {
    struct Translation {
      WORD language, codePage;
    }* translations = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) &&
        length >= sizeof(Translation)) {
      wchar_t key[64];
      wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\FileDescription", translations[0].language,
                translations[0].codePage);
      wchar_t* description = nullptr;
      UINT chars = 0;
      if (VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&description), &chars) && chars > 1) {
        std::string name = utf8(description, static_cast<int>(wcsnlen(description, chars)));
        if (!name.empty()) return name;
      }
    }
  }
  std::wstring base = file.substr(file.find_last_of(L"\\/") + 1);
  if (base.size() > 4 && _wcsicmp(base.c_str() + base.size() - 4, L".exe") == 0) base.resize(base.size() - 4);
  return utf8(base.data(), static_cast<int>(base.size()));
}

}  // namespace hitname::windows_backend

namespace hitname::platform {

bool windowListConfirmed() { return true; }

std::optional<std::vector<WindowEntry>> copyWindowList(std::uint32_t, std::int64_t) {
  std::vector<WindowEntry> list;
  for (const auto& window : windows_backend::listWindows()) list.push_back(windows_backend::entryOf(window));
  return list;
}

std::optional<RunningApplication> runningApplication(Pid pid) {
  std::string folder;
  std::optional<std::string> name = windows_backend::applicationName(pid, &folder);
  if (!name) return std::nullopt;
  RunningApplication application;
  application.localizedName = std::move(name);
  // As on Linux, the folder of the application's files: the core knows a
  // Chromium-based application by its engine's files there.
  application.bundlePath = std::move(folder);
  return application;
}

void sleepMicroseconds(std::uint32_t microseconds) { Sleep((microseconds + 999) / 1000); }

}  // namespace hitname::platform
