// Shader jobs on their worker threads: every worker's share of the rows
// lands in the output (widths that are not a multiple of four included),
// nothing is completed before the owner's step asks, completions come on
// the owner's thread in start order, a waiting finish completes its job at
// once, cancelled jobs are dropped, and a manager torn down with work
// queued stops its threads without completing anything. No test sleeps:
// they wait on the workers' done signals.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "ShaderPrograms.h"
#include "render/shaders/ShaderInterpreter.h"
#include "render/shaders/ShaderJobs.h"

namespace qz::shaders {
namespace {

using test::program;

ShaderRecord jobRec(uint8_t op, int32_t d, int32_t extra = 0, uint8_t mask = 0xF) {
  return ShaderRecord{op, 0, mask, 0, d, 0, 0, extra};
}

// Each output pixel: (x, y) of its centre, then `tag`, then 1.
std::shared_ptr<const ShaderProgram> coordinates(float tag) {
  return program({jobRec(kOpCoordX, 1), jobRec(kOpCoordY, 2), jobRec(kOpConstant, 3, std::bit_cast<int32_t>(tag)),
                  jobRec(kOpConstant, 4, std::bit_cast<int32_t>(1.0f)), jobRec(kOpStore, 1), jobRec(kOpEndGroup, 0)});
}

struct Completion {
  std::thread::id thread;
  bool fromFrame;
  int order;
};

// A float job that records its completions.
class RecordingJob final : public ShaderJobWork {
 public:
  RecordingJob(std::shared_ptr<const ShaderProgram> p, int32_t w, int32_t h, int* counter)
      : ShaderJobWork(std::move(p), w, h, (w * 16 + 15) & ~15, kImageFloat | 4u << 4), counter_(counter) {}
  void complete(bool fromFrame) override { done.push_back({std::this_thread::get_id(), fromFrame, (*counter_)++}); }
  float at(int x, int y, int c) const {
    float f;
    std::memcpy(&f, row(y) + (x * 4 + c) * 4, 4);
    return f;
  }
  std::vector<Completion> done;

 private:
  int* counter_;
};

std::shared_ptr<RecordingJob> makeJob(float tag, int32_t w, int32_t h, int* counter) {
  auto j = std::make_shared<RecordingJob>(coordinates(tag), w, h, counter);
  EXPECT_TRUE(j->allocate());
  return j;
}

// Shares of 1, 3 and 16 workers over sizes whose rows do not divide evenly
// and whose widths leave 1 to 3 columns after the groups of four.
TEST(ShaderJobsTest, EveryWorkersRowsLandAndTheOwnerCompletes) {
  struct Case {
    int32_t workers, width, height;
  } cases[] = {{1, 4, 1}, {3, 10, 7}, {3, 3, 2}, {16, 13, 5}};
  for (const Case& c : cases) {
    int counter = 0;
    ShaderJobManager manager(c.workers);
    EXPECT_EQ(manager.allWorkers(), (1u << c.workers) - 1);
    auto job = makeJob(7, c.width, c.height, &counter);
    manager.start(job);
    manager.waitForWorkers();
    // Computed, but only the owner's step completes.
    EXPECT_TRUE(job->done.empty());
    EXPECT_TRUE(manager.isQueued(job.get()));
    EXPECT_DOUBLE_EQ(job->progress(), 1.0);
    EXPECT_EQ(manager.completeFinished(), 1);
    ASSERT_EQ(job->done.size(), 1u);
    EXPECT_EQ(job->done[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(job->done[0].fromFrame);
    EXPECT_EQ(manager.queued(), 0u);
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++) {
        ASSERT_EQ(job->at(x, y, 0), x + 0.5f) << c.workers << " workers, " << x << "," << y;
        ASSERT_EQ(job->at(x, y, 1), y + 0.5f) << c.workers << " workers, " << x << "," << y;
        ASSERT_EQ(job->at(x, y, 2), 7.0f);
        ASSERT_EQ(job->at(x, y, 3), 1.0f);
      }
    EXPECT_EQ(manager.completeFinished(), 0);
  }
}

// Three jobs: a waiting finish of the last completes it at once, without
// the frame's event; the first two are left to the owner's step, in order.
TEST(ShaderJobsTest, WaitingFinishCompletesAtOnceAndTheRestInStartOrder) {
  int counter = 0;
  ShaderJobManager manager(4);
  auto a = makeJob(1, 9, 9, &counter), b = makeJob(2, 5, 3, &counter), c = makeJob(3, 6, 4, &counter);
  manager.start(a);
  manager.start(b);
  manager.start(c);
  manager.finish(c.get());
  ASSERT_EQ(c->done.size(), 1u);
  EXPECT_FALSE(c->done[0].fromFrame);
  EXPECT_EQ(c->done[0].order, 0);
  EXPECT_EQ(c->at(5, 3, 2), 3.0f);
  EXPECT_FALSE(manager.isQueued(c.get()));
  manager.waitForWorkers();
  EXPECT_EQ(manager.completeFinished(), 2);
  ASSERT_EQ(a->done.size(), 1u);
  ASSERT_EQ(b->done.size(), 1u);
  EXPECT_EQ(a->done[0].order, 1);
  EXPECT_EQ(b->done[0].order, 2);
  EXPECT_EQ(c->done.size(), 1u);
}

// A cancelled job is taken off the queue without its result; a job whose
// program names a register outside its state stops and still completes,
// its output left as it was (zeros, never stale memory).
TEST(ShaderJobsTest, CancelledJobsAreDroppedAndStoppedRunsLeaveZeros) {
  int counter = 0;
  ShaderJobManager manager(2);
  auto cancelled = makeJob(1, 8, 8, &counter);
  cancelled->cancel();
  auto bad = std::make_shared<RecordingJob>(
      program({jobRec(kOpCoordX, 1), jobRec(kOpStore, 40), jobRec(kOpEndGroup, 0)}), 6, 2, &counter);
  ASSERT_TRUE(bad->allocate());
  manager.start(cancelled);
  manager.start(bad);
  manager.waitForWorkers();
  EXPECT_EQ(manager.completeFinished(), 2);
  EXPECT_TRUE(cancelled->done.empty());
  ASSERT_EQ(bad->done.size(), 1u);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(bad->at(x, y, 0), 0.0f);
}

// A manager destroyed with jobs queued completes none of them and waits for
// its threads; one never given a job starts none.
TEST(ShaderJobsTest, TeardownStopsTheWorkersWithoutCompleting) {
  int counter = 0;
  std::shared_ptr<RecordingJob> left;
  {
    ShaderJobManager manager(3);
    left = makeJob(5, 64, 64, &counter);
    manager.start(left);
    manager.start(makeJob(6, 8, 8, &counter));
  }
  EXPECT_TRUE(left->done.empty());
  EXPECT_TRUE(left->cancelled());
  { ShaderJobManager idle(16); }
}

TEST(ShaderJobsTest, ProgramsNameTheChannelsTheirStoresWrite) {
  EXPECT_EQ(coordinates(0)->outputChannels(), 4);
  EXPECT_EQ(program({jobRec(kOpStore, 1, 0, 0xC)})->outputChannels(), 2);  // red and green
  EXPECT_EQ(program({jobRec(kOpStore, 1, 0, 0x8)})->outputChannels(), 1);
  EXPECT_EQ(program({jobRec(kOpConstant, 1)})->outputChannels(), 4);  // no stores
  EXPECT_EQ(program({})->outputChannels(), 4);
  // No program source is installed: no shader data yields a program.
  int data = 0;
  EXPECT_EQ(programOfShaderData(&data), nullptr);
}

}  // namespace
}  // namespace qz::shaders
