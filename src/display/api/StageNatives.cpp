// The natives of pryle.display:Stage (display.as): the settings a stage
// object keeps, the player's quality by name, the orientation settings a
// view that cannot turn keeps for script, and the display-object members a
// stage refuses. Stage-wide settings are the stage owner's: code that
// cannot script the owner's content may not read or change them (2070).
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "apilib/DisplayObject.h"
#include "apilib/DisplayObjectContainer.h"
#include "apilib/EventDispatcher.h"
#include "apilib/Stage.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/DisplayObject.h"
#include "display/api/StagePlatformController.h"
#include "display/api/StageServices.h"
#include "display/api/TimelineObjects.h"
#include "display/list/DisplayNode.h"
#include "display/list/DisplayList.h"
#include "display/list/MainStage.h"
#include "display/swf/SwfContent.h"
#include "player/PlayerSettingsStore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "render/driver/DisplayContext.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "memory/heap/PlayerGlobals.h"
#include "memory/platform/Telemetry.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {


[[noreturn]] void refused(MethodEnv* env) { playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 2071); }

// Settings of any stage object (a stage object always has them).
StageSettings& settings(DisplayObject* self) {
  static StageSettings none;
  StageSettings* s = self->stageSettings();
  return s ? *s : none;
}

String* text(MethodEnv* env, const char* t) { return env->core()->internLatin1Chars(t); }

// Quality names, ASCII case ignored: level, automatic, high precision.
struct QualityName {
  const char* name;
  int32_t level;
  bool automatic;
  bool highPrecision;
};
constexpr QualityName kQualities[] = {
    {"LOW", 0, false, false},     {"MEDIUM", 1, false, false},     {"HIGH", 2, false, false},
    {"AUTOLOW", 0, true, false},  {"AUTOMEDIUM", 1, true, false},  {"AUTOHIGH", 2, true, false},
    {"BEST", 2, false, true},     {"8X8", 3, false, false},        {"16X16", 4, false, false},
    {"8X8LINEAR", 3, false, false}, {"16X16LINEAR", 4, false, false},
};

const PlayerToplevel::EnumName kScaleModes[] = {
    {"noBorder", 1}, {"exactFit", 2}, {"noScale", 3}, {"showAll", 0}, {nullptr, 0}};

// The stage's platform services (a stage object always has them).
StageServices& services(DisplayObject* self, MethodEnv* env) { return *StageServices::of(self, env); }

// The player's main stage this object stands for (null for a stage object
// of no main stage: it keeps its own focus and has no view).
MainStage* mainStage(DisplayObject* self, MethodEnv* env) { return mainStageOf(PlayerVmCore::playerOf(env), self->node()); }

// The view follows the scale mode and alignment as soon as script sets them.
void relayoutStage(DisplayObject* self, MethodEnv* env) {
  if (MainStage* stage = mainStage(self, env)) stage->setLayoutFlags(settings(self).scaleMode | settings(self).align);
}

DisplayNode* focusOf(DisplayObject* self, MethodEnv* env) {
  MainStage* stage = mainStage(self, env);
  return stage ? stage->focus() : self->focusNode();
}

// The stage's size in pixels: the explicit one of content above SWF 9,
// else the view's visible area (scaled by the view's scale outside full screen).
int32_t stageExtent(DisplayObject* self, MethodEnv* env, bool width) {
  MainStage* stage = mainStage(self, env);
  if (!stage) return 0;
  DisplayContext& context = stage->displayContext();
  Player* p = PlayerVmCore::playerOf(env);
  int32_t forced = width ? context.forcedStageSize.width : context.forcedStageSize.height;
  if (p && p->effectiveSwfVersion() > 9 && forced > 0) return forced;
  SRECT view;
  // Shown through a source rectangle, the stage's view is that rectangle.
  if (!stage->fullScreenSource(view)) context.viewBounds(view);
  if (view.xmin > view.xmax || view.ymin > view.ymax) return 0;
  double scale = context.isFullScreen() ? 1.0 : double(stage->playerStage().viewScale);
  double lo = (width ? view.xmin : view.ymin) * scale, hi = (width ? view.xmax : view.ymax) * scale;
  return int32_t(std::lround(hi) - std::lround(lo));
}

// The owner check: the calling code (or, while the player made none
// current, the root's) must be able to script the root content's context.
// Before any root content there is no owner to keep out of.
void checkOwner(MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  SecurityContext* owner = player ? player->rootSecurityContext() : nullptr;
  if (!owner) return;
  SecurityContext* caller = player->currentSecurityContext() ? player->currentSecurityContext() : owner;
  if (caller != owner && !caller->canAccess(owner, ViolationReport::Yes)) {
    String* a = env->core()->newStringFromCString(caller->url().c_str());
    String* b = env->core()->newStringFromCString(owner->url().c_str());
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, 2070, {a, b});
  }
}

}  // namespace

void Stage_requireOwnerPermissions(DisplayObject*, MethodEnv* env) { checkOwner(env); }

String* Stage_get_orientation(DisplayObject* self, MethodEnv* env) { return services(self, env).orientation(env); }
String* Stage_get_deviceOrientation(DisplayObject* self, MethodEnv* env) {
  return services(self, env).deviceOrientation(env);
}
bool Stage_get_autoOrients(DisplayObject* self, MethodEnv* env) { return services(self, env).autoOrients(env); }
void Stage_setAutoOrients(DisplayObject* self, bool value, MethodEnv* env) { services(self, env).setAutoOrients(env, value); }
void Stage_set_autoOrients(as::Stage self, bool value_, MethodEnv* env) {
  AotBody cx(env);
  self.setAutoOrients(value_);
}
void Stage_set__orientation(DisplayObject* self, String* value, MethodEnv* env) {
  services(self, env).setOrientation(env, value);
}
void Stage_set__aspectRatio(DisplayObject* self, String* value, MethodEnv* env) {
  services(self, env).setAspectRatio(env, value);
}
void Stage_setOrientation(as::Stage self, String* newOrientation_, MethodEnv* env) {
  AotBody cx(env);
  if (StageServices::orientationIndex(newOrientation_) < 0)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  self._orientation(newOrientation_);
}
void Stage_setAspectRatio(as::Stage self, String* newAspectRatio_, MethodEnv* env) {
  AotBody cx(env);
  if (StageServices::aspectRatioIndex(newAspectRatio_) < 0)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  self._aspectRatio(newAspectRatio_);
}
bool Stage_static_get_supportsOrientationChange(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  return StageServices::classSupportsOrientationChange(env);
}

namespace {
ScriptObject* newStringVector(MethodEnv* env) {
  Toplevel* top = env->toplevel();
  return VectorClass::createVector(top, top->builtinClass(builtinClassIndex(BuiltinClass::String)), 0);
}
}  // namespace

ScriptObject* Stage_get_supportedOrientations(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return services(self, env).supportedOrientations(env);
}

ScriptObject* Stage__supportedOrientations_stubImpl(as::Stage, MethodEnv* env) {
  AotBody cx(env);
  return newStringVector(env);
}

double Stage_get_contentsScaleFactor(DisplayObject*, MethodEnv*) { return 1; }
// No page around the content zooms it.
double Stage_get_browserZoomFactor(DisplayObject*, MethodEnv*) { return 1; }
// Where the soft keyboard covers the stage, as the display context heard it.
ScriptObject* Stage_get_softKeyboardRect(DisplayObject* self, MethodEnv* env) {
  MainStage* stage = mainStage(self, env);
  const SRECT r = stage ? stage->displayContext().softKeyboardRect() : emptyRect();
  if (isEmptyRect(r)) return newApiObject(env, kClass_Rectangle, {0, 0, 0, 0});
  return newApiObject(env, kClass_Rectangle,
                      {double(r.xmin), double(r.ymin), double(r.xmax - r.xmin), double(r.ymax - r.ymin)});
}
// Full screen is the view's whole size.
uint32_t Stage_get_fullScreenWidth(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return services(self, env).fullScreenWidth(env);
}
uint32_t Stage_get_fullScreenHeight(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return services(self, env).fullScreenHeight(env);
}
bool Stage_get_allowsFullScreen(DisplayObject* self, MethodEnv* env) {
  return services(self, env).fullScreenAvailable(env);
}
// Keyboard input in full screen: off by configuration for all content,
// else while the player permits it and the permission was not withdrawn.
bool Stage_get_allowsFullScreenInteractive(DisplayObject*, MethodEnv* env) {
  Player* p = PlayerVmCore::playerOf(env);
  if (!p) return false;
  const PlayerGlobals* g = p->globals();
  if (g && g->isFullScreenInteractiveDisabled(PlayerGlobals::SwitchAsker::NoContent)) return false;
  return p->allowsFullScreenInteractive() && !p->fullScreenInteractiveWithdrawn();
}
bool Stage_get_wmodeGPU(DisplayObject* self, MethodEnv* env) { return services(self, env).wmodeGPU(env); }

// The same Vector on every read.
ScriptObject* Stage_get_stageVideos(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return services(self, env).stageVideos(env);
}
ScriptObject* Stage_get_stage3Ds(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return services(self, env).stage3Ds(env);
}

ScriptObject* Stage_get_fullScreenSourceRect(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  checkOwner(env);
  return services(self, env).fullScreenSourceRect(env);
}
void Stage_set_fullScreenSourceRect(DisplayObject* self, ScriptObject* value, MethodEnv* env) {
  checkOwner(env);
  services(self, env).setFullScreenSourceRect(env, value);
}

// The frame loop's ticks pace the frames: vsync cannot be switched here.
bool Stage_get_vsyncEnabled(DisplayObject*, MethodEnv* env) {
  checkOwner(env);
  return false;
}
void Stage_set_vsyncEnabled(DisplayObject*, bool, MethodEnv* env) { checkOwner(env); }

// The renderer's description, for root content of the maker's own domain
// only. The CPU renderer has none to give (2099).
String* Stage_get_displayContextInfo(DisplayObject*, MethodEnv* env) {
  if (!isMakerDomainContent(PlayerVmCore::playerOf(env))) return nullptr;
  playerTop(env)->throwPlayerError(BuiltinClass::Error, 2099);
}

String* Stage_get_quality(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  static const char* const kNames[] = {"LOW", "MEDIUM", "HIGH", "8X8", "16X16"};
  Player* p = PlayerVmCore::playerOf(env);
  int32_t level = p ? p->quality() : 2;
  if (level < 0 || level > 4) level = 2;
  if (level == 2 && settings(self).highPrecision) return text(env, "BEST");
  return text(env, kNames[level]);
}

void Stage_set_quality(DisplayObject* self, String* value, MethodEnv* env) {
  checkOwner(env);
  checkNullArgument(env, value, "quality");
  Utf8StringCopy name(value);
  for (const QualityName& q : kQualities) {
    if (strcasecmp(q.name, name.c_str()) != 0) continue;
    if (Player* p = PlayerVmCore::playerOf(env)) {
      p->setQuality(static_cast<Quality>(q.level));
      p->setAutoQuality(q.automatic);
    }
    settings(self).highPrecision = q.highPrecision;
    return;
  }
  // Other names are ignored.
}

String* Stage_get_scaleMode(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return playerTop(env)->enumNameOf(kScaleModes, "scaleMode", static_cast<int32_t>(settings(self).scaleMode));
}

void Stage_set_scaleMode(DisplayObject* self, String* value, MethodEnv* env) {
  checkOwner(env);
  settings(self).scaleMode = static_cast<uint32_t>(playerTop(env)->checkEnumValue(kScaleModes, "scaleMode", value));
  relayoutStage(self, env);
}

String* Stage_get_align(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  std::string out;
  uint32_t a = settings(self).align;
  if (a & 0x40) out += 'T';
  if (a & 0x80) out += 'B';
  if (a & 0x10) out += 'L';
  if (a & 0x20) out += 'R';
  return text(env, out.c_str());
}

void Stage_set_align(DisplayObject* self, String* value, MethodEnv* env) {
  checkOwner(env);
  checkNullArgument(env, value, "align");
  uint32_t bits = 0;
  for (int32_t i = 0; i < value->length(); ++i) {
    int32_t c = value->charCodeAt(i);
    if (c > 96) c -= 32;
    switch (c) {
      case 'L': bits |= 0x10; break;
      case 'R': bits |= 0x20; break;
      case 'T': bits |= 0x40; break;
      case 'B': bits |= 0x80; break;
      default: break;
    }
  }
  settings(self).align = bits;
  relayoutStage(self, env);
}

uint32_t Stage_get_color(DisplayObject* self, MethodEnv*) { return settings(self).color; }
void Stage_set_color(DisplayObject* self, uint32_t color, MethodEnv* env) {
  checkOwner(env);
  settings(self).color = color | 0xFF000000u;
}

bool Stage_get_stageFocusRect(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return settings(self).stageFocusRect;
}
void Stage_set_stageFocusRect(DisplayObject* self, bool on, MethodEnv* env) {
  checkOwner(env);
  settings(self).stageFocusRect = on;
}

bool Stage_get_showDefaultContextMenu(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return settings(self).showDefaultContextMenu;
}
// The host keeps the same switch for its own menu.
void Stage_set_showDefaultContextMenu(DisplayObject* self, bool value, MethodEnv* env) {
  checkOwner(env);
  if (settings(self).showDefaultContextMenu == value) return;
  settings(self).showDefaultContextMenu = value;
  if (Player* p = PlayerVmCore::playerOf(env)) p->sendHostCommand("KJCommand:showmenu", value ? "true" : "false");
}

String* Stage_get_colorCorrection(DisplayObject*, MethodEnv*) { return nullptr; }
void Stage_set_colorCorrection(DisplayObject*, String*, MethodEnv*) {}
String* Stage_get_colorCorrectionSupport(DisplayObject*, MethodEnv* env) { return text(env, "notSupported"); }

// No display context locks the mouse here.
bool Stage_get_mouseLock(DisplayObject*, MethodEnv* env) {
  checkOwner(env);
  return false;
}
void Stage_set_mouseLock(DisplayObject*, bool, MethodEnv* env) {
  checkOwner(env);
  playerTop(env)->throwPlayerError(BuiltinClass::Error, 3708);
}

namespace {

// The root movie's timeline: the main stage's, else a first movie that is
// SWF content itself.
SwfContent* rootContentOf(DisplayObject* self, MethodEnv* env) {
  if (MainStage* stage = mainStage(self, env)) return stage->rootTimeline();
  Player* p = PlayerVmCore::playerOf(env);
  return p && !p->movies().empty() ? dynamic_cast<SwfContent*>(p->movies().front()) : nullptr;
}

}  // namespace

// The root movie's frame rate: the header's until script sets one.
double Stage_get_frameRate(DisplayObject* self, MethodEnv* env) {
  SwfContent* root = rootContentOf(self, env);
  return root ? root->framesPerSecond() : 0;
}

void Stage_set_frameRate(DisplayObject* self, double rate, MethodEnv* env) {
  checkOwner(env);
  SwfContent* root = rootContentOf(self, env);
  if (!root) return;
  // 0.01 to 1000 frames per second; NaN counts as the lowest.
  if (!(rate > 0.01)) rate = 0.01;
  if (rate > 1000) rate = 1000;
  // The header's 8.8 field cannot hold rates past 255.99: the timeline keeps
  // the rate itself.
  root->setFramesPerSecond(rate);
  TelemetrySession* session = env->core()->telemetrySession();
  if (session && session->isActive()) session->sendDoubleMetric(".as.framerate", rate);
}

// Focus: the main stage keeps the node; code that may not script the
// focused object's content sees none.
DisplayObject* Stage_get_focus(DisplayObject* self, MethodEnv* env) {
  DisplayObject* o = DisplayObject::ofNode(focusOf(self, env));
  return o && o->callerMayScript(env) ? o : nullptr;
}

void Stage_set_focus(DisplayObject* self, DisplayObject* object, MethodEnv* env) {
  Stage__assignFocus(self, object, nullptr, env);
}

void Stage_assignFocus(as::Stage self, as::InteractiveObject objectToFocus_, String* direction_, MethodEnv* env) {
  AotBody cx(env);
  static const char* const kDirections[] = {"top", "bottom", "none"};
  bool known = false;
  if (direction_) {
    Utf8StringCopy d(direction_);
    for (const char* k : kDirections) known = known || std::strcmp(d.c_str(), k) == 0;
  }
  if (!known) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  self._assignFocus(objectToFocus_, direction_);
}

// The focus moves, then "focusOut" goes to the object that had it and
// "focusIn" to the new one, each naming the other.
void Stage__assignFocus(DisplayObject* self, DisplayObject* object, String* direction, MethodEnv* env) {
  DisplayNode* node = object ? object->node() : nullptr;
  DisplayNode* old = focusOf(self, env);
  if (node == old) return;
  if (MainStage* stage = mainStage(self, env)) {
    stage->setFocus(node);
  } else {
    self->setFocusNode(node);
  }
  DisplayObject* before = DisplayObject::ofNode(old);
  DisplayObject* after = DisplayObject::ofNode(node);
  if (before) before->dispatchFocusEvent(text(env, "focusOut"), true, false, after, false, 0, direction);
  if (after) after->dispatchFocusEvent(text(env, "focusIn"), true, false, before, false, 0, direction);
}

bool Stage_isFocusInaccessible(DisplayObject* self, MethodEnv* env) {
  DisplayObject* o = DisplayObject::ofNode(focusOf(self, env));
  return o && !o->callerMayScript(env);
}

int32_t Stage_get_stageWidth(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return stageExtent(self, env, true);
}
int32_t Stage_get_stageHeight(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return stageExtent(self, env, false);
}

namespace {
// The platform is asked to give the stage's view this size; the stage lays
// itself out again when the view reports it. Nothing in full screen.
void resizeStage(DisplayObject* self, MethodEnv* env, int32_t width, int32_t height) {
  checkOwner(env);
  MainStage* stage = mainStage(self, env);
  if (stage && stage->displayContext().isFullScreen()) return;
  if (Player* p = PlayerVmCore::playerOf(env)) p->platform().resizeViewContent(width, height);
}
}  // namespace

void Stage_set_stageWidth(DisplayObject* self, int32_t width, MethodEnv* env) {
  if (width <= 0) return;
  resizeStage(self, env, width, Stage_get_stageHeight(self, env));
}
void Stage_set_stageHeight(DisplayObject* self, int32_t height, MethodEnv* env) {
  if (height <= 0) return;
  resizeStage(self, env, Stage_get_stageWidth(self, env), height);
}

// The next rendered frame sends "render" to the registrations this
// content may reach.
void Stage_invalidate(DisplayObject* self, MethodEnv* env) {
  MainStage* stage = mainStage(self, env);
  Player* p = PlayerVmCore::playerOf(env);
  if (stage) stage->invalidations.add(p ? p->currentSecurityContext() : nullptr);
}

String* Stage_get_displayState(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return services(self, env).displayState(env);
}

void Stage_set_displayState(DisplayObject* self, String* value, MethodEnv* env) {
  AotFrame frame(env);
  checkOwner(env);
  services(self, env).setDisplayState(env, value);
}

void Stage_set_x(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_y(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_rotation(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_scaleX(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_scaleY(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_alpha(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_visible(DisplayObject*, bool, MethodEnv* env) { refused(env); }
void Stage_set_width(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_height(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_name(DisplayObject*, String*, MethodEnv* env) { refused(env); }
void Stage_set_mask(DisplayObject*, DisplayObject*, MethodEnv* env) { refused(env); }
void Stage_set_blendMode(DisplayObject*, String*, MethodEnv* env) { refused(env); }
void Stage_set_transform(DisplayObject*, ScriptObject*, MethodEnv* env) { refused(env); }
void Stage_set_scale9Grid(DisplayObject*, ScriptObject*, MethodEnv* env) { refused(env); }
void Stage_set_tabEnabled(DisplayObject*, bool, MethodEnv* env) { refused(env); }
void Stage_set_tabIndex(DisplayObject*, int32_t, MethodEnv* env) { refused(env); }
void Stage_set_focusRect(DisplayObject*, ScriptValue, MethodEnv* env) { refused(env); }
void Stage_set_mouseEnabled(DisplayObject*, bool, MethodEnv* env) { refused(env); }
void Stage_set_accessibilityImplementation(DisplayObject*, ScriptValue, MethodEnv* env) { refused(env); }
void Stage_set_cacheAsBitmap(DisplayObject*, bool, MethodEnv* env) { refused(env); }
void Stage_set_opaqueBackground(DisplayObject*, ScriptValue, MethodEnv* env) { refused(env); }
void Stage_set_scrollRect(DisplayObject*, ScriptObject*, MethodEnv* env) { refused(env); }
void Stage_set_filters(DisplayObject*, ArrayObject*, MethodEnv* env) { refused(env); }
void Stage_set_accessibilityProperties(DisplayObject*, ScriptValue, MethodEnv* env) { refused(env); }

DisplayObject* Stage_addChild(DisplayObject* self, DisplayObject* child, MethodEnv* env) {
  checkOwner(env);
  return DisplayObjectContainer_addChild(self, child, env);
}
DisplayObject* Stage_addChildAt(DisplayObject* self, DisplayObject* child, int32_t index, MethodEnv* env) {
  checkOwner(env);
  return DisplayObjectContainer_addChildAt(self, child, index, env);
}
void Stage_setChildIndex(DisplayObject* self, DisplayObject* child, int32_t index, MethodEnv* env) {
  checkOwner(env);
  DisplayObjectContainer_setChildIndex(self, child, index, env);
}
int32_t Stage_get_numChildren(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return DisplayObjectContainer_get_numChildren(self, env);
}
bool Stage_get_mouseChildren(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return DisplayObjectContainer_get_mouseChildren(self, env);
}
void Stage_set_mouseChildren(DisplayObject* self, bool enable, MethodEnv* env) {
  checkOwner(env);
  DisplayObjectContainer_set_mouseChildren(self, enable, env);
}
bool Stage_get_tabChildren(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return DisplayObjectContainer_get_tabChildren(self, env);
}
void Stage_set_tabChildren(DisplayObject* self, bool enable, MethodEnv* env) {
  checkOwner(env);
  DisplayObjectContainer_set_tabChildren(self, enable, env);
}
double Stage_get_width(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return DisplayObject_get_width(self, env);
}
double Stage_get_height(DisplayObject* self, MethodEnv* env) {
  checkOwner(env);
  return DisplayObject_get_height(self, env);
}
namespace {
// The stage's child at `index` (RangeError 2006 outside the list), or null.
DisplayObject* stageChildAt(DisplayObject* self, int32_t index, MethodEnv* env) {
  int32_t count = self->node() ? int32_t(self->node()->scriptChildList().size()) : 0;
  if (index < 0 || index >= count) playerTop(env)->throwPlayerError(BuiltinClass::RangeError, ErrorId::IndexOutOfBounds);
  return DisplayObject::ofNode(self->node()->scriptChildList()[size_t(index)]);
}
}  // namespace

// The root movie's preloader gives way to the class of its content: the
// root's node (with the preloader) leaves the stage and the root goes on to
// its next frame in a new node, stopped, whose object is of that class.
bool Stage_preloadComplete(DisplayObject* self, String* className, MethodEnv* env) {
  AotFrame frame(env);
  checkNullArgument(env, className, "className");
  MainStage* stage = mainStage(self, env);
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  NodeTimeline* movie = stage ? stage->rootTimeline() : nullptr;
  if (!stage || !stage->rootNode() || !movie || !core || !core->player()) return false;
  // 1. The preloader goes, and its class binding with it.
  stage->endPreloader();
  if (SymbolClassMap* symbols = movie->scriptState().symbolClasses())
    if (ScriptCharacter* root = movie->rootCharacter()) symbols->unbind(root);
  // 2. The class (ReferenceError 1014 when the domain has none) becomes the document class.
  Utf8StringCopy name(className);
  core->findClass(core->toplevelForMovie(movie), movie->rootMovie()->scriptState().domainEnvironment(), name.c_str());
  if (!core->bindSymbolClass(movie, nullptr, name.c_str())) return false;
  core->runFrameScripts();
  // 3. A root still without its object gets one now.
  if (DisplayNode* n = stage->rootNode(); n && !n->hasScriptObject()) {
    core->enqueueConstruct(n);
    core->enqueueFrameScripts(n);
    core->runFrameScripts();
  }
  return true;
}

// Any content may take its own children off the stage, not another's.
DisplayObject* Stage_removeChildAt(DisplayObject* self, int32_t index, MethodEnv* env) {
  DisplayObject* child = stageChildAt(self, index, env);
  if (!child) return nullptr;
  child->checkCallerAccess(env, "Stage.removeChildAt");
  return DisplayObjectContainer_removeChildAt(self, index, env);
}
void Stage_swapChildrenAt(DisplayObject* self, int32_t index1, int32_t index2, MethodEnv* env) {
  DisplayObject* a = stageChildAt(self, index1, env);
  if (!a) return;
  a->checkCallerAccess(env, "Stage.swapChildrenAt");
  DisplayObject* b = stageChildAt(self, index2, env);
  if (!b) return;
  b->checkCallerAccess(env, "Stage.swapChildrenAt");
  DisplayObjectContainer_swapChildrenAt(self, index1, index2, env);
}

// The stage's listeners are its owner's.
void Stage_addEventListener(DisplayObject* self, String* type, FunctionObject* listener, bool useCapture,
                            int32_t priority, bool useWeakReference, MethodEnv* env) {
  checkOwner(env);
  EventDispatcher_addEventListener(self, type, listener, useCapture, priority, useWeakReference, env);
}
bool Stage_dispatchEvent(as::Stage self, as::Event event_, MethodEnv* env) {
  AotBody cx(env);
  checkOwner(env);
  return self.super_dispatchEvent(env, event_);
}
bool Stage_hasEventListener(DisplayObject* self, String* type, MethodEnv* env) {
  checkOwner(env);
  return EventDispatcher_hasEventListener(self, type, env);
}
bool Stage_willTrigger(DisplayObject* self, String* type, MethodEnv* env) {
  checkOwner(env);
  return EventDispatcher_willTrigger(self, type, env);
}

void Stage_set_z(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_scaleZ(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_rotationX(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_rotationY(DisplayObject*, double, MethodEnv* env) { refused(env); }
void Stage_set_rotationZ(DisplayObject*, double, MethodEnv* env) { refused(env); }

}  // namespace qz::abc_apilib

#endif
