/*
 * Makes engine fonts from DefineFont4 records and serves their glyph indices, outlines and
 * bitmaps. What the engine needs for a record hangs off its font definition and is built lazily:
 * the face first, then the glyph scaler over it, then the code table and the anti-aliasing view.
 * Queries go through the face or scaler getters, so callers need no set-up call. An outline is
 * loaded into the record's state and then stepped through by a cursor, which is why whole walks
 * run under one mutex. Engine calls that build or measure take the engine lock after the getters
 * have returned, since the getters take it themselves.
 */
#include "display/text/EngineFontCharacters.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "display/swf/CharacterRecord.h"
#include "display/render/EdgeBuilder.h"
#include "display/swf/FontDefinition.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphScaler.h"

namespace qz {

namespace {

constexpr uint16_t kDefineFont4 = 91;
constexpr uint8_t kHasFontData = 0x04;

// Engine memory for fonts of characters: the C heap (records outlive no
// page heap, and fuzzing and tools have none).
void* allocateBlock(EngineAllocator*, size_t size) { return std::malloc(size ? size : 1); }
// A size of zero becomes one byte, because realloc with zero may free the block and return null,
// which would look like a failed allocation.
void* reallocateBlock(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void releaseBlock(EngineAllocator*, void* block) { std::free(block); }
int32_t switchOf(EngineAllocator*, int32_t index) { return engineSwitchValue(index); }
EngineAllocator gAllocator{allocateBlock, reallocateBlock, releaseBlock, switchOf, nullptr};

// What a record keeps of the engine, made on first use.
struct EngineFontState {
  MemoryFontProvider* provider = nullptr;
  EngineFont* face = nullptr;
  // False for a face handed in by wrapEngineFont: the destructor then leaves it alone, and its
  // owner must keep it alive as long as the record uses it.
  bool ownsFace = true;
  bool tried = false;  ///< A face was asked for (and maybe not made).
  GlyphScaler* scaler = nullptr;
  // Set only once a face exists, so that a scaler that could not be made is not attempted again on
  // each call.
  bool scalerTried = false;
  uint32_t unitsPerEm = 0;
  // The outline and bitmap buffers are reused from glyph to glyph and come from gAllocator, so
  // they must go back to that same allocator.
  EngineGlyphOutline outline{};
  EngineGlyphBitmap bitmap{};
  // Positions in 32-bit words within the outline buffer; the walk is over when they are equal.
  uint32_t cursor = 0, cursorEnd = 0;
  // End point of the last step, already in mapped coordinates, so the next edge starts exactly
  // where the previous one ended.
  SPOINT current{0, 0};
  uint32_t fontId = 0;
  uint64_t serial = 0;  ///< One number per face made, never reused.
  std::vector<uint16_t> codeOfGlyph;  ///< Lowest code per glyph, 0xFFFF for none.
  bool codesBuilt = false;
  std::unique_ptr<EmbeddedFont> view;  ///< What advanced anti-aliasing reads of the face, made on first use.

  // Goes from the dependent to what it depends on: the scaler was made over the face, and the face
  // over the provider, so releasing them in another order would leave one pointing at freed
  // memory.
  ~EngineFontState() {
    engineRelease(&gAllocator, outline.buffer);
    engineRelease(&gAllocator, bitmap.buffer);
    destroyGlyphScaler(scaler);
    if (ownsFace) EngineFont::destroy(face);
    if (provider) provider->release();
  }
};

// Gives null for a null record, for other kinds and for font tags other than DefineFont4. With
// `make` false it only looks, so a null result can also mean that nothing has asked for the state
// yet; callers that pass false run a getter first.
EngineFontState* stateOf(const CharacterRecord* record, bool make) {
  FontDefinition* def = record && record->kind == CharacterKind::Font && record->tagCode == kDefineFont4
                            ? record->definition.font
                            : nullptr;
  if (!def) return nullptr;
  if (!def->glyphView && make) def->glyphView = std::make_shared<EngineFontState>();
  return static_cast<EngineFontState*>(def->glyphView.get());
}

// The 64-to-32-bit integer hash of an address, low 24 bits: one id per face.
uint32_t faceId(const void* face) {
  // Depends on the address alone, so a later face at a reused address gets the same id, and two
  // live faces may collide in 24 bits. The serial is what tells faces apart.
  uint64_t k = reinterpret_cast<uintptr_t>(face);
  k = ~k + (k << 18);
  k ^= k >> 31;
  k *= 21;
  k ^= k >> 11;
  k *= 65;
  k ^= k >> 22;
  return uint32_t(k) & 0xFFFFFF;
}

// Starts at 1, which leaves 0 free to mean that no face was made. Relaxed order is enough because
// only the uniqueness of the number matters.
uint64_t nextFaceSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// 16.16 device units (y up in the engine) to twips.
int32_t toTwips(int32_t v) { return int32_t(((int64_t(v >> 8) * 20) + 128) >> 8); }

SPOINT mapped(const FixedMatrix* m, int32_t x, int32_t y) {
  SPOINT p{toTwips(x), toTwips(y)};
  if (!m) return p;
  SPOINT out{0, 0};
  FixedMatrix::transformPoint(*m, p, out);
  return out;
}

// The record's matrix as a 16.16 transform; y flipped to the engine's y up.
GlyphTransform engineTransform(const FixedMatrix& m) {
  double d[6];
  FixedMatrix::toDoubles(d, m);
  // Clamps before converting, because turning a double beyond the range of the integer into one is
  // undefined behaviour.
  auto fx = [](double v) {
    const double f = v * 65536.0;
    return Fixed(f > 2147483647.0 ? 2147483647.0 : f < -2147483648.0 ? -2147483648.0 : f);
  };
  // The translation is dropped: glyphs come out relative to their own origin, and placing them is
  // left to the caller.
  return GlyphTransform{fx(d[0]), fx(-d[1]), fx(d[2]), fx(-d[3]), 0, 0};
}

}  // namespace

// The attempt is marked before any check, so a record without usable data fails once and
// afterwards returns null at once. A provider that was made stays in the state even if the face
// fails, and goes with it.
EngineFont* characterFontFace(const CharacterRecord* record) {
  installEngineFontHooks();
  EngineFontState* s = stateOf(record, true);
  if (!s) return nullptr;
  if (s->face || s->tried) return s->face;
  s->tried = true;
  const FontDefinition* def = record->definition.font;
  // Only a DefineFont4 that carries its font data makes a face.
  if (!(def->fontFlags & kHasFontData) || !record->body || record->bodyLength <= 0 ||
      record->bodyLength == 0x7FFFFFFF)
    return nullptr;
  EngineLockScope engine;
  EngineStatus status = 0;
  s->provider = MemoryFontProvider::create(&gAllocator, &status, static_cast<const uint8_t*>(record->body),
                                           size_t(record->bodyLength), 0, nullptr);
  const FontRequest request{nullptr, 0, def->fontFlags & 1, (def->fontFlags >> 1) & 1};
  if (s->provider && status == 0) s->face = EngineFont::create(&gAllocator, &status, s->provider, 0, &request);
  // A face that comes with an error status is destroyed here, so a non-null `face` means that
  // creation succeeded.
  if (status != 0 && s->face) {
    EngineFont::destroy(s->face);
    s->face = nullptr;
  }
  if (s->face) {
    s->fontId = faceId(s->face);
    s->serial = nextFaceSerial();
    // The record is the face's client: whoever holds the face (a text block)
    // finds the record, and through it the movie to keep alive.
    EngineFont::setUserData(s->face, const_cast<CharacterRecord*>(record), nullptr);
  }
  return s->face;
}

// The face is fetched before the lock is taken, as characterFontFace takes the engine lock itself.
GlyphScaler* characterFontScaler(const CharacterRecord* record) {
  EngineFontState* s = stateOf(record, true);
  if (!s) return nullptr;
  if (s->scaler || s->scalerTried) return s->scaler;
  EngineFont* face = characterFontFace(record);
  if (!face) return nullptr;
  s->scalerTried = true;
  EngineLockScope engine;
  EngineStatus status = 0;
  s->scaler = createGlyphScaler(&gAllocator, &status, face, &gAllocator, kRenderGray, 0);
  // Curves must arrive as quadratics: nextOutlineSegment understands only curve records with a
  // single control point.
  if (s->scaler) setOutlineMode(s->scaler, &status, kOutlineQuadratic);
  s->unitsPerEm = unitsPerEm(face);
  if (status != 0) return nullptr;
  return s->scaler;
}

EngineAllocator* characterFontAllocator() { return &gAllocator; }

// The scaler getter runs first because it is what fills in unitsPerEm; without a scaler the answer
// is 0, which callers must not divide by.
uint32_t characterUnitsPerEm(const CharacterRecord* record) {
  EngineFontState* s = characterFontScaler(record) ? stateOf(record, false) : nullptr;
  return s ? s->unitsPerEm : 0;
}

uint32_t characterGlyphIndex(const CharacterRecord* record, uint32_t code) {
  EngineFont* face = characterFontFace(record);
  if (!face) return 0xFFFF;
  EngineLockScope engine;
  EngineStatus status = 0;
  const uint32_t glyph = glyphForChar(&status, face, code);
  // Errors, the missing glyph 0 and indices that don't fit below 0xFFFF all become 0xFFFF, the one
  // value for "no glyph".
  return status != 0 || glyph == 0 || glyph >= 0xFFFF ? 0xFFFF : glyph;
}

uint32_t characterCodeOfGlyph(const CharacterRecord* record, uint32_t glyph) {
  GlyphScaler* scaler = characterFontScaler(record);
  EngineFontState* s = stateOf(record, false);
  if (!scaler || !s || !s->face) return 0xFFFF;
  if (!s->codesBuilt) {
    // Set before the scan, so a failed scan is not repeated: its emptied table then answers 0xFFFF
    // for every glyph.
    s->codesBuilt = true;
    EngineLockScope engine;
    const uint32_t count = std::min<uint32_t>(scalerGlyphCount(scaler), 0x10000);
    s->codeOfGlyph.assign(count, 0xFFFF);
    // From the top down, so that the lowest code of a glyph is the one kept;
    // glyph 0 is where codes without a glyph go, so no code names it.
    EngineStatus status = 0;
    // Visits 0xFFFF down to 0, later writes replacing earlier ones. If 0x20 and 0xA0 both give
    // glyph 3, 0xA0 is stored first and then overwritten by 0x20.
    for (uint32_t code = 0x10000; code-- > 0;) {
      const uint32_t g = glyphForChar(&status, s->face, code);
      if (status != 0) {
        s->codeOfGlyph.clear();
        break;
      }
      if (g != 0 && g < count) s->codeOfGlyph[g] = uint16_t(code);
    }
  }
  return glyph < s->codeOfGlyph.size() ? s->codeOfGlyph[glyph] : 0xFFFF;
}

// Overwrites the record's one outline and rewinds its cursor, so any walk in progress on that
// record is lost; both callers here hold gWalking. On failure the end is set to 0 and the walk
// yields nothing.
bool loadGlyphOutline(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix) {
  GlyphScaler* scaler = characterFontScaler(record);
  EngineFontState* s = stateOf(record, false);
  if (!scaler || !s) return false;
  EngineLockScope engine;
  EngineStatus status = 0;
  getGlyphOutline(scaler, &status, glyph, engineTransform(matrix), &s->outline);
  s->cursor = 0;
  s->cursorEnd = status == 0 ? s->outline.wordCount : 0;
  s->current = SPOINT{0, 0};
  return status == 0;
}

// Writes `edge` only when it returns Edge; after Move its contents are left over from before. A
// null matrix gives plain twips.
OutlineStep nextOutlineSegment(const CharacterRecord* record, const FixedMatrix* matrix, ShapeEdge* edge) {
  EngineFontState* s = stateOf(record, false);
  if (!s || !s->outline.buffer || s->cursor >= s->cursorEnd) return OutlineStep::End;
  const int32_t* w = s->outline.buffer + s->cursor;
  const uint32_t left = s->cursorEnd - s->cursor;
  const int32_t kind = w[0];
  // Record lengths including the kind word: a move or line has one point (3 words), a curve has a
  // control and an end point (5 words).
  const uint32_t words = kind == 1 || kind == 2 ? 3 : kind == 3 ? 5 : 0;
  if (words == 0 || left < words) {
    // An unknown kind or a cut-off record ends the walk for good, since the start of the next
    // record can't be found.
    s->cursor = s->cursorEnd;
    return OutlineStep::End;
  }
  s->cursor += words;
  if (kind == 1) {
    s->current = mapped(matrix, w[1], w[2]);
    return OutlineStep::Move;
  }
  edge->start = DevicePoint{s->current.x, s->current.y};
  if (kind == 2) {
    const SPOINT end = mapped(matrix, w[1], w[2]);
    edge->anchor = DevicePoint{end.x, end.y};
    // A line gets its midpoint as control point, summed in 64 bits so large coordinates can't
    // overflow. From x 10 to x 25 it is 35 >> 1, or 17.
    edge->control = DevicePoint{int32_t((int64_t(edge->start.x) + end.x) >> 1),
                                int32_t((int64_t(edge->start.y) + end.y) >> 1)};
    edge->straight = 1;
    s->current = end;
  } else {
    const SPOINT control = mapped(matrix, w[1], w[2]);
    const SPOINT end = mapped(matrix, w[3], w[4]);
    edge->control = DevicePoint{control.x, control.y};
    edge->anchor = DevicePoint{end.x, end.y};
    edge->straight = 0;
    s->current = end;
  }
  return OutlineStep::Edge;
}

namespace {
// The outline and its walk live in the record: one glyph at a time, whoever draws it.
std::mutex gWalking;
}  // namespace

// `visit` runs with gWalking held, and the mutex is not recursive, so it must not walk or draw
// another glyph through this function or drawEngineGlyph.
bool walkGlyphOutline(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix,
                      void (*visit)(void* context, OutlineStep step, const ShapeEdge& edge), void* context) {
  std::lock_guard<std::mutex> hold(gWalking);
  if (!loadGlyphOutline(record, glyph, matrix)) return false;
  ShapeEdge e;
  for (OutlineStep step; (step = nextOutlineSegment(record, nullptr, &e)) != OutlineStep::End;) visit(context, step, e);
  return true;
}

bool drawEngineGlyph(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix, FillStyle* fill,
                     int32_t swfVersion, std::vector<EdgeRecord>& edges) {
  std::lock_guard<std::mutex> hold(gWalking);
  FixedMatrix emSize;
  // The outline is taken at 1024 pixels per em, or 20480 twips per em, and only then scaled by
  // `matrix`, so small text keeps its precision instead of being rounded at its final size.
  emSize.a = emSize.d = 1024 << 16;
  if (!loadGlyphOutline(record, glyph, emSize)) return false;
  VectorEdgeBuilder builder(edges, swfVersion);
  builder.leftFill = fill;
  builder.rightFill = nullptr;
  builder.sideByte = 2;  // outline fonts fill by non-zero winding: overlapping contours stay filled
  ShapeEdge e;
  // Moves are skipped because each edge carries its own start point. A glyph without edges adds
  // nothing and still returns true.
  for (OutlineStep step; (step = nextOutlineSegment(record, &matrix, &e)) != OutlineStep::End;)
    if (step == OutlineStep::Edge)
      builder.addCurve(CurveSegment{e.start.x, e.start.y, e.control.x, e.control.y, e.anchor.x, e.anchor.y,
                                    uint8_t(e.straight)});
  return true;
}

// The result points into the record's state: the next call for the same record overwrites it, and
// it dies with the record.
const EngineGlyphBitmap* renderGlyphBitmap(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix,
                                           int32_t renderFlags, bool hinted) {
  GlyphScaler* scaler = characterFontScaler(record);
  EngineFontState* s = stateOf(record, false);
  if (!scaler || !s) return nullptr;
  EngineLockScope engine;
  EngineStatus status = 0;
  // Hinting is a render flag of the engine; other flags as given.
  setRenderFlags(scaler, &status, (renderFlags & ~kRenderHinting) | (hinted ? kRenderHinting : 0));
  GlyphTransform t = engineTransform(matrix);
  // Undoes the sign change that engineTransform made for outlines.
  t.b = -t.b, t.d = -t.d;  // bitmaps stay y up: the matrix gives pixels per em
  getGlyphBitmap(scaler, &status, glyph, t, &s->bitmap);
  // The reset has its own status so that it can't hide or replace the result of rendering. The
  // flags go back to 0 even after a failure, because outlines are loaded through the same scaler.
  EngineStatus reset = 0;
  setRenderFlags(scaler, &reset, 0);
  return status == 0 ? &s->bitmap : nullptr;
}

// Builds a record around an existing face without taking ownership. The state is filled in
// directly, so characterFontFace returns this face and never looks for a body. Wrapping one face
// twice gives equal font ids but different serials.
std::unique_ptr<CharacterRecord> wrapEngineFont(EngineFont* face) {
  if (!face) return nullptr;
  auto record = std::make_unique<CharacterRecord>();
  record->kind = CharacterKind::Font;
  record->tagCode = kDefineFont4;
  record->definition.font = new FontDefinition();
  record->definition.font->font4 = 1;
  record->definition.font->fontFlags = kHasFontData;
  record->definition.font->glyphCount = 1;
  EngineFontState* s = stateOf(record.get(), true);
  s->face = face;
  s->ownsFace = false;
  s->tried = true;
  s->fontId = faceId(face);
  s->serial = nextFaceSerial();
  return record;
}

// Asks for the face first, since the serial is assigned when it is made; 0 means there is none.
uint64_t characterFaceSerial(const CharacterRecord* record) {
  characterFontFace(record);
  EngineFontState* s = stateOf(record, false);
  return s ? s->serial : 0;
}

EmbeddedFont* characterEngineView(const CharacterRecord* record) {
  EngineFont* face = characterFontFace(record);
  EngineFontState* s = stateOf(record, false);
  if (!face || !s) return nullptr;
  if (!s->view) {
    auto view = std::make_unique<EmbeddedFont>();
    view->tagCode = EmbeddedFont::kDefineFont4;
    view->flags = EmbeddedFont::kWideCodes;
    view->engineFont = face;
    // Keyed by the serial rather than the address, so a new face at a reused address is not taken
    // for the old one.
    view->keyByFace(s->serial);
    s->view = std::move(view);
  }
  return s->view.get();
}

uint32_t characterFontId(const CharacterRecord* record) {
  characterFontFace(record);
  EngineFontState* s = stateOf(record, false);
  return s ? s->fontId : 0;
}

// The static locals make this run once, even when threads race, and keep the table alive after the
// call. A record made by the first hook is released from its unique_ptr and must come back through
// the second to be deleted.
void installEngineFontHooks() {
  static const FontCharacterHooks hooks{
      [](EngineAllocator*, EngineFont* font) -> void* { return wrapEngineFont(font).release(); },
      [](void* character) { delete static_cast<CharacterRecord*>(character); },
      [](void* character) -> void* { return static_cast<CharacterRecord*>(character)->movie; },
  };
  static const bool installed = (setFontCharacterHooks(&hooks), true);
  (void)installed;
}

}  // namespace qz
