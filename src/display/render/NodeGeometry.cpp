/*
 * Answers where display nodes lie by walking the tree: up through parents to concatenate matrices
 * and colour transforms, down through children to merge content rectangles. Bounds start from a
 * character's record, a live text field or vector commands, are mapped through the matrix gathered
 * on the way down, and end as one rectangle. Both public walks share one loop and differ only in
 * whether a drawn scroll rectangle stands for its subtree. No result is kept between calls, so
 * each query costs a walk.
 */
#include "display/render/NodeGeometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/render/HitTest.h"
#include "display/render/MorphInterpolation.h"
#include "display/render/Node3D.h"
#include "render/vector/VectorCommandList.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

bool isDescendantOf(const DisplayNode* node, const DisplayNode* other) {
  return other && node && other->isSelfOrAncestorOf(node);
}

FixedMatrix concatMatrices(const FixedMatrix& a, const FixedMatrix& b) {
  // Working on copies keeps the const arguments unchanged, and the result never shares storage
  // with an input.
  FixedMatrix x = a, y = b, out;
  FixedMatrix::concat(x, y, out);
  return out;
}

FixedMatrix parentMatrix(const DisplayNode* node) {
  FixedMatrix m;
  // The order matters: with a parent scaling by 2 and moving by 100 under a grandparent moving by
  // 50, x = 10 becomes 120, then 170.
  for (const DisplayNode* p = node ? node->parent() : nullptr; p; p = p->parent()) m = concatMatrices(m, p->matrix());
  return m;
}

FixedMatrix concatenatedMatrix(const DisplayNode* node) {
  return node ? concatMatrices(node->matrix(), parentMatrix(node)) : FixedMatrix{};
}

ColorTransformRecord concatenatedColorTransform(const DisplayNode* node) {
  ColorTransformRecord out;
  // Outermost first: each level's own transform goes inside what is above it.
  std::vector<const DisplayNode*> chain;
  for (const DisplayNode* p = node; p; p = p->parent()) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ColorTransformRecord::concat(out, (*it)->instance().colorTransform);
  return out;
}

void mergeRect(SRECT& r, const SRECT& other) {
  // An empty rectangle describes no place, so its coordinates must not reach the min and max
  // below.
  if (isEmptyRect(other)) return;
  if (isEmptyRect(r)) {
    r = other;
    return;
  }
  r.xmin = std::min(r.xmin, other.xmin);
  r.xmax = std::max(r.xmax, other.xmax);
  r.ymin = std::min(r.ymin, other.ymin);
  r.ymax = std::max(r.ymax, other.ymax);
}

bool rectContains(const SRECT& r, SPOINT p) {
  // Both edges count as inside, so a point at exactly xmax or ymax is contained.
  return !isEmptyRect(r) && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

bool isContainerKind(CharacterKind kind) {
  switch (kind) {
    case CharacterKind::Sprite:
    case CharacterKind::Button:
    case CharacterKind::RootTimeline:
    case CharacterKind::LoadedMovieRoot:
    case CharacterKind::Alias:
    case CharacterKind::Font:
    case CharacterKind::Sound:
    case CharacterKind::BinaryData:
      return true;
    // A kind not listed above is taken to have content of its own, and characterBounds then reads
    // its record.
    default:
      return false;
  }
}

namespace {

SRECT characterBounds(const DisplayNode* node, bool includeStrokes) {
  const CharacterRecord* c = node->character();
  if (!c || isContainerKind(c->kind)) return emptyRect();
  // A text field's bounds are its own (auto-size and script change them).
  if (c->kind == CharacterKind::EditText)
    if (const TextFieldCore* field = node->textField()) return field->bounds;
  const SwfContent* t = node->timeline();
  const SwfContent* movie = t ? t->movie() : nullptr;
  // SWF 6 content yields its full bounds even when strokes are not asked for; SWF 9 content, or a
  // node without a timeline, then yields its edge bounds.
  bool strokes = includeStrokes || (t && (!movie || movie->swfVersion() <= 7));
  // A morph shape lies where its ratio puts it.
  if (c->kind == CharacterKind::MorphShape) {
    int32_t r = node->instance().ratio;
    return strokes ? interpolateRect(c->bounds, c->definition.endBounds, r)
                   : interpolateRect(c->edgeBounds, c->definition.endEdgeBounds, r);
  }
  return strokes ? c->bounds : c->edgeBounds;
}

}  // namespace

SRECT contentBounds(const DisplayNode* node, bool includeStrokes) {
  SRECT r = characterBounds(node, includeStrokes);
  // Vector commands add to the character's bounds. Their strokes follow includeStrokes alone, as
  // the SWF version rule covers only the character.
  if (const VectorCommandList* g = node->graphicsIfAny()) {
    mergeRect(r, g->edgeBounds);
    if (includeStrokes) mergeRect(r, g->strokeBounds);
  }
  return r;
}

bool drawnScrollOf(const DisplayNode* node, DrawnScroll* out) {
  const NodeRenderObject* layer = node ? node->layer() : nullptr;
  return layer && layer->drawnScroll(out);
}

SRECT scrollBox(const DrawnScroll& s) {
  // A negative size extends the box to the other side of the origin: a width of -200 gives x from
  // -200 to 0.
  return SRECT{std::min(s.width, 0), std::max(s.width, 0), std::min(s.height, 0), std::max(s.height, 0)};
}

FixedMatrix planeMatrix(const DisplayNode* node) {
  const Transform3DState* s = transform3DOf(node);
  if (!s) return node->matrix();
  // Where the node's plane meets its parent's, seen straight on: x and y of
  // its 3D transform (its own 2D matrix is what it had before turning 3D).
  const float* e = s->local.m;
  FixedMatrix m;
  m.mode = MatrixMode::Float;
  // Rounds halves upward (10.5 to 11, -10.5 to -10) and clamps to 2^30 - 1 either way, so that a
  // huge translation still fits the int32_t cast.
  auto twips = [](double v) { return int32_t(std::clamp(std::floor(v + 0.5), -1073741823.0, 1073741823.0)); };
  FixedMatrix::set(m, twips(e[12]), twips(e[13]), e[0], e[1], e[4], e[5]);
  return m;
}

namespace {

SRECT walkBounds(const DisplayNode* node, const FixedMatrix& m, bool withoutStrokes, bool scrollBoxes) {
  // Script can nest nodes without limit: the walk keeps its own stack.
  struct Item {
    const DisplayNode* node;
    FixedMatrix m;
  };
  SRECT out = emptyRect();
  std::vector<Item> stack{{node, m}};
  while (!stack.empty()) {
    // Copied out before the pop, which destroys the element; the pushes below may also reallocate
    // the stack.
    Item it = stack.back();
    stack.pop_back();
    DrawnScroll scroll;
    if (scrollBoxes && drawnScrollOf(it.node, &scroll)) {
      // Nothing below the node shows outside its box.
      SRECT mapped;
      FixedMatrix::transformRect(it.m, scrollBox(scroll), mapped);
      mergeRect(out, mapped);
      continue;
    }
    SRECT own = contentBounds(it.node, !withoutStrokes);
    if (!isEmptyRect(own)) {
      SRECT mapped;
      FixedMatrix::transformRect(it.m, own, mapped);
      mergeRect(out, mapped);
    }
    // Each child's matrix goes in front of the one gathered so far: a child at x = 30 in a parent
    // at 100 lands at 130. Visiting order is irrelevant, since the rectangles are merged.
    for (const DisplayNode* c = it.node->firstChild(); c; c = c->nextSibling())
      stack.push_back({c, concatMatrices(planeMatrix(c), it.m)});
  }
  return out;
}

}  // namespace

SRECT boundsWalk(const DisplayNode* node, const FixedMatrix& m, bool withoutStrokes) {
  return walkBounds(node, m, withoutStrokes, false);
}

SRECT shownBoundsWalk(const DisplayNode* node, const FixedMatrix& m, bool withoutStrokes) {
  return walkBounds(node, m, withoutStrokes, true);
}

SRECT nodeBounds(const DisplayNode* node, bool inStageSpace, bool withoutStrokes) {
  if (!node) return emptyRect();
  // The start matrix must already include the node's own, because the walk adds only those of its
  // descendants.
  return shownBoundsWalk(node, inStageSpace ? drawnConcatenatedMatrix(node) : node->matrix(), withoutStrokes);
}

}  // namespace qz
