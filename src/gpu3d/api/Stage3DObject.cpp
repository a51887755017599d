// Stage3D and the least of Context3D: context requests and their checks,
// the frame's device creation with profile selection, the layer's position
// and visibility, and a context's description and disposal.
#include "gpu3d/api/Stage3DErrors.h"
#include "gpu3d/api/Stage3DObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "apilib/Context3D.h"
#include "apilib/Stage3D.h"
#include "apilib_classes.h"
#include "display/events/EventMethods.h"
#include "gpu3d/api/Stage3DComposition.h"
#include "gpu3d/api/Texture3DObjects.h"
#include "gpu3d/CaptureRecords.h"
#include "memory/platform/Telemetry.h"
#include "gpu3d/Device3D.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/platform/Stage3DDevice.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/raster/CpuBitmapSurface.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/CallFrame.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::stage3d {

namespace {


// Serves both the listener test and the dispatch in serviceFrame, so the event a request insists
// on is the one that answers it.
constexpr const char* kCreateEvent = "context3DCreate";

// Set while a Stage3D or its context is made here: the only constructions allowed.
bool gMaking = false;

// Allows construction for the length of a scope. The destructor clears the flag on every way out,
// so script's own `new` is refused again afterwards.
struct Making {
  Making() { gMaking = true; }
  ~Making() { gMaking = false; }
};

// The list ends at the null name. The codes are not in sequence and do not follow the row order,
// so a code must not be used as an index here.
const PlayerToplevel::EnumName kRenderModes[] = {
    {"auto", 0}, {"software", 1}, {"opengl", 2}, {"directx9", 3}, {"directx10", 6}, {"opengles2", 4}, {"empty", 23},
    {nullptr, 0}};

// Here each row's index equals its code, and that must stay so: profileName indexes the table by
// code. The same codes index kProfileApiVersion and the driver info suffixes, and are the bit
// positions in profile masks.
const PlayerToplevel::EnumName kProfiles[] = {{"baselineConstrained", 0}, {"baseline", 1},
                                              {"baselineExtended", 2},    {"standardConstrained", 3},
                                              {"standard", 4},            {"standardExtended", 5},
                                              {"enhanced", 6},            {nullptr, 0}};

// The lowest player API version that may ask for each profile.
constexpr int32_t kProfileApiVersion[kProfileCount] = {0, 0, 30, 42, 38, 44, 62};



// A core that is not a player core counts as version 0, which leaves only the first two profiles
// available.
int32_t playerApiVersion(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core ? core->apiVersion() : 0;
}

// Versions do not rise with the codes: at version 40, code 4 (needs 38) is allowed and code 3
// (needs 42) is not. The code indexes the table unchecked, so pass only codes taken from
// kProfiles.
bool profileAllowed(MethodEnv* env, int32_t code) { return code < 2 || playerApiVersion(env) >= kProfileApiVersion[code]; }

// Device profile c accepts every code up to c.
int32_t acceptMask(int32_t code) { return code >= 0 && code < kProfileCount ? (2 << code) - 1 : 0; }

// Gives -1 for a mask without any profile bit, which serviceFrame takes as "no common profile".
int32_t highestBit(int32_t mask) {
  for (int32_t c = kProfileCount - 1; c >= 0; c--)
    if (mask & (1 << c)) return c;
  return -1;
}

bool hasCreateListener(Stage3DObject* self) {
  return self->hasListener(self->core()->internLatin1Chars(kCreateEvent));
}

// Constructs through the script class so that its constructor runs, with the class in the receiver
// slot and no arguments. The cast to T is unchecked: classIndex has to name the class whose native
// side is T.
template <class T>
T* makeThrough(Toplevel* toplevel, int32_t classIndex) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  ClassClosure* cls = top->apiClasses()->get(uint32_t(classIndex));
  ScriptValue argv[1] = {objectToValue(cls)};
  // Must be alive during construct, because the constructors below throw while the flag is clear.
  Making making;
  return static_cast<T*>(valueObject(cls->construct(0, argv)));
}

}  // namespace

// Null for a code outside the table, such as the -1 of a context attached without a device.
const char* profileName(int32_t code) {
  return code >= 0 && code < kProfileCount ? kProfiles[code].name : nullptr;
}

// ---- Context3DObject ----------------------------------------------------------------------------

ScriptObject* Context3DObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<Context3DObject>(cls->instanceTable(), cls->prototype());
}

Context3DObject::Context3DObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

// Only lets go of its references. dispose() is not run, so the Stage3D gets no contextDisposed
// call from here.
Context3DObject::~Context3DObject() {
  stage3D_.clear();
  for (auto& t : pendingTextures_) t->clear();
}

// The object's own pointers are shaded in the first step only; later steps belong to the base
// class, whose answer says whether more remain. A new member that refers to a script object needs
// its line here too.
bool Context3DObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(stage3D_.get());
    for (const auto& t : pendingTextures_) gc->shadeObject(t->get());
  }
  return more;
}

// Each texture is listed once, however many uploads it starts, so a service pass completes it
// once. Only TextureBaseObject instances may be added: the loops below cast without a check.
void Context3DObject::addPendingTexture(ScriptObject* texture) {
  for (const auto& t : pendingTextures_)
    if (t->get() == texture) return;
  // Each pointer has its own allocation, so its address stays the same when the vector grows.
  pendingTextures_.push_back(std::make_unique<CountedBarrierPointer<ScriptObject>>());
  pendingTextures_.back()->set(gc(), this, texture);
}

// Unlike serviceTextures this works on the live list: each upload is stopped, its reference
// dropped, and the list emptied at the end.
void Context3DObject::stopTextures() {
  for (auto& t : pendingTextures_) {
    static_cast<TextureBaseObject*>(t->get())->stopAsync();
    t->clear();
  }
  pendingTextures_.clear();
}

void Context3DObject::serviceTextures(Player* player) {
  // The list is taken first: an event handler may start another upload.
  std::vector<std::unique_ptr<CountedBarrierPointer<ScriptObject>>> due;
  // After the swap pendingTextures_ is empty. A texture that a handler adds goes there and waits
  // for the next call, and the loop below does not run over a vector that is growing.
  due.swap(pendingTextures_);
  for (auto& t : due) {
    static_cast<TextureBaseObject*>(t->get())->completeAsync(player);
    t->clear();
  }
}

// Called once the device is initialized and its profile chosen. The context takes over the device;
// the Stage3D stays a separate object that the context refers to.
void Context3DObject::attach(Stage3DObject* stage3D, std::unique_ptr<Stage3DDevice> device, uint32_t behaviorFlags,
                             uint64_t playerBehaviorBits) {
  stage3D_.set(gc(), this, stage3D);
  device_ = std::move(device);
  // A copy taken now, so a profile set on the device later would not show here. That is why
  // serviceFrame calls setProfile first.
  profile_ = device_ ? device_->profile() : -1;
  behaviorFlags_ = behaviorFlags;
  playerBehaviorBits_ = playerBehaviorBits;
  // Only a Device3D has these switches; for another kind of device, or none, the cast gives null
  // and they are skipped. The shift binds tighter than the `&`, so each line tests a single bit.
  if (auto* d = dynamic_cast<gpu3d::Device3D*>(device_.get())) {
    d->behaviour.compressedUpload = (playerBehaviorBits >> 37 & 1) != 0;
    d->behaviour.strictMipLevels = (playerBehaviorBits >> 38 & 1) != 0;
  }
  // Makes the driverInfo getter build its text anew for this device.
  driverInfoState = 0;
}

// Does not return null: without a real Device3D it makes an EmptyDevice3D on first need and keeps
// it. Callers in this class and in Stage3DObject rely on that and use the result unchecked.
gpu3d::Device3D* Context3DObject::device3D() {
  if (auto* d = dynamic_cast<gpu3d::Device3D*>(device_.get())) return d;
  if (!inert_) inert_ = std::make_unique<gpu3d::EmptyDevice3D>();
  return inert_.get();
}

Stage3DObject* Context3DObject::stage3D() const { return static_cast<Stage3DObject*>(stage3D_.get()); }

// Repeated calls do nothing. Uploads are stopped first, while the device they belong to still
// exists; the Stage3D is told last, when this context is already in its final state.
void Context3DObject::dispose(bool recreate) {
  if (disposed_) return;
  stopTextures();
  // Set before the Stage3D is called back, because its updateBounds asks disposed() and must find
  // a dead context to give up the area.
  disposed_ = true;
  configured_ = false;
  device_.reset();
  inert_ = std::make_unique<gpu3d::EmptyDevice3D>();
  // Read before the link is cleared, or there would be nobody left to tell. It is null for a
  // context that was never attached.
  Stage3DObject* owner = stage3D();
  stage3D_.clear();
  if (owner) owner->contextDisposed(recreate);
}

ClassClosure* Context3DClass::create(DispatchTable* classTable) { return allocate<Context3DClass>(classTable); }

Context3DClass::Context3DClass(DispatchTable* classTable) : ClassClosure(classTable, &Context3DObject::create) {
  createPrototypeObject();
}

// ---- Stage3DObject ------------------------------------------------------------------------------

ScriptObject* Stage3DObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<Stage3DObject>(cls->instanceTable(), cls->prototype());
}

Stage3DObject::Stage3DObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

// The display owns the composition and may keep it after this object is gone, so its back pointer
// has to be cut here.
Stage3DObject::~Stage3DObject() {
  if (composition_) composition_->orphan();
  stage_.clear();
  context_.clear();
}

bool Stage3DObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(stage_.get());
    gc->shadeObject(context_.get());
  }
  return more;
}

// The index is kept as the slot: it goes to the platform with each device request and selects the
// display's 3D slot for the composition.
void Stage3DObject::attach(ScriptObject* stage, int32_t index) {
  stage_.set(gc(), this, stage);
  slot_ = index;
}

Context3DObject* Stage3DObject::context() const { return static_cast<Context3DObject*>(context_.get()); }

// A request comes in two forms: one named profile with mask 0, or profile -1 with a mask of
// acceptable profiles. serviceFrame tells them apart by the mask.
void Stage3DObject::record(int32_t renderMode, int32_t profile, int32_t mask, uint32_t behaviorFlags) {
  renderMode_ = renderMode;
  profile_ = profile;
  profileMask_ = mask;
  behaviorFlags_ = behaviorFlags;
}

// Turns a waiting request into a device, a context and an event. Requests only leave their data
// behind, so script gets its answer from here and not during the request call. Without a request
// it just refreshes the display's mode and bounds and services the uploads.
void Stage3DObject::serviceFrame(Player* player, DisplayContext* display) {
  if (display) {
    displayRenderMode = display->renderMode();
    display->viewBounds(viewBounds);
  }
  // 6. (first, so that a new context starts with none) The context's asynchronous uploads.
  if (Context3DObject* c = context()) c->serviceTextures(player);
  if (!pending_ || !player) return;
  // 1. Hardware modes only where the display may render on the GPU.
  const int32_t displayMode = display ? display->renderMode() : kRenderCpu;
  int32_t mode = renderMode_;
  if (!display || !display->gpuAllowed || (displayMode != kRenderGpu && displayMode != kRenderDirect)) {
    // The fallback is stored as well, so when the platform asks for a retry the next frame asks
    // for software again.
    renderMode_ = kRenderSoftware;
    mode = kRenderSoftware;
  }
  // 2. The platform may ask to be asked again at the next frame.
  bool retry = false;
  std::unique_ptr<Stage3DDevice> device(player->platform().create3DDevice(display, mode, profile_, &retry, slot_));
  if (retry) {
    // pending_ stays set, which is what makes the next frame try again. A device returned together
    // with the retry flag is destroyed on return.
    retries++;
    return;
  }
  retries = 0;
  VmCore* vm = core();
  // 3. and 4. A device that works, with a profile of the mask when one was given.
  bool usable = device && device->initialize();
  if (usable && profileMask_ != 0) {
    // Example: the mask for codes 1 and 4 is 18, and a device of profile 2 accepts codes 0 to 2,
    // mask 7. 18 & 7 is 2, so code 1 is chosen. If only code 4 was asked for, 16 & 7 is 0 and the
    // request fails.
    const int32_t chosen = highestBit(profileMask_ & acceptMask(device->profile()));
    if (chosen < 0) {
      usable = false;
    } else {
      device->setProfile(chosen);
    }
  }
  if (!usable) {
    // The request is closed before the error event goes out, so a listener may ask for another
    // context and that new request is not wiped out here.
    device.reset();
    pending_ = false;
    dispatchErrorEventForId(vm->internLatin1Chars("error"), false, false, kNotAvailable);
    return;
  }
  // 5. The new context, then its announcement.
  Context3DObject* c = makeThrough<Context3DObject>(toplevel(), abc_apilib::kClass_Context3D);
  // The device moves into the context; from here on it is reached through `c`.
  c->attach(this, std::move(device), behaviorFlags_, playerBehaviorBits);
  if (TelemetrySession* session = player->telemetry(); session && session->isActive())
    session->sendTextMetric(".platform.3d.driverinfo", c->device()->driverInfo().c_str());
  // Both are settled before the event is dispatched: the listener reads context3D to find the new
  // context, and it may already make another request.
  context_.set(gc(), this, c);
  pending_ = false;
  // The stage's view of the context: the display's 3D slot of this Stage3D.
  if (display && slot_ >= 0 && slot_ < DisplayContext::kContext3DSlots &&
      (!composition_ || composition_->display() != display)) {
    // Made once per display and reused by later contexts. The raw pointer is taken before
    // ownership moves to the display, and stored after the call: should the display dispose of
    // this Stage3D's former composition meanwhile, compositionGone clears the old link and the new
    // one is set afterwards.
    auto made = std::make_unique<Stage3DComposition>(this, display);
    Stage3DComposition* kept = made.get();
    display->setContext3D(slot_, std::move(made));
    composition_ = kept;
  }
  // The listener may have configured the context, moved the layer or disposed of everything, so
  // bounds and layer are worked out after it from the state it left.
  dispatchSimpleEvent(vm->internLatin1Chars(kCreateEvent), false, false);
  updateBounds();
  invalidateArea();
  updateLayer();
}

// The context may still be linked here, but it is already marked disposed, so updateBounds shrinks
// the area to nothing and repaints what it covered. That needs the composition, which is the way
// to the stage.
void Stage3DObject::contextDisposed(bool recreate) {
  updateBounds();
  if (composition_) {
    composition_->setShows(false);
    composition_->releaseSurface();
  }
  context_.clear();
  // The recorded mode and profile are used again: the next serviceFrame builds a new context from
  // them. With no listener for the event nothing is requested.
  if (recreate && hasCreateListener(this)) pending_ = true;
}

// A configured context covers its back buffer from the layer's corner.
void Stage3DObject::updateBounds() {
  // Starts as an empty rectangle at the corner, in the order left, top, right, bottom. With x 10,
  // y 20 and a 640 by 480 back buffer it becomes {10, 20, 650, 500}.
  double next[4] = {x, y, x, y};
  Context3DObject* c = context();
  if (visible && c && !c->disposed() && c->configured()) {
    const gpu3d::Device3D* d = c->device3D();
    next[2] = x + d->state().backBuffer.width;
    next[3] = y + d->state().backBuffer.height;
  }
  // Both areas need painting: the old one to uncover what lay there, the new one to show the
  // layer. invalidateArea reads `area`, hence one call on each side of the copy.
  if (std::memcmp(area, next, sizeof area) != 0) {
    invalidateArea();
    std::memcpy(area, next, sizeof area);
    invalidateArea();
  }
  // Runs even when the area is the same, since visibility or the first presented frame may have
  // changed.
  updateLayer();
}

// The present count keeps a configured context from showing before it has delivered a frame.
bool Stage3DObject::hasPresentedContext() const {
  Context3DObject* c = context();
  return c && !c->disposed() && c->configured() && c->device3D()->presentCount() > 0;
}

// Any edge equal to kNoArea makes the whole rectangle empty, as does a width or height that is not
// above 0.
SRECT Stage3DObject::pixelBounds() const {
  for (double v : area)
    if (v == kNoArea) return emptyRect();
  if (area[0] >= area[2] || area[1] >= area[3]) return emptyRect();
  // Clamped before the cast, as converting a double that int32_t cannot hold is undefined. SRECT
  // takes both x edges first, so {10, 20, 650, 500} is returned as {10, 650, 20, 500}.
  auto at = [](double v) { return int32_t(std::clamp(std::nearbyint(v), -1073741823.0, 1073741823.0)); };
  return SRECT{at(area[0]), at(area[2]), at(area[1]), at(area[3])};
}

// The stage is reached through the composition's display, so before a composition exists this does
// nothing.
void Stage3DObject::invalidateArea() {
  PlayerStage* stage = composition_ ? composition_->display()->stage() : nullptr;
  SRECT r = pixelBounds();
  if (!stage || isEmptyRect(r)) return;
  // The stage's dirty area counts sub-pixels of its render scale.
  const int64_t s = std::max(1, stage->renderScale());
  // Multiplied in 64 bits because a clamped edge times the scale may exceed int32_t. At scale 2 an
  // edge of 650 becomes 1300. If one edge passes the limit, none of the scaled values is used.
  const int64_t edges[4] = {int64_t(r.xmin) * s, int64_t(r.xmax) * s, int64_t(r.ymin) * s, int64_t(r.ymax) * s};
  for (int64_t e : edges)
    if (e < -1073741823 || e > 1073741823) {
      stage->invalidateRect(SRECT{int32_t(kNoArea), int32_t(kNoArea), int32_t(kNoArea), int32_t(kNoArea)});
      return;
    }
  stage->invalidateRect(SRECT{int32_t(edges[0]), int32_t(edges[1]), int32_t(edges[2]), int32_t(edges[3])});
}

// Gives the painter and the device the same rectangle, so that a frame shown by the device falls
// where the stage expects it. Needs both a context and a composition.
void Stage3DObject::updateLayer() {
  Context3DObject* c = context();
  if (!c || !composition_) return;
  const SRECT p = pixelBounds();
  composition_->setViewport(p);
  composition_->setShows(visible && hasPresentedContext());
  if (isEmptyRect(p))
    c->device3D()->setStageRect(0, 0, 0, 0);
  else
    c->device3D()->setStageRect(p.xmin, p.xmax, p.ymin, p.ymax);
}

// The comparison matters when a composition has been replaced: the old one's dispose must not
// clear the link to its successor.
void Stage3DObject::compositionGone(Stage3DComposition* composition) {
  if (composition_ == composition) composition_ = nullptr;
}

// Brings a presented frame to the stage: either the device shows it itself, or it is copied into
// the composition's surface for the CPU to paint.
void Stage3DObject::afterPresent() {
  // 1. Only a live context with a back buffer shows.
  Context3DObject* c = context();
  if (!c || c->disposed()) return;
  gpu3d::Device3D* d = c->device3D();
  const int32_t w = d->state().backBuffer.width, h = d->state().backBuffer.height;
  if (w <= 0 || h <= 0) return;
  // The back buffer may have a new size since the last frame, so the area is worked out again
  // before anything is repainted.
  updateBounds();
  // 2. Hidden layers show nothing.
  if (!visible || !composition_) return;
  // 3. A device that shows its frames needs no copy; the area is repainted
  // only when that changed or the first frame came.
  const bool direct = d->presentsDirectly();
  // The earlier state has to be read before the next line overwrites it, as the repaint test below
  // compares the two.
  const bool wasDirect = presentsDirectly != 0;
  presentsDirectly = direct ? 1 : 0;
  composition_->setPresentsDirectly(direct);
  composition_->setShows(true);
  if (direct) {
    composition_->releaseSurface();
    // A device that was already presenting directly needs no repaint from its second frame on.
    // After a switch from copying, or on the first frame, control goes on to invalidateArea.
    if (wasDirect && d->presentCount() > 1) return;
  } else if (CpuBitmapSurface* s = composition_->surfaceOfSize(w, h)) {
    // 4. The CPU composites a copy of the frame, opaque.
    auto* pixels = reinterpret_cast<uint32_t*>(s->pixels());
    // The stride is in bytes, so rows are found from the byte pointer and may be padded. The alpha
    // byte is forced on: 0x00112233 becomes 0xFF112233.
    if (d->copyFrame(pixels, w, h, s->stride())) {
      for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(s->pixels() + int64_t(y) * s->stride());
        for (int32_t x = 0; x < w; ++x) row[x] |= 0xFF000000u;
      }
    }
  }
  invalidateArea();
}

// Applies only to a visible, live context of profile 0. Its area has to lie within the display's
// view bounds as serviceFrame last read them.
void Stage3DObject::checkConstrainedBounds(MethodEnv* env) {
  Context3DObject* c = context();
  if (!c || c->disposed() || c->device3D()->profile() != 0 || !visible) return;
  for (double v : area)
    if (v == kNoArea) return;
  // Only a reversed area is skipped. An empty one passes on, so a context without a back buffer is
  // still tested by its corner.
  if (area[0] > area[2] || area[1] > area[3]) return;
  const int32_t l = int32_t(std::nearbyint(area[0])), t = int32_t(std::nearbyint(area[1]));
  const int32_t r = int32_t(std::nearbyint(area[2])), b = int32_t(std::nearbyint(area[3]));
  const SRECT& v = viewBounds;
  // Edges may touch the bounds: an area that ends exactly at xmax is accepted.
  if (v.xmin <= l && r <= v.xmax && v.ymin <= t && b <= v.ymax) return;
  VmCore* vm = env->core();
  auto n = [vm](int32_t x) { return vm->internLatin1Chars(std::to_string(x).c_str()); };
  // The message takes eight numbers: left, top, right and bottom of the area, then of the view
  // bounds.
  playerTop(env)->throwPlayerError(BuiltinClass::Error, kBadBounds,
                                   {n(l), n(t), n(r), n(b), n(v.xmin), n(v.ymin), n(v.xmax), n(v.ymax)});
}

ClassClosure* Stage3DClass::create(DispatchTable* classTable) { return allocate<Stage3DClass>(classTable); }

Stage3DClass::Stage3DClass(DispatchTable* classTable) : ClassClosure(classTable, &Stage3DObject::create) {
  createPrototypeObject();
}

// The constructor runs without knowing the stage or the slot; attach supplies both before the
// object is handed out.
Stage3DObject* createStage3D(Toplevel* toplevel, ScriptObject* stage, int32_t index) {
  auto* s = makeThrough<Stage3DObject>(toplevel, abc_apilib::kClass_Stage3D);
  s->attach(stage, index);
  return s;
}

}  // namespace qz::stage3d

namespace qz::abc_apilib {

using stage3d::Context3DObject;
using stage3d::Stage3DObject;

using namespace as;

// public function Stage3D() { super(); }  (the stage makes its layers; script cannot)
void Stage3D_ctor(Stage3D self, MethodEnv* env) {
  AotBody cx(env);
  // Refused before constructSuper, so a `new` from script fails before the base class is set up.
  // The flag is true only inside makeThrough.
  if (!stage3d::gMaking) stage3d::fail(env, BuiltinClass::ArgumentError, ErrorId::CannotInstantiateClass, "Stage3D");
  cx.constructSuper(self);
}

// public function Context3D() { super(); }  (made only by its Stage3D)
void Context3D_ctor(Context3D self, MethodEnv* env) {
  AotBody cx(env);
  if (!stage3d::gMaking) stage3d::fail(env, BuiltinClass::ArgumentError, ErrorId::CannotInstantiateClass, "Context3D");
  cx.constructSuper(self);
}

Context3DObject* Stage3D_get_context3D(Stage3DObject* self, MethodEnv*) { return self->context(); }

// Checks and records a request, then returns; serviceFrame does the work later and answers by
// event. Every check comes before the first change, so a refused call leaves an earlier request as
// it was.
void Stage3D_requestContext3D(Stage3DObject* self, String* context3DRenderMode_, String* profile_, MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  PlayerToplevel* top = playerTop(env);
  // 1. Whoever asks must be ready to hear the answer.
  if (!hasCreateListener(self)) fail(env, BuiltinClass::ArgumentError, kListenerFirst);
  // 2. and 3. The names, and profiles this player may offer.
  const int32_t mode = top->checkEnumValue(kRenderModes, "renderMode", context3DRenderMode_);
  // A null profile name means code 1, "baseline".
  int32_t profile = 1;
  if (profile_) {
    profile = top->checkEnumValue(kProfiles, "profile", profile_);
    if (!profileAllowed(env, profile)) fail(env, BuiltinClass::ArgumentError, kNotAccepted, "profile");
  }
  // 4. One request at a time; the same one again changes nothing.
  const uint32_t flags = env->core()->currentBehaviorFlags();
  if (!self->pending()) {
    self->record(mode, profile, 0, flags);
    self->setPending(true);
    if (Context3DObject* c = self->context()) {
      // The present context makes way for the new request. Pending is set again after the
      // disposal, so the request stands whatever the disposal did to that flag.
      self->dropContext();
      c->dispose(true);
      self->setPending(true);
    }
  } else if (self->requestedRenderMode() != mode || self->requestedProfile() != profile ||
             self->behaviorFlags() != flags) {
    // While a request waits, only one with the same mode, profile and flags is let through. A
    // waiting profile list has the profile -1, which no name gives, so it cannot be matched from
    // here.
    fail(env, BuiltinClass::ArgumentError, kCouldNotCreate);
  }
  // 5. A new request starts its attempts afresh.
  self->retries = 0;
  self->record(mode, profile, 0, flags);
  // Taken at the time of the request; serviceFrame passes the bits to the new context, where
  // attach reads two of them.
  self->playerBehaviorBits = currentPlayerBehaviorBits(env->core());
  // 6. Its record, with the codes.
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  Player* player = vm ? vm->player() : nullptr;
  if (gpu3d::Capture3DSink* sink = player ? gpu3d::activeCaptureSink(player->telemetry()) : nullptr) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::RequestContext3D);
    r.u(uint32_t(mode)).u(uint32_t(profile));
    sink->sendCapture(r);
  }
}

// The request by list. Unlike requestContext3D it refuses any waiting request, even an identical
// one, and makes that test before looking for a listener.
void Stage3D_requestContext3DMatchingProfiles(Stage3DObject* self, ScriptObject* profiles_, MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  PlayerToplevel* top = playerTop(env);
  // 1. Nothing may be pending, a listener must wait and a list be given.
  if (self->pending()) fail(env, BuiltinClass::ArgumentError, kCouldNotCreate);
  if (!hasCreateListener(self)) fail(env, BuiltinClass::ArgumentError, kListenerFirst);
  if (!profiles_) fail(env, BuiltinClass::ArgumentError, kVmInvalidArgument, "profiles");
  // 2. The mask of the named profiles this player offers; the others are passed over.
  int32_t mask = 0;
  const uint32_t n = profiles_->readLength();
  for (uint32_t i = 0; i < n; i++) {
    ScriptValue v = profiles_->getByIndex(i);
    // Null and undefined entries are caught before the conversion to a string and raise an error,
    // whereas a known profile that this player version may not use is merely left out.
    String* name = isNullValue(v) || isUndefinedValue(v) ? nullptr : valueToString(env->core(), v);
    if (!name) fail(env, BuiltinClass::TypeError, kNullArgument, "profile");
    const int32_t code = top->checkEnumValue(kProfiles, "profile", name);
    // Example: "baseline" and "standard" set bits 1 and 4, mask 18. At player version 30
    // "standard" is left out, as it needs 38, and the mask is 2.
    if (profileAllowed(env, code)) mask |= 1 << code;
  }
  // Reached with an empty list as well as with one whose profiles were all left out. It also keeps
  // a recorded mask of 0 reserved for single-profile requests.
  if (mask == 0) fail(env, BuiltinClass::ArgumentError, kNotAccepted, "profiles");
  // 3. Recorded only once every check passed.
  self->record(kRenderAuto, -1, mask, env->core()->currentBehaviorFlags());
  self->playerBehaviorBits = currentPlayerBehaviorBits(env->core());
  self->setPending(true);
  if (Context3DObject* c = self->context()) {
    self->dropContext();
    c->dispose(true);
    self->setPending(true);
  }
  self->retries = 0;
}

double Stage3D_get_x(Stage3DObject* self, MethodEnv*) { return self->x; }
double Stage3D_get_y(Stage3DObject* self, MethodEnv*) { return self->y; }
bool Stage3D_get_visible(Stage3DObject* self, MethodEnv*) { return self->visible; }

namespace {
// Setting the present value again returns at once, without a check. NaN equals nothing, so it gets
// past that line and needs its own test, because both range comparisons are false for it. The
// limits -8192 and 8191 are themselves allowed.
void setCoordinate(Stage3DObject* self, double& field, double value, MethodEnv* env) {
  if (value == field) return;
  if (std::isnan(value) || value < -8192 || value > 8191)
    stage3d::fail(env, BuiltinClass::ArgumentError, stage3d::kOutOfBounds);
  field = value;
  // updateBounds has to run first, as the check reads the area it computes. The new position is
  // already in force when the check throws, and it stays.
  self->updateBounds();
  self->checkConstrainedBounds(env);
}
}  // namespace

void Stage3D_set_x(Stage3DObject* self, double value_, MethodEnv* env) { setCoordinate(self, self->x, value_, env); }
void Stage3D_set_y(Stage3DObject* self, double value_, MethodEnv* env) { setCoordinate(self, self->y, value_, env); }

// Hiding shrinks the area to its corner, and showing restores it; updateBounds repaints the part
// that changed.
void Stage3D_set_visible(Stage3DObject* self, bool value_, MethodEnv*) {
  if (value_ == self->visible) return;
  self->visible = value_;
  self->updateBounds();
}

String* Context3D_get_driverInfo(Context3DObject* self, MethodEnv* env) {
  // 1. A live device's description, with the way it draws for the stage.
  if (!self->disposed() && self->device()) {
    // The text is built once and kept: state 1 marks the live text, 2 the disposed one, and attach
    // resets it to 0. A display mode that changes after the first read does not alter the text.
    if (self->driverInfoState != 1) {
      self->driverInfoState = 1;
      self->driverInfoText = self->device()->driverInfo();
      const Stage3DObject* owner = self->stage3D();
      const int32_t mode = owner ? owner->displayRenderMode : -1;
      // Indexed by profile code, so the order has to match kProfiles. The entry for code 1 is
      // empty: "baseline" adds nothing.
      static const char* const kSuffix[stage3d::kProfileCount] = {" (Baseline Constrained)", "", " (Baseline Extended)",
                                                         " (Standard Constrained)", " (Standard)",
                                                         " (Standard Extended)", " (Enhanced)"};
      const int32_t profile = self->device()->profile();
      // Modes 0, 1, 4 and 5 are marked embedded whatever the profile. That leaves 2 and 3 for the
      // profile suffix, so mode 2 with profile 4 adds " (Standard)". With no Stage3D the mode is
      // -1 and nothing is added.
      if (mode == 0 || mode == 1 || mode == 4 || mode == 5) {
        self->driverInfoText += " (Embedded)";
      } else if (mode >= 0 && mode <= 5 && profile >= 0 && profile < stage3d::kProfileCount) {
        self->driverInfoText += kSuffix[profile];
      }
    }
  } else if (self->driverInfoState != 2) {
    // 2. Gone.
    self->driverInfoState = 2;
    // A context that has no device gets this text too, even if it was not disposed.
    self->driverInfoText = "Disposed";
  }
  const std::string& info = self->driverInfoText;
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(info.data()), int32_t(info.size()));
}

String* Context3D_get_profile(Context3DObject* self, MethodEnv* env) {
  // A disposed context's inert device has no profile.
  const char* name = self->disposed() ? nullptr : stage3d::profileName(self->profile());
  // Script reads null both from a disposed context and from one whose profile code is outside the
  // table.
  return name ? env->core()->internLatin1Chars(name) : nullptr;
}

bool Context3D_get_enableErrorChecking(Context3DObject* self, MethodEnv*) { return self->enableErrorChecking; }
void Context3D_set_enableErrorChecking(Context3DObject* self, bool toggle_, MethodEnv*) {
  self->enableErrorChecking = toggle_;
}

// With recreate_ true and a listener for the creation event, the Stage3D asks for a new context at
// once. On a context already disposed the call does nothing, so a later call with true does not
// bring one back.
void Context3D_dispose(Context3DObject* self, bool recreate_, MethodEnv* env) {
  AotFrame frame(env);
  self->dispose(recreate_);
}

}  // namespace qz::abc_apilib
