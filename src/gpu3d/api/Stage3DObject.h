#pragma once
// The native sides of pryle.display:Stage3D and pryle.display3D:Context3D.
//
// A Stage3D belongs to one stage slot (the stage makes the one at slot 0 on
// first use of stage3Ds). A request for a context is only recorded; the
// stage's controller calls serviceFrame once a frame, which asks the
// platform for a device (Player platform: create3DDevice), and either wraps
// it in a new Context3D announced by "context3DCreate" or reports an
// ErrorEvent 3702. Argument and request errors are thrown at once.
//
// A Context3D owns its device. A platform device that is no 3D device of
// ours (gpu3d::Device3D) is driven through an inert device, as is every
// context after dispose: calls then do nothing or fail as a disposed
// context's do.
//
// Everything runs on the player's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "memory/base/ScreenRecord.h"
#include "player/BehaviorFlagBytes.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class DisplayContext;
class Player;
class Stage3DDevice;
class Toplevel;
}  // namespace qz

namespace qz::gpu3d {
class Device3D;
}

namespace qz::stage3d {

class Stage3DComposition;
class Stage3DObject;

/// Profile codes in order, as the profile strings name them.
constexpr int32_t kProfileCount = 7;
/// "baselineConstrained" ... "enhanced"; null outside 0..6.
const char* profileName(int32_t code);

class Context3DObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  Context3DObject(DispatchTable* table, ScriptObject* delegate);
  ~Context3DObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Takes the device (owned from now on) for `stage3D`, with the
  /// requesting code's behaviour flags (the VM's bits and the player's),
  /// which the device takes its own behaviour from.
  void attach(Stage3DObject* stage3D, std::unique_ptr<Stage3DDevice> device, uint32_t behaviorFlags = 0,
              uint64_t playerBehaviorBits = 0);
  /// The requesting code's VM behaviour bits.
  uint32_t behaviorFlags() const { return behaviorFlags_; }
  /// `flag` of the requesting code's behaviour record.
  bool behaviorFlag(BehaviorFlagBit flag) const { return qz::behaviorFlag(behaviorFlags_, playerBehaviorBits_, flag); }
  Stage3DDevice* device() const { return device_.get(); }
  /// The 3D device the natives drive: the platform's, or the inert one
  /// (never null).
  gpu3d::Device3D* device3D();
  /// The profile code the context was made with (kept after disposal).
  int32_t profile() const { return profile_; }
  Stage3DObject* stage3D() const;
  bool disposed() const { return disposed_; }
  /// The last back-buffer configuration was accepted.
  bool configured() const { return configured_; }
  void setConfigured(bool on) { configured_ = on; }
  /// Lets go of the device; the Stage3D forgets the context and, with
  /// `recreate`, requests a new one for the next frame.
  void dispose(bool recreate);

  bool enableErrorChecking = false;
  /// Whether the last configured width and height lay in the device's range.
  bool widthInRange = false, heightInRange = false;
  /// content scale, zoom scale and their product; 1 at every configuration.
  float contentScale[3] = {1, 1, 1};
  /// The last configuration asked for.
  struct BackBufferRequest {
    int32_t width = 0, height = 0, antiAlias = 0;
    bool depthAndStencil = true, bestResolution = false, bestResolutionOnZoom = false;
  };
  BackBufferRequest request;
  bool requested = false;
  /// driverInfo's cache: 0 none, 1 a live device's text, 2 "Disposed".
  int32_t driverInfoState = 0;
  std::string driverInfoText;

  /// Textures whose asynchronous upload waits for the frame's service.
  void addPendingTexture(ScriptObject* texture);
  /// The frame's service of those uploads. Runs script code (the events).
  void serviceTextures(Player* player);
  /// Drops the uploads still waiting (dispose).
  void stopTextures();

 private:
  bool disposed_ = false;
  bool configured_ = false;
  int32_t profile_ = -1;
  uint32_t behaviorFlags_ = 0;
  uint64_t playerBehaviorBits_ = 0;
  std::unique_ptr<Stage3DDevice> device_;
  std::unique_ptr<gpu3d::Device3D> inert_;
  std::vector<std::unique_ptr<CountedBarrierPointer<ScriptObject>>> pendingTextures_;  ///< Stands in for a device that is none of ours, and after dispose.
  CountedBarrierPointer<ScriptObject> stage3D_;
};

class Stage3DObject : public events::EventDispatcherObject {
 public:
  /// Render modes a request names ("auto" 0, "software" 1, ...).
  static constexpr int32_t kRenderAuto = 0;
  static constexpr int32_t kRenderSoftware = 1;
  /// The covered area's mark for "no area".
  static constexpr double kNoArea = 134217727.0;

  static ScriptObject* create(ClassClosure* cls);
  Stage3DObject(DispatchTable* table, ScriptObject* delegate);
  ~Stage3DObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Made by the stage for slot `index` of the stage object `stage`.
  void attach(ScriptObject* stage, int32_t index);
  ScriptObject* stage() const { return stage_.get(); }
  int32_t slot() const { return slot_; }

  Context3DObject* context() const;
  bool pending() const { return pending_; }
  int32_t requestedRenderMode() const { return renderMode_; }
  int32_t requestedProfile() const { return profile_; }
  int32_t profileMask() const { return profileMask_; }

  /// Once a frame (the stage's first layer): a pending request asks the
  /// platform of `player` for a device on `context`. Runs script code (the
  /// events).
  void serviceFrame(Player* player, DisplayContext* context);
  /// From Context3D.dispose.
  void contextDisposed(bool recreate);
  /// From Context3D.present: the frame shown on the stage, by the device
  /// itself or copied for the CPU to composite.
  void afterPresent();
  /// The area the context covers from x, y, visible and its back buffer;
  /// a changed area is repainted where it was and where it is.
  void updateBounds();
  /// Adds the covered area to the stage's dirty area.
  void invalidateArea();
  /// Gives the stage's 3D layer the covered area and what it shows.
  void updateLayer();
  /// A configured, live context whose device presented a frame.
  bool hasPresentedContext() const;
  /// The covered area in device pixels (empty: none).
  SRECT pixelBounds() const;
  /// The display let go of the stage's view of this Stage3D.
  void compositionGone(Stage3DComposition* composition);
  /// The device presented its last frame on the stage itself (1), or the
  /// frame was copied for the CPU (0).
  int32_t presentsDirectly = 1;
  /// A "baselineConstrained" context must lie inside the stage's view:
  /// Error 3723 with both rectangles otherwise. Runs after moves and
  /// configurations.
  void checkConstrainedBounds(MethodEnv* env);

  // Script-visible state.
  double x = 0, y = 0;
  bool visible = true;
  /// left, top, right, bottom in stage pixels (kNoArea: none).
  double area[4] = {0, 0, 0, 0};
  int32_t retries = 0;
  /// The display context's render mode at the last frame (0 auto, 1 cpu,
  /// 2 gpu, 3 direct); -1 before one.
  int32_t displayRenderMode = -1;
  /// The display context's view in pixels at the last frame; empty before one.
  SRECT viewBounds{0, 0, 0, 0};

  // Request recording, for the natives.
  void record(int32_t renderMode, int32_t profile, int32_t mask, uint32_t behaviorFlags);
  void setPending(bool on) { pending_ = on; }
  uint32_t behaviorFlags() const { return behaviorFlags_; }
  /// The requesting code's player behaviour bits.
  uint64_t playerBehaviorBits = 0;
  void dropContext() { context_.clear(); }

 private:
  CountedBarrierPointer<ScriptObject> stage_;
  CountedBarrierPointer<ScriptObject> context_;
  int32_t slot_ = 0;
  bool pending_ = false;
  int32_t renderMode_ = kRenderAuto;
  int32_t profile_ = 1;
  int32_t profileMask_ = 0;
  uint32_t behaviorFlags_ = 0;
  Stage3DComposition* composition_ = nullptr;  ///< Owned by its display context.
};

class Stage3DClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit Stage3DClass(DispatchTable* classTable);
};

class Context3DClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit Context3DClass(DispatchTable* classTable);
};

/// A new Stage3D for slot `index` of `stage` (the only way one is made).
Stage3DObject* createStage3D(Toplevel* toplevel, ScriptObject* stage, int32_t index);

}  // namespace qz::stage3d
