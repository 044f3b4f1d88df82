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
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "uia.h"

namespace hitname::fake_uia {

// Creates the desktop's windows, frontmost first in the list, and the
// elements inside them. False with `error` set for a desktop it cannot
// serve.
bool load(const nlohmann::json& desktop, std::string& error);

// The client; a new reference each call.
uia::IAutomation* create();

// How often the value of a password field, or of anything inside one, was
// read: a helper that reads none never leaks one.
int passwordValueReads();

}  // namespace hitname::fake_uia
