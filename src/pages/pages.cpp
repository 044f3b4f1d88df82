#include "pages/pages.h"

#include <filesystem>
#include <system_error>

#include "access/limits.h"
#include "access/platform.h"
#include "access/readers.h"
#include "access/unanswering.h"
#include "pages/engine_files.h"
#include "trace/trace.h"

namespace hitname {

std::map<Pid, std::string> turnedOn;
std::set<Pid> asked;
std::mutex turnedOnLock;
bool swept = false;

namespace {

constexpr std::string_view kFrameworkSuffix = " Framework.framework";

Element applicationElement(Pid pid) {
  Element application = platform::createApplication(pid);
  platform::setMessagingTimeout(application, kMessagingTimeout);
  return application;
}

}  // namespace

void resetPages() {
  std::lock_guard lock(turnedOnLock);
  turnedOn.clear();
  asked.clear();
  swept = false;
}

bool isChromiumBundle(const std::string& bundlePath) {
  namespace fs = std::filesystem;
  // An empty location names no bundle; joined as a path it would point at
  // the working directory instead.
  if (bundlePath.empty()) return false;
  try {
    const fs::path frameworks = fs::path(bundlePath) / "Contents/Frameworks";
    std::error_code error;
    // A directory that cannot be listed counts as empty. An error half-way
    // through the listing ends it the same way.
    for (fs::directory_iterator entry(frameworks, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (!name.ends_with(kFrameworkSuffix)) continue;
      // exists() follows symbolic links, so a dangling Versions/Current fails.
      std::error_code existsError;
      if (fs::exists(frameworks / name / "Versions/Current/Helpers", existsError)) return true;
    }
  } catch (...) {
    // Only allocation can throw here; the test then simply finds nothing.
  }
  return false;
}

bool isChromium(Pid pid) {
  const auto application = platform::runningApplication(pid);
  if (!application || !application->bundlePath) return false;
  // Where applications have no bundles (Linux), the backend gives the
  // directory of the executable, and the engine is known by its data files.
  return isChromiumBundle(*application->bundlePath) ||
         hasChromiumEngineFiles(*application->bundlePath);
}

bool isOn(const Element& element, std::string_view attribute) {
  Value value;
  const auto started = trace::start();
  const Code code = platform::copyAttributeValue(element, attribute, value);
  trace::call("read", attribute, code, started);
  if (code != kSuccess) return false;
  return value.kind == Value::Kind::truth && value.truth;
}

bool turnOnPages(Pid pid) {
  {
    std::lock_guard lock(turnedOnLock);
    if (swept || asked.contains(pid)) return false;
  }
  // Looking at the application's files (the backend may read desktop
  // entries for its record) happens outside the lock: the sweep must never
  // wait on the file system.
  const bool chromium = isChromium(pid);
  std::lock_guard lock(turnedOnLock);
  // After the sweep the process is on its way out; anything switched on now
  // would stay on in the other application.
  if (swept) return false;
  if (!asked.insert(pid).second) return false;
  if (!chromium) return false;

  const Element application = applicationElement(pid);
  if (pagesOn(application)) return false;

  for (const auto attribute : kPageAttributes) {
    const auto started = trace::start();
    const Code code = platform::setAttributeValue(application, attribute, true);
    trace::call("set", attribute, code, started);
    if (code == kSuccess) {
      turnedOn[pid] = std::string(attribute);
      break;
    }
  }
  return true;
}

bool pagesOn(const Element& application) {
  for (const auto attribute : kPageAttributes)
    if (isOn(application, attribute)) return true;
  return false;
}

void turnOffPages() {
  std::lock_guard lock(turnedOnLock);
  swept = true;
  // An application that did not answer during the last request is asked
  // again: the sweep costs it one more bounded wait, not a page left on.
  clearUnanswering();
  for (const auto& [pid, attribute] : turnedOn) {
    const Element application = applicationElement(pid);
    platform::setAttributeValue(application, attribute, false);
  }
  turnedOn.clear();
}

bool inPage(const Element& element) {
  Element ancestor;  // owns every element the walk reaches above `element`
  const Element* current = &element;
  for (std::int64_t budget = contextLevels + 4; budget > 0; --budget) {
    if (!*current) return false;
    const auto role = string(*current, "AXRole");
    if (role && *role == "AXWebArea") return true;
    ancestor = parent(*current);
    current = &ancestor;
  }
  return false;
}

}  // namespace hitname
