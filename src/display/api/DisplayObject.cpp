#include "display/api/DisplayObject.h"

#include <cmath>

#include "display/api/BitmapNode.h"
#include "display/api/DisplayTree.h"
#include "display/api/NodeEffects.h"
#include "display/api/StagePlatformController.h"
#include "display/api/StageServices.h"
#include "display/list/DisplayNode.h"
#include "display/list/DisplayList.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "player/SoundTransformRecord.h"
#include "display/render/HitTest.h"
#include "display/render/NodeGeometry.h"
#include "render/api/GraphicsTarget.h"
#include "render/vector/VectorCommandList.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {
// The node the timeline placed for the object being made; the player's
// thread makes display objects one at a time.
thread_local DisplayNode* gPendingNode = nullptr;

// A Graphics object draws into the node of its display object (which the
// Graphics object keeps alive, and this target with it).
class NodeGraphics final : public GraphicsTarget {
 public:
  explicit NodeGraphics(DisplayObject* object) : object_(object) {}
  VectorCommandList* graphicsList(bool create) override {
    DisplayNode* n = object_->node();
    if (!n) return nullptr;
    return create ? &n->graphics() : n->graphicsIfAny();
  }
  VectorListOwner* graphicsOwner() override {
    DisplayNode* n = object_->node();
    return n ? n->graphicsOwner() : nullptr;
  }
  void setGraphicsList(std::unique_ptr<VectorCommandList> list) override {
    if (DisplayNode* n = object_->node()) n->setGraphics(std::move(list));
  }
  // Children without a script object are not read back.
  void children(std::vector<Child>& out) override {
    DisplayNode* n = object_->node();
    if (!n) return;
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
      if (DisplayObject* o = DisplayObject::ofNode(c))
        out.push_back(Child{o->graphicsTarget(), c->matrix(), c->instance().colorTransform});
    }
  }
  int32_t swfVersion() override {
    DisplayNode* n = object_->node();
    return n ? n->swfVersion() : 51;
  }
  const SecurityContext* contentContext() override { return object_->securityContext(); }

 private:
  DisplayObject* object_;
};
}  // namespace

const NodeEffects* nodeEffects(const DisplayNode* node) { return node ? node->instance().effects.get() : nullptr; }

NodeEffects& writableNodeEffects(DisplayNode* node) {
  std::shared_ptr<NodeEffects>& e = node->writableInstance().effects;
  if (!e) e = std::make_shared<NodeEffects>();
  return *e;
}

NodeEffects* DisplayObject::effects() const {
  DisplayNode* n = node();
  return n ? n->instance().effects.get() : effects_.get();
}

NodeEffects& DisplayObject::writableEffects() {
  if (DisplayNode* n = node()) return writableNodeEffects(n);
  if (!effects_) effects_ = std::make_unique<NodeEffects>();
  return *effects_;
}

GraphicsTarget* DisplayObject::graphicsTarget() {
  if (!graphicsTarget_) graphicsTarget_ = std::make_unique<NodeGraphics>(this);
  return graphicsTarget_.get();
}

void DisplayObject::setPendingNode(DisplayNode* node) { gPendingNode = node; }

SoundTransformRecord& DisplayObject::soundTransform() {
  DisplayNode* n = node();
  auto* t = n ? dynamic_cast<NodeTimeline*>(n->timeline()) : nullptr;
  if (t && t->node() == n) return t->soundState().transform;
  if (!soundTransform_) soundTransform_ = std::make_unique<SoundTransformRecord>();
  return *soundTransform_;
}

namespace {

// The node `new` of a class bound to a symbol starts from: the symbol as
// the timeline would place it (a sprite at its first frame, a shape, a
// button in its up state). Null for a class bound to nothing, or to a
// movie's root or another kind of character, which start empty.
DisplayNode* symbolNodeFor(ClassClosure* cls) {
  auto* top = dynamic_cast<PlayerToplevel*>(cls->toplevel());
  ScriptCharacter* c = top ? top->findSymbolCharacter(cls->instanceTraits(), -1) : nullptr;
  if (!c) return nullptr;
  switch (static_cast<CharacterKind>(c->kind())) {
    case CharacterKind::Sprite:
    case CharacterKind::Shape:
    case CharacterKind::Button:
    case CharacterKind::MorphShape:
      return newSymbolNode(c);
    default:
      return nullptr;
  }
}

// The context of the movie that placed `node`: its timeline's, else its
// character's; null when that movie has none.
SecurityContext* placingContext(const DisplayNode* node, Player* player) {
  SwfContent* movie = node->timeline() ? node->timeline() : node->character() ? node->character()->movie : nullptr;
  if (!movie || !player) return nullptr;
  return player->securityRegistry().contextOfScriptRecord(movie->exactDomainRecord(), movie->swfVersion());
}

// The context of the code running now (the player's current one first).
SecurityContext* callerContext(Toplevel* toplevel) {
  auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
  return top ? top->callerSecurityContext() : nullptr;
}

}  // namespace

ScriptObject* DisplayObject::create(ClassClosure* cls) {
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(DisplayObject) ? size - sizeof(DisplayObject) : 0;
  return linkMade(cls, new (ivt->gc(), kAllocFlags, extra) DisplayObject(ivt, cls->prototype()));
}

ScriptObject* DisplayObject::linkMade(ClassClosure* cls, DisplayObject* o) {
  DispatchTable* ivt = cls->instanceTable();
  o->securityContext_ = callerContext(cls->toplevel());
  if (DisplayNode* pending = gPendingNode) {
    gPendingNode = nullptr;
    o->flags |= kTimelinePlaced;
    o->linkNode(pending);
    PlayerVmCore* pc = PlayerVmCore::of(cls->core());
    if (SecurityContext* placing = placingContext(pending, pc ? pc->player() : nullptr)) o->securityContext_ = placing;
  } else if (DisplayNode* symbol = symbolNodeFor(cls)) {
    o->linkNode(symbol);
  } else {
    o->linkNode(DisplayNode::create(ivt->gc()));
    o->node()->setFlags(nodeflag::kFromScript | nodeflag::kVisible);
  }
  return o;
}

DisplayObject::DisplayObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

DisplayObject::~DisplayObject() {
  // The node may be finalised in the same sweep: it is not touched here.
  flags = 0;
  hitArea_.clear();
  metaData_.clear();
  blendShader_.clear();
  loaderInfo_.clear();
  nativeWindow_.clear();
  matrix3D_.clear();
  softKeyboardArea_.clear();
  accessibility_.clear();
  accessibilityProperties_.clear();
  controller_.reset();
  services_.reset();
}

bool DisplayObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(node_.get());
    gc->shadeObject(focusNode_.get());
    gc->shadeObject(hitArea_.get());
    gc->shadeObject(metaData_.get());
    gc->shadeObject(blendShader_.get());
    gc->shadeObject(loaderInfo_.get());
    gc->shadeObject(nativeWindow_.get());
    gc->shadeObject(matrix3D_.get());
    gc->shadeObject(softKeyboardArea_.get());
    gc->shadeObject(accessibility_.get());
    gc->shadeObject(accessibilityProperties_.get());
    if (controller_) controller_->trace(gc);
    if (services_) services_->trace(gc);
  }
  return more;
}

DisplayObject* DisplayObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value) || isNullValue(value)) return nullptr;
  return dynamic_cast<DisplayObject*>(valueObject(value));
}

DisplayObject* DisplayObject::ofNode(const DisplayNode* node) {
  if (!node) return nullptr;
  auto* peer = static_cast<ScriptObject*>(node->scriptObject());
  return peer ? dynamic_cast<DisplayObject*>(peer) : nullptr;
}

void DisplayObject::linkNode(DisplayNode* node) {
  node_.set(gc(), this, node);
  // Both links are strong, the node's counted: a child in a tree keeps its
  // script identity even when script holds it nowhere else.
  if (node) node->setScriptObject(this);
}

bool DisplayObject::callerMayScript(MethodEnv* env) const {
  SecurityContext* caller = callerContext(env->toplevel());
  return !caller || !securityContext_ || caller == securityContext_ || caller->canAccess(securityContext_);
}

void DisplayObject::checkCallerAccess(MethodEnv* env, const char* what) const {
  // The refusal is reported (and may offer local content the user's trust).
  SecurityContext* caller = callerContext(env->toplevel());
  if (!caller || !securityContext_ || caller == securityContext_ ||
      caller->canAccess(securityContext_, ViolationReport::Yes))
    return;
  static_cast<PlayerToplevel*>(env->toplevel())->throwSandboxViolation(what, caller, securityContext_);
}

void DisplayObject::resetBlendShader() {
  blendShader_.clear();
  blendShaderJob_.reset();
  if (DisplayNode* n = node(); n && n->instance().blendShader) n->setBlendShader(nullptr);
}

void DisplayObject::setBitmapSource(std::unique_ptr<BitmapNodeSource> source) { bitmapSource_ = std::move(source); }

void DisplayObject::markAsStage() {
  isStage_ = true;
  if (!stageSettings_) stageSettings_ = std::make_unique<StageSettings>();
}

StagePlatformController* DisplayObject::platformController() {
  if (!stageSettings_) return nullptr;
  if (!controller_) controller_ = StagePlatformController::make(this);
  return controller_.get();
}

StageServices* DisplayObject::adoptStageServices(std::unique_ptr<StageServices> services) {
  services_ = std::move(services);
  return services_.get();
}

void DisplayObject::listenerAdded(String* type) {
  if (!stageSettings_ || !type) return;
  if (type->equalsCString("stageVideoAvailability")) {
    // The planes exist before the answer is given.
    if (StagePlatformController* c = platformController()) c->stageVideos();
    stageSettings_->stageVideoAvailabilityPending = true;
  }
  if (type->equalsCString("vSyncStateChangeAvailability")) stageSettings_->vsyncAvailabilityPending = true;
}

// Stage video is what the controller finds the device offering (none
// without a controller); the frame loop's ticks pace the frames, so vsync
// control is never available.
void DisplayObject::serviceStageEvents() {
  StageSettings* s = stageSettings_.get();
  if (!s) return;
  VmCore* vm = core();
  StagePlatformController* controller = platformController();
  if (controller) controller->serviceFrame();
  // A new renderer may offer other planes: its listeners hear again.
  const bool rendererChanged = controller && controller->takeRendererChange() &&
                               hasListener(vm->internLatin1Chars("stageVideoAvailability"));
  if (s->stageVideoAvailabilityPending || rendererChanged) {
    StageVideoAvailability a;
    a.reason = "userDisabled";
    if (!controller || controller->stageVideoAvailability(a)) {
      s->stageVideoAvailabilityPending = false;
      dispatchStageVideoAvailabilityEvent(vm->internLatin1Chars("stageVideoAvailability"), false, false,
                                          vm->internLatin1Chars(a.available ? "available" : "unavailable"),
                                          vm->internLatin1Chars(a.reason), vm->internLatin1Chars(a.driver));
    }
  }
  if (s->vsyncAvailabilityPending) {
    s->vsyncAvailabilityPending = false;
    dispatchVsyncStateChangeAvailabilityEvent(vm->internLatin1Chars("vSyncStateChangeAvailability"), false, false,
                                              false);
  }
}

events::EventDispatcherObject* DisplayObject::propagationParent() {
  DisplayNode* n = node();
  return n ? ofNode(n->parent()) : nullptr;
}

bool DisplayObject::stageToLocal(double stageX, double stageY, double* localX, double* localY) {
  DisplayNode* n = node();
  if (!n) return false;
  double e[6];
  FixedMatrix::toDoubles(e, drawnConcatenatedMatrix(n));
  double det = e[0] * e[3] - e[1] * e[2];
  if (det == 0 || !std::isfinite(det)) return false;
  double dx = stageX - e[4], dy = stageY - e[5];
  *localX = (e[3] * dx - e[2] * dy) / det;
  *localY = (e[0] * dy - e[1] * dx) / det;
  return true;
}

bool DisplayObject::localToStage(double localX, double localY, double* stageX, double* stageY) {
  DisplayNode* n = node();
  if (!n || !displaytree::isOnStage(n)) return false;
  double e[6];
  FixedMatrix::toDoubles(e, drawnConcatenatedMatrix(n));
  double x = localX * 20, y = localY * 20;
  *stageX = (e[0] * x + e[2] * y + e[4]) / 20;
  *stageY = (e[1] * x + e[3] * y + e[5]) / 20;
  return true;
}

ClassClosure* DisplayObjectClass::create(DispatchTable* classTable) {
  return allocate<DisplayObjectClass>(classTable);
}

DisplayObjectClass::DisplayObjectClass(DispatchTable* classTable)
    : ClassClosure(classTable, &DisplayObject::create) {
  createPrototypeObject();
}

}  // namespace qz
