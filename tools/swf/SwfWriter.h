#pragma once
// Writes SWF files: the header, tag headers, the basic records (RECT,
// MATRIX, CXFORM, colours, strings), shapes with their fill and line styles,
// sprites, placements, frame labels, ABC placeholders, symbol classes,
// edit texts and lossless bitmaps, uncompressed ("FWS") or zlib-compressed ("CWS").
// Shared by the tests' fixtures and the application's content build.
//
//   swf::TagStream frame;
//   frame.fileAttributes(swf::kAttrActionScript3);
//   frame.setBackgroundColor({255, 255, 255});
//   frame.defineShape(1, shape, 3);
//   frame.placeObject2({.depth = 1, .characterId = 1});
//   frame.showFrame();
//   frame.end();
//   std::vector<uint8_t> file = swf::SwfFile{.frameCount = 1}.write(frame, swf::Compression::Zlib);
//
// Nothing is validated beyond what the encoding itself needs (a value that
// does not fit its field throws std::invalid_argument): tests write broken
// files on purpose with the raw tag and bit writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::swf {

/// Bits a signed field needs to hold v (two's complement); 0 for 0.
int signedBits(int64_t v);
/// Bits an unsigned field needs to hold v; 0 for 0.
int unsignedBits(uint64_t v);

/// Little-endian bytes and most-significant-first bit fields. A byte write
/// first flushes a partly written bit byte, as SWF records start on a byte.
class ByteWriter {
 public:
  void u8(uint32_t v);
  void u16(uint32_t v);
  void u32(uint32_t v);
  void s16(int32_t v) { u16(uint32_t(v) & 0xFFFF); }
  void s32(int32_t v) { u32(uint32_t(v)); }
  void bytes(const void* data, size_t n);
  void bytes(const std::vector<uint8_t>& v) { bytes(v.data(), v.size()); }
  /// The text and its terminating 0 byte.
  void string(std::string_view text);
  /// 1 to 5 bytes, 7 bits each, least significant group first.
  void encodedU32(uint32_t v);

  /// n (0-32) low bits of v, most significant first.
  void ub(uint32_t v, int n);
  /// Checks that v fits n signed bits, then writes them.
  void sb(int32_t v, int n);
  /// Pads a partly written byte with zero bits.
  void flushBits();

  const std::vector<uint8_t>& data();
  size_t size() { return data().size(); }

 private:
  std::vector<uint8_t> out_{};
  uint32_t bitBuffer_ = 0;  ///< Pending bits, right-aligned.
  int bitCount_ = 0;        ///< Pending bits in bitBuffer_ (0-7).
};

/// RECT in twips.
struct Rect {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

/// MATRIX: scale and skew in 16.16, translation in twips.
struct Matrix {
  bool hasScale = false;
  int32_t scaleX = 0x10000, scaleY = 0x10000;
  bool hasRotate = false;
  int32_t skew0 = 0, skew1 = 0;
  int32_t tx = 0, ty = 0;

  static Matrix translate(int32_t x, int32_t y) { return Matrix{.tx = x, .ty = y}; }
};

/// CXFORM or CXFORMWITHALPHA: terms in the order red, green, blue, alpha;
/// multipliers 8.8.
struct ColorTransform {
  bool hasMult = false;
  bool hasAdd = false;
  int32_t mult[4] = {256, 256, 256, 256};
  int32_t add[4] = {0, 0, 0, 0};
};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

/// Writes a RECT with the fewest bits (at least 1 when a value is non-zero).
void writeRect(ByteWriter& w, const Rect& r);
void writeMatrix(ByteWriter& w, const Matrix& m);
void writeColorTransform(ByteWriter& w, const ColorTransform& c, bool withAlpha);
void writeColor(ByteWriter& w, const Rgba& c, bool withAlpha);

// ---- Shapes --------------------------------------------------------------------------------

struct GradientRecord {
  uint8_t ratio = 0;
  Rgba color{};
};

/// FILLSTYLE. Types: 0x00 solid; 0x10 linear, 0x12 radial, 0x13 focal
/// gradients; 0x40-0x43 bitmaps.
struct FillStyle {
  uint8_t type = 0;
  Rgba color{};                            ///< Solid fills.
  Matrix matrix{};                         ///< Gradient and bitmap fills.
  uint8_t spread = 0, interpolation = 0;  ///< Gradient fills.
  std::vector<GradientRecord> gradient{};
  int16_t focal = 0;                     ///< 8.8, type 0x13.
  uint16_t bitmapId = 0;                 ///< Bitmap fills.

  static FillStyle solid(Rgba c) { return FillStyle{.type = 0, .color = c}; }
};

/// LINESTYLE, or LINESTYLE2 in DefineShape4.
struct LineStyle {
  uint16_t width = 20;
  Rgba color{};
  uint16_t flags = 0;                 ///< LINESTYLE2 flags word; 0x0008 HasFill.
  uint16_t miterLimit = 0x300;        ///< Written when the join style is miter.
  std::optional<FillStyle> fill{};      ///< LINESTYLE2 with HasFill.
};

/// One SHAPERECORD. A style change carries what is set; an edge its deltas.
struct ShapeRecord {
  enum class Kind : uint8_t { StyleChange, Straight, Curved };
  Kind kind = Kind::StyleChange;
  // Style change.
  std::optional<std::pair<int32_t, int32_t>> moveTo{};
  std::optional<uint32_t> fill0{}, fill1{}, line{};
  bool newStyles = false;
  std::vector<FillStyle> fills{};  ///< With newStyles.
  std::vector<LineStyle> lines{};
  // Edges: straight (dx, dy); curved control (dx, dy) then anchor (ax, ay).
  int32_t dx = 0, dy = 0, ax = 0, ay = 0;
};

/// A shape being drawn, with its styles and records.
struct Shape {
  std::vector<FillStyle> fills{};
  std::vector<LineStyle> lines{};
  std::vector<ShapeRecord> records{};

  Shape& moveTo(int32_t x, int32_t y);
  /// Selects styles (1-based; 0 none) at the pen position.
  Shape& styles(std::optional<uint32_t> fill0, std::optional<uint32_t> fill1, std::optional<uint32_t> line);
  Shape& lineBy(int32_t dx, int32_t dy);
  Shape& curveBy(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
  /// A style change with new style arrays.
  Shape& newStyles(std::vector<FillStyle> fills, std::vector<LineStyle> lines);
  /// A filled rectangle from (x, y) in twips with fill 1 (adds a solid fill when there is none).
  static Shape rectangle(int32_t x, int32_t y, int32_t w, int32_t h, Rgba color);
};

/// MORPHFILLSTYLE: the start and end of each value.
struct MorphFillStyle {
  uint8_t type = 0;
  Rgba startColor{}, endColor{};
  Matrix startMatrix{}, endMatrix{};
  uint8_t spread = 0, interpolation = 0;
  std::vector<std::pair<GradientRecord, GradientRecord>> gradient{};
  int16_t startFocal = 0, endFocal = 0;
  uint16_t bitmapId = 0;
};

/// MORPHLINESTYLE, or MORPHLINESTYLE2 in DefineMorphShape2.
struct MorphLineStyle {
  uint16_t startWidth = 20, endWidth = 20;
  Rgba startColor{}, endColor{};
  uint16_t flags = 0;
  uint16_t miterLimit = 0x300;
  std::optional<MorphFillStyle> fill{};
};

/// A morph shape: the styles, the start edges (with the style changes) and
/// the end edges (edges and moves only).
struct MorphShape {
  std::vector<MorphFillStyle> fills{};
  std::vector<MorphLineStyle> lines{};
  Shape start{};
  Shape end{};
};

/// SHAPEWITHSTYLE for DefineShape `version` (1-4): style arrays, bit
/// counts, records and the end record.
void writeShapeWithStyle(ByteWriter& w, const Shape& shape, int version);
/// SHAPE of a glyph: bit counts (1 fill bit, 0 line bits), records, end.
void writeGlyphShape(ByteWriter& w, const Shape& shape);

// ---- Tags ----------------------------------------------------------------------------------

/// FileAttributes flags.
constexpr uint32_t kAttrUseNetwork = 0x01;
constexpr uint32_t kAttrActionScript3 = 0x08;
constexpr uint32_t kAttrHasMetadata = 0x10;

/// One filter of a PlaceObject3 FILTERLIST: its id byte and its record.
struct Filter {
  uint8_t id = 0;
  std::vector<uint8_t> record{};
  /// ColorMatrix (id 6): 20 floats, the red row first; the fifth column
  /// of each row an offset in 0..255.
  static Filter colorMatrix(const float (&m)[20]);
  /// Blur (id 1): sizes in pixels (16.16 fixed), passes 1-31.
  static Filter blur(double x, double y, int passes);
};

/// PlaceObject2 and PlaceObject3 (`version` 2 or 3).
struct Place {
  int version = 2;
  bool move = false;
  uint16_t depth = 1;
  std::optional<uint16_t> characterId{};
  std::optional<Matrix> matrix{};
  std::optional<ColorTransform> colorTransform{};  ///< With alpha.
  std::optional<uint16_t> ratio{};
  std::optional<std::string> name{};
  std::optional<uint16_t> clipDepth{};
  // PlaceObject3 only.
  std::optional<std::string> className{};
  std::optional<uint8_t> blendMode{};
  std::optional<uint8_t> bitmapCache{};
  std::optional<uint8_t> visible{};
  std::optional<Rgba> backgroundColor{};
  bool hasImage = false;
  std::optional<std::vector<Filter>> filters{};  ///< The FILTERLIST (an empty one too).
};

/// One BUTTONRECORD: the states it shows in (bit 0 up, 1 over, 2 down,
/// 3 hit test), the character, depth, matrix and (DefineButton2) colour
/// transform, filters and blend mode.
struct ButtonRecord {
  uint8_t states = 0x0F;
  uint16_t characterId = 0;
  uint16_t depth = 1;
  Matrix matrix{};
  ColorTransform colorTransform{};  ///< DefineButton2 only.
  std::optional<uint8_t> blendMode{};
  std::optional<std::vector<Filter>> filters{};  ///< DefineButton2 only.
};

/// One condition action of DefineButton2: CondFlags and the action bytes.
struct ButtonCondition {
  uint16_t flags = 0;
  std::vector<uint8_t> actions{};
};

/// A scene of DefineSceneAndFrameLabelData: its first frame and name.
struct SceneEntry {
  uint32_t frameOffset = 0;
  std::string name{};
};

/// A DefineEditText character. The "has" bits of the flag word (font, font
/// class, text colour, maximal length, layout, text) follow the fields that
/// are set; `flags` carries the others (0x0008 read-only, 0x0010 password,
/// 0x0020 multiline, 0x0040 word wrap, 0x0100 embedded fonts, 0x0200 HTML,
/// 0x0400 made from static text, 0x0800 border, 0x1000 no selection,
/// 0x4000 auto size).
struct EditText {
  uint16_t id = 1;
  Rect bounds{};
  uint16_t flags = 0;
  std::optional<uint16_t> fontId{};
  std::optional<std::string> fontClass{};
  uint16_t fontHeight = 240;  ///< Twips; written with a font id or class.
  std::optional<Rgba> color{};
  std::optional<uint16_t> maxLength{};
  struct Layout {
    uint8_t align = 0;
    uint16_t leftMargin = 0, rightMargin = 0;
    int16_t indent = 0, leading = 0;
  };
  std::optional<Layout> layout{};
  std::string variableName{};
  std::optional<std::string> text{};  ///< Bytes as stored (UTF-8 from SWF 6 on).
};

/// The DefineEditText body (id first).
std::vector<uint8_t> defineEditTextBody(const EditText& e);

/// Pixel formats of DefineBitsLossless.
enum class LosslessFormat : uint8_t { ColorMapped8 = 3, Rgb15 = 4, Rgb32 = 5 };

/// A sequence of tags: the body of a file or of a sprite.
class TagStream {
 public:
  /// A tag with a short header when the body has fewer than 63 bytes and
  /// `forceLong` is false.
  TagStream& tag(uint16_t code, const std::vector<uint8_t>& body, bool forceLong = false);
  /// Raw bytes appended as they are (broken headers in tests).
  TagStream& raw(const std::vector<uint8_t>& bytes);

  TagStream& end() { return tag(0, {}); }
  TagStream& showFrame() { return tag(1, {}); }
  TagStream& fileAttributes(uint32_t flags);
  TagStream& setBackgroundColor(Rgba c);
  TagStream& frameLabel(std::string_view name, bool anchor = false);
  /// DefineShape (1), DefineShape2 (2), DefineShape3 (3) or DefineShape4 (4).
  /// Bounds default to the records' extent; DefineShape4 writes `edgeBounds`
  /// (default: the bounds) and `flags4`.
  TagStream& defineShape(uint16_t id, const Shape& shape, int version, std::optional<Rect> bounds = {},
                         std::optional<Rect> edgeBounds = {}, uint8_t flags4 = 0);
  TagStream& defineSprite(uint16_t id, uint16_t frameCount, const TagStream& body);
  /// DefineMorphShape (version 1) or DefineMorphShape2 (2, with edge bounds
  /// equal to the bounds and `flags2`). Bounds default to the edges' extent.
  TagStream& defineMorphShape(uint16_t id, const MorphShape& shape, int version, std::optional<Rect> startBounds = {},
                              std::optional<Rect> endBounds = {}, uint8_t flags2 = 0);
  TagStream& placeObject(uint16_t id, uint16_t depth, const Matrix& m,
                         std::optional<ColorTransform> cx = {});
  TagStream& placeObject2(const Place& p);
  /// PlaceObject4: PlaceObject3's fields, then `data` (one AMF3 value) to the tag's end.
  TagStream& placeObject4(const Place& p, const std::vector<uint8_t>& data);
  /// DefineButton2 (DefineButton when `version` is 1: no colour transforms,
  /// one action block from the first condition's actions).
  TagStream& defineButton(uint16_t id, int version, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                          const std::vector<ButtonCondition>& conditions);
  /// DefineSceneAndFrameLabelData: scenes, then frame labels (frame number, name).
  TagStream& sceneAndFrameLabels(const std::vector<SceneEntry>& scenes,
                                 const std::vector<std::pair<uint32_t, std::string>>& labels);
  /// JPEGTables: the shared encoding tables of DefineBits.
  TagStream& jpegTables(const std::vector<uint8_t>& tables);
  /// DefineBits: a JPEG image without its tables.
  TagStream& defineBits(uint16_t id, const std::vector<uint8_t>& jpeg);
  /// DefineBitsJPEG2 (no alpha) or DefineBitsJPEG3 (with an alpha plane, zlib-compressed here).
  TagStream& defineBitsJpeg(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>* alpha = nullptr);
  TagStream& removeObject(uint16_t id, uint16_t depth);
  TagStream& removeObject2(uint16_t depth);
  /// DoABC (72) with the block as its body.
  TagStream& doAbc(const std::vector<uint8_t>& block);
  /// DoABC2 (82): flags (bit 0 lazy), name, block.
  TagStream& doAbc2(uint32_t flags, std::string_view name, const std::vector<uint8_t>& block);
  TagStream& symbolClass(const std::vector<std::pair<uint16_t, std::string>>& entries);
  TagStream& exportAssets(const std::vector<std::pair<uint16_t, std::string>>& entries);
  TagStream& defineBinaryData(uint16_t id, const std::vector<uint8_t>& data);
  TagStream& defineScalingGrid(uint16_t id, const Rect& grid);
  /// DefineEditText (37).
  TagStream& defineEditText(const EditText& e);
  /// DefineBitsLossless (alpha false, 0xRRGGBB pixels) or DefineBitsLossless2
  /// (alpha true, premultiplied 0xAARRGGBB), as 32-bit pixels.
  TagStream& defineBitsLossless(uint16_t id, int width, int height, const std::vector<uint32_t>& pixels,
                                bool alpha);
  /// A colour-mapped DefineBitsLossless(2): rows of indices padded to 4
  /// bytes; table entries RGB (or RGBA with alpha).
  TagStream& defineBitsLosslessMapped(uint16_t id, int width, int height, const std::vector<uint8_t>& indices,
                                      const std::vector<Rgba>& table, bool alpha);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  /// Frames so far (ShowFrame tags written).
  uint16_t frames() const { return frames_; }

 private:
  std::vector<uint8_t> bytes_{};
  uint16_t frames_ = 0;
};

/// The 24-byte placeholder a compiled block leaves in DoABC: a zero version
/// word and the 20-byte digest of the block's bytes.
std::vector<uint8_t> abcPlaceholder(const uint8_t digest[20]);

enum class Compression : uint8_t { None, Zlib };

/// A SWF file: header fields and the tag stream.
struct SwfFile {
  uint8_t version = 10;
  Rect frame{0, 550 * 20, 0, 400 * 20};
  uint16_t frameRate = 24 << 8;  ///< 8.8 frames per second.
  uint16_t frameCount = 1;

  /// "FWS" or "CWS" + version + uncompressed file length, then the frame
  /// rectangle, rate, count and `tags` (zlib-compressed after the first 8
  /// bytes for "CWS").
  std::vector<uint8_t> write(const TagStream& tags, Compression c = Compression::None) const;
};

/// zlib stream of `data` (level 9).
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data);

}  // namespace qz::swf
