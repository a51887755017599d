/*
 * Turns bitmap pixels into GL textures and decides how long each one is kept. A lookup files one
 * entry per source address, stamps it with the frame number and returns it at once if its recorded
 * state still matches. Otherwise the pixels go through a whole upload or, when a bitmap data
 * reported its changes fully, an upload of rows. Change notices merely mark an entry, so the GL
 * work waits for the next lookup. The byte total and the frame stamps together steer trimming, so
 * every path that makes or deletes a texture has to keep the total right.
 */
#include "render/gl/BitmapTextureCache.h"

#include <algorithm>

#include "render/bitmap/BitmapDataCore.h"
#include "render/gl/internal/Gles.h"

namespace qz::gl {

bool BitmapTextureEntry::bind(GlDisplayListRenderer&, int32_t unit, int32_t, int32_t filterMode) {
  if (!name_) return false;
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, name_);
  // Filtering is state of the texture object, not of the unit, so it is set again on each bind:
  // the same bitmap may be drawn smoothed in one place and unsmoothed in another.
  const GLint f = filterMode == 2 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  return true;
}

void BitmapTextureEntry::unbind(GlDisplayListRenderer&, int32_t unit) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, 0);
}

uint32_t BitmapTextureEntry::flags(GlDisplayListRenderer&) const {
  // The pixels' bytes are blue, green, red, alpha: uploaded as RGBA, the
  // program exchanges red and blue.
  return kSwapRedBlue | (transparent_ ? kTransparent : 0u);
}

void BitmapTextureEntry::pixelsChanged(BitmapTextureOwner*, int32_t) { current_ = false; }

// Keeps one bounding box, not a list: reports for rows 2 to 4 and 90 to 92 make the next upload
// send rows 2 to 92. The count of reports is later compared with the core's generation to detect a
// change that came without one.
void BitmapTextureEntry::bitmapDataChanged(const SRECT& rect) {
  if (isEmptyRect(changed_))
    changed_ = rect;
  else
    changed_ = SRECT{std::min(changed_.xmin, rect.xmin), std::max(changed_.xmax, rect.xmax),
                     std::min(changed_.ymin, rect.ymin), std::max(changed_.ymax, rect.ymax)};
  ++notices_;
}

void BitmapTextureEntry::release() {
  // The character goes or changes hands: the GL texture goes at the next
  // trim, when the context is current.
  if (character_) cache_->detach(*this);
}

bool BitmapTextureEntry::isCurrentFor(BitmapTextureOwner* owner) { return owner == cache_ && current_ && name_; }

BitmapTextureCache::~BitmapTextureCache() { releaseAll(); }

// The map holds entries by pointer, so their addresses survive a rehash; characters and cores keep
// those addresses. Stamping the current frame here also shields the entry from the trim its own
// upload may start.
BitmapTextureEntry* BitmapTextureCache::entryFor(const void* key, bool& fresh) {
  auto [it, made] = entries_.try_emplace(key);
  fresh = made;
  if (made) it->second = std::make_unique<BitmapTextureEntry>(this);
  it->second->lastUse_ = frame_;
  return it->second.get();
}

TextureSource* BitmapTextureCache::textureFor(BitmapCharacter* c) {
  if (!c) return nullptr;
  // A character holds one renderer's texture: another renderer's goes.
  if (c->textureOwner && c->textureOwner != this) {
    // Saved first, because release() may clear the character's textureOwner, as detach does here.
    BitmapTextureOwner* other = c->textureOwner;
    if (c->texture) c->texture->release();
    c->texture = nullptr;
    c->textureOwner = nullptr;
    other->forgetCharacter(c);
  }
  bool fresh = false;
  BitmapTextureEntry* e = entryFor(c, fresh);
  // A new entry, or one a character at the same address left behind.
  if (fresh || e->character_ != c) {
    // Set before the upload: an entry with no character, core or key counts as idle, and the trim
    // at the end of upload would delete it.
    e->character_ = c;
    e->current_ = false;
    c->texture = e;
    c->textureOwner = this;
  }
  if (e->current_ && e->name_) return e;
  c->lockPixels(false);
  const uint8_t* px = c->guardedPixels();
  const int32_t w = c->width(), h = c->height();
  bool ok = false;
  if (px && w > 0 && h > 0) {
    // The stride is counted in whole words from here on, so a row size that is not a multiple of 4
    // takes the pixel by pixel path. With 40 bytes a row and a width of 9, the stride is 10 and
    // upload packs the rows.
    if (c->format() == kBitmapArgb32 && c->rowBytes() % 4 == 0) {
      ok = upload(*e, reinterpret_cast<const uint32_t*>(px), w, h, c->rowBytes() / 4);
    } else {
      // Palette and 16-bit pictures are widened as the samplers read them.
      std::vector<uint32_t> words(size_t(w) * size_t(h));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const WidePixel p = c->readPixel(x, y);
          words[size_t(y) * size_t(w) + size_t(x)] =
              uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b);
        }
      ok = upload(*e, words.data(), w, h, w);
    }
  }
  c->unlockPixels();
  if (!ok) return nullptr;
  e->transparent_ = c->hasAlpha;
  return e;
}

BitmapTextureEntry* BitmapTextureCache::textureFor(bitmap::BitmapDataCore* core) {
  if (!core) return nullptr;
  bool fresh = false;
  BitmapTextureEntry* e = entryFor(core, fresh);
  if (fresh) {
    // Held while cached (the key stays this bitmap's), told of changes.
    core->addUser(e);
    e->core_ = core;
  }
  // A bitmap data without pixels loses its entry altogether, even one made just above; drop also
  // takes back the addUser, and e must not be used after it.
  if (!core->hasPixels() || core->width() <= 0 || core->height() <= 0) {
    drop(e);
    return nullptr;
  }
  if (e->current_ && e->name_ && e->generation_ == core->generation() && e->width_ == core->width() &&
      e->height_ == core->height())
    return e;
  const int32_t w = core->width(), h = core->height();
  // Changed rows only, when every change since the last upload was reported
  // (changes the core does not report, and a new size, take everything).
  const bool rowsOnly = e->current_ && e->name_ && e->width_ == w && e->height_ == h && !isEmptyRect(e->changed_) &&
                        core->generation() - e->generation_ == e->notices_;
  const int32_t y0 = std::clamp(e->changed_.ymin, 0, h), y1 = std::clamp(e->changed_.ymax, 0, h);
  // A box that lies wholly above or below the bitmap clamps to no rows, which counts as stored
  // without a GL call.
  const bool stored = rowsOnly ? (y0 >= y1 || uploadRows(*e, core->readRow(y0), w, y0, y1, core->stridePixels()))
                               : upload(*e, core->readRow(0), w, h, core->stridePixels());
  e->changed_ = emptyRect();
  e->notices_ = 0;
  if (!stored) return nullptr;
  e->generation_ = core->generation();
  e->transparent_ = core->transparent();
  if (rowsOnly)
    noteInk(*e, *core, y0, y1, false);
  else
    noteInk(*e, *core, 0, h, true);
  return e;
}

void BitmapTextureCache::noteInk(BitmapTextureEntry& e, bitmap::BitmapDataCore& core, int32_t y0, int32_t y1,
                                 bool whole) {
  const int32_t w = core.width(), h = core.height();
  if (!core.transparent()) {
    // With the row records cleared, a later pass over transparent pixels finds the wrong size and
    // scans every row instead of trusting old records.
    e.inkRows_.clear();
    e.ink_ = SRECT{0, w, 0, h};
    e.allOpaque_ = true;
    return;
  }
  if (whole || e.inkRows_.size() != size_t(h) * 3) e.inkRows_.assign(size_t(h) * 3, 0), y0 = 0, y1 = h;
  for (int32_t y = y0; y < y1; ++y) {
    const uint32_t* row = core.readRow(y);
    int32_t a = 0, b = w;
    while (a < w && row[a] == 0) ++a;
    while (b > a && row[b - 1] == 0) --b;
    // A row with a zero texel at either end cannot be opaque, so the alpha scan runs only for rows
    // inked from edge to edge. For the words 0, ink, ink, 0, 0 the record is 1, 3, 0.
    bool opaque = a == 0 && b == w;
    for (int32_t x = a; x < b && opaque; ++x) opaque = row[x] >> 24 == 255;
    if (a == b) a = b = 0;
    int32_t* r = &e.inkRows_[size_t(y) * 3];
    r[0] = a, r[1] = b, r[2] = opaque ? 1 : 0;
  }
  // The box is rebuilt from all row records even after a partial scan, because erased pixels can
  // shrink it and a union with the old box could only grow. Rows come in ascending order, so y + 1
  // is always the new bottom.
  SRECT box = emptyRect();
  bool opaque = h > 0;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t* r = &e.inkRows_[size_t(y) * 3];
    opaque = opaque && r[2];
    if (r[0] == r[1]) continue;
    if (isEmptyRect(box))
      box = SRECT{r[0], r[1], y, y + 1};
    else
      box = SRECT{std::min(box.xmin, r[0]), std::max(box.xmax, r[1]), std::min(box.ymin, y), y + 1};
  }
  e.ink_ = box;
  e.allOpaque_ = opaque;
}

TextureSource* BitmapTextureCache::keyedTexture(const void* key, uint64_t generation) {
  auto it = entries_.find(key);
  if (it == entries_.end() || !it->second->keyed_) return nullptr;
  BitmapTextureEntry* e = it->second.get();
  // No texture name is accepted only for a stored 0 x 0 picture, whose width is 0.
  if (!e->current_ || (!e->name_ && e->width_ > 0) || e->keyedGeneration_ != generation) return nullptr;
  e->lastUse_ = frame_;
  return e;
}

TextureSource* BitmapTextureCache::storeKeyed(const void* key, uint64_t generation, const uint32_t* words,
                                              int32_t width, int32_t height, int32_t stride) {
  if (!key || width < 0 || height < 0 || ((width == 0) != (height == 0)) || (width > 0 && !words)) return nullptr;
  bool fresh = false;
  BitmapTextureEntry* e = entryFor(key, fresh);
  if (!fresh && !e->keyed_) return nullptr;  // a bitmap's own key
  e->keyed_ = true;
  if (width == 0) {
    // An empty picture: no texture, current all the same.
    if (e->name_) {
      glDeleteTextures(1, &e->name_);
      // bytes() is computed from the width and height, so the total is reduced before they are set
      // to 0.
      total_ -= e->bytes();
    }
    e->name_ = 0;
    e->width_ = e->height_ = 0;
    e->current_ = true;
  } else if (!upload(*e, words, width, height, stride)) {
    return nullptr;
  }
  e->keyedGeneration_ = generation;
  e->transparent_ = true;
  return e;
}

bool BitmapTextureCache::upload(BitmapTextureEntry& e, const uint32_t* words, int32_t w, int32_t h, int32_t stride) {
  // Refused before anything is touched: an entry that already has a texture keeps it, and the
  // total stays right.
  if (!renderer_ || w > renderer_->maxTextureSize() || h > renderer_->maxTextureSize()) return false;
  const uint32_t* rows = words;
  if (stride != w) {
    scratch_.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
      std::copy_n(words + size_t(y) * size_t(stride), size_t(w), scratch_.begin() + ptrdiff_t(y) * w);
    rows = scratch_.data();
  }
  // The old size leaves the total here and the new one joins it only after success, so the failure
  // path below has nothing to subtract.
  total_ -= e.name_ ? e.bytes() : 0;
  if (!e.name_) glGenTextures(1, &e.name_);
  if (!e.name_) return false;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, e.name_);
  // Just level 0 is uploaded, and GL's default minifying filter expects mipmaps, so without these
  // settings the texture would be incomplete. OpenGL ES 2 also requires edge clamping for sizes
  // that are not powers of two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clears errors left by earlier calls, so that the check after the upload reports on this upload
  // alone. The limit of 8 ends the loop even if the GL keeps returning errors.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of whole words, whatever another upload left set
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows);
  const bool stored = glGetError() == GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!stored) {
    glDeleteTextures(1, &e.name_);
    e.name_ = 0;
    e.width_ = e.height_ = 0;
    e.current_ = false;
    return false;
  }
  e.width_ = w, e.height_ = h;
  e.current_ = true;
  total_ += e.bytes();
  ++uploads_;
  if (renderer_->isFrameOpen()) ++uploadsInOpenFrames_;
  // Past the budget the least recently drawn go, never one drawn this frame.
  if (total_ > budget_) trim(budget_, 0);
  return true;
}

bool BitmapTextureCache::uploadRows(BitmapTextureEntry& e, const uint32_t* firstRow, int32_t w, int32_t y0, int32_t y1,
                                    int32_t stride) {
  const int32_t rows = y1 - y0;
  const uint32_t* data = firstRow;
  if (stride != w) {
    scratch_.resize(size_t(w) * size_t(rows));
    for (int32_t y = 0; y < rows; ++y)
      std::copy_n(firstRow + size_t(y) * size_t(stride), size_t(w), scratch_.begin() + ptrdiff_t(y) * w);
    data = scratch_.data();
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, e.name_);
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Replaces full rows of the existing storage, so the size and the byte total stay as they are.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
  const bool stored = glGetError() == GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!stored) {
    // The texture's contents are unknown now: all of it next time.
    e.current_ = false;
    return false;
  }
  ++uploads_;
  ++rowUploads_;
  if (renderer_ && renderer_->isFrameOpen()) ++uploadsInOpenFrames_;
  return true;
}

// Makes no GL call, so the texture and its share of the total remain until drop. The character's
// pointers are cleared only where they still refer to this entry and this cache, since it may
// already have a new texture elsewhere.
void BitmapTextureCache::detach(BitmapTextureEntry& e) {
  if (BitmapCharacter* c = e.character_) {
    if (c->texture == &e) c->texture = nullptr;
    if (c->textureOwner == this) c->textureOwner = nullptr;
  }
  e.character_ = nullptr;
  e.current_ = false;
  // Idle from now on: the next trim deletes it.
  e.lastUse_ = 0;
}

void BitmapTextureCache::forgetCharacter(BitmapCharacter* c) {
  auto it = entries_.find(c);
  if (it != entries_.end() && it->second->character_ == c) detach(*it->second);
}

// Needs the GL context current and destroys the entry, so callers must not touch `e` afterwards.
// The map is searched by entry, not by key, because a detached entry no longer knows its
// character.
void BitmapTextureCache::drop(BitmapTextureEntry* e) {
  if (e->name_) {
    glDeleteTextures(1, &e->name_);
    total_ -= e->bytes();
  }
  e->name_ = 0;
  detach(*e);
  if (e->core_) e->core_->removeUser(e);
  e->core_ = nullptr;
  // A detached character entry is still filed under its old key.
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->second.get() == e) {
      entries_.erase(it);
      return;
    }
}

void BitmapTextureCache::trim(uint64_t budget, uint64_t idleBefore) {
  // Works from a copied list because drop erases from the map. Oldest go first: with a budget of
  // 64, a total of 70 and old entries of 4 and 5, both are dropped (66, then 61) and the rest stay
  // unless idle.
  std::vector<BitmapTextureEntry*> order;
  order.reserve(entries_.size());
  for (auto& [key, e] : entries_) order.push_back(e.get());
  std::sort(order.begin(), order.end(),
            [](const BitmapTextureEntry* a, const BitmapTextureEntry* b) { return a->lastUse_ < b->lastUse_; });
  for (BitmapTextureEntry* e : order) {
    const bool idle = e->lastUse_ < idleBefore || (!e->character_ && !e->core_ && !e->keyed_);
    if (!idle && (total_ <= budget || e->lastUse_ >= frame_)) continue;
    drop(e);
  }
}

void BitmapTextureCache::uploadChanged() {
  // Keys first: an upload may trim other entries past the budget.
  std::vector<const void*> changed;
  for (const auto& [key, e] : entries_)
    if (e->core_ && e->name_ && e->current_ && e->lastUse_ + 1 >= frame_ && e->generation_ != e->core_->generation())
      changed.push_back(key);
  // Each key is looked up again, as its entry may have been dropped by an earlier upload in this
  // loop.
  for (const void* key : changed) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second->core_) textureFor(it->second->core_);
  }
}

void BitmapTextureCache::endFrame() {
  // At frame 200 entries last used before frame 80 go. The trim runs before the number advances,
  // so that textures used in this frame still count as such.
  trim(budget_, frame_ > kIdleFrames ? frame_ - kIdleFrames : 0);
  ++frame_;
}

void BitmapTextureCache::releaseAll() {
  while (!entries_.empty()) drop(entries_.begin()->second.get());
  scratch_.clear();
  scratch_.shrink_to_fit();
  total_ = 0;
}

}  // namespace qz::gl
