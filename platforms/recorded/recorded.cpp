// Loading a desktop into the recorded-desktop backend, and the test API
// that looks at its references.
#include "recorded.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "access/unanswering.h"
#include "state.h"

namespace hitname::recorded {
namespace {

template <class Source>
bool load(const Source& source, const std::string& baseDirectory, std::string& error) {
  Desktop loaded;
  bool ok = true;
  try {
    loaded = desktopFrom(source, baseDirectory);
  } catch (const LoadError& e) {
    error = e.message;
    ok = false;
  } catch (const std::exception& e) {
    error = std::string("cannot be loaded: ") + printable(e.what());
    ok = false;
  }
  std::lock_guard guard(mutex);
  desktop = std::move(loaded);
  virtualClock = 0;
  processTimeoutSeconds = 0;
  clearUnanswering();
  return ok;
}

}  // namespace

bool loadText(std::string_view json, const std::string& baseDirectory, std::string& error) {
  return load(json, baseDirectory, error);
}

bool loadJson(const nlohmann::ordered_json& json, const std::string& baseDirectory, std::string& error) {
  return load(json, baseDirectory, error);
}

bool loadFile(const std::string& path, std::string& error) {
  std::string text;
  try {
    text = desktopText(path);
  } catch (const LoadError& e) {
    loadText("{}", "", error);
    error = e.message;
    return false;
  }
  std::error_code ignored;
  auto base = std::filesystem::absolute(std::filesystem::path(path), ignored).parent_path();
  return loadText(text, base.string(), error);
}

Element elementWithId(std::string_view id) {
  std::unique_lock lock(mutex);
  ElementHandle handle = newHandle(std::string(id));
  lock.unlock();
  return Element::adopt(handle);
}

std::int64_t liveReferences() {
  std::lock_guard guard(mutex);
  return liveCount;
}

void refuseBatchedReads(bool refuse) {
  std::lock_guard guard(mutex);
  refusingAll = refuse;
}

}  // namespace hitname::recorded
