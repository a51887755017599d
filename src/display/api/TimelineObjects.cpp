// Script objects for timeline nodes (TimelineObjects.h).
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include "display/api/TimelineObjects.h"

#include <string>
#include <unordered_set>

#include "apilib_classes.h"
#include "display/api/DisplayApi.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {

namespace {

// The movie whose dictionary and script domain the node belongs to.
SwfContent* movieOf(DisplayNode* node) {
  if (SwfContent* t = node->timeline()) return t->movie();
  CharacterRecord* c = node->character();
  return c ? c->movie : nullptr;
}

// The display class of a node kind without a bound class (-1: none here).
int32_t defaultClassOf(int32_t kind) {
  switch (static_cast<CharacterKind>(kind)) {
    case CharacterKind::Shape:
      return abc_apilib::kClass_Shape;
    case CharacterKind::Sprite:
    case CharacterKind::LoadedMovieRoot:
    case CharacterKind::RootTimeline:
      return abc_apilib::kClass_MovieClip;
    case CharacterKind::BitmapData:
      return abc_apilib::kClass_Bitmap;
    case CharacterKind::Button:
      return abc_apilib::kClass_SimpleButton;
    case CharacterKind::MorphShape:
      return abc_apilib::kClass_MorphShape;
    case CharacterKind::StaticText:
      return abc_apilib::kClass_StaticText;
    case CharacterKind::Video:
      return abc_apilib::kClass_Video;
    default:
      return -1;
  }
}

// Clears the pending node however the construction ends.
struct PendingNode {
  explicit PendingNode(DisplayNode* node) { DisplayObject::setPendingNode(node); }
  ~PendingNode() { DisplayObject::setPendingNode(nullptr); }
};

}  // namespace

MainStage* mainStageOf(Player* player, const DisplayNode* stageNode) {
  if (!player || !stageNode) return nullptr;
  for (PlayerStageHooks* hooks : player->stages()) {
    auto* stage = dynamic_cast<MainStage*>(hooks);
    if (stage && stage->stageNode() == stageNode) return stage;
  }
  return nullptr;
}

ScriptObject* constructTimelineObject(DisplayNode* node) {
  // A node taken down while it waited in the queue gets nothing.
  if (!node || node->tornDown() || node->hasScriptObject()) return nullptr;
  SwfContent* movie = movieOf(node);
  PlayerVmCore* core = movie ? movie->playerVmCore() : nullptr;
  auto* top = core ? static_cast<PlayerToplevel*>(core->toplevelForMovie(movie)) : nullptr;
  if (!top || !top->apiClasses()) return nullptr;
  bool root = node->isTimelineRoot();
  ScriptCharacter* character = root ? movie->rootCharacter() : node->character();
  ClassClosure* cls = character ? top->classForCharacter(character) : nullptr;
  if (!cls) {
    int32_t index = defaultClassOf(node->kind());
    // A loaded movie of the older script layer shows as an AVM1Movie.
    if (node->kind() == int32_t(CharacterKind::LoadedMovieRoot) && root && !movie->usesActionScript3()) {
      index = abc_apilib::kClass_AVM1Movie;
    }
    if (index < 0) return nullptr;
    cls = top->apiClasses()->get(static_cast<uint32_t>(index));
  }
  if (!cls) return nullptr;
  // The root's stage is a Stage before the root's constructor runs.
  DisplayNode* parent = node->parent();
  if (root && parent && !parent->parent() && !parent->hasScriptObject()) newStageObject(top, parent);
  ScriptValue argv[1] = {objectToValue(cls)};
  ScriptValue made;
  {
    PendingNode pending(node);
    made = cls->construct(0, argv);
  }
  return isObjectValue(made) && !isNullValue(made) ? valueObject(made) : nullptr;
}

void constructChildren(DisplayObject* container) {
  DisplayNode* n = container->node();
  // Each constructor may change the list: the walk starts over after each.
  std::unordered_set<const DisplayNode*> tried;
  while (n) {
    DisplayNode* next = nullptr;
    for (DisplayNode* k = n->firstChild(); k && !next; k = k->nextSibling()) {
      if (!k->hasScriptObject() && !tried.count(k)) next = k;
    }
    if (!next) break;
    tried.insert(next);
    bool named = !next->hasFlag(nodeflag::kGeneratedName) && !next->name().empty();
    std::string name = next->name();
    ScriptObject* made = constructTimelineObject(next);
    if (!made || !named) continue;
    VmCore* core = container->core();
    String* key = core->internUtf8Text(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int32_t>(name.size()));
    container->toplevel()->setPublicProperty(objectToValue(container), key, objectToValue(made));
  }
  container->flags |= DisplayObject::kChildrenConstructed;
}

}  // namespace qz

#endif
