#pragma once
// The link of a movie's timelines to the Player that plays them: content
// aborts and script limits reach the player, and scripts run in the
// player's VM core.

#include "display/swf/SwfContent.h"
#include "player/Player.h"

namespace qz {

class PlayerSwfLink final : public SwfPlayerLink {
 public:
  explicit PlayerSwfLink(Player* player) : player_(player) {}
  bool isContentAborted() const override { return player_->isContentAborted(); }
  void setContentAborted(bool aborted) override { player_->setContentAborted(aborted); }
  Player* scriptPlayer() const override { return player_; }
  void setRecursionLimit(uint16_t limit) override { player_->setMaxScriptCallDepth(limit); }
  void setScriptTimeout(int32_t ms) override { player_->setScriptTimeLimit(ms); }
  /// Made on first use; shared with every bitmap it accounts.
  std::shared_ptr<DisplayBitmapCache> bitmapCache() override;

 private:
  Player* player_;
  std::shared_ptr<DisplayBitmapCache> bitmapCache_;
};

}  // namespace qz
