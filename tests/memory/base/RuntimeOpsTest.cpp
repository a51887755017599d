/*
 * Checks runtime helpers: number conversion and storage for tagged legacy values, allocation
 * shims, shared buffers accounted to a collector, and telemetry spans. Recording hooks stand in
 * for the legacy value layer and log calls in globals that SetUp() resets, which shows whether a
 * conversion stayed inline or reached the general path. Sizes at the limits show which requests
 * return null and which abort. A fake session with a settable clock captures what a span sends
 * when it is destroyed.
 */
#include "memory/base/RuntimeOps.h"
#include "memory/base/SharedByteBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCInternals.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "support/memory/TestGC.h"

#ifdef QZ_SANITIZE
// The refusal tests ask for impossible sizes: let the sanitizer's allocator
// answer null as the system allocator does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace qz {
namespace {

// ---- Legacy value hooks ----

struct SlowCall {
  void* context;
  LegacyValue* slot;
  int hint;
};
std::vector<SlowCall> gSlowCalls;
std::vector<LegacyValue*> gOpsDestroyed;
int gAssignCalls = 0;
// Calls count from 0, so 1 makes the second store throw and -1 matches none.
int gThrowOnAssign = -1;  // the call number that throws

double recordingSlow(void* context, LegacyValue* slot, int hint) {
  gSlowCalls.push_back({context, slot, hint});
  // No inline case in these tests yields 42.5, so this result proves that the hook ran.
  return 42.5;
}

void countingAssign(LegacyValue* slot, LegacyValue value) {
  // The counter moves even when the call throws, and the throw comes before the write, leaving the
  // slot untouched.
  if (gAssignCalls++ == gThrowOnAssign) throw std::runtime_error("store failed");
  *slot = value;
}

void recordingDestroy(LegacyValue* slot) {
  gOpsDestroyed.push_back(slot);
  *slot = 0;
}

const LegacyValueHooks kHooks{recordingSlow, countingAssign, recordingDestroy, nullptr};

class LegacyHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSlowCalls.clear();
    gOpsDestroyed.clear();
    gAssignCalls = 0;
    gThrowOnAssign = -1;
    setLegacyValueHooks(&kHooks);
  }
  // The hooks are global; removing them lets the test without a legacy layer see the default
  // behaviour.
  void TearDown() override { setLegacyValueHooks(nullptr); }
};

// The tag shares the word with the address, so the double must be aligned to keep the low address
// bits clear.
LegacyValue boxed(const double* d) { return LegacyValue(uintptr_t(d)) | kLegacyTagDouble; }

// An integer is stored as eight times its value: 7 is held as 56 and -5 as the two's complement of
// -40. Negative input is multiplied rather than shifted, then cast to the unsigned word.
TEST_F(LegacyHooksTest, IntegersAndBoxedDoublesAreConvertedInline) {
  alignas(8) static const double kPi = 3.25;
  struct Case {
    LegacyValue value;
    double expected;
  } cases[] = {
      {LegacyValue(7) << 3, 7.0},
      {LegacyValue(uint64_t(int64_t(-5) * 8)), -5.0},
      {LegacyValue(0), 0.0},
      {LegacyValue(uint64_t((int64_t(1) << 53) * 8)), 9007199254740992.0},
      {boxed(&kPi), 3.25},
      {LegacyValue(kLegacyTagDouble), 0.0},  // boxed double without a box
  };
  for (const Case& c : cases) {
    LegacyValue slot = c.value;
    EXPECT_EQ(legacyValueToNumberFast(nullptr, &slot, 0), c.expected) << std::hex << c.value;
  }
  EXPECT_TRUE(gSlowCalls.empty());
}

TEST_F(LegacyHooksTest, IndirectValuesAreFollowedOnce) {
  // The tagged address names the start of the cell, but the value is read from its fourth word, 24
  // bytes in. That word holds 9 << 3 = 72, which converts to 9.
  alignas(8) uint64_t cell[4] = {0, 0, 0, LegacyValue(9) << 3};
  LegacyValue slot = LegacyValue(uintptr_t(cell)) | kLegacyTagIndirect;
  EXPECT_EQ(legacyValueToNumberFast(nullptr, &slot, 0), 9.0);
}

TEST_F(LegacyHooksTest, EverythingElseGoesToTheGeneralConversionWithTheSameArguments) {
  int context = 0;
  const LegacyValue others[] = {kLegacyUndefined, LegacyValue(0x1000) | kLegacyTagString,
                                LegacyValue(0x1000) | kLegacyTagObject, LegacyValue(10)};  // 10: special true
  for (LegacyValue v : others) {
    LegacyValue slot = v;
    // Cleared for each value, so a size of 1 means exactly one general call for this one.
    gSlowCalls.clear();
    EXPECT_EQ(legacyValueToNumberFast(&context, &slot, 3), 42.5);
    ASSERT_EQ(gSlowCalls.size(), 1u);
    EXPECT_EQ(gSlowCalls[0].context, &context);
    EXPECT_EQ(gSlowCalls[0].slot, &slot);
    EXPECT_EQ(gSlowCalls[0].hint, 3);
  }
}

TEST(LegacyValueTest, WithoutTheLegacyLayerTheGeneralConversionIsNaN) {
  LegacyValue slot = kLegacyUndefined;
  EXPECT_TRUE(std::isnan(legacyValueToNumberFast(nullptr, &slot, 0)));
  char* text = legacyValueToUtf8Copy(kLegacyUndefined);
  EXPECT_STREQ(text, "");
  // Even the empty text is an allocated copy that the caller has to free.
  runtimeFree(text);
}

TEST_F(LegacyHooksTest, PairRecordStoresTwoValuesAndTwoUndefined) {
  LegacyPairRecord r(LegacyValue(1) << 3, LegacyValue(2) << 3);
  // Only the two given values pass through the assign hook; the undefined fields are filled
  // without it.
  EXPECT_EQ(gAssignCalls, 2);
  EXPECT_EQ(r.first(), LegacyValue(1) << 3);
  EXPECT_EQ(r.second(), LegacyValue(2) << 3);
  EXPECT_EQ(r.third(), kLegacyUndefined);
  EXPECT_EQ(r.fourth(), kLegacyUndefined);
  EXPECT_EQ(r.word(), 0u);
}

TEST_F(LegacyHooksTest, PairRecordDestroysTheFirstValueWhenTheSecondStoreThrows) {
  // A destructor does not run for an object whose constructor throws, so the constructor itself
  // must destroy the first value. The second was never stored, hence exactly one destruction.
  gThrowOnAssign = 1;
  EXPECT_THROW(LegacyPairRecord(LegacyValue(1) << 3, LegacyValue(2) << 3), std::runtime_error);
  ASSERT_EQ(gOpsDestroyed.size(), 1u);
}

// ---- Allocation shims ----

TEST(RuntimeOpsTest, AllocationShims) {
  void* p = systemAllocOrAbort(64, OnFailure::Abort);
  ASSERT_NE(p, nullptr);
  systemFreeShim(p);
  EXPECT_EQ(systemAllocOrAbort(size_t(1) << 62, OnFailure::ReturnNull), nullptr);
  // Size zero gives null even with Abort, so null from tableAlloc() does not always mean failure.
  EXPECT_EQ(tableAlloc(0, OnFailure::Abort), nullptr);
  void* t = tableAlloc(32, OnFailure::Abort);
  ASSERT_NE(t, nullptr);
  tableFree(t);
  tableFree(nullptr);
  EXPECT_EQ(tableAlloc(size_t(1) << 62, OnFailure::ReturnNull), nullptr);
}

class IntTrailerTest : public test::TestGCFixture {};

TEST_F(IntTrailerTest, SizeIsHeaderPlusFourBytesPerExtraValue) {
  // The header already contains the first value, so only count - 1 values add four bytes each: 24
  // + 4 * 4 = 40 for five. Count 0 adds nothing and must not wrap below zero.
  struct Case {
    size_t header;
    uint32_t count;
    size_t minSize;
  } cases[] = {{16, 0, 16}, {16, 1, 16}, {16, 2, 20}, {24, 5, 40}, {8, 1000, 8 + 999 * 4}};
  for (const Case& c : cases) {
    void* p = allocWithIntTrailer(c.header, gc(), c.count);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(GC::sizeOf(p), c.minSize);
    // The upper bound leaves room for size-class rounding but would catch a wrapped or badly
    // inflated size.
    EXPECT_LT(GC::sizeOf(p), c.minSize + 256) << c.count;
  }
}

TEST_F(IntTrailerTest, SizesReaching4GBTakeTheTooLargeAbort) {
  // (count - 1) x 4 = 0xFFFFFFFC, plus an 8-byte header reaches 2^32.
  EXPECT_THROW((void)allocWithIntTrailer(8, gc(), 0x40000000u), AbortUnwind);
}

// ---- Shared buffers with a collector owner ----

class SharedBufferGCTest : public test::TestGCFixture {
 protected:
  // Tests compare differences only, because the collector may already account for other bytes.
  uint64_t accounted() { return gc()->internals().external[1]; }
};

TEST_F(SharedBufferGCTest, OwnedDataIsAccountedWithTheOwner) {
  SharedByteBuffer* holder = nullptr;
  // A record without data is made first, so that the owner is in place before any bytes are
  // attached and counted.
  replaceBufferRecord(&holder, nullptr, 0);
  holder->owner = gc();
  uint64_t before = accounted();
  auto* data = static_cast<uint8_t*>(runtimeAlloc(100, 0));
  attachOwnedData(&holder, data, 100);
  EXPECT_EQ(holder->owner, gc());
  EXPECT_EQ(accounted(), before + 100);
  auto* unknown = static_cast<uint8_t*>(runtimeAlloc(8, 0));
  // 0x7FFFFFFF marks an unknown length and counts as zero bytes.
  attachOwnedData(&holder, unknown, 0x7FFFFFFF);  // releases the first: -100, then +0
  EXPECT_EQ(accounted(), before);
  // The release has to subtract the same zero that was added, or the owner's total would drop
  // below its starting value.
  holder->release();
  EXPECT_EQ(accounted(), before);
}

// ---- Telemetry ----

class FakeSession final : public TelemetrySession {
 public:
  int64_t now = 1000;
  std::vector<std::string> sent;
  int64_t currentTime() override { return now; }
  void sendSpan(const char* name, int64_t start, bool) override {
    sent.push_back(std::string("span ") + name + " " + std::to_string(start));
  }
  void sendSpanWithValue(const char* name, int64_t start, int64_t value, bool force) override {
    sent.push_back(std::string("value ") + name + " " + std::to_string(start) + " " + std::to_string(value) +
                   (force ? " force" : ""));
  }
  void sendTextMetric(const char*, const char*) override {}
};

TEST(TelemetryValueSpanTest, ActiveSessionGetsOneSpanWithTheValue) {
  FakeSession s;
  s.setActive(true);
  {
    // The inner scope ends the span before the checks. The start time is taken at construction, so
    // 1000 is sent although the clock reads 2000 at the end, and setValue() replaces the initial 7
    // with 9.
    TelemetryValueSpan span(".test.Span", &s, 7, true);
    EXPECT_EQ(s.spanNesting(), 1);
    s.now = 2000;
    span.setValue(9);
  }
  EXPECT_EQ(s.spanNesting(), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0], "value .test.Span 1000 9 force");
}

TEST(TelemetryValueSpanTest, InactiveOrMissingSessionSendsNothing) {
  FakeSession s;
  {
    auto* span = new TelemetryValueSpan(".test.Span", &s, 1);
    // Nesting is counted for an inactive session too; only the sending is left out.
    EXPECT_EQ(s.spanNesting(), 1);
    delete span;
  }
  EXPECT_EQ(s.spanNesting(), 0);
  EXPECT_TRUE(s.sent.empty());
  { TelemetryValueSpan none(".test.Span", nullptr, 1); }
}

}  // namespace
}  // namespace qz
