/*
 * Turns offsets into checked big-endian values by loading a table lazily and testing each range
 * before touching bytes. The out-of-line reads go through bytesAt, which calls load and then
 * compares the range with the length load has stored. Spans give direct access instead: lockSpan
 * clamps a range, counts the lock and pins the provider's table until unlockSpan. Readers come in
 * two kinds, told apart by `provider`: with one, data can be dropped and fetched again; without
 * one, the caller's bytes stay in place for the reader's life. The vertical-origin search at the
 * end is built on the same reads.
 */
#include "text/fonts/engine/TableReader.h"

#include "text/fonts/engine/FontData.h"

namespace qz {

namespace {
// Location codes of the reads: one per width, so a status names the read that failed.
enum : uint32_t {
  // Used when a read cannot load its table; the width codes below then mean that the range did not
  // fit.
  kLocLoad = 1,
  kLocU8 = 2,
  kLocS8 = 3,
  kLocU16 = 4,
  kLocS16 = 5,
  kLocU24 = 6,
  kLocU32 = 7,
  kLocS32 = 8,
  kLocSpanLoad = 9,
  kLocSpanOffset = 10,
  kLocAlloc = 11,
  kLocMemoryLength = 12,
  kLocMemoryAlloc = 13,
  kLocNullStream = 14,
};
}  // namespace

void TableReader::release() {
  EngineAllocator* a = allocator;
  this->~TableReader();
  engineRelease(a, this);
}

bool TableReader::load(EngineStatus* status, uint32_t location) {
  // Tested before the status, so a loaded table still gives real values to a caller whose status
  // is already set.
  if (data != nullptr) return true;
  if (provider == nullptr) {
    setEngineStatus(status, location, kModuleTableReader, kEngineReadOutside);
    return false;
  }
  if (*status != 0) return false;
  // The provider's own failure (a damaged directory record) reads as a read outside the table, except
  // running out of memory, which must still surface as such.
  EngineStatus own = 0;
  // The provider writes to a separate status, so its own codes reach the caller only for exhausted
  // memory. Null bytes without a status, as for an absent table, also count as a read outside.
  uint32_t n = 0;
  const uint8_t* bytes = provider->tableData(&own, face, tag, &n);
  if (bytes == nullptr || own != 0) {
    if (engineStatusKind(own) == kEngineOutOfMemory) {
      setEngineStatus(status, own);
    } else {
      setEngineStatus(status, location, kModuleTableReader, kEngineReadOutside);
    }
    return false;
  }
  data = bytes;
  dataLength = n;
  return true;
}

const uint8_t* TableReader::bytesAt(EngineStatus* status, uint32_t offset, uint32_t width, uint32_t location) {
  if (!load(status, kLocLoad)) return nullptr;
  // The sum is taken in 64 bits: offset 0xFFFFFFFF with width 4 gives 0x100000003 and fails, where
  // 32 bits would wrap to 3 and pass. Loading has to come first, since an unknown length of -1
  // would become a huge unsigned limit.
  if (uint64_t{offset} + width > static_cast<uint64_t>(dataLength)) {
    setEngineStatus(status, location, kModuleTableReader, kEngineReadOutside);
    return nullptr;
  }
  return data + offset;
}

uint32_t TableReader::readU8Checked(EngineStatus* status, uint32_t offset) {
  const uint8_t* p = bytesAt(status, offset, 1, kLocU8);
  // A stored 0 looks the same as a failure, so only the status tells them apart.
  return p == nullptr ? 0 : p[0];
}

int32_t TableReader::readS8Checked(EngineStatus* status, uint32_t offset) {
  const uint8_t* p = bytesAt(status, offset, 1, kLocS8);
  return p == nullptr ? 0 : static_cast<int8_t>(p[0]);
}

uint32_t TableReader::readU16Checked(EngineStatus* status, uint32_t offset) {
  const uint8_t* p = bytesAt(status, offset, 2, kLocU16);
  return p == nullptr ? 0 : (uint32_t{p[0]} << 8) | p[1];
}

int32_t TableReader::readS16Checked(EngineStatus* status, uint32_t offset) {
  const uint8_t* p = bytesAt(status, offset, 2, kLocS16);
  // The narrowing cast carries the sign: bytes FF 38 form 65336, which becomes -200.
  return p == nullptr ? 0 : static_cast<int16_t>((uint32_t{p[0]} << 8) | p[1]);
}

uint32_t TableReader::readU24Checked(EngineStatus* status, uint32_t offset) {
  const uint8_t* p = bytesAt(status, offset, 3, kLocU24);
  return p == nullptr ? 0 : (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

uint32_t TableReader::readU32Checked(EngineStatus* status, uint32_t offset) {
  const uint8_t* p = bytesAt(status, offset, 4, kLocU32);
  // Each byte is widened to unsigned before the shift; a plain byte promotes to int, and a top
  // byte of 0x80 or more would be shifted into the sign bit.
  return p == nullptr ? 0 : (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int32_t TableReader::readS32Checked(EngineStatus* status, uint32_t offset) {
  const uint8_t* p = bytesAt(status, offset, 4, kLocS32);
  return p == nullptr
             ? 0
             : static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

void TableReader::lockSpan(EngineStatus* status, TableSpan* span) {
  // 1. A span locked before gives its lock back first.
  if (span->base != nullptr) unlockSpan(span);
  // Cleared early, so the exits below leave a span with no pointer and no lock to give back.
  span->pointer = nullptr;
  // 2. Load the table.
  if (!load(status, kLocSpanLoad)) {
    span->length = 0;
    return;
  }
  // 3. Clamp the range to the table.
  if (span->length < 0) span->length = dataLength;
  // An offset equal to the length is accepted and yields an empty span without an error.
  if (static_cast<int64_t>(span->offset) > dataLength) {
    setEngineStatus(status, kLocSpanOffset, kModuleTableReader, kEngineReadOutside);
    span->length = 0;
    return;
  }
  // For a 100-byte table, offset 40 and length -1, the length first becomes 100, then is cut to
  // the 60 bytes available.
  int64_t available = dataLength - span->offset;
  if (span->length > available) span->length = available;
  // An empty span takes no lock and no pin, and its null `base` makes a later unlockSpan do
  // nothing.
  if (span->length == 0) return;
  span->pointer = data + span->offset;
  span->base = data;
  lockCount += 1;
  // The pin keeps a provider's purge from freeing bytes the span still points at.
  if (provider != nullptr) provider->pinTable(face, tag, 1);
}

void TableReader::unlockSpan(TableSpan* span) {
  // `base` doubles as the mark of a held lock, so unlocking twice lowers the counts once.
  if (span->base != nullptr) {
    lockCount -= 1;
    if (provider != nullptr) provider->pinTable(face, tag, -1);
  }
  span->base = nullptr;
}

void TableReader::purge() {
  if (provider == nullptr) return;
  // The length is kept, so length() still answers without the provider; the next read finds null
  // data and goes through load.
  data = nullptr;
}

uint32_t TableReader::length() {
  // The provider's status is dropped here, so the caller gets a number and no reason for a
  // failure.
  if (dataLength < 0) {
    if (provider == nullptr) return 0;
    EngineStatus own = 0;
    dataLength = provider->tableLength(&own, face, tag);
  }
  return static_cast<uint32_t>(dataLength);
}

TableReader* FontDataProvider::makeTableReader(EngineAllocator* readerAllocator, EngineStatus* status, uint32_t face,
                                               uint32_t tag) {
  if (*status != 0) return nullptr;
  void* block = engineAllocate(readerAllocator, sizeof(TableReader));
  if (block == nullptr) {
    setEngineStatus(status, kLocAlloc, kModuleTableReader, kEngineOutOfMemory);
    return nullptr;
  }
  TableReader* reader = new (block) TableReader();
  reader->provider = this;
  reader->face = face;
  reader->tag = tag;
  reader->allocator = readerAllocator;
  reader->data = nullptr;
  // Marks the length as unknown until length() or load fills it in.
  reader->dataLength = -1;
  reader->lockCount = 0;
  // For an absent table the new reader is given back and the status stays as hasTable left it.
  if (!hasTable(status, face, tag)) {
    reader->release();
    return nullptr;
  }
  return reader;
}

TableReader* makeMemoryTableReader(EngineAllocator* allocator, EngineStatus* status, const uint8_t* bytes,
                                   int64_t length) {
  // The range checks cast the length to unsigned, so a negative one would let nearly any offset
  // through.
  if (length < 0) {
    setEngineStatus(status, kLocMemoryLength, kModuleTableReader, kEngineBadArgument);
    return nullptr;
  }
  void* block = engineAllocate(allocator, sizeof(TableReader));
  if (block == nullptr) {
    setEngineStatus(status, kLocMemoryAlloc, kModuleTableReader, kEngineOutOfMemory);
    return nullptr;
  }
  TableReader* reader = new (block) TableReader();
  // The null provider is what makes purge keep the data and the locks skip pinning.
  reader->provider = nullptr;
  reader->face = 0;
  reader->tag = 0;
  reader->allocator = allocator;
  reader->data = bytes;
  reader->dataLength = length;
  reader->lockCount = 0;
  return reader;
}

TableReader* openTableStream(EngineAllocator* allocator, EngineStatus* status, FontDataProvider* provider,
                             uint32_t face, uint32_t tag) {
  if (provider == nullptr) {
    setEngineStatus(status, kLocNullStream, kModuleTableReader, kEngineBadArgument);
    return nullptr;
  }
  return provider->makeTableReader(allocator, status, face, tag);
}

TableReader* openTable16Reader(EngineAllocator* allocator, EngineStatus* status, const uint8_t* bytes, int64_t length) {
  return makeMemoryTableReader(allocator, status, bytes, length);
}

void releaseTableStream(TableReader* stream) {
  if (stream != nullptr) stream->release();
}

uint32_t streamReadU16(TableReader* stream, EngineStatus* status, uint32_t offset) {
  if (stream != nullptr) return stream->readU16(status, offset);
  setEngineStatus(status, kLocNullStream, kModuleTableReader, kEngineBadArgument);
  return 0;
}

uint32_t streamReadU32(TableReader* stream, EngineStatus* status, uint32_t offset) {
  if (stream != nullptr) return stream->readU32(status, offset);
  setEngineStatus(status, kLocNullStream, kModuleTableReader, kEngineBadArgument);
  return 0;
}

int32_t verticalOrigin(TableReader* reader, EngineStatus* status, uint32_t glyph) {
  if (reader == nullptr) {
    setEngineStatus(status, 1, kModuleVerticalOrigin, kEngineBadArgument);
    return 0;
  }
  // The search loop also tests the status, so a wrong version skips it and falls through to the
  // default origin.
  if (reader->readU16(status, 0) != 1) setEngineStatus(status, 2, kModuleVerticalOrigin, kEngineBadFontData);
  int32_t defaultOrigin = reader->readS16(status, 4);
  int32_t low = 0;
  // Signed, so that a count of 0 gives -1 and the loop does not run.
  int32_t high = static_cast<int32_t>(reader->readU16(status, 6)) - 1;
  while (low <= high && *status == 0) {
    int32_t mid = (low + high) / 2;
    // Records of four bytes, glyph then origin, start at byte 8 and must ascend by glyph for the
    // halving to work. Record 3 has its glyph at byte 20 and its origin at 22.
    uint32_t record = 8 + 4 * static_cast<uint32_t>(mid);
    uint32_t g = reader->readU16(status, record);
    // A failed read gives 0, which would otherwise pass for a match on glyph 0.
    if (*status != 0) break;
    if (g == glyph) return reader->readS16(status, record + 2);
    if (g < glyph) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return defaultOrigin;
}

}  // namespace qz
