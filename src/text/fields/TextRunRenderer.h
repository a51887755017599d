#pragma once
// The one way a classic text field measures and draws: widths of runs of
// characters, a format's ascent and descent, characters to glyphs, and runs,
// lines and rectangles drawn. Between begin and end it works in one of two
// modes, chosen at the outermost begin: embedded (the movie's outline fonts,
// lengths in field twips) or device (the platform's fonts, device pixels),
// which a platform subclass draws. The virtual operations keep their order:
// the platform subclass fills the slots this base leaves open.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "memory/base/ScreenRecord.h"  // SRECT

namespace qz {

class ECharFormat;
class EngineFont;
struct EmbeddedFont;
struct FontLayout;
class SurfaceGraphicsContext;
class TextFieldCore;
struct CGContext;
struct CharRecord;
struct ColorTransformRecord;
struct FontCharacter;

/// Where embedded-mode drawing goes: the glyphs of the movie's fonts at
/// their pens, and the rectangles and lines of backgrounds, borders and
/// underlines, all in field twips. The display side turns them into edges.
class TextGlyphSink {
 public:
  struct Glyph {
    const void* font = nullptr;  ///< The font's character record (display side); never null.
    EmbeddedFont* embedded = nullptr;
    uint32_t index = 0;          ///< Glyph index in the font.
    uint32_t code = 0;           ///< The character drawn.
    int32_t x = 0, y = 0;        ///< Pen on the baseline, field twips.
    int32_t size = 0;            ///< Em height, twips.
    uint32_t color = 0xFF000000; ///< 0xAARRGGBB, before the field's colour transform.
    int32_t gridFit = -1;        ///< The run's grid fit through the advanced renderer; -1 the node's own.
    /// The run snaps to whole pixels (small text): an outline glyph drawn at a render scale of 2 or more
    /// sits on a whole device pixel.
    bool snapped = false;
  };
  virtual void glyph(const Glyph& glyph) = 0;
  virtual void fillRect(const SRECT& rect, uint32_t color) = 0;
  /// A rectangle's outline, one device pixel wide.
  virtual void strokeRect(const SRECT& rect, uint32_t color) = 0;
  /// A horizontal or vertical line one device pixel wide.
  virtual void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) = 0;
  /// What comes from now on shows only inside `rect` (field twips): the text
  /// rectangle of a field that scrolls horizontally.
  virtual void clipText(const SRECT& rect) { (void)rect; }

 protected:
  ~TextGlyphSink() = default;
};

/// Where device-mode drawing goes when the GPU renderer draws the field (its
/// text drawer): each run with the format it is set in, and the filled
/// rectangles of backgrounds, borders, selections, carets and underlines,
/// in device pixels. The display side draws them through the GPU.
class DeviceRunSink {
 public:
  /// A run of `count` characters with its baseline starting at (x, y), in
  /// `color` before the field's colour transform.
  virtual void run(const ECharFormat& format, const CharRecord* records, int32_t count, uint32_t color, int32_t x,
                   int32_t y) = 0;
  virtual void fillRect(float x0, float y0, float x1, float y1, uint32_t color) = 0;
  /// Runs from now on are clipped to `clip`.
  virtual void clip(const SRECT& clip) = 0;

 protected:
  ~DeviceRunSink() = default;
};

/// A field's advanced renderer as its layout and drawing see it: the grid
/// fit its embedded glyphs drawn with advanced anti-aliasing take where the
/// field now draws, and where pixel fitting places each of them. Made by
/// the display side, which prepares it for the node before a drawing; the
/// glyph sink queues the glyphs themselves.
class AdvancedTextRenderer {
 public:
  virtual ~AdvancedTextRenderer() = default;
  /// 0 none, 1 pixel, 2 sub-pixel.
  virtual int32_t gridFit() const = 0;
  /// The grid fit from now on (see GridFitScope for one paragraph's).
  virtual void setGridFit(int32_t fit) = 0;
  /// Lays out glyph `code` of `font` at `size` twips with its pen at field
  /// x `penX` (twips) as drawing places it: its unfitted and fitted scales
  /// and the twips its zone moved by. Nothing is queued. False when the
  /// glyph has no placement.
  virtual bool drawGlyph(EmbeddedFont& font, uint32_t code, int32_t size, double penX, double* reference,
                         double* fitted, double* offsetTwips) = 0;
};

/// A paragraph's runs measure and draw through `renderer` at grid fit
/// `fit` while this lives (pixel fitting becomes sub-pixel where alignment
/// or auto-size move the runs by fractions); then the renderer's own again.
/// Nothing without a renderer.
class GridFitScope {
 public:
  GridFitScope(AdvancedTextRenderer* renderer, int32_t fit) {
    if (!renderer || renderer->gridFit() == fit) return;
    renderer_ = renderer;
    was_ = renderer->gridFit();
    renderer->setGridFit(fit);
  }
  ~GridFitScope() {
    if (renderer_) renderer_->setGridFit(was_);
  }
  GridFitScope(const GridFitScope&) = delete;
  GridFitScope& operator=(const GridFitScope&) = delete;

 private:
  AdvancedTextRenderer* renderer_ = nullptr;
  int32_t was_ = 0;
};

/// Where a bracket draws: the graphics context over the target surface and
/// its clip, or the GPU renderer's run sink (device mode), or the glyph
/// sink (embedded mode).
struct TextDrawTarget {
  SurfaceGraphicsContext* graphics = nullptr;
  SRECT clip{0, 0, 0, 0};
  TextGlyphSink* glyphs = nullptr;
  DeviceRunSink* deviceRuns = nullptr;
  /// Only the layout rows from `visibleTop` to `visibleBottom` (layout units) show: the glyphs of lines
  /// wholly above them are not drawn, and the pass stops below them.
  bool culled = false;
  int32_t visibleTop = 0, visibleBottom = 0;
};

/// The movie's font that draws a format in embedded mode: the font and its
/// character record, or none.
struct EmbeddedFontRef {
  EmbeddedFont* font = nullptr;
  const void* character = nullptr;
};

/// A batch of text-engine glyphs of one run, drawn with a system font.
struct EngineGlyphBatch {
  EngineFont* font = nullptr;
  int32_t size = 0;        ///< 1/2048 pixel.
  uint32_t color = 0xFF000000;  ///< 0xAARRGGBB, before the colour transform.
  const ColorTransformRecord* colorTransform = nullptr;
  int32_t rotation = 0;    ///< Quarter turns clockwise on the screen: 0 to 3.
  /// (x, y, glyph) triples; positions in 1/2048 pixel from the line's origin, y up.
  const int32_t* entries = nullptr;
  size_t count = 0;
  /// The line's matrix from its twips to rasteriser units (1/renderScale
  /// pixel of the target), translation included: a, b, c, d, tx, ty, y down.
  double lineMatrix[6] = {1, 0, 0, 1, 0, 0};
  double renderScale = 1;
};

class TextRunRenderer {
 public:
  /// Modes of a bracket.
  enum Mode : int32_t { kOutside = 0, kDevice = 1, kEmbedded = 2 };
  /// What the identity hook answers.
  enum class Identity : int32_t { Base, Device };

  explicit TextRunRenderer(TextFieldCore* field);
  TextRunRenderer(const TextRunRenderer&) = delete;
  TextRunRenderer& operator=(const TextRunRenderer&) = delete;

  // 0. Deletes the renderer.
  virtual void destroy() { delete this; }
  // 1. width / count; 0 for no characters.
  virtual int32_t averageCharWidth(int32_t width, int32_t count) { return count != 0 ? width / count : 0; }
  // 2.
  virtual bool kerningEnabled() { return formatHasKerning(); }
  // 3, 4. Only a platform renderer is ever destroyed.
  virtual ~TextRunRenderer();
  // 5. A line in device mode.
  virtual void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, int32_t width) = 0;
  // 6.
  virtual Identity identity() const { return Identity::Base; }
  // 7. The width of a run in device mode; with `height`, the font's line height too.
  // With `context`, the measured glyphs are also drawn there, the run's baseline from (0, 0).
  virtual int32_t measureDeviceRun(const CharRecord* records, int32_t count, int32_t swfVersion,
                                   double* height = nullptr, CGContext* context = nullptr) = 0;
  // 8. A run drawn in device mode without a GPU renderer, its baseline starting at (x, y).
  virtual void drawDeviceRun(const CharRecord* records, int32_t count, uint32_t color, int32_t swfVersion, int32_t x,
                             int32_t y) = 0;
  // 9.
  virtual void fillDeviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) = 0;
  // 10. The current format's ascent, descent and tab unit in device mode.
  virtual void deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) = 0;
  // 11. Makes the current format's cached metrics current.
  virtual void currentFormatMetrics(int32_t swfVersion) = 0;
  // 12. The embedded font of the current format.
  virtual FontCharacter* fontRecord(uint32_t* codeTableOffset) = 0;
  // 13. A new array of the records' glyph indices (delete[]), or null.
  virtual uint16_t* glyphIndices(const CharRecord* records, int32_t count) = 0;
  // 14.
  virtual const void* kerningTable() = 0;
  // 15. Format bit 0x100.
  virtual bool formatHasKerning() = 0;
  // 16. Twips.
  virtual int32_t formatLetterSpacing() = 0;
  // 17. Twips, negative as formats store them.
  virtual int32_t formatSize() = 0;
  // 18.
  virtual void setFormat(const ECharFormat& format, int32_t swfVersion) { applyFormat(format, swfVersion); }
  // 19.
  virtual void applyFormat(const ECharFormat& format, int32_t swfVersion) = 0;
  // 20.
  virtual void setClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  // 21. The start of a device bracket.
  virtual void beginDevice(const TextDrawTarget* target) = 0;
  // 22. Ends one bracket; the outermost resets the mode and the target.
  virtual void end();
  // 23. Text-engine glyphs of system fonts into the bracket's target.
  virtual void drawEngineGlyphRun(const EngineGlyphBatch& batch) = 0;

  /// The format set last, for the embedded-font lookup; null before one is set.
  virtual const ECharFormat* currentFormatRecord() const { return nullptr; }
  /// Device mode: the widths of every start of a run in one pass, widths[i] as
  /// measureDeviceRun answers records 0..i. False where each start must be measured on its own.
  virtual bool measureDeviceRunStarts(const CharRecord* records, int32_t count, int32_t swfVersion, int32_t* widths) {
    (void)records, (void)count, (void)swfVersion, (void)widths;
    return false;
  }

  /// Finds the movie's font of a format (installed by the display side):
  /// the face for the version and the bold and italic bits.
  using EmbeddedFontLookup = EmbeddedFontRef (*)(const TextFieldCore& field, const ECharFormat& format,
                                                 int32_t swfVersion);
  static void setEmbeddedFontLookup(EmbeddedFontLookup lookup);

  /// Starts a measuring and drawing bracket (they nest); the outermost picks the mode.
  void begin(const TextDrawTarget* target);
  /// A run's width: device mode measures with the platform font; embedded
  /// mode with the movie's font (0 while no font is found); outside a bracket 0.
  /// `next` is the character after the run, for kerning; `kerning` takes the
  /// last character's kerning adjustment.
  /// With `advanced`, embedded runs measure through the field's advanced
  /// renderer, their pen starting at field x `penX` (twips).
  int32_t measureRun(const CharRecord* records, int32_t count, int32_t swfVersion, const CharRecord* next = nullptr,
                     int32_t* kerning = nullptr, AdvancedTextRenderer* advanced = nullptr, int32_t penX = 0);
  /// The widths of every start of a run at once: widths[i] as measureRun answers records 0..i
  /// with `after[i]` as the character after them (none from `afterCount` on), through
  /// `advanced` from `penX` in embedded mode. False where they are not known in one pass (a
  /// device renderer that measures each start on its own).
  bool measureRunStarts(const CharRecord* records, int32_t count, int32_t swfVersion, int32_t* widths,
                        const CharRecord* after = nullptr, int32_t afterCount = 0,
                        AdvancedTextRenderer* advanced = nullptr, int32_t penX = 0);
  /// A run drawn with its baseline starting at (x, y), layout units; with
  /// `advanced`, its glyphs go where the advanced renderer measures them.
  void drawRun(const CharRecord* records, int32_t count, uint32_t color, int32_t swfVersion, int32_t x, int32_t y,
               const CharRecord* next = nullptr, AdvancedTextRenderer* advanced = nullptr);
  /// The characters advanced text lays out as white space (no fitting).
  static bool isWhitespace(uint32_t code);
  void fillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
  /// A one-unit line in the bracket's mode (device pixels or one device pixel in embedded mode).
  void strokeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
  /// The field's background and border over the rectangle; nothing unless one is asked.
  void drawBackgroundAndBorder(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t borderColor,
                               uint32_t backgroundColor, bool border, bool background);
  /// Ascent, descent and the third metric of the current format in the bracket's units.
  void formatMetrics(int32_t* ascent, int32_t* descent, int32_t* third);

  /// The embedded font of `format` through the installed lookup; none
  /// without one, for a DefineFont4 font, or a font without layout.
  EmbeddedFontRef embeddedFontFor(const ECharFormat& format);
  /// The embedded font of `format`; the code-table offset with it. Kept for the slot order.
  FontCharacter* fontRecordFor(const ECharFormat& format, uint32_t* codeTableOffset);
  uint16_t* glyphIndicesFor(const ECharFormat& format, const CharRecord* records, int32_t count);
  const void* kerningTableFor(const ECharFormat& format);

  int32_t bracketMode() const { return mode; }
  /// The GPU renderer's run sink of a device bracket; null otherwise.
  DeviceRunSink* gpuRuns() const;
  int32_t bracketDepth() const { return nesting; }

 protected:
  TextFieldCore* textField;               ///< Owner.
  const TextDrawTarget* drawTarget = nullptr;  ///< Given at begin; not owned.
  SRECT drawClip{0, 0, 0, 0};
  void* strokeForNode = nullptr;          ///< Stroker of the node's colour state, made on first use.
  void* strokeForField = nullptr;         ///< Stroker of the field's render data, made on first use.
  int32_t mode = kOutside;
  int32_t nesting = 0;
  void* gpuTextDrawer = nullptr;          ///< Device text of the GPU renderer, made on first use.
  uint8_t maskPushed = 0, scissorPushed = 0;
  SRECT deviceClip{0, 0, 0, 0};           ///< Field bounds in device units, set by the drawing pass.
  SRECT pendingClip{0, 0, 0, 0};          ///< Device mode: the clip before the first GPU line.

 private:
  struct FontMemo;
  /// The layout table of the format's embedded font, with the font; null without either.
  const FontLayout* embeddedLayout(const ECharFormat& format, EmbeddedFontRef* ref);
  /// Per glyph of an embedded-mode run: the pen (twips) and the advance it takes. With `ends`,
  /// ends[i] takes the width of glyphs 0..i were the run to end there, `after[i]` after it.
  template <typename Visit>
  bool walkEmbeddedRun(const CharRecord* records, int32_t count, int32_t swfVersion, const CharRecord* next,
                       AdvancedTextRenderer* advanced, int32_t penX, Visit&& visit, int32_t* ends = nullptr,
                       const CharRecord* after = nullptr, int32_t afterCount = 0);
  /// The embedded fonts looked up, with their layout tables; cleared with the renderer.
  std::unique_ptr<FontMemo> fonts_;
  /// A one-pixel device line as the rectangle the platform's stroke covers.
  static void gpuLine(DeviceRunSink& sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
};

}  // namespace qz
