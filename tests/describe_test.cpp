// Element description over recorded desktops: role words, editable fields
// and their labels, names, context, and whole target descriptions,
// including the order of the accessibility reads and the walk bounds.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/limits.h"
#include "describe/describe.h"
#include "describe/vocabulary.h"
#include "recorded.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::error;
using testing::Json;
using testing::number;
using testing::ref;
using testing::Scene;

using Text = std::optional<std::string>;
using Reads = std::vector<std::string>;

// Ends the expected text wherever a name, label or title is cut, and also stands in field
// placeholders, where it takes part in matching.
const std::string kEllipsis = "\u2026";

// The calls since the last clearCalls(), one short line each:
// "id.Attribute" for a read, "id?Attribute" for a settability query,
// "app(pid)" for the running-application lookup.
Reads reads() {
  // Keeps the order of the calls. An operation of another kind is listed by its bare name, so an
  // unexpected call makes a comparison fail instead of passing unseen.
  Reads out;
  for (const auto& call : recorded::calls()) {
    if (call.op == "AXUIElementCopyAttributeValue")
      out.push_back(call.element + "." + call.attribute);
    else if (call.op == "AXUIElementIsAttributeSettable")
      out.push_back(call.element + "?" + call.attribute);
    else if (call.op == "NSRunningApplication")
      out.push_back("app(" + std::to_string(call.pid.value_or(-1)) + ")");
    else
      out.push_back(call.op);
  }
  return out;
}

// Sets an optional text attribute; absent leaves the attribute out, so
// reading it fails.
void put(Scene& scene, const std::string& id, const char* name, const Text& text) {
  // Adds to the element and leaves its other attributes in place; the tables below build an
  // element from several such calls.
  if (text) scene.element(id, {{name, *text}});
}

class Describe : public ::testing::Test {
 protected:
  // Whatever path a test took, including early returns and failed reads, each reference taken to
  // an element must have been released by now.
  void TearDown() override { EXPECT_EQ(recorded::liveReferences(), 0); }

  static Element at(const std::string& id) { return recorded::elementWithId(id); }

  // Loads the scene and describes `id` as owned by `pid`.
  Description describeLoaded(const std::string& id, Pid pid = 100) {
    // Loading comes first because at() looks the element up in the recorded desktop, which does
    // not hold this scene before.
    scene.load();
    std::optional<Description> found = describe(at(id), pid);
    EXPECT_TRUE(found);
    // Checked while the description is still alive: the result holds text only and must not keep
    // an element referenced.
    EXPECT_EQ(recorded::liveReferences(), 0);
    // If describe gave nothing, the expectation above has already failed; the empty description
    // lets the test go on without dereferencing an empty optional.
    return found.value_or(Description{});
  }

  // GoogleTest creates a new fixture for each test, so elements added here do not reach the next
  // one. Tests that need several scenes in one body replace it themselves.
  Scene scene;
};

// ---- role words ----

struct WordRow {
  const char* platform;  // the role or subrole constant
  const char* word;
};

// A second, hand-written copy of the role table, so a change to the vocabulary has to be made here
// as well. Several constants share a word: text fields and text areas are both "textbox", lists
// and outlines both "list".
const WordRow kRoleRows[] = {
    {"AXButton", "button"},         {"AXLink", "link"},
    {"AXCheckBox", "checkbox"},     {"AXRadioButton", "radio"},
    {"AXPopUpButton", "popup button"}, {"AXMenuButton", "menu button"},
    {"AXComboBox", "combobox"},     {"AXTextField", "textbox"},
    {"AXTextArea", "textbox"},      {"AXStaticText", "text"},
    {"AXImage", "image"},           {"AXHeading", "heading"},
    {"AXMenuItem", "menuitem"},     {"AXMenuBarItem", "menu"},
    {"AXSlider", "slider"},         {"AXCell", "cell"},
    {"AXRow", "row"},               {"AXTabGroup", "tabs"},
    {"AXToolbar", "toolbar"},       {"AXList", "list"},
    {"AXOutline", "list"},          {"AXTable", "table"},
    {"AXGroup", "group"},           {"AXSheet", "dialog"},
    {"AXPopover", "popover"},       {"AXMenu", "menu"},
    {"AXWebArea", "page"},          {"AXDockItem", "dock item"},
    {"AXDisclosureTriangle", "disclosure"}, {"AXIncrementor", "stepper"},
    {"AXRadioGroup", "radio group"}, {"AXScrollArea", "scroll area"},
};

// Subroles refine a role and take precedence over it: a text field with AXSecureTextField is a
// "password field", not a "textbox".
const WordRow kSubroleRows[] = {
    {"AXTabButton", "tab"},
    {"AXSearchField", "searchbox"},
    {"AXSecureTextField", "password field"},
    {"AXSwitch", "switch"},
    {"AXToggle", "toggle"},
    {"AXLandmarkNavigation", "navigation"},
    {"AXLandmarkMain", "main"},
    {"AXLandmarkRegion", "region"},
    {"AXLandmarkSearch", "search"},
    {"AXApplicationDialog", "dialog"},
    {"AXApplicationAlertDialog", "dialog"},
};

// Only ancestors with one of these roles can supply context. AXScrollArea and AXButton have words
// but are missing here, so the context walk passes them even when they carry a title.
const std::set<std::string> kContextRoles = {
    "AXSheet", "AXPopover", "AXMenu",  "AXToolbar", "AXTabGroup",   "AXList",
    "AXOutline", "AXTable", "AXGroup", "AXWebArea", "AXRadioGroup",
};

// Turns rows into a map so that they compare with the real tables whatever their order. A repeated
// constant would keep its first word, since emplace does not overwrite.
std::unordered_map<std::string, std::string> wordsOf(std::span<const WordRow> rows) {
  std::unordered_map<std::string, std::string> words;
  for (const auto& row : rows) words.emplace(row.platform, row.word);
  return words;
}

// Exactly these rows, no more: a row added, changed or lost shows here by name.
TEST(Vocabulary, TablesHoldExactlyTheirRows) {
  EXPECT_EQ(roleNames, wordsOf(kRoleRows));
  EXPECT_EQ(subroleNames, wordsOf(kSubroleRows));
  EXPECT_EQ(contextRoles, kContextRoles);
  // Context is written as a role word followed by a quoted label, as in list "Files", so a context
  // role without a word would leave nothing to write in front.
  for (const std::string& role : contextRoles) EXPECT_TRUE(roleNames.contains(role)) << role;
}

// Every row as an application's element meets it: a subrole's word wins
// over the role's, a role's word needs no role description.
TEST_F(Describe, EveryRowNamesItsElement) {
  // Runs on across both loops so that the ids stay distinct: the 32 role rows take r0 to r31, and
  // the subroles start at r32.
  std::size_t next = 0;
  std::vector<std::pair<std::string, const char*>> expected;
  for (const auto& row : kRoleRows) {
    const std::string id = "r" + std::to_string(next++);
    // The role description is a decoy. If it were preferred to the table, the result would be
    // "something else".
    scene.element(id, {{"AXRole", row.platform}, {"AXRoleDescription", "Something Else"}});
    expected.emplace_back(id, row.word);
  }
  for (const auto& row : kSubroleRows) {
    const std::string id = "r" + std::to_string(next++);
    // Here the role is the decoy: a lookup that tried the role first would answer "button" for
    // each of these elements.
    scene.element(id, {{"AXSubrole", row.platform}, {"AXRole", "AXButton"}});
    expected.emplace_back(id, row.word);
  }
  scene.load();
  for (const auto& [id, word] : expected) EXPECT_EQ(roleOf(at(id)), Text(word)) << id;
}

TEST(Vocabulary, OnlyWindowAndApplicationAreTop) {
  // Walks up the tree end at a top element. The match is exact, so "axwindow" does not count, and
  // neither does an absent role. A sheet is not top, which lets a walk go on through it to the
  // window.
  EXPECT_TRUE(isTop(std::string("AXWindow")));
  EXPECT_TRUE(isTop(std::string("AXApplication")));
  for (const Text& role : {Text("AXSheet"), Text("AXGroup"), Text("axwindow"), Text()})
    EXPECT_FALSE(isTop(role)) << role.value_or("(absent)");
}

// Absent texts leave the attribute out of the element. The reads are bare attribute names; the
// test puts the element id in front.
struct RoleCase {
  const char* what;
  Text subrole, role, description;
  Text expected;
  Reads reads;  // attributes read, in order
};

TEST_F(Describe, RoleWords) {
  // The lookup stops at the first source that yields a word: subrole, then role, then the
  // lower-cased role description. The reads prove it, since "subrole wins" never touches AXRole.
  // Cutting comes before lower-casing: 100 letters A become 79 and an ellipsis, then small
  // letters. A constant without a word is never shown raw, so AXWindow without a description gives
  // nothing.
  const RoleCase cases[] = {
      {"role", {}, "AXButton", {}, "button", {"AXSubrole", "AXRole"}},
      {"subrole wins", "AXSecureTextField", "AXTextField", {}, "password field", {"AXSubrole"}},
      {"switch", "AXSwitch", "AXCheckBox", {}, "switch", {"AXSubrole"}},
      {"search field", "AXSearchField", "AXTextField", {}, "searchbox", {"AXSubrole"}},
      {"unknown subrole leaves it to the role", "AXFancy", "AXButton", {}, "button",
       {"AXSubrole", "AXRole"}},
      {"shared word", {}, "AXOutline", {}, "list", {"AXSubrole", "AXRole"}},
      {"role matched after cleaning", {}, " AXButton\n", {}, "button", {"AXSubrole", "AXRole"}},
      {"role description lower-cased", {}, "AXSplitGroup", "Split Group", "split group",
       {"AXSubrole", "AXRole", "AXRoleDescription"}},
      {"full lower-case mapping", {}, {}, "\u0130stanbul Panel", "i\u0307stanbul panel",
       {"AXSubrole", "AXRole", "AXRoleDescription"}},
      {"final sigma", {}, {}, "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2",
       {"AXSubrole", "AXRole", "AXRoleDescription"}},
      {"long description cut, then lower-cased", {}, "AXThing", std::string(100, 'A'),
       std::string(79, 'a') + kEllipsis, {"AXSubrole", "AXRole", "AXRoleDescription"}},
      {"unknown role without description", {}, "AXSplitGroup", {}, {},
       {"AXSubrole", "AXRole", "AXRoleDescription"}},
      {"role constant never used as a word", {}, "AXWindow", {}, {},
       {"AXSubrole", "AXRole", "AXRoleDescription"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = 'e' + std::to_string(i);
    // Creates the element even if all three attributes turn out to be absent; put alone would then
    // leave no such element to look up.
    scene.element(id);
    put(scene, id, "AXSubrole", cases[i].subrole);
    put(scene, id, "AXRole", cases[i].role);
    put(scene, id, "AXRoleDescription", cases[i].description);
  }
  scene.load();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = 'e' + std::to_string(i);
    // Discards what earlier elements caused, so the reads compared below belong to this element
    // alone.
    recorded::clearCalls();
    EXPECT_EQ(roleOf(at(id)), cases[i].expected) << cases[i].what;
    Reads expected;
    for (const auto& attribute : cases[i].reads) expected.push_back(id + "." + attribute);
    EXPECT_EQ(reads(), expected) << cases[i].what;
  }
}

// ---- editable fields ----

enum class Settable { unrecorded, yes, no, fails };

// Distinguishes a settability that was never recorded from one recorded as false and from a query
// that fails. None of these three makes an ordinary text field editable.
struct EditableCase {
  const char* what;
  Text role, subrole;
  Settable value;
  bool expected;
  bool queried;  // whether AXValue's settability is asked
};

TEST_F(Describe, EditableFields) {
  // A secure subrole decides by itself, without a query and even when AXValue is reported as not
  // settable. Otherwise only text fields, text areas and combo boxes are asked, and they are
  // editable only on a clear yes. Static text stays out although its value is settable here.
  const EditableCase cases[] = {
      {"secure field, query fails", "AXTextField", "AXSecureTextField", Settable::fails, true, false},
      {"secure field, not settable", "AXTextField", "AXSecureTextField", Settable::no, true, false},
      {"secure field without a role", {}, "AXSecureTextField", Settable::unrecorded, true, false},
      {"text field settable", "AXTextField", {}, Settable::yes, true, true},
      {"text field not settable", "AXTextField", {}, Settable::no, false, true},
      {"text field, query fails", "AXTextField", {}, Settable::fails, false, true},
      {"text area settable", "AXTextArea", {}, Settable::yes, true, true},
      {"text area not settable", "AXTextArea", {}, Settable::no, false, true},
      {"combo box settable", "AXComboBox", {}, Settable::yes, true, true},
      {"combo box not settable", "AXComboBox", {}, Settable::unrecorded, false, true},
      {"search field by its role", "AXTextField", "AXSearchField", Settable::yes, true, true},
      {"static text never", "AXStaticText", {}, Settable::yes, false, false},
      {"button never", "AXButton", {}, Settable::yes, false, false},
      {"nothing readable", {}, {}, Settable::yes, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = 'e' + std::to_string(i);
    auto element = scene.element(id);
    put(scene, id, "AXRole", cases[i].role);
    put(scene, id, "AXSubrole", cases[i].subrole);
    // The case `unrecorded` matches none of these three conditions, so nothing about AXValue
    // enters the scene.
    if (cases[i].value == Settable::yes) element.settable("AXValue", true);
    if (cases[i].value == Settable::no) element.settable("AXValue", false);
    if (cases[i].value == Settable::fails) element.settableFails("AXValue", kErrorCannotComplete);
  }
  scene.load();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = 'e' + std::to_string(i);
    recorded::clearCalls();
    EXPECT_EQ(isEditable(at(id)), cases[i].expected) << cases[i].what;
    // Both attributes are read in every case, the role first, even when the subrole alone settles
    // the answer. roleOf reads them in the opposite order.
    Reads expected = {id + ".AXRole", id + ".AXSubrole"};
    if (cases[i].queried) expected.push_back(id + "?AXValue");
    EXPECT_EQ(reads(), expected) << cases[i].what;
  }
}

// ---- field labels ----

struct FieldCase {
  // The fields do not stand in order of preference. Candidates are tried as title, description,
  // title element, placeholder, help, and the value is only what they are compared with.
  const char* what;
  Text value, title, description, placeholder, help;
  Text titleElementValue, titleElementTitle;  // a title element exists when either is set
  Text expected;
};

TEST_F(Describe, FieldNames) {
  // 25 + 80 = 105 characters, more than a label may keep. As a title it is cut and ends in an
  // ellipsis, yet it must still be recognised as a repetition of the full value.
  const std::string longLabel = "Notes about the delivery " + std::string(80, 'n');
  // A candidate that repeats what was typed is skipped, whether it contains the value or lies
  // within it: "Email address" against "Email", and "Email" against "Email: me". A final ellipsis
  // character is left out of the comparison, but three full stops are not. Composed and decomposed
  // spellings count as equal, while case and accents make a difference. If no candidate survives,
  // the field has no name.
  const FieldCase cases[] = {
      {"empty field named by its placeholder", {}, {}, {}, "Search", {}, {}, {}, "Search"},
      {"blank value counts as empty", " \n ", "Title", {}, {}, {}, {}, {}, "Title"},
      {"title repeating the value skipped", "Hello", "Hello", "Greeting", {}, {}, {}, {},
       "Greeting"},
      {"title containing the value skipped", "Email", "Email address", {}, "you@example.com", {},
       {}, {}, "you@example.com"},
      {"title contained in the value skipped", "Email: me", "Email", {}, {}, "Your address", {},
       {}, "Your address"},
      {"ellipsis stem found in the value", "Search the web", {}, {}, "Search\u2026", {}, {}, {},
       {}},
      {"ellipsis stem not in the value", "hello", {}, {}, "Type a message\u2026", {}, {}, {},
       "Type a message\u2026"},
      {"case-sensitive", "email", "Email", {}, {}, {}, {}, {}, "Email"},
      {"three full stops compared whole", "Find it", {}, {}, "Find...", {}, {}, {}, "Find..."},
      {"ellipsis alone never matches", "x", "\u2026", {}, {}, {}, {}, {}, "\u2026"},
      {"precomposed label in decomposed value", "Cafe\u0301 au lait", "Caf\u00E9", "Order", {},
       {}, {}, {}, "Order"},
      {"decomposed label of precomposed value", "Caf\u00E9", "Cafe\u0301", {}, {}, {}, {}, {}, {}},
      {"e is not found inside \u00E9", "Caf\u00E9", "Cafe", {}, {}, {}, {}, {}, "Cafe"},
      {"title first", {}, "T", "D", "P", "H", "TV", {}, "T"},
      {"description before the title element", {}, {}, "D", "P", "H", "TV", {}, "D"},
      {"title element before the placeholder", {}, {}, {}, "P", "H", "TV", "TT", "TV"},
      {"title element's title when it has no value", {}, {}, {}, "P", {}, {}, "TT", "TT"},
      {"help last", {}, {}, {}, {}, "H", {}, {}, "H"},
      {"title element repeating the value skipped", "Zip", {}, {}, {}, "Postal code", "Zip", {},
       "Postal code"},
      {"every candidate rejected", "Name", "Name", "Name", "Name\u2026", "Name", "Name", {}, {}},
      {"value compared uncut", std::string(150, 'x') + " Zip", "Zip", {}, {}, {}, {}, {}, {}},
      {"cut label still matches its uncut value", longLabel, longLabel, "Remarks", {}, {}, {}, {},
       "Remarks"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const FieldCase& c = cases[i];
    const std::string id = 'f' + std::to_string(i);
    scene.element(id, {{"AXRole", "AXTextField"}}).settable("AXValue", true);
    put(scene, id, "AXValue", c.value);
    put(scene, id, "AXTitle", c.title);
    put(scene, id, "AXDescription", c.description);
    put(scene, id, "AXPlaceholderValue", c.placeholder);
    put(scene, id, "AXHelp", c.help);
    // Cases without either text get no title element at all, which differs from one that exists
    // but has nothing to say.
    if (c.titleElementValue || c.titleElementTitle) {
      const std::string title = 't' + std::to_string(i);
      // Refers to an element that is only added on the next line. The reference is by id, so the
      // order does not matter until the scene is loaded.
      scene.element(id, {{"AXTitleUIElement", ref(title)}});
      scene.element(title, {{"AXRole", "AXStaticText"}});
      // The value of the title element is preferred to its title: with "TV" and "TT" the name is
      // "TV", and "TT" is used only when the value is missing.
      put(scene, title, "AXValue", c.titleElementValue);
      put(scene, title, "AXTitle", c.titleElementTitle);
    }
  }
  scene.load();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(fieldName(at('f' + std::to_string(i))), cases[i].expected) << cases[i].what;
    // A label is only ever a candidate as read; nameOf of an editable
    // element is exactly fieldName.
    EXPECT_EQ(nameOf(at('f' + std::to_string(i)), true), cases[i].expected) << cases[i].what;
  }
}

// The title wins, yet the help text is read as well: the candidates are gathered before one is
// chosen. The element t has no value, so its title is read after the failed attempt.
TEST_F(Describe, FieldNameReadsEveryCandidateFirst) {
  scene.element("f", {{"AXRole", "AXTextField"}, {"AXValue", "typed"}, {"AXTitle", "Subject"},
                      {"AXTitleUIElement", ref("t")}, {"AXHelp", "h"}});
  scene.element("t", {{"AXRole", "AXStaticText"}, {"AXTitle", "Label"}});
  scene.load();
  EXPECT_EQ(fieldName(at("f")), "Subject");
  // The title element's value is read only once its role, subrole and
  // ancestors show that it is no password and holds none. The field's own
  // role and subrole are read once its title is about to name it: a secure
  // field that is not a text field is never named by its title.
  EXPECT_EQ(reads(), (Reads{"f.AXValue", "f.AXTitleUIElement", "t.AXRole", "t.AXSubrole", "t.AXParent",
                            "t.AXValue", "t.AXTitle", "f.AXTitle", "f.AXDescription",
                            "f.AXPlaceholderValue", "f.AXHelp", "f.AXRole", "f.AXSubrole"}));
}

// ---- names ----

struct NameCase {
  // The attributes are raw JSON because some of them are references. The editable flag is handed
  // to nameOf as given, so no settability query shows up in the reads.
  const char* what;
  Json attributes;
  bool editable;
  Text expected;
  Reads reads;
};

TEST_F(Describe, Names) {
  // Title, description and title element are tried first. After that the role decides: static text
  // and a read-only text field may be named by their value, but only once subrole and parent have
  // been read to rule out a password; others go straight to the help text. An editable field takes
  // the route of fieldName instead, so typed text never becomes its name.
  const NameCase cases[] = {
      {"title before description", {{"AXRole", "AXButton"}, {"AXTitle", "Save"}, {"AXDescription", "Disk"}},
       false, "Save", {"AXTitle"}},
      {"image by its description", {{"AXRole", "AXImage"}, {"AXDescription", "Logo"}}, false, "Logo",
       {"AXTitle", "AXDescription"}},
      {"title element's value", {{"AXRole", "AXGroup"}, {"AXTitleUIElement", ref("label")}}, false,
       "Name:", {"AXTitle", "AXDescription", "AXTitleUIElement"}},
      {"static text by its value", {{"AXRole", "AXStaticText"}, {"AXValue", "Hello"}, {"AXHelp", "h"}},
       false, "Hello", {"AXTitle", "AXDescription", "AXTitleUIElement", "AXRole", "AXSubrole", "AXParent", "AXValue"}},
      {"read-only text field by its content", {{"AXRole", "AXTextField"}, {"AXValue", "readonly"}},
       false, "readonly", {"AXTitle", "AXDescription", "AXTitleUIElement", "AXRole", "AXSubrole", "AXParent", "AXValue"}},
      {"text area by its help, never its value",
       {{"AXRole", "AXTextArea"}, {"AXValue", "v"}, {"AXHelp", "tip"}}, false, "tip",
       {"AXTitle", "AXDescription", "AXTitleUIElement", "AXRole", "AXHelp"}},
      {"button by its help, never its value",
       {{"AXRole", "AXButton"}, {"AXValue", "v"}, {"AXHelp", "tip"}}, false, "tip",
       {"AXTitle", "AXDescription", "AXTitleUIElement", "AXRole", "AXHelp"}},
      {"static text without value by its help", {{"AXRole", "AXStaticText"}, {"AXHelp", "tip"}},
       false, "tip", {"AXTitle", "AXDescription", "AXTitleUIElement", "AXRole", "AXSubrole", "AXParent", "AXValue", "AXHelp"}},
      {"editable field never by its content",
       {{"AXRole", "AXTextField"}, {"AXValue", "typed"}, {"AXHelp", "typed"}}, true, {},
       {"AXValue", "AXTitleUIElement", "AXTitle", "AXDescription", "AXPlaceholderValue", "AXHelp"}},
      {"editable field with a rejected title has no name",
       {{"AXRole", "AXTextField"}, {"AXValue", "abc"}, {"AXTitle", "abc"}}, true, {},
       {"AXValue", "AXTitleUIElement", "AXTitle", "AXDescription", "AXPlaceholderValue", "AXHelp"}},
      {"nothing readable", Json::object(), false, {},
       {"AXTitle", "AXDescription", "AXTitleUIElement", "AXRole", "AXHelp"}},
  };
  // Has a title of its own, "Other", which must lose to its value "Name:".
  scene.element("label", {{"AXRole", "AXStaticText"}, {"AXValue", "Name:"}, {"AXTitle", "Other"}});
  for (std::size_t i = 0; i < std::size(cases); ++i)
    scene.raw()["elements"]['n' + std::to_string(i)]["attributes"] = cases[i].attributes;
  scene.load();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = 'n' + std::to_string(i);
    recorded::clearCalls();
    EXPECT_EQ(nameOf(at(id), cases[i].editable), cases[i].expected) << cases[i].what;
    Reads expected;
    for (const auto& attribute : cases[i].reads) expected.push_back(id + "." + attribute);
    // This case also reads from the label element, which the table cannot express because its
    // reads belong to the element under test. The case is found by its text, so renaming it means
    // changing this line too.
    if (std::string(cases[i].what) == "title element's value")
      expected.insert(expected.end(), {"label.AXRole", "label.AXSubrole", "label.AXParent", "label.AXValue"});
    EXPECT_EQ(reads(), expected) << cases[i].what;
  }
}

// ---- context ----

struct Ancestor {
  // The order of the members matters to the table below, which fills them by position: {"AXTable",
  // {}, "Results"} has no title but a description. The defaults let a case stop after the role.
  Text role = {}, title = {}, description = {}, subrole = {};
};

struct ContextCase {
  const char* what;
  std::vector<Ancestor> ancestors;  // parent first
  Text expected;
};

// Untitled groups serve as distance. They have a context role but no label, so the walk passes
// them while each still counts towards its bound.
std::vector<Ancestor> groups(int count) { return std::vector<Ancestor>(count, {"AXGroup"}); }

// The left list holds the ancestors nearer to the element, so groups(11) + {list} puts the list in
// twelfth place.
std::vector<Ancestor> operator+(std::vector<Ancestor> lower, const std::vector<Ancestor>& upper) {
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

TEST_F(Describe, Context) {
  const std::string longTitle(100, 't');
  // The nearest ancestor with both a context role and a label wins, and its title is preferred to
  // its description. A window or application ends the walk, so the list "Beyond" must never
  // appear. Twelve ancestors are examined: after 11 groups the list is still found, after 12 it is
  // not. Quotation marks inside a label are kept as they are.
  const ContextCase cases[] = {
      {"parent is the window", {{"AXWindow", "Notes"}, {"AXList", "Beyond"}}, {}},
      {"no parent", {}, {}},
      {"untitled group inside a titled list", {{"AXGroup"}, {"AXList", "Files"}}, "list \"Files\""},
      {"labelled non-context roles passed over",
       {{"AXScrollArea", "Scroll"}, {"AXButton", "Press"}, {"AXToolbar", "Formatting"}},
       "toolbar \"Formatting\""},
      {"description as label", {{"AXTable", {}, "Results"}}, "table \"Results\""},
      {"title before description", {{"AXTable", "Title", "Results"}}, "table \"Title\""},
      {"web area", {{"AXWebArea", "Example Domain"}}, "page \"Example Domain\""},
      {"subrole word", {{"AXGroup", "Site", {}, "AXLandmarkNavigation"}},
       "navigation \"Site\""},
      {"long label cut", {{"AXGroup", longTitle}},
       "group \"" + std::string(79, 't') + kEllipsis + "\""},
      {"quotation marks kept", {{"AXToolbar", "Say \"hi\""}}, "toolbar \"Say \"hi\"\""},
      {"unreadable role passed over", {{{}, "Odd"}, {"AXSheet", "Save"}}, "dialog \"Save\""},
      {"window above ends the walk", {{"AXGroup"}, {"AXWindow", "W"}, {"AXList", "Beyond"}}, {}},
      {"application ends the walk", {{"AXApplication", "Scribe"}, {"AXList", "Beyond"}}, {}},
      {"12th ancestor examined", groups(11) + std::vector<Ancestor>{{"AXList", "Far"}},
       "list \"Far\""},
      {"13th ancestor never examined", groups(12) + std::vector<Ancestor>{{"AXList", "Far"}}, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The element itself would qualify: the walk must look at ancestors only.
    std::vector<std::string> ids = {'c' + std::to_string(i)};
    scene.element(ids[0], {{"AXRole", "AXList"}, {"AXTitle", "Self"}});
    for (std::size_t level = 0; level < cases[i].ancestors.size(); ++level) {
      const Ancestor& a = cases[i].ancestors[level];
      // Gives ids such as c3a0 for the parent in case 3 and c3a1 for the one above it, so all
      // cases can live in one scene.
      const std::string id = ids[0] + "a" + std::to_string(level);
      scene.element(id);
      put(scene, id, "AXRole", a.role);
      put(scene, id, "AXTitle", a.title);
      put(scene, id, "AXDescription", a.description);
      put(scene, id, "AXSubrole", a.subrole);
      ids.push_back(id);
    }
    // Links each id to the next through AXParent. A chain of one, as in "no parent", leaves the
    // element without any.
    scene.chain(ids);
  }
  scene.load();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(contextOf(at('c' + std::to_string(i))), cases[i].expected) << cases[i].what;
}

// The untitled group costs a role, a title and a description before the walk moves on. At the list
// the label comes from the description, and only then is the word looked up, which reads the
// subrole and the role a second time. The parent of the list is never asked for.
TEST_F(Describe, ContextReadOrder) {
  scene.element("e", {{"AXRole", "AXButton"}});
  scene.element("g", {{"AXRole", "AXGroup"}});
  scene.element("l", {{"AXRole", "AXList"}, {"AXDescription", "Files"}});
  scene.chain({"e", "g", "l"});
  scene.load();
  EXPECT_EQ(contextOf(at("e")), "list \"Files\"");
  EXPECT_EQ(reads(), (Reads{"e.AXParent", "g.AXRole", "g.AXTitle", "g.AXDescription", "g.AXParent",
                            "l.AXRole", "l.AXTitle", "l.AXDescription", "l.AXSubrole", "l.AXRole"}));
}

// ---- whole descriptions ----

Description expect(std::initializer_list<std::pair<std::string, std::string>> keys) {
  return Description(keys);
}

// Supplies what every full description needs: application 100 named "Scribe" and a titled window.
// A test that replaces the scene has to call SetUp again to get both back.
class Whole : public Describe {
 protected:
  void SetUp() override {
    scene.app(100, "Scribe");
    scene.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", "Notes \u2014 Draft"}});
  }
  // An element in the window "win", owned by pid 100.
  void inWindow(const std::string& id, std::initializer_list<std::pair<std::string, Json>> values) {
    // Sets the owner and the AXWindow reference, but no parent: AXWindow yields the window title,
    // whereas the walks climb through AXParent, which each test states itself.
    scene.element(id, values).pid(100);
    scene.element(id, {{"AXWindow", ref("win")}});
  }
};

// The hit element is the text inside the field, but name and role come from the field. Its value
// "Hello" is passed over, as a field is named by a label and here that is the placeholder. The
// window is still looked up from the hit element.
TEST_F(Whole, TextInsideAnEditableFieldNamesTheField) {
  inWindow("text", {{"AXRole", "AXStaticText"}, {"AXValue", "Hello"}, {"AXParent", ref("field")}});
  inWindow("field", {{"AXRole", "AXTextField"}, {"AXValue", "Hello"}, {"AXPlaceholderValue", "Subject"},
                     {"AXParent", ref("win")}});
  // Without this the field would count as read-only, and the text itself would name the target
  // "Hello".
  scene.element("field").settable("AXValue", true);
  EXPECT_EQ(describeLoaded("text"), expect({{"app", "Scribe"},
                                            {"window", "Notes \u2014 Draft"},
                                            {"name", "Subject"},
                                            {"role", "textbox"}}));
  // The whole conversation with the application, in order.
  EXPECT_EQ(reads(), (Reads{
                         // editable walk: the text, then the field
                         "text.AXRole", "text.AXRole", "text.AXSubrole", "text.AXParent",
                         "field.AXRole", "field.AXRole", "field.AXSubrole", "field?AXValue",
                         // name walk from the field
                         "field.AXRole", "field.AXRole", "field.AXSubrole", "field?AXValue",
                         "field.AXValue", "field.AXTitleUIElement", "field.AXTitle",
                         "field.AXDescription", "field.AXPlaceholderValue", "field.AXHelp",
                         // app, window of the hit element, role and context of the field
                         "app(100)", "text.AXWindow", "win.AXTitle", "field.AXSubrole",
                         "field.AXRole", "field.AXParent", "win.AXRole"}));
}

// The image has neither title nor description, so the name walk climbs to the button. Role and
// context follow the element that gave the name: the role is "button", not "image", and the search
// for context starts above the button.
TEST_F(Whole, UnnamedImageInsideATitledButton) {
  inWindow("image", {{"AXRole", "AXImage"}, {"AXParent", ref("button")}});
  inWindow("button", {{"AXRole", "AXButton"}, {"AXTitle", "Bold"}, {"AXParent", ref("toolbar")}});
  inWindow("toolbar", {{"AXRole", "AXToolbar"}, {"AXTitle", "Formatting"}, {"AXParent", ref("win")}});
  EXPECT_EQ(describeLoaded("image"), expect({{"app", "Scribe"},
                                             {"window", "Notes \u2014 Draft"},
                                             {"name", "Bold"},
                                             {"role", "button"},
                                             {"context", "toolbar \"Formatting\""}}));
}

// An editable field without a label does not fall back on its content. The walk goes on to the
// group, which then supplies name and role, and the sheet above it becomes the context. The
// address typed into the field appears nowhere.
TEST_F(Whole, UnlabelledFieldHandsTheNameToAnAncestor) {
  inWindow("field", {{"AXRole", "AXTextField"}, {"AXValue", "1 Main Street"},
                     {"AXParent", ref("group")}});
  scene.element("field").settable("AXValue", true);
  inWindow("group", {{"AXRole", "AXGroup"}, {"AXTitle", "Shipping"}, {"AXParent", ref("sheet")}});
  inWindow("sheet", {{"AXRole", "AXSheet"}, {"AXTitle", "Checkout"}, {"AXParent", ref("win")}});
  EXPECT_EQ(describeLoaded("field"), expect({{"app", "Scribe"},
                                             {"window", "Notes \u2014 Draft"},
                                             {"name", "Shipping"},
                                             {"role", "group"},
                                             {"context", "dialog \"Checkout\""}}));
}

TEST_F(Whole, TopElementsStopBothWalks) {
  inWindow("group", {{"AXRole", "AXGroup"}, {"AXParent", ref("win")}});
  // The window names itself as its own AXWindow, so the window key is present even when the window
  // is what was hit. The application element has no such reference and gets the app key alone.
  scene.element("win", {{"AXParent", ref("app:100")}, {"AXWindow", ref("win")}});
  scene.element("app:100", {{"AXRole", "AXApplication"}, {"AXTitle", "Scribe"}});
  scene.load();
  const auto windowOnly = expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}});
  EXPECT_EQ(describe(at("group"), 100), windowOnly);  // the name walk meets the window
  // The title of the window must show up under "window" only: a top element is never used as a
  // name.
  EXPECT_EQ(describe(at("win"), 100), windowOnly);
  EXPECT_EQ(describe(at("app:100"), 100), expect({{"app", "Scribe"}}));
}

// The key is left out when the reference is missing, when the title is blank after cleaning, and
// when AXWindow holds a number instead of an element. None of these affects the other keys.
TEST_F(Whole, WindowKeyNeedsATitledWindow) {
  scene.element("bare", {{"AXRole", "AXButton"}, {"AXTitle", "OK"}});
  scene.element("untitled", {{"AXRole", "AXButton"}, {"AXTitle", "OK"}, {"AXWindow", ref("w2")}});
  scene.element("w2", {{"AXRole", "AXWindow"}, {"AXTitle", "  "}});
  scene.element("listed", {{"AXRole", "AXButton"}, {"AXTitle", "OK"}, {"AXWindow", number(1)}});
  scene.element("long", {{"AXRole", "AXButton"}, {"AXTitle", "OK"}, {"AXWindow", ref("w3")}});
  // 130 letters become 119 plus the ellipsis, so a window title may have 120 characters where a
  // name may have 80.
  scene.element("w3", {{"AXRole", "AXWindow"}, {"AXTitle", std::string(130, 'w')}});
  scene.load();
  const auto noWindow = expect({{"app", "Scribe"}, {"name", "OK"}, {"role", "button"}});
  for (const char* id : {"bare", "untitled", "listed"}) EXPECT_EQ(describe(at(id), 100), noWindow) << id;
  EXPECT_EQ(describe(at("long"), 100),
            expect({{"app", "Scribe"}, {"window", std::string(119, 'w') + kEllipsis}, {"name", "OK"},
                    {"role", "button"}}));
}

// AXSplitGroup is not in the role table and there is no role description, so the role key is
// missing altogether. The name does not depend on having a role word.
TEST_F(Whole, NamedElementWithoutARoleWord) {
  inWindow("split", {{"AXRole", "AXSplitGroup"}, {"AXTitle", "Panes"}});
  EXPECT_EQ(describeLoaded("split"),
            expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}, {"name", "Panes"}}));
}

// The app key is present in every description: if there is no running application, no localized
// name or only a blank one, it falls back to "App". Otherwise the name is cleaned and cut at 120
// characters, like a window title.
TEST(Application, NameFromTheRunningApplication) {
  const struct {
    const char* what;
    // False leaves pid 100 without any running application, whereas true with an absent name gives
    // an application that has no localized name.
    bool registered;
    Text name;
    std::string expected;
  } cases[] = {
      {"plain", true, "Scribe", "Scribe"},
      {"cleaned", true, "  Scribe \n Pro ", "Scribe Pro"},
      {"no running application", false, {}, "App"},
      {"no localized name", true, {}, "App"},
      {"blank name", true, " \t\u00A0", "App"},
      {"cut at 120", true, std::string(130, 'a'), std::string(119, 'a') + kEllipsis},
      {"120 kept whole", true, std::string(120, 'a'), std::string(120, 'a')},
  };
  for (const auto& c : cases) {
    // Each case needs a scene of its own because all of them describe the same pid.
    Scene scene;
    if (c.registered) scene.app(100, c.name);
    // An untitled group without parent or window adds no name, role or context, so the description
    // consists of the app key alone.
    scene.element("e", {{"AXRole", "AXGroup"}});
    scene.load();
    EXPECT_EQ(describe(recorded::elementWithId("e"), 100), expect({{"app", c.expected}})) << c.what;
    // This test does not use the Describe fixture, whose TearDown would make the check.
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
}

// ---- walk bounds ----

// A chain l0 (hit) -> l1 -> ... of untitled groups inside the window.
class Walks : public Whole {
 protected:
  // Gives l0 up to l(count - 1), where each is the parent of the one before. The groups are
  // untitled, so a walk finds nothing until a test changes one of them.
  std::vector<std::string> levels(int count) {
    std::vector<std::string> ids = scene.chain("l", count);
    for (const auto& id : ids) inWindow(id, {{"AXRole", "AXGroup"}});
    // The last level would otherwise have no parent. Now a walk that overran its bound would end
    // at the window.
    scene.element(ids.back(), {{"AXParent", ref("win")}});
    return ids;
  }
  // Turns an existing level into an editable field by replacing its role. The parent link stays,
  // so the chain is not broken.
  void field(const std::string& id) {
    scene.element(id, {{"AXRole", "AXTextField"}, {"AXPlaceholderValue", "Field"}})
        .settable("AXValue", true);
  }
};

// The count includes the hit element: l5 is the sixth element and the last one examined, so a
// field at l6 goes unnoticed.
TEST_F(Walks, EditableFieldFoundUpToTheSixthElement) {
  for (const int fieldLevel : {1, 5, 6}) {
    // Starts from nothing for every round, or the field of the round before would still be in the
    // chain. SetUp then restores the application and the window.
    scene = Scene();
    SetUp();
    const auto ids = levels(9);
    // Gives the hit element a value of its own, which tells the two outcomes apart: "Field" if the
    // field above was found, "inner" if not.
    scene.element("l0", {{"AXRole", "AXStaticText"}, {"AXValue", "inner"}});
    field(ids[static_cast<std::size_t>(fieldLevel)]);
    const Description found = describeLoaded("l0");
    if (fieldLevel < editableLevels)
      EXPECT_EQ(found, expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}, {"name", "Field"},
                               {"role", "textbox"}})) << fieldLevel;
    else  // not found: the name walk starts at the text itself
      EXPECT_EQ(found, expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}, {"name", "inner"},
                               {"role", "text"}})) << fieldLevel;
  }
}

// The inner window stops the search before it reaches the field beyond, and the name walk stops
// there too. The window key comes from the AXWindow of the hit element, so it is the title of
// "win" and not "Inner".
TEST_F(Walks, WindowBetweenEndsTheEditableWalk) {
  inWindow("hit", {{"AXRole", "AXGroup"}, {"AXParent", ref("inner")}});
  scene.element("inner", {{"AXRole", "AXWindow"}, {"AXTitle", "Inner"}, {"AXParent", ref("field")}});
  scene.element("field", {{"AXRole", "AXTextField"}, {"AXPlaceholderValue", "Field"}})
      .settable("AXValue", true);
  EXPECT_EQ(describeLoaded("hit"), expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}}));
}

// The start element does not count towards the bound: five ancestors above it are examined, the
// sixth is not. With the start at l1, a title at l6 is found and one at l7 is not. Had the count
// begun at the hit element l0, l6 would already be out of reach.
TEST_F(Walks, NameFoundUpToTheFifthAncestorOfTheStart) {
  // Starting at the hit element, and starting at an unlabelled field one
  // level up: the bound counts from the start element.
  for (const int start : {0, 1}) {
    for (const int above : {5, 6}) {
      scene = Scene();
      SetUp();
      // Nine levels beyond the start leave the title inside the chain even in the widest case, l7
      // of ten, so a miss is due to the bound and not to the end of the chain.
      const auto ids = levels(start + 9);
      if (start == 1) {
        field(ids[1]);
        // Takes away the label that field() has just set. The element remains editable, so the
        // name walk starts there but has to look further up.
        scene.element(ids[1], {{"AXPlaceholderValue", nullptr}});  // no label
      }
      scene.element(ids[static_cast<std::size_t>(start + above)], {{"AXTitle", "Named"}});
      const Description found = describeLoaded("l0");
      if (above <= nameLevels)
        EXPECT_EQ(found, expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}, {"name", "Named"},
                                 {"role", "group"}})) << start << " " << above;
      else
        EXPECT_EQ(found, expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}}))
            << start << " " << above;
    }
  }
}

// ---- passwords ----

TEST_F(Whole, PasswordNeverInADescription) {
  const std::string password = "hunter2";
  // Each of these holds the password as its value and differs from the others only in its parent
  // and in what is added afterwards.
  auto secure = [&](const std::string& id, const std::string& parent) {
    inWindow(id, {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", password},
                  {"AXParent", ref(parent)}});
  };
  // A labelled field, an unlabelled one in a named group, one whose every
  // label repeats the value, one that reports its value not settable, and
  // text shown inside fields at several depths.
  inWindow("login", {{"AXRole", "AXGroup"}, {"AXTitle", "Login"}, {"AXParent", ref("win")}});
  secure("labelled", "login");
  scene.element("labelled", {{"AXTitle", "Password"}});
  secure("unlabelled", "login");
  secure("echo", "login");
  // Every label repeats the value, one with an ellipsis added, so all have to be rejected; the
  // name must come from elsewhere.
  scene.element("echo", {{"AXTitle", password}, {"AXDescription", password},
                         {"AXPlaceholderValue", password + "\u2026"}, {"AXHelp", password}});
  secure("readonly", "login");
  // The secure subrole has to outweigh this answer, since treating the element as a read-only text
  // field would name it by its content.
  scene.element("readonly").settable("AXValue", false);
  secure("orphan", "nowhere");
  // Removes the parent given a line earlier, so the field has neither a label nor an ancestor that
  // could name it.
  scene.element("orphan", {{"AXParent", nullptr}});
  // Static text is normally named by its value. Here the field around it is found first, so that
  // value is not used.
  inWindow("dots", {{"AXRole", "AXStaticText"}, {"AXValue", password}, {"AXParent", ref("unlabelled")}});
  // Counting from this text, the secure field is the sixth element, after d1 to d4, and so the
  // last one that the editable walk reaches.
  inWindow("deep", {{"AXRole", "AXStaticText"}, {"AXValue", password}, {"AXParent", ref("d1")}});
  inWindow("d1", {{"AXRole", "AXGroup"}, {"AXParent", ref("d2")}});
  inWindow("d2", {{"AXRole", "AXGroup"}, {"AXParent", ref("d3")}});
  inWindow("d3", {{"AXRole", "AXGroup"}, {"AXParent", ref("d4")}});
  inWindow("d4", {{"AXRole", "AXGroup"}, {"AXParent", ref("readonly")}});
  scene.load();
  for (const char* id : {"labelled", "unlabelled", "echo", "readonly", "orphan", "dots", "deep"}) {
    const auto found = describe(at(id), 100);
    // Fatal, because the loop below dereferences the description.
    ASSERT_TRUE(found);
    // Searches every key for the password as a substring, so it would also be caught inside a
    // longer name, window title or context.
    for (const auto& [key, text] : *found)
      EXPECT_EQ(text.find(password), std::string::npos) << id << " " << key << ": " << text;
    EXPECT_EQ(recorded::liveReferences(), 0) << id;
  }
  // Shows that the checks above do not pass merely because descriptions are empty: a proper label
  // still names a password field.
  EXPECT_EQ(describe(at("labelled"), 100),
            expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}, {"name", "Password"},
                    {"role", "password field"}, {"context", "group \"Login\""}}));
  // The text leads to the unlabelled field, which hands the name on to the group "Login". There is
  // no context because only the window lies above the group.
  EXPECT_EQ(describe(at("dots"), 100),
            expect({{"app", "Scribe"}, {"window", "Notes \u2014 Draft"}, {"name", "Login"},
                    {"role", "group"}}));
}

}  // namespace
}  // namespace hitname
