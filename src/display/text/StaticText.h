#pragma once
// Static text (DefineText, DefineText2): its records read glyph by glyph
// with the font, colour, position and height current at each glyph, and
// the node's drawing as glyph outlines filled in the records' colours.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/render/NodeRender.h"
#include "display/swf/SwfReader.h"

namespace qz {

class GlyphCacheValue;
class GlyphRun;
struct GpuDeviceText;
struct CharacterRecord;

/// One glyph of a static text's records.
struct StaticGlyph {
  /// A font character, or null; DefineFont4 only for walks that keep them.
  const CharacterRecord* font = nullptr;
  int32_t em = 1024;                      ///< The font's shape units per em.
  uint32_t color = 0xFF000000;            ///< ARGB.
  int32_t x = 0, y = 0;                   ///< Pen position in the text's twips.
  int32_t height = 0;                     ///< Twips.
  uint32_t index = 0;                     ///< Glyph index in the font.
  int32_t advance = 0;                    ///< Twips.
  bool colorChanged = false;              ///< The record of this glyph set a colour.
  int32_t number = 0;                     ///< Glyph entry number in the text (every entry counts).
  int32_t indexInRun = 0;                 ///< Entry number within its text record.
  int32_t record = 0;                     ///< Text record number.
  int32_t gridFit = -1;                   ///< A text field run's grid fit; -1 the node's own.
  bool snapped = false;                   ///< A text field run snapped to whole pixels (small text).
};

/// Where an outline glyph of a snapped run sits at render scale `scale`:
/// its translation `units` (rasteriser units) at the nearest multiple of
/// the scale (half up), a whole device pixel; unchanged below a scale of 2.
int32_t snapGlyphToPixel(int32_t units, int32_t scale);

/// What a walk makes of a record naming a DefineFont4 font: drawing takes it
/// for no font; reading the text keeps it (its characters come from the
/// face's character map); walks over glyph cells end there.
enum class EngineFontRecords { NoFont, Keep, EndWalk };

/// Reads a static-text character's records. Damaged records stop the walk
/// and abort the content of the text's movie.
class StaticTextWalker {
 public:
  explicit StaticTextWalker(const CharacterRecord* text, EngineFontRecords engineFonts = EngineFontRecords::NoFont);
  /// The text matrix (twips of the text to the node's twips).
  const FixedMatrix& textMatrix() const { return matrix_; }
  /// The next glyph that has a place (indices past the font's glyphs are
  /// skipped without advancing); false at the end or on damaged data.
  bool next(StaticGlyph* glyph);
  bool damaged() const { return damaged_; }

 private:
  bool startRecord();
  void damage();

  const CharacterRecord* text_;
  EngineFontRecords engineFonts_;
  SwfReader reader_;
  FixedMatrix matrix_;
  int glyphBits_ = 0, advanceBits_ = 0;
  int32_t left_ = 0;  ///< Glyphs left in the current record.
  int32_t number_ = 0, indexInRun_ = 0, record_ = -1;
  StaticGlyph state_;
  bool colorPending_ = false;
  bool done_ = false;
  bool damaged_ = false;
};

/// The cell of a glyph of a DefineFont2/3 font with layout, in font units:
/// {0, advance, -ascent, descent}; false for other fonts or damaged tables.
bool glyphCellBounds(const CharacterRecord* font, uint32_t glyphIndex, SRECT* out);

/// Where glyph `index`'s shape starts in the font's body: 0 for an index
/// past the table or with the sign bit set; negative for a negative 32-bit
/// offset (damaged).
int64_t glyphShapeOffset(const CharacterRecord* font, uint32_t index);

/// A glyph's matrix from font units to the space of `outer` (a, b, c, d, tx, ty):
/// the record's scale at the pen, the text matrix, then `outer`.
void staticGlyphMatrix(const StaticGlyph& glyph, const FixedMatrix& textMatrix, const double outer[6], double out[6]);

/// The snapshot index (`base` + glyph number) of the glyph whose cell holds
/// the point (x, y in the space of `outer`, edges included), or -1. With
/// `bestIndex` and `bestDistance`, the glyph whose cell centre lies nearest
/// (squared distance below the one given) is reported too. The walk ends at
/// a record naming a DefineFont4 font.
int32_t staticTextHitTest(const CharacterRecord* text, const double outer[6], double x, double y, int32_t base,
                          int32_t* bestIndex, double* bestDistance);

/// The characters of glyph entries first..last (clamped to the text), with
/// `lineEnding` where a record starts a lower line; none when the text's
/// fonts cannot give the codes. Glyphs of DefineFont4 fonts are the lowest
/// code the face maps to them (U+FFFF for none). `lineBreak` tells whether
/// a line ending went in.
std::optional<std::u16string> staticTextString(const CharacterRecord* text, int32_t first, int32_t last,
                                               const std::u16string* lineEnding, bool* lineBreak);

/// The character code of glyph `index` of a font: 1 with the code; 0 when
/// the font gives no codes (a DefineFont without DefineFontInfo); -1 when
/// its code table ends before the glyph (damaged).
int staticGlyphCode(const CharacterRecord* font, uint32_t index, uint32_t* code);

/// What a script learns of one glyph of a static text (per glyph entry).
struct StaticRunInfo {
  std::string font;          ///< The font's name, UTF-8 ("Builtin-Notdef" for a nameless DefineFont4).
  uint32_t color = 0;        ///< ARGB as stored.
  int32_t indexInRun = 0;    ///< Entry number within its text record.
  int32_t index = 0;         ///< The glyph's number in the text; a snapshot makes it its own index.
  double height = 0;         ///< Pixels.
  double matrix[6] = {1, 0, 0, 1, 0, 0};  ///< a-d in units per 1024 of the height; tx, ty in pixels.
  bool selected = false;
  bool hasCorners = false;   ///< Fonts with layout only.
  double corners[8] = {};    ///< (xmin, ymax), (xmax, ymax), (xmax, ymin), (xmin, ymin) through the glyph matrix, pixels.
};

/// The run information of glyph entries first..last of `node`'s static text
/// (its own matrix outside), appended to `out`; false when the text's
/// records are damaged or a font name is cut short (the content is aborted).
bool staticTextRunInfo(const DisplayNode* node, int32_t first, int32_t last, std::vector<StaticRunInfo>* out);

/// A node's matrix as doubles (a, b, c, d, tx, ty), twips.
void nodeMatrix(const DisplayNode* node, double out[6]);

/// The selection of a static-text node: one byte per character, nonzero
/// when selected, drawn as a highlight under the glyphs.
struct TextSelectionRecord {
  uint32_t color = 0xFFFFFF00;  ///< ARGB; opaque yellow unless set.
  int32_t length = 0;           ///< Characters the record was made for.
  std::vector<uint8_t> selected;
  int32_t selectedCount = 0;
};

/// The node's selection record, or null.
const TextSelectionRecord* textSelectionOf(const DisplayNode* node);
/// A record of `length` characters (a record of another length is remade
/// with its colour); false for a node that is not static text.
bool ensureTextSelection(DisplayNode* node, int32_t length);
void setTextSelectColor(DisplayNode* node, int32_t length, uint32_t argb);
/// Selects or clears characters first..last; ignored unless 0 <= first <=
/// last < length. The node is redrawn only when a byte changed.
void setTextSelected(DisplayNode* node, int32_t length, int32_t first, int32_t last, bool value);
/// Whether any of first..last (inside the record) is selected.
bool isTextSelected(const DisplayNode* node, int32_t first, int32_t last);
/// Drops the record, redrawing the node when something was selected.
void clearTextSelection(DisplayNode* node);

/// A filled rectangle of a text field (background, border, selection,
/// caret, underline): field twips, straight ARGB.
struct PlacedTextRect {
  SRECT rect;
  uint32_t color;
};

/// A static text's render data: the edges, the fills of its colours, and
/// with advanced anti-aliasing the glyph images, which it holds until it goes.
class StaticTextRenderData final : public NodeRenderData {
 public:
  StaticTextRenderData();
  ~StaticTextRenderData() override;
  std::vector<std::unique_ptr<FillStyle>> fills;
  std::unique_ptr<GlyphRun> run;
  std::vector<GlyphCacheValue*> images;  ///< One reference each.
  std::vector<uint32_t> devicePixels;     ///< Text drawn with device fonts, premultiplied, as one image.
  // What a text field drawn for the GPU leaves to it (rendermode::kGpuText), in field twips: the
  // rectangles under the glyphs, and the glyphs drawn as outlines (no images were made for them).
  std::vector<PlacedTextRect> gpuRects;
  std::vector<StaticGlyph> gpuOutlines;
  // A text field that scrolls sideways: the rectangles from `gpuClipFrom` on and the glyphs show only
  // inside `gpuClip` (sub-pixels of the state the data was made for; empty: no clip).
  SRECT gpuClip{0, 0, 0, 0};
  size_t gpuClipFrom = 0;
  /// A device-font field's runs and rectangles for the GPU's text drawer.
  std::unique_ptr<GpuDeviceText> gpuDevice;
  /// A text field's lines were culled to the layout rows from culledTop to culledBottom.
  bool culled = false;
  int32_t culledTop = 0, culledBottom = 0;
  /// What a text line's glyphs were placed for when the GPU draws them from textures (none for other paints): a
  /// paint under another matrix or colour transform makes them again.
  struct PlacedFor {
    double matrix[6] = {};
    ColorTransformRecord color;
    friend bool operator==(const PlacedFor&, const PlacedFor&) = default;
  };
  std::optional<PlacedFor> gpuLine;
};

struct StaticImageSetup;

/// The glyphs of a static-text character through `state` (its twips to
/// sub-pixels at `renderScale`) into `data`: glyph images placed on the
/// device pixels with `images`, else filled outlines in the records' colours.
void buildStaticTextEdges(const CharacterRecord* text, const TransformState& state, int32_t swfVersion,
                          StaticTextRenderData& data, const StaticImageSetup* images = nullptr,
                          int32_t renderScale = 1, const TextSelectionRecord* selection = nullptr);

/// Glyphs placed by a text field's lines (font, em, colour, pen in the
/// field's twips, height and index set), drawn through `state` as static
/// text draws its own: images with `images`, else filled outlines; then
/// `rects` (field twips, straight ARGB) filled under them.
/// With `clipPixels` (device pixels) the glyphs show only inside it: images
/// are cut to it, outlines wholly outside it are left out.
void buildPlacedGlyphEdges(const std::vector<StaticGlyph>& glyphs, const std::vector<PlacedTextRect>& rects,
                           const TransformState& state, int32_t swfVersion, StaticTextRenderData& data,
                           const StaticImageSetup* images, int32_t renderScale, const SRECT* clipPixels = nullptr);

struct StaticGlyphPixels;
/// One glyph image as the next entry of the data's run, in straight-alpha colour `argb`; the data takes the
/// image's hold.
void addGlyphImage(StaticTextRenderData& data, const StaticGlyphPixels& pixels, uint32_t argb);

/// A picture of device pixels (premultiplied ARGB, `width` x `height`) placed
/// with its top-left corner at device pixel (x, y) as one colour image of
/// the data's glyph run; the data keeps the pixels.
void placeDeviceImage(StaticTextRenderData& data, int32_t x, int32_t y, int32_t width, int32_t height,
                      std::vector<uint32_t> pixels, int32_t renderScale);

/// Ends the glyph images of `data.run` (device pixels, their images held in `data.images`): the run becomes one
/// fill of the data's edges.
void fileGlyphImages(StaticTextRenderData& data, int32_t renderScale);

/// The node's static text for `state` (like renderNode for shapes): glyph
/// images with advanced anti-aliasing, else outlines; null when it draws nothing.
NodeRenderData* renderStaticText(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                                 bool fillsOnly);

}  // namespace qz
