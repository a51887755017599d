#include "display/text/StaticText.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/render/EdgeBuilder.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"

namespace qz {

namespace {

constexpr uint16_t kDefineText2 = 33;
constexpr uint16_t kDefineFont3 = 75;
constexpr uint16_t kDefineFont4 = 91;

void abortMovieOf(const CharacterRecord* c) {
  if (c && c->movie && c->movie->playerLink()) c->movie->playerLink()->abortContent();
}

FillStyle* solidFill(StaticTextRenderData& data, uint32_t argb, const ColorTransformRecord& ct) {
  if (ct.flags) argb = ColorTransformRecord::applyToColor(ct, argb);
  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (a <= 254) {
    r = ((a + 1) * r) >> 8;
    g = ((a + 1) * g) >> 8;
    b = ((a + 1) * b) >> 8;
  }
  auto fill = std::make_unique<FillStyle>();
  fill->kind = FillStyle::Kind::Solid;
  fill->color = ColorChannels{uint16_t(b), uint16_t(g), uint16_t(r), uint16_t(a)};
  fill->transparent = a < 255;
  fill->globalIndex = int32_t(data.fills.size()) + 1;
  fill->depth = fill->globalIndex & 0xFFFF;
  data.fills.push_back(std::move(fill));
  return data.fills.back().get();
}

// Where glyph `index`'s shape starts in the font's body: 0 for an index past
// the table or with the sign bit set; -1 for a negative 32-bit offset.
int64_t glyphOffset(const CharacterRecord* font, uint32_t index) {
  const FontDefinition* def = font->definition.font;
  bool wide = def && (def->fontFlags & FontDefinition::kWideOffsets) && font->tagCode != 10;
  uint32_t width = wide ? 4 : 2;
  if (index & 0x80000000u) return 0;
  uint64_t at = uint64_t(index) * width;
  if (!font->body || at + width > uint64_t(font->bodyLength)) return 0;
  const auto* p = static_cast<const uint8_t*>(font->body) + at;
  if (!wide) return int64_t(p[0] | p[1] << 8);
  return int64_t(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24));
}

}  // namespace

StaticTextWalker::StaticTextWalker(const CharacterRecord* text) : text_(text) {
  if (!text || text->kind != CharacterKind::StaticText || !text->body) {
    done_ = true;
    return;
  }
  reader_.attach(static_cast<const uint8_t*>(text->body), 0, text->bodyLength);
  reader_.readMatrix(&matrix_);
  reader_.returnUnusedBitBytes();
  reader_.alignToByte();
  glyphBits_ = reader_.readU8();
  advanceBits_ = reader_.readU8();
  if (reader_.hasError() || glyphBits_ > 32 || advanceBits_ > 32) damage();
}

void StaticTextWalker::damage() {
  damaged_ = true;
  done_ = true;
  abortMovieOf(text_);
}

bool StaticTextWalker::startRecord() {
  // Bit reads fetch whole words: the bytes not used go back first.
  reader_.returnUnusedBitBytes();
  reader_.alignToByte();
  uint8_t flags = reader_.readU8();
  if (reader_.hasError()) {
    damage();
    return false;
  }
  if (flags == 0) {
    done_ = true;
    return false;
  }
  if (flags & 0x08) {
    uint16_t id = reader_.readU16();
    const CharacterRecord* font = text_->movie ? text_->movie->findCharacter(id) : nullptr;
    if (font && font->kind == CharacterKind::Font && font->tagCode != kDefineFont4) {
      state_.font = font;
      state_.em = font->tagCode == kDefineFont3 ? 20480 : 1024;
    } else {
      state_.font = nullptr;
      state_.em = 1024;
    }
  }
  if (flags & 0x04) {
    state_.color = reader_.readColor(text_->tagCode == kDefineText2);
    if (text_->tagCode != kDefineText2) state_.color |= 0xFF000000u;
    colorPending_ = true;
  }
  if (flags & 0x01) state_.x = reader_.readS16();
  if (flags & 0x02) state_.y = reader_.readS16();
  if (flags & 0x08) state_.height = reader_.readU16();
  left_ = reader_.readU8();
  if (reader_.hasError()) {
    damage();
    return false;
  }
  return true;
}

bool StaticTextWalker::next(StaticGlyph* glyph) {
  while (!done_) {
    if (left_ == 0) {
      if (!startRecord()) return false;
      continue;
    }
    --left_;
    uint32_t index = reader_.readUBits(glyphBits_);
    int32_t advance = reader_.readSBits(advanceBits_);
    if (reader_.hasError()) {
      damage();
      return false;
    }
    const FontDefinition* def = state_.font ? state_.font->definition.font : nullptr;
    // An index past the font's glyphs is no glyph and takes no room.
    if (def && def->glyphCount != 0 && index >= def->glyphCount) continue;
    *glyph = state_;
    glyph->index = index;
    glyph->advance = advance;
    glyph->colorChanged = colorPending_;
    colorPending_ = false;
    // Hostile advances may run the pen past 32 bits: it wraps, as shape coordinates do.
    state_.x = int32_t(uint32_t(state_.x) + uint32_t(advance));
    return true;
  }
  return false;
}

void buildStaticTextEdges(const CharacterRecord* text, const TransformState& state, int32_t swfVersion,
                          StaticTextRenderData& data) {
  StaticTextWalker walker(text);
  double node6[6], text6[6];
  FixedMatrix::toDoubles(node6, state.matrix);
  FixedMatrix::toDoubles(text6, walker.textMatrix());
  // Text twips to device: the text matrix, then the node's.
  double t[6] = {text6[0] * node6[0] + text6[1] * node6[2], text6[0] * node6[1] + text6[1] * node6[3],
                 text6[2] * node6[0] + text6[3] * node6[2], text6[2] * node6[1] + text6[3] * node6[3],
                 text6[4] * node6[0] + text6[5] * node6[2] + node6[4],
                 text6[4] * node6[1] + text6[5] * node6[3] + node6[5]};
  FillStyle* fill = nullptr;
  StaticGlyph g;
  while (walker.next(&g)) {
    if (g.colorChanged || !fill) fill = solidFill(data, g.color, state.colorTransform);
    if (!g.font) continue;
    int64_t offset = glyphOffset(g.font, g.index);
    if (offset < 0) {
      abortMovieOf(g.font);
      break;
    }
    if (offset >= g.font->bodyLength) continue;
    // Glyph units to text twips (scale at the pen), then to the device.
    double s = double(g.height) / g.em;
    FixedMatrix m;
    m.mode = MatrixMode::Fixed16;
    FixedMatrix::set(m, int32_t(std::clamp(std::lround(g.x * t[0] + g.y * t[2] + t[4]), -0x40000000L, 0x40000000L)),
                     int32_t(std::clamp(std::lround(g.x * t[1] + g.y * t[3] + t[5]), -0x40000000L, 0x40000000L)),
                     s * t[0], s * t[1], s * t[2], s * t[3]);
    ShapeParser parser(g.font->movie, static_cast<const uint8_t*>(g.font->body), int32_t(offset),
                       g.font->bodyLength, m);
    // Glyph shapes name fill 1 of style arrays they do not have; the record's colour is their fill.
    parser.lenientIndices = true;
    parser.readGlyphHeader();
    VectorEdgeBuilder builder(data.edgeList(), swfVersion);
    builder.leftFill = fill;
    builder.rightFill = nullptr;
    builder.sideByte = 1;
    ShapeEdge e;
    for (;;) {
      int r = parser.readRecord(&e);
      if (parser.reader().hasError()) {
        abortMovieOf(g.font);
        break;
      }
      if (r == ShapeParser::kEnd) break;
      if (r == ShapeParser::kEdge)
        builder.addCurve(CurveSegment{e.start.x, e.start.y, e.control.x, e.control.y, e.anchor.x, e.anchor.y,
                                      e.straight});
    }
    if (parser.reader().hasError()) break;
  }
  linkEdges(data.edgeList());
}

NodeRenderData* renderStaticText(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                                 bool fillsOnly) {
  (void)fillsOnly;
  (void)renderScale;
  CharacterRecord* text = node->character();
  if (!text || text->kind != CharacterKind::StaticText) return nullptr;
  auto data = std::make_unique<StaticTextRenderData>();
  data->geometryOnly = (mode & rendermode::kGeometryOnly) != 0;
  buildStaticTextEdges(text, state, node->swfVersion(), *data);
  NodeRenderData* out = data.get();
  node->setRenderCache(std::move(data));
  return out->edges() ? out : nullptr;
}

}  // namespace qz
