// Decodes a file with our decoder and with the reference library's decoder
// (glue layer) and reports the first sample where they differ.
// Usage: decmp file.jxr
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrPixelFormats.h"

// Last: the glue header defines macros that clash with the standard headers.
#include <JXRGlue.h>

using namespace qz;

struct Out {
  uint32_t w, h, n;
  std::vector<int32_t> v;
  bool blueFirst;  // our samples come red first; the reference keeps the layout's order
};

int keep(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* o = static_cast<Out*>(image->userData());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      if (px >= o->w || py >= o->h) continue;
      for (uint32_t c = 0; c < o->n; ++c)
        o->v[(size_t(py) * o->w + px) * o->n + c] = samples[o->n * (16 * y + x) + (o->blueFirst && c < 3 ? 2 - c : c)];
    }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<uint8_t> file;
  if (FILE* f = std::fopen(argv[1], "rb")) {
    for (int ch; (ch = std::fgetc(f)) != EOF;) file.push_back(uint8_t(ch));
    std::fclose(f);
  }
  JxrContainer* c = JxrContainer::create();
  if (c->parse(file.data(), int32_t(file.size())) != 0) return 3;
  const int32_t row = c->pixelFormatIndex(0);
  const JxrPixelFormat* pf = jxrPixelFormat(row);
  Out ours{c->imageWidth(0), c->imageHeight(0), pf->channels, {}, std::strstr(pf->name, "BGR") != nullptr};
  ours.v.assign(size_t(ours.w) * ours.h * ours.n, 0);
  JxrImage* image = JxrImage::create();
  image->setContainerInfo(row, ours.w, ours.h, c->alphaOffset(0) != 0, 0, 0, 0);
  image->setUserData(&ours);
  image->setMacroblockCallback(&keep);
  const int32_t rc = image->decode(file.data() + c->imageOffset(0), int32_t(c->imageByteCount(0)), 0);
  std::printf("format %s, ours rc %d\n", pf->name, rc);

  const int bytes = pf->bitDepth == kJxrBd8 ? 1 : pf->bitDepth <= kJxrBd16F ? 2 : 4;
  PKCodecFactory* factory = nullptr;
  PKImageDecode* decoder = nullptr;
  PKCreateCodecFactory(&factory, WMP_SDK_VERSION);
  if (factory->CreateDecoderFromFile(argv[1], &decoder) < 0) return 4;
  I32 w = 0, h = 0;
  decoder->GetSize(decoder, &w, &h);
  const uint32_t stride = uint32_t(w) * pf->channels * bytes;
  std::vector<uint8_t> ref(size_t(stride) * ((h + 15) / 16 * 16));
  PKRect rect = {0, 0, w, h};
  if (decoder->Copy(decoder, &rect, ref.data(), stride) < 0) return 5;
  size_t bad = 0;
  for (size_t i = 0; i < ours.v.size(); ++i) {
    const uint8_t* p = &ref[i * bytes];
    const int32_t theirs = bytes == 1 ? p[0] : bytes == 2 ? int32_t(p[0] | p[1] << 8) : int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    if (theirs != ours.v[i] && bad++ < 5)
      std::printf("pixel %zu,%zu channel %zu: ours %d, reference %d\n", i / pf->channels % ours.w,
                  i / pf->channels / ours.w, i % pf->channels, ours.v[i], theirs);
  }
  std::printf("%zu of %zu samples differ\n", bad, ours.v.size());
  if (bad != 0) {
    // Which macroblocks (raster order) and channels differ.
    std::printf("macroblocks:");
    const uint32_t columns = (ours.w + 15) / 16;
    std::vector<uint32_t> masks(columns * ((ours.h + 15) / 16));
    for (size_t i = 0; i < ours.v.size(); ++i) {
      const uint8_t* p = &ref[i * bytes];
      const int32_t theirs = bytes == 1 ? p[0] : bytes == 2 ? int32_t(p[0] | p[1] << 8) : int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
      const size_t px = i / pf->channels;
      if (theirs != ours.v[i]) masks[(px / ours.w / 16) * columns + px % ours.w / 16] |= 1u << (i % pf->channels);
    }
    for (size_t m = 0; m < masks.size(); ++m)
      if (masks[m]) std::printf(" %zu:%x", m, masks[m]);
    std::printf("\n");
  }
  return bad == 0 && rc == 0 ? 0 : 1;
}
