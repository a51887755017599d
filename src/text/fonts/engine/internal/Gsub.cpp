// Substitution actions of `GSUB`: single, multiple, alternate and ligature.
// The driver calls them with the current glyph covered and coverageIndex set.

#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/internal/OtLayoutContext.h"

namespace qz {

namespace {

uint32_t u16(LookupContext* ctx, uint32_t offset) { return ctx->table->readU16(ctx->status, offset); }

}  // namespace

// Substitutes one glyph for one. Both formats read first and write last, so a failed read leaves
// the run as it was and the filter is not asked.
SubtableResult applySingleSubstitution(LookupContext* ctx, uint32_t format) {
  uint32_t sub = ctx->subtable;
  int32_t p = ctx->position;
  uint32_t glyph;
  if (format == 1) {
    // The delta wraps at 16 bits, which lets it act as a negative number: glyph 5 plus 0xFFFE is
    // 0x10003, masked to 3.
    glyph = (glyphAt(ctx, p) + u16(ctx, sub + 4)) & 0xFFFF;
  } else {
    glyph = u16(ctx, sub + 6 + 2 * ctx->coverageIndex);
  }
  if (*ctx->status != 0 || !filterAllows(ctx, &p, 1)) return notApplied();
  ctx->run->setGlyph(p, glyph);
  return SubtableResult{true, p + 1, 0};
}

// Replaces one glyph by a sequence. The last field of the result is the change in run length: a
// sequence of 3 at position 4 gives next position 7 and a change of 2.
SubtableResult applyMultipleSubstitution(LookupContext* ctx) {
  uint32_t sub = ctx->subtable;
  int32_t p = ctx->position;
  if (!filterAllows(ctx, &p, 1)) return notApplied();
  uint32_t sequence = sub + u16(ctx, sub + 6 + 2 * ctx->coverageIndex);
  uint32_t count = u16(ctx, sequence);
  if (*ctx->status != 0) return notApplied();
  // An empty sequence is reported as bad font data; the glyph is not deleted.
  if (count == 0) {
    layoutFail(ctx->status, 100, kEngineBadFontData);
    return notApplied();
  }
  // The count comes from the font, so its entries are checked against the table before memory is
  // taken for them.
  if (!arrayFits(ctx, sequence + 2, count, 2)) return notApplied();
  auto* glyphs = static_cast<uint16_t*>(engineAllocateArray(ctx->allocator, count, sizeof(uint16_t)));
  if (glyphs == nullptr) {
    layoutFail(ctx->status, 101, kEngineOutOfMemory);
    return notApplied();
  }
  for (uint32_t k = 0; k < count; ++k) glyphs[k] = static_cast<uint16_t>(u16(ctx, sequence + 2 + 2 * k));
  bool grown = *ctx->status == 0 && ctx->run->replaceGlyph(p, glyphs, static_cast<int32_t>(count));
  // Released before the outcome is looked at, so success and failure both free the buffer.
  engineRelease(ctx->allocator, glyphs);
  if (!grown) {
    layoutFail(ctx->status, 102, kEngineOutOfMemory);
    return notApplied();
  }
  return SubtableResult{true, p + static_cast<int32_t>(count), static_cast<int32_t>(count) - 1};
}

// Takes the first alternate of the set; nothing here lets the caller pick another one. An empty
// set leaves the glyph unchanged.
SubtableResult applyAlternateSubstitution(LookupContext* ctx) {
  uint32_t sub = ctx->subtable;
  int32_t p = ctx->position;
  if (!filterAllows(ctx, &p, 1)) return notApplied();
  uint32_t set = sub + u16(ctx, sub + 6 + 2 * ctx->coverageIndex);
  uint32_t count = u16(ctx, set);
  uint32_t glyph = u16(ctx, set + 2);
  if (*ctx->status != 0 || count == 0) return notApplied();
  ctx->run->setGlyph(p, glyph);
  return SubtableResult{true, p + 1, 0};
}

// Tries the ligatures in the order the set stores them and stops at the first whose components all
// match, so a longer ligature wins only if it is listed earlier.
SubtableResult applyLigatureSubstitution(LookupContext* ctx) {
  uint32_t sub = ctx->subtable;
  ComposerGlyphRun* run = ctx->run;
  int32_t p0 = ctx->position;
  uint32_t set = sub + u16(ctx, sub + 6 + 2 * ctx->coverageIndex);
  uint32_t ligatureCount = u16(ctx, set);
  // The glyphs after p0 that the flags do not skip are the same for every ligature of the set: found once.
  int32_t following[64];
  following[0] = p0;
  int32_t found = 1, none = 64;  // following[0, found) known; no component at `none` or later
  // Needs k asked in rising order from 1 with k - 1 already matched, because the search starts
  // from the position before. Past the 64 cached places it relies on the caller's own positions
  // instead.
  auto componentAt = [&](int32_t k, const int32_t* positions) {
    if (k >= 64) return nextUnignored(ctx, positions[k - 1], ctx->rangeEnd);
    if (k < found) return following[k];
    if (k >= none) return -1;
    const int32_t q = nextUnignored(ctx, following[k - 1], ctx->rangeEnd);
    if (q < 0) {
      // A failed read also gives a negative position, which says nothing about where the glyphs
      // end, so it is not remembered.
      if (*ctx->status == 0) none = k;
    } else {
      following[found++] = q;
    }
    return q;
  };
  for (uint32_t l = 0; l < ligatureCount && *ctx->status == 0; ++l) {
    uint32_t ligature = set + u16(ctx, set + 2 + 2 * l);
    uint32_t ligGlyph = u16(ctx, ligature);
    uint32_t compCount = u16(ctx, ligature + 2);
    if (*ctx->status != 0) break;
    if (compCount == 0) continue;
    // 1. Components: the current glyph, then the next glyphs the flags do not skip.
    int32_t inlineBuffer[64];
    int32_t* positions = inlineBuffer;
    if (compCount > 64) {
      if (!arrayFits(ctx, ligature + 4, compCount - 1, 2)) return notApplied();
      positions = static_cast<int32_t*>(engineAllocateArray(ctx->allocator, compCount, sizeof(int32_t)));
      if (positions == nullptr) {
        layoutFail(ctx->status, 110, kEngineOutOfMemory);
        return notApplied();
      }
    }
    // Every exit after the allocation above has to go through this, or a heap buffer for more than
    // 64 components leaks.
    auto done = [&](SubtableResult r) {
      if (positions != inlineBuffer) engineRelease(ctx->allocator, positions);
      return r;
    };
    positions[0] = p0;
    bool matched = true, contiguous = true;
    for (uint32_t k = 1; k < compCount && matched; ++k) {
      int32_t q = componentAt(static_cast<int32_t>(k), positions);
      // The table lists components from the second on; the first is the covered glyph itself,
      // hence k - 1.
      uint32_t wanted = u16(ctx, ligature + 4 + 2 * (k - 1));
      if (q < 0 || *ctx->status != 0 || glyphAt(ctx, q) != wanted) {
        matched = false;
        break;
      }
      if (q != positions[k - 1] + 1) contiguous = false;
      positions[k] = q;
    }
    if (!matched) {
      done(notApplied());
      continue;
    }
    int32_t n = static_cast<int32_t>(compCount);
    // 2. A veto ends the search.
    if (!filterAllows(ctx, positions, n)) return done(notApplied());
    // 3. Marks after each component remember which component they follow.
    uint32_t s = 0;
    bool trueLigature = false;
    // This runs before the merge, while the positions still index the old run. `s` counts the
    // components before positions[j]. With component counts 1 and 2, a mark after the second glyph
    // that had component 1 gets 1 + 1 = 2, and `s` ends at 3.
    if (ctx->gdef != nullptr) {
      trueLigature = layoutGlyphClass(ctx, ligGlyph) == kGlyphClassLigature;
      for (int32_t j = 0; j < n; ++j) {
        int32_t limit = j + 1 < n ? positions[j + 1] : ctx->rangeEnd;
        for (int32_t m = positions[j] + 1; m < limit; ++m) {
          if (layoutGlyphClass(ctx, glyphAt(ctx, m)) != kGlyphClassMark) break;
          uint32_t value = trueLigature ? s + run->ligatureComponent(m) : 0;
          if (value <= 0xFFFE) run->setLigatureComponent(m, value);
        }
        s += run->componentCount(positions[j]);
      }
    }
    // 4. Replace.
    int32_t last = positions[n - 1];
    // Skipped glyphs between the components must survive, so a run with gaps is merged by its list
    // of positions and not as a range.
    if (contiguous) {
      run->mergeRange(p0, last + 1, ligGlyph);
    } else {
      run->mergePositions(positions, n, ligGlyph);
    }
    uint32_t components = trueLigature ? s : 1;
    if (components <= 0xFFFE) run->setComponentCount(p0, components);
    // The next position lies after the ligature and the skipped glyphs that stay. With p0 = 4,
    // last = 7 and n = 3, one skipped glyph moves to 5, the search resumes at 6 and the run is 2
    // shorter.
    return done(SubtableResult{true, last - n + 2, 1 - n});
  }
  return notApplied();
}

}  // namespace qz
