// The trace sink changes nothing of a request: with it set, as
// hitname-explain sets it, every desktop of tests/explain, the example and
// the GTK recording answer with the same calls in the same order and the
// same target as without it; and no event holds a text of a desktop that
// starts with SECRET.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recorded.h"
#include "service/protocol.h"
#include "service/service.h"
#include "trace/trace.h"

namespace {

namespace fs = std::filesystem;
namespace recorded = hitname::recorded;
using hitname::Request;

const fs::path kScenes = fs::path(HITNAME_SOURCE_DIR) / "tests/explain";

std::string read(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Case {
  fs::path desktop;
  std::vector<Request> requests;
};

// The requests of a .points file: each run's --pid and --skip, its points.
std::vector<Case> cases() {
  std::vector<Case> all;
  for (const auto& entry : fs::directory_iterator(kScenes)) {
    if (entry.path().extension() != ".points") continue;
    Case scene;
    scene.desktop = fs::path(entry.path()).replace_extension(".json");
    std::istringstream lines(read(entry.path()));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("# desktop ", 0) == 0) {
        scene.desktop = kScenes / line.substr(10);
        continue;
      }
      std::istringstream words(line);
      std::string word;
      hitname::Pid pid = 0;
      std::set<std::int64_t> skip;
      std::vector<std::pair<double, double>> points;
      while (words >> word) {
        if (word == "--pid" && words >> word) pid = *hitname::parseInt32(word);
        else if (word == "--skip" && words >> word) skip = hitname::parseSkip(word);
        else if (const auto comma = word.find(','); comma != std::string::npos)
          points.emplace_back(std::stod(word.substr(0, comma)), std::stod(word.substr(comma + 1)));
      }
      for (const auto& [x, y] : points) scene.requests.push_back(Request{1, x, y, pid, skip});
    }
    all.push_back(std::move(scene));
  }
  return all;
}

struct Answer {
  std::vector<std::string> calls;
  std::optional<hitname::Description> target;
};

Answer answer(const fs::path& desktop, const Request& request, hitname::trace::Log* sink) {
  std::string error;
  EXPECT_TRUE(recorded::loadFile(desktop.string(), error)) << error;
  hitname::prepareState();
  recorded::clearCalls();
  hitname::trace::sink = sink;
  Answer answer;
  answer.target = hitname::targetOf(request);
  hitname::trace::sink = nullptr;
  for (const recorded::Call& call : recorded::calls())
    answer.calls.push_back(call.op + " " + call.element + " " + call.attribute + " " +
                           std::to_string(call.code.value_or(0)));
  return answer;
}

TEST(Explain, TheSinkChangesNothingOfARequestAndHoldsNoSecret) {
  const auto all = cases();
  ASSERT_GE(all.size(), 5u);
  for (const Case& scene : all) {
    const std::string text = read(scene.desktop);
    // Every string of the desktop that starts with SECRET.
    std::set<std::string> secrets;
    for (std::size_t at = text.find("\"SECRET"); at != std::string::npos; at = text.find("\"SECRET", at + 1))
      secrets.insert(text.substr(at + 1, text.find('"', at + 1) - at - 1));
    for (const Request& request : scene.requests) {
      SCOPED_TRACE(scene.desktop.filename().string() + " at " + std::to_string(request.x) + "," +
                   std::to_string(request.y));
      const Answer helper = answer(scene.desktop, request, nullptr);
      hitname::trace::Log log;
      const Answer explained = answer(scene.desktop, request, &log);
      EXPECT_EQ(explained.calls, helper.calls);
      EXPECT_EQ(explained.target, helper.target);
      ASSERT_FALSE(log.events.empty());
      EXPECT_EQ(log.events.front().kind, hitname::trace::Kind::trust);
      for (const auto& event : log.events)
        for (const std::string& held : secrets)
          for (const std::string* field : {&event.text, &event.role, &event.attribute})
            EXPECT_EQ(field->find(held), std::string::npos) << held;
    }
  }
}

}  // namespace
