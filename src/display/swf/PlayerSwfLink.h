#pragma once
// The link of a movie's timelines to the Player that plays them: content
// aborts and script limits reach the player, and scripts run in the
// player's VM core.

#include "display/swf/SwfContent.h"
#include "player/Player.h"

#include <string>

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
  void log(const std::string& line) override { player_->logMessage(kContentLogCategory, line); }
  static constexpr int32_t kContentLogCategory = 1;

  // Imports of older movies come from movies on levels of the stage: one
  // loaded or loading from the URL, or a new level that loads it.
  bool mayNavigate(const SwfContent* movie, const char* url) override;
  int32_t levelOfUrl(const SwfContent* importer, const char* url) override;
  int32_t loadImportSource(const char* url, const char* baseUrl, SwfContent* importer) override;
  SwfContent* movieAtLevel(int32_t level) override;
  bool importSourceMayArrive(int32_t level) override;
  /// Allowed when the importer may use the source's content (the same
  /// script domain, or the source allows the importer's); movies of the two
  /// script layers never share characters.
  ImportAccess checkImportAccess(SwfContent* importer, SwfContent* source) override;
  /// Frame actions go on the legacy layer's main queue, after the root
  /// player's platform heard of byte code; init actions on its init queue.
  void queueFrameActions(SwfContent* timeline, const uint8_t* actions, int32_t offset, int32_t length) override;
  void queueInitActions(SwfContent* timeline, const uint8_t* actions, int32_t offset, int32_t length) override;
  /// The clip's actions join the legacy layer's, which queues its load event's once placed.
  void attachClipActions(SwfContent* clip, const uint8_t* actions, int32_t length, int32_t offset,
                         int32_t swfVersion) override;
  bool clipEvent(SwfContent* clip, uint32_t bit) override;
  void constructLegacyClip(SwfContent* clip, const char* exportName) override;

 private:
  SecurityContext* contextOf(const SwfContent* movie) const;
  std::string resolve(const SwfContent* importer, const char* url, const char* baseUrl = nullptr) const;

  Player* player_;
  std::shared_ptr<DisplayBitmapCache> bitmapCache_;
  int32_t importLevels_ = 0;  ///< the last level an import was loaded into
};

}  // namespace qz
