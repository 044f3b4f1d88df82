// Page accessibility of Chromium-based applications: recognising them,
// switching their web content on once, and switching it back off at exit.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "access/element.h"

namespace hitname {

// Pid -> the page attribute this process switched on there.
extern std::map<Pid, std::string> turnedOn;
// Every pid turnOnPages has examined; only grows.
extern std::set<Pid> asked;
// Guards turnedOn, asked and swept; held across each whole switch-on (from
// the moment the application is known to be Chromium-based) and sweep, never
// while the file system is looked at.
extern std::mutex turnedOnLock;
// Set by the first turnOffPages: from then on nothing is switched on, so a
// switch-on racing the shutdown sweep can never outlive the process.
extern bool swept;

// Empties the state (swept included); part of the start-up sequence.
void resetPages();

bool isChromium(Pid pid);
// The bundle test behind isChromium, on a plain file-system path.
bool isChromiumBundle(const std::string& bundlePath);
// The truth-valued attributes that switch an application's web content on,
// read first and set first in this order.
inline constexpr std::array<std::string_view, 2> kPageAttributes = {"AXManualAccessibility",
                                                                   "AXEnhancedUserInterface"};

bool isOn(const Element& element, std::string_view attribute);
// True when either page attribute of the application element reads true.
bool pagesOn(const Element& application);
// True when a switch-on was tried in this call.
bool turnOnPages(Pid pid);
void turnOffPages();

// True when the element or one of its nearest ancestors is a web area.
bool inPage(const Element& element);

}  // namespace hitname
