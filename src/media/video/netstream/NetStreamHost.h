#pragma once
// The player services a NetStream's core uses: the clock every buffer event
// and resync is measured with, the SWF version that governs behaviour, the
// count of playing video streams, the audio-output lock and a few requests.
// `PlayerNetStreamHost` answers them from a Player; tests give a host on a
// virtual clock.

#include <cstdint>
#include <memory>

namespace qz {
class DisplayNode;
class Player;
class UnwindableLock;
}  // namespace qz

namespace qz::media {

class CodecWrapper;
class NetStreamCore;
class StreamAudioDecoder;

class NetStreamHost {
 public:
  virtual ~NetStreamHost() = default;

  /// The player clock in ms. Any thread.
  virtual int32_t now() = 0;
  /// The SWF version that governs behaviour.
  virtual int32_t swfVersion() = 0;
  /// Counts (on) or uncounts one stream that plays video.
  virtual void setVideoPlaying(bool on) { (void)on; }
  /// Every other stream of the player pauses its platform player.
  virtual void pauseOtherPlatformPlayers(NetStreamCore& except) { (void)except; }
  /// A script callback changed something: redraw.
  virtual void requestScreenUpdate() {}
  /// The lock of the audio output around changes of its mixer channels; null
  /// when the player has none.
  virtual UnwindableLock* audioOutputLock() { return nullptr; }
  /// The player's sound volume, 0 to 100.
  virtual int32_t soundVolume() { return 100; }
  /// Whether the player has a main renderer (pictures stay platform images
  /// when it has none).
  virtual bool hasMainRenderer() { return true; }

  /// A new decoding engine (one reference), null when none can be made.
  virtual CodecWrapper* createEngine(NetStreamCore& core) {
    (void)core;
    return nullptr;
  }
  /// A separate audio decoder (one reference), null when none can be made.
  virtual CodecWrapper* createAudioEngine(NetStreamCore& core) {
    (void)core;
    return nullptr;
  }
  /// The streaming sound of a stream that plays with buffer time 0: a
  /// decoder of stream audio of the sound path, whose output plays what it
  /// is given. Null when none can be made (the stream's sound then goes
  /// through the engine).
  virtual std::unique_ptr<StreamAudioDecoder> makeStreamingSound(NetStreamCore& core);
  /// The video flag byte of an attached Video node (bit 6 StageVideo
  /// plane, bit 7 video texture).
  virtual uint32_t videoFlags(DisplayNode* node) {
    (void)node;
    return 0;
  }
};

/// The host of a stream of a real Player.
class PlayerNetStreamHost : public NetStreamHost {
 public:
  explicit PlayerNetStreamHost(Player* player) : player_(player) {}
  int32_t now() override;
  int32_t swfVersion() override;
  int32_t soundVolume() override;
  /// The media player, which decodes on two threads of its own.
  CodecWrapper* createEngine(NetStreamCore& core) override;
  /// The sound subsystem's decoders behind the audio adapter.
  CodecWrapper* createAudioEngine(NetStreamCore& core) override;
  /// The player's stream decoder, on the output the host installed.
  std::unique_ptr<StreamAudioDecoder> makeStreamingSound(NetStreamCore& core) override;

 private:
  Player* player_;  ///< Not owned; outlives the stream.
};

}  // namespace qz::media
