#pragma once
// MP3 bytes that arrive piece by piece while the mixer may already play
// them: the owned buffer, the SoundBlock that points into it (behind a
// leading ID3v2 tag), the count of the samples that have come, and the
// buffering flag that holds a channel which ran out until enough is ahead.
// Appends take the mixer's lock, so that a channel decoding the buffer on
// the device's thread follows it when it moves. Main thread otherwise.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/codecs/SoundBlock.h"

namespace qz::media {

class GrowingMp3Data {
 public:
  /// Bytes between two runs of the buffering test.
  static constexpr int32_t kBufferingTestBytes = 2304;

  GrowingMp3Data();
  virtual ~GrowingMp3Data();
  GrowingMp3Data(const GrowingMp3Data&) = delete;
  GrowingMp3Data& operator=(const GrowingMp3Data&) = delete;

  SoundBlock& block() { return block_; }
  /// Held bytes, a leading tag included.
  const std::vector<uint8_t>& data() const { return data_; }

  /// Appends loaded MP3 bytes under the mixer's lock: channels playing the
  /// data follow it when it moves. Finds the first frame behind a leading
  /// ID3v2 tag and keeps the buffering flag. True when "id3" is due (the
  /// caller dispatches it, outside the lock).
  bool appendData(const uint8_t* bytes, size_t length);
  /// All data is in: the block completes and takes the counted length.
  /// True when an ID3v1 tag ends the data ("id3" is due).
  bool completeLoad();
  /// The MP3 samples of the data held, in 44.1 kHz units (counting goes on
  /// from where the last call stopped).
  int64_t computeLength();
  /// The length in ms for content of `contentVersion`.
  double lengthMs(int32_t contentVersion);
  /// A load begins: the block is not complete, and a channel playing it
  /// waits until the buffering test finds bufferTime ahead.
  void beginLoad() {
    bufferingCountdown = kBufferingTestBytes;
    block_.complete = 0;
    block_.buffering = 1;
  }
  /// The whole MP3 frames counted so far (an encoder's info frame not among them).
  int64_t framesCounted() const { return mp3SamplesPerFrame > 0 ? mp3SamplesCounted / mp3SamplesPerFrame : 0; }

  int32_t mp3SampleRate = 0;       ///< From the first MP3 frame of the data; 0 when none.
  int32_t mp3SamplesPerFrame = 0;  ///< Of that frame.
  int32_t firstFrameOffset = 0;    ///< The size of a leading ID3v2 tag.
  double bufferTime = 1000;
  double bufferingTarget = 1000;
  int32_t bufferingCountdown = 0;  ///< Bytes until the buffering test runs again.
  int32_t mp3ScanOffset = 0;       ///< Where computeLength goes on.
  int64_t mp3SamplesCounted = 0;   ///< Own-rate samples up to mp3ScanOffset.
  bool mp3FirstFrameCounted = false;  ///< computeLength has seen the first frame (an info frame is no sound).
  int32_t contentVersion = 10;     ///< The loading content's, for the buffering target.

 protected:
  /// Stops every channel playing the block (the data is about to go or move).
  virtual void stopPlayers();

  SoundBlock block_;
  std::vector<uint8_t> data_;  ///< Owned bytes the block points into.
  int32_t frameSearchFrom_ = 0;  ///< The first-frame search resumes here.
};

}  // namespace qz::media
