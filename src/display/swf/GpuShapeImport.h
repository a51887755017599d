#pragma once
// The GPU renderer's reading of shape definitions: a shape, morph shape or
// glyph first drawn on the GPU is read again from its definition's bytes,
// its fill and line styles becoming paints and stroke styles and its records
// pen calls on a shape builder (static shapes, glyphs) or a morph recorder.
// Every failure (an unknown fill type, truncated records) answers null and
// keeps nothing: the caller falls back to what it had.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/swf/SwfReader.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeRenderList.h"

namespace qz {

class SwfContent;

/// Where and how a definition is read.
struct ShapeParseContext {
  SwfReader reader;              ///< At the body after the id and the bounds.
  SwfContent* movie = nullptr;   ///< Resolves bitmap ids; may be null (bitmaps then paint red).
  bool withAlpha = false;        ///< RGBA colours: DefineShape3 and later, morph shapes.
  bool forceSmoothing = false;   ///< Bitmap fills smooth whatever their type says.
  bool nonZeroWinding = false;   ///< The shape asks for the non-zero rule.
  int32_t swfVersion = 10;       ///< Effective version of the content (morph bitmap matrices).
};

/// Working state of one import. Paints and stroke styles are owned here
/// until a mesh or morph source takes them.
struct ShapeImport {
  uint8_t fillFlag = 1;  ///< Even-odd flag of every fill change.
  std::vector<std::unique_ptr<gl::Paint>> fills;
  std::vector<std::unique_ptr<gl::StrokeStyle>> lines;
};

/// A DefineShape body (tag 2, 22, 32 or 83). `isLineStyle2` for tag 83;
/// `wideCoordinates` when the bounds leave -32767..32767 twips.
std::unique_ptr<gl::ShapeRenderList> importShapeToGpu(ShapeImport& import, gl::ShapeBuilder* builder,
                                                      ShapeParseContext& context, bool isLineStyle2,
                                                      bool wideCoordinates);
/// A font's glyph SHAPE: one part, one fill, non-zero winding, no paint.
std::unique_ptr<gl::ShapeMesh> importGlyphShape(ShapeImport& import, gl::ShapeBuilder* builder,
                                                ShapeParseContext& context);
/// A DefineMorphShape body (tag 46, or 84 with `isLineStyle2`).
std::unique_ptr<gl::MorphShapeRenderList> importMorphShapeToGpu(ShapeImport& import, gl::MorphShapeRecorder* recorder,
                                                                ShapeParseContext& context, bool isLineStyle2,
                                                                bool wideCoordinates);

}  // namespace qz
