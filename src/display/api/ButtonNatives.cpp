// The natives of pryle.display:SimpleButton (display.as): its four state
// objects, the state the button shows as its only child, and its flags.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <vector>

#include "apilib/InteractiveObject.h"
#include "apilib/SimpleButton.h"
#include "apilib_classes.h"
#include "display/api/DisplayButtons.h"
#include "display/api/DisplayMovieClips.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/events/EventDispatcherObject.h"
#include "display/api/TimelineObjects.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/swf/ButtonRecords.h"
#include "display/swf/CharacterRecord.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "display/swf/SwfContent.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/CallFrame.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

using abc_apilib::SimpleButton_::get__downState;
using abc_apilib::SimpleButton_::get__overState;
using abc_apilib::SimpleButton_::get__upState;

constexpr int32_t kOver = 2, kDown = 3, kOverDown = 4;  // any other state shows up

int32_t shownState(const DisplayNode* n) {
  return int32_t((n->flags() & nodeflag::kButtonStateMask) >> nodeflag::kButtonStateShift);
}

void storeState(DisplayNode* n, int32_t state) {
  n->clearFlags(nodeflag::kButtonStateMask);
  n->setFlags((uint32_t(state) << nodeflag::kButtonStateShift) & nodeflag::kButtonStateMask);
}

ScriptObject* stateObject(DisplayObject* button, int32_t state) {
  switch (state) {
    case kOver:
    case kOverDown:
      return get__overState(button);
    case kDown:
      return get__downState(button);
    default:
      return get__upState(button);
  }
}

// Puts the state object at position 0 of the button. Its errors are the
// button's uncaught errors, never thrown to whoever changed the state.
void showStateObject(DisplayObject* button, ScriptObject* state) {
  auto* child = static_cast<DisplayObject*>(state);
  // A state left empty shows nothing.
  if (!child || !child->node()) return;
  PlayerVmCore* core = PlayerVmCore::of(button->core());
  guardScript(
      button->core(), kTryFrameNative,
      [&] {
        auto* top = static_cast<PlayerToplevel*>(button->toplevel());
        if (child == button) top->throwPlayerError(BuiltinClass::ArgumentError, 2024);
        if (child->node()->isSelfOrAncestorOf(button->node())) top->throwPlayerError(BuiltinClass::ArgumentError, 2150);
        displaytree::insertChildAt(button->node(), child->node(), 0, true);
      },
      [&](ThrownValue* thrown) {
        if (core) core->handleUncaughtException(thrown, button, button->toplevel(), nullptr);
      });
}

// Clips in the state shown start again from their first frame.
void restartClips(DisplayObject* object) {
  if (object->flags & DisplayObject::kMovieClip) restartClip(object);
  DisplayNode* n = object->node();
  if (!n) return;
  std::vector<DisplayNode*> children = n->scriptChildList();
  CollectorRoot root(n->gc(), children.data(), children.size() * sizeof(DisplayNode*));
  for (DisplayNode* c : children) {
    if (DisplayObject* peer = DisplayObject::ofNode(c)) restartClips(peer);
  }
}

// A button the timeline placed (or `new` of a class bound to a button
// symbol) gets a state object per state: a Sprite holding that state's
// records as the timeline would place them, each with its object. The
// records the node showed before it had its object go.
// The calling movie's empty button character, made on first use; a
// character of that id that is no button is damaged content. Without a
// calling movie (a toplevel's own code) the node stays without one.
constexpr uint16_t kPlaceholderButtonId = 65526;

void usePlaceholderButton(DisplayObject* button, MethodEnv* env) {
  auto* code = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
  auto* movie = code ? dynamic_cast<SwfContent*>(code->movie()) : nullptr;
  if (movie && movie->movie()) movie = movie->movie();
  DisplayNode* n = button->node();
  if (!movie || !n) return;
  CharacterRecord* c = movie->findCharacter(kPlaceholderButtonId);
  if (!c) {
    c = movie->addCharacter(kPlaceholderButtonId);
    if (!c) return;
    c->kind = CharacterKind::Button;
    c->tagCode = 255;
    c->body = nullptr;
    c->bodyLength = 0;
  }
  if (c->kind != CharacterKind::Button) abc_apilib::invalidContent(button, env);
  n->setCharacter(c);
}

void takeOverRecordStates(DisplayObject* button, MethodEnv* env) {
  DisplayNode* n = button->node();
  CharacterRecord* c = n ? n->character() : nullptr;
  auto* movie = c ? dynamic_cast<NodeTimeline*>(c->movie) : nullptr;
  DisplayList* list = movie ? movie->displayList() : nullptr;
  if (n->kind() != int32_t(CharacterKind::Button) || !list) return;
  // A character without records (the empty placeholder) leaves the states as they are.
  if (!c->body || c->bodyLength <= 0) return;
  std::vector<ButtonRecordEntry> records;
  // Records that end before their end flag are damaged code, not content to guess at.
  if (!readButtonRecords(c, records) && c->body && c->bodyLength > 0) {
    static_cast<PlayerToplevel*>(button->toplevel())->throwPlayerError(BuiltinClass::VerifyError, 1107);
  }
  ClassClosure* spriteClass = apiBaseClass(env, abc_apilib::kClass_Sprite);
  using namespace abc_apilib::SimpleButton_;
  void (*const setters[])(ScriptObject*, DisplayObject*) = {set__upState, set__overState, set__downState,
                                                            set__hitTestState};
  const uint8_t masks[] = {ButtonRecordEntry::kUp, ButtonRecordEntry::kOver, ButtonRecordEntry::kDown,
                           ButtonRecordEntry::kHitTest};
  for (int i = 0; i < 4; ++i) {
    ScriptValue argv[1] = {objectToValue(spriteClass)};
    DisplayObject* state = DisplayObject::ofValue(spriteClass->construct(0, argv));
    if (!state || !state->node()) continue;
    for (const ButtonRecordEntry& r : records) {
      CharacterRecord* shown = (r.flags & masks[i]) ? movie->findCharacter(r.characterId) : nullptr;
      if (!shown || shown == c) continue;
      PlaceRecord place;
      place.character = shown;
      place.depth = r.depth;
      place.matrix = r.matrix;
      place.colorTransform = r.colorTransform;
      place.blendMode = r.blendMode;
      place.placeFlags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform;
      if (r.filters) {
        place.filters = r.filters;
        place.placeFlags |= PlaceRecord::kHasFilterList;
      }
      list->placeObject(state->node(), place);
    }
    constructChildren(state);
    // The only object of a state is the state object itself.
    DisplayNode* only = state->node()->firstChild();
    DisplayObject* single = only && !only->nextSibling() ? DisplayObject::ofNode(only) : nullptr;
    if (single) {
      displaytree::removeFromParent(only, false);
      state = single;
    }
    setters[i](button, state);
  }
  while (DisplayNode* k = n->firstChild()) list->removeTimelineNode(k);
  storeState(n, 0);
}

}  // namespace

void setButtonState(DisplayObject* button, int32_t state, bool force) {
  DisplayNode* n = button->node();
  if (!n || (state == shownState(n) && !force)) return;
  // The old state object goes, with its events.
  for (size_t count = n->scriptChildList().size(); count > 0 && n->firstChild(); --count) {
    displaytree::removeFromParent(n->firstChild(), true);
  }
  ScriptObject* shown = stateObject(button, state);
  showStateObject(button, shown);
  storeState(n, state);
  if (auto* object = static_cast<DisplayObject*>(shown); object && object->node() && object->node()->parent() == n) {
    restartClips(object);
  }
}

int32_t buttonStateShown(const DisplayObject* button) {
  return button->node() ? shownState(button->node()) : 0;
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {

using Legacy = DisplayObject::LegacyFlag;

// A state object set while the button shows that state is shown at once.
void reshowIf(DisplayObject* self, std::initializer_list<int32_t> states) {
  int32_t shown = buttonStateShown(self);
  for (int32_t s : states) {
    if (s == shown) setButtonState(self, shown, true);
  }
}

}  // namespace

void SimpleButton_ctor(as::SimpleButton self, as::DisplayObject upState_, as::DisplayObject overState_,
                       as::DisplayObject downState_, as::DisplayObject hitTestState_, MethodEnv* env) {
  AotBody cx(env);
  // Aborted content, or a timeline's button whose character is no button, is damaged.
  PlayerVmCore* core = playerTop(env)->playerCore();
  if (core && core->player() && core->player()->isContentAborted()) invalidContent(self, env);
  self->flags |= DisplayObject::kSimpleButton;
  as::InteractiveObject::constructSuper(env, self);
  if (DisplayNode* n = self->node(); (self->flags & DisplayObject::kTimelinePlaced) &&
                                     (!n || n->kind() != int32_t(CharacterKind::Button))) {
    invalidContent(self, env);
  }
  // So is a button made by script whose class's symbol is no button; one
  // whose class has no symbol shows the calling movie's empty button.
  if (!(self->flags & DisplayObject::kTimelinePlaced)) {
    ScriptCharacter* c = playerTop(env)->findSymbolCharacter(self->traits(), -1);
    if (c && c->kind() != int32_t(CharacterKind::Button)) invalidContent(self, env);
    if (!c) usePlaceholderButton(self, env);
  }
  takeOverRecordStates(self, env);
  if (upState_.raw()) self.upState(upState_);
  if (overState_.raw()) self.overState(overState_);
  if (downState_.raw()) self.downState(downState_);
  if (hitTestState_.raw()) self.hitTestState(hitTestState_);
  self._updateButton();
}

DisplayObject* SimpleButton_get_upState(DisplayObject* self, MethodEnv*) {
  return static_cast<DisplayObject*>(SimpleButton_::get__upState(self));
}
void SimpleButton_set_upState(DisplayObject* self, DisplayObject* value, MethodEnv*) {
  SimpleButton_::set__upState(self, value);
  reshowIf(self, {1});
}
DisplayObject* SimpleButton_get_overState(DisplayObject* self, MethodEnv*) {
  return static_cast<DisplayObject*>(SimpleButton_::get__overState(self));
}
void SimpleButton_set_overState(DisplayObject* self, DisplayObject* value, MethodEnv*) {
  SimpleButton_::set__overState(self, value);
  reshowIf(self, {2, 4});
}
DisplayObject* SimpleButton_get_downState(DisplayObject* self, MethodEnv*) {
  return static_cast<DisplayObject*>(SimpleButton_::get__downState(self));
}
void SimpleButton_set_downState(DisplayObject* self, DisplayObject* value, MethodEnv*) {
  SimpleButton_::set__downState(self, value);
  reshowIf(self, {3});
}
DisplayObject* SimpleButton_get_hitTestState(DisplayObject* self, MethodEnv*) {
  return static_cast<DisplayObject*>(SimpleButton_::get__hitTestState(self));
}
void SimpleButton_set_hitTestState(DisplayObject* self, DisplayObject* value, MethodEnv*) {
  SimpleButton_::set__hitTestState(self, value);
  if (DisplayNode* n = self->node()) n->dropHitBounds();
}

void SimpleButton__updateButton(DisplayObject* self, MethodEnv*) { setButtonState(self, 1, false); }

bool SimpleButton_get_useHandCursor(DisplayObject* self, MethodEnv*) {
  return self->node() && self->legacyFlag(Legacy::UseHandCursor, true);
}
void SimpleButton_set_useHandCursor(DisplayObject* self, bool value, MethodEnv*) {
  self->setLegacyFlag(Legacy::UseHandCursor, value);
}
bool SimpleButton_get_enabled(DisplayObject* self, MethodEnv*) {
  return self->node() && self->legacyFlag(Legacy::Enabled, true);
}
void SimpleButton_set_enabled(DisplayObject* self, bool value, MethodEnv*) {
  self->setLegacyFlag(Legacy::Enabled, value);
}
bool SimpleButton_get_trackAsMenu(DisplayObject* self, MethodEnv*) {
  // Script-made buttons have no definition whose track-as-menu flag could say otherwise.
  return self->node() && self->legacyFlag(Legacy::TrackAsMenu, false);
}
void SimpleButton_set_trackAsMenu(DisplayObject* self, bool value, MethodEnv*) {
  self->setLegacyFlag(Legacy::TrackAsMenu, value);
}

}  // namespace qz::abc_apilib

#endif
