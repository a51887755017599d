#pragma once
// The player-side object behind a classic text field: the definition's
// flag word and what its DefineEditText body set, the text as an array of
// lines of character records, the colour transform every colour drawn goes
// through, the governing SWF version and the matrix from the field's twips
// to the device. A line that ends a paragraph ends with its break record
// (10, or 13 for a soft break); only the last line may lack one. Every
// record indexes the field's two interned format tables, which only grow.
// Layout (TextLayout.cpp) cuts paragraphs into lines that fit the text
// rectangle and places characters on them; drawing (TextFieldDrawing.cpp)
// hands the visible runs to the field's renderer. Editing (TextEditing.cpp)
// inserts and deletes at the selection, whose end is the caret, and keeps
// the caret in view; keys and edit commands reach it through TextEditing.h.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memory/base/ScreenRecord.h"  // SRECT
#include "player/legacy/LegacyTextVariables.h"
#include "render/driver/Geometry.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/EditTextDefinition.h"
#include "text/fonts/CsmTables.h"

namespace qz {

class DisplayNode;
class Player;
class SecurityContext;
class SwfContent;
class AdvancedTextRenderer;
namespace legacy {
class LegacyRuntime;
}
class TextRunRenderer;
struct TextFormatRecord;

/// The styles of the style sheet attached to a field, by name ("p", ".name",
/// "a:hover"); owned by the field, made by the side that attaches sheets.
class StyleSheetLink {
 public:
  virtual ~StyleSheetLink() = default;
  /// The format the sheet's style `name` makes; false when it has none. May run script.
  virtual bool style(std::string_view name, TextFormatRecord* out) = 0;
};
struct TextDrawTarget;

/// An image of HTML text (an IMG tag): its placeholder character, what the
/// tag asked for, and where the text flows beside it.
struct EmbeddedImage {
  int64_t position = 0;  ///< Index of the placeholder character.
  std::string source, alt, url, target;
  std::string id;  ///< The tag's id; without one, the name of the node made.
  bool hasId = false;
  bool isFile = false;  ///< A picture or movie file (by its suffix), or a class that could not be made.
  bool loaded = false;  ///< A file's content reported its size.
  bool checkPolicyFile = false, alignRight = false;
  bool atStart = false;  ///< The tag came before any text.
  int32_t width = 0, height = 0;   ///< Pixels; 0 not given (the content's own).
  int32_t hspace = 8, vspace = 8;  ///< Pixels.
  int32_t flowTop = 0;    ///< Layout units from the top of the text.
  int32_t flowState = 0;  ///< 0 passed, 1 waiting below another image, 2 beside the lines.
  int32_t marginLeftPx = 0, marginRightPx = 0;
  DisplayNode* node = nullptr;  ///< The image's node; the host checks it is still the field's child before use.
  DisplayNode* holder = nullptr;  ///< The mask that keeps the node inside the field (the host's, checked alike).
  bool pending = false;  ///< The flow reached it: its node is to be made.
  bool created = false;  ///< Its node was asked for.
};

/// What a field's images need of the display side. Player's thread only.
class EmbeddedImageHost {
 public:
  virtual ~EmbeddedImageHost() = default;
  /// Whether the field's content may show an image from `source`.
  virtual bool allowsImageSource(const std::string& source) = 0;
  /// Makes the image's node, a child of the field's: the movie's class the
  /// source names (its size given or read), or a loader of the file. May run script.
  virtual void createImage(EmbeddedImage& image) = 0;
  virtual void removeImage(EmbeddedImage& image) = 0;
  /// Puts the node at (x, y), pixels of the field.
  virtual void moveImage(EmbeddedImage& image, double x, double y) = 0;
  /// A file's content size in pixels once it has arrived; false while it loads.
  virtual bool contentSize(EmbeddedImage& image, int32_t* width, int32_t* height) = 0;
  virtual void scaleImage(EmbeddedImage& image, double scaleX, double scaleY) = 0;
  /// Masks the node with a rectangle of the field's size (3 pixels shorter), made again each time.
  virtual void clipImage(EmbeddedImage& image) = 0;
};

/// UTF-8 text as UTF-16 units, and units as UTF-8 (TextVariables.cpp).
std::u16string unitsOfUtf8(const std::string& text);
std::string utf8OfUnits(std::u16string_view units);

/// One UTF-16 code unit of a field's text with its format indices.
struct CharRecord {
  uint16_t code;
  uint16_t charFormat;
  uint16_t paraFormat;
};

class TextFieldCore;

/// One run of a line's cached run list: characters of one format (or one
/// tab) and their width in layout units.
struct LineRun {
  int32_t count;
  int32_t width;
};

/// One line of a field: its character records and its cached metrics.
struct FieldLine {
  explicit FieldLine(TextFieldCore* field) : owner(field) {}
  /// Inserts `count` records at `at` (clamped to the line); the field's length follows.
  void insert(int32_t at, const CharRecord* records, int32_t count);
  /// Removes up to `count` records at `at`, never past the line's end.
  void remove(int32_t at, int32_t count);
  int32_t count() const { return int32_t(chars.size()); }
  /// Whether the line ends with a break record (10 or 13).
  bool endsWithBreak() const { return !chars.empty() && (chars.back().code == 10 || chars.back().code == 13); }

  /// Drops the metrics and the run list; every change of the characters calls it.
  void invalidate() {
    metricsValid = false;
    runsValid = false;
    runs.clear();
  }

  TextFieldCore* owner;
  std::vector<CharRecord> chars;
  bool metricsValid = false;
  int32_t ascent = 0, descent = 0, leading = 0, height = 0;
  bool runsValid = false;
  std::vector<LineRun> runs;  ///< Cached by the run measurement; empty until then.
};

/// A paragraph's layout values, twips; `align` 0 left, 1 right, 2 center, 3 justify.
struct ParagraphFormat {
  std::vector<int32_t> tabStops;  ///< Pixels, in the order written.
  int32_t align = 0;
  /// Per line index: margins (twips) an embedded image forces on the line; at least one entry.
  std::vector<uint16_t> lineLeftMargins = std::vector<uint16_t>(1, 0);
  std::vector<uint16_t> lineRightMargins = std::vector<uint16_t>(1, 0);
  int32_t leftMargin = 0, rightMargin = 0;
  int32_t indent = 0;  ///< First-line indent; may be negative.
  int32_t leading = 0; ///< Extra space below each line; may be negative.
  uint32_t blockIndent = 0;
  bool bullet = false;

  /// Tab stops from text: one per comma-separated piece, each the decimal
  /// digits of the piece (others skipped; an empty piece is 0); none for no text.
  void parseTabStops(std::string_view text);
  /// The stops in decimal joined by commas.
  std::string printTabStops() const;
  /// Both per-line arrays of `count` entries (at least 1), all 0.
  void setLineMarginCount(uint32_t count);
  /// Makes room for line `line`: 10 more entries, or up to `line` + 10 when it lies further out.
  void growLineMargins(uint32_t line);
  /// The interning test.
  static bool equals(const ParagraphFormat& a, const ParagraphFormat& b);
  /// No margins, indents, leading or tab stops (align and bullet not looked at).
  bool isDefault() const;
};

/// The four metrics of a line, layout units.
struct FieldLineMetrics {
  int32_t ascent = 0, descent = 0, leading = 0, height = 0;
};

/// What the run measurement of a line gives: its paragraph, the start x of
/// its text (indent, block indent, bullet), its margins and its runs.
struct LineMeasure {
  const ParagraphFormat* paragraph = nullptr;
  int32_t startX = 0, leftMargin = 0, rightMargin = 0;
  const std::vector<LineRun>* runs = nullptr;
};

class TextFieldCore final : public legacy::LegacyTextVariableField,
                            public std::enable_shared_from_this<TextFieldCore> {
 public:
  /// Bits of `flags` (the DefineEditText flag word in bits 0-15).
  static constexpr uint32_t kHasFont = 0x0001, kHasMaxLength = 0x0002, kHasTextColor = 0x0004,
                            kReadOnly = 0x0008, kPassword = 0x0010, kMultiline = 0x0020, kWordWrap = 0x0040,
                            kHasText = 0x0080;
  static constexpr uint32_t kUseOutlines = 0x0100;  ///< Embedded fonts.
  static constexpr uint32_t kHtml = 0x0200;
  /// Made from static text: the field joins its timeline's text snapshots.
  static constexpr uint32_t kWasStatic = 0x0400;
  static constexpr uint32_t kBorder = 0x0800, kNoSelect = 0x1000, kHasLayout = 0x2000, kAutoSize = 0x4000,
                            kHasFontClass = 0x8000;
  static constexpr uint32_t kDrawBackground = 0x200000;
  /// Set by a host while a native text view over the field edits it: the
  /// view shows the text and caret, the field only its background and border.
  static constexpr uint32_t kHiddenForNativeInput = 0x20000;

  /// Lays out the lines from `firstLine` on: breaks a word-wrapping field's
  /// long lines into placed lines. Without one installed, lines break only
  /// where the text has breaks.
  using LinePlacement = void (*)(TextFieldCore& field, int32_t firstLine);
  static void setLinePlacement(LinePlacement placement);

  /// The bullet sits this far left of a bulleted paragraph's text, which starts twice as far right.
  static constexpr int32_t kBulletOffset = 360;
  static constexpr int32_t kEmpty = 0x7ffffff;  ///< Every edge of an empty rectangle.
  /// A shown selection: a dark band under light text.
  static constexpr uint32_t kSelectionColor = 0xFF000000, kSelectedTextColor = 0xFFFFFFFF;

  TextFieldCore();
  ~TextFieldCore();
  TextFieldCore(const TextFieldCore&) = delete;
  TextFieldCore& operator=(const TextFieldCore&) = delete;

  bool usesEmbeddedFonts() const { return (flags & kUseOutlines) != 0; }
  /// The governing SWF version (51 while none is known).
  int32_t governingSwfVersion() const { return swfVersion != 0 ? swfVersion : 51; }
  /// A format value in twips as layout units: unchanged with embedded fonts,
  /// else through the horizontal (or vertical) scale of `deviceMatrix`.
  int32_t toLayoutUnits(int32_t value, bool vertical) const;

  /// Whether the field's text joins the text snapshots of its timeline.
  bool inTextSnapshots() const { return (flags & kWasStatic) != 0; }

  /// Takes what a DefineEditText body set: the flag word (a border draws
  /// the background too), auto size, the maximal length, the layout values
  /// (an HTML field keeps its left alignment), the variable name and the
  /// initial text; keeps the definition's status.
  void applyDefinition(const EditTextDefinition& definition);

  // ---- Text -------------------------------------------------------------------------------
  /// Replaces the whole text: imported as HTML when `asHtml` and the field
  /// is an HTML field, else as plain text (replaceAllText).
  void setText(std::string_view text, bool asHtml);
  /// Replaces the whole text with `text`, plain: UTF-8 from SWF 6 on, else
  /// bytes of the system code page (a double-byte lead byte joins the byte
  /// after it). Every CR becomes a paragraph break; lines break there.
  void replaceAllText(std::string_view text);
  /// Replaces the whole text with UTF-16 units, breaking lines after every
  /// break record (10 or 13).
  void replaceAllUnits(std::u16string_view units);
  /// Replaces the whole text with the characters of HTML markup: text runs
  /// (entities decoded), a paragraph break for br and at the end of p and
  /// li (before SWF 7 or in a multiline field), a soft break for sbr, a TAB
  /// for tab; font, b, i, u, a, p, li and textformat give their formats to
  /// what they enclose; img (SWF 7 on) records an image on one small space.
  void importHtmlText(std::string_view markup);
  /// Characters first..end-1 as HTML that importHtmlText reads back.
  std::string exportHtml(int64_t first, int64_t end) const;
  /// Replaces the whole text with `records`, lines broken after every break record, and lays it out.
  void replaceAllRecords(const std::vector<CharRecord>& records);
  /// Bytes of the field's SWF version as UTF-16: UTF-8 from SWF 6 on, else
  /// bytes of the system code page (a double-byte lead byte joins the byte
  /// after it, a lone one at the end is dropped).
  std::u16string decodeBytes(std::string_view bytes) const;
  /// The characters without their break records, `separator` between lines.
  std::u16string textWithLineSeparators(std::u16string_view separator) const;

  /// A new empty line at `at` (clamped to 0..lineCount).
  FieldLine* insertLine(int32_t at);
  /// Frees lines `first`..`last` (inclusive; nothing when last < first).
  void removeLines(int32_t first, int32_t last);
  int32_t lineCount() const { return int32_t(lines.size()); }

  // ---- Formats ------------------------------------------------------------------------------
  /// Index of the interned copy of `format` (appended when no entry equals it).
  uint16_t internCharFormat(const ECharFormat& format);
  uint16_t internParagraphFormat(const ParagraphFormat& format);
  const ECharFormat& charFormat(uint16_t index) const { return *charFormats[index < charFormats.size() ? index : 0]; }
  const ParagraphFormat& paragraphFormat(uint16_t index) const {
    return index < paraFormats.size() ? paraFormats[index] : defaultParagraph;
  }
  /// The paragraph of line `line`: its first character's (the default for an empty line).
  const ParagraphFormat& lineParagraph(int32_t line) const;
  /// Sets the colour of the insertion format and of every table entry: present text changes colour too.
  void setTextColorAll(uint32_t color);
  /// Read-only, or a style sheet attached: no user editing.
  bool isEditingBlocked() const { return (flags & kReadOnly) != 0 || hasStyleSheet; }
  /// The runs of equal formats between `first` and `end` (exclusive; -1 the text's end).
  std::vector<std::pair<int64_t, int64_t>> textRuns(int64_t first, int64_t end) const;
  /// The character at index `index` (0 outside the text).
  uint16_t codeAt(int64_t index) const;

  // ---- Line breaks --------------------------------------------------------------------------
  /// Whether a line may break after character `index`, by the field's version's rules.
  bool isBreakAfter(int64_t index) const;
  /// A break opportunity, a line break, or a space or hyphen.
  bool isWordBoundaryAfter(int64_t index) const;
  /// The same after the record `at`, followed by `next` (null at the text's end): a scan that
  /// keeps its place reads them without walking the lines for each index.
  bool isWordBoundaryBetween(const CharRecord& at, const CharRecord* next) const;

  // ---- Layout (layout units: twips with embedded fonts, device pixels otherwise) -------------
  /// The metrics of line `line`, made current.
  FieldLineMetrics lineMetrics(int32_t line);
  /// The run list of line `line` (built when missing) and its placement values.
  LineMeasure measureLineRuns(int32_t line);
  /// The x of the left edge of character `offset` of line `line` (the line's
  /// count: its end), alignment included unless `noAlign`.
  double charX(int32_t line, int32_t offset, int32_t* lineEnd = nullptr, bool noAlign = false,
               int32_t* kerning = nullptr);
  /// The offset in line `line` whose x is `x`, or the first beyond it.
  int32_t charAtX(int32_t line, int32_t x, bool noAlign = false);
  /// The line and offset of a character index.
  std::pair<int32_t, int32_t> lineOf(int64_t index) const;
  int64_t indexOf(int32_t line, int32_t offset) const;
  /// The x after characters first..end-1 of a line placed from its start (or relative to it).
  int32_t measureSpan(int32_t line, int32_t first, int32_t end, bool relative, int32_t startX);
  /// The advanced renderer layout and drawing go through; null when the field draws without one.
  AdvancedTextRenderer* placementRenderer() const;
  /// The grid fit the drawing pass draws a paragraph's runs with: pixel
  /// fitting becomes sub-pixel for a field sized from its centre or right
  /// and for a paragraph not aligned left.
  int32_t drawingGridFit(const ParagraphFormat& paragraph) const;
  /// Cuts, joins and splits lines from `line` to the end of its paragraph; the last line touched.
  int32_t placeLines(int32_t line, int32_t averageWidth);
  /// The older pass of content below SWF 8, over the lines from `line` until
  /// `keptAtEnd` remain: at most one cut of each line, else its inner breaks
  /// split it and the next line joins it.
  void placeLinesLegacy(int32_t line, int32_t averageWidth, int32_t keptAtEnd);
  /// Wraps the lines of content below SWF 7 again from `line` to the end of
  /// its paragraph after an edit, by character positions.
  void rewrapFrom(int32_t line);
  /// Splits `line` after an inner line break, then closes it at its paragraph's
  /// end or joins the next line to it; false when a line joined (place it again).
  bool closeLine(int32_t line);
  /// Records the placement passes looked at or copied; a test holds it to the text's length.
  uint64_t placementWork = 0;
  /// Lines moved along the line store by insertions and removals; a test holds it to the line count.
  uint64_t lineMoves = 0;
  /// Places every line from `line` on.
  void relayoutFrom(int32_t line, int32_t keptAtEnd);
  /// Places the lines from `line` through the end of the paragraph that holds
  /// line `last`; the paragraphs after it keep their lines. The number of lines
  /// kept at the end.
  int32_t relayoutParagraphs(int32_t line, int32_t last);
  /// Drops the cached metrics of every format and line.
  void invalidateMetrics();
  /// Makes `rect` the layout rectangle; true when that laid the field out again.
  bool setLayoutRect(const SRECT& rect);
  /// Lays the field out in `bounds` inset by 40 twips (through `deviceMatrix` for
  /// device fonts) and, with auto-size, sizes the bounds to the text.
  void updateLayout();

  // ---- Points and boxes ---------------------------------------------------------------------
  /// The line whose band holds `y` (layout units) from the first visible line on; the last
  /// candidate when none does (`below` tells whether the point lies under it).
  int32_t lineAtY(int32_t y, bool* below);
  /// The caret index nearest to a point in layout units (cut to the text rectangle).
  int64_t charIndexAtPoint(int32_t x, int32_t y);
  /// The character under a point in pixels of the field (-1 off the text), or with
  /// `nearest` the nearest one; `line` takes the line found.
  int64_t charIndexAtPixel(double x, double y, bool nearest, int32_t* line);
  /// The box of character `index` (a caret's, zero wide, with `caret`) in field twips; false when it is not shown.
  bool charBounds(int64_t index, bool caret, SRECT* out);
  /// The caret's box as the host's input method is shown it: field twips,
  /// moved by the scroll, cut to the layout rectangle; false when the caret
  /// is not on a shown line.
  bool caretRectForHost(SRECT* out);
  /// The first character of the paragraph of `index`, and the paragraph's length from there; -1 outside the text.
  int64_t paragraphStart(int64_t index) const;
  int64_t paragraphLength(int64_t index) const;

  // ---- Selection and editing (TextEditing.cpp) --------------------------------------------
  /// How a selection change treats the caret: `Quiet` leaves the view where
  /// it is, `Scroll` brings the layout up to date and the caret into view.
  enum class CaretView { Quiet, Scroll };
  /// Selects a..b (each cut to 0..textLength; b is the caret). With
  /// `takeFormat` the insertion format becomes that of the character before
  /// the caret (its paragraph's too from SWF 9 on); what it replaced is kept
  /// for restoreCaretFormat.
  void setSelection(int64_t a, int64_t b, CaretView view, bool takeFormat);
  /// Selects a..b (a <= b) widened to `unit`: 0 characters (quietly), 1 from
  /// the start of the word at a to the end of the word before b (the whole
  /// text in a password field), 2 from the paragraph start of a to the end of
  /// the paragraph before b (b's own when a == b); the caret goes to the end
  /// `focus` lies on. Other units do nothing.
  void selectByUnit(int32_t unit, int64_t a, int64_t b);
  /// Puts back the insertion format that the caret's character replaced.
  void restoreCaretFormat();
  /// Scrolls so that the caret's line (and, without word wrap, its x) is shown.
  void scrollCaretIntoView();
  /// Removes characters first..end-1 (no selection change) and places the lines again.
  void deleteRange(int64_t first, int64_t end);
  /// Deletes a non-empty selection and puts the caret at its start.
  void deleteSelection();
  /// Inserts `count` units at the caret, replacing the selection, with the
  /// insertion formats. `typed` (user input) filters them: units without a
  /// glyph in an embedded font, units the restriction refuses (an ASCII
  /// letter may enter in its other case), `maxChars`; and overwrites instead
  /// of inserting when `overwrite`. Line breaks always pass.
  void insertChars(const char16_t* units, int32_t count, bool typed, bool overwrite = false);
  /// The restriction: a source string (kept as given) or none.
  void setRestrict(const std::u16string* source);
  /// Whether typed text passes the restriction as a whole (see TextRestrict.h).
  bool restrictAllows(std::u16string_view units) const;

  // ---- Links (TextLinks.cpp) ----------------------------------------------------------------
  /// The link the pointer is over: hover (1) or, with the button down,
  /// active (2); its characters as they were before a sheet's "a:hover" or
  /// "a:active" style went over them.
  struct LinkHover {
    int32_t kind = 0;  ///< 0 none.
    int64_t start = -1, end = -1;  ///< Characters start..end-1; -1 without a link.
    std::vector<CharRecord> saved;
  };
  /// The character under a point (layout units) of an HTML field, -1 outside
  /// the text rectangle, below the lines or past a line's end.
  int64_t charUnderPoint(int32_t x, int32_t y);
  /// The link of the character at `index`: its neighbours with the same URL
  /// too, as start..end-1; false when the character has no link.
  bool linkRange(int64_t index, int64_t* start, int64_t* end) const;
  /// The pointer at a point (layout units), or away from the field when not
  /// `over`: moves the hover state, puts back the characters of a link it
  /// leaves and styles the one it enters from the sheet. True when the state
  /// changed (the field is to be drawn again). May run script (the sheet).
  bool updateLinkHover(int32_t x, int32_t y, bool over, bool buttonDown);
  /// Forgets the hover state without putting anything back: the text it
  /// saved is gone.
  void dropLinkHover() { linkHover = LinkHover{}; }

  // ---- Embedded images (TextImages.cpp) -----------------------------------------------------
  /// A line's margin (twips) on one side: the paragraph's, or the room an image beside it takes.
  int32_t lineMargin(int32_t line, bool right, const ParagraphFormat& paragraph) const;
  void resetImageMargins();
  void setImageMargin(int32_t line, bool right, int32_t twips);
  /// The text flow past line `line` of `count` characters: images anchored
  /// in it start below it, and the next line makes room for those beside
  /// it. `first`: the image before any text, for line 0.
  void flowImages(int32_t count, int32_t line, bool first);
  /// The running count and height of the flow, from the lines before `line`.
  void sumLinesBefore(int32_t line);
  /// Images the placement did not reach go below the last line.
  void placeTrailingImages();
  /// Makes the nodes the flow asked for, lays out again when their sizes
  /// came from them, and puts every image in its place. May run script.
  void finishImages();
  /// Puts every image node in its place for the current scroll.
  void positionImages();
  /// The height of the lines above the first visible one, layout units.
  int32_t heightAbove();
  /// Files whose content arrived take its size (laying the text out again)
  /// or are scaled into their given box; true when the text moved.
  bool refreshImages();
  /// Removes the images anchored at first..end-1; those after move back.
  void removeImages(int64_t first, int64_t end);
  /// Every image with a size and a node gets its mask again (the field's size changed). May run script.
  void clipImages();
  /// One image's mask, for the bounds as they are now. May run script.
  void clipImage(EmbeddedImage& image);
  /// Auto-size gave the field another size than its images' masks were made
  /// for: they are made again. True when they were. May run script.
  bool refreshImageMasks();
  /// Images anchored at or after `at` move by `by` characters.
  void shiftImages(int64_t at, int64_t by);

  // ---- Scrolling and extents ----------------------------------------------------------------
  int32_t maxScrollLine();
  int32_t setScrollLine(int32_t line);
  int32_t visibleLineCount();
  int32_t textHeight();
  int32_t textWidth();
  int32_t maxHScroll();
  void setHScroll(int32_t x);
  /// A drag selection with the pointer at a point (layout units) outside
  /// the text rectangle: one line up or down, or a step sideways on the
  /// caret's line, at most once in 100 ms of `nowMillis`. True when the
  /// field scrolled (the selection is then extended to the pointer).
  bool autoScrollTick(int32_t x, int32_t y, int32_t nowMillis);
  /// The auto-size bounds (unchanged without auto-size).
  const SRECT& computeBounds();

  // ---- Text read back (TextVariables.cpp) ---------------------------------------------------
  /// Characters first..end-1 as UTF-16: soft breaks (CR) dropped, each
  /// paragraph break (LF) as `separator` (dropped too when it is empty).
  std::u16string textUtf16(int64_t first, int64_t end, std::u16string_view separator) const;
  /// UTF-16 as bytes of the field's version: UTF-8 from SWF 6 on, else a
  /// unit below 256 as one byte and a larger one as two (high byte first).
  std::string bytesOfUnits(std::u16string_view units) const;
  /// The text as bytes of the field's version: the markup last set with a
  /// style sheet, the HTML of an HTML field, else the text with CR between paragraphs.
  std::string getText() const;

  // ---- Measuring fields (TextVariables.cpp) ---------------------------------------------------
  /// Makes this the short-lived field the older script layer measures text
  /// with: no node, `movie`'s fonts, `format` as its insertion format,
  /// embedded fonts when `embedded`, empty bounds and a device matrix of
  /// 1/20 (a float one with `floatMatrix`, else 16.16), so that device
  /// text lays out in pixels. Set its text, then read textWidth and textHeight.
  void makeMeasuring(SwfContent* movie, const ECharFormat& format, bool embedded, bool floatMatrix);
  /// The movie whose fonts a measuring field uses (null for every other field).
  SwfContent* measuringMovie = nullptr;

  // ---- Variable binding of older movies (TextVariables.cpp) ----------------------------------
  /// What a placed field's variable needs of the display side: the legacy
  /// layer of its player (null without one or for ActionScript 3 content)
  /// and the clip whose timeline holds the field.
  struct VariableSite {
    legacy::LegacyRuntime* runtime = nullptr;
    SwfContent* timeline = nullptr;
    Player* player = nullptr;
    /// The security context of the field's root movie, which its variable is read and written in.
    SecurityContext* context = nullptr;
    bool named = false;  ///< The node has an instance name.
  };
  /// Set by the display side: the site of a field's node; false without a node.
  static bool (*variableSiteOf)(TextFieldCore& field, VariableSite* out);
  /// Set by the display side: the field's node is drawn again.
  static void (*redrawNode)(TextFieldCore& field);

  // ---- Render caches (kept by the display side) ----------------------------------------------
  /// What the field's node keeps of its last drawing between frames: for a
  /// device-font field the picture it drew offscreen (or its runs for the
  /// GPU's text drawer), else its edges and glyph images. Whether it keeps
  /// any; letting it go, after which the node is drawn afresh at the next
  /// frame (the display list lets it go with the node's render data, as a
  /// memory warning does). Nothing without a node.
  bool hasRenderCaches();
  void releaseRenderCaches();
  /// Set by the display side: whether the node keeps render caches, and
  /// with `release` lets them go.
  static bool (*nodeRenderCaches)(TextFieldCore& field, bool release);
  /// Set by the display side: a field that a frame step made again takes
  /// the editing state its stage kept of the focused field it replaces
  /// (same depth, same variable) and the focus with it.
  static void (*takeKeptEditingState)(TextFieldCore& field);
  /// Names the variable the field shows (empty: none) and binds it.
  void setVariableName(const std::string& name);
  /// Registers the field under the path its variable name gives from its
  /// timeline (none for an empty name or ActionScript 3 content); a field
  /// that was bound before takes the variable's value.
  void rebindVariable();
  /// With a refresh pending, shows the variable's value, or without one
  /// (or without a binding) the initial text, which a bound variable then
  /// takes. May run script (the variable's conversion).
  void refreshFromVariable();
  /// Writes the text to the bound variable (after edits and script sets). May run script.
  void storeToVariable();
  // legacy::LegacyTextVariableField
  void markVariableRefresh() override { bindingRefreshPending = true; }
  bool setTextFromVariable(const std::string& text) override;
  int32_t variableScrollLine() override { return scrollLine; }
  int32_t variableMaxScrollLine() override { return maxScrollLine(); }
  void setVariableScrollLine(int32_t line) override;
  void reregisterVariable() override;
  SwfContent* variableTimeline() override;

  // ---- Drawing ------------------------------------------------------------------------------
  /// Draws background, border and the visible lines through the renderer
  /// into `target`; `boundsOverride` (device units) replaces the bounds of
  /// the background with device fonts.
  void drawTextField(const TextDrawTarget* target, const SRECT* boundsOverride = nullptr);

  uint32_t flags = 0;
  ColorTransformRecord colorTransform;  ///< Applied to every colour drawn when its flags are set.
  int32_t swfVersion = 0;               ///< Cached governing version; 0 not yet known.
  int32_t softKeyboardType = 0;         ///< The keyboard layout asked for it: 0 default … 7 decimal pad.
  /// The field's language code of the line-break rules: 2 Japanese, 3 Korean,
  /// 4 simplified and 5 traditional Chinese; 1 for a field without a definition.
  int32_t languageCode = 1;
  FixedMatrix deviceMatrix;          ///< Field twips to device units.
  double renderScaleFactor = 0;      ///< Of the node's render context; 0 without one.
  std::unique_ptr<TextRunRenderer> renderer;  ///< Owned; every measurement and glyph goes through it.
  /// The advanced renderer of embedded glyphs drawn with advanced anti-aliasing (made by the display
  /// side when a placed field lays out and before a drawing), and whether layout and drawing go through it.
  std::unique_ptr<AdvancedTextRenderer> advancedRenderer;
  bool useAdvancedRenderer = false;
  /// Set by the display side: takes the advanced renderer up or drops it for the node's settings
  /// before a layout, so the first layout is the one drawn; true when that laid the whole field out.
  static bool (*takeUpAdvancedRenderer)(TextFieldCore& field);

  std::vector<std::unique_ptr<FieldLine>> lines;
  int64_t textLength = 0;  ///< Records of all lines.
  SRECT bounds{0, 0, 0, 0};    ///< The field's own twips.
  SRECT textRect{0, 0, 0, 0};  ///< Where the lines are laid out.
  ParagraphFormat defaultParagraph;
  std::vector<std::unique_ptr<ECharFormat>> charFormats;  ///< Interned; kept until the whole text is replaced.
  std::vector<ParagraphFormat> paraFormats;               ///< Interned; entries never go.
  ECharFormat newTextFormat;  ///< The format of inserted text.
  int32_t scrollLine = 0;     ///< First visible line.
  int32_t hScroll = 0;        ///< Layout units.
  int32_t maxLineWidth = -1;  ///< Cached textWidth; -1 not computed.
  int32_t lastAutoScrollTime = INT32_MIN;  ///< Player clock of the last drag scroll step.
  int64_t selectionStart = 0, selectionEnd = 0;  ///< selectionEnd is the caret.
  /// A pointer selection: where its press was and where the pointer is now;
  /// `selectionUnit` is what a drag or Shift-press extends by (0 characters,
  /// 1 words after a double press, 2 paragraphs after a triple one).
  int64_t anchor = 0, focus = 0;
  int32_t selectionUnit = 0;
  /// The selection a script reads while the field has no focus; -1 before any.
  int64_t savedSelectionStart = -1, savedSelectionEnd = -1;
  int32_t caretX = 0;         ///< Remembered for vertical caret moves.
  bool keepCaretX = false;    ///< The next selection change keeps caretX.
  /// `newTextFormat` and `defaultParagraph` hold the caret character's formats; the saved ones what they replaced.
  bool caretFormatTaken = false;
  ECharFormat savedTextFormat;
  ParagraphFormat savedParagraph;
  /// An HTML import left tags open: the insertion formats keep them for typed and appended text, and these
  /// are the formats the import began with, which the next import starts from.
  bool htmlFormatCarried = false;
  ECharFormat htmlBaseFormat;
  ParagraphFormat htmlBaseParagraph;
  std::u16string restrictText;  ///< The restriction's source, as given.
  bool restrictSet = false;     ///< A restriction is set (possibly with an empty source).
  bool settingText = false;     ///< A plain-text replacement runs: insertion leaves the selection alone.
  /// Script changed the insertion format since the text was last set: the same text set again takes it.
  bool formatChanged = false;
  bool hasFocus = false;        ///< The stage's keyboard focus: the selection and caret show.
  /// scrollLine, maxScrollLine, hScroll and maxHScroll when "scroll" last looked.
  int32_t seenScroll[4] = {0, 0, 0, 0};
  /// The input method's marked text (start < end), inserted at the caret; -1 without one.
  int64_t compositionStart = -1, compositionEnd = -1;
  /// Anti-aliasing of the field's glyphs: from its character's settings tag
  /// until script sets them (`csmSettingsOwn`); a field without a tag leaves
  /// use-advanced and grid fit unspecified.
  CsmTextSettings csmSettings;
  bool csmSettingsOwn = false;
  bool alwaysShowSelection = false;
  uint32_t borderColor = 0xFF000000, backgroundColor = 0xFFFFFFFF;
  LinkHover linkHover;
  std::vector<std::unique_ptr<EmbeddedImage>> images;  ///< In order of their tags.
  std::unique_ptr<EmbeddedImageHost> imageHost;         ///< Made by the display side.
  std::vector<int32_t> imageMarginsLeft, imageMarginsRight;  ///< Per line, twips.
  int64_t flowCount = 0, flowHeight = 0;  ///< The flow's running character count and height.
  uint32_t imagesGeneration = 0;  ///< Grows when images go: a walk that ran script stops.
  bool imagesBusy = false;        ///< finishImages runs.
  /// The bounds' width and height (twips) the images' masks were last made for; -1 before any.
  int32_t maskedWidth = -1, maskedHeight = -1;
  bool hasStyleSheet = false;
  std::unique_ptr<StyleSheetLink> styleSheet;  ///< With hasStyleSheet: where HTML import finds styles.
  std::string styledSource;  ///< The markup last set while a sheet is attached; htmlText answers it.
  bool htmlParagraphBehavior = false;
  bool layoutDirty = false;
  bool boundsValid = false;
  bool wrapLaidOut = false;  ///< The word-wrap state the layout rectangle was set with.
  int32_t autoSize = 0;  ///< 0 none, 1 left, 2 center, 3 right.
  int32_t maxChars = 0;  ///< 0 unlimited.
  std::string initialText;
  bool hasInitialText = false;
  std::string variableName;
  std::string variableBinding;          ///< The canonical path registered; empty when unbound.
  bool bindingRefreshPending = false;   ///< The next refresh takes the variable's value.
  bool refreshingBinding = false;       ///< Guards the refresh against re-entry.
  std::shared_ptr<void> legacyObject;  ///< The display side's keeper of the field's AS1/AS2 object; null before one.
  bool condenseWhite = false;  ///< HTML import collapses white-space runs into one space.
  DisplayNode* node = nullptr;  ///< The owning node (which owns the field); null for a measuring field.
  /// How much of its DefineEditText body the field found (Missing without one).
  EditTextDefinition::Status definitionStatus = EditTextDefinition::Status::Missing;

 private:
  /// The steps of refreshFromVariable under the root movie's context; they
  /// stop where the field lost its node.
  void refreshBinding(VariableSite& site);
};

}  // namespace qz
