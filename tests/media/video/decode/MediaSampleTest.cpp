// Media samples: who frees what when the last reference goes, presentation
// times, and counts changed from several threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaSample.h"

namespace qz::media {
namespace {

/// A queue message that counts its own destruction.
class CountedMessage : public RtmpMessage {
 public:
  // The counter is only borrowed, so the int must outlive the message; each test therefore
  // declares its deaths before creating any message.
  explicit CountedMessage(int* deaths) : deaths_(deaths) {}
  ~CountedMessage() override { ++*deaths_; }

 private:
  int* deaths_;
};

// Builds a complete video message on the heap. The caller owns it until a sample made from it
// drops its last reference, or must delete it by hand.
CountedMessage* videoMessage(int* deaths, uint32_t timestamp, std::vector<uint8_t> payload) {
  auto* m = new CountedMessage(deaths);
  const uint32_t n = uint32_t(payload.size());
  // Length and time are stored high byte first, but the time's top byte comes after its lower
  // three: 0x01020304 is written as 02 03 04 01. The first test uses that value so that a
  // misplaced byte would show in the sample's time.
  const uint8_t h[RtmpMessage::kHeaderBytes] = {9,
                                                uint8_t(n >> 16),
                                                uint8_t(n >> 8),
                                                uint8_t(n),
                                                uint8_t(timestamp >> 16),
                                                uint8_t(timestamp >> 8),
                                                uint8_t(timestamp),
                                                uint8_t(timestamp >> 24),
                                                0,
                                                0,
                                                0};
  std::memcpy(m->header, h, sizeof h);
  // Room for the payload has to be reserved before payload() is used as a copy target.
  EXPECT_TRUE(m->reserve(n));
  std::memcpy(m->payload(), payload.data(), n);
  return m;
}

TEST(MediaSampleTest, TheLastReleaseDeletesTheOwnerMessageButADirectDeleteLeavesIt) {
  int deaths = 0;
  CountedMessage* m = videoMessage(&deaths, 0x01020304, {0x12, 0xAA, 0xBB});
  MediaSample* s = MediaSample::fromMessage(m);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, MediaSample::kVideoData);
  EXPECT_EQ(s->time, 0x01020304);
  EXPECT_EQ(s->length, 3);
  EXPECT_EQ(s->payload, m->payload());
  EXPECT_EQ(s->refCount(), 1);
  // The count goes 1, 2, 1 here, so the first release must leave the message alive and only the
  // second may delete it.
  s->addRef();
  s->release();
  EXPECT_EQ(deaths, 0);
  s->release();
  EXPECT_EQ(deaths, 1);

  // A refused sample is deleted as it stands; its message stays queued.
  CountedMessage* kept = videoMessage(&deaths, 0, {0x12});
  MediaSample* refused = MediaSample::fromMessage(kept);
  // A plain delete bypasses release(), so the count of 1 is never dropped and the message still
  // belongs to the test, which deletes it below.
  delete refused;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(kept->payload()[0], 0x12);
  delete kept;
}

TEST(MediaSampleTest, PresentationTimeAddsTheOwnersCompositionOffsetOnly) {
  int deaths = 0;
  // AVC NALU packet (codec 7, packet type 1) with a composition offset of 40 ms.
  MediaSample* avc = MediaSample::fromMessage(videoMessage(&deaths, 1000, {0x17, 0x01, 0x00, 0x00, 0x28, 0x00}));
  avc->time = 999;  // re-stamped by the feeder; the owner's time still decides
  EXPECT_EQ(avc->presentationTime(), 1040);
  avc->release();
  // With no owner message there is no offset to add, so the sample's own time comes back
  // unchanged.
  MediaSample* own = MediaSample::withOwnPayload(MediaSample::kAudioData, 777, 16);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->ownsPayload());
  EXPECT_EQ(own->presentationTime(), 777);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(own->payload[i], 0);
  own->release();  // the sanitizer build sees the payload freed
  // The one death is the AVC message; the second sample never had one.
  EXPECT_EQ(deaths, 1);
}

TEST(MediaSampleTest, MarkersCarryTheirCodecAndFormat) {
  PcmFormat f;
  f.sampleRate = 22050;
  f.channels = 2;
  f.bytesPerSample = 2;
  MediaSample* change = MediaSample::audioFormatChange(500, kAudioCodecMp3, f);
  EXPECT_EQ(change->kind, MediaSample::kAudioFormatChange);
  EXPECT_EQ(change->newCodec, 32);
  EXPECT_EQ(change->newFormat, f);
  EXPECT_EQ(change->length, 0);
  change->release();
  MediaSample* codec = MediaSample::videoCodecChange(0, 7);
  EXPECT_EQ(codec->kind, MediaSample::kVideoCodecChange);
  EXPECT_EQ(codec->frameClass, MediaSample::kConfiguration);
  EXPECT_EQ(codec->headerLength, 0);
  codec->release();
  MediaSample* gap = MediaSample::gapMarker(1500);
  EXPECT_EQ(gap->kind, MediaSample::kAudioGap);
  EXPECT_EQ(gap->payload, nullptr);
  gap->release();
  // A negative length yields null, so there is nothing to release.
  EXPECT_EQ(MediaSample::withOwnPayload(MediaSample::kAudioData, 0, -1), nullptr);
}

TEST(MediaSampleTest, CountsChangedOnManyThreadsFreeTheMessageExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    int deaths = 0;
    MediaSample* s = MediaSample::fromMessage(videoMessage(&deaths, 0, {0x12}));
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    // All references are taken before any thread starts: 1 + 4 * 2000 = 8001. The workers drop
    // 8000, so none of them can reach zero and the last release stays with this thread.
    for (int i = 0; i < kThreads * kEach; ++i) s->addRef();
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        go.fetch_add(1);
        // Spinning until all four threads have arrived makes their releases overlap instead of
        // running one thread after another.
        while (go.load() < kThreads) {
        }
        for (int i = 0; i < kEach; ++i) s->release();
      });
    }
    // The joins must come before the checks: they guarantee that every release is done, and that
    // the locals captured by reference are no longer in use.
    for (auto& t : threads) t.join();
    EXPECT_EQ(s->refCount(), 1);
    EXPECT_EQ(deaths, 0);
    s->release();
    EXPECT_EQ(deaths, 1);
  }
}

}  // namespace
}  // namespace qz::media
