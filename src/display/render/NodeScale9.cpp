#include "display/render/NodeScale9.h"

#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/render/NodeGeometry.h"
#include "display/render/HitTest.h"
#include "display/swf/ButtonRecords.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "render/vector/Scale9Mapping.h"

namespace qz {

namespace {

bool isShapeKind(const DisplayNode* node) {
  return node->kind() == int32_t(CharacterKind::Shape) || node->kind() == int32_t(CharacterKind::MorphShape);
}

bool hasOwnGrid(const DisplayNode* node) { return !isEmptyRect(node->instance().scale9Grid); }

bool isTextKind(const DisplayNode* node) {
  const int32_t k = node->kind();
  return k == int32_t(CharacterKind::StaticText) || k == int32_t(CharacterKind::EditText) ||
         k == int32_t(CharacterKind::TextLine);
}

// The matrix that places `node`: its own, identity for the top of a draw.
FixedMatrix placing(const DisplayNode* node, const DisplayNode* top) {
  if (node != top) return node->matrix();
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, node->matrix().mode);
  return identity;
}

// `toDevice` without the node's own matrix in front: its parent's matrix to device.
bool parentToDevice(const DisplayNode* node, const FixedMatrix& toDevice, FixedMatrix& out, const DisplayNode* top) {
  const FixedMatrix own = placing(node, top);
  FixedMatrix inverse;
  if (!FixedMatrix::invert(own, inverse, own.mode)) return false;
  out = concatMatrices(inverse, toDevice);
  return true;
}

bool buildFor(const DisplayNode* node, const FixedMatrix& toDevice, Scale9Mapping& storage, const DisplayNode* top) {
  FixedMatrix outer;
  if (!parentToDevice(node, toDevice, outer, top)) return false;
  return storage.build(node->instance().scale9Grid, scale9ContentBounds(node), placing(node, top), outer);
}

}  // namespace

bool hasScale9Grid(const DisplayNode* node) {
  if (!node) return false;
  if (hasOwnGrid(node)) return true;
  return isShapeKind(node) && node->parent() && hasOwnGrid(node->parent());
}

namespace {

bool isSpriteKind(const DisplayNode* node) {
  return node->kind() == int32_t(CharacterKind::Sprite) || node->kind() == 97;
}

// A sprite whose script object is a Sprite in button mode.
bool actsAsButton(const DisplayNode* node) {
  if (!node->timeline() || !isSpriteKind(node) || !node->scriptObject()) return false;
  return (NodeScriptHooks::current().mouseFlags(const_cast<DisplayNode*>(node)) & mouseflag::kButtonMode) != 0;
}

// A record's character drawn by itself, without strokes (text and
// containers count for nothing).
SRECT ownBoundsOf(const CharacterRecord* c) {
  if (isContainerKind(c->kind) || c->kind == CharacterKind::StaticText || c->kind == CharacterKind::EditText)
    return emptyRect();
  return c->edgeBounds;
}

// A button measures what its states show, each state's own content in its
// own coordinates: a script button its up, over and down state objects, a
// timeline button the characters of its hit-test records.
SRECT buttonContentBounds(const DisplayNode* node) {
  SRECT out = emptyRect();
  if (node->scriptObject()) {
    DisplayNode* states[3];
    NodeScriptHooks::current().buttonStateNodes(const_cast<DisplayNode*>(node), states);
    for (const DisplayNode* s : states)
      if (s && !isTextKind(s)) mergeRect(out, contentBounds(s, false));
    return out;
  }
  const CharacterRecord* button = node->character();
  SwfContent* movie = button ? button->movie : nullptr;
  if (!movie) return out;
  std::vector<ButtonRecordEntry> records;
  readButtonRecords(button, records);
  for (const ButtonRecordEntry& r : records) {
    if (!(r.flags & ButtonRecordEntry::kHitTest)) continue;
    if (const CharacterRecord* c = movie->findCharacter(r.characterId); c && c != button) mergeRect(out, ownBoundsOf(c));
  }
  return out;
}

}  // namespace

SRECT scale9ContentBounds(const DisplayNode* node) {
  if (node->kind() == int32_t(CharacterKind::Button)) return buttonContentBounds(node);
  // A sprite acting as a button measures its whole subtree, strokes
  // included, in its own coordinates.
  if (actsAsButton(node)) {
    FixedMatrix identity;
    FixedMatrix::setIdentity(identity, node->matrix().mode);
    return boundsWalk(node, identity, false);
  }
  SRECT out = isTextKind(node) ? emptyRect() : contentBounds(node, false);
  for (const DisplayNode* c = node->firstChild(); c; c = c->nextSibling()) {
    if (isTextKind(c)) continue;
    SRECT own = contentBounds(c, false);
    if (isEmptyRect(own)) continue;
    const SwfContent* t = c->timeline();
    const SwfContent* movie = t ? t->movie() : nullptr;
    if (!t || (movie && movie->swfVersion() >= 12)) {
      SRECT mapped;
      FixedMatrix::transformRect(c->matrix(), own, mapped);
      own = mapped;
    }
    mergeRect(out, own);
  }
  return out;
}

const Scale9Mapping* scale9ForNode(const DisplayNode* node, const FixedMatrix& toDevice, Scale9Mapping& storage,
                                   const DisplayNode* top) {
  if (!node) return nullptr;
  if (hasOwnGrid(node) && buildFor(node, toDevice, storage, top)) return &storage;
  // A shape inherits its parent's grid, itself placed by the shape's matrix.
  const DisplayNode* parent = node->parent();
  if (node == top || !isShapeKind(node) || !parent || !hasOwnGrid(parent)) return nullptr;
  FixedMatrix parentDevice;
  if (!parentToDevice(node, toDevice, parentDevice, top)) return nullptr;
  Scale9Mapping owner;
  if (!buildFor(parent, parentDevice, owner, top)) return nullptr;
  storage = owner.forChild(node->matrix());
  return &storage;
}

}  // namespace qz
