#pragma once
// ShapeParser turns SHAPEWITHSTYLE and SHAPE bodies into fill styles, line
// styles and edges in device coordinates, one record at a time, for the
// edge builders and the render submission. It allocates only the fill
// styles it reads: the style arrays grow with the styles actually present,
// never with a count the data claims.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/swf/SwfReader.h"
#include "display/swf/SwfRecords.h"
#include "render/raster/FillStyle.h"

namespace qz {

class SwfContent;
struct CharacterRecord;

/// A point in device units.
struct DevicePoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const DevicePoint&, const DevicePoint&) = default;
};

/// One edge: a quadratic curve (a straight edge has its control point at the midpoint).
struct ShapeEdge {
  DevicePoint start;
  DevicePoint control;
  DevicePoint anchor;
  uint8_t straight = 0;
};

/// One entry of the line-style array.
struct LineEntry {
  FillStyle* fill = nullptr;
  uint16_t width = 0;          ///< Device units.
  uint16_t miterLimit = 0x300;  ///< 8.8.
  uint16_t flags = 0;          ///< LINESTYLE2 flags word.
};

class Scale9Mapping;

class ShapeParser {
 public:
  /// readRecord results besides style-change flags.
  static constexpr int kEdge = 0;
  static constexpr int kEnd = 128;
  // Style-change flags.
  static constexpr int kNewStyles = 0x10;
  static constexpr int kLineStyle = 0x08;
  static constexpr int kFillStyle1 = 0x04;
  static constexpr int kFillStyle0 = 0x02;
  static constexpr int kMoveTo = 0x01;

  /// A parser over `length` bytes of `body` from `position`, mapping shape
  /// twips through `matrix`. A bad start aborts `movie`'s content.
  ShapeParser(SwfContent* movie, const uint8_t* body, int32_t position, int32_t length, const FixedMatrix& matrix);

  // Options the consumer sets for the tag before reading.
  bool withAlpha = false;       ///< RGBA colours (DefineShape3, DefineShape4, morph shapes).
  bool lineStyle2 = false;      ///< LINESTYLE2 records (DefineShape4).
  bool lenientIndices = false;  ///< Out-of-range style indices become 0 without error.
  bool forceSmoothing = false;  ///< Clears the no-smoothing bit of bitmap fills.
  bool windingRule = false;     ///< Non-zero winding requested.
  ColorTransformRecord colorTransform;  ///< Applied to every colour read (flags 0: none).
  int32_t renderScale = 4;      ///< The stage's integer render scale.
  int32_t ratio = 0;            ///< Morph shapes: 0 (start) to 0x10000 (end).
  int32_t swfVersion = 10;      ///< Of the movie: morph matrices interpolate in float from 8 on.
  /// Points go through `mapping` (a scaling grid) instead of the matrix,
  /// and line widths through its length matrix. Set before reading.
  void setScale9(const Scale9Mapping* mapping);

  /// Reads FILLSTYLEARRAY, LINESTYLEARRAY and the index widths. 0 when a
  /// style read failed, else 1.
  int readStyles();
  /// The morph styles interpolated at `ratio`, then the start edges' index
  /// widths. Every style must start before `limit` (the end edges' offset).
  int readMorphStyles(int32_t limit);
  /// Reads the index widths of a glyph SHAPE.
  void readGlyphHeader();
  /// One SHAPERECORD: kEdge (and `edge`), kEnd, or the style-change flags.
  int readRecord(ShapeEdge* edge);

  SwfReader& reader() { return reader_; }
  int32_t fillCount() const { return int32_t(fills_.size()) - 1; }
  int32_t lineCount() const { return int32_t(lines_.size()) - 1; }
  /// fills[index] (slot 0 null) and lines[index] of the current arrays.
  FillStyle* fill(int32_t index) const;
  const LineEntry* line(int32_t index) const;
  int32_t fill0Index() const { return fill0Index_; }
  int32_t fill1Index() const { return fill1Index_; }
  int32_t lineIndex() const { return lineIndex_; }
  int32_t styleBase() const { return styleBase_; }
  uint32_t numFillBits() const { return numFillBits_; }
  uint32_t numLineBits() const { return numLineBits_; }
  /// Every fill style read so far (the owned list).
  size_t ownedFillCount() const { return ownFills_.size(); }

 private:
  bool readFillStyle(FillStyle* fill);
  bool readMorphFillStyle(FillStyle* fill);
  void readColorInto(FillStyle* fill, bool alpha);
  /// A solid colour through the colour transform, premultiplied.
  void setSolid(FillStyle* fill, uint32_t argb);
  void applyTransformToGradient(FillStyle* fill);
  /// Reads a style count: a byte, or 0xFF and a 16-bit count of at least `floor`.
  uint32_t readCount(uint32_t floor);
  uint16_t scaleWidth(uint32_t width) const;
  DevicePoint toDevice(int32_t x, int32_t y) const;
  FillStyle* newFill();

  SwfReader reader_;
  SwfContent* movie_;
  FixedMatrix matrix_;
  FixedMatrix widths_;  ///< Line widths go through this: the matrix, or the grid's length matrix.
  const Scale9Mapping* scale9_ = nullptr;
  std::vector<std::unique_ptr<FillStyle>> ownFills_;  ///< Every style read; freed with the parser.
  std::vector<FillStyle*> fills_{nullptr};            ///< Slot 0 null.
  std::vector<LineEntry> lines_{LineEntry{}};         ///< Slot 0 empty.
  int32_t styleBase_ = 0;
  uint32_t numFillBits_ = 0;
  uint32_t numLineBits_ = 0;
  int32_t lineIndex_ = 0;
  int32_t fill0Index_ = 0;
  int32_t fill1Index_ = 0;
  int32_t currentX_ = 0;  ///< Pen position in shape twips.
  int32_t currentY_ = 0;
  DevicePoint lastPoint_;
};

}  // namespace qz
