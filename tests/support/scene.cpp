#include "support/scene.h"

#include <gtest/gtest.h>

#include "recorded.h"

namespace hitname::testing {

Json ref(const std::string& id) { return Json{{"element", id}}; }
Json refs(const std::vector<std::string>& ids) { return Json{{"elements", ids}}; }
Json number(double value) { return Json{{"number", value}}; }
Json attributed(const std::string& text) { return Json{{"attributed", text}}; }
Json error(Code code) { return Json{{"error", code}}; }

namespace {
Json rectJson(const Rect& r) { return Json::array({r.x, r.y, r.width, r.height}); }
}  // namespace

// Looked up afresh each time: ordered_json keeps members in a vector, so a
// reference would not survive the next insertion.
Json& SceneElement::entry() { return scene_.desktop_["elements"][id_]; }

SceneElement& SceneElement::attributes(Attributes values) {
  auto& attrs = entry()["attributes"];
  if (attrs.is_null()) attrs = Json::object();
  for (const auto& [name, value] : values) attrs[name] = value;
  return *this;
}

SceneElement& SceneElement::pid(Pid pid) {
  entry()["pid"] = pid;
  return *this;
}

SceneElement& SceneElement::settable(const std::string& name, bool flag) {
  entry()["settable"][name] = flag;
  return *this;
}

SceneElement& SceneElement::settableFails(const std::string& name, Code code) {
  entry()["settable"][name] = error(code);
  return *this;
}

SceneElement& SceneElement::acceptsSet(const std::string& name) {
  entry()["set"][name] = "ok";
  return *this;
}

SceneElement& SceneElement::refusesSet(const std::string& name, Code code) {
  entry()["set"][name] = error(code);
  return *this;
}

SceneElement& SceneElement::hit(const Rect& rect, const std::string& found) {
  entry()["hits"].push_back(Json{{"rect", rectJson(rect)}, {"element", found}});
  return *this;
}

SceneElement& SceneElement::hitError(const Rect& rect, Code code) {
  entry()["hits"].push_back(Json{{"rect", rectJson(rect)}, {"error", code}});
  return *this;
}

SceneElement& SceneElement::hitEmpty(const Rect& rect) {
  entry()["hits"].push_back(Json{{"rect", rectJson(rect)}, {"empty", true}});
  return *this;
}

SceneElement& SceneElement::pageHit(const Rect& rect, const std::string& found) {
  entry()["pageHits"].push_back(Json{{"rect", rectJson(rect)}, {"element", found}});
  return *this;
}

SceneElement& SceneElement::pageDelay(std::int64_t queries) {
  entry()["pageDelay"] = queries;
  return *this;
}

SceneElement& SceneElement::hang() {
  entry()["hang"] = true;
  return *this;
}

SceneElement& SceneElement::delay(std::int64_t microseconds) {
  entry()["delay"] = microseconds;
  return *this;
}

Scene::Scene() : desktop_{{"trusted", true}, {"windows", Json::array()}, {"apps", Json::object()}, {"elements", Json::object()}} {}

Scene& Scene::trusted(bool trusted) {
  desktop_["trusted"] = trusted;
  return *this;
}

Scene& Scene::app(Pid pid, std::optional<std::string> name, std::optional<std::string> bundle) {
  Json entry = Json::object();
  entry["name"] = name ? Json(*name) : Json(nullptr);
  entry["bundle"] = bundle ? Json(*bundle) : Json(nullptr);
  desktop_["apps"][std::to_string(pid)] = entry;
  element("app:" + std::to_string(pid)).pid(pid);
  return *this;
}

Scene& Scene::window(std::int64_t number, Pid owner, const Rect& bounds, std::optional<std::string> ownerName,
                     double alpha) {
  Json record{{"kCGWindowNumber", number},
              {"kCGWindowAlpha", alpha},
              {"kCGWindowBounds", {{"X", bounds.x}, {"Y", bounds.y}, {"Width", bounds.width}, {"Height", bounds.height}}},
              {"kCGWindowOwnerPID", owner}};
  if (ownerName) record["kCGWindowOwnerName"] = *ownerName;
  return rawWindow(std::move(record));
}

Scene& Scene::rawWindow(Json record) {
  if (!desktop_["windows"].is_array()) desktop_["windows"] = Json::array();
  desktop_["windows"].push_back(std::move(record));
  return *this;
}

Scene& Scene::noWindowList() {
  desktop_["windows"] = nullptr;
  return *this;
}

SceneElement Scene::element(const std::string& id, Attributes values) {
  auto& entry = desktop_["elements"][id];
  if (entry.is_null()) entry = Json::object();
  SceneElement handle(*this, id);
  if (values.size() > 0) handle.attributes(values);
  return handle;
}

SceneElement Scene::hit(const std::string& on, const Rect& rect, const std::string& found) {
  element(found);
  auto source = element(on);
  source.hit(rect, found);
  const auto& onEntry = desktop_["elements"][on];
  auto& foundEntry = desktop_["elements"][found];
  if (on.rfind("app:", 0) == 0 && onEntry.contains("pid") && !foundEntry.contains("pid"))
    foundEntry["pid"] = onEntry["pid"];
  return source;
}

std::vector<std::string> Scene::chain(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(prefix + std::to_string(i));
  chain(ids);
  return ids;
}

void Scene::chain(const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto handle = element(ids[i]);
    if (i + 1 < ids.size()) handle.attributes({{"AXParent", ref(ids[i + 1])}});
  }
}

std::string Scene::json() const { return desktop_.dump(); }

void Scene::load(const std::string& baseDirectory) {
  std::string problem;
  const bool loaded = recorded::loadText(json(), baseDirectory, problem);
  ASSERT_TRUE(loaded) << problem;
  recorded::clearCalls();
}

}  // namespace hitname::testing
