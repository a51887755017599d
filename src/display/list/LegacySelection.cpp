// The AS1/AS2 Selection class over the main stage's focus and the focused
// text field's selection.
#include "display/list/LegacySelection.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "player/Player.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyTextVariables.h"
#include "text/fields/TextFieldCore.h"

namespace qz::display {

namespace lg = qz::legacy;

namespace {

MainStage* stageOf(lg::LegacyRuntime& rt) {
  Player* player = rt.player();
  if (!player) return nullptr;
  for (PlayerStageHooks* hooks : player->stages()) {
    // The player may list other kinds of stage hooks; the cast skips them, and the first main
    // stage wins.
    if (auto* stage = dynamic_cast<MainStage*>(hooks)) return stage;
  }
  return nullptr;
}

TextFieldCore* focusedText(MainStage* stage) {
  DisplayNode* focus = stage ? stage->focus() : nullptr;
  return focus ? focus->textField() : nullptr;
}

// Rules depend on the version of the movie that owns the clip; with no host or no clip, the
// version now executing decides.
int32_t versionOf(lg::LegacyRuntime& rt, SwfContent* clip) {
  lg::LegacyClipHost* host = rt.clipHost();
  return host && clip ? host->swfVersion(clip) : rt.version().executingVersion;
}

CharacterKind kindOf(const DisplayNode* n) {
  // A node without a character record counts as a sprite, so it can still be named and take the
  // focus.
  return n && n->character() ? n->character()->kind : CharacterKind::Sprite;
}

// The clip a node's timeline is, or its parent's.
SwfContent* clipAbove(DisplayNode* n) {
  // The search starts at the parent, so the node's own timeline is never the answer.
  for (DisplayNode* p = n ? n->parent() : nullptr; p; p = p->parent()) {
    if (p->timeline()) return p->timeline();
  }
  return nullptr;
}

lg::LegacyValue focusPath(lg::LegacyRuntime& rt, MainStage* stage) {
  DisplayNode* focus = stage->focus();
  if (!focus) return lg::kLegacyNull;
  if (TextFieldCore* field = focus->textField()) {
    SwfContent* owner = clipAbove(focus);
    if (!owner) return lg::kLegacyNull;
    const int32_t version = versionOf(rt, owner);
    // From version 6 a named field is known by its instance name: owner path "a.b" and name "user"
    // give "a.b.user".
    if (!focus->name().empty() && version >= 6) return rt.string(rt.targetPathText(owner, '.') + "." + focus->name());
    // An unnamed field, or one in an older movie, is known by the variable it shows, with the path
    // of the clip holding that variable.
    if (!field->variableName.empty()) {
      std::string name;
      SwfContent* holder = rt.splitTargetAndName(field->variableName, owner, &name);
      if (holder) return rt.string(rt.targetPathText(holder, '.') + "." + name);
    }
    // Stops here rather than going on to the loop below, which would report an enclosing sprite as
    // the focus.
    return lg::kLegacyNull;
  }
  // A sprite or a button: the nearest that is one.
  for (DisplayNode* n = focus; n; n = n->parent()) {
    const CharacterKind kind = kindOf(n);
    if ((kind == CharacterKind::Sprite || kind == CharacterKind::Button) && n->timeline()) {
      return rt.string(rt.targetPathText(n->timeline(), '.'));
    }
    // A button without a timeline of its own is named through the clip above it: "a.b" and "ok"
    // give "a.b.ok", and an unnamed button gives just "a.b".
    if (kind == CharacterKind::Button && clipAbove(n)) {
      return rt.string(rt.targetPathText(clipAbove(n), '.') + (n->name().empty() ? "" : "." + n->name()));
    }
  }
  return lg::kLegacyNull;
}

// The display object a path names from `movie`: a clip, or a named child
// of the clip its path leads to.
DisplayNode* nodeOfPath(lg::LegacyRuntime& rt, SwfContent* movie, const std::string& path) {
  if (SwfContent* clip = rt.clipFromTargetPath(movie, path)) {
    // A clip without a node falls through to the search by parent and name.
    if (DisplayNode* n = LegacyClipDisplay::nodeOf(clip)) return n;
  }
  std::string name;
  SwfContent* holder = rt.splitTargetAndName(path, movie, &name);
  DisplayNode* parent = holder ? LegacyClipDisplay::nodeOf(holder) : nullptr;
  if (!parent || name.empty()) return nullptr;
  const bool exact = rt.caseSensitive();
  auto same = [&](const std::string& a) {
    if (exact) return a == name;
    // The sizes are compared first because std::equal reads as many characters of the second
    // string as the first one has. The casts matter too: tolower is undefined for negative char
    // values.
    return a.size() == name.size() && std::equal(a.begin(), a.end(), name.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (DisplayNode* c = parent->firstChild(); c; c = c->nextSibling()) {
    if (same(c->name())) return c;
  }
  return nullptr;
}

// Depth first with the node itself included, so the answer is the earliest field in child order,
// however deep.
DisplayNode* firstTextIn(DisplayNode* n) {
  if (!n) return nullptr;
  if (n->textField()) return n;
  for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
    if (DisplayNode* t = firstTextIn(c)) return t;
  }
  return nullptr;
}

// A sprite acts as a button while its object has a handler of a button
// event as a function.
bool actsAsButton(lg::LegacyRuntime& rt, lg::LegacyObject* o) {
  static const char* const kHandlers[] = {"onPress",    "onRelease",  "onReleaseOutside", "onRollOver",
                                          "onRollOut",  "onDragOver", "onDragOut"};
  for (const char* name : kHandlers) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    // A member that is missing or holds something other than a function does not count, and the
    // next name is tried.
    if (!rt.getMemberByCString(o, name, &v)) continue;
    if (lg::LegacyObject* f = rt.objectOfValue(v); f && f->isCallable()) return true;
  }
  return false;
}

// The field bound to the variable a path names, read as the variable
// table holds it; null when none shows it.
DisplayNode* fieldOfVariable(lg::LegacyRuntime& rt, SwfContent* movie, const std::string& path) {
  for (lg::LegacyTextVariableField* f : rt.textVariableFields(rt.canonicalPath(movie, path))) {
    auto* field = dynamic_cast<TextFieldCore*>(f);
    // A registered field counts only while its node is live and still holds this very field.
    if (field && field->node && !field->node->tornDown() && field->node->textField() == field) return field->node;
  }
  return nullptr;
}

// Answers whether the focus ended up where the script asked. Null or undefined clears it; any
// other value is turned into a path, which has to lead to something that can take the focus.
bool setFocus(lg::LegacyNativeCall* call, MainStage* stage) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc != 1) return false;
  const lg::LegacyValue target = lg::legacyHeld(call->args[0]);
  if (target == lg::kLegacyUndefined || target == lg::kLegacyNull) {
    stage->setFocusNode(nullptr);
    return true;
  }
  auto* movie = static_cast<SwfContent*>(call->callingMovie);
  // Relative paths start at the calling movie, or at the current root clip when the call has none.
  SwfContent* from = movie ? movie : rt.currentRootClip();
  const std::string path = rt.toText(target);
  DisplayNode* node = nodeOfPath(rt, from, path);
  if (node) {
    const int32_t version = versionOf(rt, clipAbove(node) ? clipAbove(node) : node->timeline());
    // Up to version 5 only text fields take the focus this way, so a path to a clip means the
    // first field inside it, and a clip without one fails.
    if (version <= 5 && !node->textField()) node = firstTextIn(node);
    if (!node) return false;
    const CharacterKind kind = kindOf(node);
    bool takes = node->textField() != nullptr;
    if (!takes && (kind == CharacterKind::Sprite || kind == CharacterKind::Button)) {
      // Buttons take the focus without further test; a sprite needs a timeline with a script
      // object to be asked.
      takes = kind == CharacterKind::Button;
      if (!takes && node->timeline()) {
        // A sprite takes it when it acts as a button or its "focusEnabled" member is true.
        lg::LegacyObject* o = rt.movieObject(node->timeline());
        lg::LegacyValue v = lg::kLegacyUndefined;
        takes = o && (actsAsButton(rt, o) || (rt.getMemberByCString(o, "focusEnabled", &v) && rt.toBoolean(v)));
      }
    }
    if (!takes) return false;
  } else {
    // No display object by that path: the field that shows the variable.
    node = fieldOfVariable(rt, from, path);
    if (!node) return false;
  }
  stage->setFocusNode(node);
  // Moving the focus runs handlers that may remove the node or send the focus elsewhere, so
  // success is read back from the stage and only then noted with the keys.
  if (stage->focus() != node) return false;
  stage->input().keys().noteScriptFocusChange();
  return true;
}

}  // namespace

void legacySelectionDispatcher(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint64_t index = call->index;
  // Arguments are converted before the stage and the focused field are looked up: converting an
  // object can run its toString or valueOf, and such script could move the focus and leave an
  // earlier field pointer out of date.
  if ((index == 3 || index == 4) && call->argc == 1) {
    const lg::LegacyValue v = lg::legacyHeld(call->args[0]);
    // Null and undefined stay as they are, because setFocus takes them as a request to clear; as
    // text they would be looked up as paths.
    if (v != lg::kLegacyUndefined && v != lg::kLegacyNull) rt.objectToStringInPlace(&call->args[0]);
  } else if (index == 5 && call->argc == 2) {
    rt.objectToNumberInPlace(&call->args[0]);
    rt.objectToNumberInPlace(&call->args[1]);
  }
  MainStage* stage = stageOf(rt);
  TextFieldCore* field = focusedText(stage);
  switch (index) {
    case 0:
    case 1:
    case 2: {
      // Without a focused text field, begin, end and caret all read -1.
      if (!field) {
        call->result = lg::legacyIntegerWord(-1);
        return;
      }
      // The end is the caret and may lie before the start. With start 7 and end 3, begin reads 3,
      // end reads 7 and the caret reads 3.
      const int64_t a = field->selectionStart, b = field->selectionEnd;
      call->result = rt.number(double(index == 0 ? std::min(a, b) : index == 1 ? std::max(a, b) : b));
      return;
    }
    case 3:
      call->result = stage ? focusPath(rt, stage) : lg::kLegacyNull;
      return;
    case 4:
      call->result = lg::legacyBooleanWord(stage && setFocus(call, stage));
      return;
    case 5:
      // A wrong argument count or no focused field makes this a no-op, and no result is set in
      // either case.
      if (call->argc == 2 && field) {
        field->setSelection(rt.toIntStrict(call->args[0]), rt.toIntStrict(call->args[1]),
                            TextFieldCore::CaretView::Scroll, false);
      }
      return;
    default:
      return;
  }
}

void ensureLegacySelectionNatives() {
  static std::once_flag once;
  // call_once keeps the registration single even when several stages are created, on whatever
  // threads.
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kLegacySelectionClassId, &legacySelectionDispatcher); });
}

}  // namespace qz::display
