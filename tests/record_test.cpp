// The recorder over the boundary (src/record), run on recorded desktops:
// a recording made at the points of some requests answers those requests
// exactly as the desktop it was made from does, whatever own pid or skip
// list they carry, and holds no value the helper would never show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "access/platform.h"
#include "describe/describe.h"
#include "pages/pages.h"
#include "recorded.h"
#include "record/arguments.h"
#include "record/record.h"
#include "service/protocol.h"
#include "service/service.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::error;
using testing::ref;
using testing::Scene;

std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<Request> requestsOf(const std::string& text) {
  std::vector<Request> requests;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (auto request = parseRequest(line)) requests.push_back(std::move(*request));
  return requests;
}

std::vector<record::Point> pointsOf(const std::vector<Request>& requests) {
  std::vector<record::Point> points;
  std::set<std::pair<double, double>> seen;
  for (const Request& request : requests)
    if (seen.insert({request.x, request.y}).second) points.push_back({request.x, request.y});
  return points;
}

// The reply lines of the loaded desktop, each request as the service's
// loop answers it, then the sweep of the end of input.
std::vector<std::string> answer(const std::vector<Request>& requests) {
  resetPages();
  std::vector<std::string> replies;
  for (const Request& request : requests) {
    const std::optional<Description> target = targetOf(request);
    std::string reply;
    appendReply(reply, request.id, target);
    replies.push_back(std::move(reply));
    EXPECT_EQ(recorded::liveReferences(), 0) << reply;
  }
  turnOffPages();
  return replies;
}

void load(const std::string& json, const std::string& base = "") {
  std::string problem;
  ASSERT_TRUE(recorded::loadText(json, base, problem)) << problem;
}

record::Recording recordLoaded(const std::vector<Request>& requests, bool withPages) {
  resetPages();
  record::Recording recording = record::recordDesktop(pointsOf(requests), withPages);
  resetPages();
  EXPECT_EQ(recorded::liveReferences(), 0);
  return recording;
}

// Replies of the desktop, then of a recording of it made with --pages,
// loaded in its place.
struct RoundTrip {
  std::vector<std::string> live, replayed;
  std::string recording;
};

RoundTrip roundTrip(const std::string& json, const std::string& base, const std::vector<Request>& requests) {
  RoundTrip trip;
  load(json, base);
  trip.live = answer(requests);
  load(json, base);
  const record::Recording recording = recordLoaded(requests, true);
  trip.recording = recording.desktop.dump();
  std::string problem;
  EXPECT_TRUE(recorded::loadJson(recording.desktop, "", problem)) << problem;
  trip.replayed = answer(requests);
  return trip;
}

const std::string kSource = HITNAME_SOURCE_DIR;

// The example desktop: the window server's menu bar, an invisible overlay,
// the parent's own window, a secure field, skip lists, and a Chromium-like
// application whose web content appears one query after the switch-on.
TEST(Recorder, ExampleDesktopReplaysAsItWasRecorded) {
  const auto requests = requestsOf(readAll(kSource + "/examples/requests.txt"));
  const auto trip = roundTrip(readAll(kSource + "/examples/desktop.json"), kSource + "/examples", requests);
  ASSERT_EQ(trip.live.size(), 14u);
  EXPECT_EQ(trip.replayed, trip.live);
  EXPECT_EQ(trip.recording.find("correct horse"), std::string::npos);
  // Nor is the typed text of a plain field: a label that repeats it is
  // passed over in a replay as it was live all the same.
  EXPECT_EQ(trip.recording.find("Quarterly review"), std::string::npos);
}

// The macOS fake's desktop: a hung application, an application that
// refuses batched reads, web content behind a switch. Real time, so that a
// hang is told from a quick failure as on a real desktop.
TEST(Recorder, HungApplicationIsRecordedAsHungAndRefusalsAsRefusals) {
  recorded::setRealTime(true);
  const auto requests = requestsOf(readAll(kSource + "/tests/macos/requests.txt"));
  const auto trip =
      roundTrip(readAll(kSource + "/tests/macos/desktop.json"), kSource + "/tests/macos", requests);
  recorded::setRealTime(false);
  EXPECT_EQ(trip.replayed, trip.live);
  EXPECT_EQ(trip.recording.find("hunter2-NEVER-RECORDED"), std::string::npos);
  const auto desktop = nlohmann::json::parse(trip.recording);
  EXPECT_EQ(desktop["elements"]["app:733"]["hang"], true) << desktop["elements"]["app:733"];
  EXPECT_EQ(desktop["apps"]["944"]["refusesBatchedReads"], true) << desktop["apps"];
  EXPECT_FALSE(desktop["apps"]["501"].contains("refusesBatchedReads")) << desktop["apps"];
}

// A sign-in window ("win") of the application "Vault" (pid 100), for
// scenes of secure fields; `in` adds an element of it below `parent`.
struct Vault {
  Scene s;
  Vault() {
    s.app(100, "Vault");
    s.window(1, 100, {0, 0, 800, 600}, "Vault");
    s.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", "Sign in"}, {"AXParent", ref("app:100")}});
  }
  void in(const std::string& id, const std::string& parent, testing::Attributes values) {
    s.element(id, values).pid(100);
    s.element(id, {{"AXParent", ref(parent)}, {"AXWindow", ref("win")}});
  }
};

// Every way a value can be one the helper never shows, beside plain
// values that must be kept. Each secret is a different text, so that a
// leak names its way in.
TEST(Recorder, KeepsOutEveryValueTheHelperWouldNeverShow) {
  Vault vault;
  Scene& s = vault.s;
  vault.in("form", "win", {{"AXRole", "AXGroup"}, {"AXTitle", "Login"}});
  // A secure field, labelled by a static text.
  vault.in("pw-label", "form", {{"AXRole", "AXStaticText"}, {"AXValue", "Password"}});
  vault.in("pw", "form", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "secret-field"},
                    {"AXTitleUIElement", ref("pw-label")}});
  // Text shown three levels inside another secure field.
  vault.in("pin", "form", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "secret-pin"}});
  vault.in("pin-g1", "pin", {{"AXRole", "AXGroup"}});
  vault.in("pin-g2", "pin-g1", {{"AXRole", "AXGroup"}});
  vault.in("pin-text", "pin-g2", {{"AXRole", "AXStaticText"}, {"AXValue", "secret-inside"}});
  // A button whose title element is text inside the secure field.
  vault.in("pw-text", "pw", {{"AXRole", "AXStaticText"}, {"AXValue", "secret-title-element"}});
  vault.in("show", "form", {{"AXRole", "AXButton"}, {"AXTitleUIElement", ref("pw-text")}});
  // An element whose role and subrole cannot be read, and text below one.
  vault.in("odd", "form", {{"AXRole", error(kErrorCannotComplete)}, {"AXValue", "secret-unreadable"}});
  vault.in("odd-text", "odd", {{"AXRole", "AXStaticText"}, {"AXValue", "secret-below-unreadable"}});
  // Plain values: a field's label that repeats its typed text (passed
  // over, and the typed text is not written) and a static text.
  vault.in("mail-label", "form", {{"AXRole", "AXStaticText"}, {"AXValue", "ann@example.org"}});
  vault.in("mail", "form", {{"AXRole", "AXTextField"}, {"AXValue", "ann@example.org"}, {"AXPlaceholderValue", "Email"},
                      {"AXTitleUIElement", ref("mail-label")}});
  s.element("mail").settable("AXValue", true);
  vault.in("note", "form", {{"AXRole", "AXStaticText"}, {"AXValue", "Forgot it?"}});
  const std::vector<std::string> hits = {"pw", "pin-text", "show", "odd", "odd-text", "mail", "note", "pw-label"};
  std::string lines;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    s.hit("app:100", {10.0 * static_cast<double>(i), 0, 10, 10}, hits[i]);
    lines += std::to_string(i + 1) + " " + std::to_string(10 * i + 5) + " 5 0\n";
  }
  const auto requests = requestsOf(lines);
  const auto trip = roundTrip(s.json(), "", requests);
  EXPECT_EQ(trip.replayed, trip.live);
  EXPECT_EQ(trip.recording.find("secret"), std::string::npos) << trip.recording;
  for (const char* kept : {"ann@example.org", "Forgot it?", "Password"})
    EXPECT_NE(trip.recording.find(kept), std::string::npos) << kept;
  // The names the replies give, as a check that the scene means something.
  EXPECT_NE(trip.live[0].find(R"("name":"Password","role":"password field")"), std::string::npos) << trip.live[0];
  EXPECT_NE(trip.live[5].find(R"("name":"Email","role":"textbox")"), std::string::npos) << trip.live[5];
}

// Text whose walk up to the window is cut short because its application
// stopped answering on the way (slow ancestors use up its time budget) may
// lie inside a secure field nobody could see: it is kept out too.
TEST(Recorder, KeepsOutTextWhoseWalkUpWasCutShort) {
  for (const std::int64_t delay : {100'000, 200'000, 300'000, 400'000, 450'000, 490'000}) {
    Vault vault;
    Scene& s = vault.s;
    // One read per attribute: a walk up may then meet an element whose
    // role reads while the link to its parent no longer does.
    s.raw()["apps"]["100"]["refusesBatchedReads"] = true;
    vault.in("pin", "win", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "secret-pin"}});
    std::string parent = "pin";
    for (int level = 0; level < 6; ++level) {
      const std::string id = "g" + std::to_string(level);
      vault.in(id, parent, {{"AXRole", "AXGroup"}});
      s.element(id).delay(delay);
      parent = id;
    }
    vault.in("text", parent, {{"AXRole", "AXStaticText"}, {"AXValue", "secret-deep"}, {"AXTitle", "secret-title"}});
    s.hit("app:100", {0, 0, 10, 10}, "text");
    load(s.json());
    const record::Recording recording = recordLoaded(requestsOf("1 5 5 0\n"), false);
    const std::string text = recording.desktop.dump();
    EXPECT_EQ(text.find("secret"), std::string::npos) << delay << " " << text;
  }
}

// Texts the helper compares with a secure field's value: a label element
// that repeats it, a title (on Linux, the text) of a label inside a secure
// field, a container named by the password above an unlabelled field, and
// the title of an editable combo box whose editor is a password field (Qt
// names it by the password, and the editor gives no text to compare with).
// None is in the recording, and the replay passes each over as live.
TEST(Recorder, WithholdsTextsThatRepeatASecureValue) {
  Vault vault;
  Scene& s = vault.s;
  vault.in("form", "win", {{"AXRole", "AXGroup"}, {"AXTitle", "Login"}});
  vault.in("a-label", "form", {{"AXRole", "AXStaticText"}, {"AXValue", "  s3cret-A "}});
  vault.in("a", "form", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "s3cret-A"},
                   {"AXTitleUIElement", ref("a-label")}, {"AXPlaceholderValue", "Passphrase"}});
  vault.in("b", "form", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "s3cret-B"}});
  vault.in("b-text", "b", {{"AXRole", "AXStaticText"}, {"AXTitle", "s3cret-B"}, {"AXDescription", "s3cret-B too"}});
  vault.in("reveal", "form", {{"AXRole", "AXButton"}, {"AXTitleUIElement", ref("b-text")}});
  vault.in("box", "form", {{"AXRole", "AXGroup"}, {"AXTitle", "s3cret-C"}});
  vault.in("c", "box", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "s3cret-C"}});
  vault.in("d-label", "form", {{"AXRole", "AXStaticText"}, {"AXValue", "Master"}});
  vault.in("d", "form", {{"AXRole", "AXComboBox"}, {"AXSubrole", "AXSecureTextField"}, {"AXTitle", "s3cret-D"},
                   {"AXTitleUIElement", ref("d-label")}});
  vault.in("d-editor", "d", {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}});
  const std::vector<std::string> hits = {"a", "reveal", "c", "d-editor"};
  std::string lines;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    s.hit("app:100", {10.0 * static_cast<double>(i), 0, 10, 10}, hits[i]);
    lines += std::to_string(i + 1) + " " + std::to_string(10 * i + 5) + " 5 0\n";
  }
  const auto trip = roundTrip(s.json(), "", requestsOf(lines));
  EXPECT_EQ(trip.replayed, trip.live);
  EXPECT_EQ(trip.recording.find("s3cret"), std::string::npos) << trip.recording;
  for (const std::string& reply : trip.live) EXPECT_EQ(reply.find("s3cret"), std::string::npos) << reply;
  EXPECT_NE(trip.live[0].find(R"("name":"Passphrase","role":"password field")"), std::string::npos) << trip.live[0];
  EXPECT_NE(trip.live[1].find(R"("name":"Login","role":"group")"), std::string::npos) << trip.live[1];
  EXPECT_NE(trip.live[2].find(R"("name":"Login","role":"group")"), std::string::npos) << trip.live[2];
  EXPECT_NE(trip.live[3].find(R"("name":"Master","role":"password field")"), std::string::npos) << trip.live[3];
  // The field's value and the group's title are there, as withheld.
  const auto desktop = nlohmann::json::parse(trip.recording);
  const nlohmann::json withheld = {{"withheld", true}};
  std::set<std::string> shapes;
  for (const auto& [id, entry] : desktop["elements"].items()) {
    const nlohmann::json attributes = entry.value("attributes", nlohmann::json::object());
    if (attributes.value("AXPlaceholderValue", "") == "Passphrase" && attributes["AXValue"] == withheld)
      shapes.insert("field value");
    if (attributes.value("AXRole", "") == "AXGroup" && attributes.contains("AXTitle") &&
        attributes["AXTitle"] == withheld)
      shapes.insert("group title");
  }
  EXPECT_EQ(shapes, (std::set<std::string>{"field value", "group title"})) << trip.recording;
}

// The content of an editable field is never written, only what the helper
// compares with it: a title that is the content (Qt names an editable
// combo box by its text), a short content that a label and a help text
// contain, and a label element that repeats it, which is itself named as
// live when asked at its own point. A blank content stays blank; the
// value of a text field that cannot be edited names it and is kept.
TEST(Recorder, WritesOfAFieldsContentOnlyWhatTheHelperComparesWithIt) {
  Vault vault;
  Scene& s = vault.s;
  vault.in("form", "win", {{"AXRole", "AXGroup"}, {"AXTitle", "Profile"}});
  vault.in("combo-label", "form", {{"AXRole", "AXStaticText"}, {"AXValue", "Country"}});
  vault.in("combo", "form", {{"AXRole", "AXComboBox"}, {"AXTitle", "typed-1"}, {"AXValue", "typed-1"},
                       {"AXTitleUIElement", ref("combo-label")}});
  vault.in("short-label", "form", {{"AXRole", "AXStaticText"}, {"AXValue", "Name"}});
  vault.in("short", "form", {{"AXRole", "AXTextField"}, {"AXValue", "N"}, {"AXHelp", "N or M"},
                       {"AXTitleUIElement", ref("short-label")}, {"AXPlaceholderValue", "Your initial"}});
  vault.in("area", "form", {{"AXRole", "AXTextArea"}, {"AXValue", "typed-2\nmore"}, {"AXDescription", "Bio"}});
  vault.in("blank", "form", {{"AXRole", "AXTextField"}, {"AXValue", "  "}, {"AXPlaceholderValue", "Nickname"}});
  vault.in("fixed", "form", {{"AXRole", "AXTextField"}, {"AXValue", "Shown as is"}});
  for (const char* field : {"combo", "short", "area", "blank"}) s.element(field).settable("AXValue", true);
  const std::vector<std::string> hits = {"combo", "short", "short-label", "area", "blank", "fixed"};
  std::string lines;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    s.hit("app:100", {10.0 * static_cast<double>(i), 0, 10, 10}, hits[i]);
    lines += std::to_string(i + 1) + " " + std::to_string(10 * i + 5) + " 5 0\n";
  }
  const auto trip = roundTrip(s.json(), "", requestsOf(lines));
  EXPECT_EQ(trip.replayed, trip.live);
  ASSERT_EQ(trip.live.size(), hits.size());
  EXPECT_NE(trip.live[0].find(R"("name":"Country","role":"combobox")"), std::string::npos) << trip.live[0];
  EXPECT_NE(trip.live[1].find(R"("name":"Your initial","role":"textbox")"), std::string::npos) << trip.live[1];
  EXPECT_NE(trip.live[2].find(R"("name":"Name","role":"text")"), std::string::npos) << trip.live[2];
  EXPECT_NE(trip.live[4].find(R"("name":"Nickname","role":"textbox")"), std::string::npos) << trip.live[4];
  EXPECT_NE(trip.live[5].find(R"("name":"Shown as is","role":"textbox")"), std::string::npos) << trip.live[5];
  EXPECT_EQ(trip.recording.find("typed-"), std::string::npos) << trip.recording;
  // Every editable field's value is withheld or blank.
  const auto desktop = nlohmann::json::parse(trip.recording);
  int fields = 0;
  for (const auto& [id, entry] : desktop["elements"].items()) {
    if (entry.value("settable", nlohmann::json::object()).value("AXValue", false) != true) continue;
    ++fields;
    const nlohmann::json value = entry["attributes"]["AXValue"];
    const nlohmann::json withheld = {{"withheld", true}};
    EXPECT_TRUE(value.is_null() || value == withheld) << id << " " << value;
  }
  EXPECT_EQ(fields, 4);
}

TEST(Recorder, WithoutPagesChangesNothingAndSaysWhereContentIsOff) {
  const auto requests = requestsOf(readAll(kSource + "/examples/requests.txt"));
  load(readAll(kSource + "/examples/desktop.json"), kSource + "/examples");
  recorded::clearCalls();
  const record::Recording recording = recordLoaded(requests, false);
  EXPECT_EQ(recorded::countCalls("AXUIElementSetAttributeValue"), 0u);
  EXPECT_EQ(recorded::countCalls("usleep"), 0u);
  ASSERT_EQ(recording.notes.size(), 1u);
  EXPECT_NE(recording.notes[0].find("pid 944"), std::string::npos) << recording.notes[0];
  EXPECT_NE(recording.notes[0].find("web content was off; record with --pages"), std::string::npos)
      << recording.notes[0];
  // With --pages the switch is made once and undone at the end.
  load(readAll(kSource + "/examples/desktop.json"), kSource + "/examples");
  recorded::clearCalls();
  EXPECT_TRUE(recordLoaded(requests, true).notes.empty());
  std::vector<std::string> sets;
  for (const auto& call : recorded::calls())
    if (call.op == "AXUIElementSetAttributeValue")
      sets.push_back(call.element + " " + call.attribute + " " + (*call.value ? "on" : "off"));
  EXPECT_EQ(sets, (std::vector<std::string>{"app:944 AXManualAccessibility on", "app:944 AXManualAccessibility off"}));
}

// A desktop without windows records as one; a desktop whose window list
// cannot be read records nothing, and says so (hitname-record then writes
// no recording), rather than what would look like a desktop without
// windows.
TEST(Recorder, EmptyDesktopsRecordAsEmpty) {
  load(R"({"windows": [{"kCGWindowNumber": 1}], "apps": {}})");
  const auto recording = recordLoaded(requestsOf("1 5 5 0\n"), true);
  EXPECT_TRUE(recording.windowList);
  EXPECT_EQ(recording.desktop["elements"], nlohmann::ordered_json::object());
  load(recording.desktop.dump());
  EXPECT_EQ(answer(requestsOf("1 5 5 0\n")), std::vector<std::string>{R"({"id":1,"target":null})"});
  for (const char* json : {R"({"windows": null})", "{}"}) {
    load(json);
    recorded::clearCalls();
    const auto none = recordLoaded(requestsOf("1 5 5 0\n"), true);
    EXPECT_FALSE(none.windowList) << json;
    EXPECT_TRUE(none.desktop.is_null()) << json;
    EXPECT_EQ(recorded::countCalls("AXUIElementCopyAttributeValue"), 0u) << json;
  }
}

// The recorders ask the windows the hit test asks, by its own rules: an
// owner pid that is missing, or a real that is not a whole number, is pid
// 0, and a whole real is that pid. A recorder that passed such a window
// over would replay to another element than the live helper found.
TEST(Recorder, AsksTheWindowsTheHitTestAsks) {
  const std::string json = R"({
    "windows": [
      {"kCGWindowNumber": 1, "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 10, "Height": 10}},
      {"kCGWindowNumber": 2, "kCGWindowOwnerPID": 0.5, "kCGWindowBounds": {"X": 10, "Y": 0, "Width": 10, "Height": 10}},
      {"kCGWindowNumber": 3, "kCGWindowOwnerPID": 7.0, "kCGWindowBounds": {"X": 20, "Y": 0, "Width": 10, "Height": 10}},
      {"kCGWindowNumber": 4, "kCGWindowOwnerPID": 8, "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 40, "Height": 10}}
    ],
    "apps": {"0": {"name": "Nobody"}, "7": {"name": "Seven"}, "8": {"name": "Eight"}},
    "elements": {
      "app:0": {"pid": 0, "hits": [{"rect": [0, 0, 40, 10], "element": "zero"}]},
      "app:7": {"pid": 7, "hits": [{"rect": [0, 0, 40, 10], "element": "seven"}]},
      "app:8": {"pid": 8, "hits": [{"rect": [0, 0, 40, 10], "element": "eight"}]},
      "zero": {"pid": 0, "attributes": {"AXRole": "AXButton", "AXTitle": "Zero"}},
      "seven": {"pid": 7, "attributes": {"AXRole": "AXButton", "AXTitle": "Seven"}},
      "eight": {"pid": 8, "attributes": {"AXRole": "AXButton", "AXTitle": "Eight"}}
    }
  })";
  const auto requests = requestsOf("1 5 5 99\n2 15 5 99\n3 25 5 99\n4 35 5 99\n5 5 5 0\n6 25 5 7\n");
  const auto trip = roundTrip(json, "", requests);
  EXPECT_EQ(trip.replayed, trip.live);
  EXPECT_EQ(trip.live[0], R"({"id":1,"target":{"app":"Nobody","name":"Zero","role":"button"}})");
  EXPECT_EQ(trip.live[2], R"({"id":3,"target":{"app":"Seven","name":"Seven","role":"button"}})");
}

// Recordings of real applications made by hitname-record (tests/scenes:
// each NAME.json with the requests asked while recording, NAME.requests,
// and the live helper's replies to them, NAME.replies) answer as the live
// helper did.
TEST(RecordedScenes, AnswerAsTheLiveHelperDid) {
  const std::string scenes = kSource + "/tests/scenes";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scenes))
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string prefix = scenes + "/" + name;
    const std::string json = readAll(prefix + ".json");
    // The GTK test application's password.
    EXPECT_EQ(json.find("secret"), std::string::npos);
    load(json, scenes);
    std::vector<std::string> expected;
    std::istringstream lines(readAll(prefix + ".replies"));
    for (std::string line; std::getline(lines, line);) expected.push_back(line);
    const auto requests = requestsOf(readAll(prefix + ".requests"));
    ASSERT_EQ(requests.size(), expected.size());
    EXPECT_EQ(answer(requests), expected);
  }
}

TEST(RecorderArguments, PointsAndOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::pair<double, double>> points;
    bool pages, help;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"10,20"}, {{10, 20}}, false, false, ""},
      {{"--pages", "-5.5,1e3", "0x10,.5"}, {{-5.5, 1000}, {16, 0.5}}, true, false, ""},
      {{"1,2", "--pages"}, {{1, 2}}, true, false, ""},
      {{"--help"}, {}, false, true, ""},
      {{}, {}, false, false, "no point given"},
      {{"--pages"}, {}, true, false, "no point given"},
      {{"10,x"}, {}, false, false, "not a point: \"10,x\""},
      {{"1,2", "10"}, {{1, 2}}, false, false, "not a point: \"10\""},
      {{" 1,2"}, {}, false, false, "not a point: \" 1,2\""},
      {{"1, 2"}, {}, false, false, "not a point: \"1, 2\""},
      {{"1,2,3"}, {}, false, false, "not a point: \"1,2,3\""},
      {{"inf,2"}, {}, false, false, "not a point: \"inf,2\""},
      {{"1,nan"}, {}, false, false, "not a point: \"1,nan\""},
      {{"--page"}, {}, false, false, "not a point: \"--page\""},
      {{","}, {}, false, false, "not a point: \",\""},
  };
  for (const Case& c : cases) {
    const auto parsed = record::parseArguments(c.arguments);
    std::vector<std::pair<double, double>> points;
    for (const auto& point : parsed.points) points.emplace_back(point.x, point.y);
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(parsed.error, c.error) << what;
    if (!c.error.empty()) continue;
    EXPECT_EQ(points, c.points) << what;
    EXPECT_EQ(parsed.pages, c.pages) << what;
    EXPECT_EQ(parsed.help, c.help) << what;
  }
}

// The points hitname-record is given, on every platform: a typo must be
// refused, never turned into a recording at some other point.
TEST(RecorderArguments, ParsePointAcceptsTwoFiniteNumbersAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<std::pair<double, double>> point;
  };
  const Case cases[] = {
      {"10,20", std::pair{10.0, 20.0}},
      {"512.5,300", std::pair{512.5, 300.0}},
      {"-1440,-12.25", std::pair{-1440.0, -12.25}},
      {"1e3,.5", std::pair{1000.0, 0.5}},
      {"", std::nullopt},
      {"10", std::nullopt},
      {"10,", std::nullopt},
      {",20", std::nullopt},
      {"10, 20", std::nullopt},
      {" 10,20", std::nullopt},
      {"10,20 ", std::nullopt},
      {"10,20,30", std::nullopt},
      {"10;20", std::nullopt},
      {"inf,20", std::nullopt},
      {"10,nan", std::nullopt},
      {"1e999,0", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto point = record::parsePoint(c.text);
    ASSERT_EQ(point.has_value(), c.point.has_value()) << c.text;
    if (!point) continue;
    EXPECT_EQ(point->x, c.point->first) << c.text;
    EXPECT_EQ(point->y, c.point->second) << c.text;
  }
}

}  // namespace
}  // namespace hitname
