#include "render/raster/RenderContext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/driver/RenderWorkerPool.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/BlendModes.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GlyphRun.h"
#include "render/raster/GradientFill.h"
#include "render/raster/ShaderFill.h"
#include "render/raster/GradientRamp.h"
#include "render/raster/Rgb555.h"

namespace qz {

namespace {

// Expanded pixel: four 16-bit lanes blue, green, red, alpha (low to high).
constexpr uint64_t kLaneMask = 0x00FF00FF00FF00FFull;

inline uint64_t expand(uint32_t argb) {
  return uint64_t(argb & 0xff) | uint64_t((argb >> 8) & 0xff) << 16 | uint64_t((argb >> 16) & 0xff) << 32 |
         uint64_t(argb >> 24) << 48;
}
inline uint32_t pack(uint64_t e) {
  return uint32_t(e & 0xff) | uint32_t((e >> 16) & 0xff) << 8 | uint32_t((e >> 32) & 0xff) << 16 |
         uint32_t((e >> 48) & 0xff) << 24;
}
inline uint32_t alphaOf(uint64_t e) { return uint32_t(e >> 48) & 0xff; }
// top + below * (256 - top alpha) / 256, lane by lane.
inline uint64_t over(uint64_t top, uint64_t below) {
  return top + (((below * (256 - alphaOf(top))) >> 8) & kLaneMask);
}

// A row of resolved colours stored: transparent black where alpha is 0 (left as it is when compositing),
// composited over the pixel below where it is translucent and `composite`. Pairs that need neither are packed
// two at a time where SSE2 is there.
inline void storeRow(const uint64_t* colours, uint32_t* out, int32_t n, bool composite, uint32_t opaque) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i lanes = _mm_set1_epi16(0xff), alpha = _mm_set1_epi64x(int64_t(0xff) << 48);
  const __m128i opaqueWords = _mm_set1_epi32(int32_t(opaque));
  for (; i + 2 <= n; i += 2) {
    const __m128i two = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i)), lanes);
    // Both alphas 255, or (storing as they are) both alphas above 0.
    const int full = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(two, alpha), alpha)) & 0xf0f0;
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(two, alpha), _mm_setzero_si128())) & 0xf0f0;
    if (full == 0xf0f0 || (!composite && clear == 0)) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(two, two), opaqueWords));
      continue;
    }
    for (int32_t k = i; k < i + 2; k++) {
      uint64_t c = colours[k];
      const uint32_t a = alphaOf(c);
      if (a == 0) {
        if (!composite) out[k] = opaque;
        continue;
      }
      if (a != 255 && composite) c = over(c, expand(out[k]));
      out[k] = pack(c) | opaque;
    }
  }
#endif
  for (; i < n; i++) {
    uint64_t c = colours[i];
    const uint32_t a = alphaOf(c);
    if (a == 0) {
      if (!composite) out[i] = opaque;
      continue;
    }
    if (a != 255 && composite) c = over(c, expand(out[i]));
    out[i] = pack(c) | opaque;
  }
}
// top[i] over below[i] for n pixels, as `over` gives them. Two at a time with SSE2 where every lane of both is
// below 256 (then no lane's product reaches the next, and 16-bit lanes give what the 64-bit word gives).
inline void overSpan(const uint64_t* top, uint64_t* below, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(int16_t(0xff00)), full = _mm_set1_epi16(256);
  for (; i + 2 <= n; i += 2) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(t, b), high), _mm_setzero_si128())) != 0xffff) {
      below[i] = over(top[i], below[i]);
      below[i + 1] = over(top[i + 1], below[i + 1]);
      continue;
    }
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xff), 0xff);
    const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(b, _mm_sub_epi16(full, alpha)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(below + i), _mm_add_epi16(t, scaled));
  }
#endif
  for (; i < n; i++) below[i] = over(top[i], below[i]);
}
// n words of one value, four a step where SSE2 is there.
inline void fillWords(uint32_t* out, int32_t n, uint32_t v) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(int32_t(v));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
#endif
  for (; i < n; i++) out[i] = v;
}
// One translucent colour composited over n pixels. Four at a time with SSE2 when the colour's lanes are below 256
// (then no lane's sum reaches the next, and 16-bit lanes give what the 64-bit word gives).
inline void overRow(uint64_t c, uint32_t* out, int32_t n, uint32_t opaque) {
  int32_t i = 0;
#if defined(__SSE2__)
  if ((c & ~kLaneMask) == 0) {
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff);
    const __m128i scale = _mm_set1_epi16(int16_t(256 - alphaOf(c))), opaqueWords = _mm_set1_epi32(int32_t(opaque));
    const __m128i top = _mm_set1_epi64x(int64_t(c));
    for (; i + 4 <= n; i += 4) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
      __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), scale), 8);
      __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), scale), 8);
      lo = _mm_and_si128(_mm_add_epi16(lo, top), low);
      hi = _mm_and_si128(_mm_add_epi16(hi, top), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(lo, hi), opaqueWords));
    }
  }
#endif
  for (; i < n; i++) out[i] = pack(over(c, expand(out[i]))) | opaque;
}

inline int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// Fine units: 1/256 sub-pixel. A sub-sample sits at the centre of its sub-pixel.
constexpr int64_t kFine = 256;
constexpr int64_t kHalf = 128;

// The parent of a clip that never shows.
constexpr int32_t kDeadClip = -2;

// What the scan needs of a filed fill, copied per slot at paint so that the
// inner loops read one array instead of the fills.
enum SlotFlags : uint8_t {
  kSlotSkip = 1,      // never painted: a clip mask filed as content, or in a group that does not apply
  kSlotStops = 2,     // opaque, unclipped by groups: nothing below it shows
  kSlotVaries = 4,    // colour per pixel
  kSlotClipped = 8,   // shows only inside its clip
  kSlotSpecial = 16,  // grouped or glyphs: composited by the general path
  kSlotErase = 32,
  kSlotAtPixel = 64,  // in a blend-shader group: composited pixel by pixel, where it lies
  kSlotGrouped = 128,
};

bool isGlyphs(const FillStyle* f) {
  return f->kind == FillStyle::Kind::GreyGlyphs || f->kind == FillStyle::Kind::LcdGlyphs;
}

bool varies(const FillStyle* f) {
  return isGlyphs(f) || (f->kind == FillStyle::Kind::Gradient && f->ramp) ||
         (f->kind == FillStyle::Kind::Shader && f->shader) ||
         ((f->kind == FillStyle::Kind::Bitmap || f->kind == FillStyle::Kind::PerspectiveBitmap) && f->bitmapSource);
}

uint64_t fillColour(const FillStyle* f) {
  if (f->kind == FillStyle::Kind::Erase) return 0;
  const ColorChannels& c = f->color;
  return uint64_t(c.blue & 0xff) | uint64_t(c.green & 0xff) << 16 | uint64_t(c.red & 0xff) << 32 |
         uint64_t(c.alpha & 0xff) << 48;
}

}  // namespace

struct RenderContext::Group {
  int32_t parent = kNoGroup;
  uint8_t mode = kBlendNormal;
  uint8_t level = 1;       // 1 for a group at the top
  uint8_t transform = 0;   // 0 none, 1 alpha scale, 2 channel tables
  uint8_t dropped = 0;     // alpha or erase (here or above) where they do not apply; set at paint
  int32_t alphaScale = 256;
  BlendShader* shader = nullptr;
  std::shared_ptr<uint8_t[]> tables;  // red, green, blue, alpha

  // The transform applied to an expanded pixel.
  uint64_t apply(uint64_t c) const {
    if (transform == 1) return ((c * uint64_t(alphaScale)) >> 8) & kLaneMask;
    if (transform == 0) return c;
    const uint8_t* t = tables.get();
    const uint32_t a = uint32_t(c >> 48) & 0xff, na = t[768 + a];
    if (na == 0) return 0;
    uint64_t out = uint64_t(na) << 48;
    for (int i = 0; i < 3; i++) {
      uint32_t l = uint32_t(c >> (16 * i)) & 0xff;
      if (a != 255) l = std::min<uint32_t>(255, (l * (65280 / a)) >> 8);
      l = t[256 * (2 - i) + l];
      out |= uint64_t((l * (na + 1)) >> 8) << (16 * i);
    }
    return out;
  }
};

struct RenderContext::LineEdge {
  int64_t x0, y0, x1, y1;  // fine units, y0 < y1
  int32_t rowTop, rowEnd;  // sub-scanlines [rowTop, rowEnd) inside the clip
  int32_t fill0, fill1;    // slots; -1 none
  uint8_t rule;
  int8_t dir;
};

// Hidden: its members are called only here, directly and not through the shared library's symbol table.
struct [[gnu::visibility("hidden")]] RenderContext::Band : RenderJob {
  // The x order is kept over small keys (sorting moves only those); the
  // stepping states are copied out in that order as they step, so that the
  // next sub-scanline reads them nearly in sequence.
  struct Stepper {
    int64_t q, r;    // crossing column and remainder of the exact quotient
    int64_t qs, rs;  // their steps per sub-scanline
    int64_t den;
    int32_t fill0, fill1, rowEnd;
    uint8_t rule;
    int8_t dir;
  };
  struct ActiveKey {
    int32_t x;  // the crossing clamped next to the clip
    int32_t stepper;
  };
  // A slot's place on the list, with what the list walks read of the slot (its depth, whether it lets what lies
  // below show, whether it is a clip fill) beside it, so that a step of a walk reads one place.
  struct FillState {
    int64_t depth = 0;
    int32_t next = -1;  // towards the bottom
    int32_t prev = -1;  // towards the top
    int32_t lastPrev = -1;  // the fill above it when it was last linked
    uint8_t inside = 0;
    uint8_t see = 0;
    uint8_t isClip = 0;
  };

  RenderContext* ctx = nullptr;
  int32_t start = 0, end = 0;
  std::vector<ActiveKey> active;
  size_t stepped = 0;  // active[0, stepped) carried over from the last sub-scanline; the rest are new
  std::vector<ActiveKey> merged;
  std::vector<Stepper> steppers;
  std::vector<Stepper> nextSteppers;  // the states of the next sub-scanline, in x order
  std::vector<FillState> st;
  int32_t top = -1, bottom = -1;
  int32_t opaqueLinked = 0;      // opaque fills on the list
  int32_t topOpaque = -1;        // the topmost of them
  int32_t spanX = 0;
  std::vector<uint64_t> sums;
  std::vector<uint8_t> touched;
  std::vector<int32_t> stack;
  bool stackSpecial = false;  // the stack holds grouped or glyph fills
  int32_t y_ = 0;    // sub-scanline being scanned
  int32_t row_ = 0;  // its pixel row
  std::vector<int32_t> clipInside;   // per clip: its fills inside at the current x
  std::vector<int32_t> clipTouched;  // clip fills that went inside on this sub-scanline
  std::vector<GlyphRowCursor> glyphCursors;  // per glyph fill (RenderContext::glyphCursor_)
  // Per pixel: the colour its stack had when it last was asked for in a pixel row. Every sub-scanline of a row
  // asks again for the same stack; a short stack of low slots is known by one key (stackKey), so that the check
  // is one compare and not one per fill.
  struct CachedColour {
    uint64_t colour;
    uint64_t stack;
    int32_t row;
  };
  std::vector<CachedColour> rowColours;
  // Per pixel: the colour of the stack asked for before the one in rowColours. A pixel a span ends in is asked
  // for on each sub-scanline for the stack left of the edge and then the one right of it; one entry kept only
  // the second.
  std::vector<CachedColour> rowColoursBefore;
  std::vector<uint64_t> spanColours, spanLayer;  // per pixel of the clip: scratch of stackColours
  // Whole pixels a span covers on a sub-scanline are kept as runs until the row is resolved (32-bit targets
  // without linear light): where every sub-scanline of the row covers a pixel with the same colour, that colour
  // is the pixel's, written without summing. A run holds one colour (kind 0), or its stack (at runStacks) and
  // the stack's colours at runColours[base + p] (kind 1), or the texels of an opaque bitmap shown texel for
  // pixel at texels[base + p] (kind 2).
  struct WholeRun {
    int32_t p0, p1;  // pixels of the clip
    int64_t base;
    uint8_t varying;
    uint64_t value;
    const uint32_t* texels = nullptr;
    int32_t stackAt = 0, stackSize = 0;
  };
  std::vector<int32_t> runStacks;
  struct ShownTexels {
    int32_t row = INT32_MIN;
    int64_t lo = 0, hi = 0;
  };
  std::vector<ShownTexels> shownTexels;  // per slot
  bool wholeRuns = false;
  // Whole pixels of one colour kept as a run only past this many.
  static constexpr int32_t kShortRun = 16;
  int32_t sub_ = 0;  // the sub-scanline's index in its row
  // Sub-scanlines the scan stands for: a row whose sub-scanlines all meet the same vertical edges is scanned
  // once for all of them (with whole-pixel runs only).
  int32_t rowSpan = 1;
  // Whether every sub-scanline of the row from `row` meets the same edges at the same columns: all active edges
  // are vertical and live through the row, and none starts inside it (the next starts at `nextTop`).
  bool sameSublines(int32_t row, int32_t nextTop) const {
    const int32_t s = 1 << ctx->scaleShift_;
    if (nextTop < row + s) return false;
    for (const ActiveKey& k : active) {
      const Stepper& e = steppers[size_t(k.stepper)];
      if (e.qs != 0 || e.rs != 0 || e.rowEnd < row + s) return false;
    }
    return true;
  }
  // After a row scanned once: its runs stand for every sub-scanline.
  void shareRuns() {
    for (int32_t k = 1, s = 1 << ctx->scaleShift_; k < s; k++) runs[k] = runs[0];
  }
  // A sub-scanline's runs. Its storage only grows, so that adding a run is a store and a count (the rows add
  // many).
  struct RunList {
    std::vector<WholeRun> items;
    size_t count = 0;
    void push_back(const WholeRun& r) {
      if (count == items.size()) [[unlikely]]
        grow();
      items[count++] = r;
    }
    [[gnu::noinline]] void grow() { items.resize(std::max<size_t>(64, 2 * items.size())); }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }
    size_t capacity() const { return items.capacity(); }
    WholeRun& operator[](size_t i) { return items[i]; }
    const WholeRun& operator[](size_t i) const { return items[i]; }
    RunList& operator=(const RunList& o) {
      if (items.size() < o.count) items.resize(o.count);
      std::copy_n(o.items.begin(), o.count, items.begin());
      count = o.count;
      return *this;
    }
  };
  RunList runs[16];  // each sub-scanline's runs
  std::vector<uint64_t> runColours;
  size_t prevRun[16] = {};  // per sub-scanline: its cursor in the runs of the sub-scanline before
  // A row's crossings, each sub-scanline's in x order: where every sub-scanline of the row meets edges of the same
  // fills and rules in the same order, the fill list changes alike on all of them, and they are walked as one.
  struct Crossing {
    int32_t x, fill0, fill1;
    uint8_t rule;
    int8_t dir;
    bool sameEffect(const Crossing& o) const {
      return fill0 == o.fill0 && fill1 == o.fill1 && rule == o.rule && dir == o.dir;
    }
  };
  std::vector<Crossing> crossings[16];
  int32_t jointSublines = 0;  // while walking a row as one: its sub-scanline count
  int32_t apartRows = 0;      // rows in a row that shared too little
  int32_t rowsUnshared = 0;   // rows still to walk one by one without recording them first
  int32_t jointRow = 0;       // its first sub-scanline
  int32_t jointX[16] = {}, jointSpanX[16] = {};  // per sub-scanline: the crossing's x, and where its span began
  static constexpr uint64_t kNoKey = 0;  // a key holds the stack's length, never 0
  // The stack's length (3 bits) and up to four slots of 15 bits; kNoKey when it does not fit (not cached).
  uint64_t stackKey() const {
    if (stack.size() > 4) return kNoKey;
    uint64_t key = stack.size();
    for (size_t k = 0; k < stack.size(); k++) {
      if (uint32_t(stack[k]) >= (1u << 15)) return kNoKey;
      key |= uint64_t(stack[k]) << (3 + 15 * k);
    }
    return key;
  }

  void run() override { ctx->paintBand(*this, start, end); }

  // ---- active fill list (top = largest depth)
  // Visible when no opaque fill lies above it: known from the topmost opaque fill unless that has f's depth.
  bool visible(int32_t f) const {
    if (topOpaque == -1 || topOpaque == f) return true;
    if (st[topOpaque].depth != st[f].depth) return st[topOpaque].depth < st[f].depth;
    for (int32_t c = top; c != -1 && c != f; c = st[c].next)
      if (!st[c].see) return false;
    return true;
  }
  bool clipShows(int32_t clip) const {
    for (; clip >= 0; clip = ctx->clipParents_[size_t(clip)])
      if (clipInside[size_t(clip)] == 0) return false;
    return clip == kNoClip;
  }
  // A clip fill's winding becomes w; content under its clip is emitted up to
  // x first when the clip's coverage changes there.
  void setClipWinding(int32_t f, uint8_t w, int32_t x) {
    uint8_t was = st[f].inside;
    st[f].inside = w;
    if ((was != 0) == (w != 0)) return;
    int32_t& n = clipInside[size_t(ctx->slotClip_[size_t(f)])];
    if (w != 0) clipTouched.push_back(f);
    if ((w != 0 ? n == 0 : n == 1) && top != -1) emit(x);
    n += w != 0 ? 1 : -1;
  }
  void unlink(int32_t f) {
    FillState& s = st[f];
    if (!s.see) opaqueLinked--;
    if (f == topOpaque) {
      int32_t c = s.next;
      while (c != -1 && st[c].see) c = st[c].next;
      topOpaque = c;
    }
    if (s.prev != -1) st[s.prev].next = s.next; else top = s.next;
    if (s.next != -1) st[s.next].prev = s.prev; else bottom = s.prev;
    s.next = s.prev = -1;
  }
  void insert(int32_t f, int32_t x) {
    FillState* s = st.data();
    const int64_t d = s[f].depth;
    const bool seeF = s[f].see;
    if (!seeF) opaqueLinked++;
    if (bottom != -1 && s[bottom].depth >= d) {
      if (opaqueLinked == (seeF ? 0 : 1)) emit(x);
      st[f].prev = bottom;
      st[f].next = -1;
      st[bottom].next = f;
      st[f].lastPrev = bottom;
      bottom = f;
      if (!seeF && topOpaque == -1) topOpaque = f;
      return;
    }
    if (top != -1 && s[top].depth < d) {
      // Above every fill on the list (a text line's glyphs over their background): visible, at the top.
      emit(x);
      st[f].prev = st[f].lastPrev = -1;
      st[f].next = top;
      st[top].prev = f;
      top = f;
      if (!seeF) topOpaque = f;
      return;
    }
    // Visible unless an opaque fill lies above its place: f goes above every fill of its depth or lower, so the
    // topmost opaque fill tells. The place (the first fill of lower or equal depth) is walked to from whichever
    // end its depth lies nearer, from below the topmost opaque fill (or the fill f last went below, when that is
    // still there and nearer) when coming from the top.
    const bool vis = topOpaque == -1 || s[topOpaque].depth <= d;
    int32_t c = -1;
    if (bottom != -1) {
      int32_t from = top;
      if (!vis) {
        from = topOpaque;
        const int32_t h = s[f].lastPrev;
        if (h >= 0 && s[h].inside && !s[h].isClip && s[h].depth > d && s[h].depth < s[from].depth) from = h;
      }
      if (d - s[bottom].depth < s[from].depth - d) {
        c = bottom;
        for (int32_t p = s[c].prev; p != -1 && s[p].depth <= d; p = s[p].prev) c = p;
      } else {
        c = from;
        while (c != -1 && s[c].depth > d) c = s[c].next;
      }
    }
    if (vis) emit(x);
    // Link above c (the first fill of lower or equal depth).
    int32_t p = c == -1 ? bottom : st[c].prev;
    st[f].prev = p;
    st[f].next = c;
    st[f].lastPrev = p;
    if (p != -1) st[p].next = f; else top = f;
    if (c != -1) st[c].prev = f; else bottom = f;
    if (!seeF && vis) topOpaque = f;
  }
  void clearList() {
    for (int32_t c = top; c != -1;) {
      FillState& s = st[c];
      c = s.next;
      s.next = s.prev = -1;
      s.inside = 0;
    }
    top = bottom = topOpaque = -1;
    opaqueLinked = 0;
  }
  void toggle(int32_t f, int32_t x) {
    if (st[f].isClip) {
      setClipWinding(f, st[f].inside ? 0 : 1, x);
      return;
    }
    if (st[f].inside) {
      if (visible(f)) emit(x);
      unlink(f);
      st[f].inside = 0;
    } else {
      insert(f, x);
      st[f].inside = 1;
    }
  }
  void wind(int32_t f, int8_t dir, int32_t x) {
    if (dir == 0) return;
    if (st[f].isClip) {
      setClipWinding(f, uint8_t(st[f].inside + dir), x);
      return;
    }
    uint8_t w = st[f].inside;
    if (w != 0) {
      w = uint8_t(w + dir);
      if (w == 0) {
        if (visible(f)) emit(x);
        unlink(f);
      }
      st[f].inside = w;
    } else {
      insert(f, x);
      st[f].inside = uint8_t(dir);
    }
  }

  // The visible stack over [spanX, x), into the row sums.
  void emit(int32_t x) {
    if (jointSublines) return emitJoint();
    int32_t x0 = std::max(spanX, ctx->clipSub_.xmin), x1 = std::min(x, ctx->clipSub_.xmax);
    spanX = x;
    if (x1 <= x0) return;
    if (plainTop()) {
      accumulate(x0, x1, plainTopColour());
      return;
    }
    if (collectStack()) emitCollected(x0, x1);
  }
  // The same for every sub-scanline of the row at once (walkJoint): the stack is found once, each sub-scanline's
  // span runs from its own spanX to its own crossing.
  void emitJoint() {
    const int32_t n = jointSublines;
    int32_t x0[16], x1[16];
    bool any = false;
    for (int32_t k = 0; k < n; k++) {
      x0[k] = std::max(jointSpanX[k], ctx->clipSub_.xmin);
      x1[k] = std::min(jointX[k], ctx->clipSub_.xmax);
      jointSpanX[k] = jointX[k];
      any |= x1[k] > x0[k];
    }
    if (!any) return;
    bool plain = plainTop();
    if (!plain && !collectStack()) return;
    uint64_t colour = 0;
    if (plain) {
      colour = plainTopColour();
    } else {
      uint8_t all = 0;
      for (int32_t c : stack) all |= ctx->slotFlags_[size_t(c)];
      // One colour over the whole span (what emitStack would find for each sub-scanline).
      if (!(all & (kSlotVaries | kSlotAtPixel | kSlotSpecial | kSlotGrouped))) {
        stackSpecial = false;
        colour = light(stackColour(-1));
        plain = true;
      }
    }
    if (plain && wholeRuns && n == (1 << ctx->scaleShift_) && jointInterior(x0, x1, n, colour)) return;
    for (int32_t k = 0; k < n; k++) {
      if (x1[k] <= x0[k]) continue;
      sub_ = k;
      y_ = jointRow + k;
      if (plain)
        accumulate(x0[k], x1[k], colour);
      else
        emitCollected(x0[k], x1[k]);
    }
  }
  // One colour over each sub-scanline's span of the row: the pixels every sub-scanline covers whole take the
  // colour at once (nothing else of the row reaches them); the rest of the spans join the row's sums. False, with
  // nothing done, when no pixel is covered whole on every sub-scanline.
  bool jointInterior(const int32_t* x0, const int32_t* x1, int32_t n, uint64_t colour) {
    const int32_t t = ctx->scaleShift_, m = (1 << t) - 1, base = ctx->clip_.xmin;
    int32_t a = INT32_MIN, b = INT32_MAX;
    for (int32_t k = 0; k < n; k++) {
      if (x1[k] <= x0[k]) return false;
      a = std::max(a, ((x0[k] + m) >> t) - base);
      b = std::min(b, (x1[k] >> t) - base);
    }
    if (a >= b) return false;
    writeRun(WholeRun{a, b, 0, 0, colour}, a, b, ctx->target_->row32(jointRow >> t) + base);
    const int32_t from = (a + base) << t, to = (b + base) << t;
    for (int32_t k = 0; k < n; k++) {
      sumSpan(x0[k], from, colour);
      sumSpan(to, x1[k], colour);
    }
    return true;
  }
  // Sub-pixels [x0, x1) of a sub-scanline in one colour, into the row's sums.
  void sumSpan(int32_t x0, int32_t x1, uint64_t c) {
    if (x1 <= x0) return;
    const int32_t t = ctx->scaleShift_, s = 1 << t, m = s - 1, base = ctx->clip_.xmin;
    int32_t p0 = (x0 >> t) - base;
    const int32_t p1 = (x1 >> t) - base, lead = x0 & m, tail = x1 & m;
    if (p0 == p1) {
      addToSum(p0, c * uint64_t(tail - lead));
      return;
    }
    if (lead) addToSum(p0++, c * uint64_t(s - lead));
    for (int32_t p = p0; p < p1; p++) addToSum(p, c * uint64_t(s));
    if (tail) addToSum(p1, c * uint64_t(tail));
  }
  // An opaque plain colour on top hides everything below it.
  bool plainTop() const {
    constexpr uint8_t kPlainMask = kSlotStops | kSlotSkip | kSlotClipped | kSlotVaries | kSlotSpecial | kSlotErase;
    return top != -1 && (ctx->slotFlags_[size_t(top)] & kPlainMask) == kSlotStops;
  }
  uint64_t plainTopColour() const {
    return light((ctx->slotColour_[size_t(top)] & 0x0000FFFFFFFFFFFFull) | uint64_t(0xff) << 48);
  }
  // The visible stack, top first, into `stack`; false when it is empty.
  [[gnu::always_inline]] bool collectStack() {
    const uint8_t* flags = ctx->slotFlags_.data();
    stack.clear();
    for (int32_t c = top; c != -1; c = st[c].next) {
      const uint8_t fl = flags[c];
      if (fl & kSlotSkip) continue;
      if ((fl & kSlotClipped) && !clipShows(ctx->slotClip_[size_t(c)])) continue;
      stack.push_back(c);
      if (fl & kSlotStops) break;
    }
    return !stack.empty();
  }
  // The collected stack over [x0, x1) of the sub-scanline y_; `stack` is left as it was.
  void emitCollected(int32_t x0, int32_t x1) {
    // A translucent bitmap shown texel for pixel above other fills leaves them as they are where its texels are
    // transparent black (nothing composited over a colour gives the colour), and glyphs where the row has none:
    // there the span is the stack without it, worked out as such.
    row_ = y_ >> ctx->scaleShift_;
    for (size_t i = 0; i + 1 < stack.size(); i++) {
      int64_t lo, hi;
      if (!mayShowColumns[size_t(stack[i])] || !shownColumns(stack[i], lo, hi)) continue;
      const int32_t t = ctx->scaleShift_;
      const int32_t a = int32_t(std::clamp<int64_t>(lo << t, x0, x1)), b = int32_t(std::clamp<int64_t>(hi << t, a, x1));
      if (a == x0 && b == x1) continue;
      // Left of the texels, over them, right of them: in order, as the row's runs are kept.
      const int32_t shown = stack[i];
      stack.erase(stack.begin() + std::ptrdiff_t(i));
      if (a > x0) emitStack(x0, a);
      if (a < b) {
        stack.insert(stack.begin() + std::ptrdiff_t(i), shown);
        emitStack(a, b);
        stack.erase(stack.begin() + std::ptrdiff_t(i));
      }
      if (b < x1) emitStack(b, x1);
      stack.insert(stack.begin() + std::ptrdiff_t(i), shown);
      return;
    }
    emitStack(x0, x1);
  }
  // Per slot: whether shownColumns may find such columns (its fill's kind allows it), so that the fills of most
  // stacks are not read.
  std::vector<uint8_t> mayShowColumns;
  void findMayShowColumns() {
    const size_t n = ctx->fills_.size();
    mayShowColumns.resize(n);
    for (size_t i = 0; i < n; i++) {
      const uint8_t fl = ctx->slotFlags_[i];
      const FillStyle& f = *ctx->fills_[i];
      mayShowColumns[i] =
          !(fl & (kSlotStops | kSlotSkip | kSlotGrouped | kSlotAtPixel | kSlotErase)) &&
          (isGlyphs(&f) || (!(fl & kSlotSpecial) && f.kind == FillStyle::Kind::Bitmap && f.bitmapExact &&
                            f.bitmapSource && !f.bitmapSource->rgb555 && !f.colorTransform.flags));
    }
  }
  // For a stacked fill that leaves what lies below as it is outside some columns of the row, those columns
  // [lo, hi) (device pixels): a translucent bitmap read texel for pixel, where its texels are not 0; glyphs,
  // where the row has glyphs, when the stack ends in an opaque plain colour (so that leaving them out keeps the
  // way the rest is composited). False for any other.
  bool shownColumns(int32_t slot, int64_t& lo, int64_t& hi) {
    const uint8_t fl = ctx->slotFlags_[size_t(slot)];
    if (fl & (kSlotStops | kSlotSkip | kSlotGrouped | kSlotAtPixel | kSlotErase)) return false;
    const FillStyle& f = *ctx->fills_[size_t(slot)];
    if (isGlyphs(&f)) {
      const int32_t bottom = stack.back();
      if (!(ctx->slotFlags_[size_t(bottom)] & kSlotStops) ||
          ctx->fills_[size_t(bottom)]->kind != FillStyle::Kind::Solid)
        return false;
      int32_t l, h;
      glyphCursors[size_t(ctx->glyphCursor_[size_t(slot)])].rowColumns(f, row_, l, h);
      lo = l, hi = h;
      return true;
    }
    if (fl & kSlotSpecial) return false;
    if (f.kind != FillStyle::Kind::Bitmap || !f.bitmapExact || !f.bitmapSource || f.bitmapSource->rgb555 ||
        f.colorTransform.flags)
      return false;
    shownTexelColumns(slot, lo, hi);
    return true;
  }
  // The device columns [lo, hi) of the current pixel row where such a bitmap shows a texel that is not 0,
  // found once a row.
  void shownTexelColumns(int32_t slot, int64_t& lo, int64_t& hi) {
    ShownTexels& c = shownTexels[size_t(slot)];
    if (c.row != row_) {
      const FillStyle& f = *ctx->fills_[size_t(slot)];
      const BitmapSource& b = *f.bitmapSource;
      const bool clamp = f.type & kBitmapClipped;
      const int64_t v = int64_t(row_) + f.bitmapOffsetY, h = b.height;
      const int64_t ty = clamp ? std::clamp<int64_t>(v, 0, h - 1) : ((v % h) + h) % h;
      const uint32_t* texels = reinterpret_cast<const uint32_t*>(b.pixels + ty * b.stride);
      int32_t first = 0, end = b.width;
#if defined(__SSE2__)
      // Sixteen texels a step while they are all 0.
      auto zero16 = [](const uint32_t* p) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                         _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xffff;
      };
      while (first + 16 <= end && zero16(texels + first)) first += 16;
#endif
      while (first < end && texels[first] == 0) first++;
#if defined(__SSE2__)
      while (end - 16 >= first && zero16(texels + end - 16)) end -= 16;
#endif
      while (end > first && texels[end - 1] == 0) end--;
      constexpr int64_t kFar = int64_t(1) << 40;
      c.row = row_;
      if (first == end) {
        c.lo = c.hi = 0;
      } else if (!clamp) {
        c.lo = -kFar, c.hi = kFar;
      } else {
        // Clamped, the edge texels reach on past the bitmap's sides.
        c.lo = first == 0 ? -kFar : int64_t(first) - f.bitmapOffsetX;
        c.hi = end == b.width ? kFar : int64_t(end) - f.bitmapOffsetX;
      }
    }
    lo = c.lo, hi = c.hi;
  }
  // The stack over [x0, x1) of the sub-scanline, into the row.
  void emitStack(int32_t x0, int32_t x1) {
    uint8_t all = 0;
    for (int32_t c : stack) all |= ctx->slotFlags_[size_t(c)];
    stackSpecial = (all & kSlotSpecial) != 0;
    // Over a target's own pixels, groups blend with the pixel below them.
    const bool varying =
        (all & (kSlotVaries | kSlotAtPixel)) != 0 || ((all & kSlotGrouped) && ctx->compositeOverTarget);
    if (!varying) {
      accumulate(x0, x1, light(stackSpecial ? stackColour(-1) : plainStackColour()));
      return;
    }
    // Gradients: one colour per pixel of the span, evaluated at the pixel
    // once per pixel row (every sub-scanline of the row asks for the same
    // colour).
    const int32_t t = ctx->scaleShift_, base = ctx->clip_.xmin;
    row_ = y_ >> t;
    const uint64_t key = stackKey();
    const int32_t row = row_;
    const int32_t first = (x0 >> t) - base, last = ((x1 - 1) >> t) - base;
    const int32_t s = 1 << t;
    if (wholeRuns) {
      // The pixels the span covers only in part are summed here; the whole ones between them become a run of
      // the row's colours, read once per sub-scanline only where an earlier one did not already hold them.
      const int32_t lead = x0 & (s - 1), tail = x1 & (s - 1);
      if (first == last && (lead || tail)) {
        addToSum(first, cachedColour(first, key) * uint64_t(x1 - x0));
        return;
      }
      int32_t i0 = first, i1 = last + 1;
      if (lead) addToSum(i0++, cachedColour(first, key) * uint64_t(s - lead));
      if (tail) addToSum(--i1, cachedColour(last, key) * uint64_t(tail));
      if (i1 > i0) addVaryingRun(i0, i1);
      return;
    }
    // Pixels the row has not met with this stack yet are worked out a run at a time (below `known` they are),
    // then every pixel's colour is summed with its share of the sub-scanline.
    CachedColour* cache = rowColours.data();
    uint64_t* sp = sums.data();
    uint8_t* tp = touched.data();
    int32_t known = first;
    for (int32_t i = first; i <= last; i++) {
      if (i >= known && (key == kNoKey || cache[i].row != row || cache[i].stack != key)) [[unlikely]]
        known = cacheMissing(i, last, key);
      const uint64_t colour = cache[i].colour;
      const int32_t w = i != first && i != last ? s : i == last ? x1 - ((last + base) << t) - (i == first ? x0 & (s - 1) : 0)
                                                                : s - (x0 & (s - 1));
      sp[i] += colour * uint64_t(w);
      if (colour == 0) tp[i] = 1;
    }
    markRange(first, last);
  }
  // The row's colour of this stack at pixel i of the clip, from its cache.
  uint64_t cachedColour(int32_t i, uint64_t key) {
    const CachedColour& c = rowColours[size_t(i)];
    if (key == kNoKey || c.row != row_ || c.stack != key) cacheMissing(i, i, key);
    return rowColours[size_t(i)].colour;
  }
  // One pixel's share of a sub-scanline.
  void addToSum(int32_t i, uint64_t v) {
    sums[size_t(i)] += v * uint64_t(rowSpan);
    if (v == 0) touched[size_t(i)] = 1;
    marks[size_t(i) >> 6] |= uint64_t(1) << (i & 63);
  }
  // The whole pixels [i0, i1) of the clip under this stack on the current sub-scanline: their colours are the
  // ones the sub-scanline before kept for the same stack where it covered them all, else read into the row's
  // store.
  void addVaryingRun(int32_t i0, int32_t i1) {
    const WholeRun* before = nullptr;  // the sub-scanline before's run of this stack over some of these pixels
    if (sub_ > 0) {
      const RunList& above = runs[sub_ - 1];
      size_t& cursor = prevRun[sub_];
      const size_t end = above.size();
      while (cursor < end && above[cursor].p1 <= i0) cursor++;
      if (cursor < end) {
        const WholeRun& r = above[cursor];
        if (r.varying && r.p0 < i1 && sameStack(r)) {
          if (r.p0 <= i0 && i1 <= r.p1) {
            WholeRun again = r;
            again.p0 = i0, again.p1 = i1;
            runs[sub_].push_back(again);
            return;
          }
          if (r.varying == 1) before = &r;
        }
      }
    }
    if (before) {
      // Edges that lean: the colours the run before holds are copied, only the pixels past it are read.
      const WholeRun r = *before;
      const int32_t a = std::max(i0, r.p0), b = std::min(i1, r.p1);
      const size_t at = runColours.size();
      runColours.resize(at + size_t(i1 - i0));
      uint64_t* out = runColours.data() + at;
      const int32_t base = ctx->clip_.xmin;
      if (a > i0) stackColours(i0 + base, a + base, out);
      std::copy_n(runColours.data() + (r.base + a), b - a, out + (a - i0));
      if (i1 > b) stackColours(b + base, i1 + base, out + (b - i0));
      runs[sub_].push_back(WholeRun{i0, i1, int64_t(at) - i0, 1, 0, nullptr, r.stackAt, r.stackSize});
      return;
    }
    const int32_t stackAt = int32_t(runStacks.size()), stackSize = int32_t(stack.size());
    runStacks.insert(runStacks.end(), stack.begin(), stack.end());
    if (const uint32_t* row = opaqueTexelRow(i0, i1)) {
      const FillStyle& f = *ctx->fills_[size_t(stack[0])];
      runs[sub_].push_back(
          WholeRun{i0, i1, int64_t(f.bitmapOffsetX) + ctx->clip_.xmin, 2, 0, row, stackAt, stackSize});
      return;
    }
    // Read straight into the store: the row's cache serves the pixels spans cover in part.
    const size_t at = runColours.size();
    runColours.resize(at + size_t(i1 - i0));
    stackColours(i0 + ctx->clip_.xmin, i1 + ctx->clip_.xmin, runColours.data() + at);
    runs[sub_].push_back(WholeRun{i0, i1, int64_t(at) - i0, 1, 0, nullptr, stackAt, stackSize});
  }
  // Whether the current stack is the one run `r` was made for.
  bool sameStack(const WholeRun& r) const {
    return size_t(r.stackSize) == stack.size() &&
           std::equal(stack.begin(), stack.end(), runStacks.begin() + r.stackAt);
  }
  // The texel row an opaque bitmap shows texel for pixel (no colour transform) under the whole pixels [i0, i1)
  // of the clip, when the stack is that bitmap alone and those texels lie inside it; else null.
  const uint32_t* opaqueTexelRow(int32_t i0, int32_t i1) const {
    if (stack.size() != 1 || stackSpecial) return nullptr;
    const int32_t slot = stack[0];
    if ((ctx->slotFlags_[size_t(slot)] & (kSlotStops | kSlotErase | kSlotAtPixel)) != kSlotStops) return nullptr;
    const FillStyle& f = *ctx->fills_[size_t(slot)];
    const BitmapSource* b = f.bitmapSource;
    if (f.kind != FillStyle::Kind::Bitmap || !f.bitmapExact || !b || b->rgb555 || f.colorTransform.flags)
      return nullptr;
    const int64_t u0 = int64_t(i0) + ctx->clip_.xmin + f.bitmapOffsetX, u1 = u0 + (i1 - i0);
    if (u0 < 0 || u1 > b->width) return nullptr;
    const int64_t v = int64_t(row_) + f.bitmapOffsetY, h = b->height;
    const int64_t ty = (f.type & kBitmapClipped) ? std::clamp<int64_t>(v, 0, h - 1) : ((v % h) + h) % h;
    return reinterpret_cast<const uint32_t*>(b->pixels + ty * b->stride);
  }
  // Works out the run of pixels from i (up to last) the row's cache does not hold for this stack (pixel i taken
  // back from the colours asked for before when they hold it); answers where the run ends.
  [[gnu::noinline]] int32_t cacheMissing(int32_t i, int32_t last, uint64_t key) {
    CachedColour* cache = rowColours.data();
    CachedColour* before = rowColoursBefore.data();
    const int32_t row = row_;
    if (key != kNoKey && before[i].row == row && before[i].stack == key) {
      std::swap(cache[i], before[i]);
      return i + 1;
    }
    auto missing = [&](int32_t k) {
      return key == kNoKey || ((cache[k].row != row || cache[k].stack != key) &&
                               (before[k].row != row || before[k].stack != key));
    };
    int32_t j = i + 1;
    while (j <= last && missing(j)) j++;
    cacheColours(i, j, key);
    return j;
  }
  // The stack's colours over the pixels [i, j) of the clip, kept in the row's cache (what it held there kept as
  // the colours asked for before).
  void cacheColours(int32_t i, int32_t j, uint64_t key) {
    const int32_t base = ctx->clip_.xmin;
    uint64_t* out = spanColours.data();
    stackColours(i + base, j + base, out);
    for (int32_t k = i; k < j; k++) {
      rowColoursBefore[size_t(k)] = rowColours[size_t(k)];
      rowColours[size_t(k)] = CachedColour{light(out[k - i]), key, row_};
    }
  }
  // What stackColour gives for each pixel p0 .. p1 - 1 of the row, into out: fill by fill over the span.
  void stackColours(int32_t p0, int32_t p1, uint64_t* out) {
    const int32_t n = p1 - p0;
    if (stackSpecial) {
      bool grouped = false;
      for (int32_t slot : stack) grouped |= ctx->slotGroup_[size_t(slot)] != kNoGroup;
      if (grouped) {
        for (int32_t p = p0; p < p1; p++) out[p - p0] = stackColour(p);
        return;
      }
      // Glyphs without groups: bottom up over what lies below, as stackColour composites them. An opaque fill
      // at the bottom covers what lies below wherever its colour is opaque.
      size_t from = stack.size();
      const int32_t bottom = stack.back();
      if ((ctx->slotFlags_[size_t(bottom)] & kSlotStops) && !isGlyphs(ctx->fills_[size_t(bottom)])) {
        fillColours(bottom, p0, p1, out);
        if (ctx->compositeOverTarget) {
          for (int32_t p = p0; p < p1; p++)
            if (alphaOf(out[p - p0]) != 255) out[p - p0] = over(out[p - p0], opaqueTargetPixel(p));
        }
        from--;
      } else {
        for (int32_t p = p0; p < p1; p++) out[p - p0] = ctx->compositeOverTarget ? opaqueTargetPixel(p) : 0;
      }
      uint64_t* layer = spanLayer.data();
      for (size_t i = from; i-- > 0;) {
        const int32_t slot = stack[i];
        const FillStyle* f = ctx->fills_[size_t(slot)];
        if (isGlyphs(f)) {
          glyphCursors[size_t(ctx->glyphCursor_[size_t(slot)])].compositeRow(*f, p0, p1, row_, out);
        } else {
          fillColours(slot, p0, p1, layer);
          overSpan(layer, out, n);
        }
      }
      return;
    }
    const uint8_t topFlags = ctx->slotFlags_[size_t(stack[0])];
    if (stack.size() == 1 && (topFlags & kSlotStops)) {
      fillColours(stack[0], p0, p1, out);
      if (!(topFlags & kSlotErase))
        for (int32_t k = 0; k < n; k++) out[k] = (out[k] & 0x0000FFFFFFFFFFFFull) | uint64_t(0xff) << 48;
      return;
    }
    fillColours(stack.back(), p0, p1, out);
    uint64_t* layer = spanLayer.data();
    for (size_t i = stack.size() - 1; i-- > 0;) {
      fillColours(stack[i], p0, p1, layer);
      overSpan(layer, out, n);
    }
  }
  // colourOf for each pixel p0 .. p1 - 1 of the row.
  void fillColours(int32_t slot, int32_t p0, int32_t p1, uint64_t* out) const {
    const int32_t n = p1 - p0;
    if (!(ctx->slotFlags_[size_t(slot)] & kSlotVaries)) {
      std::fill(out, out + n, ctx->slotColour_[size_t(slot)]);
      return;
    }
    const FillStyle* f = ctx->fills_[size_t(slot)];
    if (f->kind == FillStyle::Kind::Gradient) {
      sampleGradientRow(*f, p0, p1, row_, out);
    } else if (f->kind == FillStyle::Kind::Shader) {
      for (int32_t p = p0; p < p1; p++) out[p - p0] = sampleShader(*f, p, row_);
    } else {
      sampleBitmapRow(*f, p0, p1, row_, out);
    }
  }

  // A slot's colour (at pixel column p when it varies).
  uint64_t colourOf(int32_t slot, int32_t p) const {
    if (p < 0 || !(ctx->slotFlags_[size_t(slot)] & kSlotVaries)) return ctx->slotColour_[size_t(slot)];
    const FillStyle* f = ctx->fills_[size_t(slot)];
    if (f->kind == FillStyle::Kind::Gradient) return sampleGradient(*f, p, row_);
    if (f->kind == FillStyle::Kind::Shader) return sampleShader(*f, p, row_);
    return sampleBitmap(*f, p, row_);
  }
  // What stackColour(-1) gives for a stack without groups or glyphs.
  uint64_t plainStackColour() const {
    const uint64_t* colours = ctx->slotColour_.data();
    const int32_t top = stack[0];
    if (stack.size() == 1 && (ctx->slotFlags_[size_t(top)] & kSlotStops)) {
      uint64_t colour = colours[top];
      if (!(ctx->slotFlags_[size_t(top)] & kSlotErase)) colour = (colour & 0x0000FFFFFFFFFFFFull) | uint64_t(0xff) << 48;
      return colour;
    }
    uint64_t colour = colours[stack.back()];
    for (size_t i = stack.size() - 1; i-- > 0;) colour = over(colours[stack[i]], colour);
    return colour;
  }
  uint64_t stackColour(int32_t p) {
    const auto& fills = ctx->fills_;
    const uint8_t topFlags = ctx->slotFlags_[size_t(stack[0])];
    if (stack.size() == 1 && (topFlags & kSlotStops)) {
      uint64_t colour = colourOf(stack[0], p);
      if (!(topFlags & kSlotErase)) colour = (colour & 0x0000FFFFFFFFFFFFull) | uint64_t(0xff) << 48;
      return colour;
    }
    if (!stackSpecial) {
      uint64_t colour = colourOf(stack.back(), p);
      for (size_t i = stack.size() - 1; i-- > 0;) colour = over(colourOf(stack[i], p), colour);
      return colour;
    }
    // Bottom up; the fills of a blend group are composited on their own
    // (from transparent), then transformed and blended onto what is below.
    const auto& groups = ctx->groups_;
    struct Level {
      int32_t group;
      uint64_t colour;
    } levels[kBlendGroupDepth + 1];
    int n = 1;
    levels[0] = {kNoGroup, p >= 0 && ctx->compositeOverTarget ? opaqueTargetPixel(p) : 0};
    auto close = [&]() {
      const Group& g = groups[size_t(levels[n - 1].group)];
      uint64_t c = g.apply(levels[n - 1].colour);
      n--;
      blendPixel(c, levels[n - 1].colour, g.mode, g.shader, p, row_);
    };
    for (size_t i = stack.size(); i-- > 0;) {
      const int32_t slot = stack[i];
      const int32_t group = ctx->slotGroup_[size_t(slot)];
      // Close the open groups that do not hold this fill, then open its own.
      for (;;) {
        const int32_t open = levels[n - 1].group;
        if (open == kNoGroup) break;
        int32_t g = group;
        while (g != kNoGroup && g != open) g = groups[size_t(g)].parent;
        if (g == open) break;
        close();
      }
      if (group != levels[n - 1].group) {
        int32_t chain[kBlendGroupDepth];
        int k = 0;
        for (int32_t g = group; g != levels[n - 1].group && k < kBlendGroupDepth; g = groups[size_t(g)].parent)
          chain[k++] = g;
        while (k > 0 && n <= kBlendGroupDepth) levels[n++] = {chain[--k], 0};
      }
      const FillStyle* f = fills[size_t(slot)];
      uint64_t& colour = levels[n - 1].colour;
      if (isGlyphs(f) && p >= 0)
        colour = glyphCursors[size_t(ctx->glyphCursor_[size_t(slot)])].composite(*f, p, row_, colour);
      else
        colour = over(colourOf(slot, p), colour);
    }
    while (n > 1) close();
    return levels[0].colour;
  }

  // What a stack composited over the target starts from: an opaque target
  // pixel (row `row_`), which the written result then covers as far as
  // the stack covers the pixel; else nothing, as the result is composited
  // over the pixel afterwards.
  uint64_t opaqueTargetPixel(int32_t p) const {
    const CpuBitmapSurface* target = ctx->target_;
    uint32_t argb;
    if (target->format() == kPixelRgb555) {
      argb = rgb555::toArgb(target->row16(row_)[p]);
    } else {
      argb = target->row32(row_)[p];
      if (target->format() == kPixelOpaque32) argb |= 0xFF000000u;
    }
    return argb >> 24 == 255 ? expand(argb) : 0;
  }

  // With linear light (render scales 8 and 16) samples are summed in
  // linear light and the sum turned back to sRGB when the pixel is written.
  bool linear() const { return ctx->linearLight && ctx->scaleShift_ >= 3; }
  uint64_t light(uint64_t c) const {
    if (!linear()) return c;
    const uint32_t a = uint32_t(c >> 48) & 0xffff;
    if (a == 0) return c;
    uint64_t out = c & (uint64_t(0xffff) << 48);
    for (int k = 0; k < 3; k++) {
      double v = double((c >> (16 * k)) & 0xffff) / a;
      v = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      out |= uint64_t(std::clamp(std::nearbyint(v * a), 0.0, 255.0)) << (16 * k);
    }
    return out;
  }
  static uint64_t fromLinear(uint64_t sum, int shift) {
    const uint32_t a = uint32_t(sum >> (48 + shift)) & 0xff;
    if (a == 0) return 0;
    uint64_t out = uint64_t(a) << 48;
    for (int k = 0; k < 3; k++) {
      double v = double((sum >> (16 * k)) & 0xffff) / (double(uint64_t(1) << shift) * a);
      v = v <= 0.003130805 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      out |= (uint64_t(std::nearbyint(std::clamp(v, 0.0, 1.0) * a)) & 0xff) << (16 * k);
    }
    return out;
  }

  // A pixel is written when its sum is not zero; `touched` marks only the
  // pixels that nothing but transparent black reached (an erase), which
  // keeps the store out of the loop over whole pixels.
  void accumulate(int32_t x0, int32_t x1, uint64_t c) {
    const int32_t t = ctx->scaleShift_, s = 1 << t, m = s - 1;
    const int32_t base = ctx->clip_.xmin;
    int32_t p0 = (x0 >> t) - base, p1 = (x1 >> t) - base;
    int32_t lead = x0 & m, tail = x1 & m;
    if (wholeRuns) {
      // Whole pixels are kept as a run past kShortRun of them; fewer are summed with the partial ones below (matching
      // them up as runs with the other sub-scanlines costs more).
      if (p1 - p0 - (lead ? 1 : 0) > kShortRun) {
        if (lead) addToSum(p0++, c * uint64_t(s - lead));
        if (tail) addToSum(p1, c * uint64_t(tail));
        runs[sub_].push_back(WholeRun{p0, p1, 0, 0, c});
        return;
      }
      c *= uint64_t(rowSpan);
    }
    int32_t last = p1 - 1;
    if (p0 == p1) {
      sums[p0] += c * uint64_t(tail - lead);
      last = p0;
    } else {
      uint64_t* sp = sums.data();
      if (lead) {
        sp[p0] += c * uint64_t(s - lead);
        p0++;
      }
      const uint64_t full = c * uint64_t(s);
      for (int32_t p = p0; p < p1; p++) sp[p] += full;
      if (tail) {
        sp[p1] += c * uint64_t(tail);
        last = p1;
      }
    }
    markRange((x0 >> t) - base, last);
    if (c == 0)
      for (int32_t p = (x0 >> t) - base; p <= last; p++) touched[p] = 1;
  }

  // ---- whole-pixel runs
  // The colour of a run at pixel p.
  uint64_t runColour(const WholeRun& r, int32_t p) const {
    if (r.varying == 2) return expand(r.texels[r.base + p] | 0xFF000000u);
    return r.varying ? runColours[size_t(r.base + p)] : r.value;
  }
  // Runs of one stack hold the same colours, whatever their kind.
  bool sameRun(const WholeRun& a, const WholeRun& b) const {
    if ((a.varying != 0) != (b.varying != 0)) return false;
    if (!a.varying) return a.value == b.value;
    if (a.stackAt == b.stackAt) return true;
    return a.stackSize == b.stackSize && std::equal(runStacks.begin() + a.stackAt,
                                                    runStacks.begin() + a.stackAt + a.stackSize,
                                                    runStacks.begin() + b.stackAt);
  }
  // Pixels [a, b) of a run summed like any other share of their sub-scanline.
  void runToSums(const WholeRun& r, int32_t a, int32_t b) {
    if (b <= a) return;
    const uint64_t s = uint64_t(1) << ctx->scaleShift_;
    uint64_t* sp = sums.data();
    uint8_t* tp = touched.data();
    for (int32_t p = a; p < b; p++) {
      const uint64_t c = runColour(r, p);
      sp[p] += c * s;
      if (c == 0) tp[p] = 1;
    }
    markRange(a, b - 1);
  }
  // Pixels [a, b) every sub-scanline of the row covers whole with the run's colours: the sum would be s x s
  // times the colour, so the colour is the pixel.
  void writeRun(const WholeRun& r, int32_t a, int32_t b, uint32_t* out) {
    const bool composite = ctx->compositeOverTarget;
    const uint32_t opaque = ctx->target_->format() == kPixelOpaque32 ? 0xFF000000u : 0;
    if (!r.varying) {
      const uint64_t c = r.value;
      const uint32_t alpha = alphaOf(c);
      if (alpha == 0) {
        if (!composite) fillWords(out + a, b - a, opaque);
      } else if (alpha != 255 && composite) {
        overRow(c, out + a, b - a, opaque);
      } else {
        fillWords(out + a, b - a, pack(c) | opaque);
      }
      return;
    }
    if (r.varying == 2) {
      // Opaque texels, as the stack gives them: alpha 255.
      const uint32_t* t = r.texels + (r.base + a);
      uint32_t* to = out + a;
      const int32_t n = b - a;
      int32_t i = 0;
#if defined(__SSE2__)
      const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u));
      for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), alphaBits));
#endif
      for (; i < n; i++) to[i] = t[i] | 0xFF000000u;
      return;
    }
    const uint64_t* colours = runColours.data() + (r.base + a);
    storeRow(colours, out + a, b - a, composite, opaque);
  }
  // The row's runs: where all its sub-scanlines hold runs of the same colours, over the pixels they share, the
  // pixels are written at once; the other parts join the sums.
  void resolveRuns(int32_t row) {
    const int32_t s = 1 << ctx->scaleShift_;
    uint32_t* out = ctx->target_->row32(row) + ctx->clip_.xmin;
    size_t cur[16];
    int32_t from[16];
    for (int32_t k = 0; k < s; k++) cur[k] = 0, from[k] = INT32_MIN;
    for (;;) {
      // The usual step: every sub-scanline's next run, none of it used yet, covers the same pixels with the same
      // colours; they are written as they are.
      if (cur[0] < runs[0].size() && from[0] == INT32_MIN) {
        const WholeRun& r0 = runs[0][cur[0]];
        int32_t k = 1;
        for (; k < s && r0.p0 < r0.p1; k++) {
          if (cur[k] == runs[k].size() || from[k] != INT32_MIN) break;
          const WholeRun& r = runs[k][cur[k]];
          if (r.p0 != r0.p0 || r.p1 != r0.p1 || !sameRun(r, r0)) break;
        }
        if (k == s && r0.p0 < r0.p1) {
          writeRun(r0, r0.p0, r0.p1, out);
          for (k = 0; k < s; k++) cur[k]++;
          continue;
        }
      }
      int32_t A = INT32_MIN, B = INT32_MAX, kB = 0;
      bool ended = false;
      for (int32_t k = 0; k < s; k++) {
        if (cur[k] == runs[k].size()) {
          ended = true;
          break;
        }
        const WholeRun& r = runs[k][cur[k]];
        A = std::max(A, std::max(r.p0, from[k]));
        if (r.p1 < B) B = r.p1, kB = k;
      }
      if (ended) break;
      bool same = A < B;
      for (int32_t k = 1; k < s && same; k++) same = sameRun(runs[k][cur[k]], runs[0][cur[0]]);
      if (!same) {
        const WholeRun& r = runs[kB][cur[kB]];
        runToSums(r, std::max(r.p0, from[kB]), r.p1);
        cur[kB]++;
        from[kB] = INT32_MIN;
        continue;
      }
      const WholeRun shared = runs[0][cur[0]];
      for (int32_t k = 0; k < s; k++) {
        const WholeRun& r = runs[k][cur[k]];
        runToSums(r, std::max(r.p0, from[k]), A);
        from[k] = B;
        if (r.p1 == B) cur[k]++, from[k] = INT32_MIN;
      }
      writeRun(shared, A, B, out);
    }
    for (int32_t k = 0; k < s; k++)
      for (size_t i = cur[k]; i < runs[k].size(); i++) {
        const WholeRun& r = runs[k][i];
        runToSums(r, i == cur[k] ? std::max(r.p0, from[k]) : r.p0, r.p1);
      }
    clearRuns();
  }
  void clearRuns() {
    for (RunList& r : runs) r.clear();
    runColours.clear();
    runStacks.clear();
  }

  // Pixels of the row that took a share (marks): a bit each, so that the resolve visits those and not the whole
  // stretch between the leftmost and the rightmost.
  std::vector<uint64_t> marks;
  void markRange(int32_t a, int32_t b) {
    if (b < a) return;
    uint64_t* m = marks.data();
    const int32_t wa = a >> 6, wb = b >> 6;
    const uint64_t first = ~uint64_t(0) << (a & 63), last = ~uint64_t(0) >> (63 - (b & 63));
    if (wa == wb) {
      m[wa] |= first & last;
      return;
    }
    m[wa] |= first;
    for (int32_t w = wa + 1; w < wb; w++) m[w] = ~uint64_t(0);
    m[wb] |= last;
  }
  // Calls fn for each marked pixel, left to right, and clears the marks. The words are few (one per 64 pixels of
  // the clip): all are read, which spares every share keeping the row's marked extent.
  template <class Fn>
  void forMarked(Fn&& fn) {
    uint64_t* m = marks.data();
    for (int32_t w = 0, end = int32_t(marks.size()); w < end; w++) {
      uint64_t bits = m[w];
      if (!bits) continue;
      m[w] = 0;
      const int32_t base = w << 6;
      while (bits) {
        fn(base + std::countr_zero(bits));
        bits &= bits - 1;
      }
    }
  }
  bool hasRuns() const {
    for (int32_t k = 0, s = 1 << ctx->scaleShift_; k < s; k++)
      if (!runs[k].empty()) return true;
    return false;
  }
  void resolveRow(int32_t row) {
    if (wholeRuns && hasRuns()) resolveRuns(row);
    CpuBitmapSurface* target = ctx->target_;
    if (target->format() == kPixelRgb555) return resolveRow555(row);
    uint32_t* out = target->row32(row) + ctx->clip_.xmin;
    const int shift = 2 * ctx->scaleShift_;
    const bool composite = ctx->compositeOverTarget;
    const bool opaqueFormat = target->format() == kPixelOpaque32;
    // Read once: the byte stores below may alias anything.
    const bool lin = linear();
    uint64_t* sp = sums.data();
    uint8_t* tp = touched.data();
    forMarked([&](int32_t p) __attribute__((always_inline)) {
      uint64_t v = sp[p];
      if (v == 0 && !tp[p]) return;
      sp[p] = 0;
      tp[p] = 0;
      uint64_t pix = lin ? fromLinear(v, shift) : (v >> shift) & kLaneMask;
      uint32_t a = alphaOf(pix);
      if ((v >> 48) == 0) {
        if (!composite) out[p] = opaqueFormat ? 0xFF000000u : 0;
        return;
      }
      if (a != 255 && composite) pix = over(pix, expand(out[p]));
      uint32_t packed = pack(pix);
      out[p] = opaqueFormat ? packed | 0xFF000000u : packed;
    });
  }

  // A 16-bit target: what lies below is read back opaque; every pixel
  // written drops to 5 bits a channel, through the ordered dither when the
  // context dithers.
  void resolveRow555(int32_t row) {
    uint16_t* out = ctx->target_->row16(row) + ctx->clip_.xmin;
    const int shift = 2 * ctx->scaleShift_;
    const bool composite = ctx->compositeOverTarget, dither = ctx->dither;
    forMarked([&](int32_t p) __attribute__((always_inline)) {
      uint64_t v = sums[p];
      if (v == 0 && !touched[p]) return;
      sums[p] = 0;
      touched[p] = 0;
      if ((v >> 48) == 0) {
        if (!composite) out[p] = 0;
        return;
      }
      uint64_t pix = linear() ? fromLinear(v, shift) : (v >> shift) & kLaneMask;
      if (alphaOf(pix) != 255 && composite) pix = over(pix, expand(rgb555::toArgb(out[p])));
      const uint32_t d = dither ? uint32_t(rgb555::ditherAt(row, ctx->clip_.xmin + p)) : 0;
      out[p] = rgb555::fromArgb(pack(pix), d);
    });
  }

  void activate(const RenderContext::LineEdge* e, int32_t row) {
    Stepper a;
    a.fill0 = e->fill0;
    a.fill1 = e->fill1;
    a.rowEnd = e->rowEnd;
    a.rule = e->rule;
    a.dir = e->dir;
    int64_t dx = e->x1 - e->x0, dy = e->y1 - e->y0;
    a.den = kFine * dy;
    // Crossing at the sub-scanline's centre, as the first sample column at
    // or right of it: ceil((x - half) / fine), kept as quotient and remainder.
    __int128 num = __int128(e->x0) * dy + __int128(kFine * row + kHalf - e->y0) * dx - __int128(kHalf) * dy;
    __int128 mnum = num + a.den - 1;
    __int128 q, r;
    if (dx == 0 && mnum > -(__int128(1) << 62) && mnum < (__int128(1) << 62)) {
      // Vertical: the quotient is the column's, (x0 + half - 1) / fine rounded down, without a division.
      q = (e->x0 + kHalf - 1) >> 8;
      r = int64_t(mnum) - int64_t(q) * a.den;
    } else if (mnum >= INT64_MIN && mnum <= INT64_MAX) {  // the usual case: a machine division, not a wide one
      q = int64_t(mnum) / a.den;
      r = int64_t(mnum) % a.den;
    } else {
      q = mnum / a.den;
      r = mnum % a.den;
    }
    if (r < 0) {
      r += a.den;
      q -= 1;
    }
    a.q = int64_t(q);
    a.r = int64_t(r);
    int64_t inc = kFine * dx;
    // Steep edges step less than a column a sub-scanline: their step needs no division.
    if (e->rowEnd - row <= 1)
      inc = a.qs = 0;  // crosses one sub-scanline: never stepped
    else if (dx >= 0 && dx < dy)
      a.qs = 0;
    else if (dx < 0 && -dx <= dy)
      a.qs = -1;
    else
      a.qs = floorDiv(inc, a.den);
    a.rs = inc - a.qs * a.den;
    const int32_t slot = int32_t(steppers.size());
    steppers.push_back(a);
    active.push_back(ActiveKey{clampX(a.q), slot});
  }
  int32_t clampX(int64_t q) const {
    return int32_t(std::clamp<int64_t>(q, int64_t(ctx->clipSub_.xmin) - 1, int64_t(ctx->clipSub_.xmax) + 1));
  }

  void scanSubline(int32_t y) {
    recordSubline(y, crossings[0]);
    walkSubline(y, crossings[0]);
  }
  // Orders the active edges for sub-scanline y, records their crossings into `out` in x order and steps each to
  // the next sub-scanline unless it ends here.
  void recordSubline(int32_t y, std::vector<Crossing>& out) {
    // Insertion sort by x of the edges carried over (their order barely
    // changes between sub-scanlines); new edges are sorted on their own and
    // merged in.
    const size_t carried = std::min(stepped, active.size());
    for (size_t i = 1; i < carried; i++) {
      if (active[i - 1].x <= active[i].x) continue;  // in place: no copy
      ActiveKey a = active[i];
      size_t j = i;
      while (j > 0 && active[j - 1].x > a.x) {
        active[j] = active[j - 1];
        j--;
      }
      active[j] = a;
    }
    if (carried < active.size()) {
      auto byX = [](const ActiveKey& a, const ActiveKey& b) { return a.x < b.x; };
      // The edges that begin on a sub-scanline: few, or filed nearly in x order (shapes and glyphs from left to
      // right), so an insertion sort, which needs no buffer; past a budget of moves the rest is stable-sorted (a
      // stably sorted part before the untouched rest sorts to the same order).
      size_t moves = 4 * (active.size() - carried) + 64;
      size_t i = carried + 1;
      for (; i < active.size() && moves > 0; i++) {
        const ActiveKey a = active[i];
        size_t j = i;
        for (; j > carried && active[j - 1].x > a.x; j--) active[j] = active[j - 1];
        active[j] = a;
        moves -= std::min(moves, i - j);
      }
      if (i < active.size()) std::stable_sort(active.begin() + std::ptrdiff_t(carried), active.end(), byX);
      if (carried > 0) {
        merged.resize(active.size());
        std::merge(active.begin(), active.begin() + std::ptrdiff_t(carried), active.begin() + std::ptrdiff_t(carried),
                   active.end(), merged.begin(), byX);
        active.swap(merged);
      }
    }
    // Stepped where they lie; the states of ended edges are dropped, and the rest copied out in x order (so that
    // the next sub-scanlines read them nearly in sequence), once they are fewer than half.
    Stepper* steps = steppers.data();
    out.resize(active.size());
    Crossing* c = out.data();
    ActiveKey* keys = active.data();
    const size_t count = active.size();
    const int32_t last = y + rowSpan;
    // Read once: the stores below may alias the context.
    const int64_t left = int64_t(ctx->clipSub_.xmin) - 1, right = int64_t(ctx->clipSub_.xmax) + 1;
    size_t w = 0;
    for (size_t i = 0; i < count; i++) {
      const ActiveKey k = keys[i];
      Stepper& e = steps[k.stepper];
      c[i] = Crossing{k.x, e.fill0, e.fill1, e.rule, e.dir};
      if (last >= e.rowEnd) continue;
      // The remainder's carry without a branch: it goes either way about as often.
      const int64_t r = e.r + e.rs, carry = r >= e.den ? 1 : 0;
      e.r = r - (e.den & -carry);
      e.q += e.qs + carry;
      keys[w++] = ActiveKey{int32_t(std::clamp<int64_t>(e.q, left, right)), k.stepper};
    }
    active.resize(w);
    stepped = w;
    if (steppers.size() > 2 * w + 32) {
      nextSteppers.resize(w);
      for (size_t i = 0; i < w; i++) {
        nextSteppers[i] = steps[active[i].stepper];
        active[i].stepper = int32_t(i);
      }
      steppers.swap(nextSteppers);
    }
  }
  // One crossing's fills switched by its rule.
  [[gnu::always_inline]] void cross(const Crossing& c) {
    switch (c.rule) {
      case kRuleEvenOdd: toggle(c.fill0, c.x); break;
      case kRuleNonZero: wind(c.fill0, c.dir, c.x); break;
      default:
        if (c.fill0 >= 0) toggle(c.fill0, c.x);
        if (c.fill1 >= 0) toggle(c.fill1, c.x);
        break;
    }
  }
  // The fill list and the clips' windings emptied after a walk.
  void endWalk() {
    clearList();
    for (int32_t f : clipTouched) {
      st[f].inside = 0;
      clipInside[size_t(ctx->slotClip_[size_t(f)])] = 0;
    }
    clipTouched.clear();
  }
  // Sub-scanline y's recorded crossings in x order, each emitting the span before it where the visible stack
  // changes there.
  void walkSubline(int32_t y, const std::vector<Crossing>& c) {
    spanX = ctx->clipSub_.xmin;
    y_ = y;
    sub_ = y & ((1 << ctx->scaleShift_) - 1);
    prevRun[sub_] = 0;
    for (const Crossing& k : c) cross(k);
    closeAtRight(y);
    endWalk();
  }
  // Whether sub-scanline y had edges right of the clip left out (RenderContext::fileLine).
  bool rightEdgesAt(int32_t y) const {
    const std::vector<int32_t>& rows = ctx->rightEdgeCover_;
    return !rows.empty() && rows[size_t(y - ctx->clipSub_.ymin)] > 0;
  }
  // The span the left-out edges of sub-scanline y would have closed at the clip's side, closed there.
  void closeAtRight(int32_t y) {
    if (top != -1 && rightEdgesAt(y)) emit(ctx->clipSub_.xmax);
  }
  // How many crossings from the left the n sub-scanlines recorded for a row share: edges of the same fills and
  // rules in the same order.
  size_t sharedCrossings(int32_t n) const {
    size_t m = crossings[0].size();
    for (int32_t k = 1; k < n; k++) m = std::min(m, crossings[k].size());
    for (size_t i = 0; i < m; i++)
      for (int32_t k = 1; k < n; k++)
        if (!crossings[k][i].sameEffect(crossings[0][i])) return i;
    return m;
  }
  // The n sub-scanlines recorded for the row from `row`. Over the crossings they share they are walked as one:
  // the fill list is kept once, each sub-scanline's spans end at its own crossings. Past those, each walks its
  // own from the fill list as the shared part left it (kept and put back for each; not with clips, whose
  // windings it would also need: then each walks its own from the start).
  void walkRow(int32_t row, int32_t n) {
    size_t m = sharedCrossings(n);
    bool whole = true;
    for (int32_t k = 0; k < n; k++) whole &= crossings[k].size() == m;
    // A shared part short against the row saves less than keeping and putting back the fill list costs (dense
    // scenes, where shapes begin on most rows), unless it is long in itself.
    if (!whole && (!ctx->clipParents_.empty() || (2 * m < crossings[0].size() && m < 32))) m = 0;
    if (m == 0 && !whole) {
      // Rows that share too little in a row: the next ones are walked one by one at once, and tried again later.
      if (++apartRows >= 8) apartRows = 0, rowsUnshared = 32;
      for (int32_t k = 0; k < n; k++)
        if (!crossings[k].empty()) walkSubline(row + k, crossings[k]);
      return;
    }
    apartRows = 0;
    for (int32_t k = 0; k < n; k++) jointSpanX[k] = ctx->clipSub_.xmin, prevRun[k] = 0;
    jointRow = row;
    y_ = row;
    sub_ = 0;
    jointSublines = n;
    const std::vector<Crossing>& first = crossings[0];
    for (size_t i = 0; i < m; i++) {
      for (int32_t k = 0; k < n; k++) jointX[k] = crossings[k][i].x;
      cross(first[i]);
    }
    if (whole && top != -1) {
      bool any = false;
      for (int32_t k = 0; k < n; k++) {
        const bool at = rightEdgesAt(row + k);
        jointX[k] = at ? ctx->clipSub_.xmax : jointSpanX[k];
        any |= at;
      }
      if (any) emit(ctx->clipSub_.xmax);
    }
    jointSublines = 0;
    if (whole) return endWalk();
    kept.clear();
    for (int32_t c = top; c != -1; c = st[c].next) kept.push_back(KeptFill{c, st[c].inside});
    for (int32_t k = 0; k < n; k++) {
      if (k > 0) {
        clearList();
        for (const KeptFill& f : kept) {
          st[f.slot].prev = bottom;
          st[f.slot].next = -1;
          st[f.slot].inside = f.inside;
          if (bottom != -1) st[bottom].next = f.slot; else top = f.slot;
          bottom = f.slot;
          if (!st[f.slot].see && opaqueLinked++ == 0) topOpaque = f.slot;
        }
      }
      spanX = jointSpanX[k];
      y_ = row + k;
      sub_ = k;
      const std::vector<Crossing>& c = crossings[k];
      for (size_t i = m; i < c.size(); i++) cross(c[i]);
      closeAtRight(row + k);
    }
    endWalk();
  }
  struct KeptFill {
    int32_t slot;
    uint8_t inside;
  };
  std::vector<KeptFill> kept;  // the fill list where the shared crossings end, top first
};

RenderContext::RenderContext() = default;
RenderContext::~RenderContext() = default;

void RenderContext::setTarget(CpuBitmapSurface* target, const SRECT* clip, int32_t scale) {
  if (scale == 1 || scale == 2 || scale == 4 || scale == 8 || scale == 16) renderScale_ = scale;
  scaleShift_ = std::countr_zero(uint32_t(renderScale_));
  target_ = target;
  SRECT r = emptyRect();
  if (target) {
    r = SRECT{0, target->width(), 0, target->height()};
    if (clip && !isEmptyRect(*clip)) {
      r.xmin = std::max(r.xmin, clip->xmin);
      r.xmax = std::min(r.xmax, clip->xmax);
      r.ymin = std::max(r.ymin, clip->ymin);
      r.ymax = std::min(r.ymax, clip->ymax);
    } else if (clip) {
      r = emptyRect();
    }
    if (!isEmptyRect(r) && (r.xmax <= r.xmin || r.ymax <= r.ymin)) r = emptyRect();
  }
  clip_ = r;
  clipSub_ = isEmptyRect(r) ? r
                            : SRECT{r.xmin * renderScale_, r.xmax * renderScale_, r.ymin * renderScale_,
                                    r.ymax * renderScale_};
  dirtyCount_ = isEmptyRect(r) ? 0 : 1;
  dirtyRects_[0] = clipSub_;
  reset();
}

void RenderContext::setRenderScale(int32_t scale) {
  if (scale == renderScale_ || !(scale == 1 || scale == 2 || scale == 4 || scale == 8 || scale == 16)) return;
  SRECT clip = clip_;
  setTarget(target_, target_ ? &clip : nullptr, scale);
}

void RenderContext::reset() {
  fills_.clear();
  slots_.clear();
  clipSlots_.clear();
  slotClip_.clear();
  slotIsClip_.clear();
  clipParents_.clear();
  slotGroup_.clear();
  groups_.clear();
  lines_.clear();
  rightEdgeRows_.clear();
  depthCounter_ = 0;
  edgeYMin_ = INT32_MAX;
  edgeYMax_ = INT32_MIN;
}

size_t RenderContext::keptBytes() const {
  auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  size_t n = bytes(fills_) + bytes(slotClip_) + bytes(slotIsClip_) + bytes(seeThrough_) + bytes(slotDepth_) +
             bytes(slotFlags_) + bytes(slotColour_) + bytes(slotGroup_) + bytes(groups_) + bytes(glyphCursor_) +
             bytes(clipParents_) + bytes(lines_) + bytes(rightEdgeRows_) + bytes(rightEdgeCover_) + bytes(sortedLines_) + bytes(rowStarts_) + bytes(bands_) +
             (slots_.bucket_count() + clipSlots_.bucket_count()) * sizeof(void*);
  for (const auto& b : bands_)
    n += sizeof(Band) + bytes(b->active) + bytes(b->merged) + bytes(b->steppers) + bytes(b->nextSteppers) +
         bytes(b->st) + bytes(b->sums) + bytes(b->touched) + bytes(b->stack) +
         bytes(b->clipInside) + bytes(b->clipTouched) + bytes(b->glyphCursors) + bytes(b->rowColours) +
         bytes(b->rowColoursBefore) +
         bytes(b->spanColours) + bytes(b->spanLayer) + bytes(b->runStacks) + bytes(b->shownTexels) +
         bytes(b->runColours) + bytes(b->kept) + bytes(b->marks) + bytes(b->mayShowColumns);
  for (const auto& b : bands_)
    for (int k = 0; k < 16; k++) n += bytes(b->runs[k]) + bytes(b->crossings[k]);
  return n;
}

void RenderContext::setDirtyRects(const SRECT* rects, int n) {
  dirtyCount_ = std::clamp(n, 0, 3);
  for (int i = 0; i < dirtyCount_; i++) {
    SRECT r = rects[i];
    if (!isEmptyRect(r)) r = SRECT{r.xmin * renderScale_, r.xmax * renderScale_, r.ymin * renderScale_,
                                   r.ymax * renderScale_};
    dirtyRects_[i] = r;
  }
}

bool RenderContext::intersectsDirtyRects(const SRECT& r) const {
  if (isEmptyRect(r)) return false;
  for (int i = 0; i < dirtyCount_; i++) {
    const SRECT& d = dirtyRects_[i];
    if (isEmptyRect(d)) continue;
    if (r.xmax >= d.xmin && d.xmax >= r.xmin && r.ymax >= d.ymin && d.ymax >= r.ymin) return true;
  }
  return false;
}

int32_t RenderContext::slotOf(FillStyle* f, bool asClip) {
  if (!f) return -1;
  auto [it, added] = (asClip ? clipSlots_ : slots_).emplace(f, int32_t(fills_.size()));
  if (added) {
    fills_.push_back(f);
    slotClip_.push_back(kNoClip);
    slotGroup_.push_back(kNoGroup);
    slotIsClip_.push_back(asClip ? 1 : 0);
  }
  return it->second;
}

int32_t RenderContext::newClip(int32_t parentClip) {
  bool known = parentClip == kNoClip || (parentClip >= 0 && size_t(parentClip) < clipParents_.size());
  clipParents_.push_back(known ? parentClip : kDeadClip);
  return int32_t(clipParents_.size() - 1);
}

bool RenderContext::addClipEdges(int32_t clip, const EdgeRecord* edges) {
  if (clip < 0 || size_t(clip) >= clipParents_.size() || isEmptyRect(clipSub_) || !edges) return false;
  for (const EdgeRecord* e = edges; e; e = e->next)
    if (!e->fill0) return false;
  for (const EdgeRecord* e = edges; e; e = e->next)
    for (FillStyle* f : {e->fill0, e->fill1})
      if (f) slotClip_[size_t(slotOf(f, true))] = clip;
  return fileEdges(edges, true);
}

int32_t RenderContext::newBlendGroup(uint8_t mode, const ColorTransformRecord* transform, int32_t parentGroup,
                                     BlendShader* shader) {
  Group g;
  if (parentGroup >= 0 && size_t(parentGroup) < groups_.size()) {
    if (groups_[size_t(parentGroup)].level >= kBlendGroupDepth) return parentGroup;
    g.parent = parentGroup;
    g.level = uint8_t(groups_[size_t(parentGroup)].level + 1);
  }
  g.mode = mode <= kBlendShader ? mode : uint8_t(kBlendNormal);
  g.shader = shader;
  if (transform) {
    const ColorTransformRecord& t = *transform;
    const bool offsets = t.redOffset || t.greenOffset || t.blueOffset || t.alphaOffset;
    const bool colours = t.redMultiplier != 256 || t.greenMultiplier != 256 || t.blueMultiplier != 256;
    if (!offsets && !colours && t.alphaMultiplier >= 256) {
      // Identity, or alpha raised: that needs the channel tables.
      g.transform = t.alphaMultiplier == 256 ? 0 : 2;
    } else if (!offsets && !colours) {
      g.transform = 1;
      g.alphaScale = std::max<int32_t>(0, t.alphaMultiplier);
    } else {
      g.transform = 2;
    }
    if (g.transform == 2) {
      g.tables.reset(new uint8_t[1024]);
      buildChannelTable(t.redMultiplier, t.redOffset, g.tables.get());
      buildChannelTable(t.greenMultiplier, t.greenOffset, g.tables.get() + 256);
      buildChannelTable(t.blueMultiplier, t.blueOffset, g.tables.get() + 512);
      buildChannelTable(t.alphaMultiplier, t.alphaOffset, g.tables.get() + 768);
      g.tables[768] = 0;
    }
  }
  groups_.push_back(std::move(g));
  return int32_t(groups_.size() - 1);
}

bool RenderContext::addEdges(const EdgeRecord* edges, int32_t clip, int32_t group) {
  if (isEmptyRect(clipSub_) || !edges) return false;
  if (clip != kNoClip && (clip < 0 || size_t(clip) >= clipParents_.size())) return false;
  if (group != kNoGroup && (group < 0 || size_t(group) >= groups_.size())) return false;
  // Every record needs its first fill; a bad list files nothing.
  // (A record with the fills of the one before it adds nothing to either walk below.)
  bool anyVisible = false;
  const EdgeRecord* before = nullptr;
  for (const EdgeRecord* e = edges; e; before = e, e = e->next) {
    if (!e->fill0) return false;
    if (anyVisible || (before && before->fill0 == e->fill0 && before->fill1 == e->fill1)) continue;
    for (const FillStyle* f : {e->fill0, e->fill1}) {
      if (f && !(f->kind == FillStyle::Kind::Solid && (f->color.alpha & 0xff) == 0)) anyVisible = true;
    }
  }
  if (!anyVisible) return false;
  // Stamp this layer's depth on each fill the first time this call meets it.
  std::vector<FillStyle*> seen;
  before = nullptr;
  for (const EdgeRecord* e = edges; e; before = e, e = e->next) {
    if (before && before->fill0 == e->fill0 && before->fill1 == e->fill1) continue;
    for (FillStyle* f : {e->fill0, e->fill1}) {
      if (!f || std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
      seen.push_back(f);
      const int32_t slot = slotOf(f, false);
      slotClip_[size_t(slot)] = clip;
      slotGroup_[size_t(slot)] = group;
      f->depth = int64_t(depthCounter_ | (uint64_t(f->depth) & 0xffff));
      f->translucent = 0;
      if (f->kind == FillStyle::Kind::Solid && (f->color.alpha & 0xff) != 255) f->translucent = 1;
      if ((f->kind == FillStyle::Kind::Bitmap || f->kind == FillStyle::Kind::PerspectiveBitmap) && f->bitmapSource) {
        f->translucent = f->transparent ? 1 : 0;
        f->bitmapQuality = uint8_t(qualityFlags);
      }
      if (isGlyphs(f) || group != kNoGroup || f->kind == FillStyle::Kind::Shader) f->translucent = 1;
      if (f->kind == FillStyle::Kind::Gradient) {
        f->gradientDither = renderScale_ >= 8;
        if (!f->ramp) f->translucent = (f->color.alpha & 0xff) != 255;
        for (int i = 0; f->ramp && i < std::min<int>(f->recordCount, 16); i++)
          if ((f->colors[i] >> 24) != 255) f->translucent = 1;
      }
    }
  }
  if (!fileEdges(edges, false)) return false;
  depthCounter_ += 0x10000;
  return true;
}

bool RenderContext::fileEdges(const EdgeRecord* edges, bool asClip) {
  // A shape's records mostly share their fills: the slots of the last pair are kept.
  const FillStyle *last0 = nullptr, *last1 = nullptr;
  int32_t slot0 = -1, slot1 = -1;
  for (const EdgeRecord* e = edges; e; e = e->next) {
    if (e->fill0 != last0 || slot0 < 0) last0 = e->fill0, slot0 = slotOf(e->fill0, asClip);
    if (e->fill1 != last1 || !last1) last1 = e->fill1, slot1 = slotOf(e->fill1, asClip);
    const int32_t f0 = slot0, f1 = slot1;
    int8_t dir = e->direction;
    if (e->straight) {
      fileLine(int64_t(e->x0) * kFine, int64_t(e->y0) * kFine, int64_t(e->x1) * kFine, int64_t(e->y1) * kFine, f0,
               f1, e->rule, dir);
      continue;
    }
    // Flatten: n chords keep within a quarter sub-pixel of the curve.
    int64_t ddx = int64_t(e->x0) - 2 * int64_t(e->cx) + e->x1, ddy = int64_t(e->y0) - 2 * int64_t(e->cy) + e->y1;
    const int64_t dev = std::max(ddx < 0 ? -ddx : ddx, ddy < 0 ? -ddy : ddy);
    // ceil(sqrt(dev)), at least 1: from a table for the small curves of most shapes.
    static constexpr auto kRoots = [] {
      std::array<uint8_t, 65> r{};
      for (int d = 0, k = 1; d <= 64; d++) {
        while (k * k < d) k++;
        r[size_t(d)] = uint8_t(k);
      }
      return r;
    }();
    const int64_t n = dev <= 64 ? kRoots[size_t(dev)]
                                : std::clamp<int64_t>(int64_t(std::ceil(std::sqrt(double(dev)))), 1, 1024);
    // The chords' ends, divided by n * n: a constant for the small n of most curves, which spares the divisions.
    auto chords = [&](auto nnc) {
      const int64_t nn = nnc;
      auto point = [&](int64_t i, int32_t p0, int32_t c, int32_t p1) {
        int64_t v = ((n - i) * (n - i) * int64_t(p0) + 2 * i * (n - i) * int64_t(c) + i * i * int64_t(p1)) * kFine;
        return floorDiv(v + nn / 2, nn);
      };
      int64_t px = int64_t(e->x0) * kFine, py = int64_t(e->y0) * kFine;
      for (int64_t i = 1; i <= n; i++) {
        int64_t qx = i == n ? int64_t(e->x1) * kFine : point(i, e->x0, e->cx, e->x1);
        int64_t qy = i == n ? int64_t(e->y1) * kFine : point(i, e->y0, e->cy, e->y1);
        fileLine(px, py, qx, qy, f0, f1, e->rule, dir);
        px = qx;
        py = qy;
      }
    };
    switch (n) {
      case 1: chords(std::integral_constant<int64_t, 1>{}); break;
      case 2: chords(std::integral_constant<int64_t, 4>{}); break;
      case 3: chords(std::integral_constant<int64_t, 9>{}); break;
      case 4: chords(std::integral_constant<int64_t, 16>{}); break;
      case 5: chords(std::integral_constant<int64_t, 25>{}); break;
      case 6: chords(std::integral_constant<int64_t, 36>{}); break;
      default: chords(n * n); break;
    }
  }
  return true;
}

void RenderContext::fileLine(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int32_t f0, int32_t f1, uint8_t rule,
                             int8_t dir) {
  if (Y0 == Y1) return;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    dir = int8_t(-dir);
  }
  int64_t first = ceilDiv(Y0 - kHalf, kFine), end = ceilDiv(Y1 - kHalf, kFine);
  int64_t top = std::max<int64_t>(first, clipSub_.ymin), bot = std::min<int64_t>(end, clipSub_.ymax);
  if (top >= bot) return;
  // An edge whose every crossing lies at or right of the clip's right side changes nothing inside it: the span
  // it would close is closed at the clip's side at the end of the sub-scanline (the rows it covers are counted
  // for that). Edges partly inside are kept; their crossings clamp to just past the clip.
  if (std::min(X0, X1) >= int64_t(clipSub_.xmax) * kFine + kHalf) {
    if (rightEdgeRows_.empty()) rightEdgeRows_.assign(size_t(clipSub_.ymax - clipSub_.ymin) + 1, 0);
    rightEdgeRows_[size_t(top - clipSub_.ymin)]++;
    rightEdgeRows_[size_t(bot - clipSub_.ymin)]--;
    return;
  }
  // Each row's count of lines, for the sort by row (sortLinesByRow).
  if (lines_.empty()) rowStarts_.assign(size_t(clipSub_.ymax - clipSub_.ymin) + 1, 0);
  rowStarts_[size_t(top - clipSub_.ymin) + 1]++;
  lines_.push_back(LineEdge{X0, Y0, X1, Y1, int32_t(top), int32_t(bot), f0, f1, rule, dir});
  edgeYMin_ = std::min(edgeYMin_, int32_t(top));
  edgeYMax_ = std::max(edgeYMax_, int32_t(bot));
}

void RenderContext::paintBackground(uint32_t rgb, bool transparent, const SRECT* clearRects, int clearCount) {
  compositeOverTarget = false;
  if (isEmptyRect(clipSub_)) return;
  background_ = FillStyle{};
  background_.kind = transparent ? FillStyle::Kind::Erase : FillStyle::Kind::Solid;
  background_.color = ColorChannels{uint16_t(rgb & 0xff), uint16_t((rgb >> 8) & 0xff), uint16_t((rgb >> 16) & 0xff),
                                    255};
  EdgeRecord sides[2];
  for (int i = 0; i < 2; i++) {
    EdgeRecord& e = sides[i];
    e.fill0 = &background_;
    e.rule = kRuleEvenOdd;
    e.x0 = e.x1 = e.cx = i == 0 ? clipSub_.xmin : clipSub_.xmax;
    e.y0 = clipSub_.ymin;
    e.y1 = clipSub_.ymax;
  }
  sides[0].next = &sides[1];
  addEdges(sides);
  if (transparent || !clearRects || clearCount <= 0) return;
  clearFill_ = FillStyle{};
  clearFill_.kind = FillStyle::Kind::Erase;
  for (int i = 0; i < clearCount; i++) addPixelRect(clearRects[i], &clearFill_);
}

// A rectangle of pixels as its two sides, winding +1 and -1.
void RenderContext::addPixelRect(const SRECT& pixels, FillStyle* fill) {
  if (isEmptyRect(pixels) || pixels.xmax <= pixels.xmin || pixels.ymax <= pixels.ymin) return;
  const int64_t s = renderScale_;
  auto sub = [s](int32_t v) { return int32_t(std::clamp<int64_t>(v * s, INT32_MIN / 2, INT32_MAX / 2)); };
  EdgeRecord sides[2];
  for (int i = 0; i < 2; i++) {
    EdgeRecord& e = sides[i];
    e.fill0 = fill;
    e.rule = kRuleNonZero;
    e.direction = int8_t(i == 0 ? 1 : -1);
    e.x0 = e.x1 = e.cx = sub(i == 0 ? pixels.xmin : pixels.xmax);
    e.y0 = sub(pixels.ymin);
    e.y1 = sub(pixels.ymax);
    e.cy = e.y0;
  }
  sides[0].next = &sides[1];
  addEdges(sides);
}

void RenderContext::addBitmapRects(const BitmapRect* rects, const BitmapSource* const* bitmaps, int n,
                                   bool smoothing) {
  for (int i = 0; i < n && int(rectFills_.size()) < kMaxRectFills; i++) {
    const SRECT& r = rects[i].rect;
    if (isEmptyRect(r) || r.xmax <= r.xmin || r.ymax <= r.ymin) continue;
    auto fill = std::make_unique<FillStyle>();
    const SRECT& src = rects[i].source;
    const BitmapSource* b = bitmaps ? bitmaps[i] : nullptr;
    bool ready = false;
    if (b && src.xmax > src.xmin && src.ymax > src.ymin) {
      fill->kind = FillStyle::Kind::Bitmap;
      fill->type = uint8_t(0x40 | kBitmapClipped | (smoothing ? 0 : kBitmapNotSmoothed));
      // Texels to pixels: the source rectangle stretched over the rectangle.
      const double sx = double(r.xmax - r.xmin) / (src.xmax - src.xmin);
      const double sy = double(r.ymax - r.ymin) / (src.ymax - src.ymin);
      const double toPixels[6] = {sx, 0, 0, sy, r.xmin - src.xmin * sx, r.ymin - src.ymin * sy};
      rectSources_.push_back(std::make_unique<BitmapSource>(*b));
      ready = prepareBitmapFill(*fill, rectSources_.back().get(), toPixels, true);
    }
    if (!ready) {
      *fill = FillStyle{};
      fill->color = ColorChannels{0, 0, 0, 255};
    }
    addPixelRect(r, fill.get());
    rectFills_.push_back(std::move(fill));
  }
}

void RenderContext::releaseRectFills() {
  rectFills_.clear();
  rectSources_.clear();
}

void RenderContext::flush() {
  paint();
  reset();
  compositeOverTarget = true;
}

// The lines in order of their first row, filing order kept within a row:
// a counting sort, as rows are few and lines many. The rows' counts were
// taken as the lines were filed (fileLine), and are left as counts again for
// lines filed after this paint.
void RenderContext::sortLinesByRow() {
  if (lines_.size() < 2 || edgeYMax_ <= edgeYMin_) return;
  const int32_t base = clipSub_.ymin;
  std::vector<int32_t>& at = rowStarts_;
  const size_t rows = at.size() - 1;
  for (size_t i = 1; i <= rows; i++) at[i] += at[i - 1];
  sortedLines_.resize(lines_.size());
  for (const LineEdge& e : lines_) sortedLines_[size_t(at[size_t(e.rowTop - base)]++)] = e;
  lines_.swap(sortedLines_);
  // at[i] is now where row i ends: back to counts at i + 1.
  for (size_t i = rows; i-- > 1;) at[i + 1] = at[i] - at[i - 1];
  at[1] = at[0];
  at[0] = 0;
}

void RenderContext::paint() {
  lastBandCount = 0;
  if (!target_ || !target_->ensurePixels() || isEmptyRect(clipSub_)) return;
  if (lines_.empty()) return;
  for (Group& g : groups_) {  // parents come first
    // Inside another group they act on its picture, composited apart.
    g.dropped = !alphaModesApply && g.parent == kNoGroup && (g.mode == kBlendAlpha || g.mode == kBlendErase);
    if (g.parent != kNoGroup && groups_[size_t(g.parent)].dropped) g.dropped = 1;
  }
  seeThrough_.resize(fills_.size());
  slotDepth_.resize(fills_.size());
  for (size_t i = 0; i < fills_.size(); i++) slotDepth_[i] = fills_[i]->depth;
  glyphCursor_.assign(fills_.size(), -1);
  glyphFillCount_ = 0;
  slotFlags_.resize(fills_.size());
  slotColour_.resize(fills_.size());
  for (size_t i = 0; i < fills_.size(); i++) {
    const FillStyle* f = fills_[i];
    seeThrough_[i] = f->translucent != 0 || f->kind == FillStyle::Kind::ClipMask || slotClip_[i] != kNoClip ||
                     slotIsClip_[i] || slotGroup_[i] != kNoGroup;
    if (!slotIsClip_[i] && isGlyphs(f)) glyphCursor_[i] = glyphFillCount_++;
    const int32_t group = slotGroup_[i];
    uint8_t fl = 0;
    if (f->kind == FillStyle::Kind::ClipMask || (group != kNoGroup && groups_[size_t(group)].dropped)) fl |= kSlotSkip;
    if (!f->translucent && group == kNoGroup && f->kind != FillStyle::Kind::ClipMask) fl |= kSlotStops;
    if (varies(f)) fl |= kSlotVaries;
    if (slotClip_[i] != kNoClip) fl |= kSlotClipped;
    if (group != kNoGroup || isGlyphs(f)) fl |= kSlotSpecial;
    if (group != kNoGroup) fl |= kSlotGrouped;
    if (f->kind == FillStyle::Kind::Erase) fl |= kSlotErase;
    for (int32_t g = group; g != kNoGroup; g = groups_[size_t(g)].parent)
      if (groups_[size_t(g)].mode == kBlendShader && groups_[size_t(g)].shader) fl |= kSlotAtPixel;
    slotFlags_[i] = fl;
    slotColour_[i] = fillColour(f);
  }
  sortLinesByRow();
  rightEdgeCover_.resize(rightEdgeRows_.size());
  std::partial_sum(rightEdgeRows_.begin(), rightEdgeRows_.end(), rightEdgeCover_.begin());
  const int32_t s = renderScale_;
  auto alignDown = [s](int32_t v) { return v & ~(s - 1); };
  int32_t top = std::max(alignDown(edgeYMin_), clipSub_.ymin);
  int32_t bottom = std::min(alignDown(edgeYMax_ + s - 1), clipSub_.ymax);
  if (bottom <= top) return;
  int32_t height = bottom - top;
  int64_t pixels = int64_t(height / s) * (clip_.xmax - clip_.xmin);
  RenderWorker* workers[15];
  int n = 0;
  if (workerPool && pixels > parallelMinPixels && height >= 8 * std::max(1, workerPool->count()))
    n = workerPool->acquireWorkers(std::min(maxWorkers, 15), workers, false);
  while (int(bands_.size()) < n + 1) bands_.push_back(std::make_unique<Band>());
  int32_t cursor = top;
  if (n > 0) {
    int32_t band = (height / (s * (n + 1))) * s;
    for (int i = 0; i < n; i++) {
      Band& b = *bands_[i + 1];
      b.ctx = this;
      b.start = cursor;
      b.end = cursor + band;
      cursor += band;
      workers[i]->post(kJobRasterBand, &b);
    }
  }
  paintBand(*bands_[0], cursor, bottom);
  for (int i = 0; i < n; i++) workers[i]->wait();
  lastBandCount = n + 1;
}

void RenderContext::paintBand(Band& b, int32_t start, int32_t end) {
  b.ctx = this;
  b.active.clear();
  b.stepped = 0;
  b.steppers.clear();
  b.st.resize(fills_.size());
  for (size_t i = 0; i < fills_.size(); i++)
    b.st[i] = Band::FillState{slotDepth_[i], -1, -1, -1, 0, seeThrough_[i], slotIsClip_[i]};
  b.opaqueLinked = 0;
  b.clipInside.assign(clipParents_.size(), 0);
  b.clipTouched.clear();
  b.glyphCursors.resize(size_t(glyphFillCount_));
  for (GlyphRowCursor& c : b.glyphCursors) c.reset();
  b.top = b.bottom = b.topOpaque = -1;
  size_t width = size_t(clip_.xmax - clip_.xmin) + 1;
  b.sums.assign(width, 0);
  b.touched.assign(width, 0);
  b.marks.assign(width / 64 + 1, 0);
  b.rowColours.assign(width, Band::CachedColour{0, Band::kNoKey, INT32_MIN});
  b.rowColoursBefore.assign(width, Band::CachedColour{0, Band::kNoKey, INT32_MIN});
  b.spanColours.resize(width);
  b.spanLayer.resize(width);
  b.shownTexels.assign(fills_.size(), Band::ShownTexels{});
  b.findMayShowColumns();
  b.wholeRuns = wholePixelRuns && target_->format() != kPixelRgb555 && !(linearLight && scaleShift_ >= 3);
  b.clearRuns();
  b.apartRows = b.rowsUnshared = 0;
  if (start >= end) return;
  const int32_t s = renderScale_, t = scaleShift_;
  // Edges that began above the band and still live at its first row.
  size_t cursor = size_t(std::lower_bound(lines_.begin(), lines_.end(), start,
                                          [](const LineEdge& e, int32_t y) { return e.rowTop < y; }) -
                         lines_.begin());
  for (size_t i = 0; i < cursor; i++)
    if (lines_[i].rowEnd > start) b.activate(&lines_[i], start);
  for (int32_t row = start; row < end; row += s) {
    if (b.active.empty()) {
      if (cursor == lines_.size() || lines_[cursor].rowTop >= end) break;
      int32_t next = lines_[cursor].rowTop & ~(s - 1);
      if (next > row) row = next;
    }
    // Glyph fills keep a cursor along each sub-scanline: their rows are walked one by one.
    bool recordRow = sharedSublines && s > 1 && row + s <= end && glyphFillCount_ == 0;
    if (recordRow && b.rowsUnshared > 0) b.rowsUnshared--, recordRow = false;
    int32_t recorded = 0;
    for (int32_t y = row; y < row + s && y < end; y++) {
      while (cursor < lines_.size() && lines_[cursor].rowTop <= y) {
        if (lines_[cursor].rowEnd > y) b.activate(&lines_[cursor], y);
        cursor++;
      }
      if (y == row && s > 1 && b.wholeRuns && row + s <= end && !b.active.empty() &&
          b.sameSublines(row, cursor < lines_.size() ? lines_[cursor].rowTop : INT32_MAX)) {
        b.rowSpan = s;
        b.scanSubline(y);
        b.rowSpan = 1;
        b.shareRuns();
        break;
      }
      if (recordRow) {
        std::vector<Band::Crossing>& c = b.crossings[recorded++];
        if (b.active.empty())
          c.clear();
        else
          b.recordSubline(y, c);
      } else if (!b.active.empty()) {
        b.scanSubline(y);
      }
    }
    if (recorded > 0) {
      b.walkRow(row, recorded);
    }
    b.resolveRow(row >> t);
  }
}

}  // namespace qz
