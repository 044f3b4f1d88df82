// Internals of the Windows backend shared between its files. The core
// never includes this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "access/application_call.h"
#include "access/platform.h"
#include "uia.h"

namespace hitname::windows_backend {

// --- automation.cpp: the UIA client, made once per process ---

// Replaces the system's client for this process: the stand-in of
// tools/windows-check serves a recorded desktop through it. Set before the
// first request.
using AutomationFactory = uia::IAutomation* (*)();
void replaceAutomation(AutomationFactory factory);

// The client, or null when COM or UIA cannot be had (then the process is
// not trusted). Made on first use on a multithreaded apartment.
uia::IAutomation* automation();
// One cache request with every small property a description reads, the
// element's subtree scope only; elements from *BuildCache calls carry
// them, so a batched read of them costs no call into the application.
uia::ICacheRequest* smallProperties();
// The control view's condition and walker (one made over the condition
// with CreateTreeWalker when UIA hands out none of its own).
uia::ICondition* controlViewCondition();
uia::ITreeWalker* controlViewWalker();
// IUIAutomation2's connection and transaction timeouts, process-wide,
// and no focus moved by a read. False when the client predates
// IUIAutomation2 or refused any of the three.
bool setTimeouts(DWORD milliseconds);

// Every call into an application goes through ask(): the core's record
// of unanswering applications (access/unanswering.h) is asked first, the
// call's wait is charged to the request's budgets after it, and UIA's
// timeout is written down. `pid` 0 stands for an application the backend
// cannot tell (the system-wide point query): only the request's budget
// holds it back and only the request is charged. A call not made fails
// with kNotAsked. mayAsk() tells the same before a run of calls.
inline constexpr HRESULT kNotAsked = E_ABORT;
bool mayAsk(Pid pid);
template <class Call>
HRESULT ask(Pid pid, Call call) {
  ApplicationCall charged(pid != 0 ? std::optional<Pid>(pid) : std::nullopt);
  if (!charged.allowed()) return kNotAsked;
  const HRESULT result = call();
  if (result == uia::kErrorTimeout) charged.timedOut();
  return result;
}

// --- window_list.cpp: top-level windows, front to back ---

struct TopWindow {
  HWND hwnd = nullptr;
  Pid pid = 0;      // of the application the window shows (see ownerPid)
  Rect bounds;      // physical pixels of the virtual screen
  double alpha = 1;
};

// The visible top-level windows, frontmost first.
std::vector<TopWindow> listWindows();
// The process a top-level window shows: its own, except for a packaged
// application's frame (ApplicationFrameHost), which stands for the
// process of the window it hosts.
Pid ownerPid(HWND window);
// The window's title as its title bar shows it (UTF-8).
std::string windowTitle(HWND window);
// The executable's FileDescription, else its base name without ".exe";
// `folder`, when given, is set to the folder of the application's files
// (see filesFolder in window_list.cpp).
std::optional<std::string> applicationName(Pid pid, std::string* folder);

// --- roles.cpp: control types as the core's roles ---

struct RoleFacts {
  int controlType = 0;
  bool valueWritable = false;  // the value pattern is there and not read-only
  bool password = false;
  int headingLevel = 0;        // 0 for none, else 1 to 9
  int landmark = 0;            // a uia::kLandmark* or 0
  bool insideMenuBar = false;  // its parent is a menu bar
  bool webContent = false;     // a document of Chromium's render widget
};
struct Roles {
  std::string_view role, subrole;  // subrole empty when none
};
Roles rolesOf(const RoleFacts& facts);

}  // namespace hitname::windows_backend
