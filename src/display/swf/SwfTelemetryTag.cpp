// The EnableTelemetry tag: the root movie's request for the detailed
// telemetry metrics, with the password digest or none.
#include "display/swf/SwfContent.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"

namespace qz {

void SwfContent::enableTelemetry() {
  Player* player = player_ ? player_->scriptPlayer() : nullptr;
  if (!player || !movie_) return;
  TelemetrySession* session = player->telemetry();
  // Only the movie the player started with may ask; a loaded one is told off.
  if (movie_ != this || movie_->loadedMovie_) {
    if (session && session->isActive())
      session->sendTextMetric(".tlm.detailedMetrics.error", "EnableTelemetry tag on child SWF was ignored");
    return;
  }
  reader_.readU16();  // reserved
  const int32_t left = reader_.end() - reader_.position();
  uint8_t digest[32];
  if (reader_.hasError() || (left != 0 && left != int32_t(sizeof digest))) return;
  if (left && reader_.readBytes(digest, sizeof digest) != sizeof digest) return;
  if (PlayerTelemetryAgent* agent = player->telemetryAgent(); agent && session && session->isActive())
    agent->startDetailedMetrics(left ? digest : nullptr);
}

}  // namespace qz
