// A stand-in for Windows' UI Automation client, serving a desktop
// described in JSON (tests/windows/uia_desktop.json) through the same
// interfaces the backend calls (platforms/windows/uia.h). Windows of the
// desktop are real top-level windows of this process, so the backend's
// window list is the system's; the elements inside them are ours.
//
// It follows UIA's documented behaviour where the backend depends on it:
// cached properties are those of the cache request at the time the
// element was fetched, and nothing else is cached; current values are read
// live; a provider that hangs answers UIA_E_TIMEOUT after the transaction
// timeout the client set (20 s until it sets one); an element without a
// label has a null LabeledBy; the root's parent is the desktop, whose
// window handle is GetDesktopWindow().
//
// A window can be shown by another process ("process": "separate", or
// "web-app" for the copy of this program whose folder holds a Chromium
// engine's files), so that its elements carry that process's id; the
// elements are still served from here. "alpha" makes a window layered;
// "buildsAfterMilliseconds" makes a provider that builds its tree only
// when a client first asks, as Chromium does; "selfNested" one that lists
// an element among its own children; "answersAfterMilliseconds" one that
// answers each call only after that long. At the top, "controlViewWalkerFails"
// makes a client that hands out no control-view walker (CreateTreeWalker
// still makes one) and "timeoutsFail" one that refuses IUIAutomation2's
// timeouts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "uia.h"

namespace hitname::fake_uia {

// Creates the desktop's windows, frontmost first in the list, and the
// elements inside them. False with `error` set for a desktop it cannot
// serve.
bool load(const nlohmann::json& desktop, std::string& error);

// The other process's side of a window shown elsewhere: argv is
// "--window X Y WIDTH HEIGHT ALPHA(0-255) PARENT-PID TITLE". Keeps the
// window until the parent ends.
int serveWindow(int argc, char** argv);

// The client; a new reference each call.
uia::IAutomation* create();

// How often the value of a password field, or of anything inside one, was
// read: a helper that reads none never leaks one.
int passwordValueReads();

}  // namespace hitname::fake_uia
