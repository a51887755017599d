#pragma once
// The BitmapData operations as the script natives run them: argument
// checks with their numbered errors, conversions of rectangles and points,
// clipping, the pixel loops and the dirty rectangle reported afterwards.
// A null pointer argument is a null script argument; a core without pixels
// is an invalid (disposed) bitmap.

#include <array>
#include <cstdint>
#include <vector>

#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapErrors.h"
#include "render/driver/Geometry.h"

namespace qz::bitmap {

/// A Rectangle argument.
struct ScriptRect {
  double x = 0, y = 0, width = 0, height = 0;
};
/// A Point argument.
struct ScriptPoint {
  double x = 0, y = 0;
};

/// Edges x, x + width, y, y + height clamped to +-1073741823 and rounded to
/// nearest, ties to even (NaN counts as 0).
SRECT rectangleToSRECT(const ScriptRect& r);
/// Truncated towards zero (NaN counts as 0, huge values saturate).
SPOINT truncatePoint(const ScriptPoint& p);

/// A ByteArray argument: its bytes, position and endian.
struct PixelBytes {
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
  bool littleEndian = false;
};

/// BitmapDataChannel codes.
enum Channel : uint32_t { kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8 };

/// The script's bitmap size and construction errors: 2015 when the core
/// has no pixels.
BitmapStatus checkValid(const BitmapDataCore* core);

// Pixel access.
BitmapStatus copyPixelsToByteArray(BitmapDataCore* core, const ScriptRect* rect, PixelBytes* data);
BitmapStatus setPixels(BitmapDataCore* core, const ScriptRect* rect, PixelBytes* input);
BitmapStatus getVector(BitmapDataCore* core, const ScriptRect* rect, std::vector<uint32_t>& out);
BitmapStatus setVector(BitmapDataCore* core, const ScriptRect* rect, const std::vector<uint32_t>* input);

// Source operations.
BitmapStatus copyPixels(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                        const ScriptPoint* destPoint, BitmapDataCore* alphaBitmap = nullptr,
                        const ScriptPoint* alphaPoint = nullptr, bool mergeAlpha = false);
BitmapStatus copyChannel(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                         const ScriptPoint* destPoint, uint32_t sourceChannel, uint32_t destChannel);
BitmapStatus merge(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                   const ScriptPoint* destPoint, uint32_t redMultiplier, uint32_t greenMultiplier,
                   uint32_t blueMultiplier, uint32_t alphaMultiplier);
/// Each array: its first 256 elements already converted with ToInt32
/// (missing ones count 0); null keeps the channel.
BitmapStatus paletteMap(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                        const ScriptPoint* destPoint, const std::vector<int32_t>* red,
                        const std::vector<int32_t>* green, const std::vector<int32_t>* blue,
                        const std::vector<int32_t>* alpha);
/// `operation` is one of "<", ">", "==", "!=", "<=", ">="; `count` gets the
/// number of pixels that passed.
BitmapStatus threshold(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                       const ScriptPoint* destPoint, const char* operation, uint32_t thresholdValue,
                       uint32_t colour, uint32_t mask, bool copySource, uint32_t* count);

// Region operations.
/// A ColorTransform's values as the natives convert them (8.8 multipliers,
/// integer offsets, 16 bits each).
ColorTransformRecord colorTransformFromScript(double redMultiplier, double greenMultiplier, double blueMultiplier,
                                              double alphaMultiplier, double redOffset, double greenOffset,
                                              double blueOffset, double alphaOffset);
BitmapStatus colorTransform(BitmapDataCore* core, const ScriptRect* rect, const ColorTransformRecord* transform);
BitmapStatus fillRect(BitmapDataCore* core, const ScriptRect* rect, uint32_t colour);

/// What a flood fill did: the most pending runs it held at once.
struct FloodFillStats {
  size_t peakSegments = 0;
};
BitmapStatus floodFill(BitmapDataCore* core, int32_t x, int32_t y, uint32_t colour,
                       FloodFillStats* stats = nullptr);
BitmapStatus scroll(BitmapDataCore* core, int32_t x, int32_t y);

// Queries.
/// `code`: 0 equal, -2 the other has no pixels, -3 widths differ, -4
/// heights differ, 1 different (then `difference` holds the new bitmap).
BitmapStatus compare(BitmapDataCore* core, BitmapDataCore* other, int32_t* code, CoreRef* difference);

/// hitTest's second object, as the native found it.
struct HitTestTarget {
  enum class Kind { Point, Rectangle, Bitmap, Other } kind = Kind::Other;
  ScriptPoint point;
  ScriptRect rect;
  BitmapDataCore* bitmap = nullptr;
};
BitmapStatus hitTest(BitmapDataCore* core, const ScriptPoint* firstPoint, uint32_t firstAlphaThreshold,
                     const HitTestTarget& second, const ScriptPoint* secondBitmapDataPoint,
                     uint32_t secondAlphaThreshold, bool* hit);

/// `found` false when the surface cannot be read (the script gets null).
BitmapStatus getColorBoundsRect(BitmapDataCore* core, uint32_t mask, uint32_t colour, bool findColor, SRECT* out,
                                bool* found);
/// Counts red, green, blue and alpha into 256 entries each.
BitmapStatus histogram(BitmapDataCore* core, const ScriptRect* rect,
                       std::array<std::array<double, 256>, 4>& out);

/// Clips a source rectangle placed at `dest` against both bitmaps; false
/// when nothing is left. S and D have the same size.
bool clipCopyRects(const SRECT& sourceRect, SPOINT dest, int32_t sourceWidth, int32_t sourceHeight,
                   int32_t destWidth, int32_t destHeight, SRECT* s, SRECT* d);

}  // namespace qz::bitmap
