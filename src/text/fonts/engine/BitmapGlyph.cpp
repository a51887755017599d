/*
 * Finds a glyph's embedded bitmap through the CBLC index and reads its metrics and bytes from
 * CBDT. bitmapLocation gives the offset of an index subtable and the glyph's place in its range;
 * bitmapGlyphInfo takes such a pair and gives the image's offset, size and format, which
 * bitmapGlyphData needs to copy the bytes. The first two report failure as offset 0, the last as a
 * nonzero code. Read errors stay in a status local to each call.
 */
#include "text/fonts/engine/BitmapGlyph.h"

#include <cstring>

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

namespace {

constexpr int32_t kBadBitmap = 7;
constexpr int32_t kUnmappable = 22;

// Where the data starts after the image's metrics and length fields; -1 for a format not handled.
int32_t dataHeaderSize(uint32_t format) {
  // Small metrics take 5 bytes and big ones 8; formats 17 and 18 add a four-byte length to these,
  // and 19 has the length alone. Formats 5 and 6 start with the data, as their metrics lie in the
  // index.
  switch (format) {
    case 1:
    case 2:
      return 5;
    case 5:
    case 6:
      return 0;
    case 7:
      return 8;
    case 17:
      return 9;
    case 18:
      return 12;
    case 19:
      return 4;
    default:
      return -1;
  }
}

// Formats 1 and 6 pad each row to a whole byte, the others pad just the end of the image: 10 by 3
// pixels take 6 bytes padded by row, but 4 when packed. The 64-bit product cannot overflow.
uint64_t packedLength(uint32_t format, uint32_t width, uint32_t height) {
  if (format == 1 || format == 6) return ((uint64_t{width} + 7) / 8) * height;
  return (uint64_t{width} * height + 7) / 8;
}

}  // namespace

// The outputs hold a usable answer only when the result is nonzero; ppem may be null.
uint32_t bitmapLocation(EngineFont* font, uint32_t glyph, uint32_t* indexInRange, uint32_t* ppem) {
  if (font == nullptr || font->cblcReader == nullptr) return 0;
  TableReader* cblc = font->cblcReader;
  EngineStatus status = 0;
  uint32_t sizes = cblc->readU32(&status, 4);
  for (uint32_t s = 0; s < sizes && status == 0; ++s) {
    uint64_t record = 8 + 48ull * s;
    // The sum is formed in 64 bits, and the limit leaves room to add the field offsets below
    // without wrapping.
    if (record > 0xFFFFFF00u) return 0;
    uint32_t at = static_cast<uint32_t>(record);
    uint32_t start = cblc->readU16(&status, at + 40);
    uint32_t end = cblc->readU16(&status, at + 42);
    if (status != 0) return 0;
    if (glyph < start || glyph > end) continue;
    // The first strike that holds the glyph is the only one searched.
    uint32_t array = cblc->readU32(&status, at);
    uint32_t count = cblc->readU32(&status, at + 8);
    for (uint32_t j = 0; j < count && status == 0; ++j) {
      uint64_t entry = uint64_t{array} + 8ull * j;
      if (entry > 0xFFFFFFF0u) return 0;
      uint32_t first = cblc->readU16(&status, static_cast<uint32_t>(entry));
      uint32_t last = cblc->readU16(&status, static_cast<uint32_t>(entry) + 2);
      uint32_t extra = cblc->readU32(&status, static_cast<uint32_t>(entry) + 4);
      if (status != 0) return 0;
      if (glyph >= first && glyph <= last) {
        // A subtable's offset counts from the start of the strike's subtable array, not from the
        // table.
        uint64_t offset = uint64_t{array} + extra;
        if (offset > 0xFFFFFFFFu) return 0;
        *indexInRange = glyph - first;
        if (ppem) {
          *ppem = cblc->readU8(&status, at + 45);
          if (status != 0) return 0;
        }
        return static_cast<uint32_t>(offset);
      }
    }
    return 0;
  }
  return 0;
}

// *info is cleared first, so it stays empty on every path that returns 0.
uint32_t bitmapGlyphInfo(EngineFont* font, uint32_t a, uint32_t i, BitmapGlyphInfo* info) {
  *info = BitmapGlyphInfo{};
  if (font == nullptr || font->cblcReader == nullptr || font->cbdtReader == nullptr) return 0;
  TableReader* cblc = font->cblcReader;
  TableReader* cbdt = font->cbdtReader;
  EngineStatus status = 0;
  uint32_t indexFormat = cblc->readU16(&status, a);
  uint32_t imageFormat = cblc->readU16(&status, a + 2);
  uint64_t imageData = cblc->readU32(&status, a + 4);
  uint64_t image;
  bool bigIndexMetrics = false;
  switch (indexFormat) {
    case 1:
      image = imageData + cblc->readU32(&status, a + 8 + 4 * i);
      break;
    case 2:
      // Images here all have one size and need no offset array: with size 100, index 3 starts 300
      // bytes into the image data. The subtable also holds the big metrics, at a + 12, that the
      // image formats without their own depend on.
      image = imageData + uint64_t{i} * cblc->readU32(&status, a + 8);
      bigIndexMetrics = true;
      break;
    case 3:
      image = imageData + cblc->readU16(&status, a + 8 + 2 * i);
      break;
    default:
      return 0;
  }
  if (status != 0 || image > 0xFFFFFFF0u) return 0;
  uint32_t at = static_cast<uint32_t>(image);
  uint32_t width = 0, height = 0;
  int32_t bearingX = 0, bearingY = 0;
  uint64_t length = 0;
  auto small = [&](TableReader* r, uint32_t m) {
    // Height is stored before width; the bearings are signed.
    height = r->readU8(&status, m);
    width = r->readU8(&status, m + 1);
    bearingX = r->readS8(&status, m + 2);
    bearingY = r->readS8(&status, m + 3);
  };
  switch (imageFormat) {
    case 1:
    case 2:
      small(cbdt, at);
      length = packedLength(imageFormat, width, height);
      break;
    case 5:
    case 6:
      // These images carry no metrics, so another index format leaves their size unknown.
      if (!bigIndexMetrics) return 0;
      small(cblc, a + 12);  // big metrics begin with the same four fields
      length = packedLength(imageFormat, width, height);
      break;
    case 7:
      small(cbdt, at);
      length = packedLength(imageFormat, width, height);
      break;
    case 17:
      small(cbdt, at);
      length = cbdt->readU32(&status, at + 5);
      break;
    case 18:
      small(cbdt, at);
      length = cbdt->readU32(&status, at + 8);
      break;
    case 19:
      if (!bigIndexMetrics) return 0;
      small(cblc, a + 12);
      length = cbdt->readU32(&status, at);
      break;
    default:
      return 0;
  }
  // Offset 0 is refused because callers read it as "no bitmap".
  if (status != 0 || at == 0 || length > 0xFFFFFFFFu) return 0;
  *info = BitmapGlyphInfo{
      width, height, bearingX, static_cast<int32_t>(height) - bearingY, imageFormat, static_cast<uint32_t>(length)};
  return at;
}

// `destination` must have room for `length` bytes, and `length` must equal the size the font
// itself states. `width` and `height` count only for formats 5 and 6; the other formats are
// checked against fields stored with the image.
int32_t bitmapGlyphData(EngineFont* font, uint32_t imageOffset, uint32_t width, uint32_t height, uint32_t imageFormat,
                        uint8_t* destination, uint32_t length) {
  if (font == nullptr || font->cbdtReader == nullptr) return kUnmappable;
  TableReader* cbdt = font->cbdtReader;
  int32_t header = dataHeaderSize(imageFormat);
  if (header < 0) return kBadBitmap;
  EngineStatus status = 0;
  uint64_t expected;
  switch (imageFormat) {
    case 5:
    case 6:
      expected = packedLength(imageFormat, width, height);
      break;
    case 17:
      expected = cbdt->readU32(&status, imageOffset + 5);
      break;
    case 18:
      expected = cbdt->readU32(&status, imageOffset + 8);
      break;
    case 19:
      expected = cbdt->readU32(&status, imageOffset);
      break;
    default:
      // Formats 1, 2 and 7 arrive here; height is the first metrics byte and width the second.
      expected = packedLength(imageFormat, cbdt->readU8(&status, imageOffset + 1), cbdt->readU8(&status, imageOffset));
  }
  if (status != 0) return kUnmappable;
  if (expected != length) return kBadBitmap;
  // An empty image succeeds without locking a span or touching `destination`.
  if (length == 0) return 0;
  uint64_t start = uint64_t{imageOffset} + static_cast<uint32_t>(header);
  if (start > 0xFFFFFFFFu) return kUnmappable;
  TableSpan span{};
  span.length = length;
  span.offset = static_cast<uint32_t>(start);
  cbdt->lockSpan(&status, &span);
  // A span shorter than requested counts as a failure, since the copy takes the full `length`.
  // Whenever the lock gave a base it must be released, on this path too.
  if (status != 0 || span.base == nullptr || span.length < static_cast<int64_t>(length)) {
    if (span.base != nullptr) cbdt->unlockSpan(&span);
    return kUnmappable;
  }
  std::memcpy(destination, span.pointer, length);
  cbdt->unlockSpan(&span);
  return 0;
}

}  // namespace qz
