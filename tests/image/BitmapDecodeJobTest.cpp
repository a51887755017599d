/*
 * Follows one background bitmap decode from claim to deletion, with stub cache, host and client
 * that record what reaches them. Each test compresses a tiny image into a tag, wraps it in a
 * character and calls startBitmapDecodeJob, which marks the character through decodeJobPending.
 * runDecode produces the pixels, on a worker thread or inline, and completeDecode then adds them
 * to the cache and notifies the client. The tests vary what happens around those two calls:
 * cancelling, purging, losing the player or throwing.
 */
#include "image/BitmapDecodeJob.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include "image/BitmapCharacter.h"
#include "image/BitmapTagDecoder.h"

namespace qz {
namespace {

// Pixel bytes go in alpha first, so 0x80402010 is stored as 80 40 20 10. The body then starts with
// id 1, format 5 and the little-endian width and height, followed by the zlib stream.
std::vector<uint8_t> decodeJobLossless32(uint16_t w, uint16_t h, uint32_t argb) {
  std::vector<uint8_t> raw;
  for (uint32_t i = 0; i < uint32_t(w) * h; ++i)
    for (int s = 24; s >= 0; s -= 8) raw.push_back(uint8_t(argb >> s));
  // compressBound gives the worst-case size for the buffer. compress then overwrites n with the
  // real length, which is why only the first n bytes are copied into the tag.
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(n);
  compress(z.data(), &n, raw.data(), uLong(raw.size()));
  std::vector<uint8_t> b = {1, 0, 5, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
  b.insert(b.end(), z.begin(), z.begin() + long(n));
  return b;
}

// Records membership without owning the items. It evicts nothing, since touch and makeRoom are
// empty, so a purge seen here comes from the test or the code under test.
struct DecodeJobCache : BitmapPixelCache {
  std::vector<BitmapCacheItem*> items;
  void add(BitmapCacheItem* i) override { items.push_back(i); }
  void remove(BitmapCacheItem* i) override { items.erase(std::remove(items.begin(), items.end(), i), items.end()); }
  void touch(BitmapCacheItem*) override {}
  void makeRoom(uint64_t) override {}
};

struct DecodeJobHost : BitmapDecodeHost {
  DecodeJobCache cache;
  int spans = 0;
  std::function<void()> duringDecode;  // runs inside the decode (on the job's thread)
  BitmapPixelCache* pixelCache() override { return &cache; }
  // The decode asks for the version while it runs, which makes this getter a hook into the middle
  // of it.
  int32_t swfVersion() override {
    if (duringDecode) duringDecode();
    return 13;
  }
  void abortContent() override {}
  void beginDecodeSpan() override { ++spans; }
};

// The two notices are counted separately, so a test can tell completion from a lost player and can
// also catch a notice sent twice.
struct Client : BitmapDecodeJobClient {
  int completed = 0;
  int gone = 0;
  void decodeJobCompleted(BitmapCharacter*) override { ++completed; }
  void decodeJobGone(BitmapDecodeJob*) override { ++gone; }
};

// Taking the lock decodes the pixels if the character holds none. Without pixels the result is 0,
// which matches none of the colours the tests expect.
uint32_t firstWord(BitmapCharacter& c) {
  c.lockPixels(false);
  uint32_t v = 0;
  if (c.guardedPixels()) std::memcpy(&v, c.guardedPixels(), 4);
  c.unlockPixels();
  return v;
}

TEST(BitmapDecodeJob, RunsOffThreadAndCompletesOnThePlayersThread) {
  const auto tag = decodeJobLossless32(3, 2, 0x80402010);
  DecodeJobHost host;
  Client client;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  BitmapDecodeJob* job = startBitmapDecodeJob(kLoadedPng, &c, &host, &client, nullptr);
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(c.decodeJobPending);
  EXPECT_EQ(startBitmapDecodeJob(kLoadedPng, &c, &host, &client, nullptr), nullptr) << "one job at a time";
  // The join orders the worker's writes before the checks below, so they need no lock of their
  // own.
  std::thread worker([&] { job->runDecode(); });
  worker.join();
  EXPECT_FALSE(c.decodeJobPending);
  EXPECT_FALSE(c.decodingNow);
  EXPECT_TRUE(c.holdsPixels());
  EXPECT_TRUE(host.cache.items.empty()) << "accounted only when finished on the player's thread";
  // The cache and client are reached only in this step. Both stubs are plain unsynchronised
  // objects, so runDecode must not touch them from the worker.
  job->completeDecode();
  EXPECT_EQ(client.completed, 1);
  EXPECT_EQ(host.cache.items.size(), 1u);
  delete job;
  EXPECT_EQ(client.completed, 1);
  EXPECT_EQ(firstWord(c), 0x80402010u);
  EXPECT_EQ(host.spans, 0) << "no decode on the player's thread";
}

TEST(BitmapDecodeJob, OnlyLoadedImagesGetJobs) {
  const auto tag = decodeJobLossless32(1, 1, 0xFF000000);
  DecodeJobHost host;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  for (int32_t kind : {int32_t(kLoadedSwf), 0, 3, 128})
    EXPECT_EQ(startBitmapDecodeJob(kind, &c, &host, nullptr, nullptr), nullptr) << kind;
  // A refused request must not leave a claim behind, because a pending claim makes later requests
  // return null.
  EXPECT_FALSE(c.decodeJobPending);
}

TEST(BitmapDecodeJob, CancelledBeforeRunningLeavesNoClaim) {
  const auto tag = decodeJobLossless32(2, 2, 0xFF112233);
  DecodeJobHost host;
  Client client;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  BitmapDecodeJob* job = startBitmapDecodeJob(kLoadedJpeg, &c, &host, &client, nullptr);
  ASSERT_NE(job, nullptr);
  job->cancel();
  delete job;  // what the queue does with a job cancelled before it ran
  EXPECT_FALSE(c.decodeJobPending);
  EXPECT_FALSE(c.holdsPixels());
  EXPECT_EQ(client.completed, 0);
  EXPECT_EQ(firstWord(c), 0xFF112233u) << "the next user decodes on its own thread";
  // The single span belongs to the lock inside firstWord, which had to decode inline.
  EXPECT_EQ(host.spans, 1);
}

TEST(BitmapDecodeJob, CancelledWhileQueuedRunsNothingButEndsTheClaim) {
  const auto tag = decodeJobLossless32(2, 2, 0xFF112233);
  DecodeJobHost host;
  Client client;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  BitmapDecodeJob* job = startBitmapDecodeJob(kLoadedJpeg, &c, &host, &client, nullptr);
  job->cancel();
  // Running a cancelled job still matters: it has to end the claim although it decodes nothing.
  job->runDecode();
  EXPECT_FALSE(c.decodeJobPending);
  EXPECT_FALSE(c.holdsPixels());
  job->completeDecode();
  EXPECT_EQ(client.completed, 0);
  delete job;
}

TEST(BitmapDecodeJob, PurgeAndNoticeDuringTheDecodeAreReplayedOnCompletion) {
  const auto tag = decodeJobLossless32(4, 4, 0xFF445566);
  DecodeJobHost host;
  Client client;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  bool recorded = false;
  // Called by the worker in mid-decode, the hook fixes the moment of the purge without a second
  // thread to synchronise.
  host.duringDecode = [&] {
    // The player's thread purging while the job writes the pixels.
    c.purgePixels(true);
    c.pixelsChanged(nullptr, 0);
    // The deferral flags are read under the character's lock. The true passed to purgePixels
    // should show up as deferredPurgeDropsChain.
    ScopedCriticalSection hold(c.lock());
    recorded = c.purgeDeferred && c.changeNoticeDeferred && c.deferredPurgeDropsChain;
  };
  BitmapDecodeJob* job = startBitmapDecodeJob(kLoadedGif, &c, &host, &client, nullptr);
  std::thread worker([&] { job->runDecode(); });
  worker.join();
  EXPECT_TRUE(recorded);
  EXPECT_TRUE(c.holdsPixels()) << "not purged under the decoder's feet";
  // Emptied so that a later swfVersion call cannot purge again and blur what completion itself
  // replayed.
  host.duringDecode = nullptr;
  job->completeDecode();
  EXPECT_FALSE(c.holdsPixels()) << "the recorded purge ran on completion";
  EXPECT_FALSE(c.purgeDeferred);
  EXPECT_EQ(client.completed, 1);
  delete job;
}

// Told that its player is gone (its worker outlives the player), a job ends its player's side at once: the
// claim on the character, the request's finish (decoded pixels go to the host's cache) and the client's
// notice. Run and destroyed after the character, host and client are gone, it touches none of them.
TEST(BitmapDecodeJob, ToldItsPlayerIsGoneItLetsGoOfCharacterHostAndClientAtOnce) {
  const auto tag = decodeJobLossless32(2, 2, 0xFF112233);
  for (bool decodedFirst : {true, false}) {
    SCOPED_TRACE(decodedFirst ? "decoded on its thread first" : "not yet run");
    // Heap objects, so that all three can be destroyed while the job is still alive.
    auto host = std::make_unique<DecodeJobHost>();
    auto client = std::make_unique<Client>();
    auto c = std::make_unique<BitmapCharacter>(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
    BitmapDecodeJob* job = startBitmapDecodeJob(kLoadedPng, c.get(), host.get(), client.get(), nullptr);
    ASSERT_NE(job, nullptr);
    if (decodedFirst) {
      std::thread worker([&] { job->runDecode(); });
      worker.join();
    }
    job->playerGone();
    EXPECT_FALSE(c->decodeJobPending);
    EXPECT_FALSE(c->decodingNow);
    EXPECT_EQ(c->holdsPixels(), decodedFirst);
    EXPECT_EQ(host->cache.items.size(), decodedFirst ? 1u : 0u);
    EXPECT_EQ(client->gone, 1);
    // Even a job that had already decoded reports gone instead of completed.
    EXPECT_EQ(client->completed, 0);
    c.reset();  // before its host: the character leaves the host's cache
    host.reset();
    client.reset();
    // The worker's thread may still hold the job and run it, then destroy it.
    job->runDecode();
    delete job;
  }
}

TEST(BitmapDecodeJob, UnwindingDecodeStillReleasesWaiters) {
  const auto tag = decodeJobLossless32(1, 1, 0xFF000000);
  DecodeJobHost host;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  host.duringDecode = [] { throw std::bad_alloc(); };
  BitmapDecodeJob* job = startBitmapDecodeJob(kLoadedPng, &c, &host, nullptr, nullptr);
  // Run on the test's own thread, because an exception leaving a std::thread function would end
  // the process.
  EXPECT_THROW(job->runDecode(), std::bad_alloc);
  EXPECT_FALSE(c.decodeJobPending);
  EXPECT_FALSE(c.decodingNow);
  host.duringDecode = nullptr;
  delete job;
}

}  // namespace
}  // namespace qz
