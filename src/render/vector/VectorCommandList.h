#pragma once
// The drawing a script makes through the drawing API, kept as a packed list
// of commands in the order they were issued, with the bounds of what they
// draw kept up to date on every append. Nothing is rasterised here; the
// list is replayed into edges, exported or read back later.
//
// Commands are whole 32-bit words: byte 0 the kind, byte 1 the length in
// words, then the operands at fixed byte offsets (little-endian;
// coordinates in twips of the node's own space). Path and triangle data
// live in a side store the commands index into.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/driver/Geometry.h"
#include "render/raster/GradientRamp.h"

namespace qz {

namespace bitmap {
class BitmapDataCore;
}
namespace gl {
class GlDisplayListRenderer;
class MeshCacheEntry;
class BitmapPaint;
class Paint;
class StrokeStyle;
}  // namespace gl
struct BitmapSource;
class GpuPathSink;
class GpuShapeList;

enum VectorCommandKind : uint8_t {
  kCmdSolidFill = 0,
  kCmdGradientFill = 1,
  kCmdMoveTo = 2,
  kCmdLineTo = 3,
  kCmdCurveTo = 4,
  kCmdCubicCurveTo = 5,
  kCmdLineStyle = 6,
  kCmdEndFill = 7,
  kCmdBitmapFill = 8,
  kCmdShaderFill = 9,  ///< Reserved: nothing appends it.
  kCmdDrawPath = 10,
  kCmdDrawTriangles = 11,
  kCmdReserved = 12,
};

/// Length in 32-bit words of each kind.
int32_t vectorCommandWords(uint8_t kind);

/// The node that owns a list, as the list needs it.
class VectorListOwner {
 public:
  virtual ~VectorListOwner() = default;
  /// The drawing changed: invalidate the node, drop its render data and
  /// make a layer re-render.
  virtual void drawingChanged() = 0;
  /// The node's movie's version (51 without one).
  virtual int32_t swfVersion() const { return 51; }
};

/// A bitmap fill's use of its bitmap data, owned by the command.
class VectorBitmapUse {
 public:
  virtual ~VectorBitmapUse() = default;
  /// A new use of the same bitmap for `node`.
  virtual std::unique_ptr<VectorBitmapUse> copyFor(VectorListOwner* node) const = 0;
  /// The pixels to paint, alive while the node's render data is (null: none).
  virtual const BitmapSource* pixels() const { return nullptr; }
  /// Whether the pixels have alpha (the fill is then translucent).
  virtual bool hasAlpha() const { return true; }
  /// The bitmap data whose pixels these are (a GPU renderer samples its
  /// texture); null when the pixels are not a bitmap data's.
  virtual bitmap::BitmapDataCore* core() const { return nullptr; }
};

/// Side store of path and triangle data.
struct PathDataStore {
  std::vector<int32_t> ints;   ///< Path commands and triangle indices.
  std::vector<float> coords;   ///< Twips.
  std::vector<float> uvt;      ///< Unscaled.
  PathDataStore();
  void clear();
};

/// A cubic cut into quadratic pieces of equal parameter length: the first
/// piece fixes the depth (at most 5, so 32 pieces).
struct FlattenedCubic {
  FloatPoint controls[32];
  FloatPoint ends[32];
  int32_t count = 0;
  int32_t depth = -1;  ///< Accepted depth; -1 until the first piece.
  FloatMatrix measure;  ///< The error is measured through this matrix.
};
/// Appends the pieces of cubic p[0..3] to `out`; `tolerance` in measured units.
void flattenCubic(const FloatPoint p[4], int32_t depth, float tolerance, FlattenedCubic& out);
/// De Casteljau at t = 1/2.
void splitCubicHalf(const FloatPoint p[4], FloatPoint first[4], FloatPoint second[4]);

class VectorCommandList {
 public:
  explicit VectorCommandList(VectorListOwner* node);
  ~VectorCommandList();
  VectorCommandList(const VectorCommandList&) = delete;
  VectorCommandList& operator=(const VectorCommandList&) = delete;

  // The drawing calls; arguments arrive converted by the API natives
  // (twips, whole points, alpha in percent).
  void beginFill(VectorListOwner* node, int32_t colour, bool noFill, float alphaPercent);
  /// Appends nothing with more than 16 stops or a ratio above 255. Alphas
  /// are clamped to 0..100 in the caller's array.
  void beginGradientFill(VectorListOwner* node, bool linear, uint32_t stopCount, const uint32_t* ratios,
                         float* alphaPercents, const uint32_t* colours, const FixedMatrix& matrix, uint8_t noFill,
                         int32_t flags, uint8_t lineFill);
  void beginBitmapFill(VectorListOwner* node, std::unique_ptr<VectorBitmapUse> use, const FixedMatrix& matrix,
                       uint8_t clamp, uint8_t smooth, uint8_t lineFill);
  void lineStyle(VectorListOwner* node, int32_t thicknessPoints, uint32_t colour, bool noLine, uint16_t flags,
                 int32_t miterLimit, float alphaPercent);
  void endFill(VectorListOwner* node);
  void moveTo(VectorListOwner* node, int32_t x, int32_t y, uint8_t marker = 0);
  void lineTo(VectorListOwner* node, int32_t x, int32_t y, uint8_t penFollows = 1);
  void curveTo(VectorListOwner* node, int32_t cx, int32_t cy, int32_t ax, int32_t ay);
  void cubicCurveTo(VectorListOwner* node, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t ax,
                    int32_t ay);
  /// Coordinates in pixels; winding 1 even-odd, 2 non-zero.
  void drawPath(VectorListOwner* node, const int32_t* commands, uint32_t commandCount, const double* data,
                uint32_t dataCount, int32_t winding);
  void drawTriangles(VectorListOwner* node, const double* vertices, uint32_t vertexCount, const int32_t* indices,
                     uint32_t indexCount, const double* uvt, uint32_t uvtCount, int32_t culling);
  void clear(VectorListOwner* node);

  // The GPU's shapes of the drawing (built in GpuPathExport.cpp).
  /// Replays the commands into `sink`, part by part; the shapes made, or
  /// null when nothing could be drawn. `version`: the node's movie's (cubics
  /// of paths count from 13 on). Triangle commands are left to the caller.
  std::unique_ptr<GpuShapeList> exportToGpuSink(GpuPathSink& sink, int32_t version = 51) const;
  /// The export through `renderer`'s shape builder.
  std::unique_ptr<GpuShapeList> buildGpuShape(gl::GlDisplayListRenderer& renderer, int32_t version = 51) const;
  /// The kept shape for `renderer`'s mesh cache, else one built now, kept
  /// in a free slot (or in place of the first) and entered in the cache.
  /// Null when nothing could be built.
  GpuShapeList* gpuShapeFor(gl::GlDisplayListRenderer& renderer, int32_t version = 51);
  /// Destroys the kept shapes (their cache entries with them).
  void releaseGpuCache();
  /// The cache's release callback: forgets `shapes` (`data` is the list).
  static void gpuShapeReleased(void* data, gl::MeshCacheEntry* shapes);
  /// A fill command's paint (null for a kind the GPU has none for). A
  /// bitmap paint's bitmap data goes to `sampled` (null for any other).
  static std::unique_ptr<gl::Paint> makeGpuFill(const uint8_t* fill, bitmap::BitmapDataCore** sampled = nullptr);
  /// For one textured triangle drawn as a path: a perspective copy of the
  /// command's bitmap fill whose texture matrix maps the triangle's
  /// vertices (twips) onto their texture triples (u t, v t, t). Null for a
  /// triangle without area.
  static std::unique_ptr<gl::BitmapPaint> makeTriangleGpuBitmapFill(const gl::BitmapPaint& fill,
                                                                   const FloatPoint triangle[3],
                                                                   const double triples[9]);
  /// A line style command's geometry, painted by the line fill command
  /// (may be null: then by the line's own colour).
  static std::unique_ptr<gl::StrokeStyle> makeGpuLineStyle(const uint8_t* line, const uint8_t* lineFill,
                                                           bitmap::BitmapDataCore** sampled = nullptr);
  /// Replays one DrawPath command: `fillIndex` 0 when no fill is current,
  /// `lineIndex` 0 without a line; `last` (rounded twips) follows the pen.
  void exportPathToGpuSink(GpuPathSink& sink, const uint8_t* command, int32_t fillIndex, bool evenOdd,
                           int32_t lineIndex, SPOINT& last, int32_t version = 51) const;

  /// A new list for `node` with the same commands (bounds recomputed).
  static std::unique_ptr<VectorCommandList> copy(const VectorCommandList& source, VectorListOwner* node);

  /// The one primitive: appends a command of `kind` with operands placed
  /// as its layout says (pointers as integers), and updates bounds and pen.
  void append(VectorListOwner* node, uint8_t kind, const int64_t ops[6]);

  // Reading.
  uint32_t commandCount() const { return commandCount_; }
  /// The first command, then each next one (null after the last).
  const uint8_t* first() const { return commandCount_ ? buffer_.get() : nullptr; }
  const uint8_t* next(const uint8_t* command) const;
  const PathDataStore* pathData() const { return pathData_.get(); }
  int64_t capacityWords() const { return capacityWords_; }
  const uint8_t* bufferStart() const { return buffer_.get(); }

  // Operand readers.
  static int32_t readInt(const uint8_t* c, int offset);
  static int16_t readShort(const uint8_t* c, int offset);
  static uint16_t readUShort(const uint8_t* c, int offset);
  static const void* readPointer(const uint8_t* c, int offset);

  SRECT strokeBounds = emptyRect();
  SRECT edgeBounds = emptyRect();
  SPOINT pen;
  int32_t lineWidth = 0;
  int32_t miterLimit = 0;
  int32_t largestMiterLimit = 0;
  uint8_t notifyOnAppend = 1;
  uint8_t strokeBoundsApproximate = 0;
  uint8_t hasNonScalingStroke = 0;
  uint8_t hasScalingStroke = 0;
  /// Shapes the GPU renderer built from the commands; owned, released on
  /// every append and on clear.
  uint8_t hasGpuCache = 0;
  GpuShapeList* gpuShape = nullptr;
  GpuShapeList* gpuShapeAlt = nullptr;

 private:
  void freeOwned();
  int32_t strokeOutset() const;
  void addBox(const SRECT& box, int32_t grow, bool edges);

  std::unique_ptr<uint8_t[]> buffer_;
  int64_t capacityWords_ = 0;
  int64_t lastOffset_ = -1;  ///< Byte offset of the last command; -1 none.
  uint32_t commandCount_ = 0;
  std::unique_ptr<PathDataStore> pathData_;
};

}  // namespace qz
