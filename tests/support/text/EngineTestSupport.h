#pragma once
// Test support for the font engine: an allocator over malloc that counts
// live blocks and can be told to fail, and a builder of small sfnt files.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz {
class SystemFontProvider;
}

namespace qz::test {

/// Malloc-backed EngineAllocator. `failAfter` = n makes the (n+1)-th allocation fail (-1: never).
/// The destructor does not free leaked blocks; tests check liveBlocks() instead.
class TestEngineAllocator {
 public:
  TestEngineAllocator();
  EngineAllocator* get() { return &allocator_; }
  operator EngineAllocator*() { return &allocator_; }
  int64_t liveBlocks() const { return live_; }
  int64_t allocations() const { return allocations_; }
  void failAfter(int64_t n) { failAfter_ = n; }
  void setSwitches(int32_t value) { switchValue_ = value; }

 private:
  static void* allocate(EngineAllocator* self, size_t size);
  static void* reallocate(EngineAllocator* self, void* block, size_t size);
  static void release(EngineAllocator* self, void* block);
  static int32_t switchValue(EngineAllocator* self, int32_t index);
  bool mayAllocate();

  EngineAllocator allocator_;
  int64_t live_ = 0;
  int64_t allocations_ = 0;
  int64_t failAfter_ = -1;
  int32_t switchValue_ = 1;
};

/// Builds an sfnt file from tables given by tag (written in tag order, 4-byte aligned).
class SfntBuilder {
 public:
  explicit SfntBuilder(uint32_t version = 0x00010000u) : version_(version) {}
  SfntBuilder& table(const std::string& tag, std::vector<uint8_t> bytes);
  SfntBuilder& remove(const std::string& tag);
  std::vector<uint8_t> build() const;

 private:
  uint32_t version_;
  std::map<std::string, std::vector<uint8_t>> tables_;
};

/// Big-endian byte writer for table contents.
class BytesWriter {
 public:
  BytesWriter& u8(uint32_t v);
  BytesWriter& u16(uint32_t v);
  BytesWriter& s16(int32_t v) { return u16(static_cast<uint32_t>(v) & 0xFFFF); }
  BytesWriter& u32(uint32_t v);
  BytesWriter& tag(const char* t);
  BytesWriter& zeros(size_t n);
  /// Writes a 16-bit value at an earlier offset.
  BytesWriter& put16(size_t at, uint32_t v);
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

/// Minimal tables for hand-made fonts.
std::vector<uint8_t> makeHeadTable(uint32_t unitsPerEm, uint32_t macStyle = 0, uint32_t version = 0x00010000u);
std::vector<uint8_t> makeHheaTable(int32_t ascender, int32_t descender, int32_t lineGap, uint32_t metricCount);
/// A cmap with one (3, 1) format 4 subtable mapping [first, last] to glyphs 1.. in order.
std::vector<uint8_t> makeCmapTable(uint32_t first, uint32_t last, uint32_t platform = 3, uint32_t encoding = 1);
/// OS/2 of the given version (78 bytes for 0, 86 for 1, 96 for 2 and more).
std::vector<uint8_t> makeOs2Table(uint32_t version, int32_t typoAscender, int32_t typoDescender, int32_t typoLineGap);

/// The tags of the tables a system-font provider holds, newest first.
std::vector<std::string> cachedTableTags(const SystemFontProvider* provider);

/// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

}  // namespace qz::test
