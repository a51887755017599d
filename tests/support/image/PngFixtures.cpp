/*
 * Runs the netpbm tools and pngcheck on byte vectors, and edits PNG files chunk by chunk. Each
 * tool call writes its input to a fresh TempDir, goes through the shell and reads the result back
 * before the directory is removed, so nothing is shared between calls. Decoded pictures pass
 * through parsePam and then premultipliedFromPam, which gives the words to compare a decoder's
 * output with. For edits, splitChunks and joinChunks are inverses on a well-formed file, and
 * makeChunk supplies a correct CRC where one is wanted.
 */
#include "support/image/PngFixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/image/JxrFixtures.h"

namespace qz::test {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  // The shift is signed so that the loop can end below zero, after 24, 16, 8 and 0.
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

}  // namespace

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open also sets the stream's error state, so this covers a path that cannot be
  // created.
  return bool(out);
}

std::vector<uint8_t> makePnm(uint32_t width, uint32_t height, uint32_t depth, uint32_t maxval,
                             const std::vector<uint32_t>& samples) {
  // A depth other than 3 is written as grey. The caller must pass width * height * depth samples,
  // as the count is not checked.
  const std::string head = std::string(depth == 3 ? "P6\n" : "P5\n") + std::to_string(width) + " " +
                           std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (uint32_t s : samples) {
    // PNM stores samples in two bytes, high byte first, once maxval exceeds 255: 0x1234 becomes 12
    // 34.
    if (maxval > 255) out.push_back(uint8_t(s >> 8));
    out.push_back(uint8_t(s));
  }
  return out;
}

std::vector<uint8_t> pnmToPng(const std::vector<uint8_t>& pnm, const std::string& options,
                              const std::vector<uint8_t>& alphaPgm) {
  TempDir dir;
  if (dir.path.empty() || !writeBytes(dir.file("in.pnm"), pnm)) return {};
  // The options go into the shell command as they are, so one string can carry several flags.
  std::string cmd = "pnmtopng " + options;
  if (!alphaPgm.empty()) {
    if (!writeBytes(dir.file("alpha.pgm"), alphaPgm)) return {};
    cmd += " -alpha=" + dir.file("alpha.pgm");
  }
  cmd += " " + dir.file("in.pnm") + " > " + dir.file("out.png") + " 2>/dev/null";
  // A missing tool also ends here, since the shell then returns a non-zero status.
  if (std::system(cmd.c_str()) != 0) return {};
  return readFile(dir.file("out.png"));
}

PamPicture parsePam(const std::vector<uint8_t>& bytes) {
  PamPicture pam;
  size_t pos = 0;
  // Returns the text up to the newline and steps over it, so after the ENDHDR line `pos` stands on
  // the first sample byte.
  auto line = [&]() {
    std::string s;
    while (pos < bytes.size() && bytes[pos] != '\n') s += char(bytes[pos++]);
    ++pos;
    return s;
  };
  if (line() != "P7") return pam;
  for (;;) {
    // A header that runs out before ENDHDR leaves `ok` false.
    if (pos >= bytes.size()) return pam;
    const std::string l = line();
    if (l == "ENDHDR") break;
    const size_t space = l.find(' ');
    const std::string key = l.substr(0, space);
    // Keys without a number, or with text such as TUPLTYPE, get 0 and match none of the names
    // below.
    const uint32_t value = space == std::string::npos ? 0 : uint32_t(std::strtoul(l.c_str() + space + 1, nullptr, 10));
    if (key == "WIDTH") pam.width = value;
    if (key == "HEIGHT") pam.height = value;
    if (key == "DEPTH") pam.depth = value;
    if (key == "MAXVAL") pam.maxval = value;
  }
  const size_t count = size_t(pam.width) * pam.height * pam.depth;
  const size_t bytesPer = pam.maxval > 255 ? 2 : 1;
  if (pam.maxval == 0 || bytes.size() - pos < count * bytesPer) return pam;
  pam.samples.resize(count);
  for (size_t i = 0; i < count; ++i, pos += bytesPer)
    pam.samples[i] = bytesPer == 2 ? uint32_t(bytes[pos]) << 8 | bytes[pos + 1] : bytes[pos];
  pam.ok = true;
  return pam;
}

PamPicture pngToPam(const std::vector<uint8_t>& png) {
  TempDir dir;
  if (dir.path.empty() || !writeBytes(dir.file("in.png"), png)) return {};
  const std::string cmd =
      "pngtopam -alphapam " + dir.file("in.png") + " > " + dir.file("out.pam") + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return parsePam(readFile(dir.file("out.pam")));
}

bool pngcheckAccepts(const std::vector<uint8_t>& png, std::string* report) {
  TempDir dir;
  if (dir.path.empty() || !writeBytes(dir.file("in.png"), png)) return false;
  const std::string cmd = "pngcheck -v " + dir.file("in.png") + " > " + dir.file("report.txt") + " 2>&1";
  const int rc = std::system(cmd.c_str());
  // The report is filled whether or not pngcheck accepts the file, so a failing test can print it.
  // It stays untouched when the input could not be written.
  if (report) {
    const std::vector<uint8_t> r = readFile(dir.file("report.txt"));
    report->assign(r.begin(), r.end());
  }
  return rc == 0;
}

// Needs a picture with `ok` set: a file with too few samples keeps its sizes but has no samples.
// `gamma`, when given, needs 256 entries.
std::vector<uint32_t> premultipliedFromPam(const PamPicture& pam, const uint8_t* gamma) {
  std::vector<uint32_t> out(size_t(pam.width) * pam.height);
  // Samples of 1, 2 and 4 bits widen exactly as v * 255 / maxval; 16-bit
  // samples keep their high byte.
  auto eight = [&](uint32_t v) -> uint32_t {
    if (pam.maxval == 255) return v;
    if (pam.maxval == 65535) return v >> 8;
    // With maxval 3, 2 becomes 2 * 255 / 3 = 170.
    return v * 255 / pam.maxval;
  };
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t* s = pam.samples.data() + i * pam.depth;
    uint32_t r, g, b, a = 255;
    if (pam.depth <= 2) {
      r = g = b = eight(s[0]);
      if (pam.depth == 2) a = eight(s[1]);
    } else {
      r = eight(s[0]), g = eight(s[1]), b = eight(s[2]);
      if (pam.depth == 4) a = eight(s[3]);
    }
    // Fully transparent pixels become 0 whatever colour is stored beneath them.
    if (a == 0) {
      out[i] = 0;
      continue;
    }
    if (gamma) r = gamma[r], g = gamma[g], b = gamma[b];
    // With alpha 128, 200 becomes 200 * 128 >> 8 = 100. Opaque pixels skip this because the shift
    // would darken them: 255 * 255 >> 8 is 254.
    if (a != 255) r = r * a >> 8, g = g * a >> 8, b = b * a >> 8;
    out[i] = a << 24 | r << 16 | g << 8 | b;
  }
  return out;
}

std::vector<PngChunk> splitChunks(const std::vector<uint8_t>& png) {
  std::vector<PngChunk> chunks;
  // Steps over the signature without checking it.
  size_t pos = 8;
  // Twelve bytes are the least a chunk takes: length, type and CRC. Fewer left over at the end are
  // ignored.
  while (png.size() >= pos + 12) {
    const uint32_t length = be32(&png[pos]);
    // One chunk reaching past the end discards the whole list, so callers never see a partial one.
    if (png.size() - pos - 12 < length) return {};
    PngChunk c;
    c.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    c.data.assign(png.begin() + long(pos + 8), png.begin() + long(pos + 8 + length));
    c.crc = be32(&png[pos + 8 + length]);
    chunks.push_back(std::move(c));
    pos += 12 + length;
  }
  return chunks;
}

std::vector<uint8_t> joinChunks(const std::vector<PngChunk>& chunks) {
  std::vector<uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const PngChunk& c : chunks) {
    // The length comes from the data, while the CRC is written as stored, so a test can change
    // either the data or the CRC and get a mismatch.
    putBe32(out, uint32_t(c.data.size()));
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    putBe32(out, c.crc);
  }
  return out;
}

PngChunk makeChunk(const std::string& type, const std::vector<uint8_t>& data) {
  PngChunk c{type, data, 0};
  // A PNG CRC covers type and data but not the length.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  // zlib's crc32 returns its initial value for a null buffer, which an empty vector may hand out;
  // that would lose the CRC of the type.
  if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
  c.crc = uint32_t(crc);
  return c;
}

// `piece` must be above 0, or the cutting loop would not advance. Input that splitChunks rejects
// comes back as a bare signature.
std::vector<uint8_t> recutImageData(const std::vector<uint8_t>& png, size_t piece) {
  std::vector<PngChunk> in = splitChunks(png), out;
  std::vector<uint8_t> idat;
  size_t at = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i].type != "IDAT") {
      out.push_back(in[i]);
      continue;
    }
    // Remembers where the first image data stood among the kept chunks, so the new pieces go back
    // to that place.
    if (idat.empty()) at = out.size();
    idat.insert(idat.end(), in[i].data.begin(), in[i].data.end());
  }
  std::vector<PngChunk> pieces;
  // Ten bytes with a piece of 4 give chunks of 4, 4 and 2. The compressed stream itself is
  // unchanged.
  for (size_t off = 0; off < idat.size(); off += piece)
    pieces.push_back(makeChunk("IDAT", std::vector<uint8_t>(idat.begin() + long(off),
                                                            idat.begin() + long(std::min(idat.size(), off + piece)))));
  out.insert(out.begin() + long(at), pieces.begin(), pieces.end());
  return joinChunks(out);
}

}  // namespace qz::test
