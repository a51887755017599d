#pragma once
// The platform side of a stage object that the Stage natives reach for what
// the device offers beside the display list: its stage videos and its stage
// 3D layers. The API library's media and 3D classes install the factory;
// without one a stage offers neither.
//
// Everything here runs on the player's thread.

#include <cstdint>
#include <memory>

#include "vm/core/VmFwd.h"

namespace qz {

class DisplayObject;

/// What a stage object's availability event reports.
struct StageVideoAvailability {
  bool available = false;
  const char* reason = "wModeIncompatible";
  const char* driver = "unknown";
};

class StagePlatformController {
 public:
  using Factory = std::unique_ptr<StagePlatformController> (*)(DisplayObject* stage);
  /// The factory every new stage object's controller comes from.
  static void installFactory(Factory factory);
  static std::unique_ptr<StagePlatformController> make(DisplayObject* stage);

  virtual ~StagePlatformController() = default;
  /// The stage's Vector.<StageVideo>: one object for the stage's life,
  /// refilled when the number of planes changes. May run script code
  /// (the torn-down planes' "renderState").
  virtual ScriptObject* stageVideos() = 0;
  /// The stage's Vector.<Stage3D>, made with its one layer on first use.
  virtual ScriptObject* stage3Ds() = 0;
  /// What stage video the device offers now; false while the stage has no
  /// renderer (nothing to report yet).
  virtual bool stageVideoAvailability(StageVideoAvailability& out) = 0;
  /// Whether the stage's renderer was made anew since the last call.
  virtual bool takeRendererChange() = 0;
  /// Once a frame before the stage is drawn: pending 3D requests and the
  /// stage videos' layout. May run script code.
  virtual void serviceFrame() = 0;
  /// Shades the script objects it keeps (the stage object traces it).
  virtual void trace(GC* gc) = 0;
};

}  // namespace qz
