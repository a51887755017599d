/*
 * Rebuilds a TrueType font with extra composite glyphs at its end. The table directory is split
 * into a map of byte vectors, glyph data and metrics are unpacked into parallel lists, and the
 * composites join those lists as ordinary entries. The glyph, location and metric tables are then
 * written afresh from the lists, with the header counts changed to match.
 */
#include "support/text/TtCompositeFont.h"

#include <algorithm>
#include <map>
#include <string>

#include "support/text/EngineTestSupport.h"

namespace qz::test {

namespace {

uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] << 8 | b[at + 1]); }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }

}  // namespace

std::vector<uint8_t> appendCompositeGlyphs(const std::vector<uint8_t>& font,
                                           const std::vector<std::vector<TtComponentSpec>>& composites) {
  if (font.size() < 12) return {};
  std::map<std::string, std::vector<uint8_t>> tables;
  const uint32_t count = be16(font, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // A 12-byte header precedes 16-byte records of tag, checksum, offset and length, so record 2
    // starts at byte 44.
    const size_t record = 12 + 16 * size_t{i};
    if (record + 16 > font.size()) return {};
    const uint32_t offset = be32(font, record + 8), length = be32(font, record + 12);
    // Added in 64 bits, since a 32-bit sum could wrap round and pass the check.
    if (uint64_t{offset} + length > font.size()) return {};
    tables[std::string(font.begin() + long(record), font.begin() + long(record) + 4)] =
        std::vector<uint8_t>(font.begin() + offset, font.begin() + offset + length);
  }
  for (const char* tag : {"head", "hhea", "hmtx", "maxp", "loca", "glyf"}) {
    if (tables.count(tag) == 0) return {};
  }
  // These are references into the map, so the edits made to them below reach the builder.
  std::vector<uint8_t>& head = tables["head"];
  std::vector<uint8_t>& hhea = tables["hhea"];
  std::vector<uint8_t>& maxp = tables["maxp"];
  const std::vector<uint8_t>& loca = tables["loca"];
  const std::vector<uint8_t>& hmtx = tables["hmtx"];
  const bool longLoca = be16(head, 50) != 0;
  const uint32_t glyphs = be16(maxp, 4), metrics = be16(hhea, 34);
  // Every glyph's byte range, advance and side bearing.
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint32_t> advances;
  std::vector<int32_t> bearings;
  const std::vector<uint8_t>& glyf = tables["glyf"];
  for (uint32_t g = 0; g < glyphs; ++g) {
    // The short format stores half the byte offset: an entry of 16 means byte 32.
    const uint32_t start = longLoca ? be32(loca, 4 * g) : 2 * be16(loca, 2 * g);
    const uint32_t end = longLoca ? be32(loca, 4 * g + 4) : 2 * be16(loca, 2 * g + 2);
    records.emplace_back(glyf.begin() + start, glyf.begin() + std::max(start, end));
    // Glyphs past the last full metric reuse its advance and store only a bearing: with 3 metrics,
    // glyph 5 reads its advance at byte 8 and its bearing at 12 + 2 * 2 = 16.
    advances.push_back(be16(hmtx, 4 * std::min(g, metrics - 1)));
    bearings.push_back(int16_t(g < metrics ? be16(hmtx, 4 * g + 2) : be16(hmtx, 4 * metrics + 2 * (g - metrics))));
  }
  for (const auto& parts : composites) {
    // Each list needs at least one part, whose glyph must already be in the records. The reference
    // holds only until the push below, which may move them.
    const std::vector<uint8_t>& first = records[parts.front().glyph];
    BytesWriter w;
    w.s16(-1);
    // The bounding box is the first component's, untransformed; a glyph too short to have one
    // gives zeros.
    for (size_t i = 0; i < 4; ++i) w.u16(first.size() >= 10 ? be16(first, 2 + 2 * i) : 0);
    for (size_t i = 0; i < parts.size(); ++i) {
      const TtComponentSpec& c = parts[i];
      uint32_t flags = 0x1 | 0x2 | c.flags;  // word offsets
      if (i + 1 < parts.size()) flags |= 0x20;
      if (c.transform.size() == 1) flags |= 0x8;
      if (c.transform.size() == 2) flags |= 0x40;
      if (c.transform.size() == 4) flags |= 0x80;
      w.u16(flags).u16(c.glyph).s16(c.dx).s16(c.dy);
      for (int32_t v : c.transform) w.s16(v);
    }
    records.push_back(w.bytes());
    advances.push_back(advances[parts.front().glyph]);
    bearings.push_back(bearings[parts.front().glyph]);
  }
  const uint32_t total = uint32_t(records.size());
  std::vector<uint8_t> newGlyf;
  BytesWriter newLoca, newHmtx;
  for (uint32_t g = 0; g < total; ++g) {
    // Taken before the data goes in, so an empty glyph gets the same offset as the next one.
    newLoca.u32(uint32_t(newGlyf.size()));
    newGlyf.insert(newGlyf.end(), records[g].begin(), records[g].end());
    while (newGlyf.size() % 4 != 0) newGlyf.push_back(0);
    newHmtx.u16(advances[g]).s16(bearings[g]);
  }
  newLoca.u32(uint32_t(newGlyf.size()));
  put16(head, 50, 1);
  put16(hhea, 34, total);
  put16(maxp, 4, total);
  put16(maxp, 10, std::max<uint32_t>(be16(maxp, 10), 1000));  // composite points
  put16(maxp, 12, std::max<uint32_t>(be16(maxp, 12), 100));   // composite contours
  put16(maxp, 28, std::max<uint32_t>(be16(maxp, 28), 4));     // components per glyph
  put16(maxp, 30, std::max<uint32_t>(be16(maxp, 30), 3));     // nesting depth
  SfntBuilder builder;
  for (auto& [tag, bytes] : tables) builder.table(tag, bytes);
  builder.table("glyf", newGlyf).table("loca", newLoca.bytes()).table("hmtx", newHmtx.bytes());
  return builder.build();
}

}  // namespace qz::test
