#pragma once
// Stand-in for the platform's bitmap drawing context: a stack of graphics
// states (transform, clip, colours, line width, text matrix and position,
// font and size) over premultiplied 0xAARRGGBB pixels. User space has its
// y axis up from the bottom row, as the platform's bitmap contexts have it.
// Rectangles, strokes and glyph outlines are scan-converted with FreeType's
// anti-aliasing rasteriser; glyphs are not hinted.

#include <cstddef>
#include <cstdint>

namespace qz {

struct CGFont;
struct CTFont;
struct CGContext;
using CGContextRef = CGContext*;

struct CGAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
struct CGPoint {
  double x = 0, y = 0;
};
struct CGRect {
  double x = 0, y = 0, width = 0, height = 0;
};

enum CGTextDrawingMode : int32_t { kCGTextFill = 0, kCGTextInvisible = 3 };

/// A context over `pixels` (rows top down, `stride` in pixels); null for a
/// size that cannot be drawn into. The pixels stay the caller's.
CGContextRef CGBitmapContextCreateOverPixels(uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
void CGContextRelease(CGContextRef context);

void CGContextSaveGState(CGContextRef context);
/// Restores the last saved state; without one it does nothing.
void CGContextRestoreGState(CGContextRef context);
/// States saved and not yet restored.
size_t CGContextGetGStateDepth(CGContextRef context);

void CGContextTranslateCTM(CGContextRef context, double tx, double ty);
/// The current transform becomes `transform` followed by the old one.
void CGContextConcatCTM(CGContextRef context, const CGAffineTransform& transform);
CGAffineTransform CGContextGetCTM(CGContextRef context);
/// Narrows the clip to the device bounds of `rect` (user space), edges at whole pixels.
void CGContextClipToRect(CGContextRef context, const CGRect& rect);
/// The clip in device pixels, rows top down: x0, y0 inclusive, x1, y1 exclusive.
void CGContextGetClipPixels(CGContextRef context, int32_t out[4]);

/// Colours are straight (not premultiplied) components 0..1.
void CGContextSetRGBFillColor(CGContextRef context, double r, double g, double b, double a);
void CGContextSetRGBStrokeColor(CGContextRef context, double r, double g, double b, double a);
void CGContextSetLineWidth(CGContextRef context, double width);
void CGContextFillRect(CGContextRef context, const CGRect& rect);
/// Strokes segments between points 0-1, 2-3, ... with butt ends.
void CGContextStrokeLineSegments(CGContextRef context, const CGPoint* points, size_t count);

void CGContextSetTextDrawingMode(CGContextRef context, CGTextDrawingMode mode);
void CGContextSetTextMatrix(CGContextRef context, const CGAffineTransform& matrix);
void CGContextSetTextPosition(CGContextRef context, double x, double y);
void CGContextSetCharacterSpacing(CGContextRef context, double spacing);
/// The font glyphs are shown with (the context keeps its own handle; the caller may release `font`).
void CGContextSetFont(CGContextRef context, CGFont* font);
void CGContextSetFontSize(CGContextRef context, double size);
/// Glyphs of the current font at `positions` in text space (y up), in the fill colour.
void CGContextShowGlyphsAtPositions(CGContextRef context, const uint16_t* glyphs, const CGPoint* positions,
                                    size_t count);
/// `text` shaped in `font` and drawn from the text position, in `argb`
/// (straight alpha) or, for null, in the fill colour; characters `font` has
/// no glyph for are drawn with the device's font for them. Returns the line's advance.
double CTLineDrawInContext(CGContextRef context, CTFont* font, const char16_t* text, size_t count,
                           const uint32_t* argb);
/// Nothing is buffered: drawing reaches the pixels at once.
void CGContextFlush(CGContextRef context);

}  // namespace qz
