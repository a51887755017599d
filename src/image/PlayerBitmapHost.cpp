/*
 * Answers bitmap decoding's requests by forwarding them to the player, the telemetry session and
 * the platform. Open decode spans sit on a per-thread stack, so begin and end must pair up on the
 * same thread, and nested spans close innermost first.
 */
#include "image/PlayerBitmapHost.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "memory/heap/PlatformServices.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"

namespace qz {

namespace {

// The spans open on this thread, innermost last (a decode never starts
// another, but a purge replayed during one may).
struct OpenSpan {
  TelemetrySession* session;
  int64_t start;
};
thread_local std::vector<OpenSpan> tOpenSpans;

}  // namespace

PlayerBitmapHost& PlayerBitmapHost::of(Player& player) {
  // The cast relies on the player's slot holding only this class.
  if (auto* kept = static_cast<PlayerBitmapHost*>(player.bitmapDecoding())) return *kept;
  return *static_cast<PlayerBitmapHost*>(player.adoptBitmapDecoding(std::make_unique<PlayerBitmapHost>(player)));
}

int32_t PlayerBitmapHost::swfVersion() { return player_.effectiveSwfVersion(); }

void PlayerBitmapHost::abortContent() { player_.abortContent(); }

void PlayerBitmapHost::beginDecodeSpan() {
  TelemetrySession* session = currentCollectorTelemetrySession();
  OpenSpan span{session, 0};
  if (session) {
    if (session->isActive()) span.start = session->currentTime();
    session->raiseSpanNesting();
  }
  // Pushed even without a session, so the matching end pops its own entry and not an outer span's.
  tOpenSpans.push_back(span);
}

void PlayerBitmapHost::endDecodeSpan() {
  if (tOpenSpans.empty()) return;
  const OpenSpan span = tOpenSpans.back();
  tOpenSpans.pop_back();
  if (!span.session) return;
  if (span.session->isActive()) span.session->sendSpan(".rend.buildbits", span.start, false);
  span.session->lowerSpanNesting();
}

// Unqualified, the name would find this method and recurse.
int PlayerBitmapHost::cpuCount() { return qz::cpuCount(); }

}  // namespace qz
