// The recorded-desktop backend: loading, every boundary call, the record.
#include <gtest/gtest.h>

#include "recorded.h"
#include "support/scene.h"

namespace hitname {
namespace {

using testing::Scene;
using testing::ref;

TEST(RecordedSmoke, AttributeAndHit) {
  Scene s;
  s.app(100, "Scribe");
  s.window(1, 100, {0, 0, 800, 600}, "Scribe");
  s.element("win", {{"AXRole", "AXWindow"}, {"AXTitle", "Notes"}});
  s.element("field", {{"AXRole", "AXTextField"}, {"AXParent", ref("win")}}).settable("AXValue", true);
  s.hit("app:100", {0, 0, 800, 600}, "field");
  s.load();
  {
    Element app = platform::createApplication(100);
    Element found;
    ASSERT_EQ(platform::copyElementAtPosition(app, 10, 10, found), kSuccess);
    Value v;
    ASSERT_EQ(platform::copyAttributeValue(found, "AXParent", v), kSuccess);
    ASSERT_EQ(v.kind, Value::Kind::element);
    Value title;
    ASSERT_EQ(platform::copyAttributeValue(v.element, "AXTitle", title), kSuccess);
    EXPECT_EQ(title.text, "Notes");
    Pid pid = 0;
    EXPECT_EQ(platform::getPid(found, pid), kSuccess);
    EXPECT_EQ(pid, 100);
    EXPECT_EQ(recorded::liveReferences(), 3);
  }
  EXPECT_EQ(recorded::liveReferences(), 0);
}

}  // namespace
}  // namespace hitname
