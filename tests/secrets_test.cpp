// Passwords never reach a reply. A secure text field's value is read only
// by fieldName, to be compared with the field's own labels; it is never a
// name, a label, a title element's text or a context, and neither is text
// shown inside a secure field at any depth. Where the helper cannot tell
// whether an element is a secure field (its role and subrole reads both
// fail), it gives no value. Each shape is checked twice: through describe
// with the platform calls it made, and end to end through hitname-replay
// with its trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "access/limits.h"
#include "describe/describe.h"
#include "recorded.h"
#include "support/child_process.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::error;
using testing::Json;
using testing::Scene;

// Letters, digits and a hyphen need no escaping in JSON, so a plain substring search finds this
// text in reply and trace lines.
const std::string kPassword = "hunter2-Tr0ub4dor";
const std::string kWindow = "Sign in";

using Ids = std::set<std::string>;

// One way a password could travel into a description.
struct Shape {
  // Also the source of the test's name, where characters other than letters and digits become
  // underscores. Two shapes must still differ after that, because gtest wants unique names.
  const char* what;
  // Adds the shape's elements under the window "win" (owned by pid 100);
  // `prefix` keeps the ids of several shapes in one desktop apart.
  std::function<void(Scene&, const std::string& prefix)> build;
  // Must be the id of an element that `build` adds; the tests look it up or put the prefix before
  // it.
  std::string hit;                 // the hit element, without prefix
  // A permission, not a demand: a listed element may go unread, but a read of an unlisted one
  // fails the test. An empty set forbids AXValue reads altogether.
  Ids valueReadsAllowed;           // elements whose AXValue may be read, without prefix
  // Without a value the description must hold just the app and the window. The same goes for
  // `role` and `context`: leaving one out asserts that the entry is absent.
  std::optional<std::string> named;  // the expected name, role word and context
  std::optional<std::string> role = {};
  std::optional<std::string> context = {};
};

// gtest finds this by argument-dependent lookup and prints the shape's text in messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

// An element of the window, owned by pid 100.
void element(Scene& scene, const std::string& id, std::initializer_list<std::pair<std::string, Json>> values) {
  // The shapes count on a repeated call with the same id adding attributes to the element already
  // there. Here the second call adds the window, and some shapes later add a title or a
  // description in the same way.
  scene.element(id, values).pid(100);
  scene.element(id, {{"AXWindow", testing::ref("win")}});
}

// The field gets no label of its own, so its value is the one text it offers. A shape that needs a
// label adds it afterwards. `parent` is a full id, prefix included.
void secureField(Scene& scene, const std::string& id, const std::string& parent) {
  element(scene, id, {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"},
                      {"AXValue", kPassword}, {"AXParent", testing::ref(parent)}});
}

// A static text showing the password, `groups` untitled groups below
// `field`: the text's parent is the first group, the last group's parent
// is the field.
void textBelow(Scene& scene, const std::string& p, const std::string& field, int groups) {
  // Built from the field downwards. With `groups` 2, g2 gets the field as parent, g1 gets g2, and
  // the text gets g1, so the field is the text's third ancestor. With 0 the loop does not run and
  // the text sits directly in the field.
  std::string parent = field;
  for (int level = groups; level >= 1; --level) {
    const std::string id = p + "g" + std::to_string(level);
    element(scene, id, {{"AXRole", "AXGroup"}, {"AXParent", testing::ref(parent)}});
    parent = id;
  }
  element(scene, p + "text", {{"AXRole", "AXStaticText"}, {"AXValue", kPassword}, {"AXParent", testing::ref(parent)}});
}

// The harmless titled ancestor that the shapes share. Where a shape expects the name "Login" with
// the role "group", nothing nearer to the hit element was fit to name it.
void login(Scene& scene, const std::string& p) {
  element(scene, p + "login", {{"AXRole", "AXGroup"}, {"AXTitle", "Login"}, {"AXParent", testing::ref("win")}});
}

// After the builder each entry lists the hit id, the elements whose value may be read, then the
// name, role word and context. Both tests call this function, one with an empty prefix and one
// with a prefix for each shape, so a builder must put `p` before each id it makes, "win" excepted.
std::vector<Shape> shapes() {
  return {
      {"button titled by a secure field",
       [](Scene& s, const std::string& p) {
         // The title element has nothing to offer but its value, which must not even be read, so
         // the button falls back to the group around it.
         login(s, p);
         secureField(s, p + "pw", p + "login");
         element(s, p + "button", {{"AXRole", "AXButton"}, {"AXTitleUIElement", testing::ref(p + "pw")},
                                   {"AXParent", testing::ref(p + "login")}});
       },
       "button", {}, "Login", "group"},
      {"button titled by a secure field with a title",
       [](Scene& s, const std::string& p) {
         login(s, p);
         secureField(s, p + "pw", p + "login");
         // A secure field's title may still label another element; it is just the value that is
         // barred. The button therefore becomes "Password", and the group moves to the context.
         s.element(p + "pw", {{"AXTitle", "Password"}});
         element(s, p + "button", {{"AXRole", "AXButton"}, {"AXTitleUIElement", testing::ref(p + "pw")},
                                   {"AXParent", testing::ref(p + "login")}});
       },
       "button", {}, "Password", "button", "group \"Login\""},
      {"plain field labelled by a secure field",
       [](Scene& s, const std::string& p) {
         login(s, p);
         secureField(s, p + "pw", p + "login");
         // The hit field's own value may be read, but that of the field labelling it may not.
         // "typed" does not become the name either: the result is the group.
         element(s, p + "field", {{"AXRole", "AXTextField"}, {"AXValue", "typed"},
                                  {"AXTitleUIElement", testing::ref(p + "pw")}, {"AXParent", testing::ref(p + "login")}});
         s.element(p + "field").settable("AXValue", true);
       },
       "field", {"field"}, "Login", "group"},
      {"secure field labelled by another secure field",
       [](Scene& s, const std::string& p) {
         login(s, p);
         secureField(s, p + "pw", p + "login");
         secureField(s, p + "confirm", p + "login");
         // Both fields hold the password. Reading is allowed for the hit one alone, and its
         // placeholder supplies the name.
         s.element(p + "confirm", {{"AXTitleUIElement", testing::ref(p + "pw")}, {"AXPlaceholderValue", "Repeat"}});
       },
       "confirm", {"confirm"}, "Repeat", "password field", "group \"Login\""},
      {"title element that is text inside a secure field",
       [](Scene& s, const std::string& p) {
         login(s, p);
         secureField(s, p + "pw", p + "login");
         // The title element is an ordinary static text by its own role; just its parent shows
         // that its value is secret.
         textBelow(s, p, p + "pw", 0);
         element(s, p + "button", {{"AXRole", "AXButton"}, {"AXTitleUIElement", testing::ref(p + "text")},
                                   {"AXParent", testing::ref(p + "login")}});
       },
       "button", {}, "Login", "group"},
      {"text six levels below a secure field",
       [](Scene& s, const std::string& p) {
         login(s, p);
         secureField(s, p + "pw", p + "login");
         // Five groups make the field the sixth ancestor and the Login group the seventh. No name
         // is expected at all, not even "Login".
         textBelow(s, p, p + "pw", 5);
       },
       "text", {}, std::nullopt},
      {"text twenty levels below a secure field, a titled group above it",
       [](Scene& s, const std::string& p) {
         login(s, p);
         secureField(s, p + "pw", p + "login");
         // The field is the twentieth ancestor, far above the titled group that names the text.
         // Finding a name nearby must not end the search for a secure field before the value is
         // ruled out.
         textBelow(s, p, p + "pw", 19);
         s.element(p + "g2", {{"AXTitle", "Strength"}});
       },
       "text", {}, "Strength", "group"},
      {"text in a field whose role and subrole reads fail",
       [](Scene& s, const std::string& p) {
         login(s, p);
         // With both reads failing, the field cannot be told from a secure one, so the text inside
         // it is withheld as well. Login is the text's second ancestor and still gives the name.
         element(s, p + "odd", {{"AXRole", error(kErrorCannotComplete)},
                                {"AXSubrole", error(kErrorCannotComplete)},
                                {"AXValue", kPassword}, {"AXParent", testing::ref(p + "login")}});
         textBelow(s, p, p + "odd", 0);
       },
       "text", {}, "Login", "group"},
      {"text seven levels below such a field",
       [](Scene& s, const std::string& p) {
         login(s, p);
         element(s, p + "odd", {{"AXRole", error(kErrorCannotComplete)},
                                {"AXSubrole", error(kErrorCannotComplete)},
                                {"AXValue", kPassword}, {"AXParent", testing::ref(p + "login")}});
         // Six groups put the unreadable field seven levels above the text and Login eight, so no
         // name is left.
         textBelow(s, p, p + "odd", 6);
       },
       "text", {}, std::nullopt},
      {"editable combo box named by the text of its password editor",
       [](Scene& s, const std::string& p) {
         login(s, p);
         // No element of this shape has an AXValue, so comparing the title with a value would
         // match nothing. The combo box's title must be dropped all the same.
         element(s, p + "combo", {{"AXRole", "AXComboBox"}, {"AXSubrole", "AXSecureTextField"},
                                  {"AXTitle", kPassword}, {"AXParent", testing::ref(p + "login")}});
         element(s, p + "editor", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"},
                                   {"AXParent", testing::ref(p + "combo")}});
       },
       "editor", {"editor", "combo"}, "Login", "group"},
      {"labelled editable combo box named by the text of its password editor",
       [](Scene& s, const std::string& p) {
         login(s, p);
         element(s, p + "label", {{"AXRole", "AXStaticText"}, {"AXValue", "Vault key"},
                                  {"AXParent", testing::ref(p + "login")}});
         // The label lies outside the combo box and is plain text, so its value may be read and
         // wins over the title, which holds the password.
         element(s, p + "combo", {{"AXRole", "AXComboBox"}, {"AXSubrole", "AXSecureTextField"},
                                  {"AXTitle", kPassword}, {"AXTitleUIElement", testing::ref(p + "label")},
                                  {"AXParent", testing::ref(p + "login")}});
       },
       "combo", {"combo", "label"}, "Vault key", "password field", "group \"Login\""},
      {"title element inside a secure field whose title is the password",
       [](Scene& s, const std::string& p) {
         login(s, p);
         secureField(s, p + "pw", p + "login");
         // Here the password is a title and not a value, so holding back AXValue reads is not
         // enough: the other texts of an element inside a secure field must be refused too.
         element(s, p + "text", {{"AXRole", "AXStaticText"}, {"AXTitle", kPassword},
                                 {"AXParent", testing::ref(p + "pw")}});
         element(s, p + "button", {{"AXRole", "AXButton"}, {"AXTitleUIElement", testing::ref(p + "text")},
                                   {"AXParent", testing::ref(p + "login")}});
       },
       "button", {}, "Login", "group"},
      {"unlabelled secure field in a group named by the password",
       [](Scene& s, const std::string& p) {
         login(s, p);
         // The title contains the password without being equal to it, so a test for equality would
         // let it through. The field's own value may be read for that comparison, and the name
         // comes from the next group up.
         element(s, p + "box", {{"AXRole", "AXGroup"}, {"AXTitle", "Enter " + kPassword},
                                {"AXParent", testing::ref(p + "login")}});
         secureField(s, p + "pw", p + "box");
       },
       "pw", {"pw"}, "Login", "group"},
      {"labelled secure field in a list named by the password",
       [](Scene& s, const std::string& p) {
         login(s, p);
         // The field has a label this time, so the list would serve as context, not as name. It
         // must be passed over there as well, which leaves the Login group.
         element(s, p + "box", {{"AXRole", "AXList"}, {"AXTitle", kPassword},
                                {"AXParent", testing::ref(p + "login")}});
         secureField(s, p + "pw", p + "box");
         s.element(p + "pw", {{"AXDescription", "Password"}});
       },
       "pw", {"pw"}, "Password", "password field", "group \"Login\""},
      {"field whose role and subrole reads fail, hit itself",
       [](Scene& s, const std::string& p) {
         login(s, p);
         // Unlike a field known to be secure, this one may not have its own value read, not even
         // for comparison: the set of allowed reads is empty.
         element(s, p + "odd", {{"AXRole", error(kErrorCannotComplete)},
                                {"AXSubrole", error(kErrorCannotComplete)},
                                {"AXValue", kPassword}, {"AXParent", testing::ref(p + "login")}});
       },
       "odd", {}, "Login", "group"},
  };
}

// Every AXValue read, by element id.
std::vector<std::string> valueReads() {
  std::vector<std::string> out;
  // Both the operation and the attribute must match, so a different kind of call about AXValue
  // does not count as a read. Repeated reads stay in the list.
  for (const auto& call : recorded::calls())
    if (call.op == "AXUIElementCopyAttributeValue" && call.attribute == "AXValue") out.push_back(call.element);
  return out;
}

// The shapes refer to "win" and pid 100, so both must exist before a builder's elements are
// described.
Scene baseScene() {
  Scene scene;
  scene.app(100, "Keyring");
  scene.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", kWindow}});
  return scene;
}

class Secrets : public ::testing::TestWithParam<Shape> {};

TEST_P(Secrets, NeverInADescription) {
  const Shape& shape = GetParam();
  Scene scene = baseScene();
  // The empty prefix makes the ids in the scene equal to those in `hit` and `valueReadsAllowed`.
  shape.build(scene, "");
  scene.load();
  std::optional<Description> found;
  {
    // The inner block ends the life of `hit` before the references are counted at the end; held
    // any longer, it would show up there as a leak.
    const Element hit = recorded::elementWithId(shape.hit);
    found = describe(hit, 100);
  }
  ASSERT_TRUE(found);
  // The comparison is for the whole list in order: app, window, name, role, context. An extra
  // entry fails it just as a wrong text does.
  Description expected = {{"app", "Keyring"}, {"window", kWindow}};
  if (shape.named) expected.emplace_back("name", *shape.named);
  if (shape.role) expected.emplace_back("role", *shape.role);
  if (shape.context) expected.emplace_back("context", *shape.context);
  EXPECT_EQ(*found, expected);
  // Independent of the expected texts above, so a shape whose expectation itself contained the
  // password would still fail.
  for (const auto& [key, text] : *found) EXPECT_EQ(text.find(kPassword), std::string::npos) << key;
  for (const std::string& id : valueReads())
    EXPECT_TRUE(shape.valueReadsAllowed.contains(id)) << "AXValue of " << id << " was read";
  EXPECT_EQ(recorded::liveReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Secrets, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<Shape>& param) {
                           // gtest allows just letters, digits and underscores here. The cast
                           // matters because std::isalnum is undefined for negative values, which
                           // a plain char can have.
                           std::string name;
                           for (const char c : std::string(param.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The guard is not a blanket: text below ordinary containers is named by
// its content as before, up to 64 ancestors without reaching a window.
// Deeper than that the helper cannot tell, and gives no value.
TEST(SecretsGuard, OrdinaryTextKeepsItsContent) {
  // The text has exactly `groups` ancestors, and 64 and 65 lie on either side of the limit.
  for (const int groups : {1, 10, 63, 64, 65, 100}) {
    Scene scene;
    scene.app(100, "Keyring");
    std::string parent;
    for (int level = groups; level >= 1; --level) {
      const std::string id = "g" + std::to_string(level);
      scene.element(id, {{"AXRole", "AXGroup"}}).pid(100);
      // The outermost group is made first and gets no parent, so the chain simply ends there,
      // without a window or a secure field.
      if (!parent.empty()) scene.element(id, {{"AXParent", testing::ref(parent)}});
      parent = id;
    }
    scene.element("text", {{"AXRole", "AXStaticText"}, {"AXValue", "Visible"}, {"AXParent", testing::ref(parent)}})
        .pid(100);
    scene.load();
    const Element hit = recorded::elementWithId("text");
    const auto found = describe(hit, 100);
    ASSERT_TRUE(found);
    // This scene has no window element, so the name follows the app directly, at index 1. The size
    // check comes first because an unnamed text leaves just the app.
    const bool named = found->size() > 1 && (*found)[1] == std::pair<std::string, std::string>("name", "Visible");
    EXPECT_EQ(named, groups <= 64) << groups << " groups";
  }
}

// All shapes in one desktop, asked through hitname-replay: the password is
// in no reply line and no trace line, and the trace shows no AXValue read
// of an element outside each shape's allowance.
TEST(SecretsEndToEnd, NeitherInRepliesNorInTheTrace) {
  Scene scene = baseScene();
  // The strips below must lie inside this window. At 100 units a shape, its width of 2000 has room
  // for 20 shapes: the last would be centred at 1910.
  scene.window(1, 100, {0, 0, 2000, 100}, "Keyring");
  const std::vector<Shape> all = shapes();
  std::string requests;
  Ids allowed;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The prefix keeps the shapes' ids distinct, so permission to read one shape's "pw" does not
    // cover the "pw" of another.
    const std::string prefix = "s" + std::to_string(i) + "-";
    all[i].build(scene, prefix);
    // Each shape answers on its own strip, 10 wide and centred on the point asked. Shape 2 has x =
    // 210 and the strip from 205 to 215, well clear of its neighbours at 110 and 310.
    const double x = 10.0 + 100.0 * static_cast<double>(i);
    scene.hit("app:100", {x - 5, 0, 10, 100}, prefix + all[i].hit);
    requests += std::to_string(i) + " " + std::to_string(x) + " 50 1\n";
    for (const std::string& id : all[i].valueReadsAllowed) allowed.insert(prefix + id);
  }
  const std::string desktop = child::writeTempFile("secrets.json", scene.json());
  const std::string trace = desktop + ".trace";
  child::ChildProcess helper = child::startProcess({HITNAME_REPLAY, "--trace", trace, desktop});
  ASSERT_TRUE(child::writeInput(helper, requests));
  // Closing the input tells the helper that no more requests follow. The output is read to its end
  // before the wait, since a helper blocked on a full pipe would not exit.
  child::closeInput(helper);
  const std::string replies = child::readRestOfOutput(helper);
  ASSERT_TRUE(child::waitForExit(helper));
  EXPECT_EQ(static_cast<std::size_t>(std::count(replies.begin(), replies.end(), '\n')), all.size());
  EXPECT_EQ(replies.find(kPassword), std::string::npos) << replies;
  // Every shape with a name got it.
  for (const Shape& shape : all) {
    if (shape.named) {
      EXPECT_NE(replies.find("\"name\":\"" + *shape.named + "\""), std::string::npos) << shape.what;
    }
  }

  // Opened after the helper has exited, so the trace is complete.
  std::ifstream file(trace);
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line); ++lines) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    const Json call = Json::parse(line);
    // The empty defaults cover calls that carry no attribute or element.
    if (call.value("attribute", "") == "AXValue" && call.value("op", "") == "AXUIElementCopyAttributeValue") {
      EXPECT_TRUE(allowed.contains(call.value("element", ""))) << line;
    }
  }
  // If the trace could not be opened or were empty, the loop would check nothing and pass; this
  // count makes that a failure.
  EXPECT_GT(lines, 100u);
}

}  // namespace
}  // namespace hitname
