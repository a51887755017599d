#pragma once
// BitmapData.draw: another bitmap (its quad mapped by a matrix and painted
// by the CPU rasteriser as a bitmap fill) or a display subtree (its edges
// filed by the display list under the draw's matrix), with a colour
// transform, a blend mode, a clip, smoothing and the quality's
// supersampling factor.

#include <cstdint>
#include <memory>
#include <string>

#include "render/bitmap/BitmapOps.h"

namespace qz {
class RenderContext;
class SecurityContext;
class SecurityContextRegistry;
struct TransformState;
}  // namespace qz

namespace qz::bitmap {

/// A Matrix argument: pixels.
struct DrawMatrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

/// The supersampling factor of a quality string (null: `stageFactor`),
/// halved while the bitmap's larger side times it passes 32767; -1 for an
/// unknown string. `best` is set for "best".
int32_t drawFactor(const char* quality, int32_t stageFactor, int32_t width, int32_t height, bool* best);
/// The blend mode number of a string; -1 for an unknown one.
int32_t blendModeNumber(const char* name);

/// draw / drawWithQuality of a bitmap source. `dirty` (optional) gets the
/// rectangle reported dirty.
BitmapStatus drawBitmap(BitmapDataCore* dest, BitmapDataCore* source, const DrawMatrix* matrix,
                        const ColorTransformRecord* colorTransform, const char* blendMode, const ScriptRect* clipRect,
                        bool smoothing, const char* quality, SRECT* dirty = nullptr);

/// Who draws a display subtree (the player core's types, passed through):
/// the calling code's security context and its player's contexts; a refused
/// access check leaves its code (2: no access) and the unreadable content's
/// URL.
struct DrawReader {
  SecurityContext* context = nullptr;
  SecurityContextRegistry* registry = nullptr;
  int32_t code = 0;
  std::string url;
};

/// A display subtree as the draw sees it; the display list implements it
/// (render sits below display). The subtree is drawn as if it were a stage's
/// root: its own matrix and colour transform are left out.
class DrawableSubtree {
 public:
  virtual ~DrawableSubtree() = default;
  /// The subtree's bounds in its own twips; empty when it shows nothing.
  virtual SRECT ownBounds() = 0;
  /// Files the subtree's content into `context` under `state` (its twips to
  /// the context's sub-pixels, the draw's colour transform), children after
  /// their parent in list order; false when nothing was filed.
  virtual bool file(RenderContext& context, const TransformState& state) = 0;
  /// Set by the draw for the "best" quality: bitmaps in the subtree are
  /// smoothed whatever their own smoothing.
  bool smoothBitmaps = false;
  /// How many pixels beyond its bounds the subtree's filters can draw.
  virtual int32_t pixelSpread() { return 0; }
  /// After the paint: drops the render data built for the draw (frames
  /// build their own again).
  virtual void release() = 0;
  /// Whether the reader may read every content the subtree shows; false
  /// with the reader's code and URL filled.
  virtual bool readableBy(DrawReader& reader) {
    (void)reader;
    return true;
  }
  /// After file(): whether a fill filed reads pixels in [begin, end) (the
  /// destination's own: the draw then paints through a copy).
  virtual bool readsPixels(const void* begin, const void* end) {
    (void)begin, (void)end;
    return true;
  }
};

/// draw / drawWithQuality of a display subtree; the argument rules and the
/// blending are drawBitmap's. The factor without a quality is 4. With a
/// `reader`, content it may not read refuses the draw after the argument
/// checks: SandboxViolation with the reader's code and URL, or
/// NoSecurityContext for a reader without a context.
BitmapStatus drawSubtree(BitmapDataCore* dest, DrawableSubtree& source, const DrawMatrix* matrix,
                         const ColorTransformRecord* colorTransform, const char* blendMode, const ScriptRect* clipRect,
                         bool smoothing, const char* quality, SRECT* dirty = nullptr, DrawReader* reader = nullptr);

/// How the script side finds the subtree of a display object: installed by
/// the display classes. Null for objects that are not display objects.
using SubtreeResolver = std::unique_ptr<DrawableSubtree> (*)(void* scriptObject);
void setSubtreeResolver(SubtreeResolver resolver);
std::unique_ptr<DrawableSubtree> drawableSubtreeOf(void* scriptObject);

}  // namespace qz::bitmap
