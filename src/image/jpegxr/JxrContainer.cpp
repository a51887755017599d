/*
 * Reads and writes the TIFF-like container around JPEG XR codestreams: a header, a chain of tagged
 * entry tables (IFDs) and the data they point to. parse() loads the IFDs, after which the getters
 * look values up by IFD index and tag. Writing handles one IFD and expects this order: beginFile,
 * beginIfd, the setters, writeIfd, the image codestream, beginAlphaCodestream for a separate alpha
 * plane, then finish, which fills in the sizes left open. Both sides share one stream and one
 * latched error, which stops later calls.
 */
#include "image/jpegxr/JxrContainer.h"

#include <cstring>
#include <new>

#include "image/jpegxr/JxrPixelFormats.h"
#include "image/jpegxr/internal/JxrAlloc.h"

namespace qz {

namespace {

enum : uint16_t {
  kTagPixelFormat = 0xBC01,
  kTagImageWidth = 0xBC80,
  kTagImageHeight = 0xBC81,
  kTagImageOffset = 0xBCC0,
  kTagImageByteCount = 0xBCC1,
  kTagAlphaOffset = 0xBCC2,
  kTagAlphaByteCount = 0xBCC3,
  kTagImageBandPresence = 0xBCC4,
  kTagAlphaBandPresence = 0xBCC5,
  kTagIccProfile = 0x8773,
  kTagPadding = 0xEA1C,
};

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kUndefined = 7 };

constexpr uint8_t kSignature[4] = {0x49, 0x49, 0xBC, 0x01};

/// Bytes per element of TIFF field types 1-12; 0 for others.
uint32_t elementSize(uint16_t type) {
  static constexpr uint8_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type <= 12 ? kSizes[type] : 0;
}

// The value field has 4 bytes: two SHORTs stay inline, three don't. The 64-bit product keeps a
// huge count from wrapping to a small one.
bool fitsInEntry(uint16_t type, uint32_t count) {
  switch (type) {
    case 4: case 9: case 11: return count == 1;  // LONG, SLONG, FLOAT
    case 5: case 10: case 12: return false;      // RATIONAL, SRATIONAL, DOUBLE
    default: return uint64_t(elementSize(type)) * count <= 4;
  }
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Pairs with release(), as the memory comes from jxrAlloc and not from plain new; null when
// allocation fails.
JxrContainer* JxrContainer::create() {
  void* memory = jxrAlloc(sizeof(JxrContainer));
  return memory ? new (memory) JxrContainer() : nullptr;
}

void JxrContainer::release(JxrContainer* container) {
  if (!container) return;
  container->~JxrContainer();
  jxrFree(container);
}

JxrContainer::~JxrContainer() {
  // Visits every slot, not just the first ifdCount_, since an IFD that failed halfway keeps its
  // table in a slot not yet counted. The zero fill of jxrAlloc leaves owned at 0 in entries never
  // reached.
  for (int i = 0; i < kMaxIfds; ++i) {
    if (!entries_[i]) continue;
    for (uint32_t e = 0; e < entryCounts_[i]; ++e)
      if (entries_[i][e].owned) jxrFree(entries_[i][e].values);
    jxrFree(entries_[i]);
  }
}

// ---- Reading ----------------------------------------------------------------

int32_t JxrContainer::parse(const uint8_t* data, int32_t length) {
  if (error_) return error_;
  stream_.openRead(data, length);
  uint8_t header[4];
  // 1. Signature.
  if (stream_.read(header, 4) != 4 || std::memcmp(header, kSignature, 4) != 0) return fail(kJxrBadSignature);
  // 2. First IFD offset.
  if (stream_.read(header, 4) != 4) return fail(kJxrDataEnded);
  uint32_t offset = le32(header);
  // 4. Every IFD in the chain, at most 63 of them.
  while (offset != 0) {
    if (offset >= uint32_t(stream_.size())) return fail(kJxrMalformed);
    if (offset & 1) return kJxrMalformed;
    // Keeps ifdCount_ below kMaxIfds and also ends a chain whose offset leads back to an earlier
    // IFD.
    if (ifdCount_ >= kMaxIfds - 1) return fail(kJxrMalformed);
    if (stream_.seek(offset, 0) != int32_t(offset)) return fail(kJxrDataEnded);
    if (readIfd(ifdCount_) != kJxrOk) return error_;
    ++ifdCount_;
    // readIfd has put the stream back just behind the entries, where this offset stands; 0 ends
    // the chain.
    if (stream_.read(header, 4) != 4) return fail(kJxrMalformed);
    offset = le32(header);
    // Out-of-line values were read after the entries; the next offset sits
    // right after them, so it was fetched above before those reads.
  }
  return kJxrOk;
}

int32_t JxrContainer::readIfd(int32_t index) {
  uint8_t raw[12];
  // 1. Entry count.
  if (stream_.read(raw, 2) != 2) return fail(kJxrDataEnded);
  const uint32_t count = uint32_t(raw[0] | raw[1] << 8);
  if (count == 0) return fail(kJxrNoMemory);
  // 2. The entries, in ascending tag order.
  auto* entries = static_cast<JxrIfdEntry*>(jxrAlloc(sizeof(JxrIfdEntry) * count));
  if (!entries) return fail(kJxrNoMemory);
  // Stored before any entry is read, so the destructor frees the table and its values after a
  // failure below.
  entries_[index] = entries;
  entryCounts_[index] = count;
  bool alphaOffset = false, alphaCount = false, alphaBands = false;
  uint32_t previousTag = 0;
  for (uint32_t e = 0; e < count; ++e) {
    if (stream_.read(raw, 12) != 12) return fail(kJxrDataEnded);
    JxrIfdEntry& entry = entries[e];
    entry.tag = uint16_t(raw[0] | raw[1] << 8);
    entry.type = uint16_t(raw[2] | raw[3] << 8);
    entry.count = le32(raw + 4);
    entry.value = le32(raw + 8);
    if (entry.type == kUndefined && entry.tag != kTagIccProfile && entry.tag != kTagPadding)
      return fail(kJxrMalformed);
    // Strictly rising tags rule out duplicates and tag 0, so findEntry has at most one match.
    if (entry.tag <= previousTag) return fail(kJxrMalformed);
    previousTag = entry.tag;
    alphaOffset |= entry.tag == kTagAlphaOffset;
    alphaCount |= entry.tag == kTagAlphaByteCount;
    alphaBands |= entry.tag == kTagAlphaBandPresence;
  }
  // 3. Alpha entries come as a set, or not at all.
  const bool noAlpha = !alphaOffset && !alphaCount && !alphaBands;
  // Offset and byte count need each other; band presence is optional but can't stand without them.
  if (!noAlpha && !(alphaOffset && alphaCount)) return fail(kJxrMalformed);
  // The next-IFD offset is read by the caller; remember where it stands.
  const int32_t nextIfdAt = stream_.position();
  if (stream_.size() - nextIfdAt < 4) return fail(kJxrMalformed);

  // 4. Out-of-line values.
  for (uint32_t e = 0; e < count; ++e) {
    JxrIfdEntry& entry = entries[e];
    const uint32_t size = elementSize(entry.type);
    // Unknown types are kept unread and inline values stay in entry.value; both leave values null
    // and owned 0.
    if (size == 0 || fitsInEntry(entry.type, entry.count)) continue;
    if (entry.value & 1) return fail(kJxrMalformed);
    if (stream_.seek(entry.value, 0) != int32_t(entry.value) || entry.value >= uint32_t(stream_.size()))
      return fail(kJxrDataEnded);
    // Holds size * count below 2^31 for elements of 2, 4 and 8 bytes: (2^30 - 1) * 2 is 2^31 - 2.
    // Single bytes are bounded by the data left.
    const uint32_t limit = size == 2 ? (1u << 30) - 1 : size == 4 ? (1u << 29) - 1 : size == 8 ? (1u << 28) - 1
                                                                                      : UINT32_MAX;
    if (entry.count < 1 || entry.count > limit) return fail(kJxrNoMemory);
    const uint64_t bytes = uint64_t(size) * entry.count;
    // A count larger than the data that is left cannot be read: say so before
    // allocating what a lying count asks for.
    if (bytes > uint64_t(stream_.size() - stream_.position())) return fail(kJxrDataEnded);
    entry.values = static_cast<uint8_t*>(jxrAlloc(size_t(bytes)));
    if (!entry.values) return fail(kJxrNoMemory);
    // Set before the read, so that a short read still gets its buffer freed.
    entry.owned = 1;
    if (stream_.read(entry.values, int32_t(bytes)) != int32_t(bytes)) return fail(kJxrDataEnded);
  }
  // 5. ASCII text holds no two zero bytes in a row.
  for (uint32_t e = 0; e < count; ++e) {
    const JxrIfdEntry& entry = entries[e];
    if (entry.type != kAscii || entry.count < 2) continue;
    uint8_t inlineBytes[4];
    const uint8_t* text = entry.owned ? entry.values : inlineBytes;
    if (!entry.owned) {
      for (int b = 0; b < 4; ++b) inlineBytes[b] = uint8_t(entry.value >> (8 * b));
    }
    // A single closing zero passes: inline value 0x00006261 with count 3 is 61 62 00. With count 4
    // it ends in two zeros and fails.
    for (uint32_t b = 0; b + 1 < entry.count; ++b)
      if (text[b] == 0 && text[b + 1] == 0) return fail(kJxrMalformed);
  }
  // Reading the values moved the stream; parse() expects it at the next-IFD offset.
  stream_.seek(nextIfdAt, 0);
  return kJxrOk;
}

int32_t JxrContainer::ifdCount() {
  if (error_) return error_;
  if (ifdCount_ >= kMaxIfds) return fail(kJxrMalformed);
  return ifdCount_;
}

const JxrIfdEntry* JxrContainer::findEntry(int32_t i, uint16_t tag) {
  for (uint32_t e = 0; e < entryCounts_[i]; ++e)
    if (entries_[i][e].tag == tag) return &entries_[i][e];
  return nullptr;
}

uint32_t JxrContainer::numberEntry(int32_t i, uint16_t tag, bool required) {
  // 0 may be a latched error, an absent optional entry or a real 0; error() tells the first from
  // the others.
  if (error_) return 0;
  if (i < 0 || i >= ifdCount_) return fail(kJxrOutOfRange), 0;
  const JxrIfdEntry* entry = findEntry(i, tag);
  if (!entry) {
    if (required) fail(kJxrMalformed);
    return 0;
  }
  if (entry->count != 1) return fail(kJxrMalformed), 0;
  switch (entry->type) {
    // Short values sit in the low bytes of the little-endian field; the mask drops the unused
    // ones.
    case kByte: return entry->value & 0xFF;
    case kShort: return entry->value & 0xFFFF;
    case kLong: return entry->value;
    default: return fail(kJxrMalformed), 0;
  }
}

uint32_t JxrContainer::imageWidth(int32_t i) { return numberEntry(i, kTagImageWidth, true); }
uint32_t JxrContainer::imageHeight(int32_t i) { return numberEntry(i, kTagImageHeight, true); }
uint32_t JxrContainer::imageOffset(int32_t i) { return numberEntry(i, kTagImageOffset, true); }
uint32_t JxrContainer::imageByteCount(int32_t i) { return numberEntry(i, kTagImageByteCount, true); }
uint32_t JxrContainer::alphaOffset(int32_t i) { return numberEntry(i, kTagAlphaOffset, false); }
uint32_t JxrContainer::alphaByteCount(int32_t i) { return numberEntry(i, kTagAlphaByteCount, false); }

int32_t JxrContainer::pixelFormatIndex(int32_t i) {
  if (error_) return kJxrNoPixelFormat;
  if (i < 0 || i >= ifdCount_) return fail(kJxrOutOfRange), kJxrNoPixelFormat;
  const JxrIfdEntry* entry = findEntry(i, kTagPixelFormat);
  if (!entry || entry->count != 16 || !entry->owned || elementSize(entry->type) != 1)
    return fail(kJxrMalformed), kJxrNoPixelFormat;
  const int32_t row = jxrPixelFormatFromGuid(entry->values);
  if (row == kJxrNoPixelFormat) fail(kJxrMalformed);
  return row;
}

uint8_t JxrContainer::bandPresence(int32_t i, uint16_t tag) {
  // Errors are cut down to a byte, so -5 reads as 251, while 255 is the answer for an absent
  // entry. Check error() to tell a failure from a value.
  if (const int32_t latched = error()) return uint8_t(latched);
  if (i < 0 || i >= ifdCount_) return uint8_t(fail(kJxrOutOfRange));
  const JxrIfdEntry* entry = findEntry(i, tag);
  if (!entry) return 255;
  if (entry->count != 1 || entry->type != kByte) return uint8_t(fail(kJxrMalformed));
  return uint8_t(entry->value);
}

uint8_t JxrContainer::imageBandPresence(int32_t i) { return bandPresence(i, kTagImageBandPresence); }
uint8_t JxrContainer::alphaBandPresence(int32_t i) { return bandPresence(i, kTagAlphaBandPresence); }

// ---- Writing ----------------------------------------------------------------

void JxrContainer::putLe(uint32_t value, int bytes) {
  uint8_t raw[4];
  for (int b = 0; b < bytes; ++b) raw[b] = uint8_t(value >> (8 * b));
  if (stream_.write(raw, bytes) != bytes) fail(kJxrNoMemory);
}

void JxrContainer::beginFile() {
  if (error_) return;
  // Clears the alpha choice, so setSeparateAlpha counts only when called after this and before
  // writeIfd.
  separateAlpha_ = 0;
  imageByteCountAt_ = alphaByteCountAt_ = alphaOffsetAt_ = 0;
  alphaStart_ = 0;
  // Offsets written to the file count from here, so the container may start anywhere in the
  // stream.
  fileStart_ = stream_.position();
  static constexpr uint8_t kHeader[8] = {0x49, 0x49, 0xBC, 0x01, 0x08, 0x00, 0x00, 0x00};
  if (stream_.write(kHeader, 8) != 8) fail(kJxrNoMemory);
}

void JxrContainer::beginIfd() {
  if (error_) return;
  // A second call, or one on a container that has already parsed an IFD, latches an error.
  if (ifdCount_ != 0) {
    fail(kJxrMalformed);
    return;
  }
  ifdCount_ = 1;
}

void JxrContainer::setPixelFormat(int32_t row) {
  if (error_) return;
  if (!jxrPixelFormatGuid(row, guid_)) fail(kJxrMalformed);
}

void JxrContainer::setImageSize(uint32_t width, uint32_t height) {
  if (error_) return;
  width_ = width;
  height_ = height;
}

void JxrContainer::setSeparateAlpha(bool separate) {
  if (!error_) separateAlpha_ = separate ? 1 : 0;
}

void JxrContainer::setSpareFlag(uint8_t flag) {
  if (!error_) spareFlag_ = flag;
}

int32_t JxrContainer::writerPixelFormatIndex() {
  if (error_) return kJxrNoPixelFormat;
  const int32_t row = jxrPixelFormatFromGuid(guid_);
  if (row == kJxrNoPixelFormat) fail(kJxrMalformed);
  return row;
}

void JxrContainer::writeIfd() {
  if (error_) return;
  if (ifdCount_ != 1) {
    fail(kJxrMalformed);
    return;
  }
  // After the header (8), count (2), entries (e) and next-IFD offset (4), the pixel format GUID
  // stands at e + 14 and the codestream at e + 30. Five entries give e = 60, so 74 and 90; seven
  // give 84, so 98 and 114.
  const uint32_t n = separateAlpha_ ? 7 : 5;
  const uint32_t e = 12 * n;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Tags rise as parse() demands, and the alpha pair comes last so that n = 5 simply cuts it off.
  // finish() overwrites the zeros.
  const Entry table[7] = {
      {kTagPixelFormat, kByte, 16, e + 14}, {kTagImageWidth, kLong, 1, width_},
      {kTagImageHeight, kLong, 1, height_}, {kTagImageOffset, kLong, 1, e + 30},
      {kTagImageByteCount, kLong, 1, 0},    {kTagAlphaOffset, kLong, 1, 0},
      {kTagAlphaByteCount, kLong, 1, 0},
  };
  putLe(n, 2);
  for (uint32_t i = 0; i < n && !error_; ++i) {
    const Entry& entry = table[i];
    putLe(entry.tag, 2);
    putLe(entry.type, 2);
    putLe(entry.count, 4);
    const uint32_t at = uint32_t(stream_.position() - fileStart_);
    if (entry.tag == kTagImageByteCount) imageByteCountAt_ = at;
    if (entry.tag == kTagAlphaOffset) alphaOffsetAt_ = at;
    if (entry.tag == kTagAlphaByteCount) alphaByteCountAt_ = at;
    putLe(entry.value, 4);
  }
  afterEntries_ = stream_.position();
  putLe(0, 4);
  if (!error_ && stream_.write(guid_, 16) != 16) fail(kJxrNoMemory);
  codestreamStart_ = e + 30;
  (void)spareFlag_;  // kept with the writer, never written into the file
}

void JxrContainer::beginAlphaCodestream() {
  if (error_) return;
  // Allowed once, and only after writeIfd has written the alpha entries.
  if (!separateAlpha_ || alphaStart_ != 0 || alphaOffsetAt_ == 0) {
    fail(kJxrMalformed);
    return;
  }
  const uint32_t end = uint32_t(stream_.position() - fileStart_);
  // An end at 1001 becomes 1002. An end not past codestreamStart_ means that no image data was
  // written.
  const uint32_t even = end + (end & 1);
  if (even <= codestreamStart_) {
    fail(kJxrMalformed);
    return;
  }
  // Seeking past the end grows the stream by the zero pad byte.
  const int64_t padded = int64_t(fileStart_) + even;
  if (stream_.seek(padded, 0) != padded) {
    fail(kJxrNoMemory);
    return;
  }
  alphaStart_ = even;
}

void JxrContainer::finish() {
  if (error_) return;
  // The stream must still stand at the end of the last codestream, as the sizes are worked out
  // from this position.
  const uint32_t end = uint32_t(stream_.position() - fileStart_);
  const uint32_t even = end + (end & 1);
  if (even <= codestreamStart_ || (alphaStart_ != 0 && even <= alphaStart_)) {
    fail(kJxrMalformed);
    return;
  }
  codestreamEnd_ = even;
  // The image ends where alpha begins, pad byte included. With image data from 114 to 1001 and
  // alpha up to 1500, the image count is 1002 - 114 = 888, the alpha offset 1002 and the alpha
  // count 1500 - 1002 = 498.
  const uint32_t imageEnd = alphaStart_ != 0 ? alphaStart_ : even;
  stream_.seek(int64_t(fileStart_) + imageByteCountAt_, 0);
  putLe(imageEnd - codestreamStart_, 4);
  if (separateAlpha_) {
    stream_.seek(int64_t(fileStart_) + alphaOffsetAt_, 0);
    putLe(imageEnd, 4);
    if (alphaStart_ != 0) {
      stream_.seek(int64_t(fileStart_) + alphaByteCountAt_, 0);
      putLe(even - alphaStart_, 4);
    }
  }
  // Seeking to the even end pads the file; the stream keeps one byte more.
  // A seek that cannot grow the stream leaves the file short of its padding
  // and its byte count: that is a failed write, not a finished file.
  const int64_t padded = int64_t(fileStart_) + even;
  // The patches above moved the position, so this also brings the stream back to its end.
  if (stream_.seek(padded, 0) != padded) fail(kJxrNoMemory);
}

}  // namespace qz
