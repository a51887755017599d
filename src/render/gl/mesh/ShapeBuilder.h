#pragma once
// The path sink through which vector shapes reach the GPU. Callers speak in
// SWF fashion (a fill on each side of an edge, an optional line style, pen
// moves, lines and quadratic curves, all in integer twips); the builder turns
// that into a ShapeMesh's monotone edges, per-style edge lists and the
// stroke joins and cap flags, and triangulates the fills when it finishes.
//
// Morph shapes cannot be tessellated once: their geometry depends on the
// ratio. The MorphShapeRecorder records both end states as a command stream
// into a MorphShapeSource, which replays it through the builder whenever it
// is drawn at a new ratio.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/driver/Geometry.h"

namespace qz::gl {

class ShapeMesh;
struct FillRecord;
struct StrokeRecord;
class Paint;
class StrokeStyle;
class GlDisplayListRenderer;
struct NineSliceRecord;

/// Builds one mesh per begin/finish cycle; options persist across cycles.
class ShapeBuilder {
 public:
  ShapeBuilder() = default;
  ShapeBuilder(const ShapeBuilder&) = delete;
  ShapeBuilder& operator=(const ShapeBuilder&) = delete;
  virtual ~ShapeBuilder();

  /// Starts a new mesh with style slots for fillCount + 1 fills and
  /// lineCount + 1 lines (slot 0: none). An unfinished mesh is dropped.
  virtual void begin(uint32_t fillCount, uint32_t lineCount);
  /// Ends the open subpath, triangulates the fills and hands the mesh over
  /// (null when begin was not called).
  virtual std::unique_ptr<ShapeMesh> finish();
  /// Style changes end the subpath. Index 0 selects no record; the rule of
  /// an index's first request wins.
  virtual void setFill0(int32_t index, bool evenOdd);
  virtual void setFill1(int32_t index, bool evenOdd);
  virtual void setLine(int32_t index);
  virtual void moveTo(int32_t x, int32_t y);
  virtual void lineTo(int32_t x, int32_t y);
  virtual void curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
  /// Coordinates reach beyond 16 bits: curve splitting uses 64-bit sums.
  virtual void setWideCoordinates(bool flag) { wideCoordinates = flag; }
  /// Every non-zero fill index means fill 1 and line styles are ignored
  /// (glyphs and masks).
  void setSingleFill(bool flag) { singleFill = flag; }
  /// In single-fill mode, overrides the even-odd flag callers pass.
  void setSingleFillRule(bool override, bool evenOdd) {
    singleFillRuleOverride = override;
    singleFillEvenOdd = evenOdd;
  }
  /// New meshes draw from client-side arrays (morph meshes, rebuilt often).
  void setClientArrays(bool flag) { clientArrays = flag; }

  /// The mesh under construction (null outside a cycle).
  ShapeMesh* mesh() const { return mesh_.get(); }

  int32_t fill0Index = 0, fill1Index = 0, lineIndex = 0;
  bool singleFill = false, singleFillRuleOverride = false, singleFillEvenOdd = true;
  bool clientArrays = false, wideCoordinates = false;

 private:
  struct Point {
    int32_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  void selectFill(int32_t& index, FillRecord*& record, int32_t requested, bool evenOdd);
  void endSubpath();
  void flushPendingEdge();
  /// The segment about to start has (nx, ny) as its first point after the pen.
  void startSegment(Point next);

  std::unique_ptr<ShapeMesh> mesh_;  ///< Owned until finish.
  FillRecord* fill0Record_ = nullptr;  ///< In mesh_.
  FillRecord* fill1Record_ = nullptr;
  StrokeRecord* lineRecord_ = nullptr;
  Point pen_, pendingStart_, pendingPoint_, subpathStart_, firstSegmentEnd_;
  bool pendingIsLine_ = false, noPending_ = true;
  uint16_t nextEdgeFlags_ = 8;
};

class MorphShapeSource;

/// Records both states of a morph shape as a command stream.
class MorphShapeRecorder {
 public:
  explicit MorphShapeRecorder(ShapeBuilder* builder) : builder_(builder) {}
  MorphShapeRecorder(const MorphShapeRecorder&) = delete;
  MorphShapeRecorder& operator=(const MorphShapeRecorder&) = delete;
  virtual ~MorphShapeRecorder();

  virtual void setWideCoordinates(bool flag);
  virtual void begin(uint32_t fillCount, uint32_t lineCount);
  virtual std::unique_ptr<MorphShapeSource> finish();
  virtual void setFill0(int32_t index);
  virtual void setFill1(int32_t index);
  virtual void setLine(int32_t index);
  virtual void moveTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey);
  virtual void lineTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey);
  virtual void curveTo(int32_t scx, int32_t scy, int32_t sax, int32_t say, int32_t ecx, int32_t ecy, int32_t eax,
                       int32_t eay);

 private:
  std::unique_ptr<MorphShapeSource> source_;  ///< Owned until finish.
  ShapeBuilder* builder_;                      ///< Not owned.
};

/// A recorded morph shape: the commands, its styles (owned) and the mesh of
/// the last ratio it was drawn at.
class MorphShapeSource {
 public:
  /// Command codes of the stream.
  enum Command : uint8_t {
    kMove = 0,
    kLine = 1,
    kCurve = 2,
    kFill0Short = 3,
    kFill1Short = 4,
    kLineShort = 5,
    kFill0Long = 6,
    kFill1Long = 7,
    kLineLong = 8,
  };
  explicit MorphShapeSource(ShapeBuilder* builder) : builder_(builder) {}
  MorphShapeSource(const MorphShapeSource&) = delete;
  MorphShapeSource& operator=(const MorphShapeSource&) = delete;
  virtual ~MorphShapeSource();

  /// Rebuilds the mesh when `ratio` (0 to 1) differs from the last, then
  /// draws it; false when there is nothing drawable.
  virtual bool draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice,
                    float ratio);
  /// The mesh for `ratio`, rebuilt when the ratio changed (null: empty recording).
  ShapeMesh* meshFor(float ratio);
  /// Slot counts, the empty slot 0 included.
  virtual uint32_t fillSlotCount() const { return uint32_t(paints.size()); }
  virtual uint32_t lineSlotCount() const { return uint32_t(strokes.size()); }
  /// Takes ownership; an index outside the slots disposes of it.
  virtual void setFillPaint(uint32_t index, Paint* paint);
  virtual void setStrokeStyle(uint32_t index, StrokeStyle* style);
  virtual size_t memorySize() const;

  std::vector<int32_t> coordinates;
  std::vector<uint8_t> commands;
  std::vector<Paint*> paints;          ///< By fill style; owned.
  std::vector<StrokeStyle*> strokes;   ///< By line style; owned.
  float lastRatio = 0;
  uint32_t rebuilds = 0;  ///< Meshes built (tests read it).

 private:
  friend class MorphShapeRecorder;
  void appendStyle(uint8_t shortCode, uint8_t longCode, int32_t index);
  void dropMesh();
  void replay(float ratio);

  std::unique_ptr<ShapeMesh> mesh_;  ///< Of lastRatio; its style slots borrow paints/strokes.
  ShapeBuilder* builder_;            ///< Not owned.
};

}  // namespace qz::gl
