// System.exit: refused to content unless the environment allows it, and on a
// worker it ends only that worker's isolate.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

class SystemExitTest : public test::ApiMessagesTest {
 protected:
  ScriptValue systemClass() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_System))); }
};

TEST_F(SystemExitTest, ContentMayNotEndTheProcessUnlessTheEnvironmentAllows) {
  ::unsetenv("PRYLE_ENABLE_EXIT");
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(thrown([&] { call(systemClass(), "exit", {intToValue(3)}); }, Form::NameAndMessage),
              "SecurityError: Error #2018: System.exit is only available in the standalone Pryle Player.");
  });
}

TEST_F(SystemExitTest, TheEnvironmentSwitchEndsTheProcessWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("PRYLE_ENABLE_EXIT", "", 1);
        test::inPlayer(world.player(), [&] { call(systemClass(), "exit", {intToValue(3)}); });
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace qz
