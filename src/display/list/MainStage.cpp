#include "display/list/MainStage.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/LegacySelection.h"
#include "display/list/LegacyFocusEvents.h"
#include "display/render/ScratchSurfaces.h"
#include "player/legacy/LegacyClipActions.h"
#include "player/legacy/LegacyRuntime.h"
#include "display/swf/TimelineSounds.h"
#include "display/events/LegacyKeyNatives.h"
#include "display/legacy/LegacyStageNatives.h"
#include "display/text/LegacyTextExtent.h"
#include "display/text/LegacyTextRendering.h"
#include "display/text/LegacyTextField.h"
#include "display/text/LegacyTextSnapshot.h"
#include "display/text/TextFieldInput.h"
#include "memory/heap/FixedMalloc.h"
#include "text/fields/TextFieldCore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/api/Avm1Movie.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/api/LoadedContentHooks.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/GameInput.h"
#include "display/list/NodeDrags.h"
#include "display/list/NodeScripts.h"
#include "display/swf/CharacterRecord.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "display/render/GpuTreePaint.h"
#include "display/render/HitTest.h"
#include "display/render/NodeGeometry.h"
#include "display/render/StageTreeNodes.h"
#include "display/swf/DisplayBitmapCache.h"
#include "render/driver/DisplayContext.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

// The root movie's timeline: its background colour goes to the stage.
class MainStage::RootTimeline final : public NodeTimeline {
 public:
  RootTimeline(SwfPlayerLink* link, DisplayList* list, PlayerStage* stage) : NodeTimeline(link, list), stage_(stage) {}

 protected:
  void setBackgroundColor(uint32_t argb) override { stage_->setBackgroundColor(argb | 0xFF000000u, -1); }

 private:
  PlayerStage* stage_;
};

// Full screen as far as the player permits it, and its changes as the
// stage's full-screen events; the turns of the view as the stage's
// orientation events.
class MainStage::ContextHost final : public DisplayContextHost {
 public:
  ContextHost(SwfPlayerLink* link, MainStage* stage) : link_(link), stage_(stage) {}
  // Full screen in or out (or a new surface): a source rectangle shows or
  // stops showing.
  void onViewResize() override { stage_->viewResized(); }
  // Answered once the presents scale the rectangle: video planes fitted
  // to it then stay on the stage's picture of them.
  bool fullScreenSourceRect(SRECT& out) override {
    const DisplaySurface* surface = stage_->displayContext().surface();
    return surface && surface->presentsFullScreenSource() && stage_->fullScreenSource(out);
  }
  bool allowsFullScreen() override {
    Player* player = link_ ? link_->scriptPlayer() : nullptr;
    return player && player->allowsFullScreen();
  }
  // The stage object's FullScreenEvent "fullScreen" (neither bubbling nor
  // cancelable).
  void dispatchFullScreenEvent(bool on, bool interactive) override {
    Player* player = link_ ? link_->scriptPlayer() : nullptr;
    if (!player || player->isClosing() || player->shouldShutDown()) return;
    auto* target = dynamic_cast<events::EventDispatcherObject*>(stage_->stageObject());
    if (!target) return;
    (void)target->dispatchClassEvent(events::EventClassId::FullScreenEvent,
                                     target->core()->internLatin1Chars("fullScreen"), false, false,
                                     {booleanToValue(on), booleanToValue(interactive)});
  }
  // The text targets of the soft keyboard are text field nodes.
  bool textFieldEditable(void* field) override {
    TextFieldCore* core = field ? static_cast<DisplayNode*>(field)->textField() : nullptr;
    return core && !core->isEditingBlocked();
  }
  void textFieldKeyboardArea(void* field, SRECT* bounds, SRECT* caret) override {
    *bounds = *caret = emptyRect();
    if (field) qz::textFieldKeyboardArea(static_cast<DisplayNode*>(field), stage_->swfVersion() > 7, bounds, caret);
  }
  void setSoftKeyboardArea(const SRECT& bounds, const SRECT& caret) override {
    if (Player* player = link_ ? link_->scriptPlayer() : nullptr) player->setSoftKeyboardArea(bounds, caret);
  }
  // A SoftKeyboardEvent (bubbling) to the text target, else to the stage's
  // focus; nobody to send it to answers not cancelled.
  bool dispatchSoftKeyboardEvent(void* target, const char* type, const char* trigger, bool cancelable) override {
    Player* player = link_ ? link_->scriptPlayer() : nullptr;
    if (!player || player->isClosing() || player->shouldShutDown()) return false;
    DisplayNode* node = target ? static_cast<DisplayNode*>(target) : stage_->focus();
    DisplayObject* object = node ? DisplayObject::ofNode(node) : nullptr;
    if (!object) return false;
    VmCore* core = object->core();
    return object->dispatchSoftKeyboardEvent(core->internLatin1Chars(type), true, cancelable, nullptr,
                                             core->internLatin1Chars(trigger));
  }
  bool dispatchOrientationEvent(bool changing, int32_t before, int32_t after) override {
    Player* player = link_ ? link_->scriptPlayer() : nullptr;
    if (!player || player->isClosing() || player->shouldShutDown()) return false;
    auto* target = dynamic_cast<events::EventDispatcherObject*>(stage_->stageObject());
    if (!target) return false;
    VmCore* core = target->core();
    return target->dispatchStageOrientationEvent(
        core->internLatin1Chars(changing ? "orientationChanging" : "orientationChange"), false, changing,
        core->internLatin1Chars(orientationName(before)), core->internLatin1Chars(orientationName(after)));
  }

 private:
  // The stage's names of the interface orientations (1 portrait, 2 upside
  // down, 3 and 4 the two landscapes, 0 unknown).
  static const char* orientationName(int32_t o) {
    switch (o) {
      case 0: return "unknown";
      case 2: return "upsideDown";
      case 3: return "rotatedRight";
      case 4: return "rotatedLeft";
      default: return "default";
    }
  }
  SwfPlayerLink* link_;
  MainStage* stage_;
};

MainStage::MainStage(GC* gc, SwfPlayerLink* link, std::unique_ptr<StageView> view, int32_t qualityShift)
    : BroadcastStage(gc),
      gc_(gc),
      link_(link),
      qualityShift_(qualityShift),
      list_(gc, link),
      buttons_(gc, &list_),
      focusRoot_(gc, &resignedFocus_, sizeof resignedFocus_) {
  stageNode_ = DisplayNode::create(gc);
  stageNode_->setFlags(nodeflag::kVisible);
  list_.setStageNode(stageNode_);
  list_.setKeptTextFocus(&stage_.textFocus);
  // Older movies reach the text rendering settings and the display classes through their native classes.
  ensureLegacyTextRenderingNatives();
  ensureLegacyDisplayNatives();
  display::ensureLegacyTextSnapshotNatives();
  display::ensureLegacySelectionNatives();
  display::ensureLegacyTextFieldNatives();
  display::ensureLegacyTextExtentMeasure();
  tree_ = std::make_unique<NodeStageTree>(stageNode_, link);
  stage_.setTree(tree_.get());
  // What the nodes keep for their paints (text lines' device-text surfaces) ages in the player's render cache.
  if (link_)
    if (std::shared_ptr<DisplayBitmapCache> bitmaps = link_->bitmapCache())
      stage_.renderRecord().context.cacheManager = std::shared_ptr<RenderCacheManager>(bitmaps, &bitmaps->manager());
  stage_.backgroundColor = 0xFFFFFFFF;
  contextHost_ = std::make_unique<ContextHost>(link, this);
  context_ = std::make_unique<DisplayContext>(&stage_, std::move(view), contextHost_.get());
  input_ = std::make_unique<events::StageInput>(gc, static_cast<events::StageInputHost&>(*this));
  drags_ = std::make_unique<NodeDrags>(list_, stage_);
  scratchSurfaces_ = std::make_unique<DisplayScratchSurfaces>(context_.get());
  if (Player* player = link_ ? link_->scriptPlayer() : nullptr) {
    player->setDragNodeService(drags_.get());
    player->setScratchSurfaceFactory(scratchSurfaces_.get());
  }
  // Script changes of this tree go through the stage's own list.
  displaytree::registerList(&list_);
  // Older movies' Key, updateAfterEvent and Stage classes.
  events::ensureLegacyInputNatives();
  ensureLegacyStageNatives();
}

MainStage::~MainStage() {
  legacyClips_.reset();
  list_.setKeptTextFocus(nullptr);
  if (Player* player = link_ ? link_->scriptPlayer() : nullptr) {
    player->setDragNodeService(nullptr);
    // Another stage may have taken the player's scratch surface since.
    if (player->scratchSurfaceFactory() == scratchSurfaces_.get()) player->setScratchSurfaceFactory(nullptr);
  }
  displaytree::unregisterList(&list_);
  input_.reset();
  context_.reset();
  stage_.setTree(nullptr);
  tree_.reset();
}

NodeTimeline* MainStage::rootTimeline() const { return level0_ ? level0_ : root_.get(); }

DisplayNode* MainStage::rootNode() const {
  NodeTimeline* root = rootTimeline();
  return root ? root->node() : nullptr;
}

bool MainStage::openRoot(const uint8_t* image, int32_t length, int32_t viewWidth, int32_t viewHeight,
                         const std::string& url) {
  if (root_) return false;
  auto root = std::make_unique<RootTimeline>(link_, &list_, &stage_);
  if (!root->openImage(image, length)) return false;
  root->setUrl(url.c_str());
  // One origin's movies share one script domain. A local file asks for
  // the network with its use-network attribute; a root the host started
  // from a file is the host's own launch.
  if (Player* player = link_ ? link_->scriptPlayer() : nullptr) {
    SecurityContextRegistry& registry = player->securityRegistry();
    ContextRequest request;
    request.movie = root->timelineHandle();
    const bool useNetwork = (root->fileAttributes() & SwfContent::kAttrUseNetwork) != 0;
    SecurityContext* context =
        registry.contextForUrl(url, root->swfVersion(), root->usesActionScript3(), useNetwork, false, request);
    if (context && context->exactRecord()) root->setDomainRecord(&context->exactRecord()->script());
    if (context && !registry.rootContext()) {
      registry.setRootContext(context);
      if (UrlRecord(url.c_str()).urlKind() == UrlKind::File) context->hostLaunched = true;
    }
  }
  root_ = std::move(root);
  if (Player* player = link_ ? link_->scriptPlayer() : nullptr) {
    legacyClips_ = std::make_unique<LegacyClipDisplay>(&list_);
    legacyClips_->setLevel(0, root_.get());
    legacyClips_->install(player);
    // Legacy content's own version sets the rules of its names.
    if (legacy::LegacyRuntime* rt = player->legacyRuntime(); rt && !root_->usesActionScript3() && root_->swfVersion() <= 8) {
      rt->setRootVersion(root_->swfVersion());
    }
  }
  // The root's node exists once its first frame is shown.
  root_->gotoFrame(0, false);
  root_->play();
  if (DisplayNode* node = root_->node()) stageNode_->linkChildBefore(node, nullptr);
  layout(viewWidth, viewHeight, layoutFlags_);
  return true;
}

bool MainStage::setLevelMovie(int32_t level, NodeTimeline* movie, SecurityContext* context) {
  if (level <= 0) return false;
  if (auto at = levels_.find(level); at != levels_.end() && at->second != movie) {
    NodeTimeline* old = at->second;
    levels_.erase(at);
    old->stop();
    if (DisplayNode* node = old->node()) list_.removeTimelineNode(node);
  }
  if (legacyClips_) legacyClips_->setLevel(level, movie, context);
  if (movie) levels_[level] = movie;
  return true;
}

bool MainStage::showLevel(int32_t level) {
  NodeTimeline* movie = levelMovie(level);
  if (!movie || movie->node()) return movie != nullptr;
  movie->gotoFrame(0, false);
  DisplayNode* node = movie->node();
  if (!node) return false;
  movie->play();
  node->setDepth(level);
  // Above every lower level: in front of the first higher level shown.
  DisplayNode* before = nullptr;
  for (auto at = levels_.upper_bound(level); at != levels_.end() && !before; ++at) {
    if (DisplayNode* n = at->second->node(); n && n->parent() == stageNode_) before = n;
  }
  stageNode_->linkChildBefore(node, before);
  displaytree::touch(node);
  return true;
}

bool MainStage::replaceRootMovie(NodeTimeline* movie, SecurityContext* context) {
  NodeTimeline* old = rootTimeline();
  if (!old || !movie || movie == old || movie->node()) return false;
  movie->gotoFrame(0, false);
  DisplayNode* node = movie->node();
  if (!node) return false;
  movie->play();
  // What the root showed goes; the stage keeps its size and rate.
  old->stop();
  if (DisplayNode* oldNode = old->node()) {
    stageNode_->linkChildBefore(node, oldNode);
    list_.removeTimelineNode(oldNode);
    old->setNode(nullptr);
  } else {
    stageNode_->linkChildBefore(node, stageNode_->firstChild());
  }
  level0_ = movie;
  if (legacyClips_) legacyClips_->setLevel(0, movie, context);
  displaytree::touch(node);
  return true;
}

NodeTimeline* MainStage::levelMovie(int32_t level) const {
  auto at = levels_.find(level);
  return at == levels_.end() ? nullptr : at->second;
}

bool MainStage::replaceClip(DisplayNode* clip, NodeTimeline* movie) {
  DisplayNode* parent = clip ? clip->parent() : nullptr;
  if (!parent || !movie || movie->node()) return false;
  movie->gotoFrame(0, false);
  DisplayNode* node = movie->node();
  if (!node) return false;
  movie->play();
  // The loaded movie stands where the clip stood, under its name.
  node->setDepth(clip->depth());
  node->setMatrix(clip->matrix());
  node->setRotationAndScale(clip->rotation(), clip->scaleX(), clip->scaleY());
  if (clip->hasName()) node->setName(clip->name());
  if (!clip->hasFlag(nodeflag::kVisible)) node->clearFlags(nodeflag::kVisible);
  parent->linkChildBefore(node, clip);
  list_.removeTimelineNode(clip);
  displaytree::touch(node);
  return true;
}

bool MainStage::endPreloader() {
  DisplayNode* old = rootNode();
  if (!old) return false;
  list_.removeTimelineNode(old);
  root_->setNode(nullptr);
  root_->gotoFrame(root_->currentFrame() + 1, false);
  root_->stop();
  if (DisplayNode* node = root_->node()) stageNode_->linkChildBefore(node, nullptr);
  return true;
}

void MainStage::layout(int32_t viewWidth, int32_t viewHeight, uint32_t flags) {
  viewWidth_ = viewWidth;
  viewHeight_ = viewHeight;
  layoutFlags_ = flags;
  SRECT frame = root_ ? root_->frameRect() : SRECT{0, viewWidth * 20, 0, viewHeight * 20};
  SRECT view{0, viewWidth, 0, viewHeight};
  uint32_t matrixFlags = flags;
  stage_.letterboxBarCount = 0;
  // Shown through a source rectangle the view is that rectangle, unscaled
  // and anchored at its corner (0x103): the present scales it to the
  // screen. Otherwise a zoom shows its part of the frame, unless the stage
  // does not scale.
  if (SRECT source; fullScreenSource(source)) {
    view = source;
    matrixFlags = 0x103;
    // A renderer that draws the display list itself has no raster to
    // scale: the matrix takes the rectangle straight to its fitted place.
    StageView* v = context_->view();
    if (v && v->rendersDisplayList() && viewWidth > 0 && viewHeight > 0) {
      stage_.letterboxBarCount = fitFullScreenSource(double(source.xmax) - source.xmin,
                                                     double(source.ymax) - source.ymin, viewWidth, viewHeight, view,
                                                     stage_.letterboxBars);
      frame = SRECT{source.xmin * 20, source.xmax * 20, source.ymin * 20, source.ymax * 20};
      matrixFlags = 2 | 0x10 | 0x40;  // exact fit, corner to corner
    }
  } else if (zoom_.xmin != 0x7FFFFFF && (flags & 0xF) != 3) {
    frame = zoom_;
  }
  stage_.updateViewMatrix(frame, view, qualityShift_, matrixFlags);
  updateStageSize();
}

bool MainStage::fullScreenSource(SRECT& out) const {
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  if (!player || !context_ || !context_->isFullScreen()) return false;
  const Player::SourceRect& r = player->fullScreenSourceRect();
  // A rectangle of no area shows nothing: the stage goes on as without one.
  if (!r.isSet() || r.xmax <= r.xmin || r.ymax <= r.ymin) return false;
  out = SRECT{r.xmin, r.xmax, r.ymin, r.ymax};
  return true;
}

void MainStage::viewResized() {
  if (!root_) return;
  relayout();
  stage_.invalidateAll();
}

void MainStage::fullScreenSourceChanged() {
  if (!context_ || !context_->isFullScreen()) return;
  relayout();
  stage_.invalidateAll();
  context_->reapplyFullScreen();
}

void MainStage::updateStageSize() {
  // A stage that does not scale (and any stage of content before SWF 9) is
  // as large as its view; any other is the movie's frame. Through a source
  // rectangle the view is the rectangle.
  const bool viewSized = (layoutFlags_ & 0xF) == 3 || (root_ && root_->swfVersion() < 9);
  int32_t width = viewWidth_, height = viewHeight_;
  if (SRECT source; fullScreenSource(source)) {
    width = int32_t(std::min<int64_t>(int64_t(source.xmax) - source.xmin, INT32_MAX));
    height = int32_t(std::min<int64_t>(int64_t(source.ymax) - source.ymin, INT32_MAX));
  }
  if (!viewSized) {
    const SRECT frame = root_ ? root_->frameRect() : SRECT{0, viewWidth_ * 20, 0, viewHeight_ * 20};
    width = (frame.xmax - frame.xmin) / 20;
    height = (frame.ymax - frame.ymin) / 20;
  }
  const bool changed = width != stageWidth_ || height != stageHeight_;
  stageWidth_ = width;
  stageHeight_ = height;
  if (!viewSized || !changed) return;
  // Content hears a new view size, unless the player is resetting.
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  if (!player || player->isResetting()) return;
  if (player->vmCore())
    if (auto* stage = dynamic_cast<events::EventDispatcherObject*>(stageObject()))
      stage->dispatchSimpleEvent(stage->core()->internLatin1Chars("resize"), false, false);
  // Then older-script content's Stage listeners.
  if (root_ && !root_->usesActionScript3()) (void)broadcastToLegacyGlobal(*player, root_.get(), "Stage", "onResize", nullptr, 0);
}

bool MainStage::prepareZoom() {
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  if (player && player->isPaused()) return false;
  if ((layoutFlags_ & 0xF) == 3) layoutFlags_ &= ~0xFu;
  return true;
}

void MainStage::zoomChanged() {
  layout(viewWidth_, viewHeight_, layoutFlags_);
  stage_.invalidateAll();
}

void MainStage::zoomTo(int32_t width, int32_t height, SPOINT centre) {
  if (!prepareZoom()) return;
  const SRECT frame = root_ ? root_->frameRect() : SRECT{0, viewWidth_ * 20, 0, viewHeight_ * 20};
  // 1. No smaller than the view's pixels taken as twips.
  const int64_t w = std::max<int64_t>(width, viewWidth_), h = std::max<int64_t>(height, viewHeight_);
  // 2. Centred on the point, then shifted back inside the frame where it
  // sticks out on one side only, and cut to the frame.
  int64_t x0 = int64_t(centre.x) - w / 2, x1 = x0 + w;
  int64_t y0 = int64_t(centre.y) - h / 2, y1 = y0 + h;
  auto shiftInside = [](int64_t& lo, int64_t& hi, int64_t min, int64_t max) {
    if (lo < min && hi <= max) {
      hi += min - lo;
      lo = min;
    } else if (hi > max && lo >= min) {
      lo -= hi - max;
      hi = max;
    }
  };
  shiftInside(x0, x1, frame.xmin, frame.xmax);
  shiftInside(y0, y1, frame.ymin, frame.ymax);
  x0 = std::max<int64_t>(x0, frame.xmin), x1 = std::min<int64_t>(x1, frame.xmax);
  y0 = std::max<int64_t>(y0, frame.ymin), y1 = std::min<int64_t>(y1, frame.ymax);
  // 3. Nothing left, or all of the frame: no zoom.
  const bool empty = x1 <= x0 || y1 <= y0;
  const bool whole = x0 <= frame.xmin && x1 >= frame.xmax && y0 <= frame.ymin && y1 >= frame.ymax;
  if (empty || whole) {
    resetZoom();
    return;
  }
  zoom_ = SRECT{int32_t(x0), int32_t(x1), int32_t(y0), int32_t(y1)};
  zoomChanged();
}

void MainStage::resetZoom() {
  if (!prepareZoom()) return;
  zoom_ = SRECT{0x7FFFFFF, 0, 0, 0};
  zoomChanged();
}

void MainStage::zoomBy(int32_t factor, const SPOINT* viewPoint) {
  if (!prepareZoom()) return;
  // The visible area in content twips becomes the zoom, scaled about the point.
  const SPOINT a = viewToStage(0, 0), b = viewToStage(viewWidth_, viewHeight_);
  const SRECT visible{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
  SPOINT centre{int32_t((int64_t(visible.xmin) + visible.xmax) / 2), int32_t((int64_t(visible.ymin) + visible.ymax) / 2)};
  if (viewPoint) centre = viewToStage(viewPoint->x, viewPoint->y);
  auto scaled = [factor](int64_t v) {
    return int32_t(std::clamp<int64_t>((v * factor + 0x8000) >> 16, 0, INT32_MAX));
  };
  zoom_ = visible;
  zoomTo(scaled(int64_t(visible.xmax) - visible.xmin), scaled(int64_t(visible.ymax) - visible.ymin), centre);
}

bool MainStage::startPanning(int32_t x, int32_t y) {
  if (zoom_.xmin == 0x7FFFFFF || (layoutFlags_ & 0xF) == 3) return false;
  // A press that a button took (the pointer tracker's from SWF 9, the
  // focus tracker's before) is the button's.
  if (buttons_.trackedNode(swfVersion() >= 9 ? ButtonTrackers::kPointer : ButtonTrackers::kFocus)) return false;
  panAnchorX_ = x;
  panAnchorY_ = y;
  return true;
}

void MainStage::panTo(int32_t x, int32_t y) {
  if (zoom_.xmin == 0x7FFFFFF) return;
  const SRECT frame = root_ ? root_->frameRect() : SRECT{0, viewWidth_ * 20, 0, viewHeight_ * 20};
  const SPOINT anchor = viewToStage(panAnchorX_, panAnchorY_), at = viewToStage(x, y);
  // Per axis the content follows the pointer; the visible part never
  // leaves the frame.
  auto offset = [](int64_t d, int64_t lo, int64_t hi, int64_t min, int64_t max) {
    const int64_t low = std::min<int64_t>(min - lo, 0), high = std::max<int64_t>(max - hi, 0);
    return d < low ? low : std::min(d, high);
  };
  const int64_t dx = offset(int64_t(anchor.x) - at.x, zoom_.xmin, zoom_.xmax, frame.xmin, frame.xmax);
  const int64_t dy = offset(int64_t(anchor.y) - at.y, zoom_.ymin, zoom_.ymax, frame.ymin, frame.ymax);
  zoom_ = SRECT{int32_t(zoom_.xmin + dx), int32_t(zoom_.xmax + dx), int32_t(zoom_.ymin + dy), int32_t(zoom_.ymax + dy)};
  zoomChanged();
  panAnchorX_ = x;
  panAnchorY_ = y;
}

void MainStage::showAll() {
  if (!prepareZoom()) return;
  if (layoutFlags_ & 0x1000) {
    zoom_ = SRECT{0, viewWidth_ * 20, 0, viewHeight_ * 20};
  } else {
    zoom_ = SRECT{0x7FFFFFF, 0, 0, 0};
    layoutFlags_ = (layoutFlags_ & ~0xFu) | 3;
  }
  zoomChanged();
}

SPOINT MainStage::viewToStage(double x, double y) const {
  // The root transform maps twips to sub-pixels; its inverse maps back.
  double m[6];
  FixedMatrix::toDoubles(m, stage_.rootTransform.matrix);
  double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return SPOINT{0, 0};
  double s = stage_.renderScale(), dx = x * s - m[4], dy = y * s - m[5];
  return SPOINT{roundToInt((m[3] * dx - m[2] * dy) / det), roundToInt((m[0] * dy - m[1] * dx) / det)};
}

SRECT MainStage::stageToView(const SRECT& r) const {
  double m[6];
  FixedMatrix::toDoubles(m, stage_.rootTransform.matrix);
  const double s = stage_.renderScale() > 0 ? stage_.renderScale() : 1;
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (double x : {double(r.xmin), double(r.xmax)})
    for (double y : {double(r.ymin), double(r.ymax)}) {
      const double vx = (m[0] * x + m[2] * y + m[4]) / s, vy = (m[1] * x + m[3] * y + m[5]) / s;
      x0 = std::min(x0, vx), x1 = std::max(x1, vx), y0 = std::min(y0, vy), y1 = std::max(y1, vy);
    }
  auto toInt = [](double v) { return int32_t(std::clamp(v, -1e9, 1e9)); };
  return SRECT{toInt(std::round(x0)), toInt(std::round(x1)), toInt(std::round(y0)), toInt(std::round(y1))};
}

DisplayNode* MainStage::targetAt(SPOINT stageTwips) { return findInteractiveTarget(stageNode_, stageTwips); }

DisplayNode* MainStage::touchTargetAt(double viewX, double viewY) {
  constexpr double kTouchRadius = 20;  // view pixels
  SPOINT p = viewToStage(viewX, viewY);
  SPOINT px = viewToStage(viewX + kTouchRadius, viewY), py = viewToStage(viewX, viewY + kTouchRadius);
  int32_t rx = std::abs(px.x - p.x), ry = std::abs(py.y - p.y);
  // Candidates within the view; "close enough" is 20 view pixels as well.
  SPOINT a = viewToStage(0, 0), b = viewToStage(viewWidth_, viewHeight_);
  SRECT area{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
  int32_t version = root_ ? root_->swfVersion() : 51;
  return touchTarget(stageNode_, p, rx, ry, area, std::max(rx, ry), version);
}

double MainStage::frameInterval() const {
  // A rate of 0 plays as fast as the ticks come.
  double fps = root_ ? root_->framesPerSecond() : 0;
  return fps > 0 ? 1000.0 / fps : 1.0;
}

int32_t MainStage::currentFrame() const { return root_ ? root_->currentFrame() : 0; }

StreamSoundPacing* MainStage::streamSound() {
  TimelineSoundHost* host = timelineSoundHost();
  return host && root_ ? host->streamPacing(*root_) : nullptr;
}

void MainStage::advanceFrame(Player& player) {
  // A root stream that failed: heard once the first frame's scripts could
  // listen for it, as a stream failing while the movie plays is.
  if (rootLoadFailure_ && framesAdvanced_ > 0) {
    DisplayObject* root = DisplayObject::ofNode(rootNode());
    LoadedContentHooks* hooks = LoadedContentHooks::current();
    if (root && hooks) {
      int32_t id = rootLoadFailure_;
      rootLoadFailure_ = 0;
      hooks->rootLoadFailed(root, id);
      if (link_ && link_->isContentAborted()) return;
    }
  }
  ++framesAdvanced_;
  // Before any script of the frame runs: loaded movies nothing shows any more go.
  if (list_.keptMovieCount() > 0) {
    std::vector<NodeTimeline*> inUse = levelMovies();
    if (level0_) inUse.push_back(level0_);
    list_.releaseGoneMovies(
        inUse,
        [](void* clips, NodeTimeline* movie) {
          if (clips) static_cast<LegacyClipDisplay*>(clips)->forgetMovie(movie);
        },
        legacyClips_.get());
  }
  if (DisplayNode* node = rootNode()) stepTimelines(node);
  // The levels' movies play at the root's rate; scripts may unload levels.
  for (NodeTimeline* movie : levelMovies()) {
    if (DisplayNode* node = movie->node(); node && levelMovie(node->depth()) == movie) stepTimelines(node);
  }
  // Game controllers: devices come and go, changed values are sent.
  input_->gameInput().service(&player);
  // The stage's availability events, due since a listener was added.
  if (link_ && link_->isContentAborted()) return;
  NodeScriptHooks::current().serviceStage(stageNode_);
}

// A frame step may remove the focused text field and place one of the same
// variable at its depth: that one takes the editing state kept here.
void MainStage::stepTimelines(DisplayNode* root) {
  TextFocusSnapshot& kept = stage_.textFocus;
  kept.reset();
  DisplayNode* focus = list_.focus();
  const TextFieldCore* field = focus && !focus->tornDown() ? focus->textField() : nullptr;
  if (field && !field->variableBinding.empty()) {
    const std::string& name = field->variableBinding;
    kept.variableName = static_cast<char*>(runtimeAlloc(name.size() + 1));
    std::memcpy(kept.variableName, name.c_str(), name.size() + 1);
    kept.depth = focus->depth();
    kept.selectionBegin = int32_t(field->selectionStart);
    kept.selectionEnd = int32_t(field->selectionEnd);
    kept.horizontalScroll = field->hScroll;
    kept.verticalScroll = field->scrollLine;
  }
  list_.advanceFrame(root);
  kept.reset();
}

void MainStage::preFrame() {
  if (Player* player = link_ ? link_->scriptPlayer() : nullptr) detachOutlivedAvm1Movies(*player);
}

void MainStage::render(Player& player) {
  if (link_ && link_->isContentAborted()) return;
  // Content that invalidated the stage hears "render" before the frame is drawn.
  if (PlayerVmCore* core = player.vmCore()) {
    core->broadcastRenderEvent(this);
    if (link_ && link_->isContentAborted()) return;
  }
  input_->tabFocus().refreshFocusRect();
  tree_->setFocusRect(input_->tabFocus().focusRect());
  tree_->noteChanges(stage_);
  if (gpuFrames_ && !gpuFrames_->drawFrame(stage_, *tree_)) {
    // The CPU takes over, from a whole frame: its surface holds nothing yet.
    gpuFrames_ = nullptr;
    stage_.invalidateAll();
  }
  if (!gpuFrames_) context_->renderFrame();
  ++framesRendered_;
  // Decoded bitmaps no drawing held for a while give their memory back.
  if (link_)
    if (std::shared_ptr<DisplayBitmapCache> bitmaps = link_->bitmapCache()) bitmaps->tick();
  // Objects that moved under a still pointer get their over and out events.
  input_->updateOver();
}

bool MainStage::dropsInput() {
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  return !root_ || (link_ && link_->isContentAborted()) || (player && player->isPaused());
}

int32_t MainStage::clockMillis() {
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  return player ? player->currentTime() : 0;
}

int32_t MainStage::swfVersion() { return root_ ? root_->swfVersion() : 51; }

void MainStage::viewToStage(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  SPOINT p = viewToStage(double(x), double(y));
  *sx = p.x;
  *sy = p.y;
}

void MainStage::pointerAt(int32_t x, int32_t y, bool buttonDown) {
  if (Player* player = link_ ? link_->scriptPlayer() : nullptr) {
    int32_t s = stage_.renderScale();
    DragPoint device{x * s, y * s};
    player->setMousePosition(device);
    player->updateDrag(&device);
  }
  SPOINT at = viewToStage(double(x), double(y));
  list_.setPointer(at);
  buttons_.trackButtons(targetAt(at), buttonDown, 1, swfVersion());
}

void MainStage::touchAt(int32_t id, float x, float y, bool ended) {
  drags_->touchAt(id, x, y, ended);
  DragPoint at;
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  if (player && !ended && drags_->touchPosition(id, &at)) player->updateTouchDrag(id, at);
}

bool MainStage::softKeyboardAvailable() {
  StageView* view = context_->view();
  return view && view->softKeyboardAvailable();
}

void MainStage::showSoftKeyboardForTextField(DisplayNode* field) { context_->showSoftKeyboardForTextField(field); }

namespace {

// The object's softKeyboardInputAreaOfInterest (its pixels) on the stage,
// twips; empty when none is set.
SRECT interestAreaOnStage(DisplayObject* object) {
  ScriptObject* area = object->softKeyboardArea();
  if (!area || !object->node()) return emptyRect();
  VmCore* core = area->core();
  Toplevel* top = area->toplevel();
  const ScriptValue r = objectToValue(area);
  auto twips = [&](const char* name) {
    const double v = valueToNumber(top->getPublicProperty(r, core->internLatin1Chars(name))) * 20;
    return std::isfinite(v) ? int32_t(std::clamp(v, -1073741823.0, 1073741823.0)) : 0;
  };
  const int32_t x = twips("x"), y = twips("y");
  SPOINT a{x, y}, b{int32_t(std::clamp<int64_t>(int64_t(x) + twips("width"), -1073741823, 1073741823)),
                    int32_t(std::clamp<int64_t>(int64_t(y) + twips("height"), -1073741823, 1073741823))};
  const FixedMatrix m = concatenatedMatrix(object->node());
  FixedMatrix::transformPoint(m, a, a);
  FixedMatrix::transformPoint(m, b, b);
  return SRECT{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
}

}  // namespace

void MainStage::showSoftKeyboardForFocus(DisplayNode* focus) {
  StageView* view = context_->view();
  DisplayObject* object = focus ? DisplayObject::ofNode(focus) : nullptr;
  if (!view || !object || !view->showSoftKeyboard(true)) return;
  SRECT bounds = stageBounds(focus);
  if (!isEmptyRect(bounds)) bounds = SRECT{bounds.xmin / 20, bounds.xmax / 20, bounds.ymin / 20, bounds.ymax / 20};
  if (Player* player = link_ ? link_->scriptPlayer() : nullptr) player->setSoftKeyboardArea(bounds, interestAreaOnStage(object));
}

void MainStage::hideSoftKeyboard() {
  if (StageView* view = context_->view()) view->showSoftKeyboard(false);
}

bool MainStage::legacyKeyEvent(bool down, bool clipEvent) {
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  legacy::LegacyRuntime* rt = player ? player->legacyRuntime() : nullptr;
  if (!rt || !root_ || root_->usesActionScript3()) return false;
  if (clipEvent) return rt->broadcastClipEvent(down ? legacy::ClipEvent::kKeyDown : legacy::ClipEvent::kKeyUp);
  return broadcastToLegacyGlobal(*player, root_.get(), "Key", down ? "onKeyDown" : "onKeyUp", nullptr, 0);
}

bool MainStage::softKeyboardFollowsButtonPoint() {
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  PlayerVmCore* core = player ? player->vmCore() : nullptr;
  return !core || currentBehaviorFlag(core, kBehaviorKeyboardAfterButtonPoint);
}

bool MainStage::nativeTextInputActive() {
  StageView* view = context_->view();
  return view && view->nativeTextInputActive();
}

void MainStage::endComposition(int32_t how) {
  if (StageView* view = context_->view()) view->endComposition(how);
}

void MainStage::setFocusNode(DisplayNode* node) {
  DisplayNode* old = list_.focus();
  if (node == old) return;
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  if (player) node = legacyKillFocus(*player, old, node);
  list_.setFocus(node);
  if (player) legacySetFocus(*player, old, node);
  auto peer = [](DisplayNode* n) {
    return n ? dynamic_cast<events::EventDispatcherObject*>(static_cast<ScriptObject*>(n->scriptObject())) : nullptr;
  };
  events::EventDispatcherObject* before = peer(old);
  events::EventDispatcherObject* after = peer(node);
  if (before)
    before->dispatchFocusEvent(before->core()->internLatin1Chars("focusOut"), true, false, after, false, 0, nullptr);
  // A focusOut listener may have moved the focus on.
  if (after && list_.focus() == node)
    after->dispatchFocusEvent(after->core()->internLatin1Chars("focusIn"), true, false, before, false, 0, nullptr);
}

void MainStage::purgeCaches() {
  tree_->releaseRenderData();
  stage_.invalidateAll();
  // Nothing draws now: every decoded bitmap goes back to its tag.
  if (link_)
    if (std::shared_ptr<DisplayBitmapCache> bitmaps = link_->bitmapCache()) bitmaps->purgeUnheld();
}

void MainStage::setVideosPaused(bool paused) {
  // Depth first without recursion: a deep tree must not run out of stack.
  for (DisplayNode* n = stageNode_; n;) {
    const CharacterRecord* c = n->character();
    if ((c && c->kind == CharacterKind::Video) || n->instance().videoSource) {
      if (n->videoPaused() != paused) {
        n->setVideoPaused(paused);
        if (!paused) n->invalidate(nodeflag::kChanged);
      }
    }
    if (DisplayNode* child = n->firstChild()) {
      n = child;
      continue;
    }
    while (n && n != stageNode_ && !n->nextSibling()) n = n->parent();
    n = n && n != stageNode_ ? n->nextSibling() : nullptr;
  }
}

void MainStage::relayout() { layout(viewWidth_, viewHeight_, layoutFlags_); }

void MainStage::setLayoutFlags(uint32_t flags) { layout(viewWidth_, viewHeight_, flags); }

void MainStage::resignFocus() {
  resignedFocus_ = list_.focus();
  list_.setFocus(nullptr);
}

void MainStage::resetContent(bool clearDisplayList) {
  list_.setFocus(nullptr);
  resignedFocus_ = nullptr;
  if (clearDisplayList) {
    if (DisplayNode* node = rootNode()) {
      while (DisplayNode* c = node->firstChild()) list_.removeTimelineNode(c);
    }
  }
  purgeCaches();
}

ScriptObject* MainStage::stageObject() { return static_cast<ScriptObject*>(stageNode_->scriptObject()); }

bool MainStage::isOnStage(ScriptObject* dispatcher) {
  DisplayNode* node = NodeScriptHooks::current().nodeOfScriptObject(dispatcher);
  return node && list_.isOnStage(node);
}

bool MainStage::frameLabelIsCurrent(ScriptObject* frameLabel) {
  return NodeScriptHooks::current().frameLabelIsCurrent(frameLabel);
}

}  // namespace qz
