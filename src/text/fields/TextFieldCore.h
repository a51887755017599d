#pragma once
// The player-side object behind a classic text field: the definition's
// flag word and what its DefineEditText body set, the text as an array of
// lines of character records, the colour transform every colour drawn goes
// through, the governing SWF version and the matrix from the field's twips
// to the device. A line that ends a paragraph ends with its break record
// (10, or 13 for a soft break); only the last line may lack one. The format
// tables, line placement, selection and editing come with the text field's
// later parts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memory/base/ScreenRecord.h"  // SRECT
#include "render/driver/Geometry.h"
#include "text/fields/EditTextDefinition.h"

namespace qz {

class DisplayNode;
class TextRunRenderer;

/// One UTF-16 code unit of a field's text with its format indices.
struct CharRecord {
  uint16_t code;
  uint16_t charFormat;
  uint16_t paraFormat;
};

class TextFieldCore;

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

  TextFieldCore* owner;
  std::vector<CharRecord> chars;
  bool metricsValid = false;
  int32_t ascent = 0, descent = 0, leading = 0, height = 0;
};

/// A paragraph's layout values, twips; `align` 0 left, 1 right, 2 center, 3 justify.
struct ParagraphFormat {
  int32_t align = 0;
  int32_t leftMargin = 0, rightMargin = 0;
  int32_t indent = 0;  ///< First-line indent; may be negative.
  int32_t leading = 0; ///< Extra space below each line; may be negative.
  uint32_t blockIndent = 0;
  bool bullet = false;
};

class TextFieldCore {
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

  /// Lays out the lines from `firstLine` on: breaks a word-wrapping field's
  /// long lines into placed lines. Without one installed, lines break only
  /// where the text has breaks.
  using LinePlacement = void (*)(TextFieldCore& field, int32_t firstLine);
  static void setLinePlacement(LinePlacement placement);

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
  /// for tab. Formats, links and images the tags carry are not taken yet.
  void importHtmlText(std::string_view markup);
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

  uint32_t flags = 0;
  ColorTransformRecord colorTransform;  ///< Applied to every colour drawn when its flags are set.
  int32_t swfVersion = 0;               ///< Cached governing version; 0 not yet known.
  /// The field's language code of the line-break rules: 2 Japanese, 3 Korean,
  /// 4 simplified and 5 traditional Chinese; 1 for a field without a definition.
  int32_t languageCode = 1;
  FixedMatrix deviceMatrix;          ///< Field twips to device units.
  double renderScaleFactor = 0;      ///< Of the node's render context; 0 without one.
  std::unique_ptr<TextRunRenderer> renderer;  ///< Owned; every measurement and glyph goes through it.

  std::vector<std::unique_ptr<FieldLine>> lines;
  int64_t textLength = 0;  ///< Records of all lines.
  SRECT bounds{0, 0, 0, 0};    ///< The field's own twips.
  SRECT textRect{0, 0, 0, 0};  ///< Where the lines are laid out.
  ParagraphFormat defaultParagraph;
  int32_t autoSize = 0;  ///< 0 none, 1 left, 2 center, 3 right.
  int32_t maxChars = 0;  ///< 0 unlimited.
  std::string initialText;
  bool hasInitialText = false;
  std::string variableName;
  bool condenseWhite = false;  ///< HTML import collapses white-space runs into one space.
  DisplayNode* node = nullptr;  ///< The owning node (which owns the field); null for a measuring field.
  /// How much of its DefineEditText body the field found (Missing without one).
  EditTextDefinition::Status definitionStatus = EditTextDefinition::Status::Missing;
};

}  // namespace qz
