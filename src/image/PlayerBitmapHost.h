#pragma once
// What bitmap decoding asks of a player, answered by the player: the render
// cache that accounts decoded pixels (the renderer's, once it has made
// one), the content's version, the content abort for a corrupt bitmap tag,
// the decode's telemetry span and the device's processors. One per player,
// kept by the player from its first use on (`of`). Decodes run on whatever
// thread locks a bitmap, so every answer here is safe on any thread.

#include <atomic>
#include <cstdint>

#include "image/BitmapCharacter.h"
#include "player/PlayerHooks.h"

namespace qz {

class Player;

class PlayerBitmapHost final : public BitmapDecodeHost, public PlayerBitmapDecoding {
 public:
  explicit PlayerBitmapHost(Player& player) : player_(player) {}
  /// The player's own host, made on its first use. Player's thread.
  static PlayerBitmapHost& of(Player& player);
  PlayerBitmapHost(const PlayerBitmapHost&) = delete;
  PlayerBitmapHost& operator=(const PlayerBitmapHost&) = delete;

  /// The renderer hands its cache over (null when it goes).
  void setPixelCache(BitmapPixelCache* cache) { cache_.store(cache, std::memory_order_release); }

  BitmapPixelCache* pixelCache() override { return cache_.load(std::memory_order_acquire); }
  int32_t swfVersion() override;
  void abortContent() override;
  /// ".rend.buildbits" in the telemetry session of the decoding thread's
  /// collector (none off the player's thread).
  void beginDecodeSpan() override;
  void endDecodeSpan() override;
  int cpuCount() override;

 private:
  Player& player_;
  std::atomic<BitmapPixelCache*> cache_{nullptr};
};

}  // namespace qz
