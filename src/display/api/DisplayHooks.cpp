// What the display list asks of the script objects of its nodes: their
// construction and the frame scripts of MovieClips for the player's
// execute-queued step, the mouse flags and hit areas the hit tests read,
// whether a button is enabled, and the state object a SimpleButton shows.
// Installed for the process when the display classes are first set up.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include "apilib/SimpleButton.h"
#include "display/api/DisplayApi.h"
#include "display/api/DisplayButtons.h"
#include "display/api/DisplayMovieClips.h"
#include "display/api/DisplayObject.h"
#include "display/api/LoadedContentHooks.h"
#include "display/api/TimelineObjects.h"
#include "display/list/DisplayList.h"
#include "display/list/NodeScripts.h"
#include "display/render/HitTest.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

class DisplayScriptHooks final : public NodeScriptHooks {
 public:
  bool hasFrameScripts(DisplayNode* node) override {
    DisplayObject* p = DisplayObject::ofNode(node);
    return p && (p->flags & DisplayObject::kMovieClip) && hasCurrentFrameScript(p);
  }

  void runFrameScripts(DisplayNode* node) override {
    DisplayObject* p = DisplayObject::ofNode(node);
    NodeTimeline* t = p ? clipTimeline(p) : nullptr;
    if (!t) return;
    runFrameScript(p, t->currentFrame());
    applyPendingGoto(p);
  }

  // A movie's root, queued by its timeline: its object (the document class
  // or a MovieClip) constructs the placed children as it is made.
  // A constructor's uncaught error comes from the object it was making, so
  // that the uncaughtErrorEvents of its content (a loaded one's first) hear it.
  // The object was made before its constructor threw: a loaded root is
  // placed and its load completes all the same, as the main root stays on
  // its stage and plays.
  bool constructScriptObject(DisplayNode* node) override {
    ScriptObject* made = nullptr;
    SwfContent* movie = node->timeline() ? node->timeline()->movie() : nullptr;
    if (!movie && node->character()) movie = node->character()->movie;
    PlayerVmCore* core = movie ? movie->playerVmCore() : nullptr;
    auto construct = [&] { made = constructTimelineObject(node); };
    if (!core) {
      construct();
    } else {
      bool failed = false;
      guardScript(core, kTryFrameNative, construct, [&](ThrownValue* thrown) {
        failed = true;
        DisplayObject* source = DisplayObject::ofNode(node);
        core->handleUncaughtException(thrown, source, source ? source->toplevel() : nullptr, nullptr);
      });
      if (failed && !(core->player() && core->player()->isContentAborted())) made = DisplayObject::ofNode(node);
    }
    LoadedContentHooks* loaded = LoadedContentHooks::current();
    return made && loaded && node->hasFlag(nodeflag::kLoadedMovieRoot) && loaded->rootConstructed(node);
  }

  void completeLoadedMovie(DisplayNode* node) override {
    if (LoadedContentHooks* loaded = LoadedContentHooks::current()) loaded->rootCompleted(node);
  }

  uint8_t mouseFlags(DisplayNode* node) override {
    DisplayObject* p = DisplayObject::ofNode(node);
    if (!p) return NodeScriptHooks::mouseFlags(node);
    uint8_t f = 0;
    if (p->flags & DisplayObject::kMouseEnabled) f |= mouseflag::kEnabled;
    if (p->flags & DisplayObject::kMouseChildren) f |= mouseflag::kChildren;
    if (p->flags & DisplayObject::kButtonMode) f |= mouseflag::kButtonMode;
    return f;
  }

  DisplayNode* hitArea(DisplayNode* node) override {
    DisplayObject* p = DisplayObject::ofNode(node);
    if (!p) return nullptr;
    ScriptObject* area = (p->flags & DisplayObject::kSimpleButton) ? abc_apilib::SimpleButton_::get__hitTestState(p)
                                                                   : p->hitArea();
    auto* d = dynamic_cast<DisplayObject*>(area);
    return d ? d->node() : nullptr;
  }

  void buttonStateNodes(DisplayNode* node, DisplayNode* out[3]) override {
    out[0] = out[1] = out[2] = nullptr;
    DisplayObject* p = DisplayObject::ofNode(node);
    if (!p || !(p->flags & DisplayObject::kSimpleButton)) return;
    using namespace abc_apilib::SimpleButton_;
    ScriptObject* states[3] = {get__upState(p), get__overState(p), get__downState(p)};
    for (int i = 0; i < 3; i++)
      if (auto* d = dynamic_cast<DisplayObject*>(states[i])) out[i] = d->node();
  }

  bool scriptButton(DisplayNode* node) override {
    DisplayObject* p = DisplayObject::ofNode(node);
    return p && (p->flags & DisplayObject::kSimpleButton);
  }

  bool buttonEnabled(DisplayNode* node) override {
    DisplayObject* p = DisplayObject::ofNode(node);
    return !p || p->legacyFlag(DisplayObject::LegacyFlag::Enabled, true);
  }

  void serviceStage(DisplayNode* stageNode) override {
    if (DisplayObject* stage = DisplayObject::ofNode(stageNode); stage && stage->isStageObject())
      stage->serviceStageEvents();
  }

  DisplayNode* nodeOfScriptObject(void* object) override {
    auto* d = dynamic_cast<DisplayObject*>(static_cast<ScriptObject*>(object));
    return d ? d->node() : nullptr;
  }

  void showButtonState(DisplayNode* node, int32_t state) override {
    if (DisplayObject* p = DisplayObject::ofNode(node); p && (p->flags & DisplayObject::kSimpleButton)) {
      setButtonState(p, state, true);
    }
  }
};

}  // namespace

namespace {
LoadedContentHooks* gLoadedContentHooks = nullptr;
}  // namespace

LoadedContentHooks* LoadedContentHooks::current() { return gLoadedContentHooks; }
void LoadedContentHooks::install(LoadedContentHooks* hooks) { gLoadedContentHooks = hooks; }

void installDisplayScriptHooks() {
  static DisplayScriptHooks hooks;
  NodeScriptHooks::install(&hooks);
}

namespace {
// Installed from the start: a movie's root may be queued for its object
// before any script names a display class.
[[maybe_unused]] const bool gHooksInstalled = (installDisplayScriptHooks(), true);
}  // namespace

}  // namespace qz

#endif
