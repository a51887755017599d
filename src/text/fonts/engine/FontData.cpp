/*
 * Reads the table directory of sfnt fonts and collections and serves table bytes straight from a
 * caller's buffer. The directory functions reach the data through read callbacks, so they work
 * over a source of any kind that can supply big-endian values at an offset; the memory provider
 * passes itself as that source. Its failed reads set the status and yield 0, so a run of reads can
 * be checked once at the end.
 */
#include "text/fonts/engine/FontData.h"

namespace qz {

namespace {

enum : uint32_t {
  kLocRead16 = 1,
  kLocRead32 = 2,
  kLocAlloc = 3,
  kLocNoFace = 4,
  kLocTableOffset = 5,
  kLocTableLength = 6,
};

constexpr uint32_t kCollectionTag = tableTag("ttcf");

uint32_t memoryRead16(EngineStatus* status, const void* source, uint32_t offset) {
  auto* provider = static_cast<const MemoryFontProvider*>(source);
  // The sum is widened to 64 bits because offset 0xFFFFFFFF + 2 would wrap to 1 and pass the
  // check. A null buffer has length 0, so it fails here before data is touched.
  if (uint64_t{offset} + 2 > provider->length) {
    setEngineStatus(status, kLocRead16, kModuleMemoryFont, kEngineReadOutside);
    return 0;
  }
  const uint8_t* p = provider->data + offset;
  return (uint32_t{p[0]} << 8) | p[1];
}

uint32_t memoryRead32(EngineStatus* status, const void* source, uint32_t offset) {
  auto* provider = static_cast<const MemoryFontProvider*>(source);
  if (uint64_t{offset} + 4 > provider->length) {
    setEngineStatus(status, kLocRead32, kModuleMemoryFont, kEngineReadOutside);
    return 0;
  }
  const uint8_t* p = provider->data + offset;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool isKnownSfntVersion(uint32_t version) {
  return version == 0x00010000u || version == tableTag("OTTO") || version == tableTag("true") ||
         version == tableTag("typ1");
}

}  // namespace

SfntFaceRecord readSfntHeader(EngineStatus* status, const void* source, SfntRead16 read16, SfntRead32 read32,
                              uint32_t face) {
  SfntFaceRecord record{};
  if (*status != 0) return record;
  uint32_t version = 0;
  uint32_t directory = 0;
  if (read32(status, source, 0) == kCollectionTag) {
    record.isCollection = 1;
    record.faceCount = read32(status, source, 8);
    // A face past the end sets no error: version stays 0, so the record carries the face count but
    // no tables. Directory offsets are 4 bytes each from byte 12, so face 2 reads its own at 20.
    if (face < record.faceCount) {
      directory = read32(status, source, 12 + 4 * face);
      version = read32(status, source, directory);
    }
  } else {
    record.faceCount = 1;
    version = read32(status, source, 0);
  }
  if (*status != 0) return SfntFaceRecord{};
  record.directoryOffset = directory;
  // An unknown version leaves sfntVersion and tableCount at 0 without touching the status.
  if (isKnownSfntVersion(version)) {
    record.faceIndex = face;
    record.sfntVersion = version;
    record.tableCount = read16(status, source, directory + 4);
  }
  return record;
}

SfntTableRecord findTable(EngineStatus* status, const void* source, SfntRead16 read16, SfntRead32 read32,
                          uint32_t isCollection, uint32_t face, uint32_t tag) {
  if (*status != 0) return SfntTableRecord{};
  uint32_t directory = 0;
  if (isCollection != 0) directory = readSfntHeader(status, source, read16, read32, face).directoryOffset;
  uint32_t count = read16(status, source, directory + 4);
  // Stop at the first failed read: a count larger than the buffer ends the walk there. A directory at the
  // top of the offset range would wrap to the buffer's start; it has no records.
  if (uint64_t{directory} + 12 + 16 * uint64_t{count} > UINT32_MAX) count = 0;
  for (uint32_t i = 0; i < count && *status == 0; ++i) {
    // Records of 16 bytes follow a 12-byte header: tag, checksum, offset, length. In a single font
    // the third record (i = 2) is at 44, its offset at 52 and its length at 56.
    uint32_t at = directory + 12 + 16 * i;
    if (read32(status, source, at) != tag) continue;
    uint32_t offset = read32(status, source, at + 8);
    uint32_t length = read32(status, source, at + 12);
    if (*status != 0) break;
    return SfntTableRecord{offset, tag, length};
  }
  return SfntTableRecord{};
}

MemoryFontProvider* MemoryFontProvider::create(EngineAllocator* allocator, EngineStatus* status, const uint8_t* buffer,
                                               size_t length, int32_t isSystemFont, uint32_t* faceCount) {
  if (*status != 0) return nullptr;
  MemoryFontProvider* provider = engineNew<MemoryFontProvider>(allocator);
  if (provider == nullptr) {
    setEngineStatus(status, kLocAlloc, kModuleMemoryFont, kEngineOutOfMemory);
    return nullptr;
  }
  provider->isSystemFont = isSystemFont;
  provider->allocator = allocator;
  provider->data = buffer;
  provider->length = buffer == nullptr ? 0 : length;
  SfntFaceRecord header = readSfntHeader(status, provider, memoryRead16, memoryRead32, 0);
  provider->isCollection = header.isCollection;
  if (*status == 0 && header.faceCount == 0) setEngineStatus(status, kLocNoFace, kModuleMemoryFont, kEngineBadFontData);
  if (*status != 0) {
    // release frees through provider->allocator, so that field has to be set before this exit.
    provider->release();
    return nullptr;
  }
  if (faceCount != nullptr) *faceCount = header.faceCount;
  return provider;
}

SfntTableRecord MemoryFontProvider::find(EngineStatus* status, uint32_t face, uint32_t tag) {
  return findTable(status, this, memoryRead16, memoryRead32, isCollection, face, tag);
}

const uint8_t* MemoryFontProvider::tableData(EngineStatus* status, uint32_t face, uint32_t tag, uint32_t* out) {
  if (*status != 0) return nullptr;
  SfntTableRecord record = find(status, face, tag);
  // An absent table returns null with the status still 0, which is how callers tell it from a
  // failure.
  if (*status != 0 || record.tag == 0) return nullptr;
  if (record.offset >= length) {
    setEngineStatus(status, kLocTableOffset, kModuleMemoryFont, kEngineBadFontData);
    return nullptr;
  }
  // offset < length holds by now, so the subtraction cannot wrap. With a 1000-byte buffer and
  // offset 900, a record may claim at most 100 bytes.
  if (record.length > length - record.offset) {
    setEngineStatus(status, kLocTableLength, kModuleMemoryFont, kEngineBadFontData);
    return nullptr;
  }
  if (out != nullptr) *out = record.length;
  return data + record.offset;
}

// Answers from the directory alone; whether the span lies inside the buffer is tested in
// tableData.
bool MemoryFontProvider::hasTable(EngineStatus* status, uint32_t face, uint32_t tag) {
  return find(status, face, tag).tag != 0;
}

uint32_t MemoryFontProvider::tableLength(EngineStatus* status, uint32_t face, uint32_t tag) {
  return find(status, face, tag).length;
}

void MemoryFontProvider::release() {
  // The allocator is copied out first because no member may be read after the destructor has run.
  EngineAllocator* a = allocator;
  this->~MemoryFontProvider();
  engineRelease(a, this);
}

}  // namespace qz
