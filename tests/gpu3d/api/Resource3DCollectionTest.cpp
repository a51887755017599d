// 3D handles the script let go of: the collector's disposal sends their
// dispose records and gives their device memory back.
#include <gtest/gtest.h>

#include <algorithm>

#include "gpu3d/api/Context3DWorld.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace {

CapturingSession* gCollecting = nullptr;

class Resource3DCollectionTest : public Context3DFixture {
 protected:
  // Programs and buffers made and dropped in a frame of their own, so that
  // no stack slot of the test keeps them.
  [[gnu::noinline]] void makeAndDrop(ScriptValue c, int count) {
    in([&] {
      for (int k = 0; k < count; k++) {
        w.call(c, "createProgram");
        w.call(c, "createVertexBuffer", {i(16), i(4)});
      }
    });
  }
};

TEST_F(Resource3DCollectionTest, CollectedHandlesSendTheirDisposeRecords) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  CollectorRoot keep(w.world.player().collector(), &c, sizeof(ScriptValue));
  CapturingSession session;
  session.setActive(true);
  gCollecting = &session;
  setTelemetrySessionLookup([]() -> TelemetrySession* { return gCollecting; });
  double before = 0;
  in([&] { before = valueToNumber(w.get(c, "totalGPUMemory")); });
  makeAndDrop(c, 40);
  in([&] {
    for (int k = 0; k < 3; k++) w.world.player().collector()->collect(false);
  });
  const auto programs = std::count(session.metrics.begin(), session.metrics.end(), "Program3D_dispose");
  const auto buffers = std::count(session.metrics.begin(), session.metrics.end(), "VertexBuffer3D_dispose");
  // A conservative scan may keep a few alive; most are gone with their memory.
  EXPECT_GE(programs, 30);
  EXPECT_GE(buffers, 30);
  in([&] { EXPECT_LE(valueToNumber(w.get(c, "totalGPUMemory")) - before, 10 * (16 * 4 * 4 + 1)); });
  setTelemetrySessionLookup(nullptr);
  gCollecting = nullptr;
}

}  // namespace
}  // namespace qz::test
