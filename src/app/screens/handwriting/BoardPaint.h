#pragma once
// The bodies the handwriting board and the fraction board share, written once over the board's handle: the two
// classes are separate (neither derives from the other) and differ only in their stroke-area manager and in the
// board's report of how far right a stroke has reached. `manager(self)` gives the board's manager; `onMove(x)` is
// called after each accepted move point has been handed to it.
//
// Included by the two boards' body files only.

#include <cmath>
#include <utility>

#include "app/AppSettings.h"
#include "app/screens/handwriting/HandwritingSupport.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app::handwriting {

template <class B>
ScriptValue boxed(AotBody& cx, B self) {
  return cx.box(static_cast<ScriptObject*>(self.raw()));
}

inline ScriptValue eventValue(AotBody& cx, ScriptObject* event) { return cx.box(event); }

// A layer's pixels: a new BitmapData shown by `bitmap`, which keeps its place among the board's children. A
// Bitmap's snapping and smoothing belong to what it shows, so they are set again.
inline BitmapDataObject* attachPixels(AotBody& cx, DisplayObject* bitmap, uint32_t width, uint32_t height,
                                      bool transparent, uint32_t colour, bool smoothing) {
  ScriptValue data = cx.construct(cx.lex("pryle.display::BitmapData"_name), width, height, transparent, colour);
  ScriptValue image = cx.box(static_cast<ScriptObject*>(bitmap));
  cx.set(image, "bitmapData"_name, data);
  cx.set(image, "pixelSnapping"_name, "auto"_str);
  cx.set(image, "smoothing"_name, smoothing);
  return static_cast<BitmapDataObject*>(valueObject(data));
}

inline void detachPixels(AotBody& cx, DisplayObject* bitmap) {
  cx.set(cx.box(static_cast<ScriptObject*>(bitmap)), "bitmapData"_name, kNullObjectValue);
}

// The paint layer's pixels, made when the board is first shown: a board that is never shown (the fraction boards
// of a build without fractions) would hold 5.9 MB of transparent pixels from the start.
template <class B>
void buildPaintPixels(AotBody& cx, B self) {
  if (self.mImgBoardBitmapData()) return;
  self.mImgBoardBitmapData(attachPixels(cx, self.mImgBoard(), 1480, 1000, true, self.mBoardResetColor(), false));
}

// A hidden board that is cleared shows nothing until it is shown again, fresh: its pixels go.
template <class B>
bool dropPixelsIfHidden(AotBody& cx, B self) {
  if (!self.mImgBoardBitmapData() || cx.get(boxed(cx, self), "visible"_name) == kTrueValue) return false;
  detachPixels(cx, self.mImgBoard());
  self.mImgBoardBitmapData(nullptr);
  return true;
}

// 1. Construction after the manager exists: reset colour and rectangle, the paint layer (its pixels now, or on
//    the first enablePainting when `lazyPixels`), the brushes and the keep-alive timer (not started).
template <class B>
void buildPaintLayer(AotBody& cx, B self, bool lazyPixels = false) {
  self.mBoardResetColor(0);
  ScriptValue rectangle = cx.lex("pryle.geom::Rectangle"_name);
  self.mBoardResetRectangle(valueObject(cx.construct(rectangle, 0, 0, 1480, 1000)));
  ScriptValue image = cx.construct(cx.lex("pryle.display::Bitmap"_name), kNullObjectValue, "auto"_str, false);
  self.mImgBoard(static_cast<DisplayObject*>(valueObject(image)));
  if (!lazyPixels) buildPaintPixels(cx, self);
  cx.set(image, "x"_name, 0);
  cx.set(image, "y"_name, 0);
  cx.call(boxed(cx, self), "addChild"_name, image);
  self.prepareBrush();
  ScriptValue timer = cx.construct(cx.lex("pryle.utils::Timer"_name), 500, 0);
  self.mKeepAliveTimer(static_cast<events::TimerObject*>(valueObject(timer)));
  cx.call(timer, "addEventListener"_name, "timer"_str, cx.get(boxed(cx, self), "onKeepAlive"_name), false, 0, false);
}

// The six listeners of painting, on the board and on the application's stage, added or removed.
enum class Listening { Add, Remove };

template <class B>
void listen(AotBody& cx, B self, Listening how) {
  ScriptValue board = boxed(cx, self);
  ScriptValue stage = cx.get(cx.box(static_cast<ScriptObject*>(self.mApp().raw())), "stage"_name);
  ScriptValue move = cx.get(board, "painOnMove"_name), down = cx.get(board, "startPaint"_name);
  ScriptValue stop = cx.get(board, "stopPaint"_name);
  const std::pair<ScriptValue, PoolString> pairs[] = {{board, "mouseMove"_str}, {board, "mouseDown"_str},
                                                      {board, "mouseUp"_str},   {board, "mouseOut"_str},
                                                      {stage, "mouseUp"_str},   {stage, "mouseOut"_str}};
  const ScriptValue listeners[] = {move, down, stop, stop, stop, stop};
  for (size_t i = 0; i < 6; ++i) {
    if (how == Listening::Add) {
      cx.call(pairs[i].first, "addEventListener"_name, pairs[i].second, listeners[i], false, 0, false);
    } else {
      cx.call(pairs[i].first, "removeEventListener"_name, pairs[i].second, listeners[i], false);
    }
  }
}

template <class B>
void enablePainting(AotBody& cx, B self) {
  listen(cx, self, Listening::Add);
}

template <class B>
void disablePainting(AotBody& cx, B self) {
  self.mPaintModeActive(false);
  listen(cx, self, Listening::Remove);
}

template <class B>
void resetPartial(AotBody& cx, B self, ScriptObject* rect) {
  if (!self.mImgBoardBitmapData()) return;  // nothing painted yet
  cx.call(cx.box(static_cast<ScriptObject*>(self.mImgBoardBitmapData())), "fillRect"_name, cx.box(rect),
          self.mBoardResetColor());
}

template <class B>
void activateKeepAlive(AotBody& cx, B self) {
  ScriptValue timer = cx.box(static_cast<ScriptObject*>(self.mKeepAliveTimer()));
  cx.call(timer, "reset"_name);
  cx.call(timer, "start"_name);
}

template <class B>
void deactivateKeepAlive(AotBody& cx, B self) {
  cx.call(cx.box(static_cast<ScriptObject*>(self.mKeepAliveTimer())), "stop"_name);
}

// 2. Seven brushes of 15 x 15 words: inside the disc of radius 7 a noisy alpha falling off with the squared
//    distance, outside it 0.
template <class B>
void prepareBrush(AotBody& cx, B self) {
  self.mBrushSize(2 * self.mBrushRadius() + 1);
  ScriptValue rectangle = cx.lex("pryle.geom::Rectangle"_name);
  self.mBoardRect(valueObject(cx.construct(rectangle, 0, 0, self.mBrushSize(), self.mBrushSize())));
  self.mBrushVectorLength(self.mBrushSize() * self.mBrushSize());
  ScriptValue brushes = newVectorOf(cx, cx.lex("__AS3__.vec::Vector$uint"_name), self.mNumOfBrushes(), true);
  self.mBrushes(valueObject(brushes));
  for (uint32_t i = 0; i < self.mNumOfBrushes(); ++i) {
    cx.setAt(brushes, i, cx.box(static_cast<ScriptObject*>(newUintVector(cx, self.mBrushVectorLength(), true))));
  }
  int32_t radius = int32_t(self.mBrushRadius()), size = int32_t(self.mBrushSize());
  double r2 = double(radius * radius);
  for (uint32_t i = 0; i < self.mNumOfBrushes(); ++i) {
    UIntVectorObject* brush = uintVector(cx, cx.at(brushes, i));
    for (int32_t j = 0; j < size; ++j) {
      for (int32_t k = 0; k < size; ++k) {
        double dx = j - radius, dy = k - radius;
        if (dx * dx + dy * dy <= r2) brush->put(uint32_t(j + k * size), self.getRandomColor(dx, dy, r2));
      }
    }
  }
}

// 3. Alpha r * -120 + 255 - d^2 * 255 / r2 (0 when not positive) over the paint colour.
inline uint32_t boardBrushColor(AotBody& cx, double dx, double dy, double r2) {
  double a = random(cx) * -120 + 255 - (dx * dx + dy * dy) * 255 / r2;
  uint32_t alpha = a > 0 ? uint32_t(a) : 0;
  return alpha * 0x1000000u | as::AppSettingsClass::of(cx).DESIGN_RAM_PAINT_COLOR();
}

// 4. One dab centred on (x, y), to the pixel; skipped whole unless its square lies inside the paint layer.
template <class B>
void directPaint(AotBody& cx, B self, double x, double y) {
  self.mCurrentBrush(uint32_t(random(cx) * self.mNumOfBrushes()));
  // NOTE: the square lies on whole pixels. The bitmap's rectangles round their edges to the nearest pixel, ties
  // to even, so a square at a half-pixel position read 14 or 16 columns and its dab was skipped as if it lay
  // outside: strokes lost dabs on scaled screens, whose touch points fall between pixels, and at half-pixel
  // interpolation steps.
  ScriptValue rect = cx.box(self.mBoardRect());
  cx.set(rect, "x"_name, std::floor(x - self.mBrushRadius()));
  cx.set(rect, "y"_name, std::floor(y - self.mBrushRadius()));
  ScriptValue data = cx.box(static_cast<ScriptObject*>(self.mImgBoardBitmapData()));
  ScriptValue pixels = cx.call(data, "getVector"_name, rect);
  self.mBoardVector(valueObject(pixels));
  UIntVectorObject* board = uintVector(cx, pixels);
  if (board->getLength() != self.mBrushVectorLength()) return;
  UIntVectorObject* brush = uintVector(cx, cx.at(cx.box(self.mBrushes()), self.mCurrentBrush()));
  stampBrush(brush, board, self.mBrushVectorLength());
  self.mVectorPointer(self.mBrushVectorLength());
  cx.call(data, "setVector"_name, rect, pixels);
}

// 8. The keep-alive square at its corner: brush 1 written over it without the comparison.
template <class B>
void directPaintKeepAlive(AotBody& cx, B self) {
  // A cleared hidden board has no pixels; it is fresh when shown again.
  if (!self.mImgBoardBitmapData()) return;
  ScriptValue rect = cx.box(self.mBoardRect());
  cx.set(rect, "x"_name, self.mKeepAliveX());
  cx.set(rect, "y"_name, self.mKeepAliveY());
  ScriptValue data = cx.box(static_cast<ScriptObject*>(self.mImgBoardBitmapData()));
  ScriptValue pixels = cx.call(data, "getVector"_name, rect);
  self.mBoardVector(valueObject(pixels));
  UIntVectorObject* board = uintVector(cx, pixels);
  if (board->getLength() != self.mBrushVectorLength()) return;
  UIntVectorObject* brush = uintVector(cx, cx.at(cx.box(self.mBrushes()), 1));
  for (uint32_t p = 0; p < self.mBrushVectorLength(); ++p) board->put(p, brush->at(p));
  cx.call(data, "setVector"_name, rect, pixels);
}

// 5. Touch-down: no dab here; the manager opens the stroke.
template <class B, class M>
void startPaint(AotBody& cx, B self, ScriptObject* event, M manager) {
  ScriptValue e = eventValue(cx, event);
  self.mPaintModeActive(true);
  self.mLastX(cx.toNumber(cx.get(e, "localX"_name)));
  self.mLastY(cx.toNumber(cx.get(e, "localY"_name)));
  self.deactivateKeepAlive();
  manager(self).startNewVector(self.mLastX(), self.mLastY());
}

// 6. A move: dabs every 5 px along the main axis (y when |dx| = |dy|), one at the event point, and the raw point
//    to the manager. True when the point was accepted.
template <class B, class M>
bool painOnMove(AotBody& cx, B self, ScriptObject* event, M manager, double* acceptedX) {
  if (!self.mPaintModeActive()) return false;
  ScriptValue e = eventValue(cx, event);
  double x = cx.toNumber(cx.get(e, "localX"_name)), y = cx.toNumber(cx.get(e, "localY"_name));
  if (x == self.mLastX() && y == self.mLastY()) return false;
  double dx = x - self.mLastX(), dy = y - self.mLastY();
  double adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx > 5 && adx > ady) {
    double stepX = dx >= 0 ? 5 : -5, stepY = dy / (adx / 5);
    while ((x - self.mLastX() < 0 ? self.mLastX() - x : x - self.mLastX()) > 5) {
      self.mLastX(self.mLastX() + stepX);
      self.mLastY(self.mLastY() + stepY);
      self.directPaint(self.mLastX(), self.mLastY());
    }
  } else if (ady > 5) {
    double stepX = dx / (ady / 5), stepY = dy >= 0 ? 5 : -5;
    while ((y - self.mLastY() < 0 ? self.mLastY() - y : y - self.mLastY()) > 5) {
      self.mLastX(self.mLastX() + stepX);
      self.mLastY(self.mLastY() + stepY);
      self.directPaint(self.mLastX(), self.mLastY());
    }
  }
  self.mLastX(x);
  self.mLastY(y);
  self.directPaint(x, y);
  manager(self).updateVector(x, y);
  *acceptedX = x;
  return true;
}

// 7. Touch-up or the pointer leaving: an accepted stroke sends the whole area list, unbounded; the keep-alive
//    timer runs again in every case.
template <class B, class M>
void stopPaint(AotBody& cx, B self, M manager) {
  if (!self.mPaintModeActive()) return;
  self.mPaintModeActive(false);
  if (manager(self).saveNewArea()) {
    ScriptValue channel = cx.get(cx.box(static_cast<ScriptObject*>(self.mGameView())), "mMainToWorker"_name);
    cx.call(channel, "send"_name, cx.box(static_cast<ScriptObject*>(manager(self).mAreas())), -1);
    // The exercise screen waits for the answer with a time-out; a stand-in without one is not told.
    ScriptValue screen = cx.box(static_cast<ScriptObject*>(self.mGameView()));
    if (cx.in("recognitionRequested"_name, screen)) cx.call(screen, "recognitionRequested"_name);
  }
  self.activateKeepAlive();
}

}  // namespace qz::abc_app::handwriting
