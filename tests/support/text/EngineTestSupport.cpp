/*
 * Backs the font engine's tests with memory, fonts and file bytes that they control. The allocator
 * is a table of static functions that find their object again through the owner pointer; resizing
 * goes through the same allocate and release, so one budget and one live count cover everything.
 * The make functions write single tables with BytesWriter, and SfntBuilder joins such tables into
 * a font file held in memory.
 */
#include "support/text/EngineTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "text/fonts/engine/SystemFont.h"

namespace qz::test {

namespace {
// Each block carries its size in front so that reallocate can copy.
constexpr size_t kHeader = 16;
}  // namespace

// The table keeps a pointer to this object, so a copied allocator would still count its blocks on
// the original.
TestEngineAllocator::TestEngineAllocator() {
  allocator_.allocate = &TestEngineAllocator::allocate;
  allocator_.reallocate = &TestEngineAllocator::reallocate;
  allocator_.release = &TestEngineAllocator::release;
  allocator_.switchValue = &TestEngineAllocator::switchValue;
  allocator_.owner = this;
}

// Zero is a lasting state: after failAfter(2) two requests pass, and the third and all later ones
// fail until the budget is set again. A negative budget is never counted down. Refused requests do
// not add to allocations().
bool TestEngineAllocator::mayAllocate() {
  if (failAfter_ == 0) return false;
  if (failAfter_ > 0) failAfter_ -= 1;
  allocations_ += 1;
  return true;
}

void* TestEngineAllocator::allocate(EngineAllocator* self, size_t size) {
  auto* me = static_cast<TestEngineAllocator*>(self->owner);
  if (!me->mayAllocate()) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  me->live_ += 1;
  // The caller's pointer lies 16 bytes into the malloc block, which keeps malloc's alignment for
  // types of up to 16 bytes.
  return block + kHeader;
}

// The block moves on each resize, even a shrinking one, and the resize uses up one allocation of
// the budget. On failure the old block stays valid and live; on success the live count ends
// unchanged.
void* TestEngineAllocator::reallocate(EngineAllocator* self, void* block, size_t size) {
  if (block == nullptr) return allocate(self, size);
  void* fresh = allocate(self, size);
  if (fresh == nullptr) return nullptr;
  size_t old = 0;
  std::memcpy(&old, static_cast<uint8_t*>(block) - kHeader, sizeof old);
  std::memcpy(fresh, block, old < size ? old : size);
  release(self, block);
  return fresh;
}

void TestEngineAllocator::release(EngineAllocator* self, void* block) {
  if (block == nullptr) return;
  static_cast<TestEngineAllocator*>(self->owner)->live_ -= 1;
  std::free(static_cast<uint8_t*>(block) - kHeader);
}

// Switches 0 to 3 share the one value; any other index reads as 0.
int32_t TestEngineAllocator::switchValue(EngineAllocator* self, int32_t index) {
  if (index < 0 || index > 3) return 0;
  return static_cast<TestEngineAllocator*>(self->owner)->switchValue_;
}

SfntBuilder& SfntBuilder::table(const std::string& tag, std::vector<uint8_t> bytes) {
  tables_[tag] = std::move(bytes);
  return *this;
}

SfntBuilder& SfntBuilder::remove(const std::string& tag) {
  tables_.erase(tag);
  return *this;
}

// Search fields and checksums are written as 0. Tags need four characters, because the writer
// reads exactly four.
std::vector<uint8_t> SfntBuilder::build() const {
  BytesWriter w;
  uint32_t count = static_cast<uint32_t>(tables_.size());
  w.u32(version_).u16(count).u16(0).u16(0).u16(0);
  // Data starts behind the 12-byte header and 16 bytes per table. Tables of 10 and 5 bytes start
  // at 44 and 56, and the file ends at 64; the directory keeps the unpadded lengths.
  size_t offset = 12 + 16 * tables_.size();
  for (const auto& [tag, bytes] : tables_) {
    w.tag(tag.c_str()).u32(0).u32(static_cast<uint32_t>(offset)).u32(static_cast<uint32_t>(bytes.size()));
    offset += (bytes.size() + 3) & ~size_t{3};
  }
  std::vector<uint8_t> out = w.bytes();
  for (const auto& entry : tables_) {
    const std::vector<uint8_t>& bytes = entry.second;
    out.insert(out.end(), bytes.begin(), bytes.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

BytesWriter& BytesWriter::u8(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  return *this;
}

BytesWriter& BytesWriter::u16(uint32_t v) { return u8(v >> 8).u8(v); }

BytesWriter& BytesWriter::u32(uint32_t v) { return u16(v >> 16).u16(v); }

BytesWriter& BytesWriter::tag(const char* t) {
  for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(t[i]));
  return *this;
}

BytesWriter& BytesWriter::zeros(size_t n) {
  bytes_.insert(bytes_.end(), n, 0);
  return *this;
}

// Both bytes must have been written already; this neither grows the buffer nor checks the offset.
BytesWriter& BytesWriter::put16(size_t at, uint32_t v) {
  bytes_[at] = static_cast<uint8_t>(v >> 8);
  bytes_[at + 1] = static_cast<uint8_t>(v);
  return *this;
}

std::vector<uint8_t> makeHeadTable(uint32_t unitsPerEm, uint32_t macStyle, uint32_t version) {
  BytesWriter w;
  w.u32(version).u32(0x00010000u).u32(0).u32(0x5F0F3CF5u).u16(3).u16(unitsPerEm);
  w.zeros(16);                            // created, modified
  w.s16(-10).s16(-20).s16(900).s16(800);  // font box
  // The last two zeros choose short (16-bit) loca offsets and the standard glyph data format.
  w.u16(macStyle).u16(8).s16(2).s16(0).s16(0);
  return w.bytes();
}

std::vector<uint8_t> makeHheaTable(int32_t ascender, int32_t descender, int32_t lineGap, uint32_t metricCount) {
  BytesWriter w;
  w.u32(0x00010000u).s16(ascender).s16(descender).s16(lineGap).u16(1000);
  w.s16(0).s16(0).s16(1000).s16(1).s16(0).s16(0);
  w.zeros(8).s16(0).u16(metricCount);
  return w.bytes();
}

std::vector<uint8_t> makeCmapTable(uint32_t first, uint32_t last, uint32_t platform, uint32_t encoding) {
  BytesWriter w;
  w.u16(0).u16(1).u16(platform).u16(encoding).u32(12);
  // Format 4 with two segments: [first, last] by delta, then the 0xFFFF end.
  uint32_t segments = 2;
  w.u16(4).u16(16 + 8 * segments).u16(0).u16(segments * 2).u16(4).u16(1).u16(0);
  w.u16(last).u16(0xFFFF).u16(0);
  w.u16(first).u16(0xFFFF);
  // Glyph ids are code plus delta modulo 65536: for first = 0x41 the delta is 0xFFC0, and 0x41 +
  // 0xFFC0 wraps to glyph 1. The closing segment's delta of 1 takes 0xFFFF to glyph 0.
  w.u16((1 - first) & 0xFFFF).u16(1);
  w.u16(0).u16(0);
  return w.bytes();
}

std::vector<uint8_t> makeOs2Table(uint32_t version, int32_t typoAscender, int32_t typoDescender, int32_t typoLineGap) {
  BytesWriter w;
  w.u16(version).s16(500).u16(400).u16(5).s16(8);
  w.s16(650).s16(600).s16(0).s16(75);                             // subscript
  w.s16(650).s16(600).s16(0).s16(350);                            // superscript
  w.s16(50).s16(250).s16(0);                                      // strikeout size, position, family class
  w.u8(2).u8(0).u8(5).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);  // PANOSE
  w.zeros(16).tag("TEST").u16(0x40).u16(32).u16(126);
  w.s16(typoAscender).s16(typoDescender).s16(typoLineGap).u16(1000).u16(200);
  // The additions build on each other: version 2 needs the code page words of version 1 in front
  // of its own fields.
  if (version >= 1) w.u32(1).u32(0);
  if (version >= 2) w.s16(480).s16(700).u16(0).u16(32).u16(0);
  return w.bytes();
}

std::vector<std::string> cachedTableTags(const SystemFontProvider* provider) {
  std::vector<std::string> tags;
  for (const SystemFontProvider::CachedTable* node = provider->tables; node != nullptr; node = node->next) {
    char tag[5] = {static_cast<char>(node->tag >> 24), static_cast<char>(node->tag >> 16),
                   static_cast<char>(node->tag >> 8), static_cast<char>(node->tag), 0};
    tags.emplace_back(tag);
  }
  return tags;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
  // Opening at the end lets tellg give the size. A short read gives an empty result, which callers
  // cannot tell from an empty file.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<size_t>(in.gcount()) != bytes.size()) return {};
  return bytes;
}

}  // namespace qz::test
