// The window list: top-level windows front to back, in the shape the hit
// test reads (kCGWindow* keys, as on the other platforms), and what the
// accessibility side needs of a window (owner, title, application name).
#include <algorithm>
#include <mutex>

#include <dwmapi.h>
#include <psapi.h>

#include "access/plist.h"
#include "backend.h"
#include "com.h"

namespace hitname::windows_backend {
namespace {

std::mutex listLock;
std::vector<TopWindow> lastList;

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

Plist record(const TopWindow& window) {
  Plist bounds;
  bounds.kind = Plist::Kind::dictionary;
  bounds.dictionary.emplace_back("X", plistReal(window.bounds.x));
  bounds.dictionary.emplace_back("Y", plistReal(window.bounds.y));
  bounds.dictionary.emplace_back("Width", plistReal(window.bounds.width));
  bounds.dictionary.emplace_back("Height", plistReal(window.bounds.height));
  Plist entry;
  entry.kind = Plist::Kind::dictionary;
  entry.dictionary.emplace_back("kCGWindowNumber", plistInteger(reinterpret_cast<std::intptr_t>(window.hwnd)));
  entry.dictionary.emplace_back("kCGWindowOwnerPID", plistInteger(window.pid));
  entry.dictionary.emplace_back("kCGWindowBounds", std::move(bounds));
  entry.dictionary.emplace_back("kCGWindowAlpha", plistReal(window.alpha));
  // No kCGWindowOwnerName: the hit test reads it only to pass over macOS's
  // window server, and naming every window's process would cost a request
  // a process handle and a version resource per window.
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
  const std::lock_guard<std::mutex> hold(listLock);
  lastList = windows;
  return windows;
}

std::vector<TopWindow> listedWindows() {
  const std::lock_guard<std::mutex> hold(listLock);
  return lastList;
}

std::string windowTitle(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring title(std::size_t(length) + 1, L'\0');
  const int got = GetWindowTextW(window, title.data(), length + 1);
  return utf8(title.data(), got);
}

std::optional<std::string> applicationName(Pid pid, std::string* path) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return std::nullopt;
  wchar_t image[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  const bool named = QueryFullProcessImageNameW(process, 0, image, &size);
  CloseHandle(process);
  if (!named) return std::nullopt;
  const std::wstring file(image, size);
  if (path) *path = utf8(file.data(), static_cast<int>(file.size()));
  // The version resource's FileDescription, in its first translation.
  DWORD ignored = 0;
  const DWORD bytes = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (bytes > 0) {
    std::vector<unsigned char> info(bytes);
    struct Translation {
      WORD language, codePage;
    }* translations = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoW(file.c_str(), 0, bytes, info.data()) &&
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) &&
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

std::optional<Plist> copyWindowList(std::uint32_t, std::int64_t) {
  Plist list;
  list.kind = Plist::Kind::array;
  for (const auto& window : windows_backend::listWindows()) list.array.push_back(windows_backend::record(window));
  return list;
}

std::optional<Rect> rectFromDictionary(const Plist& bounds) { return rectOfBounds(bounds); }

std::optional<RunningApplication> runningApplication(Pid pid) {
  std::string path;
  std::optional<std::string> name = windows_backend::applicationName(pid, &path);
  if (!name) return std::nullopt;
  RunningApplication application;
  application.localizedName = std::move(name);
  application.bundlePath = std::move(path);
  return application;
}

void sleepMicroseconds(std::uint32_t microseconds) { Sleep((microseconds + 999) / 1000); }

}  // namespace hitname::platform
