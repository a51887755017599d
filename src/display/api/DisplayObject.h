#pragma once
// DisplayObject: the native object behind every display-object instance of
// script. It links one script object to one display node; the node links
// back. An object made by `new` makes its own node; an object the timeline
// asks for takes the node the timeline placed (the pending node).
//
// The events code sees display objects through three virtuals: events travel
// from the target through the script objects of its ancestor nodes.

#include <cstdint>
#include <memory>

#include "display/events/EventDispatcherObject.h"

namespace qz {

class BitmapNodeSource;
class DisplayNode;
class GraphicsTarget;
class MethodEnv;
class SecurityContext;
class StagePlatformController;
class StageServices;
struct NodeEffects;
struct ShaderBlendJob;
struct SoundTransformRecord;

/// What a stage object keeps of its settings until the stage it stands for
/// keeps them itself.
struct StageSettings {
  uint32_t scaleMode = 0;  ///< 0 showAll, 1 noBorder, 2 exactFit, 3 noScale
  uint32_t align = 0;      ///< 0x10 L, 0x20 R, 0x40 T, 0x80 B
  uint32_t color = 0xFFFFFFFF;
  bool highPrecision = false;  ///< the quality was set as "BEST"
  bool stageFocusRect = true;
  bool showDefaultContextMenu = true;
  uint8_t orientation = 0;  ///< 0 default, 1 rotatedLeft, 2 rotatedRight, 3 upsideDown, as script last set it
  uint8_t aspectRatio = 2;  ///< 0 portrait, 1 landscape, 2 any
  bool autoOrients = false;
  /// An availability event is due at the next frame (a listener was added).
  bool stageVideoAvailabilityPending = false;
  bool vsyncAvailabilityPending = false;
};

class DisplayObject : public events::EventDispatcherObject {
 public:
  /// Bits of `flags`.
  static constexpr uint32_t kMouseEnabled = 0x1;
  static constexpr uint32_t kMouseChildren = 0x2;
  static constexpr uint32_t kButtonMode = 0x4;
  static constexpr uint32_t kChildrenConstructed = 0x8;
  static constexpr uint32_t kMovieClip = 0x10;
  static constexpr uint32_t kTimelinePlaced = 0x20;
  static constexpr uint32_t kDoubleClickEnabled = 0x40;
  static constexpr uint32_t kNeedsSoftKeyboard = 0x80;
  static constexpr uint32_t kSimpleButton = 0x100;
  /// Set by the display objects that stand for a native text or web view:
  /// events travel no further up than them, and keys they end at skip the
  /// application object.
  static constexpr uint32_t kNativeViewHost = 0x200;

  /// The input flags that content of the older script layer shares.
  enum class LegacyFlag : uint8_t { UseHandCursor, Enabled, TrackAsMenu, TabEnabled, TabChildren };

  static ScriptObject* create(ClassClosure* cls);
  /// What `create` does after allocating, for the creators of subclasses
  /// with native fields of their own: links `made`, an instance of `cls`,
  /// to its node and gives it its security context.
  static ScriptObject* linkMade(ClassClosure* cls, DisplayObject* made);
  DisplayObject(DispatchTable* table, ScriptObject* delegate);
  ~DisplayObject() override;
  bool trace(GC* gc, size_t cursor) override;

  static DisplayObject* ofValue(ScriptValue value);
  /// The node's peer when it is a display object.
  static DisplayObject* ofNode(const DisplayNode* node);

  DisplayNode* node() const { return node_.get(); }
  /// Links `node` (with its peer link back to this object).
  void linkNode(DisplayNode* node);

  /// The next display object made takes `node` as its own, placed by the
  /// timeline, instead of making one. Cleared when taken.
  static void setPendingNode(DisplayNode* node);

  /// The security context of the content that made the object: the calling
  /// code's for `new`, the placing movie's for a timeline object, the root
  /// content's for the stage. Null when no content made it (every content
  /// may then reach it). The registry keeps contexts as long as the player.
  SecurityContext* securityContext() const { return securityContext_; }
  /// The loader gives a loaded movie's root the loaded content's context.
  void setSecurityContext(SecurityContext* context) { securityContext_ = context; }
  /// Whether the code running now may script this object's content (yes
  /// when either side has no context).
  bool callerMayScript(MethodEnv* env) const;
  /// SecurityError 2047 ("`what`: caller cannot access this object's
  /// content") unless the code running now may script it.
  void checkCallerAccess(MethodEnv* env, const char* what) const;

  bool isDisplayObject() override { return true; }
  void* contentSecurityContext() override { return securityContext_; }
  events::EventDispatcherObject* propagationParent() override;
  bool isStageObject() override { return isStage_; }
  bool isNativeViewHost() override { return (flags & kNativeViewHost) != 0; }
  /// Stage twips to the node's own twips, through the inverse of the matrix
  /// the frame draws it with; false when that has no inverse.
  bool stageToLocal(double stageX, double stageY, double* localX, double* localY) override;
  /// Local pixels to stage pixels; false when the object is on no stage.
  bool localToStage(double localX, double localY, double* stageX, double* stageY) override;
  void markAsStage();
  /// A stage object sends its stage-video or vsync availability at the
  /// next frame to every new listener of it.
  void listenerAdded(String* type) override;
  /// Once a frame: the stage object's due availability events. May run
  /// script code.
  void serviceStageEvents();
  /// The settings of a stage object (null for any other).
  StageSettings* stageSettings() const { return stageSettings_.get(); }
  /// A stage object's platform side (its stage videos and 3D layers),
  /// made on first use; null for any other object or without a factory.
  StagePlatformController* platformController();
  /// A stage object's platform services once made (StageServices::of makes
  /// them); `adoptStageServices` keeps them for the object's life.
  StageServices* stageServices() const { return services_.get(); }
  StageServices* adoptStageServices(std::unique_ptr<StageServices> services);
  /// The node that has the keyboard focus of a stage object, or null.
  DisplayNode* focusNode() const { return focusNode_.get(); }
  void setFocusNode(DisplayNode* node) { focusNode_.set(gc(), this, node); }

  uint32_t flags = kMouseEnabled | kMouseChildren;

  /// A MovieClip's goto requested while one of its frame scripts ran.
  struct ClipState {
    int32_t pendingFrame = -1;
    bool isPlaying = false;
    bool pendingPlay = false;
    bool inFrameScript = false;
  } clip;

  /// A legacy flag's value, or `otherwise` while it was never set.
  bool legacyFlag(LegacyFlag f, bool otherwise) const {
    uint8_t bit = uint8_t(1u << uint8_t(f));
    return (legacyDefined_ & bit) ? (legacyValue_ & bit) != 0 : otherwise;
  }
  bool hasLegacyFlag(LegacyFlag f) const { return (legacyDefined_ & (1u << uint8_t(f))) != 0; }
  void setLegacyFlag(LegacyFlag f, bool on) {
    uint8_t bit = uint8_t(1u << uint8_t(f));
    legacyDefined_ |= bit;
    legacyValue_ = on ? uint8_t(legacyValue_ | bit) : uint8_t(legacyValue_ & ~bit);
  }
  ScriptObject* softKeyboardArea() const { return softKeyboardArea_.get(); }
  void setSoftKeyboardArea(ScriptObject* o) { softKeyboardArea_.set(gc(), this, o); }
  ScriptObject* accessibilityProperties() const { return accessibilityProperties_.get(); }
  void setAccessibilityProperties(ScriptObject* o) { accessibilityProperties_.set(gc(), this, o); }
  ScriptObject* accessibilityImplementation() const { return accessibility_.get(); }
  void setAccessibilityImplementation(ScriptObject* o) { accessibility_.set(gc(), this, o); }
  ScriptObject* hitArea() const { return hitArea_.get(); }
  void setHitArea(ScriptObject* o) { hitArea_.set(gc(), this, o); }
  /// What a Bitmap's node shows; replacing it lets go of the old pixels.
  void setBitmapSource(std::unique_ptr<BitmapNodeSource> source);
  /// The Matrix3D script gave the node (or read from it), or null.
  ScriptObject* matrix3D() const { return matrix3D_.get(); }
  void setMatrix3D(ScriptObject* o) { matrix3D_.set(gc(), this, o); }
  ScriptObject* metaData() const { return metaData_.get(); }
  void setMetaData(ScriptObject* o) { metaData_.set(gc(), this, o); }
  /// The Shader script gave as the blend shader (null: none).
  ScriptObject* blendShader() const { return blendShader_.get(); }
  void setBlendShader(ScriptObject* o) { blendShader_.set(gc(), this, o); }
  /// What the blend shader's byte code runs as (null without a program).
  const std::shared_ptr<const ShaderBlendJob>& blendShaderJob() const { return blendShaderJob_; }
  void setBlendShaderJob(std::shared_ptr<const ShaderBlendJob> job) { blendShaderJob_ = std::move(job); }
  /// Lets go of the blend shader, its job and the node's record of it (text
  /// lines reuse their objects).
  void resetBlendShader();
  /// A stage's NativeWindow object, which the window code gives it (null
  /// while none).
  ScriptObject* nativeWindow() const { return nativeWindow_.get(); }
  void setNativeWindow(ScriptObject* o) { nativeWindow_.set(gc(), this, o); }
  /// A movie root's LoaderInfo, kept once made (the loader makes it; null
  /// until then).
  ScriptObject* loaderInfo() const { return loaderInfo_.get(); }
  void setLoaderInfo(ScriptObject* o) { loaderInfo_.set(gc(), this, o); }
  /// The node's display effects (null until script or the timeline gave
  /// it some).
  NodeEffects* effects() const;
  /// Made on first use; kept by the node, or by this object while it has
  /// no node.
  NodeEffects& writableEffects();
  /// What the object's Graphics draws into: the node's drawing commands.
  GraphicsTarget* graphicsTarget();
  /// A sprite's sound transform: its timeline's, or for a sprite without a
  /// timeline of its own (made by script) one the object keeps.
  SoundTransformRecord& soundTransform();

 private:
  BarrierPointer<DisplayNode> node_;
  BarrierPointer<DisplayNode> focusNode_;
  SecurityContext* securityContext_ = nullptr;
  CountedBarrierPointer<ScriptObject> hitArea_;
  CountedBarrierPointer<ScriptObject> metaData_;
  CountedBarrierPointer<ScriptObject> blendShader_;
  CountedBarrierPointer<ScriptObject> loaderInfo_;
  CountedBarrierPointer<ScriptObject> nativeWindow_;
  CountedBarrierPointer<ScriptObject> matrix3D_;
  CountedBarrierPointer<ScriptObject> softKeyboardArea_;
  CountedBarrierPointer<ScriptObject> accessibility_;
  CountedBarrierPointer<ScriptObject> accessibilityProperties_;
  // Until the older script layer keeps them on the node's movie-clip object.
  uint8_t legacyDefined_ = 0;
  uint8_t legacyValue_ = 0;
  bool isStage_ = false;
  std::unique_ptr<StageSettings> stageSettings_;
  std::unique_ptr<StagePlatformController> controller_;
  std::unique_ptr<StageServices> services_;
  std::unique_ptr<BitmapNodeSource> bitmapSource_;
  std::unique_ptr<NodeEffects> effects_;
  std::unique_ptr<GraphicsTarget> graphicsTarget_;
  std::unique_ptr<SoundTransformRecord> soundTransform_;
  std::shared_ptr<const ShaderBlendJob> blendShaderJob_;
};

class DisplayObjectClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit DisplayObjectClass(DispatchTable* classTable);
};

}  // namespace qz
