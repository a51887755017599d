/*
 * The first tests install a recording sampler for the collector named by the current frame and
 * check that FixedMalloc reports its blocks to it. A sampler belongs to one collector, so
 * switching the frame's collector switches which sampler is found. The later tests cover due
 * samples and telemetry spans, whose fake session has a counting clock that makes start times
 * predictable.
 */
#include "memory/platform/Sampler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/heap/FixedMalloc.h"
#include "memory/platform/Telemetry.h"
#include "support/memory/RecordingSampler.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

using test::RecordingSampler;

// Stands in for a collector: the hooks only compare GC pointers.
GC* fakeCollector(int& storage) { return reinterpret_cast<GC*>(&storage); }

class SamplerTest : public test::TestHeapFixture {
 protected:
  // The frame points at the fixture's own integers, so the pointer is cleared before the base
  // class takes the heap down.
  void TearDown() override {
    testHeap().frame().setGC(nullptr);
    test::TestHeapFixture::TearDown();
  }
  int collectorA_ = 0;
  int collectorB_ = 0;
};

TEST_F(SamplerTest, NoCollectorMeansNoSampler) {
  RecordingSampler s;
  // A sampler is stored per collector; without one there is no place to keep it, and the call must
  // leave no trace.
  setMemorySampler(&s);  // no current collector: nothing happens
  EXPECT_EQ(currentMemorySampler(), nullptr);
  EXPECT_FALSE(Sampler::anyInstalled());
}

TEST_F(SamplerTest, AllocationsAndFreesReachTheCurrentCollectorsSampler) {
  RecordingSampler s;
  testHeap().frame().setGC(fakeCollector(collectorA_));
  setMemorySampler(&s);
  EXPECT_EQ(currentMemorySampler(), &s);

  FixedMalloc* fm = FixedMalloc::instance();
  void* small = fm->alloc(100);
  void* large = fm->alloc(5000);
  fm->free(small);
  fm->free(large);
  using E = RecordingSampler::Event;
  // The reported sizes are those of the blocks, not of the requests: 100 bytes become 104, and
  // 5000 become 8192, two pages of 4096.
  EXPECT_EQ(s.allocs, (std::vector<E>{{small, 104}, {large, 8192}}));
  EXPECT_EQ(s.frees, (std::vector<E>{{small, 104}, {large, 8192}})) << "each free is reported once";

  // Another collector on the same thread has no sampler.
  testHeap().frame().setGC(fakeCollector(collectorB_));
  EXPECT_EQ(currentMemorySampler(), nullptr);
  fm->free(fm->alloc(8));
  // Still the two events from before: the 8-byte block belonged to a moment when no sampler was
  // current.
  EXPECT_EQ(s.allocs.size(), 2u);

  // Clearing works on the current collector, so the first one has to be current again before its
  // sampler can be removed.
  testHeap().frame().setGC(fakeCollector(collectorA_));
  setMemorySampler(nullptr);
  EXPECT_EQ(currentMemorySampler(), nullptr);
  fm->free(fm->alloc(8));
  EXPECT_EQ(s.allocs.size(), 2u);
  EXPECT_FALSE(Sampler::anyInstalled());
}

TEST_F(SamplerTest, AnInstalledSamplerIsOnlyReplacedAfterClearing) {
  RecordingSampler first;
  RecordingSampler second;
  testHeap().frame().setGC(fakeCollector(collectorA_));
  setMemorySampler(&first);
  // Ignored, because the first sampler is still installed.
  setMemorySampler(&second);
  EXPECT_EQ(currentMemorySampler(), &first);
  EXPECT_EQ(memorySamplerOf(fakeCollector(collectorA_)), &first);
  // Names the collector directly instead of using the current one, and frees its place for the
  // second sampler.
  forgetMemorySampler(fakeCollector(collectorA_));
  EXPECT_EQ(currentMemorySampler(), nullptr);
  setMemorySampler(&second);
  EXPECT_EQ(currentMemorySampler(), &second);
  // The samplers are locals, so none may stay installed when the test returns.
  setMemorySampler(nullptr);
}

TEST(SamplerSamples, PendingSamplesNeedSamplingAndADueSample) {
  RecordingSampler s;
  s.markSampleDue();
  s.takePendingSamples();
  EXPECT_EQ(s.samples, 0) << "sampling off";

  s.setSampling(true);
  // No second markSampleDue is needed: the sample marked while sampling was off is taken now.
  s.takePendingSamples();
  EXPECT_EQ(s.samples, 1) << "a due sample is taken, at least one";
  EXPECT_FALSE(s.sampleDue());

  s.takePendingSamples();
  EXPECT_EQ(s.samples, 1) << "nothing due";

  s.markSampleDue();
  s.takePendingSamples();
  // A lower bound, since one call may take more than one sample.
  EXPECT_GE(s.samples, 2);
}

// ---- Telemetry spans ------------------------------------------------------

class FakeSession : public TelemetrySession {
 public:
  // Advances on every read: the first caller gets 101, the next 102.
  int64_t currentTime() override { return ++clock; }
  void sendSpan(const char* name, int64_t start, bool force) override {
    // Written as name@start, with a "!" at the end when the span was forced.
    spans.push_back(std::string(name) + "@" + std::to_string(start) + (force ? "!" : ""));
  }
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}

  int64_t clock = 100;
  std::vector<std::string> spans;
};

TEST(TelemetrySpanTest, ActiveSessionGetsTheSpan) {
  FakeSession session;
  session.setActive(true);
  {
    TelemetrySpan span(".memprotect.Sweep", &session);
    EXPECT_EQ(session.spanNesting(), 1);
    {
      TelemetrySpan inner(".gc.Mark", &session, true);
      EXPECT_EQ(session.spanNesting(), 2);
    }
  }
  EXPECT_EQ(session.spanNesting(), 0);
  // Spans are sent when they close, so the inner one comes first although it started later: the
  // outer span read 101, the inner one 102.
  EXPECT_EQ(session.spans, (std::vector<std::string>{".gc.Mark@102!", ".memprotect.Sweep@101"}));
}

TEST(TelemetrySpanTest, InactiveOrMissingSessionMeasuresNothing) {
  FakeSession session;
  {
    TelemetrySpan span(".gc.Sweep", &session);
    // Nesting is counted even while the session is inactive; only the clock and the sending are
    // skipped.
    EXPECT_EQ(session.spanNesting(), 1);
  }
  EXPECT_EQ(session.spanNesting(), 0);
  EXPECT_TRUE(session.spans.empty());
  EXPECT_EQ(session.clock, 100) << "an inactive session's clock is not read";
  { TelemetrySpan span(".gc.Sweep", nullptr); }
  // One call more than there were spans, with the count already at zero.
  session.lowerSpanNesting();
  EXPECT_EQ(session.spanNesting(), 0) << "never below zero";
}

FakeSession* gLookupSession = nullptr;
// The lookup takes no arguments, so the session it returns has to come from a global.
TelemetrySession* lookupSession() { return gLookupSession; }

TEST(TelemetrySpanTest, CollectorSessionComesFromTheInstalledLookup) {
  EXPECT_EQ(currentCollectorTelemetrySession(), nullptr);
  FakeSession session;
  gLookupSession = &session;
  setTelemetrySessionLookup(lookupSession);
  EXPECT_EQ(currentCollectorTelemetrySession(), &session);
  // Removed again so that later code finds no lookup, which is also what the first check of this
  // test relies on.
  setTelemetrySessionLookup(nullptr);
  EXPECT_EQ(currentCollectorTelemetrySession(), nullptr);
}

}  // namespace
}  // namespace qz
