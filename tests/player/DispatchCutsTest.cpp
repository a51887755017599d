// Events made by the player stop at the display ancestors whose content and
// the target's may not script each other, as the player's host reads the
// objects' contents.
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/EventDispatcherObject.h"
#include "security/SecurityContext.h"

namespace qz {
namespace {

// Builds a chain of three sprites, grand over parent over child, and dispatches an event at the
// child to see which of them hear it. Both ancestors belong to one security context while the
// child's context changes from row to row. Each listener appends its label to a shared string, so
// the result shows both who was reached and in which order.
class DispatchCutsTest : public test::ApiPlayerTest {};

TEST_F(DispatchCutsTest, EventsStopAtAncestorsOfContentThatMayNotScriptTheTargets) {
  test::inPlayer(world.player(), [&] {
    // Different hosts give two contexts that may not script each other, which is what the second
    // row relies on.
    SecurityContext* here = world.player().securityRegistry().contextForUrl("http://a.example/m.swf", 30, true);
    SecurityContext* there = world.player().securityRegistry().contextForUrl("http://b.example/m.swf", 30, true);
    struct Row {
      const char* name;
      SecurityContext* child;
      const char* heard;
    } rows[] = {{"same content", here, "child parent grand "}, {"other content", there, "child "},
                {"no content", nullptr, "child parent grand "}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      ScriptValue grand = make(abc_apilib::kClass_Sprite), parent = make(abc_apilib::kClass_Sprite),
                  child = make(abc_apilib::kClass_Sprite);
      static_cast<DisplayObject*>(valueObject(grand))->setSecurityContext(here);
      static_cast<DisplayObject*>(valueObject(parent))->setSecurityContext(here);
      static_cast<DisplayObject*>(valueObject(child))->setSecurityContext(row.child);
      call(grand, "addChild", {parent});
      call(parent, "addChild", {child});
      std::string heard;
      for (auto [node, label] : {std::pair{child, "child "}, std::pair{parent, "parent "}, std::pair{grand, "grand "}}) {
        // A lambda cannot portably capture a structured binding before C++20, so the label is
        // copied to a plain pointer first.
        const char* l = label;
        call(node, "addEventListener", {s("ping"), listener([&heard, l](ScriptValue) { heard += l; })});
      }
      // The first flag makes the event bubble. Without it the ancestors would hear nothing in the
      // other rows either.
      events::EventDispatcherObject::ofValue(child)->dispatchSimpleEvent(str("ping"), true, false);
      EXPECT_EQ(heard, row.heard);
    }
  });
}

}  // namespace
}  // namespace qz
