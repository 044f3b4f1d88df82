// Whole requests over fuzzed recorded desktops: the bytes decide a small
// desktop (support/desktop_generator.h: windows of any shape, two
// applications, one of them Chromium-like, and elements whose attributes
// point anywhere: parent cycles, self-parents, missing elements, wrong-typed
// values, failing reads, hangs, huge and odd texts), then a few requests run
// through the hit test and the description, and the shutdown sweep runs.
//
// Properties, for every request:
// - no element reference outlives the request;
// - the number of platform calls stays within the bound the walks give
//   (windows * 4 + switch-ons * 187 + 202, and 2,340 for the password-field
//   searches), whatever the tree looks like;
// - a description always holds "app" first, then only window, name, role
//   and context in that order, each non-empty, valid UTF-8 and within its
//   length limit; role and context only with a name;
// and after the sweep every page attribute switched on is switched off
// exactly once.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "access/limits.h"
#include "access/platform.h"
#include "describe/describe.h"
#include "pages/pages.h"
#include "recorded.h"
#include "service/protocol.h"
#include "service/service.h"
#include "support/checks.h"
#include "support/desktop_generator.h"

using namespace hitname;
using fuzz::check;
using Json = nlohmann::ordered_json;

namespace {

void checkDescription(const Description& description) {
  static const char* const kOrder[] = {"app", "window", "name", "role", "context"};
  check(!description.empty() && description.front().first == "app", "app comes first");
  std::size_t next = 0;
  bool named = false;
  for (const auto& [key, value] : description) {
    while (next < std::size(kOrder) && key != kOrder[next]) ++next;
    check(next < std::size(kOrder), "only the five keys, in order");
    check(!value.empty() && fuzz::isValidUtf8(value), "non-empty UTF-8 value");
    const std::size_t characters = fuzz::characterCount(value);
    if (key == "app" || key == "window")
      check(characters <= static_cast<std::size_t>(windowLimit), "app and window within windowLimit");
    else if (key == "context")
      check(characters <= static_cast<std::size_t>(2 * nameLimit + 3), "context within its parts' limits");
    else
      check(characters <= static_cast<std::size_t>(nameLimit), "name and role within nameLimit");
    if (key == "name") named = true;
    if (key == "role" || key == "context") check(named, "role and context only with a name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareState();
  recorded::setRealTime(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in{data, size};
  const Json desktop = fuzz::generateDesktop(in);
  std::string error;
  // Loaded from the document in memory: writing it out as text and parsing
  // that again cost most of the time of a run and checked nothing here.
  check(recorded::loadJson(desktop, "", error), "generated desktops load");
  resetPages();
  recorded::clearCalls();
  const std::int64_t referencesBefore = recorded::liveReferences();

  const std::size_t windows = desktop["windows"].is_array() ? desktop["windows"].size() : 0;
  const std::size_t inPageCalls = 2 * static_cast<std::size_t>(contextLevels + 5);
  for (std::size_t request = 1 + in.below(3); request > 0; --request) {
    const fuzz::GeneratedRequest query = fuzz::generateRequest(in);
    const std::size_t switchOnsBefore = recorded::countCalls("NSRunningApplication");
    const std::size_t callsBefore = recorded::calls().size();
    bool found = false;
    const std::optional<Description> description = targetOf(Request{1, query.x, query.y, query.ownPid, query.skip}, &found);
    check(description.has_value() == found, "describe always answers");
    if (description) {
      checkDescription(*description);
      std::string reply;
      appendReply(reply, 1, description);
      check(nlohmann::json::accept(reply), "reply is JSON");
    }
    check(recorded::liveReferences() == referencesBefore, "no reference outlives a request");
    // Every switch-on examines the application once (one registry query for
    // the Chromium test, one for the app name of a description).
    const std::size_t examined = recorded::countCalls("NSRunningApplication") - switchOnsBefore;  // >= switch-ons
    // The last term: before a title element's or a text's own value is read,
    // a search for a password field around it, 3 + 3 x 64 reads, at most
    // twice for each of the 6 elements of the name walk.
    const std::size_t bound =
        3 + 4 * windows + examined * (7 + 5 * (inPageCalls + 2)) + 199 + 6 * 2 * (3 + 3 * 64);
    check(recorded::calls().size() - callsBefore <= bound, "platform calls within the bound");
  }

  turnOffPages();
  check(recorded::liveReferences() == referencesBefore, "no reference outlives the sweep");
  std::map<std::pair<std::string, std::string>, int> open;
  for (const recorded::Call& call : recorded::calls()) {
    if (call.op != "AXUIElementSetAttributeValue") continue;
    const auto key = std::make_pair(call.element, call.attribute);
    if (call.value == true && call.code == 0) ++open[key];
    if (call.value == false) {
      check(open[key] == 1, "a switch-off only for one switch-on");
      --open[key];
    }
  }
  for (const auto& [key, count] : open) check(count == 0, "every switch-on is switched off once");

  // Free what the run allocated. A run that ends with more allocations
  // than frees makes libFuzzer run it a second time to look for a leak,
  // which doubled the cost of every input.
  recorded::loadJson(Json::object(), "", error);
  recorded::clearCalls();
  resetPages();
  return 0;
}
