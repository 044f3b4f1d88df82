// Chromium detection on real bundle trees in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pages/pages.h"
#include "recorded.h"

namespace fs = std::filesystem;

namespace {

// Nodes are applied in list order by makeBundle, which creates missing parent directories itself,
// so a list can name a deep path without spelling out the levels above it.
struct Node {
  enum Kind { directory, file, link } kind;
  std::string path;    // relative to the bundle
  std::string target;  // for links, as written into the link
};

// The nodes are the whole content of one bundle. The name is only the label printed on failure:
// the directory on disk gets a neutral name, so the verdict has to come from the tree.
struct BundleCase {
  const char* name;
  std::vector<Node> nodes;
  bool chromium;
};

constexpr const char* kFrameworks = "Contents/Frameworks/";

// A framework whose Versions/Current links to a version holding Helpers.
std::vector<Node> framework(const std::string& entry) {
  // For "Browsy Framework.framework" the path Versions/Current/Helpers below this base leads
  // through the link to Versions/A/Helpers.
  const std::string base = kFrameworks + entry;
  return {{Node::directory, base + "/Versions/A/Helpers", ""},
          {Node::link, base + "/Versions/Current", "A"}};
}

// Joins two trees into one bundle, the left one first. A bare braced list cannot be an operand of
// +, which is why one case below spells out std::vector<Node>.
std::vector<Node> operator+(std::vector<Node> a, const std::vector<Node>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BundleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random number keeps test processes running at the same time out of each other's
    // directories.
    root = fs::temp_directory_path() / ("hitname-chromium-" + std::to_string(random()));
    fs::create_directories(root);
  }
  void TearDown() override {
    // With an error_code, a failed removal is reported instead of thrown, so a leftover directory
    // does not fail a finished test.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Builds the nodes under a new bundle directory and returns its path.
  std::string makeBundle(const std::string& name, const std::vector<Node>& nodes) {
    const fs::path bundle = root / name;
    fs::create_directories(bundle);
    for (const Node& node : nodes) {
      const fs::path path = bundle / node.path;
      // Neither opening a stream nor creating a symlink makes missing parents, so both would fail
      // without this step.
      fs::create_directories(path.parent_path());
      switch (node.kind) {
        case Node::directory: fs::create_directories(path); break;
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before detection looks at the tree.
        case Node::file: std::ofstream(path) << "x"; break;
        // The target is stored as written and need not exist. "A" resolves against the directory
        // that holds the link, here Versions, while "B" with no such directory beside it gives the
        // dangling case.
        case Node::link: fs::create_directory_symlink(node.target, path); break;
      }
    }
    return bundle.string();
  }

  fs::path root;
};

TEST_F(BundleTree, RecognisesTheEngineFramework) {
  const std::string frameworks = kFrameworks;
  // The table fixes three rules. The entry name must end in " Framework.framework", with the space
  // and in exactly this case, though nothing need precede it. Versions/Current/Helpers must exist
  // once links are followed, and a plain file is enough. One matching entry suffices, even when
  // another candidate lacks Helpers.
  const std::vector<BundleCase> cases = {
      {"plain framework", framework("Browsy Framework.framework"), true},
      {"no frameworks directory", {{Node::directory, "Contents/MacOS", ""}}, false},
      {"empty frameworks directory", {{Node::directory, frameworks, ""}}, false},
      {"frameworks is a file", {{Node::file, "Contents/Frameworks", ""}}, false},
      {"no space before the suffix", framework("BrowsyFramework.framework"), false},
      {"suffix in another case", framework("Browsy framework.framework"), false},
      {"suffix in upper case", framework("Browsy FRAMEWORK.framework"), false},
      {"something after the suffix", framework("Browsy Framework.framework2"), false},
      {"the whole name is the suffix", framework(" Framework.framework"), true},
      {"hidden entry", framework(". Framework.framework"), true},
      {"no Helpers",
       {{Node::directory, frameworks + "Browsy Framework.framework/Versions/A", ""},
        {Node::link, frameworks + "Browsy Framework.framework/Versions/Current", "A"}},
       false},
      {"Helpers is a plain file",
       {{Node::file, frameworks + "Browsy Framework.framework/Versions/A/Helpers", ""},
        {Node::link, frameworks + "Browsy Framework.framework/Versions/Current", "A"}},
       true},
      {"Current is a real directory",
       {{Node::directory, frameworks + "Browsy Framework.framework/Versions/Current/Helpers", ""}},
       true},
      {"dangling Current link",
       {{Node::directory, frameworks + "Browsy Framework.framework/Versions/A/Helpers", ""},
        {Node::link, frameworks + "Browsy Framework.framework/Versions/Current", "B"}},
       false},
      {"Helpers under another version only",
       {{Node::directory, frameworks + "Browsy Framework.framework/Versions/B/Helpers", ""},
        {Node::directory, frameworks + "Browsy Framework.framework/Versions/A", ""},
        {Node::link, frameworks + "Browsy Framework.framework/Versions/Current", "A"}},
       false},
      {"candidate is a file", {{Node::file, frameworks + "Browsy Framework.framework", ""}}, false},
      {"only the second candidate holds Helpers",
       std::vector<Node>{{Node::directory, frameworks + "Aaa Framework.framework/Versions/A", ""}} +
           framework("Zzz Framework.framework"),
       true},
      {"Helpers under a non-candidate only",
       framework("Browsy.framework") + framework("Browsy Helper.app"), false},
  };
  int index = 0;
  for (const BundleCase& c : cases) {
    // Gives b0.app, b1.app and so on. A fresh directory for each case keeps nodes of an earlier
    // case from affecting a later one.
    const std::string bundle = makeBundle('b' + std::to_string(index++) + ".app", c.nodes);
    EXPECT_EQ(hitname::isChromiumBundle(bundle), c.chromium) << c.name;
  }
}

TEST_F(BundleTree, UnusableLocationsAreNotChromium) {
  EXPECT_FALSE(hitname::isChromiumBundle(""));
  EXPECT_FALSE(hitname::isChromiumBundle((root / "missing.app").string()));
  // A relative "Contents/Frameworks" in the working directory must not be
  // mistaken for the bundle of an application without a location.
  const fs::path saved = fs::current_path();
  // With this directory as the working directory, an empty location joined to
  // "Contents/Frameworks" would find a complete engine framework, so the check below can fail for
  // the right reason.
  makeBundle("cwd", framework("Browsy Framework.framework"));
  fs::current_path(root / "cwd");
  EXPECT_FALSE(hitname::isChromiumBundle(""));
  // Has to happen before TearDown, which deletes the tree that holds the temporary working
  // directory. The tests that follow share this process and its working directory.
  fs::current_path(saved);
}

// The registry decides which bundle is looked at: one registry query per
// test, and no entry or no bundle location is not Chromium-based.
TEST(IsChromium, AsksTheRegistryForTheBundle) {
  // Besides a match, the entries cover a null bundle, a path that does not exist, and a directory
  // that merely contains the matching bundle. Pid 500 is left out on purpose to cover a process
  // without an entry.
  const std::string desktop = R"({
    "apps": {
      "100": {"name": "Browsy", "bundle": "chromium-like/Browsy.app"},
      "200": {"name": "Notes", "bundle": null},
      "300": {"name": "Gone", "bundle": "missing/Gone.app"},
      "400": {"name": "Plain", "bundle": "chromium-like"}
    }})";
  std::string error;
  // Fatal on failure, because every case below depends on the loaded desktop.
  ASSERT_TRUE(hitname::recorded::loadText(desktop, HITNAME_SOURCE_DIR "/examples", error)) << error;
  const struct {
    hitname::Pid pid;
    bool chromium;
  } cases[] = {{100, true}, {200, false}, {300, false}, {400, false}, {500, false}};
  for (const auto& c : cases) {
    // Without this the count below would include the queries of earlier cases.
    hitname::recorded::clearCalls();
    EXPECT_EQ(hitname::isChromium(c.pid), c.chromium) << c.pid;
    // Fatal, because the next two lines index the first call and an empty list has none.
    ASSERT_EQ(hitname::recorded::calls().size(), 1u);
    EXPECT_EQ(hitname::recorded::calls()[0].op, "NSRunningApplication");
    EXPECT_EQ(hitname::recorded::calls()[0].pid, c.pid);
  }
}

// Without a bundle (Linux) the location is the executable's directory, and
// the engine's data files beside it decide.
TEST_F(BundleTree, EngineFilesBesideTheExecutable) {
  const std::string engine =
      makeBundle("chromium", {{Node::file, "chromium", ""},
                              {Node::file, "icudtl.dat", ""},
                              {Node::file, "snapshot_blob.bin", ""},
                              {Node::file, "resources.pak", ""}});
  // Lacks snapshot_blob.bin and the executable, so icudtl.dat and resources.pak by themselves must
  // not be enough.
  const std::string partial =
      makeBundle("partial", {{Node::file, "icudtl.dat", ""}, {Node::file, "resources.pak", ""}});
  const std::string desktop = "{\"apps\": {\"100\": {\"bundle\": \"" + engine +
                              "\"}, \"200\": {\"bundle\": \"" + partial + "\"}}}";
  std::string error;
  ASSERT_TRUE(hitname::recorded::loadText(desktop, "/", error)) << error;
  EXPECT_TRUE(hitname::isChromium(100));
  EXPECT_FALSE(hitname::isChromium(200));
}

}  // namespace
