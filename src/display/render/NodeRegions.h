#pragma once
// Telemetry's regions of a draw walk: each drawn display object's area on
// the stage (moved by the surfaces it is drawn into), named by its instance
// and its class, and whether it changed this frame. The change pass sets a
// node's modified mark; the pass that reports it clears it as it ends.
// While no session captures display objects every hook is one branch.

#include <cstdint>
#include <vector>

#include "memory/base/ScreenRecord.h"
#include "memory/platform/Telemetry.h"

namespace qz {

class DisplayNode;

class NodeRegions {
 public:
  /// The session that captures display objects now, or null.
  static TelemetrySession* capturingSession();
  /// The change pass's mark: set when `node` changed, else cleared.
  static void markChange(DisplayNode* node, uint32_t changeBits);

  /// A drawing pass begins: regions go to the capturing session, if any.
  void beginPass();
  enum class Marks { Cleared, Kept };
  /// The pass ends: the session's surface offsets are cleared, and the
  /// marks it reported unless they are kept for a frame still to show them.
  void endPass(Marks marks = Marks::Cleared);
  bool on() const { return session_ != nullptr; }
  /// The session's time (0 when off): the start of a region's span.
  int64_t now() const { return session_ ? session_->currentTime() : 0; }
  /// `name`'s span of `node` begun at `start`, over `bounds` (sub-pixels of
  /// the target drawn into, `unitsPerPixel` of them a pixel).
  void send(const char* name, DisplayNode* node, const SRECT& bounds, int32_t unitsPerPixel, int64_t start) {
    if (session_) sendRegion(name, node, bounds, unitsPerPixel, start);
  }
  /// The walk draws into a surface whose origin lies at (x, y) sub-pixels of
  /// the target drawn into until now, and comes back.
  void enterSurface(int32_t x, int32_t y) {
    if (session_) session_->pushRenderOffset(x, y);
  }
  void leaveSurface() {
    if (session_) session_->popRenderOffset();
  }

 private:
  void sendRegion(const char* name, DisplayNode* node, const SRECT& bounds, int32_t unitsPerPixel, int64_t start);

  TelemetrySession* session_ = nullptr;
  /// The nodes whose marks this pass reported. Only held while the pass
  /// runs: no script runs in it and the tree keeps its nodes.
  std::vector<DisplayNode*> reported_;
};

}  // namespace qz
