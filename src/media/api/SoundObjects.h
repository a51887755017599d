#pragma once
// The native parts of pryle.media:Sound and SoundChannel.
//
// A SoundObject owns its sound's data (a copy of an embedded character's,
// bytes a script handed over or loaded, or converted PCM) and the
// SoundBlock that points into it (GrowingMp3Data); channels that play the
// block hold the Sound through their SoundChannel, so the data outlives
// every mix of it.
//
// A SoundChannelObject with a MixerChannel is that channel's client: while
// the mixer may call it back (from admission to the release that follows a
// stop or a delivered completion) a collector root pins it, so that a
// playing sound's "soundComplete" reaches its listeners even when the
// script kept no reference to the channel.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "media/codecs/SoundBlock.h"
#include "media/sound/GrowingMp3Data.h"
#include "media/sound/MixerChannel.h"
#include "memory/gc/GC.h"
#include "player/SoundTransformRecord.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class ByteArrayObject;
class CollectorRoot;
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::media {

class SoundDecompressor;
class SoundChannelObject;
class SoundStreamLoader;

class SoundObject : public events::EventDispatcherObject, public GrowingMp3Data {
 public:
  SoundObject(DispatchTable* table, ScriptObject* delegate);
  ~SoundObject() override;
  bool trace(GC* gc, size_t cursor) override;
  size_t memorySize() override;

  /// Data held, embedded or loaded (a dynamic sound has none).
  bool hasData() const { return block_.data != nullptr || block_.length > 0; }
  /// Replaces the data: channels still playing the old bytes are stopped
  /// first, so that no mix reads freed memory.
  void replaceData(std::vector<uint8_t> bytes);

  ByteArrayObject* sampleData() const { return sampleData_.get(); }
  void setSampleData(ByteArrayObject* bytes) { sampleData_.set(gc(), this, bytes); }

  uint8_t waiting = 0;
  uint32_t bytesLoaded = 0;
  int32_t bytesTotal = 0;
  SecurityContext* creatorContext = nullptr;  ///< The constructing code's; kept by the player's registry.
  SecurityContext* dataContext = nullptr;     ///< The origin of the data.
  int64_t extractPosition = 0;                ///< Own-rate frames.
  std::unique_ptr<SoundDecompressor> extractDecoder;
  /// The load in progress; owned by its stream, null when none.
  SoundStreamLoader* loader = nullptr;
  uint8_t checkPolicyFile = 0;
  bool urlKnown = false;           ///< `url` holds the final URL.
  std::string url;
  uint8_t responseKnown = 0;
  uint8_t redirectedAcrossDomains = 0;

 private:
  /// Also drops the extraction decoder.
  void stopPlayers() override;

  BarrierPointer<ByteArrayObject> sampleData_;
};

class SoundChannelObject : public events::EventDispatcherObject, public MixerChannelClient {
 public:
  SoundChannelObject(DispatchTable* table, ScriptObject* delegate);
  ~SoundChannelObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Sound.play's start: false when the mixer refused the channel (then the
  /// channel holds neither a mixer channel nor the Sound). May run script
  /// code (a dynamic sound's first "sampleData" events).
  bool startPlayback(SoundObject* sound, Player* player, uint8_t waiting, int32_t loops,
                     SecurityContext* captureContext, double startTimeMs, int32_t contentVersion);
  /// Detaches from the mixer; no "soundComplete".
  void stop();
  /// Fills a dynamic sound's ring while a largest write fits. Runs script
  /// code; a listener's error is reported as the player's uncaught error.
  void serviceSampleData();

  MixerChannel* mixerChannel() const { return channel_; }
  SoundObject* sound() const { return sound_.get(); }
  SoundTransformRecord transform;  ///< Identity until set.
  double positionCache = 0;        ///< ms.

  // MixerChannelClient (main thread).
  void soundCompleted(MixerChannel& channel) override;
  void channelReleased(MixerChannel& channel) override;
  void serviceDynamicSound(MixerChannel& channel) override;

 private:
  void pin();
  void unpin();
  /// Drops the mixer channel and the Sound; the caller has stopped it.
  void detach();

  CountedBarrierPointer<SoundObject> sound_;
  MixerChannel* channel_ = nullptr;  ///< Retained; null after stop or when never started.
  /// What the memory sampler was told the mixer channel takes (0: nothing).
  int32_t memoryReported_ = 0;
  SoundChannelObject* self_ = this;  ///< What the pin's root range holds.
  std::unique_ptr<CollectorRoot> pin_;  ///< While the mixer may call back.
};

class SoundClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit SoundClass(DispatchTable* classTable);
};

class SoundChannelClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit SoundChannelClass(DispatchTable* classTable);
};

}  // namespace qz::media
