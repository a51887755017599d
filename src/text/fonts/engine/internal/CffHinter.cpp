/*
 * Fits the stems of a CFF glyph to whole pixels in y and then maps outline heights through the
 * result. initBlueZones turns the font's alignment values into zones at one scale;
 * buildHintEdgeMap reads those zones, the stems and a mask, fills a sorted edge list and rounds
 * it; mapY interpolates in that list. A map needs initHintEdgeMap before its first build. State
 * outlives a build in two places: finished positions are written back into the StemHint arrays,
 * and the initial map, built on demand, places new stems for later masks.
 */
#include "text/fonts/engine/internal/CffHinter.h"

#include <cstring>

#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/internal/CffGlyphState.h"

namespace qz {

namespace {

constexpr Fixed kHalf = kFixedOne / 2;
// Type 2 charstrings mark a hint with one real edge by these negative widths: -21 for a lone
// bottom edge, -20 for a lone top edge.
constexpr Fixed kGhostBottomWidth = -21 * kFixedOne;
constexpr Fixed kGhostTopWidth = -20 * kFixedOne;

// Ties go up, also below zero: 2.5 gives 3 and -2.5 gives -2. The sum is taken in 64 bits so that
// adding the half cannot overflow.
Fixed roundFixed(Fixed v) { return Fixed((int64_t(v) + kHalf) & ~int64_t(0xFFFF)); }
// Distance above the next lower whole pixel, for negative values too: -0.25 gives 0.75.
Fixed fracPart(Fixed v) { return v & 0xFFFF; }
Fixed absFixed(Fixed v) { return v < 0 ? -v : v; }

// Turns one stem into its edges. A side left invalid tells insertHint and captureByBlueZone that
// the stem has one edge only. The index is not checked here; callers keep it below the stem count.
void makeEdges(const HintEdgeMap* map, ElementArray* stems, uint32_t index, HintEdge* bottom, HintEdge* top) {
  *bottom = HintEdge{};
  *top = HintEdge{};
  const StemHint& stem = static_cast<StemHint*>(itemsOf(stems))[index];
  const Fixed darkenY = map->scaler != nullptr ? map->scaler->darkenY : 0;
  const int64_t width = int64_t(stem.max) - stem.min;
  // The real edge of a bottom ghost is max: min 21 and max 0 give a single edge at 0. For a top
  // ghost it is min, so 720 and 700 give one at 720.
  if (width == kGhostBottomWidth) {
    *bottom = {kEdgeGhostBottom, index, stem.max, 0, 0};
  } else if (width == kGhostTopWidth) {
    *top = {kEdgeGhostTop, index, stem.min, 0, 0};
  } else {
    // Other stems may also come with min above max; the edge list relies on bottom not lying above
    // top.
    const Fixed lo = stem.min < stem.max ? stem.min : stem.max;
    const Fixed hi = stem.min < stem.max ? stem.max : stem.min;
    *bottom = {kEdgePairBottom, index, lo, 0, 0};
    *top = {kEdgePairTop, index, hi, 0, 0};
  }
  // Darkening raises top edges by twice darkenY. initBlueZones shifts top zones by the same
  // amount, so edges and zones stay comparable.
  if (top->valid()) top->csCoord = Fixed(int64_t(top->csCoord) + 2 * int64_t(darkenY));
  HintEdge* sides[2] = {bottom, top};
  for (HintEdge* e : sides) {
    if (!e->valid()) continue;
    // A stem placed under an earlier mask returns to its stored device position, and the lock
    // keeps insertHint and roundEdges from moving it.
    if (stem.used) {
      e->dsCoord = e == bottom ? stem.minDevice : stem.maxDevice;
      e->flags |= kEdgeLocked;
    } else {
      e->dsCoord = fixedMul(e->csCoord, map->scale);
    }
    e->scale = map->scale;
  }
}

// Adds a stem or single edge if it fits, otherwise drops it silently. Whatever went in earlier
// therefore wins a conflict, which is why the order of the passes in buildHintEdgeMap matters. The
// list stays sorted by csCoord, and the two edges of a pair stay neighbours.
void insertHint(HintEdgeMap* map, HintEdge* bottom, HintEdge* top) {
  const bool pair = bottom->valid() && top->valid();
  if (!bottom->valid() && !top->valid()) return;
  if (pair && top->csCoord < bottom->csCoord) return;
  HintEdge* first = bottom->valid() ? bottom : top;
  HintEdge* last = top->valid() ? top : bottom;
  uint32_t at = 0;
  while (at < map->count && map->edges[at].csCoord < first->csCoord) ++at;
  if (at < map->count) {
    const HintEdge& there = map->edges[at];
    if (there.csCoord == first->csCoord) return;
    // If the next edge is the top of a pair, the insertion point lies inside that stem.
    if ((there.flags & kEdgePairTop) != 0) return;
    // The new pair would enclose or touch an edge already there: with an edge at 50, a pair from
    // 40 to 60 is dropped.
    if (pair && there.csCoord <= last->csCoord) return;
  }
  if (map->initialMap != nullptr && map->initialMap->isValid && !first->locked()) {
    if (!pair) {
      first->dsCoord = mapY(map->initialMap, first->csCoord);
    } else {
      // Only the stem's centre goes through the initial map; its width uses the plain scale, so a
      // stretched stretch of that map does not thicken or thin the stem.
      const Fixed mid = mapY(map->initialMap, Fixed((int64_t(bottom->csCoord) + top->csCoord) / 2));
      const Fixed half = fixedMul(Fixed((int64_t(top->csCoord) - bottom->csCoord) / 2), map->scale);
      bottom->dsCoord = mid - half;
      top->dsCoord = mid + half;
    }
  }
  // Sorted in font units is not enough: a locked or remapped edge can land beyond a neighbour in
  // device space, and accepting it would make the map run backwards.
  if (at > 0 && first->dsCoord < map->edges[at - 1].dsCoord) return;
  if (at < map->count && map->edges[at].dsCoord < last->dsCoord) return;
  const uint32_t n = pair ? 2 : 1;
  if (map->count + n > kMaxHintEdges) return;
  std::memmove(&map->edges[at + n], &map->edges[at], (map->count - at) * sizeof(HintEdge));
  map->edges[at] = *first;
  if (pair) map->edges[at + 1] = *top;
  map->count += n;
}

uint32_t stemCount(ElementArray* stems) { return stems != nullptr ? itemCount(stems) : 0; }

// Shifts each unlocked stem as a whole until one of its edges sits on a pixel boundary, going from
// bottom to top. A second pass from top to bottom retries upward moves that were blocked by an
// edge not yet rounded.
void roundEdges(HintEdgeMap* map) {
  ElementArray* moves = map->hintMoves;
  if (moves != nullptr) clearArray(moves);
  HintEdge* e = map->edges;
  const uint32_t count = map->count;
  for (uint32_t i = 0; i < count; ++i) {
    const bool pair = (e[i].flags & kEdgePairBottom) != 0 && i + 1 < count;
    const uint32_t j = pair ? i + 1 : i;
    Fixed move = 0;
    // Locked edges stay, but the slopes to them are recomputed like all others: a slope left at the
    // nominal scale would make the map jump at the locked edge.
    if (!e[i].locked()) {
      // Both edges share one move, the smallest that aligns either of them. A pair at 10.25 and
      // 12.5 can go up 0.5 or down 0.25; with room on both sides it goes down, to 10.0 and 12.25.
      const Fixed fi = fracPart(e[i].dsCoord), fj = fracPart(e[j].dsCoord);
      const Fixed upI = fi == 0 ? 0 : kFixedOne - fi, upJ = fj == 0 ? 0 : kFixedOne - fj;
      const Fixed moveUp = upI < upJ ? upI : upJ;
      const Fixed moveDown = -(fi < fj ? fi : fj);
      // The neighbour above has not been rounded yet, while the one below already has, so only a
      // lack of room above may resolve itself later.
      const bool roomAbove = j == count - 1 || int64_t(e[j + 1].dsCoord) >= int64_t(e[j].dsCoord) + moveUp + kHalf;
      const bool roomBelow = i == 0 || int64_t(e[i - 1].dsCoord) <= int64_t(e[i].dsCoord) + moveDown - kHalf;
      bool remember = false;
      if (roomAbove && roomBelow) {
        move = absFixed(moveDown) < moveUp ? moveDown : moveUp;
      } else if (roomAbove) {
        move = moveUp;
      } else if (roomBelow) {
        move = moveDown;
        remember = moveUp < absFixed(moveDown);
      } else {
        remember = true;
      }
      // A locked neighbour will not move away, so a retry below it would be pointless.
      if (remember && moves != nullptr && j + 1 < count && !e[j + 1].locked()) {
        // What is stored is the distance from the position chosen now to the upward one: after a
        // move of -0.7 instead of +0.3 it is 1.0.
        const HintMove m{int64_t(j), moveUp - move};
        pushItem(moves, &m);
      }
    }
    e[i].dsCoord += move;
    if (pair) e[j].dsCoord += move;
    // The slope belongs to the lower edge, so it can be computed only once the edge above has its
    // position. Equal font coordinates are skipped as they would divide by zero.
    if (i > 0 && e[i].csCoord != e[i - 1].csCoord) {
      e[i - 1].scale = fixedDiv(e[i].dsCoord - e[i - 1].dsCoord, e[i].csCoord - e[i - 1].csCoord);
    }
    if (pair) {
      // A stem with min equal to max has both edges at one coordinate and keeps the nominal slope.
      if (e[j].csCoord != e[i].csCoord) {
        e[i].scale = fixedDiv(e[j].dsCoord - e[i].dsCoord, e[j].csCoord - e[i].csCoord);
      }
      ++i;
    }
  }
  if (moves == nullptr) return;
  const HintMove* list = static_cast<const HintMove*>(itemsOf(moves));
  // Going downwards lets an upper stem move first and make room for the one below. Example: an
  // edge at 10.7 under one at 11.4 drops to 10.0 and remembers 1.0; if the upper one settles at
  // 11.5, the half pixel of space suffices and the edge goes to 11.0.
  for (uint32_t k = itemCount(moves); k-- > 0;) {
    const uint32_t j = uint32_t(list[k].edgeIndex);
    if (j + 1 >= count) continue;
    if (int64_t(e[j + 1].dsCoord) >= int64_t(e[j].dsCoord) + list[k].moveUp + kHalf) {
      e[j].dsCoord += list[k].moveUp;
      // The stored index is the pair's top, so its bottom must follow to keep the width.
      if ((e[j].flags & kEdgePairTop) != 0 && j > 0) e[j - 1].dsCoord += list[k].moveUp;
    }
  }
}

}  // namespace

void initHintMaskAllOn(HintMask* mask, uint32_t stems) {
  if (stems > kMaxHintMaskStems) {
    setEngineStatus(mask->status, 1, kModuleCffHinter, kEngineInvalidGlyph);
    mask->isValid = false;
    return;
  }
  mask->bitCount = stems;
  mask->byteCount = (stems + 7) / 8;
  std::memset(mask->bytes, 0, sizeof(mask->bytes));
  std::memset(mask->bytes, 0xFF, mask->byteCount);
  // Bits past the last stem stay zero: 10 stems take two bytes, and the second becomes 0xC0.
  if ((stems & 7) != 0) mask->bytes[mask->byteCount - 1] = uint8_t(0xFF00u >> (stems & 7));
  mask->isValid = true;
  mask->isNew = true;
}

void initHintEdgeMap(HintEdgeMap* map, const CffGlyphState* scaler, HintEdgeMap* initialMap, ElementArray* hintMoves,
                     Fixed scale) {
  // The edges are left as they are; with count at zero no lookup reaches them.
  std::memset(static_cast<void*>(map), 0, offsetof(HintEdgeMap, edges));
  map->scaler = scaler;
  map->initialMap = initialMap;
  map->hintMoves = hintMoves;
  map->hinted = scaler != nullptr && scaler->hinting;
  map->scale = scale;
}

void buildHintEdgeMap(HintEdgeMap* map, ElementArray* hStems, ElementArray* vStems, HintMask* mask,
                      bool forInitialMap) {
  const uint32_t hCount = stemCount(hStems), vCount = stemCount(vStems);
  // 1. The initial map comes first: later maps position new stems through it.
  if (!forInitialMap && map->initialMap != nullptr && !map->initialMap->isValid) {
    HintMask all{};
    all.status = mask->status;
    // Vertical stems are counted so that the mask covers the same numbering as the charstring's
    // masks, in which horizontal stems come first.
    initHintMaskAllOn(&all, hCount + vCount);
    if (!all.isValid) return;
    buildHintEdgeMap(map->initialMap, hStems, vStems, &all, true);
  }
  // 2. No mask read: every stem counts.
  if (!mask->isValid) {
    initHintMaskAllOn(mask, hCount + vCount);
    if (!mask->isValid) return;
  }
  // 3.
  map->count = 0;
  map->lastIndex = 0;
  // A working copy, as pass 1 clears the bits it has handled so that pass 2 skips them; the
  // caller's mask keeps its bits.
  HintMask work = *mask;
  const BlueZones* blues = map->scaler != nullptr ? &map->scaler->blues : nullptr;
  // 4. Em-box edges of fonts without usable zones.
  if (blues != nullptr && blues->doEmBoxHints) {
    HintEdge none{}, edge = blues->emBoxBottom;
    insertHint(map, &edge, &none);
    edge = blues->emBoxTop;
    none = HintEdge{};
    insertHint(map, &none, &edge);
  }
  // 5. Pass 1: stems already positioned or captured by a zone.
  for (uint32_t i = 0; i < hCount && i < work.bitCount; ++i) {
    if (!work.bit(i)) continue;
    HintEdge bottom, top;
    makeEdges(map, hStems, i, &bottom, &top);
    // Locked edges skip the zone test, which would otherwise move a stem away from its stored
    // position.
    if (bottom.locked() || top.locked() || (blues != nullptr && captureByBlueZone(blues, &bottom, &top))) {
      insertHint(map, &bottom, &top);
      work.clearBit(i);
    }
  }
  // 6. Pass 2: the remaining stems; the initial map instead gets an anchor at 0 when all edges lie on
  // one side of it.
  if (!forInitialMap) {
    for (uint32_t i = 0; i < hCount && i < work.bitCount; ++i) {
      if (!work.bit(i)) continue;
      HintEdge bottom, top;
      makeEdges(map, hStems, i, &bottom, &top);
      insertHint(map, &bottom, &top);
    }
  } else if (map->count == 0 || map->edges[0].csCoord > 0 || map->edges[map->count - 1].csCoord < 0) {
    // Keeps height 0 at device 0. With a lone edge at 700 moved from 11.2 to 12, height 0 would
    // otherwise map to 0.8.
    HintEdge anchor{kEdgeGhostBottom | kEdgeLocked | kEdgeSynthetic, 0, 0, 0, map->scale};
    HintEdge none{};
    insertHint(map, &anchor, &none);
  }
  // 7-8. Round the unlocked edges to whole pixels, keeping half a pixel between neighbours.
  roundEdges(map);
  // 9. Remember the device positions, so a stem keeps them in later masks.
  if (!forInitialMap && hStems != nullptr) {
    StemHint* stems = static_cast<StemHint*>(itemsOf(hStems));
    for (uint32_t i = 0; i < map->count; ++i) {
      const HintEdge& e = map->edges[i];
      // Synthetic edges belong to no stem. Stems that insertHint dropped are not in the list, so
      // they stay unused and are tried afresh under a later mask.
      if ((e.flags & kEdgeSynthetic) != 0 || e.stemIndex < 0 || uint64_t(e.stemIndex) >= hCount) continue;
      StemHint& stem = stems[e.stemIndex];
      stem.used = 1;
      if (e.isBottom()) {
        stem.minDevice = e.dsCoord;
      } else {
        stem.maxDevice = e.dsCoord;
      }
    }
  }
  // 10.
  map->isValid = true;
  mask->isNew = false;
}

// Starts at the edge where the previous lookup ended, which is short work for neighbouring points,
// and therefore writes to the map even though it only answers a question.
Fixed mapY(HintEdgeMap* map, Fixed csY) {
  if (map->count == 0 || !map->hinted) return fixedMul(csY, map->scale);
  uint32_t i = map->lastIndex < map->count ? map->lastIndex : 0;
  while (i + 1 < map->count && map->edges[i + 1].csCoord <= csY) ++i;
  while (i > 0 && map->edges[i].csCoord > csY) --i;
  map->lastIndex = i;
  const HintEdge& e = map->edges[i];
  // No edge holds a slope for the part below the first one, so the nominal scale applies there.
  if (i == 0 && csY < e.csCoord) return Fixed(int64_t(e.dsCoord) + fixedMul(csY - e.csCoord, map->scale));
  return Fixed(int64_t(e.dsCoord) + fixedMul(csY - e.csCoord, e.scale));
}

void initBlueZones(BlueZones* blues, const CffGlyphState* scaler) {
  std::memset(static_cast<void*>(blues), 0, sizeof(*blues));
  const CffFont* font = scaler->font;
  const Fixed scale = scaler->scaleY;
  // Matches the raise makeEdges gives to top edges.
  const Fixed shift = Fixed(2 * int64_t(scaler->darkenY));
  blues->scale = scale;
  blues->blueScale = font->blueScale;
  blues->blueShift = font->blueShift;
  blues->blueFuzz = font->blueFuzz;
  const CffBlueArray& bv = font->blueValues;

  // 2. LanguageGroup 1 fonts without usable zones hint to the em box.
  if (font->languageGroup == 1) {
    const int32_t upem = scaler->unitsPerEm == 0 ? 1000 : scaler->unitsPerEm;
    Fixed bottom = -120 * kFixedOne, top = 880 * kFixedOne;
    // The font's own ascender and descender replace the default box only if together they span
    // exactly one em.
    if (int64_t(scaler->ascender) - scaler->descender == int64_t(upem) * kFixedOne) {
      bottom = scaler->descender;
      top = scaler->ascender;
    }
    // Zones count as unusable if there are none, or if there are two and both lie wholly outside
    // the box.
    if (bv.count == 0 ||
        (bv.count == 4 && bv.values[0] < bottom && bv.values[1] < bottom && bv.values[2] > top && bv.values[3] > top)) {
      HintEdge& b = blues->emBoxBottom;
      b.csCoord = bottom - 1;
      // The box edges land half a pixel outside the rounded position, and the lock keeps them
      // there. At scale 0.02 the default bottom, -2.4, rounds to -2 and becomes -2.5; the top,
      // 17.6, becomes 18.5.
      b.dsCoord = roundFixed(fixedMul(b.csCoord, scale)) - kHalf;
      b.scale = scale;
      b.flags = kEdgeGhostBottom | kEdgeLocked | kEdgeSynthetic;
      b.stemIndex = -1;
      HintEdge& t = blues->emBoxTop;
      t.csCoord = Fixed(int64_t(top) + 1 + shift);
      t.dsCoord = roundFixed(fixedMul(t.csCoord, scale)) + kHalf;
      t.scale = scale;
      t.flags = kEdgeGhostTop | kEdgeLocked | kEdgeSynthetic;
      t.stemIndex = -1;
      blues->doEmBoxHints = true;
      // Leaves the zone count at zero, so captureByBlueZone captures nothing for such a font.
      return;
    }
  }

  // 3. Zones from BlueValues (first pair bottom, later pairs top) and OtherBlues (bottom).
  Fixed largest = 0;
  auto addZone = [&](Fixed lo, Fixed hi, bool bottomZone) {
    if (hi < lo || blues->count >= 12) return;
    if (hi - lo > largest) largest = hi - lo;
    BlueZone& z = blues->zones[blues->count++];
    z.bottomZone = bottomZone;
    if (bottomZone) {
      // The flat edge is the side facing the glyph body: the upper side of a bottom zone, the
      // lower side of a top zone. The rest of the zone is overshoot.
      z.csBottom = lo, z.csTop = hi, z.csFlat = hi;
    } else {
      z.csBottom = lo + shift, z.csTop = hi + shift, z.csFlat = lo + shift;
    }
  };
  for (uint32_t k = 0; k + 1 < bv.count; k += 2) addZone(bv.values[k], bv.values[k + 1], k == 0);
  for (uint32_t k = 0; k + 1 < font->otherBlues.count; k += 2) {
    addZone(font->otherBlues.values[k], font->otherBlues.values[k + 1], true);
  }

  // 4. Family alignment within one device pixel.
  const Fixed threshold = fixedDiv(kFixedOne, scale);
  for (uint32_t z = 0; z < blues->count; ++z) {
    BlueZone& zone = blues->zones[z];
    if (zone.bottomZone) {
      Fixed best = threshold;
      for (uint32_t k = 0; k + 1 < font->familyOtherBlues.count; k += 2) {
        const Fixed flat = font->familyOtherBlues.values[k + 1];
        const Fixed d = absFixed(zone.csFlat - flat);
        if (d < best) {
          best = d;
          zone.csFlat = flat;
          if (d == 0) break;
        }
      }
      // The first family pair is the bottom zone, as in BlueValues, so it is tried here and the
      // loop for top zones starts at the second pair.
      if (font->familyBlues.count >= 2) {
        const Fixed flat = font->familyBlues.values[1];
        const Fixed d = absFixed(zone.csFlat - flat);
        if (d < best) zone.csFlat = flat;
      }
    } else {
      Fixed best = threshold;
      for (uint32_t k = 2; k + 1 < font->familyBlues.count; k += 2) {
        const Fixed flat = font->familyBlues.values[k] + shift;
        const Fixed d = absFixed(zone.csFlat - flat);
        if (d < best) {
          best = d;
          zone.csFlat = flat;
        }
      }
    }
  }

  // 5-6. Overshoot suppression below the blue scale.
  if (largest > 0) {
    // The scale at which the tallest zone measures one pixel: 20 units give 0.05. Capping
    // blueScale there ends suppression once that overshoot fills a pixel.
    const Fixed limit = fixedDiv(kFixedOne, largest);
    if (limit < blues->blueScale) blues->blueScale = limit;
  }
  if (scale < blues->blueScale) {
    blues->suppressOvershoot = true;
    const Fixed sixTenths = 39322;
    // Grows from 0 at the blue scale towards 0.6 as the scale shrinks; at half the blue scale it
    // is 0.3.
    blues->boost = sixTenths - fixedDiv(fixedMul(sixTenths, scale), blues->blueScale);
    // Staying just under half a pixel keeps a top zone already on a pixel boundary from being
    // rounded up to the next one.
    if (blues->boost > 0x7FFF) blues->boost = 0x7FFF;
  }
  if (scaler->darkeningOn) blues->boost = 0;

  // 7.
  for (uint32_t z = 0; z < blues->count; ++z) {
    BlueZone& zone = blues->zones[z];
    const Fixed ds = fixedMul(zone.csFlat, scale);
    // The boost pushes zones away from the glyph body before rounding: a top zone at 7.2 with a
    // boost of 0.3 lands on 8 instead of 7.
    zone.dsFlat = roundFixed(zone.bottomZone ? ds - blues->boost : ds + blues->boost);
  }
}

// The first zone that holds a suitable edge decides. A bottom zone looks at the bottom edge only
// and a top zone at the top edge only, each widened by blueFuzz on both sides.
bool captureByBlueZone(const BlueZones* blues, HintEdge* bottom, HintEdge* top) {
  for (uint32_t z = 0; z < blues->count; ++z) {
    const BlueZone& zone = blues->zones[z];
    const int64_t lo = int64_t(zone.csBottom) - blues->blueFuzz, hi = int64_t(zone.csTop) + blues->blueFuzz;
    HintEdge* edge = nullptr;
    Fixed target = 0;
    if (zone.bottomZone) {
      if (!bottom->valid() || !bottom->isBottom() || bottom->csCoord < lo || bottom->csCoord > hi) continue;
      edge = bottom;
      if (blues->suppressOvershoot) {
        target = zone.dsFlat;
      } else {
        target = roundFixed(bottom->dsCoord);
        // An overshoot of at least blueShift must show as one full pixel. With the flat edge at 0
        // and blueShift 7, a bottom at -15 whose device position is -0.3 would round to 0 and is
        // set to -1.
        if (int64_t(zone.csTop) - bottom->csCoord >= blues->blueShift && target > zone.dsFlat - kFixedOne) {
          target = zone.dsFlat - kFixedOne;
        }
      }
    } else {
      if (!top->valid() || !top->isTop() || top->csCoord < lo || top->csCoord > hi) continue;
      edge = top;
      if (blues->suppressOvershoot) {
        target = zone.dsFlat;
      } else {
        target = roundFixed(top->dsCoord);
        if (int64_t(top->csCoord) - zone.csBottom >= blues->blueShift && target < zone.dsFlat + kFixedOne) {
          target = zone.dsFlat + kFixedOne;
        }
      }
    }
    // Both edges take the same move, so the stem keeps its width: the captured edge is on a whole
    // pixel, the opposite one may not be.
    const Fixed move = target - edge->dsCoord;
    if (bottom->valid()) {
      bottom->dsCoord += move;
      bottom->flags |= kEdgeLocked;
    }
    if (top->valid()) {
      top->dsCoord += move;
      top->flags |= kEdgeLocked;
    }
    return true;
  }
  return false;
}

}  // namespace qz
