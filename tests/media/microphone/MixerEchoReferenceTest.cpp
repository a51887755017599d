// The enhanced microphone's far end is what the mixer plays: while a reader
// listens, every buffer the process's output mixes reaches the echo
// reference as mono, in play order; without one nothing is kept.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "media/PcmCapture.h"
#include "media/microphone/VoiceProcessing.h"
#include "media/sound/IosAudioOutput.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

class MixerEchoReferenceTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    test::TestHeapFixture::SetUp();
    device_ = std::make_unique<IosAudioOutput>();
    device_->attach(&lock_);
    // Left 5i, right -3i: the mono reference is i.
    for (int i = 0; i < 6000; ++i) {
      for (int16_t v : {int16_t(i * 5), int16_t(-i * 3)}) {
        bytes_.push_back(uint8_t(v & 0xff));
        bytes_.push_back(uint8_t((uint16_t(v) >> 8) & 0xff));
      }
    }
    block_.format = (format::kPcmLittleEndian << 4) | 0xF;
    block_.data = bytes_.data();
    block_.length = int32_t(bytes_.size());
    block_.sampleCount = 6000;
    block_.complete = 1;
    EchoReference::process().clear();
  }
  void TearDown() override {
    device_->stopAllChannels();
    device_->close();
    device_.reset();
    if (channel_) channel_->release();
    EchoReference::process().clear();
    test::TestHeapFixture::TearDown();
  }
  void play() {
    channel_ = new MixerChannel(nullptr, nullptr);
    channel_->block = &block_;
    channel_->retain();
    ASSERT_EQ(device_->addChannel(channel_, 10), 1);
  }
  std::optional<testing::PcmCapture> capture_;
  std::recursive_mutex lock_;
  std::unique_ptr<IosAudioOutput> device_;
  std::vector<uint8_t> bytes_;
  SoundBlock block_;
  MixerChannel* channel_ = nullptr;
};

TEST_F(MixerEchoReferenceTest, WhatIsMixedReachesTheReferenceAsMono) {
  testing::PcmCapture& capture = capture_.emplace();
  EchoReference::process().addReader();
  play();
  capture.pump(7 * 1024 + 6000);
  std::vector<int16_t> far(EchoReference::kRate);
  EchoReference::process().take(far.data(), uint32_t(far.size()), EchoReference::kRate);
  EchoReference::process().removeReader();
  size_t first = 0;
  while (first < far.size() && far[first] == 0) ++first;
  // The ramp's first sample is 0 itself: it starts one before the first nonzero.
  ASSERT_GE(first, 1u);
  ASSERT_LT(first + 5999, far.size());
  for (int i = 1; i < 6000; ++i) ASSERT_EQ(far[first - 1 + size_t(i)], i) << i;
}

TEST_F(MixerEchoReferenceTest, WithoutAReaderNothingIsKept) {
  testing::PcmCapture& capture = capture_.emplace();
  play();
  capture.pump(7 * 1024 + 6000);
  EchoReference::process().addReader();
  std::vector<int16_t> far(4096, 1);
  EchoReference::process().take(far.data(), uint32_t(far.size()), EchoReference::kRate);
  EchoReference::process().removeReader();
  for (int16_t v : far) ASSERT_EQ(v, 0);
}

}  // namespace
}  // namespace qz::media
