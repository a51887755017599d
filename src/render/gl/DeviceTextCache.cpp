/*
 * Draws device-font runs as textured quads. drawText measures the run, chooses the region to
 * render and searches entries_ by font and text; a miss evicts old runs, renders into the scratch
 * surface and uploads the coverage. Hit and miss both end in drawEntry, which clips the quad and
 * applies the colour. The order of entries_ is the order of last use, and totalArea_ must change
 * with every entry added or removed, since eviction relies on it.
 */
#include "render/gl/DeviceTextCache.h"

#include <algorithm>

#include "render/gl/internal/RendererTextureHost.h"

namespace qz::gl {

namespace {
constexpr int32_t kAlphaBytes = 14;
// drawText draws nothing for a run at this x.
constexpr int32_t kUnknownX = 0x7ffffff;

// Rectangles that don't meet give an inverted result: 0..10 and 20..30 give xmin 20, xmax 10. Test
// with isEmpty before taking a width or height.
SRECT intersect(const SRECT& a, const SRECT& b) {
  return {std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
}
bool isEmpty(const SRECT& r) { return r.xmax <= r.xmin || r.ymax <= r.ymin; }
}  // namespace

// The renderer samples an entry through this view of its texture.
class DeviceTextCache::EntryTexture final : public TextureSource {
 public:
  // Keeps a reference, so the view must not outlive the entry; drawEntry uses it for a single
  // draw.
  EntryTexture(DeviceTextEntry& e, bool smooth) : e_(e), filter_(smooth ? 2 : 3) {}
  bool bind(GlDisplayListRenderer& r, int32_t unit, int32_t, int32_t) override {
    RendererTextureHost host(r);
    return e_.texture && e_.texture->bind(host, unit, filter_);
  }
  void unbind(GlDisplayListRenderer& r, int32_t unit) override {
    RendererTextureHost host(r);
    if (e_.texture) e_.texture->unbind(host, unit);
  }
  int32_t allocWidth() const override { return e_.texture ? e_.texture->allocWidth() : 0; }
  int32_t allocHeight() const override { return e_.texture ? e_.texture->allocHeight() : 0; }
  uint32_t flags(GlDisplayListRenderer&) const override { return 0; }

 private:
  DeviceTextEntry& e_;
  int32_t filter_;
};

// Sizes are raised to at least 1, so the surface is never empty. scratch_ is sized from the two
// members, which must stay declared before it.
DeviceTextCache::DeviceTextCache(GlDisplayListRenderer* renderer, DeviceTextSource* source, int32_t scratchWidth,
                                 int32_t scratchHeight)
    : renderer_(renderer),
      source_(source),
      scratchWidth_(std::max(scratchWidth, 1)),
      scratchHeight_(std::max(scratchHeight, 1)),
      scratch_(size_t(scratchWidth_) * scratchHeight_) {
  renderer_->registerResource(this);
}

DeviceTextCache::~DeviceTextCache() {
  release();
  renderer_->unregisterResource(this);
}

// Also resets totalArea_; a stale total would make later draws evict too early. Runs are rendered
// again when next drawn, so restore() has nothing to do.
void DeviceTextCache::release() {
  RendererTextureHost host(*renderer_);
  for (DeviceTextEntry& e : entries_)
    if (e.texture) e.texture->release(host, false);
  entries_.clear();
  totalArea_ = 0;
}

void DeviceTextCache::drawText(int32_t x, int32_t y, const std::u16string& text, uint32_t argb,
                               const ColorTransformRecord& ct, const SRECT& drawClip, const SRECT& visible,
                               const DeviceTextTurn* turn) {
  if (!renderer_ || !source_ || x == kUnknownX) return;
  // 1. The text box, with a clear pixel left and above: a texture sampled
  //    smoothly takes its edge texels beyond its quad.
  const DeviceTextSource::Font font = source_->currentFont();
  const int32_t ascent = font.ascent, descent = font.descent;
  // With ascent 12, descent 4 and a measured width of 100, the box is 100 + 4 + 1 = 105 by 12 + 4
  // + 9 = 25. At x 50, y 40 it spans 49..154 and 27..52.
  const int32_t boxW = source_->measure(text) + (ascent + descent) / 4 + 1, boxH = ascent + descent + 9;
  const SRECT box{x - 1, x - 1 + boxW, y - ascent - 1, y - ascent - 1 + boxH};
  // 2. What is rendered: all of the box when it fits the scratch surface,
  //    else the visible part of it, limited to the surface.
  SRECT region = intersect(box, visible);
  if (isEmpty(visible) || isEmpty(region)) return;
  const bool clipped = boxW > scratchWidth_ || boxH > scratchHeight_;
  // A run that fits is rendered whole even if partly hidden, so its entry serves any later
  // position.
  if (!clipped) {
    region = box;
  } else {
    region.xmin = std::max(region.xmin, 0), region.ymin = std::max(region.ymin, 0);
    // With a surface 256 wide, a region of 10..400 becomes 10..266. Either way w and h now fit the
    // surface, which the fill and the eviction loop depend on.
    region.xmax = std::min(region.xmax, region.xmin + scratchWidth_);
    region.ymax = std::min(region.ymax, region.ymin + scratchHeight_);
    if (isEmpty(region)) return;
  }
  const int32_t w = region.xmax - region.xmin, h = region.ymax - region.ymin;
  // 3-4. The quad's colour under the transform; the run renders untransformed.
  const uint32_t colour = ColorTransformRecord::applyToColor(ct, argb);
  // 5. A hit still valid for this clip is drawn and becomes the newest.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // Colour is not part of the key, as the texture holds coverage alone. A match that can't be
    // used is erased below, so a font and text pair has at most one entry.
    if (!(it->font == font) || it->text != text) continue;
    const bool sameClip = !it->clipped || (clipped && it->clipX == region.xmin && it->clipY == region.ymin &&
                                           it->width == w && it->height == h);
    if (it->texture && it->texture->isValid() && sameClip) {
      // splice relinks the node without moving the entry or its texture.
      entries_.splice(entries_.begin(), entries_, it);
      drawEntry(entries_.front(), x, y, colour, drawClip, turn);
      return;
    }
    RendererTextureHost host(*renderer_);
    if (it->texture) it->texture->release(host, false);
    totalArea_ -= int64_t(it->width) * it->height;
    entries_.erase(it);
    break;
  }
  // 6. Room: the oldest go while the total would pass the surface's area.
  const int64_t limit = int64_t(scratchWidth_) * scratchHeight_;
  // Ends at the latest with an empty list, because w * h never exceeds the limit. With a 256 x 256
  // surface (65536), a total of 60000 and a new 200 x 40 run make 68000, so the oldest entry goes.
  while (!entries_.empty() && totalArea_ + int64_t(w) * h > limit) {
    DeviceTextEntry& old = entries_.back();
    RendererTextureHost host(*renderer_);
    if (old.texture) old.texture->release(host, false);
    totalArea_ -= int64_t(old.width) * old.height;
    entries_.pop_back();
  }
  // 7. Render in white into the cleared region of the scratch surface.
  std::fill(scratch_.begin(), scratch_.begin() + size_t(w) * h, 0u);
  source_->drawWhite(scratch_.data(), w, h, x - region.xmin, y - region.ymin, text);
  ++renders_;
  // 8. Coverage: white premultiplied, so any colour byte is the alpha.
  std::vector<uint8_t> coverage(size_t(w) * h);
  for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = uint8_t(scratch_[i] >> 8);
  // 9. The entry, newest, and its texture.
  DeviceTextEntry e;
  e.font = font;
  e.text = text;
  e.clipped = clipped;
  e.clipX = clipped ? region.xmin : 0;
  e.clipY = clipped ? region.ymin : 0;
  // For an unclipped run this is always 1, the clear pixel on the left, and originY is ascent + 1.
  e.originX = x - region.xmin;
  e.originY = y - region.ymin;
  e.width = w, e.height = h;
  e.texture = std::make_unique<GLTexture>();
  RendererTextureHost host(*renderer_);
  // On failure the entry never reaches the list or totalArea_, nothing is drawn, and the next draw
  // of the run tries again.
  if (!e.texture->allocate(host, w, h, kAlphaBytes) ||
      !e.texture->upload(host, 0, 0, w, h, coverage.data(), w, kAlphaBytes, nullptr)) {
    e.texture->release(host, false);
    return;
  }
  entries_.push_front(std::move(e));
  totalArea_ += int64_t(w) * h;
  drawEntry(entries_.front(), x, y, colour, drawClip, turn);
}

void DeviceTextCache::drawEntry(DeviceTextEntry& e, int32_t x, int32_t y, uint32_t argb, const SRECT& drawClip,
                                const DeviceTextTurn* turn) {
  const SRECT dest{x - e.originX, x - e.originX + e.width, y - e.originY, y - e.originY + e.height};
  // Clipping cuts the quad itself; the texture coordinates below are cut to match.
  const SRECT r = intersect(dest, drawClip);
  if (isEmpty(r)) return;
  TransformState state;
  if (turn) {
    state.matrix = turn->matrix;
  } else {
    FixedMatrix::setIdentity(state.matrix, MatrixMode::Float);
    FixedMatrix::setScaleX(state.matrix, pixelScale_);
    FixedMatrix::setScaleY(state.matrix, pixelScale_);
  }
  EntryTexture view(e, turn != nullptr);
  if (!renderer_->setupVertexColorProgram(&state, &view)) return;
  const float dx = turn ? turn->dx : 0, dy = turn ? turn->dy : 0;
  // The turn's offset is added after clipping and to the positions alone, so texels stay tied to
  // the layout pixels.
  const float x0 = float(r.xmin) + dx, x1 = float(r.xmax) + dx, y0 = float(r.ymin) + dy, y1 = float(r.ymax) + dy;
  const float positions[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  // Coordinates count texels from the entry's corner: dest from 49 and a clip from 60 give u0 =
  // 11.
  const float u0 = float(r.xmin - dest.xmin), u1 = float(r.xmax - dest.xmin);
  const float v0 = float(r.ymin - dest.ymin), v1 = float(r.ymax - dest.ymin);
  const float tex[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
  // Low byte first: 0xFF112233 becomes 33 22 11 FF, repeated for all four corners.
  const uint8_t c[4] = {uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
  uint8_t colours[16];
  for (int k = 0; k < 4; ++k) std::copy(c, c + 4, colours + 4 * k);
  const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
  renderer_->drawTexturedTriangles(positions, tex, colours, indices, 6);
}

}  // namespace qz::gl
