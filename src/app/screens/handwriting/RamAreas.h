#pragma once
// The bodies the stroke-area managers of the handwriting board and of the fraction boards share, written once over
// the manager's handle: the two classes are separate and differ only in the board they belong to. `board(self)`
// gives that board (its resetPartial and resetBoard).
//
// An area record is an Array [strokes, left, top, right, bottom, sprite]: the strokes an Array of Vector.<Number>
// (x, y, x, y, ...), the box the union of the strokes' boxes widened by 12, the sprite a place of the highlight
// pool or 999.
//
// Included by the two managers' body files only.

#include <cmath>

#include "app/AppSettings.h"
#include "app/Main.h"
#include "app/screens/handwriting/HandwritingSupport.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app::handwriting {

inline constexpr uint32_t kNoArea = 9999;
inline constexpr uint32_t kNoSprite = 999;
inline constexpr double kPadding = 12;
inline constexpr uint32_t kPoolSize = 8;

template <class R>
ScriptValue self_(AotBody& cx, R self) {
  return cx.box(static_cast<ScriptObject*>(self.raw()));
}

template <class R>
ScriptValue areas(AotBody& cx, R self) {
  return cx.box(static_cast<ScriptObject*>(self.mAreas()));
}

inline double edge(AotBody& cx, ScriptValue area, uint32_t k) { return cx.toNumber(cx.at(area, k)); }

inline uint32_t spriteOf(AotBody& cx, ScriptValue area) { return uint32_t(cx.toNumber(cx.at(area, 5))); }

template <class R>
void appendPoint(AotBody& cx, R self, double x, double y) {
  DoubleVectorObject* points = numberVector(cx, cx.box(self.mCurVector()));
  points->setLength(points->getLength() + 2);
  points->put(points->getLength() - 2, x);
  points->put(points->getLength() - 1, y);
}

template <class R>
void newCurVector(AotBody& cx, R self) {
  self.mCurVector(newNumberVector(cx));
}

// 1. Construction: the current box and the absolute extent NaN, no areas, an empty pool of 8, no points.
template <class R>
void buildManager(AotBody& cx, R self) {
  double nan = std::nan("");
  self.mCurrentTopLeftX(nan);
  self.mCurrentTopLeftY(nan);
  self.mCurrentBottomRightX(nan);
  self.mCurrentBottomRightY(nan);
  self.mAbsoluteMinX(nan);
  self.mAbsoluteMaxX(nan);
  self.mAreas(array(cx, cx.newArray()));
  self.mSpritesPool(valueObject(newVectorOf(cx, cx.lex("pryle.display::Sprite"_name), kPoolSize, false)));
  newCurVector(cx, self);
  cx.constructSuper(self);
  cx.set(self_(cx, self), "mouseEnabled"_name, false);
}

// 2. The first area whose box holds the point, edges included.
template <class R>
uint32_t getCurrentArea(AotBody& cx, R self, double x, double y) {
  ScriptValue list = areas(cx, self);
  uint32_t count = self.mAreas()->getLength();
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue area = cx.at(list, i);
    if (edge(cx, area, 1) <= x && x <= edge(cx, area, 3) && edge(cx, area, 2) <= y && y <= edge(cx, area, 4)) {
      return i;
    }
  }
  return kNoArea;
}

template <class R>
void unionWithArea(AotBody& cx, R self, ScriptValue area) {
  if (edge(cx, area, 1) < self.mCurrentTopLeftX()) self.mCurrentTopLeftX(edge(cx, area, 1));
  if (edge(cx, area, 2) < self.mCurrentTopLeftY()) self.mCurrentTopLeftY(edge(cx, area, 2));
  if (edge(cx, area, 3) > self.mCurrentBottomRightX()) self.mCurrentBottomRightX(edge(cx, area, 3));
  if (edge(cx, area, 4) > self.mCurrentBottomRightY()) self.mCurrentBottomRightY(edge(cx, area, 4));
}

template <class R>
void recordHitArea(AotBody& cx, R self, ScriptValue area) {
  self.mHitAreaMinY(edge(cx, area, 2));
  self.mHitAreaMaxY(edge(cx, area, 4));
  self.mHitAreaMinX(edge(cx, area, 1));
  self.mHitAreaMaxX(edge(cx, area, 3));
}

// The highlight of pool place `place`, taken off this container when it is there.
template <class R>
void removeHighlight(AotBody& cx, R self, uint32_t place) {
  ScriptValue sprite = cx.at(cx.box(self.mSpritesPool()), place);
  if (isObjectValue(sprite) && cx.get(sprite, "parent"_name) == self_(cx, self)) {
    cx.call(self_(cx, self), "removeChild"_name, sprite);
  }
}

// 3. Touch-down. The stroke starts from no points: a stroke that painting cut off before its end (the board's
//    disablePainting) left its points, and perhaps the area its first move opened, which holds no stroke; both
//    go here instead of becoming the start of this stroke and an empty area sent to the recogniser.
template <class R>
void startNewVector(AotBody& cx, R self, double x, double y) {
  bool cutOff = numberVector(cx, cx.box(self.mCurVector()))->getLength() > 0;
  if (cutOff && self.mCurrentArea() < self.mAreas()->getLength()) {
    ScriptValue list = areas(cx, self);
    if (array(cx, cx.at(cx.at(list, self.mCurrentArea()), 0))->getLength() == 0) {
      cx.call(list, "splice"_name, self.mCurrentArea(), 1);
    }
  }
  newCurVector(cx, self);
  appendPoint(cx, self, x, y);
  self.mCurrentArea(getCurrentArea(cx, self, x, y));
  self.mCurrentTopLeftX(x - kPadding);
  self.mCurrentTopLeftY(y - kPadding);
  self.mCurrentBottomRightX(x + kPadding);
  self.mCurrentBottomRightY(y + kPadding);
  if (self.mCurrentArea() == kNoArea) {
    self.mHitVectorMinX(x);
    self.mHitVectorMaxX(x);
    self.mHitVectorMinY(y);
    self.mHitVectorMaxY(y);
    self.mCheckForSingleAreaDeletion(true);
  } else {
    unionWithArea(cx, self, cx.at(areas(cx, self), self.mCurrentArea()));
    self.mCheckForSingleAreaDeletion(false);
  }
  self.mAreaHitCounter(0);
}

// 4. One accepted move point.
template <class R>
void updateVector(AotBody& cx, R self, double x, double y) {
  uint32_t l = self.mCurrentArea();
  appendPoint(cx, self, x, y);
  uint32_t m = getCurrentArea(cx, self, x, y);
  if (x - kPadding < self.mCurrentTopLeftX()) self.mCurrentTopLeftX(x - kPadding);
  if (y - kPadding < self.mCurrentTopLeftY()) self.mCurrentTopLeftY(y - kPadding);
  if (x + kPadding > self.mCurrentBottomRightX()) self.mCurrentBottomRightX(x + kPadding);
  if (y + kPadding > self.mCurrentBottomRightY()) self.mCurrentBottomRightY(y + kPadding);
  if (self.mCheckForSingleAreaDeletion()) {
    if (x < self.mHitVectorMinX()) self.mHitVectorMinX(x);
    if (x > self.mHitVectorMaxX()) self.mHitVectorMaxX(x);
    if (y < self.mHitVectorMinY()) self.mHitVectorMinY(y);
    if (y > self.mHitVectorMaxY()) self.mHitVectorMaxY(y);
  }
  ScriptValue list = areas(cx, self);
  if (l == kNoArea && m == kNoArea) {
    // A stroke from empty space into empty space opens its area at once, with the box so far.
    ScriptValue area = cx.newArray();
    cx.call(area, "push"_name, cx.newArray(), self.mCurrentTopLeftX(), self.mCurrentTopLeftY(),
            self.mCurrentBottomRightX(), self.mCurrentBottomRightY(), kNoSprite);
    cx.call(list, "push"_name, area);
    self.mCurrentArea(self.mAreas()->getLength() - 1);
  } else if (l == kNoArea) {
    ScriptValue area = cx.at(list, m);
    self.mCurrentArea(m);
    unionWithArea(cx, self, area);
    if (self.mCheckForSingleAreaDeletion()) {
      self.mAreaHitCounter(self.mAreaHitCounter() + 1);
      self.mAreaToDelete(m);
      if (self.mAreaHitCounter() < 2) {
        recordHitArea(cx, self, area);
      } else {
        self.mCheckForSingleAreaDeletion(false);
      }
    }
  } else if (m != kNoArea && m != l) {
    // The stroke links its area with another: both become the one of the smaller index.
    ScriptValue other = cx.at(list, m);
    unionWithArea(cx, self, other);
    self.mAreaHitCounter(self.mAreaHitCounter() + 1);
    if (self.mCheckForSingleAreaDeletion()) {
      self.mAreaToDelete(m);
      if (self.mAreaHitCounter() < 2) {
        recordHitArea(cx, self, other);
      } else {
        self.mCheckForSingleAreaDeletion(false);
      }
    }
    for (uint32_t k : {m, l}) {
      ScriptValue area = cx.at(list, k);
      if (spriteOf(cx, area) != kNoSprite) {
        removeHighlight(cx, self, spriteOf(cx, area));
        cx.setAt(area, 5, kNoSprite);
      }
    }
    uint32_t lo = l < m ? l : m, hi = l < m ? m : l;
    ScriptValue loStrokes = cx.at(cx.at(list, lo), 0), hiStrokes = cx.at(cx.at(list, hi), 0);
    uint32_t count = array(cx, hiStrokes)->getLength();
    for (uint32_t i = 0; i < count; ++i) cx.call(loStrokes, "push"_name, cx.at(hiStrokes, i));
    cx.call(list, "splice"_name, hi, 1);
    self.mCurrentArea(lo);
  }
}

inline ScriptValue rectangle(AotBody& cx, double x, double y, double width, double height) {
  return cx.construct(cx.lex("pryle.geom::Rectangle"_name), x, y, width, height);
}

// The board's reset button goes and a shown wrong answer is cleared: the board is empty again.
template <class R>
void boardEmptied(AotBody& cx, R self) {
  ScriptValue view = cx.box(static_cast<ScriptObject*>(self.mGameView()));
  cx.call(view, "deactivateBoardResetButton"_name);
  cx.call(cx.get(view, "mTaskRenderer"_name), "step10HideIncorrectAnswer"_name);
}

// A free place of the highlight pool, looked for from mSpritePoolIndex on. NOTE: handing out mSpritePoolIndex
// itself whether or not a live area still uses that sprite would take the highlight off that area and tie the
// two areas to one sprite (a later merge or crossing-out of either would remove the other's highlight); at most
// 8 areas hold a place when one is handed out, so a free one always exists.
template <class R>
uint32_t freePoolPlace(AotBody& cx, R self) {
  ScriptValue list = areas(cx, self);
  uint32_t count = self.mAreas()->getLength();
  bool used[kPoolSize] = {};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t place = spriteOf(cx, cx.at(list, i));
    if (place < kPoolSize) used[place] = true;
  }
  for (uint32_t k = 0; k < kPoolSize; ++k) {
    uint32_t place = (self.mSpritePoolIndex() + k) % kPoolSize;
    if (!used[place]) return place;
  }
  return self.mSpritePoolIndex();
}

// 5. The end of a stroke: discarded, clear-all, one digit crossed out, or saved. True when the area list is to be
//    sent to the recogniser.
template <class R, class BoardOf>
bool saveNewArea(AotBody& cx, R self, BoardOf board) {
  ScriptValue list = areas(cx, self);
  double left = self.mCurrentTopLeftX(), top = self.mCurrentTopLeftY();
  double right = self.mCurrentBottomRightX(), bottom = self.mCurrentBottomRightY();
  // 1. A tap.
  if (numberVector(cx, cx.box(self.mCurVector()))->getLength() < 3) {
    newCurVector(cx, self);
    return false;
  }
  // 2. A sweep past every area after touching one, or wider than the design width / 1.6.
  double gameWidth = as::AppSettingsClass::of(cx).mApp().GAME_WIDTH();
  if ((left < self.mAbsoluteMinX() && right > self.mAbsoluteMaxX() && self.mAreaHitCounter() > 0) ||
      right - left > gameWidth / 1.6) {
    boardEmptied(cx, self);
    board(self).resetBoard();
    return false;
  }
  // 3. A stroke from above to below one area, from its left third into its right third, touching no other.
  double third = (self.mHitAreaMaxX() - self.mHitAreaMinX()) / 3;
  if (self.mCheckForSingleAreaDeletion() && self.mAreaHitCounter() == 1 &&
      self.mHitVectorMinY() < self.mHitAreaMinY() && self.mHitVectorMaxY() > self.mHitAreaMaxY() &&
      self.mHitVectorMinX() < self.mHitAreaMinX() + third && self.mHitVectorMaxX() > self.mHitAreaMaxX() - third) {
    ScriptValue doomed = cx.at(list, self.mAreaToDelete());
    if (spriteOf(cx, doomed) != kNoSprite) removeHighlight(cx, self, spriteOf(cx, doomed));
    double minX = self.mHitVectorMinX(), maxX = self.mHitVectorMaxX();
    double minY = self.mHitVectorMinY(), maxY = self.mHitVectorMaxY();
    bool trimmed = false;
    auto erase = [&](double x, double y, double width, double height) {
      board(self).resetPartial(valueObject(rectangle(cx, x, y, width, height)));
    };
    uint32_t count = self.mAreas()->getLength();
    for (uint32_t i = 0; i < count; ++i) {
      if (i == self.mAreaToDelete()) continue;
      ScriptValue area = cx.at(list, i);
      double li = edge(cx, area, 1), ti = edge(cx, area, 2), ri = edge(cx, area, 3), bi = edge(cx, area, 4);
      bool overTop = minY < ti && ti < maxY, overBottom = minY < bi && bi < maxY;
      if (li < maxX && maxX < ri) {
        // The stroke ends over this neighbour: the main erase stops at its left edge, and what the stroke left
        // above or below it is cleared on its own.
        if (overTop || overBottom) {
          if (li < right) right = li;
          trimmed = true;
        }
        if (overTop) erase(right, minY - 7, maxX - right + 7, ti - minY + 7);
        if (overBottom) erase(right, bi, maxX - right + 7, maxY - bi + 7);
      } else if (li < minX && minX < ri) {
        if (overTop || overBottom) {
          if (ri > left) left = ri;
          trimmed = true;
        }
        if (overTop) erase(minX - 7, minY - 7, left - minX + 7, ti - minY + 7);
        if (overBottom) erase(minX - 7, bi, left - minX + 7, maxY - bi + 7);
      }
    }
    self.mCurrentTopLeftX(left);
    self.mCurrentBottomRightX(right);
    erase(left, top, right - left, bottom - top);
    if (trimmed) cx.callValue(cx.lex("trace"_name), "SPECIAL CLEAR"_str);
    cx.call(list, "splice"_name, self.mAreaToDelete(), 1);
    newCurVector(cx, self);
    if (self.mAreas()->getLength() > 0) return true;
    boardEmptied(cx, self);
    return false;
  }
  // 4. Save into the stroke's area. A stroke without an area (possible only from points a cut stroke left
  //    behind) is dropped like a tap rather than stored nowhere.
  if (self.mCurrentArea() >= self.mAreas()->getLength()) {
    newCurVector(cx, self);
    return false;
  }
  ScriptValue area = cx.at(list, self.mCurrentArea());
  cx.setAt(area, 1, left);
  cx.setAt(area, 2, top);
  cx.setAt(area, 3, right);
  cx.setAt(area, 4, bottom);
  cx.call(cx.at(area, 0), "push"_name, cx.box(self.mCurVector()));
  if (self.mAreas()->getLength() > kPoolSize) {
    // No highlight while more than 8 areas exist.
    cx.call(self_(cx, self), "removeChildren"_name);
  } else {
    ScriptValue pool = cx.box(self.mSpritesPool());
    ScriptValue sprite;
    if (spriteOf(cx, area) == kNoSprite) {
      uint32_t place = freePoolPlace(cx, self);
      sprite = cx.at(pool, place);
      if (!isObjectValue(sprite)) {
        sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
        cx.set(sprite, "mouseEnabled"_name, false);
        cx.set(sprite, "alpha"_name, 0.1);
        cx.setAt(pool, place, sprite);
      }
      cx.setAt(area, 5, place);
      self.mSpritePoolIndex((place + 1) % kPoolSize);
    } else {
      sprite = cx.at(pool, spriteOf(cx, area));
    }
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    cx.call(self_(cx, self), "addChild"_name, sprite);
    ScriptValue graphics = cx.get(sprite, "graphics"_name);
    cx.call(graphics, "clear"_name);
    cx.call(graphics, "lineStyle"_name, settings.DESIGN_RAM_BORDER_THICKNESS(), settings.DESIGN_RAM_PAINT_COLOR(), 1,
            false, "normal"_str, kNullObjectValue, kNullObjectValue, 3);
    cx.call(graphics, "beginFill"_name, settings.DESIGN_RAM_PAINT_COLOR(), 1);
    cx.call(graphics, "drawRoundRect"_name, left, top, right - left, bottom - top, 12, 12);
    if (self.mAreas()->getLength() == 1) {
      self.mAbsoluteMinX(left);
      self.mAbsoluteMaxX(right);
    } else {
      if (left < self.mAbsoluteMinX()) self.mAbsoluteMinX(left);
      if (right > self.mAbsoluteMaxX()) self.mAbsoluteMaxX(right);
    }
  }
  newCurVector(cx, self);
  cx.call(list, "sort"_name, cx.get(self_(cx, self), "areaSort"_name));
  return true;
}

// 6. Left to right by the box's left edge.
inline int32_t areaSort(AotBody& cx, ScriptValue a, ScriptValue b) {
  double la = edge(cx, a, 1), lb = edge(cx, b, 1);
  if (la < lb) return -1;
  if (lb < la) return 1;
  return 0;
}

// 7. Empty: no areas, no highlights, no points; the pool and the absolute extent stay.
template <class R>
void reset(AotBody& cx, R self) {
  self.mAreas(array(cx, cx.newArray()));
  cx.call(self_(cx, self), "removeChildren"_name);
  newCurVector(cx, self);
}

}  // namespace qz::abc_app::handwriting
