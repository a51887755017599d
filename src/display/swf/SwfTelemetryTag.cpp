#include "display/swf/SwfTelemetryTag.h"

#include <cstdint>

#include "display/swf/SwfContent.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "player/PlayerTelemetryAgent.h"

namespace qz {

void readEnableTelemetryTag(SwfContent& timeline) {
  Player* player = timeline.player();
  if (!player) return;
  TelemetrySession* session = player->telemetry();
  const bool recording = session && session->isActive();
  // Only the movie the player started with may ask; a loaded one is told off.
  if (timeline.rootMovie() != &timeline || timeline.isLoadedMovie()) {
    if (recording) session->sendTextMetric(".tlm.detailedMetrics.error", "EnableTelemetry tag on child SWF was ignored");
    return;
  }
  SwfReader& reader = timeline.reader();
  reader.readU16();  // reserved
  const int32_t left = reader.end() - reader.position();
  uint8_t digest[32];
  if (reader.hasError() || (left != 0 && left != int32_t(sizeof digest))) return;
  if (left && reader.readBytes(digest, sizeof digest) != sizeof digest) return;
  if (PlayerTelemetryAgent* agent = telemetryAgentOf(*player); agent && recording)
    agent->startDetailedMetrics(left ? digest : nullptr);
}

}  // namespace qz
