// The stage's platform controller: the stage videos the device offers, kept
// in one Vector refilled when the number of planes changes, each with its
// plane in the display context, laid out once a frame; and the stage's one
// Stage3D, serviced once a frame.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gpu3d/api/Stage3DObject.h"
#include "media/video/display/StageVideoObject.h"
#include "media/video/display/StageVideoPlayer.h"
#include "apilib/Stage3D.h"
#include "apilib/StageVideo.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StagePlatformController.h"
#include "display/api/TimelineObjects.h"
#include "display/list/MainStage.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/DisplaySurface.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/driver/VideoSurface.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/ValueConversions.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

using stage3d::Stage3DObject;
using video::StageVideoObject;

class StageController final : public StagePlatformController {
 public:
  explicit StageController(DisplayObject* stage) : stage_(stage) {}
  ~StageController() override {
    videos_.clear();
    stage3Ds_.clear();
  }

  ScriptObject* stageVideos() override {
    updateStageVideoList();
    return videos_.get();
  }

  ScriptObject* stage3Ds() override {
    if (!stage3Ds_) {
      Toplevel* top = stage_->toplevel();
      ClassClosure* cls = static_cast<PlayerToplevel*>(top)->apiClasses()->get(uint32_t(abc_apilib::kClass_Stage3D));
      VectorBaseObject* list = VectorClass::createVector(top, cls, 0);
      stage3Ds_.set(stage_->gc(), stage_, list);
      list->setByIndex(0, objectToValue(stage3d::createStage3D(top, stage_, 0)));
    }
    return stage3Ds_.get();
  }

  bool stageVideoAvailability(StageVideoAvailability& out) override {
    DisplayContext* display = displayContext();
    DisplaySurface* renderer = display ? display->surface() : nullptr;
    if (!renderer) return false;
    const int32_t n = planeCount();
    out.available = n > 0;
    // The switch of stage video is the platform's; no failure is recorded,
    // so an unavailable one reads "wModeIncompatible".
    out.reason = out.available ? "noError" : platformOffersStageVideo() ? "wModeIncompatible" : "userDisabled";
    out.driver = !out.available ? "unknown" : renderer->stageVideoPlaneCount() <= 0 ? "software" : "hardware";
    return true;
  }

  bool takeRendererChange() override {
    DisplayContext* display = displayContext();
    const int32_t changes = display ? display->rendererChanges() : 0;
    if (changes == seenRendererChanges_) return false;
    seenRendererChanges_ = changes;
    return true;
  }

  void serviceFrame() override {
    if (videos_) {
      updateStageVideoList();
      servicePlatformPlayers();
      layoutStageVideos();
    }
    if (stage3Ds_) {
      auto* list = static_cast<VectorBaseObject*>(stage3Ds_.get());
      ScriptValue first = list->getLength() > 0 ? list->getByIndex(0) : kNullObjectValue;
      auto* layer = isObjectValue(first) && !isNullValue(first) ? dynamic_cast<Stage3DObject*>(valueObject(first)) : nullptr;
      if (layer) layer->serviceFrame(player(), displayContext());
    }
  }

  void trace(GC* gc) override {
    gc->shadeObject(videos_.get());
    gc->shadeObject(stage3Ds_.get());
  }

 private:
  Player* player() const {
    PlayerVmCore* core = PlayerVmCore::of(stage_->core());
    return core ? core->player() : nullptr;
  }
  MainStage* mainStage() const { return mainStageOf(player(), stage_->node()); }
  DisplayContext* displayContext() const {
    MainStage* s = mainStage();
    return s ? &s->displayContext() : nullptr;
  }
  bool platformOffersStageVideo() const {
    Player* p = player();
    return p && p->platform().offersStageVideo();
  }

  // Planes offered: none without the platform's support; the renderer's
  // own when it has some; else the CPU path's one for content above SWF 25.
  int32_t planeCount() const {
    if (!platformOffersStageVideo()) return 0;
    DisplayContext* display = displayContext();
    if (DisplaySurface* renderer = display ? display->surface() : nullptr) {
      const int32_t n = renderer->stageVideoPlaneCount();
      if (n != 0) return std::max(n, 0);
    }
    return player()->effectiveSwfVersion() > 25 ? 1 : 0;
  }

  std::vector<StageVideoObject*> listed() const {
    std::vector<StageVideoObject*> out;
    auto* list = static_cast<VectorBaseObject*>(videos_.get());
    for (uint32_t i = 0; list && i < list->getLength(); i++) {
      ScriptValue v = list->getByIndex(i);
      if (auto* o = isObjectValue(v) && !isNullValue(v) ? dynamic_cast<StageVideoObject*>(valueObject(v)) : nullptr)
        out.push_back(o);
    }
    return out;
  }

  // The platform players move on, the other planes take their streams'
  // pictures; a new picture repaints its plane. Their callbacks run script
  // code: each plane is taken from the list afresh.
  void servicePlatformPlayers() {
    auto* list = static_cast<VectorBaseObject*>(videos_.get());
    for (uint32_t i = 0; list && i < list->getLength(); i++) {
      ScriptValue v = list->getByIndex(i);
      auto* o = isObjectValue(v) && !isNullValue(v) ? dynamic_cast<StageVideoObject*>(valueObject(v)) : nullptr;
      video::StageVideoPlayer* platform = o ? o->platformPlayer() : nullptr;
      // A plane the platform does not play shows its stream's decoded pictures.
      const bool pictured = platform ? platform->serviceFrame() : o && o->serviceStreamPicture();
      if (!pictured) continue;
      DisplayContext* display = displayContext();
      MainStage* stage = mainStage();
      const StageVideo* plane = display ? display->findStageVideo(o) : nullptr;
      if (!plane || !stage || !plane->visible || !rect::hasArea(plane->viewport)) continue;
      SRECT r = plane->viewport;
      rect::multiplyByFactor(r, stage->playerStage().renderScale());
      stage->playerStage().invalidateRect(r);
    }
  }

  // A changed count tears down every plane and makes the new ones.
  void updateStageVideoList() {
    Toplevel* top = stage_->toplevel();
    if (!videos_) {
      ClassClosure* cls = static_cast<PlayerToplevel*>(top)->apiClasses()->get(uint32_t(abc_apilib::kClass_StageVideo));
      videos_.set(stage_->gc(), stage_, VectorClass::createVector(top, cls, 0));
    }
    const int32_t n = planeCount();
    if (n == planeCount_) return;
    planeCount_ = n;
    DisplayContext* display = displayContext();
    auto* list = static_cast<VectorBaseObject*>(videos_.get());
    const std::vector<StageVideoObject*> old = listed();
    list->setLength(0);
    for (StageVideoObject* o : old) {
      if (display) display->removeStageVideo(display->findStageVideo(o));
      o->teardown();
    }
    for (int32_t i = 0; i < n; i++) {
      StageVideoObject* o = video::createStageVideo(top);
      o->setListed(true);
      if (display) {
        StageVideo* plane = display->addStageVideo(display->createVideoSurface(), emptyRect(), o, stage_);
        plane->visible = false;
        o->setPlaneSurface(plane->surface.get());
      }
      o->markLayoutDirty();
      list->setByIndex(uint32_t(i), objectToValue(o));
    }
  }

  // The viewport in screen pixels through the stage's matrix; empty unless
  // it has an area and the plane shows pictures.
  SRECT screenViewport(const StageVideoObject* o, PlayerStage& stage) const {
    const double* v = o->viewPort;
    if (!o->visible() || !(v[2] > v[0]) || !(v[3] > v[1])) return emptyRect();
    double m[6];
    FixedMatrix::toDoubles(m, stage.rootTransform.matrix);
    const double s = stage.renderScale();
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (double x : {v[0], v[2]}) {
      for (double y : {v[1], v[3]}) {
        const double px = (m[0] * x * 20 + m[2] * y * 20 + m[4]) / s, py = (m[1] * x * 20 + m[3] * y * 20 + m[5]) / s;
        lo[0] = std::min(lo[0], px), hi[0] = std::max(hi[0], px);
        lo[1] = std::min(lo[1], py), hi[1] = std::max(hi[1], py);
      }
    }
    auto at = [](double d) { return int32_t(std::clamp(std::lround(d), -0x3fffffffL, 0x3fffffffL)); };
    SRECT r{at(lo[0]), at(hi[0]), at(lo[1]), at(hi[1])};
    return rect::hasArea(r) ? r : emptyRect();
  }

  // Each plane takes its layout; the planes are ordered by depth (then by
  // their place in the list), the bottom one first. A new stage matrix (the
  // view's layout changed) places every plane again.
  void layoutStageVideos() {
    const std::vector<StageVideoObject*> objects = listed();
    DisplayContext* display = displayContext();
    MainStage* stage = mainStage();
    if (!display || !stage) return;
    PlayerStage& playerStage = stage->playerStage();
    double placement[7];
    FixedMatrix::toDoubles(placement, playerStage.rootTransform.matrix);
    placement[6] = playerStage.renderScale();
    const bool moved = !std::equal(placement, placement + 7, placement_);
    if (!moved && std::none_of(objects.begin(), objects.end(), [](StageVideoObject* o) { return o->layoutDirty(); }))
      return;
    std::copy(placement, placement + 7, placement_);
    TelemetrySpan span(".rend.stagevideo", currentCollectorTelemetrySession());
    std::vector<std::pair<StageVideoObject*, StageVideo*>> planes;
    for (StageVideoObject* o : objects) {
      o->clearLayoutDirty();
      StageVideo* plane = display->findStageVideo(o);
      if (!plane) continue;
      plane->viewport = screenViewport(o, stage->playerStage());
      plane->visible = o->visible();
      plane->zoom[0] = float(o->zoom[0]), plane->zoom[1] = float(o->zoom[1]);
      plane->pan[0] = float(o->pan[0]), plane->pan[1] = float(o->pan[1]);
      plane->depth = o->depth;
      // A plane the platform plays shows through its own view.
      if (video::StageVideoPlayer* platform = o->platformPlayer())
        platform->apply(plane->viewport, plane->sourceRect(platform->width(), platform->height()));
      planes.push_back({o, plane});
    }
    std::stable_sort(planes.begin(), planes.end(),
                     [](const auto& a, const auto& b) { return a.first->depth < b.first->depth; });
    std::vector<StageVideo*> order;
    for (const auto& p : planes) order.push_back(p.second);
    display->orderStageVideos(order);
  }

  DisplayObject* stage_;
  CountedBarrierPointer<ScriptObject> videos_;
  CountedBarrierPointer<ScriptObject> stage3Ds_;
  int32_t planeCount_ = -1;  ///< -1 until the list is made.
  int32_t seenRendererChanges_ = 0;
  double placement_[7] = {};  ///< The stage matrix and render scale of the last layout.
};

std::unique_ptr<StagePlatformController> makeStageController(DisplayObject* stage) {
  return std::make_unique<StageController>(stage);
}

}  // namespace

void installStageController() { StagePlatformController::installFactory(&makeStageController); }

}  // namespace qz
