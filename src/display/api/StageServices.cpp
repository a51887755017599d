// The two flavours of a stage's platform services. The main player's reads
// and changes its view through the stage's display context; a worker's
// stage has no screen: it reports the defaults and refuses full screen.
#include "display/api/StageServices.h"

#include "display/api/DisplayObject.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlatformFactory.h"

// Builds without the player make no API block: no stage object exists then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <cstring>

#include "apilib/Rectangle.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/StagePlatformController.h"
#include "display/api/TimelineObjects.h"
#include "display/list/MainStage.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/PlayerToplevel.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#endif

namespace qz {

StageServices* StageServices::of(DisplayObject* stage, MethodEnv* env) {
  if (!stage || !stage->stageSettings()) return nullptr;
  if (StageServices* made = stage->stageServices()) return made;
  PlayerVmCore* core = env ? PlayerVmCore::of(env->core()) : nullptr;
  Player* player = core ? core->player() : nullptr;
  std::unique_ptr<StageServices> services;
  if (player) services.reset(player->platformFactory().createStageServices(stage, env->toplevel()));
  // A factory of no platform makes none: the player's own kind decides.
  if (!services) services = !player || player->isRootPlayer() ? makeMain(stage) : makeWorker(stage);
  return stage->adoptStageServices(std::move(services));
}

StageServices::~StageServices() {
  videos_.clear();
  stage3Ds_.clear();
}

void StageServices::trace(GC* gc) {
  gc->shadeObject(videos_.get());
  gc->shadeObject(stage3Ds_.get());
}

ScriptObject* StageServices::nativeWindow() const { return stage_->nativeWindow(); }

#if __has_include("apilib_block.h")

namespace {

using abc_apilib::kClass_Rectangle;

String* servicesText(MethodEnv* env, const char* t) { return env->core()->internLatin1Chars(t); }

StageSettings& servicesSettings(DisplayObject* stage) {
  static StageSettings none;
  StageSettings* s = stage->stageSettings();
  return s ? *s : none;
}

MainStage* servicesMainStage(DisplayObject* stage, MethodEnv* env) { return mainStageOf(PlayerVmCore::playerOf(env), stage->node()); }

const PlayerToplevel::EnumName kServicesDisplayStates[] = {
    {"normal", 0}, {"fullScreen", 1}, {"fullScreenInteractive", 2}, {nullptr, 0}};

constexpr const char* kServicesOrientations[] = {"default", "rotatedLeft", "rotatedRight", "upsideDown"};
constexpr const char* kServicesAspectRatios[] = {"portrait", "landscape", "any"};

template <size_t N>
int32_t servicesNameIndex(String* value, const char* const (&names)[N]) {
  if (!value) return -1;
  Utf8StringCopy t(value);
  for (size_t i = 0; i < N; ++i) {
    if (std::strcmp(t.c_str(), names[i]) == 0) return int32_t(i);
  }
  return -1;
}

// How the configuration's full-screen switches see the calling content
// (none: the player's own call).
PlayerGlobals::SwitchAsker servicesSwitchAsker(const SecurityContext* caller) {
  if (!caller) return PlayerGlobals::SwitchAsker::NoContent;
  const bool trusted = caller->isApplicationContent() || caller->exactRecord()->isTrusted();
  return trusted ? PlayerGlobals::SwitchAsker::Trusted : PlayerGlobals::SwitchAsker::Content;
}

// The stage's view size in pixels on one axis (scaled by the view's scale
// outside full screen), or 0 without a view.
int32_t servicesViewExtent(MainStage* stage, bool width) {
  if (!stage) return 0;
  SRECT view;
  stage->displayContext().viewBounds(view);
  if (view.xmin > view.xmax || view.ymin > view.ymax) return 0;
  DisplayContext& context = stage->displayContext();
  double scale = context.isFullScreen() ? 1.0 : double(stage->playerStage().viewScale);
  double lo = (width ? view.xmin : view.ymin) * scale, hi = (width ? view.xmax : view.ymax) * scale;
  return int32_t(std::lround(hi) - std::lround(lo));
}

ScriptObject* servicesStringVector(MethodEnv* env) {
  Toplevel* top = env->toplevel();
  return VectorClass::createVector(top, top->builtinClass(builtinClassIndex(BuiltinClass::String)), 0);
}

// The view of the stage's display context when it turns with its device;
// null when the view keeps no orientation.
StageView* servicesTurningView(DisplayObject* stage, MethodEnv* env) {
  MainStage* main = servicesMainStage(stage, env);
  StageView* view = main ? main->displayContext().view() : nullptr;
  return view && view->turns() ? view : nullptr;
}

// The main player's services: the stage's display context and platform
// controller. Orientation goes to the context's view when it turns; a view
// that does not leaves the orientation script last asked for.
class MainStageServices final : public StageServices {
 public:
  using StageServices::StageServices;
  Flavour flavour() const override { return Flavour::Main; }

  void setOrientation(MethodEnv* env, String* value) override {
    const int32_t i = servicesNameIndex(value, kServicesOrientations);
    if (StageView* view = servicesTurningView(stage_, env)) {
      // Any other text asks for no orientation: the view leaves the stage as it is.
      view->setOrientation(i >= 0 ? kServicesOrientations[i] : "");
      return;
    }
    if (i >= 0) servicesSettings(stage_).orientation = uint8_t(i);
  }
  void setAspectRatio(MethodEnv* env, String* value) override {
    const int32_t i = servicesNameIndex(value, kServicesAspectRatios);
    // Kept here too: the full-screen size is reported by it.
    if (i >= 0) servicesSettings(stage_).aspectRatio = uint8_t(i);
    if (StageView* view = servicesTurningView(stage_, env)) view->setAspectRatio(i >= 0 ? kServicesAspectRatios[i] : "any");
  }
  String* deviceOrientation(MethodEnv* env) override {
    StageView* view = servicesTurningView(stage_, env);
    const std::string name = view ? view->deviceOrientation() : std::string();
    return servicesText(env, name.empty() ? "unknown" : name.c_str());
  }
  bool autoOrients(MethodEnv* env) override {
    StageView* view = servicesTurningView(stage_, env);
    return view ? view->autoOrients() : servicesSettings(stage_).autoOrients;
  }
  void setAutoOrients(MethodEnv* env, bool value) override {
    servicesSettings(stage_).autoOrients = value;
    if (StageView* view = servicesTurningView(stage_, env)) view->setAutoOrients(value);
  }
  // Asked of the view at every read: an answer kept from before the stage
  // had a view that turns would stay the default list for good.
  ScriptObject* supportedOrientations(MethodEnv* env) override {
    std::vector<std::string> names;
    if (StageView* view = servicesTurningView(stage_, env)) {
      names = view->supportedOrientations();
    } else {
      names.assign(std::begin(kServicesOrientations), std::end(kServicesOrientations));
    }
    AotFrame frame(env);
    ScriptObject* list = servicesStringVector(env);
    uint32_t i = 0;
    for (const std::string& name : names) list->setByIndex(i++, stringToValue(servicesText(env, name.c_str())));
    return list;
  }
  bool supportsOrientationChange(MethodEnv* env) override {
    Player* p = PlayerVmCore::playerOf(env);
    if (!p) return false;
    for (PlayerStageHooks* hooks : p->stages()) {
      if (auto* main = dynamic_cast<MainStage*>(hooks)) {
        StageView* view = main->displayContext().view();
        return view && view->turns();
      }
    }
    return false;
  }
  ScriptObject* stageVideos(MethodEnv* env) override {
    StagePlatformController* c = stage_->platformController();
    ScriptObject* list = c ? c->stageVideos() : nullptr;
    return list ? list : emptyVector(env, abc_apilib::kClass_StageVideo, videos_);
  }
  ScriptObject* stage3Ds(MethodEnv* env) override {
    StagePlatformController* c = stage_->platformController();
    ScriptObject* list = c ? c->stage3Ds() : nullptr;
    return list ? list : emptyVector(env, abc_apilib::kClass_Stage3D, stage3Ds_);
  }
  bool wmodeGPU(MethodEnv* env) override {
    MainStage* stage = servicesMainStage(stage_, env);
    return stage && stage->displayContext().renderMode() == kRenderGpu;
  }
  bool fullScreenAvailable(MethodEnv* env) override {
    Player* p = PlayerVmCore::playerOf(env);
    if (!p || !p->allowsFullScreen()) return false;
    const PlayerGlobals* g = p->globals();
    return !g || !g->isFullScreenDisabled(servicesSwitchAsker(p->currentSecurityContext()));
  }
  void setDisplayState(MethodEnv* env, String* value) override { applyDisplayState(env, value); }
  // Content above SWF 16 no longer chooses the source rectangle here.
  void setFullScreenSourceRect(MethodEnv* env, ScriptObject* rect) override {
    Player* p = PlayerVmCore::playerOf(env);
    // The player's own call goes as its root content's.
    const SecurityContext* caller = p ? p->currentSecurityContext() : nullptr;
    if (!caller && p) caller = p->rootSecurityContext();
    const int32_t version = caller ? caller->swfVersion() : p ? p->effectiveSwfVersion() : 0;
    if (version > 16) return;
    storeSourceRect(env, rect);
  }
};

// A worker's stage: no view, no orientation, no stage video or 3D layers.
class WorkerStageServices final : public StageServices {
 public:
  using StageServices::StageServices;
  Flavour flavour() const override { return Flavour::Worker; }

  void setOrientation(MethodEnv*, String*) override {}
  void setAspectRatio(MethodEnv*, String*) override {}
  String* deviceOrientation(MethodEnv* env) override { return servicesText(env, "default"); }
  bool autoOrients(MethodEnv*) override { return false; }
  void setAutoOrients(MethodEnv*, bool) override {}
  bool supportsOrientationChange(MethodEnv*) override { return false; }
  ScriptObject* supportedOrientations(MethodEnv*) override { return nullptr; }
  ScriptObject* stageVideos(MethodEnv* env) override {
    return emptyVector(env, abc_apilib::kClass_StageVideo, videos_);
  }
  ScriptObject* stage3Ds(MethodEnv* env) override { return emptyVector(env, abc_apilib::kClass_Stage3D, stage3Ds_); }
  bool wmodeGPU(MethodEnv*) override { return false; }
  bool fullScreenAvailable(MethodEnv*) override { return false; }
  void setFullScreenSourceRect(MethodEnv* env, ScriptObject* rect) override { storeSourceRect(env, rect); }
  // Without a window there is nothing to change (3200).
  void setDisplayState(MethodEnv* env, String* value) override {
    if (!nativeWindow()) playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 3200);
    applyDisplayState(env, value);
  }
};

}  // namespace

std::unique_ptr<StageServices> StageServices::makeMain(DisplayObject* stage) {
  return std::make_unique<MainStageServices>(stage);
}
std::unique_ptr<StageServices> StageServices::makeWorker(DisplayObject* stage) {
  return std::make_unique<WorkerStageServices>(stage);
}

bool StageServices::classSupportsOrientationChange(MethodEnv* env) {
  Player* player = env ? PlayerVmCore::playerOf(env) : nullptr;
  if (!player) return false;
  auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel());
  PlatformFactory& factory = top ? top->platformFactory() : player->platformFactory();
  std::unique_ptr<StageServices> services(factory.createToplevelStageServices(env->toplevel()));
  if (!services) services = player->isRootPlayer() ? makeMain(nullptr) : makeWorker(nullptr);
  return services->supportsOrientationChange(env);
}

String* StageServices::displayState(MethodEnv* env) {
  MainStage* stage = servicesMainStage(stage_, env);
  if (!stage || !stage->displayContext().isFullScreen()) return servicesText(env, "normal");
  Player* p = PlayerVmCore::playerOf(env);
  const bool interactive = stage->displayContext().isFullScreenInteractive() && p &&
                           p->allowsFullScreenInteractive() && !p->fullScreenInteractiveWithdrawn();
  return servicesText(env, interactive ? "fullScreenInteractive" : "fullScreen");
}

// Leaving full screen takes no permission. Entering it takes the player's
// permission of that kind, no configuration switch against the calling
// content, and content trusted with local access (the application's own
// or a trusted domain's); anything else is refused with 2152.
void StageServices::applyDisplayState(MethodEnv* env, String* value) {
  checkNullArgument(env, value, "displayState");
  const int32_t state = playerTop(env)->checkEnumValue(kServicesDisplayStates, "displayState", value);
  Player* p = PlayerVmCore::playerOf(env);
  MainStage* stage = servicesMainStage(stage_, env);
  // Nothing goes while the player locks the display state, nor a change of
  // full screen while the view still carries out the last one (its notice
  // runs script before the view returns).
  const bool changesFullScreen = stage && (state != 0) != stage->displayContext().isFullScreen();
  if ((p && p->displayStateLocked()) || (changesFullScreen && stage->displayContext().busy()))
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, 2152);
  if (state == 0) {
    if (stage) stage->displayContext().setFullScreen(false, false);
    return;
  }
  if (!p) return;
  const bool interactive = state == 2;
  const PlayerGlobals* g = p->globals();
  const PlayerGlobals::SwitchAsker asker = servicesSwitchAsker(p->currentSecurityContext());
  const bool permitted = interactive ? p->allowsFullScreenInteractive() : p->allowsFullScreen();
  const bool disabled =
      g && (interactive ? g->isFullScreenInteractiveDisabled(asker) : g->isFullScreenDisabled(asker));
  if (!permitted || disabled || asker == PlayerGlobals::SwitchAsker::Content)
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, 2152);
  if (p->allowsFullScreenInteractive()) p->setFullScreenInteractiveWithdrawn(false);
  if (stage) stage->displayContext().setFullScreen(true, interactive);
}

ScriptObject* StageServices::fullScreenSourceRect(MethodEnv* env) {
  Player* p = PlayerVmCore::playerOf(env);
  if (!p) return nullptr;
  const Player::SourceRect& r = p->fullScreenSourceRect();
  if (!r.isSet()) return nullptr;
  return newApiObject(env, kClass_Rectangle,
                      {double(r.xmin), double(r.ymin), double(r.xmax - r.xmin), double(r.ymax - r.ymin)});
}

// Kept as whole view pixels; a rectangle whose far corner lies before its
// near one on either axis, like null, unsets it.
void StageServices::storeSourceRect(MethodEnv* env, ScriptObject* rect) {
  Player* p = PlayerVmCore::playerOf(env);
  if (!p) return;
  Player::SourceRect r;
  if (rect) {
    const double x = abc_apilib::Rectangle_::get_x(rect), y = abc_apilib::Rectangle_::get_y(rect);
    const double w = abc_apilib::Rectangle_::get_width(rect), h = abc_apilib::Rectangle_::get_height(rect);
    auto whole = [](double v) {
      if (!(v == v)) return 0;
      return int32_t(std::clamp(v, -double(Player::SourceRect::kUnset), double(Player::SourceRect::kUnset)));
    };
    Player::SourceRect made{whole(x), whole(x + w), whole(y), whole(y + h)};
    if (made.xmax >= made.xmin && made.ymax >= made.ymin) r = made;
  }
  p->setFullScreenSourceRect(r);
}

// The view's full size by the aspect the stage asks for: any keeps it as it
// is, portrait puts the long side upright, landscape across.
static uint32_t servicesFullScreenExtent(DisplayObject* stageObject, MethodEnv* env, bool width) {
  MainStage* stage = servicesMainStage(stageObject, env);
  const int32_t w = std::max(0, servicesViewExtent(stage, true)), h = std::max(0, servicesViewExtent(stage, false));
  switch (servicesSettings(stageObject).aspectRatio) {
    case 0: return uint32_t(width ? std::min(w, h) : std::max(w, h));
    case 1: return uint32_t(width ? std::max(w, h) : std::min(w, h));
    default: return uint32_t(width ? w : h);
  }
}
uint32_t StageServices::fullScreenWidth(MethodEnv* env) { return servicesFullScreenExtent(stage_, env, true); }
uint32_t StageServices::fullScreenHeight(MethodEnv* env) { return servicesFullScreenExtent(stage_, env, false); }

String* StageServices::orientation(MethodEnv* env) {
  StageView* view = servicesTurningView(stage_, env);
  const std::string name = view ? view->orientation() : std::string();
  return servicesText(env, name.empty() ? orientationName(servicesSettings(stage_).orientation) : name.c_str());
}

const char* StageServices::orientationName(uint8_t stored) { return kServicesOrientations[stored & 3]; }
int32_t StageServices::orientationIndex(String* name) { return servicesNameIndex(name, kServicesOrientations); }
int32_t StageServices::aspectRatioIndex(String* name) { return servicesNameIndex(name, kServicesAspectRatios); }

ScriptObject* StageServices::emptyVector(MethodEnv* env, int32_t classIndex, CountedBarrierPointer<ScriptObject>& slot) {
  if (!slot) {
    Toplevel* top = env->toplevel();
    ScriptObject* list = VectorClass::createVector(top, playerTop(env)->apiClasses()->get(uint32_t(classIndex)), 0);
    slot.set(stage_->gc(), stage_, list);
  }
  return slot.get();
}

#else

std::unique_ptr<StageServices> StageServices::makeMain(DisplayObject*) { return nullptr; }
std::unique_ptr<StageServices> StageServices::makeWorker(DisplayObject*) { return nullptr; }
bool StageServices::classSupportsOrientationChange(MethodEnv*) { return false; }

#endif

}  // namespace qz
