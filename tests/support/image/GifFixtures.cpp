/*
 * Makes GIF byte streams in two ways and reads one back as a reference. The hand-made path packs
 * LZW codes into bits, cuts the bytes into sub-blocks and appends them to a builder's vector, so
 * the parts of a file stand in the order of the calls. The other path drives giflib through
 * callbacks that write to or read from a vector in memory. Without giflib that path shrinks to
 * stubs, and haveGiflib tells a test which of the two it got.
 */
#include "support/image/GifFixtures.h"

#include <cstring>
#include <map>
#include <stdexcept>

#if QZ_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace qz::test {

namespace {

// Smallest n with 2^n >= count, but at least 1: 1 gives 1, 3 gives 2, 256 gives 8. Callers store n
// - 1 in a three-bit field, so count must not exceed 256.
int tableBits(size_t count) {
  int bits = 1;
  while ((size_t{2} << (bits - 1)) < count) ++bits;
  return bits;
}

void putColors(std::vector<uint8_t>& out, const std::vector<uint32_t>& colors) {
  for (uint32_t c : colors) {
    out.push_back(uint8_t(c >> 16));
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c));
  }
}

// Between calls fewer than 8 bits wait in acc, so a 12-bit code needs at most 19 of its 32 bits.
struct BitSink {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0;
  void put(int code, int width) {
    // The code must fit its width, or its upper bits would mix with the next code. The 3-bit codes
    // 4, 1, 5 take acc to 4, 12 and 332 (0x14C): 0x4C goes out, and finish writes the remaining
    // bit as 0x01.
    acc |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  std::vector<uint8_t> finish() {
    if (bits > 0) bytes.push_back(uint8_t(acc));
    acc = 0;
    bits = 0;
    return bytes;
  }
};

}  // namespace

std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, LzwClear clearMode) {
  const int clear = 1 << minCodeSize, end = clear + 1, firstFree = clear + 2;
  BitSink sink;
  // Maps the code of a known string and the index after it to the code of the longer string.
  // Single indices are their own codes and have no entry.
  std::map<std::pair<int, int>, int> dict;
  // For minCodeSize 2, clear is 4, end is 5, the first free code is 6 and codes start 3 bits wide.
  int width = minCodeSize + 1, next = firstFree;
  sink.put(clear, width);
  if (indices.empty()) {
    sink.put(end, width);
    return sink.finish();
  }
  // With minCodeSize 2, next is 6, 7 and 8 at the first three calls, so the third code still has 3
  // bits and the fourth has 4.
  auto emit = [&](int code) {
    sink.put(code, width);
    // The reader grows its width when its next free code reaches 1 << width;
    // after this code its next free code is ours before the insertion below.
    if (next >= (1 << width) && width < 12) ++width;
  };
  int w = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const int k = indices[i];
    auto it = dict.find({w, k});
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    // w is in the table but w followed by k is not, so w goes out and matching restarts at k.
    emit(w);
    // The insertion must come after emit, which compares the old value of next. At 4096 the table
    // is full, and with LzwClear::Never it stays frozen from here on.
    if (next < 4096) {
      dict[{w, k}] = next++;
    } else if (clearMode == LzwClear::WhenFull) {
      // The clear code itself still has the old width, because the reader resets only after
      // reading it.
      sink.put(clear, width);
      dict.clear();
      width = minCodeSize + 1;
      next = firstFree;
    }
    w = k;
  }
  // The last string is still pending, and writing it can widen the end code too.
  emit(w);
  sink.put(end, width);
  return sink.finish();
}

std::vector<uint8_t> packCodes(const std::vector<std::pair<int, int>>& codesAndWidths) {
  BitSink sink;
  for (auto [code, width] : codesAndWidths) sink.put(code, width);
  return sink.finish();
}

std::vector<uint8_t> toSubBlocks(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  // 300 bytes become 255 and 45 with a length byte before each, then the zero terminator. Empty
  // input gives the terminator alone.
  for (size_t i = 0; i < bytes.size(); i += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), bytes.begin() + long(i), bytes.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

GifBuilder& GifBuilder::header(uint16_t w, uint16_t h, const std::vector<uint32_t>& globalColors,
                               uint8_t background) {
  const char* sig = "GIF89a";
  bytes.insert(bytes.end(), sig, sig + 6);
  uint8_t packed = 0;
  std::vector<uint32_t> colors = globalColors;
  if (!colors.empty()) {
    // The table is padded with black to the size that the packed field announces: three colours
    // become four entries and packed 0x81.
    const int bits = tableBits(colors.size());
    colors.resize(size_t{1} << bits, 0);
    packed = uint8_t(0x80 | (bits - 1));
  }
  raw({uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), packed, background, 0});
  putColors(bytes, colors);
  return *this;
}

GifBuilder& GifBuilder::graphicControl(int transparentIndex) {
  // Index 0 is a valid transparent colour, so only a negative value clears the flag.
  const bool t = transparentIndex >= 0;
  return raw({0x21, 0xF9, 4, uint8_t(t ? 1 : 0), 0, 0, uint8_t(t ? transparentIndex : 0), 0});
}

GifBuilder& GifBuilder::imageDescriptor(uint16_t left, uint16_t top, uint16_t w, uint16_t h,
                                        bool interlaced, const std::vector<uint32_t>& localColors) {
  uint8_t packed = interlaced ? 0x40 : 0;
  std::vector<uint32_t> colors = localColors;
  if (!colors.empty()) {
    const int bits = tableBits(colors.size());
    colors.resize(size_t{1} << bits, 0);
    packed = uint8_t(packed | 0x80 | (bits - 1));
  }
  raw({0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), uint8_t(w),
       uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), packed});
  putColors(bytes, colors);
  return *this;
}

// minCodeSize must be the value the codes were made with, since the reader derives the clear code
// and first width from it.
GifBuilder& GifBuilder::imageData(int minCodeSize, const std::vector<uint8_t>& codeBytes) {
  bytes.push_back(uint8_t(minCodeSize));
  const auto blocks = toSubBlocks(codeBytes);
  bytes.insert(bytes.end(), blocks.begin(), blocks.end());
  return *this;
}

GifBuilder& GifBuilder::raw(std::initializer_list<uint8_t> b) {
  bytes.insert(bytes.end(), b);
  return *this;
}

#if QZ_HAVE_GIFLIB

bool haveGiflib() { return true; }

namespace {

// giflib takes a return value below n as a failed write.
int writeToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

struct Reader {
  const std::vector<uint8_t>* file;
  size_t pos;
};

// Gives fewer than n bytes at the end of the vector, which giflib reports as a read error, so a
// truncated file fails to decode.
int readFromVector(GifFileType* gif, GifByteType* data, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t left = r->file->size() - r->pos;
  const size_t take = std::min<size_t>(left, size_t(n));
  std::memcpy(data, r->file->data() + r->pos, take);
  r->pos += take;
  return int(take);
}

// The null map of an empty table tells giflib to write none.
ColorMapObject* makeMap(const std::vector<uint32_t>& colors) {
  if (colors.empty()) return nullptr;
  std::vector<GifColorType> c(colors.size());
  for (size_t i = 0; i < colors.size(); ++i)
    c[i] = {uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
  ColorMapObject* map = GifMakeMapObject(int(c.size()), c.data());
  if (!map) throw std::runtime_error("colour tables need 2^n entries");
  return map;
}

void check(int rc, const char* what) {
  if (rc != GIF_OK) throw std::runtime_error(what);
}

}  // namespace

std::vector<uint8_t> encodeWithGiflib(const GifPicture& s) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &err);
  if (!gif) throw std::runtime_error("EGifOpen");
  // Must precede the screen descriptor, as giflib writes the version signature with it.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = makeMap(s.globalColors);
  ColorMapObject* local = makeMap(s.localColors);
  int bits = 8;
  if (global) bits = global->BitsPerPixel;
  check(EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, bits, s.background, global), "screen");
  auto putImage = [&](const std::vector<uint8_t>& pixels) {
    // A control extension applies to the image after it, so it is written anew before each
    // descriptor.
    if (s.graphicControl) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.TransparentColor = s.transparentIndex >= 0 ? s.transparentIndex : NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext), "gcb");
    }
    check(EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlaced, local), "image");
    std::vector<GifPixelType> row(s.width);
    auto putRow = [&](int y) {
      for (int x = 0; x < s.width; ++x) row[size_t(x)] = pixels[size_t(y) * s.width + size_t(x)];
      check(EGifPutLine(gif, row.data(), s.width), "line");
    };
    if (s.interlaced) {
      // EGifPutLine expects rows in file order and does not interlace by itself. For height 10 the
      // passes send rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < s.height; y += step[p]) putRow(y);
    } else {
      for (int y = 0; y < s.height; ++y) putRow(y);
    }
  };
  putImage(s.pixels);
  if (s.secondImage) {
    std::vector<uint8_t> other(s.pixels.size());
    // The result has the opposite parity of the source index, so every pixel differs, and 0 or 1
    // fits any table.
    for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t((s.pixels[i] + 1) & 1);
    putImage(other);
  }
  check(EGifCloseFile(gif, &err), "close");
  // giflib keeps copies of the maps, so these remain ours to free.
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return out;
}

ReferenceScreen decodeWithGiflib(const std::vector<uint8_t>& file) {
  ReferenceScreen ref;
  Reader reader{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, readFromVector, &err);
  if (!gif) return ref;
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    DGifCloseFile(gif, &err);
    return ref;
  }
  const SavedImage& img = gif->SavedImages[0];
  const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
  GraphicsControlBlock gcb{};
  // Set beforehand because a file without a control extension leaves gcb alone, and a zero there
  // would make index 0 transparent.
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &gcb);
  ref.width = uint32_t(gif->SWidth);
  ref.height = uint32_t(gif->SHeight);
  if (map) {
    ref.palette.count = uint32_t(map->ColorCount);
    for (int i = 0; i < map->ColorCount; ++i) {
      const GifColorType& c = map->Colors[i];
      ref.palette.entries[i] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
  }
  if (gcb.TransparentColor != NO_TRANSPARENT_COLOR) {
    ref.palette.entries[gcb.TransparentColor & 0xFF] = 0;
    ref.hasAlpha = true;
  }
  ref.pixels.assign(size_t{ref.width} * ref.height, uint8_t(gif->SBackGroundColor));
  // Table sizes are powers of two: with 4 entries the mask is 3 and index 6 becomes 2.
  const uint8_t mask = uint8_t(ref.palette.count - 1);
  for (int y = 0; y < img.ImageDesc.Height; ++y)
    for (int x = 0; x < img.ImageDesc.Width; ++x) {
      const uint32_t px = uint32_t(img.ImageDesc.Left + x), py = uint32_t(img.ImageDesc.Top + y);
      if (px < ref.width && py < ref.height)
        ref.pixels[size_t{py} * ref.width + px] =
            uint8_t(img.RasterBits[size_t(y) * size_t(img.ImageDesc.Width) + size_t(x)] & mask);
    }
  ref.ok = true;
  DGifCloseFile(gif, &err);
  return ref;
}

#else

bool haveGiflib() { return false; }
std::vector<uint8_t> encodeWithGiflib(const GifPicture&) { return {}; }
ReferenceScreen decodeWithGiflib(const std::vector<uint8_t>&) { return {}; }

#endif

}  // namespace qz::test
