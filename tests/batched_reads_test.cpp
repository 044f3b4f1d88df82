// Batched attribute reads: the recorded backend's batched call, the
// request's read cache over it, and the proof that batching changes nothing
// a user or another application can see: generated desktops answered with
// batched reads allowed and refused give the same replies, the same set
// calls and sleeps, and never more waits or value reads.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/platform.h"
#include "access/readers.h"
#include "access/request_reads.h"
#include "describe/describe.h"
#include "hittest/hittest.h"
#include "pages/pages.h"
#include "recorded.h"
#include "support/desktop_generator.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::error;
using testing::ref;
using testing::Scene;

std::size_t count(const std::string& op, const std::string& element = "", const std::string& attribute = "") {
  std::size_t n = 0;
  for (const auto& call : recorded::calls())
    n += call.op == op && (element.empty() || call.element == element) &&
         (attribute.empty() || call.attribute == attribute);
  return n;
}

const char* const kBatch = "AXUIElementCopyMultipleAttributeValues";
const char* const kSingle = "AXUIElementCopyAttributeValue";

// ---- the recorded backend's batched call ----

class RecordedBatch : public ::testing::Test {
 protected:
  void TearDown() override {
    recorded::refuseBatchedReads(false);
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
};

TEST_F(RecordedBatch, EachResultIsWhatASingleReadGives) {
  Scene s;
  s.element("target", {{"AXRole", "AXButton"}, {"AXTitle", "Save"}, {"AXHelp", nullptr},
                       {"AXDescription", error(kErrorNoValue)}, {"AXParent", ref("other")},
                       {"AXSubrole", true}});
  s.load();
  const std::vector<std::string_view> names = {"AXRole", "AXTitle", "AXHelp", "AXDescription",
                                               "AXParent", "AXSubrole", "AXMissing"};
  const Element target = recorded::elementWithId("target");
  std::vector<AttributeResult> results;
  ASSERT_EQ(platform::copyMultipleAttributeValues(target, names, 0, results), kSuccess);
  ASSERT_EQ(results.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    Value single;
    const Code code = platform::copyAttributeValue(target, names[i], single);
    EXPECT_EQ(results[i].code, code) << names[i];
    if (code != kSuccess) continue;
    EXPECT_EQ(results[i].value.kind, single.kind) << names[i];
    EXPECT_EQ(results[i].value.text, single.text) << names[i];
    EXPECT_EQ(results[i].value.truth, single.truth) << names[i];
    EXPECT_EQ(platform::sameElement(results[i].value.element, single.element), true) << names[i];
  }
  // One traced call naming every attribute it asked for.
  ASSERT_EQ(count(kBatch), 1u);
  const auto& call = recorded::calls().front();
  EXPECT_EQ(call.element, "target");
  EXPECT_EQ(call.attribute, "AXRole,AXTitle,AXHelp,AXDescription,AXParent,AXSubrole,AXMissing");
  EXPECT_EQ(call.options, 0);
  EXPECT_EQ(call.code, 0);
}

TEST_F(RecordedBatch, StopOnErrorFailsWithTheFirstFailingCode) {
  Scene s;
  s.element("target", {{"AXRole", "AXButton"}, {"AXTitle", error(kErrorCannotComplete)}});
  s.load();
  const Element target = recorded::elementWithId("target");
  std::vector<AttributeResult> results(1);
  results[0].code = 7;  // left as it is on failure
  const std::vector<std::string_view> names = {"AXRole", "AXMissing", "AXTitle"};
  EXPECT_EQ(platform::copyMultipleAttributeValues(target, names, kCopyMultipleStopOnError, results),
            kErrorAttributeUnsupported);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].code, 7);
  const std::vector<std::string_view> good = {"AXRole"};
  EXPECT_EQ(platform::copyMultipleAttributeValues(target, good, kCopyMultipleStopOnError, results), kSuccess);
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(RecordedBatch, RefusalGoneAndHungElements) {
  Scene s;
  s.app(100, "Refuser");
  s.raw()["apps"]["100"]["refusesBatchedReads"] = true;
  s.element("refusing", {{"AXRole", "AXButton"}}).pid(100);
  s.element("answering", {{"AXRole", "AXButton"}}).pid(200);
  s.element("unanswering", {{"AXRole", "AXButton"}}).hang();
  s.load();
  const std::vector<std::string_view> names = {"AXRole"};
  std::vector<AttributeResult> results;
  const auto batch = [&](const char* id) {
    return platform::copyMultipleAttributeValues(recorded::elementWithId(id), names, 0, results);
  };
  EXPECT_EQ(batch("refusing"), kErrorNotImplemented);
  EXPECT_EQ(batch("answering"), kSuccess);
  EXPECT_EQ(batch("gone"), kErrorInvalidElement);
  const std::int64_t before = recorded::virtualMicroseconds();
  EXPECT_EQ(batch("unanswering"), kErrorCannotComplete);
  EXPECT_EQ(recorded::virtualMicroseconds() - before, 6'000'000);  // one wait, the default timeout
  recorded::refuseBatchedReads(true);
  EXPECT_EQ(batch("answering"), kErrorNotImplemented);
}

TEST_F(RecordedBatch, RefusalFlagMustBeATruthValue) {
  std::string error;
  EXPECT_FALSE(recorded::loadText(R"({"apps": {"1": {"refusesBatchedReads": "yes"}}})", "", error));
  EXPECT_EQ(error, R"(apps["1"].refusesBatchedReads: expected true or false)");
  EXPECT_TRUE(recorded::loadText(R"({"apps": {"1": {"refusesBatchedReads": false}}})", "", error)) << error;
}

TEST_F(RecordedBatch, IdentityIsTheElementId) {
  const Element a = recorded::elementWithId("x");
  const Element b = recorded::elementWithId("x");
  const Element c = recorded::elementWithId("y");
  EXPECT_TRUE(platform::sameElement(a, b));
  EXPECT_EQ(platform::elementHash(a), platform::elementHash(b));
  EXPECT_FALSE(platform::sameElement(a, c));
  EXPECT_FALSE(platform::sameElement(a, Element()));
  EXPECT_TRUE(platform::sameElement(Element(), Element()));
}

// ---- the read cache of a request ----

class RequestCache : public ::testing::Test {
 protected:
  void SetUp() override {
    s.app(100, "Scribe");
    s.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", "Notes"}});
    s.element("field", {{"AXRole", "AXTextField"}, {"AXTitle", "Name"}, {"AXValue", "Ada"},
                        {"AXParent", ref("win")}, {"AXWindow", ref("win")}})
        .pid(100)
        .settable("AXValue", true);
  }
  void TearDown() override {
    recorded::refuseBatchedReads(false);
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
  Scene s;
};

TEST_F(RequestCache, OneBatchedCallPerElementAndRequest) {
  s.load();
  for (int request = 0; request < 2; ++request) {
    recorded::clearCalls();
    {
      const RequestReads reads;
      // Two handles on the same element share what was read.
      const Element first = recorded::elementWithId("field");
      const Element second = recorded::elementWithId("field");
      EXPECT_EQ(string(first, "AXRole"), "AXTextField");
      EXPECT_EQ(string(second, "AXTitle"), "Name");
      EXPECT_EQ(string(first, "AXRole"), "AXTextField");
      EXPECT_EQ(string(first, "AXSubrole"), std::nullopt);
      const Element window = parent(second);
      EXPECT_EQ(string(window, "AXTitle"), "Notes");
      EXPECT_EQ(string(child(first, "AXWindow"), "AXRole"), "AXWindow");
    }
    // Nothing kept: each request asks again, once per element.
    EXPECT_EQ(count(kBatch, "field"), 1u);
    EXPECT_EQ(count(kBatch, "win"), 1u);
    EXPECT_EQ(count(kSingle), 0u);
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
  const std::string& names = recorded::calls().front().attribute;
  EXPECT_EQ(names.find("AXValue"), std::string::npos) << names;
}

TEST_F(RequestCache, ValueAndSettabilityStaySingleCalls) {
  s.load();
  const RequestReads reads;
  const Element field = recorded::elementWithId("field");
  EXPECT_EQ(string(field, "AXValue", kNoLimit), "Ada");  // before any small attribute: no batch
  EXPECT_EQ(count(kBatch), 0u);
  EXPECT_TRUE(settable(field, "AXValue"));
  EXPECT_EQ(string(field, "AXRole"), "AXTextField");
  EXPECT_EQ(string(field, "AXValue", kNoLimit), "Ada");
  EXPECT_TRUE(settable(field, "AXValue"));
  EXPECT_EQ(count(kSingle, "field", "AXValue"), 2u);  // every value read goes out, never cached
  EXPECT_EQ(count("AXUIElementIsAttributeSettable"), 2u);
  EXPECT_EQ(count(kBatch), 1u);
}

TEST_F(RequestCache, WithoutARequestEveryReadIsSingle) {
  s.load();
  const Element field = recorded::elementWithId("field");
  EXPECT_EQ(string(field, "AXRole"), "AXTextField");
  EXPECT_EQ(string(field, "AXRole"), "AXTextField");
  EXPECT_EQ(count(kSingle), 2u);
  EXPECT_EQ(count(kBatch), 0u);
}

TEST_F(RequestCache, ARefusingApplicationIsReadOneAttributeAtATime) {
  s.raw()["apps"]["100"]["refusesBatchedReads"] = true;
  s.load();
  const RequestReads reads;
  const Element field = recorded::elementWithId("field");
  EXPECT_EQ(string(field, "AXRole"), "AXTextField");
  EXPECT_EQ(string(field, "AXTitle"), "Name");
  EXPECT_EQ(string(field, "AXRole"), "AXTextField");
  // One refused batched call, then the reads exactly as they come.
  EXPECT_EQ(count(kBatch, "field"), 1u);
  EXPECT_EQ(count(kSingle, "field", "AXRole"), 2u);
  EXPECT_EQ(count(kSingle, "field", "AXTitle"), 1u);
  // The window belongs to no refusing application.
  EXPECT_EQ(string(parent(field), "AXTitle"), "Notes");
  EXPECT_EQ(count(kSingle, "win"), 0u);
}

TEST_F(RequestCache, AnElementThatTimesOutCostsOneWait) {
  s.element("field").hang();
  s.load();
  const std::int64_t before = recorded::virtualMicroseconds();
  {
    const RequestReads reads;
    const Element field = recorded::elementWithId("field");
    EXPECT_EQ(string(field, "AXRole"), std::nullopt);
    EXPECT_EQ(string(field, "AXTitle"), std::nullopt);
    EXPECT_EQ(string(field, "AXValue"), std::nullopt);
    EXPECT_FALSE(settable(field, "AXValue"));
    EXPECT_FALSE(parent(field));
  }
  EXPECT_EQ(recorded::calls().size(), 1u);
  EXPECT_EQ(recorded::virtualMicroseconds() - before, 6'000'000);
}

TEST_F(RequestCache, FailedAttributesAreAbsentAndTheRestAnswers) {
  s.element("field", {{"AXTitle", error(kErrorCannotComplete)}, {"AXHelp", nullptr},
                      {"AXDescription", true}, {"AXPlaceholderValue", "  Your   name "}});
  s.load();
  const RequestReads reads;
  const Element field = recorded::elementWithId("field");
  EXPECT_EQ(string(field, "AXTitle"), std::nullopt);
  EXPECT_EQ(string(field, "AXHelp"), std::nullopt);
  EXPECT_EQ(attribute(field, "AXHelp"), std::nullopt);
  EXPECT_EQ(string(field, "AXDescription"), std::nullopt);
  EXPECT_EQ(attribute(field, "AXDescription")->truth, true);
  EXPECT_EQ(string(field, "AXPlaceholderValue"), "Your name");
  EXPECT_EQ(string(field, "AXRoleDescription"), std::nullopt);
  EXPECT_EQ(recorded::calls().size(), 1u);
}

TEST_F(RequestCache, ForgottenReadsAreAskedAgain) {
  s.load();
  const RequestReads reads;
  {
    const RequestReads inner;  // nested: the outer scope still holds the reads
    EXPECT_EQ(string(recorded::elementWithId("field"), "AXRole"), "AXTextField");
  }
  EXPECT_EQ(string(recorded::elementWithId("field"), "AXRole"), "AXTextField");
  EXPECT_EQ(count(kBatch), 1u);
  forgetReads();
  EXPECT_EQ(recorded::liveReferences(), 0);
  EXPECT_EQ(string(recorded::elementWithId("field"), "AXRole"), "AXTextField");
  EXPECT_EQ(count(kBatch), 2u);
}

TEST_F(RequestCache, TheWaitForWebContentReadsAfreshAfterEverySleep) {
  // A Chromium-like application whose content never becomes a page: after
  // each of the five sleeps the element is read again, as without batching.
  const Rect screen{0, 0, 1000, 1000};
  s.app(300, "Browsy", std::string(HITNAME_SOURCE_DIR) + "/examples/chromium-like/Browsy.app");
  s.window(2, 300, screen, "Browsy");
  s.element("app:300", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}})
      .acceptsSet("AXManualAccessibility");
  s.hit("app:300", screen, "back");
  s.element("back", {{"AXRole", "AXButton"}, {"AXTitle", "Back"}});
  s.load();
  resetPages();
  {
    const RequestReads reads;
    std::optional<Hit> hit = elementAt(500, 500, 612, {});
    ASSERT_TRUE(hit);
    // Five in-page tests, one before each sleep; the last query after the
    // fifth sleep is not tested.
    EXPECT_EQ(count("usleep"), 5u);
    EXPECT_EQ(count(kBatch, "back"), 5u);
    EXPECT_EQ(count(kSingle, "back"), 0u);
  }
  turnOffPages();
  resetPages();
}

// ---- batched and single reads answer alike ----

struct Outcome {
  std::vector<std::optional<Description>> replies;
  std::vector<std::string> effects;  // set calls and sleeps, in order
  std::size_t positionQueries = 0;
  std::map<std::string, std::size_t> valueReads, settabilityQueries;  // by element
  std::size_t waits = 0;  // calls that waited out a hang
  std::int64_t microseconds = 0;
};

Outcome answer(const std::string& desktop, const std::vector<fuzz::GeneratedRequest>& requests, bool refuse) {
  recorded::refuseBatchedReads(refuse);
  std::string error;
  EXPECT_TRUE(recorded::loadText(desktop, "", error)) << error;
  resetPages();
  recorded::clearCalls();
  Outcome run;
  // Each request as the loop answers it.
  for (const fuzz::GeneratedRequest& request : requests) {
    std::optional<Description> reply;
    if (platform::isProcessTrusted()) {
      const RequestReads reads;
      if (std::optional<Hit> hit = elementAt(request.x, request.y, request.ownPid, request.skip))
        reply = describe(hit->element, hit->pid);
    }
    run.replies.push_back(reply);
    EXPECT_EQ(recorded::liveReferences(), 0);
  }
  turnOffPages();
  for (const auto& call : recorded::calls()) {
    if (call.op == "AXUIElementSetAttributeValue")
      run.effects.push_back("set " + call.element + " " + call.attribute + " " + (*call.value ? "true" : "false") +
                            " " + std::to_string(*call.code));
    else if (call.op == "usleep")
      run.effects.push_back("sleep " + std::to_string(*call.microseconds));
    else if (call.op == "AXUIElementCopyElementAtPosition")
      ++run.positionQueries;
    else if (call.op == kSingle && call.attribute == "AXValue")
      ++run.valueReads[call.element];
    else if (call.op == "AXUIElementIsAttributeSettable")
      ++run.settabilityQueries[call.element];
    if (call.op != "usleep" && call.microseconds) ++run.waits;
  }
  run.microseconds = recorded::virtualMicroseconds();
  recorded::refuseBatchedReads(false);
  return run;
}

TEST(BatchedReads, GeneratedDesktopsAnswerAsWithSingleReads) {
  std::size_t withTargets = 0, batchedFaster = 0, withWaits = 0;
  for (std::uint32_t seed = 0; seed < 600; ++seed) {
    // The describe fuzz target's generator fed seeded bytes, plenty for a
    // desktop and its requests (past the end every choice would be 0).
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(16384);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    fuzz::ByteReader decisions{bytes.data(), bytes.size()};
    const std::string desktop = fuzz::generateDesktop(decisions, fuzz::Tilt::towardsWellFormed).dump();
    std::vector<fuzz::GeneratedRequest> requests(1 + decisions.below(3));
    for (fuzz::GeneratedRequest& request : requests) request = fuzz::generateRequest(decisions);
    const Outcome single = answer(desktop, requests, true);
    const Outcome batched = answer(desktop, requests, false);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + desktop);
    ASSERT_EQ(batched.replies, single.replies);
    ASSERT_EQ(batched.effects, single.effects);
    ASSERT_EQ(batched.positionQueries, single.positionQueries);
    // Batching never adds a value read, a settability query or a wait; it
    // saves some where an element stops answering.
    for (const auto& [element, reads] : batched.valueReads) ASSERT_LE(reads, single.valueReads.at(element));
    for (const auto& [element, queries] : batched.settabilityQueries)
      ASSERT_LE(queries, single.settabilityQueries.at(element));
    ASSERT_LE(batched.waits, single.waits);
    ASSERT_LE(batched.microseconds, single.microseconds);
    for (const auto& reply : single.replies) withTargets += reply.has_value();
    withWaits += single.waits > 0;
    batchedFaster += batched.microseconds < single.microseconds;
  }
  // The generated desktops do reach descriptions and hangs.
  EXPECT_GT(withTargets, 200u);
  EXPECT_GT(withWaits, 20u);
  // An application that ran into its timeout is held back for the rest of
  // the request either way, so batching rarely saves a wait; it still does
  // on a hung element whose application is unknown (no pid), where single
  // reads wait once each.
  EXPECT_GT(batchedFaster, 0u);
}

}  // namespace
}  // namespace hitname
