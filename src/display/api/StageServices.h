#pragma once
// What a stage object asks of its platform: its display state, the
// full-screen source rectangle and size, orientation, stage videos and
// Stage3D layers, the render mode and its native window. The Stage natives
// only forward here. The player's platform factory makes one per stage
// object; a main player's is the main flavour, a worker's the worker
// flavour, which has no screen of its own to change.
//
// Owned by the stage object (which traces it); player's thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"

namespace qz {

class DisplayObject;

class StageServices {
 public:
  enum class Flavour : uint8_t { Worker = 0, Main = 1 };

  /// The two flavours for `stage`, a stage object.
  static std::unique_ptr<StageServices> makeMain(DisplayObject* stage);
  static std::unique_ptr<StageServices> makeWorker(DisplayObject* stage);
  /// The services of `stage`: made on first use by its player's platform
  /// factory, or, where the factory makes none, the flavour of the player
  /// (main for a root player). Null for an object that is no stage.
  static StageServices* of(DisplayObject* stage, MethodEnv* env);
  /// The Stage class's answer: whether the stage of the calling code's
  /// player can turn. Asks services the toplevel's platform factory makes
  /// without a stage (the player's kind decides where it makes none).
  static bool classSupportsOrientationChange(MethodEnv* env);
  /// The orientation names by their stored number, and the stored number
  /// of an orientation or aspect-ratio name (-1 for another text or null).
  static const char* orientationName(uint8_t stored);
  static int32_t orientationIndex(String* name);
  static int32_t aspectRatioIndex(String* name);

  explicit StageServices(DisplayObject* stage) : stage_(stage) {}
  virtual ~StageServices();
  StageServices(const StageServices&) = delete;
  StageServices& operator=(const StageServices&) = delete;

  /// Shades the vectors kept here (the stage object traces it).
  virtual void trace(GC* gc);
  virtual Flavour flavour() const = 0;

  // Each operation runs on behalf of the calling code of `env`; those that
  // may raise a script error say so.
  /// "normal", "fullScreen" or "fullScreenInteractive".
  String* displayState(MethodEnv* env);
  /// Raises SecurityError 2152 (and the worker flavour IllegalOperationError
  /// 3200) where the change is refused.
  virtual void setDisplayState(MethodEnv* env, String* value) = 0;
  /// A new Rectangle of the player's source rectangle, or null while unset.
  ScriptObject* fullScreenSourceRect(MethodEnv* env);
  virtual void setFullScreenSourceRect(MethodEnv* env, ScriptObject* rect) = 0;
  uint32_t fullScreenHeight(MethodEnv* env);
  uint32_t fullScreenWidth(MethodEnv* env);
  virtual void setOrientation(MethodEnv* env, String* value) = 0;
  virtual void setAspectRatio(MethodEnv* env, String* value) = 0;
  virtual String* deviceOrientation(MethodEnv* env) = 0;
  virtual bool autoOrients(MethodEnv* env) = 0;
  virtual void setAutoOrients(MethodEnv* env, bool value) = 0;
  /// Whether the player's stage turns with its device: its view turns.
  /// Services made without a stage answer it too.
  virtual bool supportsOrientationChange(MethodEnv* env) = 0;
  /// The orientation the stage is in: the view's when it turns, else the
  /// one script last asked for.
  String* orientation(MethodEnv* env);
  /// A Vector.<String> (null in a worker). May allocate.
  virtual ScriptObject* supportedOrientations(MethodEnv* env) = 0;
  /// The same Vector on every read. May run script code (planes torn down).
  virtual ScriptObject* stageVideos(MethodEnv* env) = 0;
  virtual ScriptObject* stage3Ds(MethodEnv* env) = 0;
  virtual bool wmodeGPU(MethodEnv* env) = 0;
  /// Full screen of either kind may be asked for by the calling content.
  virtual bool fullScreenAvailable(MethodEnv* env) = 0;
  /// The stage's native window object, or null.
  ScriptObject* nativeWindow() const;

 protected:
  /// The display-state rule both flavours share once a worker has a window.
  void applyDisplayState(MethodEnv* env, String* value);
  /// Stores `rect` (null unsets) as the player's source rectangle.
  void storeSourceRect(MethodEnv* env, ScriptObject* rect);
  /// An empty Vector of API class `classIndex`, kept in `slot` from the first read.
  ScriptObject* emptyVector(MethodEnv* env, int32_t classIndex, CountedBarrierPointer<ScriptObject>& slot);

  DisplayObject* stage_;  ///< The stage object, which owns this; null for the Stage class's services.
  CountedBarrierPointer<ScriptObject> videos_;    ///< The worker flavour's empty list.
  CountedBarrierPointer<ScriptObject> stage3Ds_;  ///< The worker flavour's empty list.
};

}  // namespace qz
