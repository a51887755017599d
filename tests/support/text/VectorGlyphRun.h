#pragma once
// A glyph run over one vector, as the line composer's run behaves, for the
// layout tests, the shaping benchmark and the font fuzz target. Header only:
// the fuzz build compiles no test support library.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "text/fonts/engine/OtLayout.h"

namespace qz::test {

/// Indices out of the run are a fault of the layout code: the run prints
/// the index and aborts, so tests, sanitizer runs and fuzzing all stop there.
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
  std::vector<Glyph>& glyphs() { return glyphs_; }
  const std::vector<Glyph>& glyphs() const { return glyphs_; }
  EngineStatus error() const { return error_; }
  void clearError() { error_ = 0; }

  EngineStatus* errorWord() override { return &error_; }
  EngineAllocator* allocator() override { return allocator_; }
  int32_t count() override { return static_cast<int32_t>(glyphs_.size()); }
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
    if (n < 1 || glyphs_.size() - 1 + static_cast<size_t>(n) > maxGlyphs_) return false;
    Glyph g = at(i);
    at(i).id = ids[0];
    // The glyphs after the first continue its cluster.
    g.flags &= ~kClusterStart;
    for (int32_t k = 1; k < n; ++k) {
      g.id = ids[k];
      glyphs_.insert(glyphs_.begin() + i + k, g);
    }
    return true;
  }
  void mergeRange(int32_t first, int32_t end, uint32_t id) override {
    if (first < 0 || end > count() || first >= end) outOfRun(first);
    at(first).id = id;
    glyphs_.erase(glyphs_.begin() + first + 1, glyphs_.begin() + end);
  }
  void mergePositions(const int32_t* positions, int32_t n, uint32_t id) override {
    at(positions[0]).id = id;
    for (int32_t k = n - 1; k >= 1; --k) {
      at(positions[k]);
      glyphs_.erase(glyphs_.begin() + positions[k]);
    }
  }
  void clearFirstMarker(int32_t i) override { at(i).firstMarker = false; }
  void setSecondMarker(int32_t i) override { at(i).secondMarker = true; }

 private:
  Glyph& at(int32_t i) {
    if (i < 0 || i >= count()) outOfRun(i);
    return glyphs_[static_cast<size_t>(i)];
  }
  [[noreturn]] void outOfRun(int32_t i) {
    std::fprintf(stderr, "glyph run: index %d outside [0, %d)\n", i, count());
    std::abort();
  }

  std::vector<Glyph> glyphs_;
  EngineStatus error_ = 0;
  EngineAllocator* allocator_;  ///< The caller's.
  size_t maxGlyphs_;
};

}  // namespace qz::test
