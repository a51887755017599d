// Native drag and drop and native processes on a platform without them: the
// drag manager's fixed answers and its null-argument errors, the drag
// options' text, and a process that never starts.
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Checks what scripts get from native dragging and native processes when neither is available:
// fixed answers from the static drag manager, and a process whose start fails with the same error
// on each try. Class objects come from cls() and instances from make(), all within one inPlayer
// body per test.
class DragClassesTest : public test::ApiMessagesTest {
 protected:
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

TEST_F(DragClassesTest, TheDragManagerAnswersAsWithoutDragging) {
  inPlayer(world.player(), [&] {
    ScriptValue manager = cls(kClass_NativeDragManager);
    EXPECT_FALSE(valueToBoolean(get(manager, "isSupported")));
    set(manager, "dropAction", s("copy"));
    // The write of "copy" raises nothing and is dropped.
    EXPECT_EQ(text(get(manager, "dropAction")), "none");
    EXPECT_FALSE(valueToBoolean(get(manager, "isDragging")));
    EXPECT_TRUE(isNullValue(get(manager, "dragInitiator")));
    EXPECT_EQ(thrown([&] { call(manager, "acceptDragDrop", {kNullValue}); }),
              "Error #2007: Parameter target must be non-null.");
    // Both arguments are null, and the error names the clipboard, which is the second one.
    EXPECT_EQ(thrown([&] { call(manager, "doDrag", {kNullValue, kNullValue}); }),
              "Error #2007: Parameter clipboard must be non-null.");
    // With a clipboard given, the same null first argument raises nothing, so the clipboard is the
    // argument that must be non-null.
    EXPECT_EQ(thrown([&] { call(manager, "doDrag", {kNullValue, make(kClass_Clipboard)}); }), "");
    // Options made without arguments allow all three actions.
    EXPECT_EQ(text(call(make(kClass_NativeDragOptions), "toString")),
              "[NativeDragOptions allowCopy=true,allowMove=true,allowLink=true]");
    EXPECT_EQ(text(get(cls(kClass_NativeDragActions), "LINK")), "link");
  });
}

TEST_F(DragClassesTest, ANativeProcessNeverStarts) {
  inPlayer(world.player(), [&] {
    EXPECT_FALSE(valueToBoolean(get(cls(kClass_NativeProcess), "isSupported")));
    ScriptValue info = make(kClass_NativeProcessStartupInfo);
    set(info, "executable", kNullValue);
    // Null is accepted for the executable here; the refusal comes later, from start.
    EXPECT_TRUE(isNullValue(get(info, "executable")));
    EXPECT_TRUE(isNullValue(get(info, "arguments")));
    ScriptValue process = make(kClass_NativeProcess);
    // The second start must repeat #3219, so the failed first one does not leave the process
    // counted as running.
    for (int attempt = 0; attempt < 2; attempt++) {
      EXPECT_EQ(thrown([&] { call(process, "start", {info}); }),
                "Error #3219: The NativeProcess could not be started. 'Not supported in current profile.'");
    }
    EXPECT_FALSE(valueToBoolean(get(process, "running")));
    // Both calls must return quietly on a process that was not started; they stand outside
    // thrown().
    call(process, "exit");
    call(process, "closeInput");
    for (const char* stream : {"standardInput", "standardOutput", "standardError"}) {
      EXPECT_TRUE(isNullValue(get(process, stream))) << stream;
    }
  });
}

}  // namespace
}  // namespace qz
