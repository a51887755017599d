#include "render/gl/GlyphAtlas.h"

#include <algorithm>
#include <cmath>

#include "render/driver/GlyphImage.h"
#include "render/gl/internal/RendererTextureHost.h"

namespace qz::gl {

namespace {
// Coverage in all four bytes of a texel: a software GL samples four 8-bit
// channels on a faster path than one (the same bytes in any channel order).
constexpr int32_t kCoverageWords = 15;

bool tallerFirst(const fonts::GlyphImage* a, const fonts::GlyphImage* b) {
  return a->height != b->height ? a->height > b->height : a->width > b->width;
}

// By the inked boxes the pages hold.
bool inkTallerFirst(const GlyphEntry* a, const GlyphEntry* b) {
  return a->ink.h != b->ink.h ? a->ink.h > b->ink.h : a->ink.w > b->ink.w;
}

bool placeable(const fonts::GlyphImage* glyph) {
  return glyph && glyph->format == 0 && glyph->width >= 1 && glyph->height >= 1 &&
         glyph->width <= GlyphAtlasCache::kMaxGlyphSide && glyph->height <= GlyphAtlasCache::kMaxGlyphSide &&
         glyph->pixels.size() >= size_t(glyph->width) * glyph->height;
}

// The smallest box holding every pixel that is not 0 (0 x 0 when none is).
RectPacker::Rect inkedBox(const fonts::GlyphImage& g) {
  int32_t x0 = g.width, x1 = -1, y0 = g.height, y1 = -1;
  for (int32_t y = 0; y < g.height; ++y) {
    const uint8_t* row = g.pixels.data() + size_t(y) * g.width;
    int32_t first = 0, last = g.width - 1;
    while (first <= last && row[first] == 0) ++first;
    if (first > last) continue;
    while (row[last] == 0) --last;
    x0 = std::min(x0, first), x1 = std::max(x1, last);
    y0 = std::min(y0, y), y1 = y;
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
// Drawn texel for pixel from a grey image the atlas takes.
bool stripable(const RunGlyph& g) {
  return placeable(g.image) && g.rect.xmax - g.rect.xmin == g.image->width &&
         g.rect.ymax - g.rect.ymin == g.image->height;
}

// What a quad of w x h pixels costs a software GL, in pixels' worth: it
// shades whole 4 x 4 blocks (a quad off the block grid touches 3 more
// rows and columns on average), the blocks along its diagonal twice (once
// for each triangle), and its set-up costs about 14 blocks.
int64_t stripQuadCost(int64_t w, int64_t h) { return 224 + (w + 3) * (h + 3) + 4 * (w + h); }

uint64_t runCheck(const RunGlyph* glyphs, size_t count) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (size_t i = 0; i < count; ++i) {
    const RunGlyph& g = glyphs[i];
    mix(uint64_t(reinterpret_cast<uintptr_t>(g.image)));
    mix(uint64_t(uint32_t(g.rect.xmin)) << 32 | uint32_t(g.rect.ymin));
    mix(uint64_t(uint32_t(g.rect.xmax)) << 32 | uint32_t(g.rect.ymax));
    mix(g.argb);
  }
  mix(count);
  return h;
}
}  // namespace

// ---- RectPacker ----

void RectPacker::reset(int32_t side) {
  side_ = side;
  free_.clear();
  free_.push_back({0, 0, side, side});
  xmin_ = xmax_ = ymin_ = ymax_ = 0;
  empty_ = true;
}

void RectPacker::insertFree(const Rect& r) {
  const int64_t area = int64_t(r.w) * r.h;
  auto it = std::find_if(free_.begin(), free_.end(), [&](const Rect& f) { return int64_t(f.w) * f.h < area; });
  free_.insert(it, r);
}

void RectPacker::cut(Rect& r, int32_t w, int32_t h) {
  const int32_t w0 = r.w, h0 = r.h, ew = w0 - w, eh = h0 - h;
  if (int64_t(eh) * w0 < int64_t(ew) * h0 && (eh < 8 || w0 < side_)) {
    if (ew > 7) insertFree({r.x + w, r.y, ew, h0});
    r.w = w;
  } else {
    if (eh >= 8) insertFree({r.x, r.y + h, w0, eh});
    r.h = h;
  }
}

bool RectPacker::allocate(int32_t w, int32_t h, Rect& out) {
  if (w < 1 || h < 1) return false;
  const int64_t want = int64_t(w) * h;
  auto best = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (int64_t(it->w) * it->h < want) break;
    if (it->w >= w && it->h >= h) best = it;
  }
  if (best == free_.end()) return false;
  Rect r = *best;
  free_.erase(best);
  // Once per direction: the second cut sees what the first left.
  cut(r, w, h);
  cut(r, w, h);
  if (empty_) {
    xmin_ = r.x, ymin_ = r.y, xmax_ = r.x + r.w, ymax_ = r.y + r.h;
    empty_ = false;
  } else {
    xmin_ = std::min(xmin_, r.x), ymin_ = std::min(ymin_, r.y);
    xmax_ = std::max(xmax_, r.x + r.w), ymax_ = std::max(ymax_, r.y + r.h);
  }
  out = {r.x, r.y, w, h};
  return true;
}

// ---- GlyphAtlasPage ----

GlyphAtlasPage::~GlyphAtlasPage() { releaseGpuData(); }

bool GlyphAtlasPage::bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t, int32_t filterMode) {
  if (!texture_) return false;
  RendererTextureHost host(renderer);
  // Atlas texels are device pixels: never blurred.
  (void)filterMode;
  return texture_->bind(host, unit, 3);
}

void GlyphAtlasPage::unbind(GlDisplayListRenderer& renderer, int32_t unit) {
  if (!texture_) return;
  RendererTextureHost host(renderer);
  texture_->unbind(host, unit);
}

void GlyphAtlasPage::releaseGpuData() {
  if (!texture_) return;
  RendererTextureHost host(*renderer_);
  texture_->release(host, false);
  texture_.reset();
}

void GlyphAtlasPage::appendQuad(const GlyphEntry& e, const SRECT& d, uint32_t argb, const SRECT* clip) {
  // The ink's part of the image's rectangle.
  const float sx = float(d.xmax - d.xmin) / float(e.glyph->width), sy = float(d.ymax - d.ymin) / float(e.glyph->height);
  float x0 = float(d.xmin) + sx * float(e.ink.x), x1 = float(d.xmin) + sx * float(e.ink.x + e.ink.w);
  float y0 = float(d.ymin) + sy * float(e.ink.y), y1 = float(d.ymin) + sy * float(e.ink.y + e.ink.h);
  float u0 = float(e.node.x), u1 = float(e.node.x + e.node.w);
  float v0 = float(e.node.y), v1 = float(e.node.y + e.node.h);
  if (clip) {
    // Texels follow the cut edges: on whole pixels the same texels land on the same pixels.
    const float cx0 = std::max(x0, float(clip->xmin)), cx1 = std::min(x1, float(clip->xmax));
    const float cy0 = std::max(y0, float(clip->ymin)), cy1 = std::min(y1, float(clip->ymax));
    if (!(cx0 < cx1 && cy0 < cy1)) return;
    const float du = (u1 - u0) / (x1 - x0), dv = (v1 - v0) / (y1 - y0);
    u1 = u0 + (cx1 - x0) * du, u0 += (cx0 - x0) * du;
    v1 = v0 + (cy1 - y0) * dv, v0 += (cy0 - y0) * dv;
    x0 = cx0, x1 = cx1, y0 = cy0, y1 = cy1;
  }
  queuedPixels_ += uint64_t((x1 - x0) * (y1 - y0));
  const uint16_t b = uint16_t(4 * quadCount());
  positions_.insert(positions_.end(), {x0, y0, x1, y0, x0, y1, x1, y1});
  // Glyph rows run top to bottom, the texture's from its first row: the top
  // corners sample the first rows.
  texCoords_.insert(texCoords_.end(), {u0, v0, u1, v0, u0, v1, u1, v1});
  // Vertex colours are read as B, G, R, A bytes.
  const uint8_t c[4] = {uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
  for (int k = 0; k < 4; ++k) colours_.insert(colours_.end(), c, c + 4);
  indices_.insert(indices_.end(), {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2),
                                   uint16_t(b + 3)});
}

bool GlyphAtlasPage::draw(const FixedMatrix& matrix) {
  if (indices_.empty()) return true;
  RendererTextureHost host(*renderer_);
  // 1. Storage for the used bounds; a new or larger texture takes every
  //    glyph of the page again.
  const int32_t w = packer.usedWidth(), h = packer.usedHeight();
  bool all = false;
  if (!texture_) texture_ = std::make_unique<GLTexture>();
  if (!texture_->isValid() || texture_->width() < w || texture_->height() < h) {
    if (!texture_->allocate(host, std::max(w, texture_->width()), std::max(h, texture_->height()), kCoverageWords)) {
      texture_->release(host, false);
      texture_.reset();
      positions_.clear(), texCoords_.clear(), colours_.clear(), indices_.clear();
      queuedPixels_ = 0;
      return false;
    }
    ++allocations;
    all = true;
  }
  std::vector<uint32_t> words;
  for (GlyphEntry* e : glyphs) {
    if (!all && !e->needsUpload) continue;
    words.resize(size_t(e->node.w) * size_t(e->node.h));
    for (int32_t y = 0; y < e->node.h; ++y) {
      const uint8_t* ink = e->glyph->pixels.data() + size_t(e->ink.y + y) * e->glyph->width + size_t(e->ink.x);
      uint32_t* row = words.data() + size_t(y) * size_t(e->node.w);
      for (int32_t x = 0; x < e->node.w; ++x) row[x] = uint32_t(ink[x]) * 0x01010101u;
    }
    texture_->upload(host, e->node.x, e->node.y, e->node.w, e->node.h, words.data(), e->node.w * 4, kCoverageWords,
                     nullptr);
    e->needsUpload = false;
    ++uploads;
  }
  // 2. One draw of the batch.
  TransformState state;
  state.matrix = matrix;
  if (renderer_->setupGlyphProgram(&state, this))
    renderer_->drawTexturedTriangles(positions_.data(), texCoords_.data(), colours_.data(), indices_.data(),
                                     int32_t(indices_.size()));
  positions_.clear(), texCoords_.clear(), colours_.clear(), indices_.clear();
  queuedPixels_ = 0;
  drawnThisFrame = true;
  return true;
}

// ---- GlyphAtlasCache ----

GlyphAtlasCache::GlyphAtlasCache(GlDisplayListRenderer* renderer) : renderer_(renderer) {
  renderer_->registerResource(this);
}

GlyphAtlasCache::~GlyphAtlasCache() {
  release();
  renderer_->unregisterResource(this);
}

const GlyphEntry* GlyphAtlasCache::entryFor(const fonts::GlyphImage* glyph) const {
  auto it = table_.find(glyph);
  return it == table_.end() ? nullptr : it->second.get();
}

GlyphEntry* GlyphAtlasCache::entryOf(fonts::GlyphImage* glyph) {
  std::unique_ptr<GlyphEntry>& slot = table_[glyph];
  if (!slot) {
    slot = std::make_unique<GlyphEntry>();
    slot->glyph = glyph;
    slot->ink = inkedBox(*glyph);
    glyph->addReference();
  }
  return slot.get();
}

GlyphAtlasCache::RunStrips::~RunStrips() {
  for (RunGlyph& p : parts) p.image->release();
}

const GlyphAtlasCache::RunStrips& GlyphAtlasCache::stripsOf(uint64_t key, const RunGlyph* glyphs, size_t count) {
  const uint64_t check = runCheck(glyphs, count);
  std::unique_ptr<RunStrips>& slot = strips_[key];
  if (slot && slot->check == check) {
    slot->lastUsed = frame_;
    return *slot;
  }
  slot = std::make_unique<RunStrips>();
  slot->check = check;
  slot->lastUsed = frame_;
  auto keep = [&](const RunGlyph& part) {
    part.image->addReference();
    slot->parts.push_back(part);
  };
  struct Member {
    const RunGlyph* glyph;
    RectPacker::Rect ink;
    SRECT box;  ///< The ink over the run's pixels.
  };
  std::vector<Member> members;
  std::vector<int64_t> cost;
  std::vector<size_t> from, ends;
  for (size_t i = 0; i < count;) {
    if (!stripable(glyphs[i])) {
      keep(glyphs[i++]);
      continue;
    }
    // 1. The glyphs after it of its colour drawn texel for pixel (blank
    //    ones show nothing).
    const uint32_t argb = glyphs[i].argb;
    members.clear();
    for (; i < count && stripable(glyphs[i]) && glyphs[i].argb == argb; ++i) {
      const RunGlyph& g = glyphs[i];
      const RectPacker::Rect ink = inkedBox(*g.image);
      if (ink.w == 0) continue;
      const SRECT box{g.rect.xmin + ink.x, g.rect.xmin + ink.x + ink.w, g.rect.ymin + ink.y, g.rect.ymin + ink.y + ink.h};
      members.push_back({&g, ink, box});
    }
    // 2. Cut into pieces of neighbours, each a quad over its inked box, at
    //    the least cost (the cut falls where a gap, or a change of height,
    //    costs more pixels than a quad of its own).
    const size_t n = members.size();
    cost.assign(n + 1, 0);
    from.assign(n + 1, 0);
    for (size_t j = 1; j <= n; ++j) {
      SRECT u = members[j - 1].box;
      cost[j] = INT64_MAX;
      for (size_t k = j; k-- > 0;) {
        if (k + 1 < j) {
          const SRECT& b = members[k].box;
          u = SRECT{std::min(u.xmin, b.xmin), std::max(u.xmax, b.xmax), std::min(u.ymin, b.ymin),
                    std::max(u.ymax, b.ymax)};
          if (u.xmax - u.xmin > kStripWidth || u.ymax - u.ymin > kMaxGlyphSide || j - k > size_t(kStripWidth)) break;
        }
        const int64_t c = cost[k] + stripQuadCost(u.xmax - u.xmin, u.ymax - u.ymin);
        if (c < cost[j]) cost[j] = c, from[j] = k;
      }
    }
    ends.clear();
    for (size_t j = n; j > 0; j = from[j]) ends.push_back(j);
    // 3. A piece of one glyph is the glyph; the coverage of more is composed
    //    in order, as the blend of one quad over another composes it.
    for (size_t e = ends.size(); e-- > 0;) {
      const size_t end = ends[e], first = from[end];
      if (end - first == 1) {
        keep(*members[first].glyph);
        continue;
      }
      SRECT box = members[first].box;
      for (size_t k = first + 1; k < end; ++k) {
        const SRECT& b = members[k].box;
        box = SRECT{std::min(box.xmin, b.xmin), std::max(box.xmax, b.xmax), std::min(box.ymin, b.ymin),
                    std::max(box.ymax, b.ymax)};
      }
      const int32_t w = box.xmax - box.xmin, h = box.ymax - box.ymin;
      auto* strip = new fonts::GlyphImage(0, uint16_t(w), uint16_t(h));
      for (size_t k = first; k < end; ++k) {
        const Member& m = members[k];
        const fonts::GlyphImage& g = *m.glyph->image;
        const int32_t ox = m.glyph->rect.xmin - box.xmin, oy = m.glyph->rect.ymin - box.ymin;
        for (int32_t y = m.ink.y; y < m.ink.y + m.ink.h; ++y) {
          const uint8_t* ink = g.pixels.data() + size_t(y) * g.width;
          uint8_t* to = strip->row8(oy + y) + ox;
          for (int32_t x = m.ink.x; x < m.ink.x + m.ink.w; ++x) {
            const uint32_t a = to[x], c = ink[x];
            to[x] = uint8_t(a + c - (a * c + 127) / 255);
          }
        }
      }
      keep(RunGlyph{strip, box, argb});
    }
  }
  return *slot;
}

void GlyphAtlasCache::queueRun(uint64_t key, const RunGlyph* glyphs, size_t count, int32_t dx, int32_t dy,
                               const SRECT* clip) {
  for (const RunGlyph& p : stripsOf(key, glyphs, count).parts)
    queueGlyph(p.image, SRECT{p.rect.xmin + dx, p.rect.xmax + dx, p.rect.ymin + dy, p.rect.ymax + dy}, p.argb, clip);
}

void GlyphAtlasCache::reserveRun(uint64_t key, const RunGlyph* glyphs, size_t count) {
  for (const RunGlyph& p : stripsOf(key, glyphs, count).parts) reserveGlyph(p.image);
}

void GlyphAtlasCache::dropUnusedStrips() {
  for (auto it = strips_.begin(); it != strips_.end();)
    it = it->second->lastUsed + kStripFrames < frame_ ? strips_.erase(it) : std::next(it);
}

void GlyphAtlasCache::markCells(const SRECT& q) {
  auto cell = [](int32_t v) { return std::clamp(v >= 0 ? v / kCell : -1, 0, kGridSide - 1); };
  const int32_t cx0 = cell(q.xmin), cx1 = cell(std::max(q.xmin, q.xmax - 1)), cy0 = cell(q.ymin),
                cy1 = cell(std::max(q.ymin, q.ymax - 1));
  for (int32_t y = cy0; y <= cy1; ++y)
    for (int32_t x = cx0; x <= cx1; ++x) cells_[size_t(y) * (kGridSide / 64) + size_t(x / 64)] |= 1ull << (x % 64);
  cellRowMin_ = std::min(cellRowMin_, cy0), cellRowMax_ = std::max(cellRowMax_, cy1);
}

void GlyphAtlasCache::clearCells() {
  for (int32_t y = cellRowMin_; y <= cellRowMax_; ++y)
    std::fill_n(cells_.begin() + std::ptrdiff_t(y) * (kGridSide / 64), kGridSide / 64, 0ull);
  cellRowMin_ = kGridSide, cellRowMax_ = -1;
}

bool GlyphAtlasCache::mayOverlap(float x0, float y0, float x1, float y1) const {
  if (cellRowMax_ < 0) return false;
  // The batch's units are pixels times the pixel scale.
  const float k = 1.0f / (pixelScale_ * kCell);
  auto cell = [k](float v) {
    const float c = std::floor(v * k);
    return c >= float(kGridSide - 1) ? kGridSide - 1 : c >= 0 ? int32_t(c) : 0;
  };
  const int32_t cx0 = cell(x0), cx1 = cell(x1), cy0 = std::max(cell(y0), cellRowMin_), cy1 = std::min(cell(y1), cellRowMax_);
  for (int32_t y = cy0; y <= cy1; ++y)
    for (int32_t x = cx0; x <= cx1; ++x)
      if (cells_[size_t(y) * (kGridSide / 64) + size_t(x / 64)] >> (x % 64) & 1) return true;
  return false;
}

bool GlyphAtlasCache::queueGlyph(fonts::GlyphImage* glyph, const SRECT& rect, uint32_t argb, const SRECT* clip) {
  if (!placeable(glyph)) return false;
  GlyphEntry* e = entryOf(glyph);
  // A blank glyph shows nothing.
  if (e->ink.w == 0) return true;
  // Drawn texel for pixel, the quad covers the ink alone.
  const bool exact = rect.xmax - rect.xmin == glyph->width && rect.ymax - rect.ymin == glyph->height;
  SRECT covered = exact ? SRECT{rect.xmin + e->ink.x, rect.xmin + e->ink.x + e->ink.w, rect.ymin + e->ink.y,
                                rect.ymin + e->ink.y + e->ink.h}
                        : rect;
  if (clip) {
    covered = SRECT{std::max(covered.xmin, clip->xmin), std::min(covered.xmax, clip->xmax),
                    std::max(covered.ymin, clip->ymin), std::min(covered.ymax, clip->ymax)};
    if (covered.xmin >= covered.xmax || covered.ymin >= covered.ymax) return true;
  }
  hasPending_ = true;
  markCells(covered);
  if (e->page) {
    e->page->appendQuad(*e, rect, argb, clip);
    return true;
  }
  Pending p{e, rect, argb, clip != nullptr, clip ? *clip : SRECT{}};
  auto at = std::upper_bound(pending_.begin(), pending_.end(), p,
                             [](const Pending& a, const Pending& b) { return inkTallerFirst(a.entry, b.entry); });
  pending_.insert(at, p);
  return true;
}

bool GlyphAtlasCache::reserveGlyph(fonts::GlyphImage* glyph) {
  if (!placeable(glyph)) return false;
  GlyphEntry* e = entryOf(glyph);
  if (e->page || e->ink.w == 0 || std::find(reserved_.begin(), reserved_.end(), glyph) != reserved_.end()) return true;
  reserved_.insert(std::upper_bound(reserved_.begin(), reserved_.end(), glyph, tallerFirst), glyph);
  return true;
}

void GlyphAtlasCache::placeReserved() {
  std::vector<fonts::GlyphImage*> work;
  work.swap(reserved_);
  for (fonts::GlyphImage* glyph : work) {
    GlyphEntry* e = entryOf(glyph);
    if (!e->page && e->ink.w > 0) placeGlyph(e);
  }
}

bool GlyphAtlasCache::placeGlyph(GlyphEntry* e) {
  const int32_t w = e->ink.w, h = e->ink.h;
  auto place = [&](GlyphAtlasPage* page) {
    if (!page->packer.allocate(w, h, e->node)) return false;
    e->page = page;
    e->needsUpload = true;
    auto at = std::upper_bound(page->glyphs.begin(), page->glyphs.end(), e, inkTallerFirst);
    page->glyphs.insert(at, e);
    return true;
  };
  for (auto& page : pages_)
    if (!page->drawnThisFrame && place(page.get())) return true;
  // 1. A new page while the budget allows, else 2. the page drawn least
  //    recently gives up its glyphs and starts again.
  GlyphAtlasPage* fresh = nullptr;
  if (pages_.size() < pageBudget_) {
    pages_.insert(pages_.begin(), std::make_unique<GlyphAtlasPage>(renderer_));
    fresh = pages_.front().get();
    pagesAdded_ = true;
  } else {
    GlyphAtlasPage* victim = nullptr;
    for (auto& page : pages_)
      if (!page->drawnThisFrame && page->quadCount() == 0 && (!victim || page->lastDrawn < victim->lastDrawn))
        victim = page.get();
    if (!victim) return false;
    evictPage(victim);
    fresh = victim;
  }
  return place(fresh);
}

void GlyphAtlasCache::evictPage(GlyphAtlasPage* page) {
  for (GlyphEntry* e : std::vector<GlyphEntry*>(page->glyphs)) releaseEntry(e);
  page->glyphs.clear();
  page->packer.reset(GlyphAtlasPage::kSide);
  page->releaseGpuData();
  ++pagesEvicted_;
}

void GlyphAtlasCache::releaseEntry(GlyphEntry* e) {
  fonts::GlyphImage* glyph = e->glyph;
  table_.erase(glyph);
  glyph->release();
}

void GlyphAtlasCache::flush() {
  if (!hasPending_) return;
  // 1. Place what waits, tallest first, and queue its quad. A glyph whose
  //    entry was let go by an eviction in this flush is entered again.
  std::vector<Pending> work;
  work.swap(pending_);
  for (Pending& p : work) {
    GlyphEntry* e = p.entry;
    if (!e->page && !placeGlyph(e)) continue;
    e->page->appendQuad(*e, p.rect, p.argb, p.clipped ? &p.clip : nullptr);
  }
  // 2. One draw per page with quads.
  FixedMatrix m;
  FixedMatrix::setIdentity(m, MatrixMode::Float);
  FixedMatrix::setScaleX(m, pixelScale_);
  FixedMatrix::setScaleY(m, pixelScale_);
  for (auto& page : pages_) {
    if (page->quadCount() == 0) continue;
    ++drawCalls_;
    quadsDrawn_ += page->quadCount();
    pixelsDrawn_ += page->queuedPixels();
    page->draw(m);
    page->lastDrawn = frame_;
    pageDrawnThisFrame_ = true;
  }
  hasPending_ = false;
  clearCells();
}

void GlyphAtlasCache::frameReset() {
  ++frame_;
  if (frame_ % kStripFrames == 0) dropUnusedStrips();
  if (pageDrawnThisFrame_) {
    for (auto& page : pages_) page->drawnThisFrame = false;
    pageDrawnThisFrame_ = false;
  }
  if (pagesAdded_) {
    consolidate();
    pagesAdded_ = false;
  }
}

void GlyphAtlasCache::consolidate() {
  // Pages a flush split off (a page drawn in the frame takes no new glyphs)
  // are mostly small: two whose used bounds fit one page together become one.
  for (const auto& page : pages_)
    if (page->quadCount() != 0) return;
  auto smaller = [](const std::unique_ptr<GlyphAtlasPage>& a, const std::unique_ptr<GlyphAtlasPage>& b) {
    if (a->packer.usedHeight() != b->packer.usedHeight()) return a->packer.usedHeight() < b->packer.usedHeight();
    return a->packer.usedWidth() < b->packer.usedWidth();
  };
  std::stable_sort(pages_.begin(), pages_.end(), smaller);
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i + 1 < pages_.size(); ++i) {
      const RectPacker& a = pages_[i]->packer;
      if (int64_t(a.usedWidth()) * a.usedHeight() > int64_t(GlyphAtlasPage::kSide) * GlyphAtlasPage::kSide / 2) break;
      const RectPacker& b = pages_[i + 1]->packer;
      if (a.usedWidth() + b.usedWidth() < GlyphAtlasPage::kSide &&
          a.usedHeight() + b.usedHeight() < GlyphAtlasPage::kSide && mergePages(i, i + 1)) {
        std::stable_sort(pages_.begin(), pages_.end(), smaller);
        merged = true;
        break;
      }
    }
  }
}

bool GlyphAtlasCache::mergePages(size_t into, size_t from) {
  GlyphAtlasPage* keep = pages_[into].get();
  GlyphAtlasPage* gone = pages_[from].get();
  std::vector<GlyphEntry*> all(keep->glyphs);
  all.insert(all.end(), gone->glyphs.begin(), gone->glyphs.end());
  std::stable_sort(all.begin(), all.end(), inkTallerFirst);
  keep->releaseGpuData();
  keep->packer.reset(GlyphAtlasPage::kSide);
  keep->glyphs.clear();
  // Packed again, tallest first; what no longer fits is let go.
  for (GlyphEntry* e : all) {
    if (keep->packer.allocate(e->ink.w, e->ink.h, e->node)) {
      e->page = keep;
      e->needsUpload = true;
      keep->glyphs.push_back(e);
    } else {
      releaseEntry(e);
    }
  }
  gone->glyphs.clear();
  pages_.erase(pages_.begin() + std::ptrdiff_t(from));
  return true;
}

void GlyphAtlasCache::release() {
  pending_.clear();
  strips_.clear();
  reserved_.clear();
  pages_.clear();
  for (auto& [glyph, entry] : table_) entry->glyph->release();
  table_.clear();
  hasPending_ = pageDrawnThisFrame_ = pagesAdded_ = false;
  clearCells();
}

}  // namespace qz::gl
