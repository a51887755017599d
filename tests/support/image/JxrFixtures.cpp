/*
 * Supports the JPEG XR tests with temporary files, hand-written BMP and IFD containers, and calls
 * to the reference command line tools. Pixels go out to a tool as a BMP and come back through the
 * single strip of a TIFF. For comparing codestreams, imageAndPlaneHeaders gives the bytes ahead of
 * the index table, and inOurFraming rebuilds the reference's table and packets behind a header of
 * that size. Failures are reported through empty results, false or an assertion message.
 */
#include "support/image/JxrFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "image/jpegxr/JxrStream.h"

namespace qz::test {

std::string findTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing colon give one last empty entry; an empty entry means the current
  // directory, as in the shell.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qzimg-XXXXXX").string();
  // mkdtemp fills in the name in place. On failure path stays empty, which callers check and the
  // destructor skips.
  if (::mkdtemp(templ.data())) path = templ;
}

TempDir::~TempDir() {
  if (!path.empty()) {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  // In one read: byte by byte through stream iterators, the unoptimised sanitizer build spent half of the PNG
  // and JPEG XR tests' time here.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The stream opens at its end, so tellg is the size. A missing, unreadable or short-read file
  // gives the same empty vector as an empty one.
  if (!in) return {};
  std::vector<uint8_t> bytes(size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (size_t(in.gcount()) != bytes.size()) return {};
  return bytes;
}

namespace {
void le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

// pixels holds w * h tightly packed pixels, top row first, in the channel order of the BMP; 8 bits
// per pixel get a grey palette.
bool writeBmp(const std::string& path, uint32_t w, uint32_t h, int bitsPerPixel, const std::vector<uint8_t>& pixels) {
  const uint32_t bpp = uint32_t(bitsPerPixel) / 8;
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and a stride of
  // 12.
  const uint32_t stride = (w * bpp + 3) & ~3u;
  const uint32_t paletteEntries = bitsPerPixel == 8 ? 256 : 0;
  // File header, info header and palette come first, so 8-bit pixels start at 1078 and others at
  // 54.
  const uint32_t dataOffset = 14 + 40 + 4 * paletteEntries;
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  le(f, dataOffset + stride * h, 4);
  le(f, 0, 4);
  le(f, dataOffset, 4);
  le(f, 40, 4);
  le(f, w, 4);
  le(f, h, 4);
  le(f, 1, 2);
  le(f, uint32_t(bitsPerPixel), 2);
  le(f, 0, 4);
  le(f, stride * h, 4);
  le(f, 2835, 4);
  le(f, 2835, 4);
  le(f, paletteEntries, 4);
  le(f, 0, 4);
  for (uint32_t i = 0; i < paletteEntries; ++i) le(f, i * 0x010101u, 4);  // grey
  for (uint32_t row = 0; row < h; ++row) {
    // A positive height means the bottom row is stored first, so the source is walked backwards.
    const uint8_t* src = pixels.data() + size_t(h - 1 - row) * w * bpp;
    f.insert(f.end(), src, src + size_t(w) * bpp);
    f.resize(f.size() + (stride - w * bpp), 0);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  return bool(out);
}

bool runJxrEncApp(const std::string& args) {
  const std::string tool = findTool("JxrEncApp");
  // A missing tool and a failed run both give false; findTool tells them apart.
  if (tool.empty()) return false;
  const std::string cmd = tool + " " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::vector<uint8_t> tiffPixels(const std::vector<uint8_t>& t) {
  // Reads outside the file give 0, so a damaged directory ends in a zero count and an empty
  // result.
  auto u16 = [&](size_t i) { return i + 2 <= t.size() ? uint32_t(t[i] | t[i + 1] << 8) : 0u; };
  auto u32 = [&](size_t i) { return i + 4 <= t.size() ? u16(i) | u16(i + 2) << 16 : 0u; };
  if (t.size() < 8 || t[0] != 'I' || t[1] != 'I') return {};
  const size_t ifd = u32(4);
  uint32_t offset = 0, count = 0;
  for (uint32_t e = 0; e < u16(ifd); ++e) {
    const size_t at = ifd + 2 + 12 * e;
    const uint32_t type = u16(at + 2), values = u32(at + 4);
    // Type 3 is a 16-bit value that fills only the first half of the four-byte field.
    const uint32_t value = type == 3 ? u16(at + 8) : u32(at + 8);
    if (u16(at) == 273) offset = values == 1 ? value : u32(value);
    // Only a single strip is supported: with several byte counts, count stays 0 and the result is
    // empty.
    if (u16(at) == 279) count = values == 1 ? value : 0;
  }
  if (count == 0 || size_t(offset) + count > t.size()) return {};
  return std::vector<uint8_t>(t.begin() + offset, t.begin() + offset + count);
}

std::vector<uint8_t> decodeWithJxrDecApp(const std::vector<uint8_t>& file) {
  const std::string tool = findTool("JxrDecApp");
  if (tool.empty()) return {};
  TempDir dir;
  {
    // The inner block closes the stream, so the file is complete on disk before the tool opens it.
    std::ofstream out(dir.file("in.jxr"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) return {};
  }
  const std::string cmd = tool + " -i " + dir.file("in.jxr") + " -o " + dir.file("out.tif") + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return tiffPixels(readFile(dir.file("out.tif")));
}

// The image and plane headers the encoder writes ahead of an index table.
::testing::AssertionResult imageAndPlaneHeaders(JxrImage& image, JxrEncoderLayout* layout, std::vector<uint8_t>* out) {
  JxrBitWriter headers;
  // Everything after this reads the layout, so it is derived first; it also goes back to the
  // caller, who needs it for inOurFraming.
  if (jxrDeriveEncoderLayout(image, layout) != 0) return ::testing::AssertionFailure() << "no layout";
  jxrWriteImageHeader(*layout, headers);
  if (writePlaneHeader(image, *layout, false, headers) != 0) return ::testing::AssertionFailure() << "plane header";
  if (layout->alphaPlane() && writePlaneHeader(image, *layout, true, headers) != 0) {
    return ::testing::AssertionFailure() << "alpha plane header";
  }
  // Pads the last partial byte, as the index table starts on a byte boundary.
  headers.flushAligned();
  out->assign(headers.bytes(), headers.bytes() + headers.size());
  return ::testing::AssertionSuccess();
}

// Reads the VLW_ESC value at `*at` and moves past it; false when cut short.
bool readVlw(const std::vector<uint8_t>& b, size_t* at, uint64_t* value) {
  if (*at >= b.size()) return false;
  const uint8_t first = b[*at];
  // A first byte up to 250 is the high half of a 16-bit value, so 0x01 0x2C is 300. 251 is
  // followed by 4 bytes and 252 by 8; 253 and above stand alone and give 0.
  const size_t bytes = first <= 250 ? 2 : first == 251 ? 5 : first == 252 ? 9 : 1;
  if (*at + bytes > b.size()) return false;
  *value = 0;
  if (first <= 250) *value = uint64_t(first) << 8 | b[*at + 1];
  for (size_t i = 1; first >= 251 && first <= 252 && i < bytes; ++i) *value = *value << 8 | b[*at + i];
  *at += bytes;
  return true;
}

// The reference encoder's codestream with an index table, rewritten in our
// framing. Its packets are ours byte for byte, but it frames them in ways of
// its own: SUBSEQUENT_BYTES is the one-byte escape 0xFF (no profile record
// after the index table); the fourth byte of each packet start is the tile
// number times 8 plus the packet kind (0 spatial, 1 DC, 2 lowpass,
// 3 highpass, 4 flexbits); and a flexbits packet without a single bit is left
// out, its index entry the escape 0xFF. We write SUBSEQUENT_BYTES 4 with the
// profile record, a zero byte, and every flexbits packet (its start code and
// the trim). `headerSize` is where the index table starts; the reference's
// packets must come in the order of their entries (its sequential order).
::testing::AssertionResult inOurFraming(const std::vector<uint8_t>& theirs, size_t headerSize, const JxrEncoderLayout& layout,
                                        std::vector<uint8_t>* out) {
  size_t at = headerSize;
  if (at + 2 > theirs.size() || theirs[at] != 0x00 || theirs[at + 1] != 0x01) {
    return ::testing::AssertionFailure() << "no index table at " << headerSize;
  }
  at += 2;
  const size_t entries = layout.indexTable.size();
  // In frequency order a tile has four packets for bands 0 and one fewer for each step up, down to
  // one. In spatial order it has one.
  const size_t perTile = layout.frequencyOrder() ? 4 - std::min<size_t>(layout.bands, 3) : 1;
  std::vector<uint64_t> starts(entries);
  std::vector<bool> absent(entries);
  for (size_t k = 0; k < entries; ++k) {
    absent[k] = at < theirs.size() && theirs[at] >= 253;
    if (!readVlw(theirs, &at, &starts[k])) return ::testing::AssertionFailure() << "index table cut short";
    // Only a tile's fourth packet, the flexbits, may be missing; any other gap is an error.
    if (absent[k] && !(layout.frequencyOrder() && layout.bands == 0 && k % perTile == 3)) {
      return ::testing::AssertionFailure() << "packet " << k << " left out";
    }
  }
  if (at >= theirs.size() || theirs[at] != 0xFF) return ::testing::AssertionFailure() << "no escape after the table";
  // The reference's index entries count from the byte after the escape, which is where this copy
  // begins.
  const std::vector<uint8_t> packets(theirs.begin() + ptrdiff_t(at) + 1, theirs.end());
  std::vector<uint8_t> tiles;
  std::vector<uint64_t> ourStarts;
  for (size_t k = 0; k < entries; ++k) {
    // Offsets are taken anew, because each packet filled in below shifts all later ones by 4 or 5
    // bytes.
    ourStarts.push_back(tiles.size());
    if (absent[k]) {
      tiles.insert(tiles.end(), {0x00, 0x00, 0x01, 0x00});
      // The trim sits in the upper four bits: trim 3 gives 0x30.
      if (layout.trimFlexbits()) tiles.push_back(uint8_t(layout.trim << 4));
      continue;
    }
    // A packet ends where the next present one starts, or at the end of the data. With starts 0,
    // 40, 90, absent, 150 the third packet is bytes 90 to 149.
    size_t end = packets.size();
    for (size_t n = k + 1; n < entries; ++n)
      if (!absent[n]) {
        end = size_t(starts[n]);
        break;
      }
    const size_t start = size_t(starts[k]);
    // Entries that run backwards fail here too, since end then lies before start.
    if (start + 4 > end || end > packets.size() || packets[start] != 0 || packets[start + 1] != 0 ||
        packets[start + 2] != 1) {
      return ::testing::AssertionFailure() << "no packet at " << start;
    }
    tiles.insert(tiles.end(), packets.begin() + ptrdiff_t(start), packets.begin() + ptrdiff_t(end));
    // Clears the reference's tile and kind byte, which we write as zero.
    tiles[ourStarts.back() + 3] = 0;
  }
  JxrBitWriter table;
  table.putByte(0x00);
  table.putByte(0x01);
  for (uint64_t start : ourStarts) jxrWriteVlwEsc(table, start);
  jxrWriteVlwEsc(table, 4);
  for (uint8_t b : {111, 255, 0x00, 0x01}) table.putByte(b);
  table.flushAligned();
  // The header stays as the reference wrote it, so a comparison with our stream covers it as well.
  out->assign(theirs.begin(), theirs.begin() + ptrdiff_t(headerSize));
  out->insert(out->end(), table.bytes(), table.bytes() + table.size());
  out->insert(out->end(), tiles.begin(), tiles.end());
  return ::testing::AssertionSuccess();
}

// ifdOffset must be at least 8, or the resize would cut into the file header. Each entry's count
// is written as given, without a check against its data.
std::vector<uint8_t> ifdFile(const std::vector<IfdEntrySpec>& entries, uint32_t ifdOffset, size_t tail) {
  std::vector<uint8_t> f = {0x49, 0x49, 0xBC, 0x01};
  le(f, ifdOffset, 4);
  f.resize(ifdOffset, 0);
  // Out-of-line data follows the count, the 12-byte entries and the next-IFD offset: two entries
  // at offset 8 put it at 38.
  const uint32_t dataStart = ifdOffset + 2 + 12 * uint32_t(entries.size()) + 4;
  std::vector<uint8_t> outOfLine;
  le(f, uint32_t(entries.size()), 2);
  for (const auto& e : entries) {
    le(f, e.tag, 2);
    le(f, e.type, 2);
    le(f, e.count, 4);
    if (e.data.empty()) {
      le(f, e.value, 4);
    } else {
      // Each block starts at an even distance from dataStart: after 3 bytes at 38 the next block
      // goes to 42.
      if (outOfLine.size() & 1) outOfLine.push_back(0);
      le(f, dataStart + uint32_t(outOfLine.size()), 4);
      outOfLine.insert(outOfLine.end(), e.data.begin(), e.data.end());
    }
  }
  le(f, 0, 4);
  f.insert(f.end(), outOfLine.begin(), outOfLine.end());
  f.resize(f.size() + tail, 0);
  return f;
}

// The first fifteen bytes are fixed, so only formats that differ in the last byte can be named.
std::vector<uint8_t> pixelFormatGuid(uint8_t lastByte) {
  return {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, lastByte};
}

}  // namespace qz::test
