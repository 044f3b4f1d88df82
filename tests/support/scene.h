// Scene: builds a recorded desktop in a few lines and loads it.
//
//   using namespace hitname::testing;
//   Scene s;
//   s.app(100, "Scribe");                            // registry entry + app:100 with pid 100
//   s.window(1, 100, {0, 0, 800, 600}, "Scribe");    // number, owner pid, bounds, owner name
//   s.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", "Notes"}});
//   s.element("field", {{"AXRole", "AXTextField"}, {"AXParent", ref("win")}, {"AXWindow", ref("win")}})
//       .settable("AXValue", true);
//   s.hit("app:100", {0, 0, 800, 600}, "field");     // field gets pid 100 unless it has one
//   s.load();                                        // loads (fails the test on error), clears calls
//
// element(id, ...) creates the element or adds to an existing one, so a
// test can start from a chain and decorate single levels:
//   auto ids = s.chain("level", 14);   // level0 -> AXParent level1 -> ... level13
//   s.element(ids[6], {{"AXRole", "AXTextField"}});
//
// Values are JSON in the recorded-desktop format (docs/recorded-desktop.md):
// strings, true/false, nullptr (an empty slot), ref(id), refs({ids}),
// number(n), attributed(text), error(code).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/platform.h"

namespace hitname::testing {

using Json = nlohmann::ordered_json;
using Attributes = std::initializer_list<std::pair<std::string, Json>>;

Json ref(const std::string& id);
Json refs(const std::vector<std::string>& ids);
Json number(double value);
Json attributed(const std::string& text);
Json error(Code code);

class Scene;

// A handle on one element of a Scene, for chaining; valid while the Scene lives.
class SceneElement {
 public:
  SceneElement(Scene& scene, std::string id) : scene_(scene), id_(std::move(id)) {}
  SceneElement& attributes(Attributes values);
  SceneElement& pid(Pid pid);
  SceneElement& settable(const std::string& name, bool flag);
  SceneElement& settableFails(const std::string& name, Code code);
  SceneElement& acceptsSet(const std::string& name);               // "set": "ok"
  SceneElement& refusesSet(const std::string& name, Code code);    // "set": {"error": code}
  SceneElement& hit(const Rect& rect, const std::string& found);   // a rule of "hits"
  SceneElement& hitError(const Rect& rect, Code code);
  SceneElement& hitEmpty(const Rect& rect);
  SceneElement& pageHit(const Rect& rect, const std::string& found);  // a rule of "pageHits"
  SceneElement& pageDelay(std::int64_t queries);
  SceneElement& hang();
  SceneElement& delay(std::int64_t microseconds);  // every call answered this late
  const std::string& id() const { return id_; }

 private:
  Json& entry();
  Scene& scene_;
  std::string id_;
};

class Scene {
 public:
  Scene();

  Scene& trusted(bool trusted);
  // Registry entry for `pid` and the element app:<pid> reporting that pid.
  Scene& app(Pid pid, std::optional<std::string> name, std::optional<std::string> bundle = std::nullopt);
  // A window record with the five keys (alpha 1 unless given).
  Scene& window(std::int64_t number, Pid owner, const Rect& bounds, std::optional<std::string> ownerName,
                double alpha = 1);
  // A window record exactly as given (missing keys, odd types...).
  Scene& rawWindow(Json record);
  // "windows": null, so the window list query gives nothing.
  Scene& noWindowList();

  SceneElement element(const std::string& id, Attributes values = {});
  // A hit rule on `on` finding `found`, creating both elements when they
  // are new; `found` gets the pid of app:<pid> when `on` is an application
  // element and `found` has no pid yet. (element(on).hit(...) adds the rule
  // only, so `found` may stay an element that no longer exists.)
  SceneElement hit(const std::string& on, const Rect& rect, const std::string& found);

  // Elements prefix0 .. prefix<count-1>, each with AXParent the next; the
  // last has no parent. Existing elements keep what they have.
  std::vector<std::string> chain(const std::string& prefix, int count);
  // Links existing or new elements in the given order through AXParent.
  void chain(const std::vector<std::string>& ids);

  Json& raw() { return desktop_; }
  std::string json() const;
  // Loads the scene (relative bundle paths against `baseDirectory`),
  // failing the current test on a load error, and clears the call record.
  void load(const std::string& baseDirectory = "");

 private:
  friend class SceneElement;
  Json desktop_;
};

}  // namespace hitname::testing
