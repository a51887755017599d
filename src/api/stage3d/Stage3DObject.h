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
// The Context3D here is the least a context request needs: its device, the
// chosen profile, its description and disposal. Its drawing and resources
// come with the 3D subsystem, which grows Context3DObject.
//
// Everything runs on the player's thread.

#include <cstdint>
#include <memory>

#include "display/events/EventDispatcherObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class DisplayContext;
class Player;
class Stage3DDevice;
class Toplevel;
}  // namespace qz

namespace qz::stage3d {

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

  /// Takes the device (owned from now on) for `stage3D`.
  void attach(Stage3DObject* stage3D, std::unique_ptr<Stage3DDevice> device);
  Stage3DDevice* device() const { return device_.get(); }
  /// The profile code the context was made with (kept after disposal).
  int32_t profile() const { return profile_; }
  Stage3DObject* stage3D() const;
  bool disposed() const { return disposed_; }
  /// The back buffer was configured (by the 3D subsystem's configureBackBuffer).
  bool configured() const { return configured_; }
  /// Lets go of the device; the Stage3D forgets the context and, with
  /// `recreate`, requests a new one for the next frame.
  void dispose(bool recreate);

  bool enableErrorChecking = false;

 private:
  bool disposed_ = false;
  bool configured_ = false;
  int32_t profile_ = -1;
  std::unique_ptr<Stage3DDevice> device_;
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
  /// The area the context covers from x, y, visible and its back buffer.
  void updateBounds();

  // Script-visible state.
  double x = 0, y = 0;
  bool visible = true;
  /// left, top, right, bottom in stage pixels (kNoArea: none).
  double area[4] = {0, 0, 0, 0};
  int32_t retries = 0;

  // Request recording, for the natives.
  void record(int32_t renderMode, int32_t profile, int32_t mask, uint32_t behaviorFlags);
  void setPending(bool on) { pending_ = on; }
  uint32_t behaviorFlags() const { return behaviorFlags_; }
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
