#pragma once
// A glyph run over one vector, as the line composer's run behaves, for the
// layout tests, the shaping benchmark and the font fuzz target. Header only:
// the fuzz build compiles no test support library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "text/fonts/engine/OtLayout.h"

namespace qz::test {

/// Indices out of the run are a fault of the layout code: the run prints
/// the index and aborts, so tests, sanitizer runs and fuzzing all stop there.
///
/// Design note: the glyphs a merge removes become a gap in the vector, which
/// moves along with the edits; a layout pass walks forward, so each glyph moves
/// about once per pass instead of once per ligature before it. Erasing the
/// merged glyphs outright moved the whole tail every time. The gap closes when
/// the glyphs are handed out.
class VectorGlyphRun final : public ComposerGlyphRun {
 public:
  struct Glyph {
    uint32_t id;
    uint32_t flags;
    int32_t level;
    GlyphPositioning pos;
    uint32_t component;
    uint32_t componentCount;
    bool firstMarker;
    bool secondMarker;
  };

  /// `maxGlyphs` bounds what substitutions may grow the run to; beyond it
  /// replaceGlyph answers false, as a full composer run does.
  explicit VectorGlyphRun(EngineAllocator* allocator, size_t maxGlyphs = std::numeric_limits<size_t>::max())
      : allocator_(allocator), maxGlyphs_(maxGlyphs) {}

  /// Appends a glyph with no placement and `advance` in font units.
  void add(uint32_t id, uint32_t flags = kClusterStart, int32_t advance = 0, int32_t level = 0) {
    glyphs_.push_back(Glyph{id, flags, level, {0, 0, advance, 0}, 0, 1, true, false});
  }
  /// The glyphs as layout left them; callers may edit them between layout calls.
  std::vector<Glyph>& glyphs() {
    closeGap();
    return glyphs_;
  }
  const std::vector<Glyph>& glyphs() const {
    closeGap();
    return glyphs_;
  }
  EngineStatus error() const { return error_; }
  void clearError() { error_ = 0; }

  EngineStatus* errorWord() override { return &error_; }
  EngineAllocator* allocator() override { return allocator_; }
  int32_t count() override { return static_cast<int32_t>(glyphs_.size() - gapLength_); }
  uint32_t glyph(int32_t i) override { return at(i).id; }
  uint32_t flags(int32_t i) override { return at(i).flags; }
  int32_t bidiLevel(int32_t i) override { return at(i).level; }
  GlyphPositioning positioning(int32_t i) override { return at(i).pos; }
  void addAdjustment(int32_t i, int32_t dxp, int32_t dyp, int32_t dxa, int32_t dya) override {
    GlyphPositioning& p = at(i).pos;
    p.xPlacement += dxp;
    p.yPlacement += dyp;
    p.xAdvance += dxa;
    p.yAdvance += dya;
  }
  void setPositioning(int32_t i, const GlyphPositioning& p) override { at(i).pos = p; }
  uint32_t ligatureComponent(int32_t i) override { return at(i).component; }
  void setLigatureComponent(int32_t i, uint32_t v) override { at(i).component = v; }
  uint32_t componentCount(int32_t i) override { return at(i).componentCount; }
  void setComponentCount(int32_t i, uint32_t v) override { at(i).componentCount = v; }
  void setGlyph(int32_t i, uint32_t id) override { at(i).id = id; }
  bool replaceGlyph(int32_t i, const uint16_t* ids, int32_t n) override {
    if (n < 1 || static_cast<size_t>(count()) - 1 + static_cast<size_t>(n) > maxGlyphs_) return false;
    Glyph g = at(i);
    at(i).id = ids[0];
    // The glyphs after the first continue its cluster; they fill the gap moved behind it, which grows
    // first when it is too short.
    g.flags &= ~kClusterStart;
    moveGap(static_cast<size_t>(i) + 1);
    const size_t more = static_cast<size_t>(n - 1);
    if (gapLength_ < more) {
      glyphs_.insert(glyphs_.begin() + static_cast<std::ptrdiff_t>(gapStart_), more - gapLength_, g);
      gapLength_ = more;
    }
    for (int32_t k = 1; k < n; ++k) {
      g.id = ids[k];
      glyphs_[gapStart_++] = g;
      --gapLength_;
    }
    return true;
  }
  void mergeRange(int32_t first, int32_t end, uint32_t id) override {
    if (first < 0 || end > count() || first >= end) outOfRun(first);
    at(first).id = id;
    moveGap(static_cast<size_t>(first) + 1);
    gapLength_ += static_cast<size_t>(end - first - 1);
  }
  void mergePositions(const int32_t* positions, int32_t n, uint32_t id) override {
    at(positions[0]).id = id;
    // Each removal shifts the later positions down by one.
    for (int32_t k = 1; k < n; ++k) {
      const int32_t now = positions[k] - (k - 1);
      at(now);
      moveGap(static_cast<size_t>(now));
      ++gapLength_;
    }
  }
  void clearFirstMarker(int32_t i) override { at(i).firstMarker = false; }
  void setSecondMarker(int32_t i) override { at(i).secondMarker = true; }

 private:
  Glyph& at(int32_t i) {
    if (i < 0 || i >= count()) outOfRun(i);
    const size_t k = static_cast<size_t>(i);
    return glyphs_[k < gapStart_ ? k : k + gapLength_];
  }
  // Moves the gap to start before the glyph now at `index`.
  void moveGap(size_t index) const {
    if (gapLength_ == 0) {
      gapStart_ = index;
    } else if (index > gapStart_) {
      std::move(glyphs_.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gapLength_),
                glyphs_.begin() + static_cast<std::ptrdiff_t>(index + gapLength_),
                glyphs_.begin() + static_cast<std::ptrdiff_t>(gapStart_));
      gapStart_ = index;
    } else if (index < gapStart_) {
      std::move_backward(glyphs_.begin() + static_cast<std::ptrdiff_t>(index),
                         glyphs_.begin() + static_cast<std::ptrdiff_t>(gapStart_),
                         glyphs_.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gapLength_));
      gapStart_ = index;
    }
  }
  void closeGap() const {
    if (gapLength_ == 0) return;
    moveGap(glyphs_.size() - gapLength_);
    glyphs_.resize(glyphs_.size() - gapLength_);
    gapLength_ = 0;
  }
  [[noreturn]] void outOfRun(int32_t i) {
    std::fprintf(stderr, "glyph run: index %d outside [0, %d)\n", i, count());
    std::abort();
  }

  // Mutable: handing the glyphs out closes the gap, which changes no glyph.
  mutable std::vector<Glyph> glyphs_;
  mutable size_t gapStart_ = 0;   ///< Where the gap starts in `glyphs_`.
  mutable size_t gapLength_ = 0;  ///< Removed glyphs not yet dropped from `glyphs_`.
  EngineStatus error_ = 0;
  EngineAllocator* allocator_;  ///< The caller's.
  size_t maxGlyphs_;
};

}  // namespace qz::test
