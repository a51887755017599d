// Encodes a PGM (grey) or PPM (RGB) picture with our encoder and writes the
// codestream, so it can be compared bit for bit with the reference
// encoder's. Usage: probe in.pnm out.bin bands format(0 grey, 3 444, and
// with a PAM picture 4 CMYK, 6 n channels) [quantiser]. JXR_FREQ=1 writes
// the frequency order, JXR_L the overlap mode, JXR_F the flexbits trim; JXR_V / JXR_H ("2 3") give the macroblock columns and
// rows of the tiles, as the reference's -V / -H do (the rest is one more tile).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/internal/JxrEncoder.h"
#include "image/jpegxr/internal/JxrMacroblockWriter.h"
#include "image/jpegxr/internal/JxrReconstruct.h"

using namespace qz;

struct Source {
  uint32_t w, h, n;
  std::vector<int32_t> v;
};

int fill(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  const auto* src = static_cast<const Source*>(image->userData());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      for (uint32_t c = 0; c < src->n; ++c)
        samples[src->n * (16 * y + x) + c] = px < src->w && py < src->h ? src->v[src->n * (py * src->w + px) + c] : 0;
    }
  return 0;
}

// synth out.pgm columns rows: reads one line per macroblock (raster order)
// of "position:value" entries of its record and writes the grey picture
// whose lossless transform gives those records.
int synth(int argc, char** argv) {
  if (argc < 5) return 2;
  const int columns = std::atoi(argv[3]), rows = std::atoi(argv[4]);
  std::vector<uint8_t> pix(size_t(columns) * rows * 256);
  char line[65536];
  for (int mb = 0; mb < columns * rows; ++mb) {
    int32_t record[256] = {}, raster[256];
    if (!std::fgets(line, sizeof line, stdin)) return 2;
    for (char* p = line; *p;) {
      char* end = nullptr;
      const long pos = std::strtol(p, &end, 10);
      if (end == p || *end != ':') break;
      record[pos] = int32_t(std::strtol(end + 1, &p, 10));
    }
    jxrInverseMacroblock(record, raster, true, false);
    for (int i = 0; i < 256; ++i) {
      const int v = raster[i] + 128;
      if (v < 0 || v > 255) {
        std::fprintf(stderr, "macroblock %d: sample %d out of range\n", mb, v);
        return 1;
      }
      const int x = (mb % columns) * 16 + i % 16, y = (mb / columns) * 16 + i / 16;
      pix[size_t(y) * columns * 16 + x] = uint8_t(v);
    }
  }
  FILE* o = std::fopen(argv[2], "wb");
  std::fprintf(o, "P5 %d %d 255\n", columns * 16, rows * 16);
  std::fwrite(pix.data(), 1, pix.size(), o);
  std::fclose(o);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "synth") return synth(argc, argv);
  if (argc < 5) return 2;
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 2;
  char magic[3] = {};
  unsigned w = 0, h = 0, maxv = 0, depth = 0;
  if (std::fscanf(f, "%2s", magic) != 1) return 2;
  if (magic[1] == '7') {
    // PAM (n channels): WIDTH, HEIGHT, DEPTH, MAXVAL in this order, ENDHDR.
    if (std::fscanf(f, " WIDTH %u HEIGHT %u DEPTH %u MAXVAL %u ENDHDR", &w, &h, &depth, &maxv) != 4) return 2;
  } else if (std::fscanf(f, "%u %u %u", &w, &h, &maxv) != 3) {
    return 2;
  }
  std::fgetc(f);
  Source src{w, h, magic[1] == '7' ? depth : magic[1] == '6' ? 3u : 1u, {}};
  src.v.resize(size_t(w) * h * src.n);
  for (auto& v : src.v) v = std::fgetc(f);
  std::fclose(f);
  const uint32_t bands = uint32_t(std::atoi(argv[3])), format = uint32_t(std::atoi(argv[4]));
  uint8_t window[5] = {};
  JxrImage* image = JxrImage::createForEncoding(w, h, window);
  // 4: CMYK as YUVK, 6: n channels as they are.
  image->setInternalColorFormat(format, format == 0 ? 1 : format >= 4 ? src.n : 3);
  image->setExternalColorFormat(format == 0 ? 0 : format >= 4 ? format : 7);
  image->setOutputBitDepth(1);
  image->setBandsPresent(bands);
  const char* trim = std::getenv("JXR_F");
  image->setTrimFlexBits(trim ? uint32_t(std::atoi(trim)) : 0);
  const char* overlap = std::getenv("JXR_L");
  image->setOverlapMode(overlap ? uint32_t(std::atoi(overlap)) : 0);
  image->setHardTiling(0);
  const char* freq = std::getenv("JXR_FREQ");
  image->setFrequencyMode(freq && std::atoi(freq) ? 1 : 0);
  image->setProfile(111);
  image->setLevel(255);
  image->setLongWords(1);
  image->setAlphaPlane(0);
  // Tile sizes from JXR_V / JXR_H; what they leave over is one more tile.
  auto sizes = [](const char* name, uint32_t total) {
    std::vector<uint32_t> v;
    const char* s = std::getenv(name);
    uint32_t sum = 0;
    for (char* end = nullptr; s && *s; s = end) {
      const unsigned long n = std::strtoul(s, &end, 10);
      if (end == s) break;
      v.push_back(uint32_t(n));
      sum += uint32_t(n);
    }
    if (!v.empty() && sum < total) v.push_back(total - sum);
    if (v.empty()) v.push_back(0);
    v.resize(2 * v.size(), 0);
    return v;
  };
  std::vector<uint32_t> cols = sizes("JXR_V", (w + 15) / 16), rows = sizes("JXR_H", (h + 15) / 16);
  image->setTileColumns(uint32_t(cols.size() / 2));
  image->setTileRows(uint32_t(rows.size() / 2));
  image->setTileColumnWidths(cols.data());
  image->setTileRowHeights(rows.data());
  const uint8_t qv = argc > 5 ? uint8_t(std::atoi(argv[5])) : 0;
  uint8_t q[JxrImage::kMaxComponents] = {};
  for (uint8_t& v : q) v = qv;
  image->setQuantizers(q);
  image->setUserData(&src);
  image->setSourceCallback(&fill);
  JxrContainer* container = JxrContainer::create();
  container->beginFile();
  const int32_t before = container->stream().size();
  const int32_t rc = jxrEncodeWith(*image, *container, &jxrWriteMacroblock);
  std::fprintf(stderr, "rc %d\n", rc);
  const JxrBitWriter& s = container->stream();
  FILE* o = std::fopen(argv[2], "wb");
  std::fwrite(s.bytes() + before, 1, size_t(s.size() - before), o);
  std::fclose(o);
  return rc == 0 ? 0 : 1;
}
