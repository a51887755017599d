#pragma once
// Font characters whose glyphs come from the font engine: DefineFont4
// characters (their body is an OpenType font with CFF outlines) and engine
// faces wrapped as records of their own, so that text code holds every font
// as a character record. The engine objects are made on first use and kept
// with the record; every use takes the engine lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/swf/ShapeParser.h"
#include "render/driver/Geometry.h"

namespace qz {

class EngineFont;
struct CharacterRecord;
struct EmbeddedFont;
struct EdgeRecord;
struct EngineAllocator;
struct EngineGlyphBitmap;
struct FillStyle;
struct GlyphScaler;

/// The record's engine face: made from the body of a DefineFont4 character
/// that carries font data; null for other records or damaged data.
EngineFont* characterFontFace(const CharacterRecord* record);
/// The record's glyph renderer (null without a face).
GlyphScaler* characterFontScaler(const CharacterRecord* record);
/// The allocator of every record's engine objects (what their glyph bitmaps are released with).
EngineAllocator* characterFontAllocator();
/// Units per em of the record's face (0 without one).
uint32_t characterUnitsPerEm(const CharacterRecord* record);

/// The glyph of a character code, 0xFFFF when the face has none.
uint32_t characterGlyphIndex(const CharacterRecord* record, uint32_t code);
/// The lowest 16-bit character code the face maps to `glyph`, 0xFFFF when
/// none does, the record has no glyph renderer or the character map fails.
/// The first call builds the table of every glyph (65,536 lookups).
uint32_t characterCodeOfGlyph(const CharacterRecord* record, uint32_t glyph);

/// Loads the glyph's outline at `matrix` (device units per em, y flipped to
/// the engine's y up) for nextOutlineSegment; false without a scaler.
bool loadGlyphOutline(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix);

enum class OutlineStep { Edge = 0, Move = 1, End = 128 };
/// The loaded outline's next step: a move, or an edge (straight edges get
/// their midpoint as control) in twips, each point through `matrix` when
/// one is given.
OutlineStep nextOutlineSegment(const CharacterRecord* record, const FixedMatrix* matrix, ShapeEdge* edge);
/// The glyph's outline at `matrix` (as loadGlyphOutline), each step in
/// twips handed to `visit`, under the lock every walk of a record's outline
/// takes. False without an outline.
bool walkGlyphOutline(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix,
                      void (*visit)(void* context, OutlineStep step, const ShapeEdge& edge), void* context);

/// The glyph filled with `fill` as rasteriser edges appended to `edges` (a
/// node's edge list): its outline at 1024 pixels per em in twips, through
/// `matrix` (twips to device units), filled by non-zero winding as the font
/// draws it. One glyph at a time in the process. False when the record
/// gives no outline (no scaler, or an engine error).
bool drawEngineGlyph(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix, FillStyle* fill,
                     int32_t swfVersion, std::vector<EdgeRecord>& edges);

/// The glyph's coverage at `matrix` (device pixels per em), hinted or not,
/// into the record's bitmap; null on failure. Valid until the next call.
const EngineGlyphBitmap* renderGlyphBitmap(const CharacterRecord* record, uint32_t glyph, const FixedMatrix& matrix,
                                           int32_t renderFlags, bool hinted);

/// A record wrapping an engine face (kind font, tag 91, one glyph, font
/// flags 4); its font id is the low 24 bits of a hash of the face's
/// address, the same for every record of one face.
std::unique_ptr<CharacterRecord> wrapEngineFont(EngineFont* face);
uint32_t characterFontId(const CharacterRecord* record);
/// A number of the record's face that no other face made in the process has (0 without a face): what caches of
/// its glyphs key it by.
uint64_t characterFaceSerial(const CharacterRecord* record);
/// The record's face as advanced anti-aliasing reads it (outlines by glyph id, keyed by the face's serial
/// number), made on first use and kept with the record; null without a face.
EmbeddedFont* characterEngineView(const CharacterRecord* record);

/// Installs the engine's hooks that wrap its built-in font as a record (once per process).
void installEngineFontHooks();

}  // namespace qz
