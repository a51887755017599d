// Decodes a file with our decoder and with the reference library's decoder
// (glue layer) and reports the first sample where they differ. The glue
// layer leaves the alpha of CMYK and n-channel formats out, so for formats
// with alpha the reference samples come from JxrDecApp's TIFF instead
// (JxrDecApp must be on PATH).
// A separate alpha codestream is decoded with a second codec object.
// Usage: decmp file.jxr
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
  uint32_t first = 0, count = 0;  // the channels one codestream fills
};

int keep(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* o = static_cast<Out*>(image->userData());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      if (px >= o->w || py >= o->h) continue;
      for (uint32_t c = 0; c < o->count; ++c)
        o->v[(size_t(py) * o->w + px) * o->n + o->first + c] =
            samples[o->count * (16 * y + x) + (o->blueFirst && c < 3 ? 2 - c : c)];
    }
  return 0;
}

// The pixel bytes of an uncompressed single-strip little-endian TIFF.
std::vector<uint8_t> tiffPixels(const std::vector<uint8_t>& t) {
  auto u16 = [&](size_t i) { return i + 2 <= t.size() ? uint32_t(t[i] | t[i + 1] << 8) : 0u; };
  auto u32 = [&](size_t i) { return i + 4 <= t.size() ? u16(i) | u16(i + 2) << 16 : 0u; };
  const size_t ifd = u32(4);
  uint32_t offset = 0, count = 0;
  for (uint32_t e = 0; e < u16(ifd); ++e) {
    const size_t at = ifd + 2 + 12 * e;
    const uint32_t value = u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8);
    if (u16(at) == 273) offset = u16(at + 4) == 1 || u32(at + 4) == 1 ? value : u32(value);
    if (u16(at) == 279) count = u32(at + 4) == 1 ? value : 0;
  }
  if (count == 0 || size_t(offset) + count > t.size()) return {};
  return std::vector<uint8_t>(t.begin() + offset, t.begin() + offset + count);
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
  const bool separate = c->alphaOffset(0) != 0;
  ours.count = separate ? ours.n - 1 : ours.n;
  JxrImage* image = JxrImage::create();
  image->setContainerInfo(row, ours.w, ours.h, separate, 0, 0, 0);
  image->setUserData(&ours);
  image->setMacroblockCallback(&keep);
  int32_t rc = image->decode(file.data() + c->imageOffset(0), int32_t(c->imageByteCount(0)), 0);
  JxrImage::release(image);
  std::printf("format %s, ours rc %d\n", pf->name, rc);
  if (separate) {
    ours.first = ours.n - 1, ours.count = 1, ours.blueFirst = false;
    JxrImage* alpha = JxrImage::create();
    alpha->setContainerInfo(row, ours.w, ours.h, 1, 0, 0, 1);
    alpha->setUserData(&ours);
    alpha->setMacroblockCallback(&keep);
    // The reference writes the alpha codestream's end offset as its count.
    const uint32_t at = c->alphaOffset(0), count = std::min<uint32_t>(c->alphaByteCount(0), uint32_t(file.size()) - at);
    const int32_t arc = alpha->decode(file.data() + at, int32_t(count), 0);
    JxrImage::release(alpha);
    std::printf("separate alpha codestream, ours rc %d\n", arc);
    if (rc == 0) rc = arc;
  }

  const int bytes = pf->bitDepth == kJxrBd8 ? 1 : pf->bitDepth <= kJxrBd16F ? 2 : 4;
  // JXR_DUMP: our samples, little-endian in the layout's order, to that file.
  if (const char* dump = std::getenv("JXR_DUMP"))
    if (FILE* f = std::fopen(dump, "wb")) {
      for (int32_t v : ours.v)
        for (int b = 0; b < bytes; ++b) std::fputc(uint32_t(v) >> (8 * b) & 255, f);
      std::fclose(f);
    }
  if (argc > 2) {
    // A lossless file against its input (raw samples in the layout's order).
    std::vector<uint8_t> input;
    if (FILE* f = std::fopen(argv[2], "rb")) {
      for (int ch; (ch = std::fgetc(f)) != EOF;) input.push_back(uint8_t(ch));
      std::fclose(f);
    }
    size_t lost = 0;
    for (size_t i = 0; i < ours.v.size() && (i + 1) * bytes <= input.size(); ++i) {
      const uint8_t* p = &input[i * bytes];
      const int32_t in = bytes == 1 ? p[0] : int32_t(p[0] | p[1] << 8);
      if (in != ours.v[i] && lost++ < 5)
        std::printf("input differs: pixel %zu,%zu channel %zu: ours %d, input %d\n", i / pf->channels % ours.w,
                    i / pf->channels / ours.w, i % pf->channels, ours.v[i], in);
    }
    std::printf("%zu of %zu samples differ from the input\n", lost, ours.v.size());
  }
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
  bool alphaUnchecked = false;
  if (pf->alpha) {
    const std::string tif = std::string(argv[1]) + ".ref.tif";
    const std::string cmd = "JxrDecApp -i " + std::string(argv[1]) + " -o " + tif + " >/dev/null 2>&1";
    std::vector<uint8_t> t;
    // JXR_REF_TIFF: compare with that TIFF instead (e.g. the reference's
    // decode of the same picture coded in the other order).
    const char* given = std::getenv("JXR_REF_TIFF");
    if (given != nullptr || std::system(cmd.c_str()) == 0)
      if (FILE* f = std::fopen(given != nullptr ? given : tif.c_str(), "rb")) {
        for (int ch; (ch = std::fgetc(f)) != EOF;) t.push_back(uint8_t(ch));
        std::fclose(f);
      }
    std::remove(tif.c_str());
    t = tiffPixels(t);
    // JxrDecApp writes no n-channel format with interleaved alpha: then the
    // alpha channel is not compared.
    if (t.size() < size_t(stride) * h) {
      std::printf("JxrDecApp gave no samples: alpha not compared\n");
      alphaUnchecked = true;
    } else {
      std::memcpy(ref.data(), t.data(), size_t(stride) * h);
      // The TIFF holds red first; the comparison below takes the layout's order.
      if (ours.blueFirst || (separate && std::strstr(pf->name, "BGR") != nullptr))
        for (size_t i = 0; i < size_t(w) * h; ++i)
          for (int b = 0; b < bytes; ++b)
            std::swap(ref[i * pf->channels * bytes + b], ref[(i * pf->channels + 2) * bytes + b]);
    }
  }
  size_t bad = 0;
  for (size_t i = 0; i < ours.v.size(); ++i) {
    const uint8_t* p = &ref[i * bytes];
    const int32_t theirs = bytes == 1 ? p[0] : bytes == 2 ? int32_t(p[0] | p[1] << 8) : int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    if (alphaUnchecked && i % pf->channels == pf->channels - 1u) continue;
    if (theirs != ours.v[i] && bad++ < 5)
      std::printf("pixel %zu,%zu channel %zu: ours %d, reference %d\n", i / pf->channels % ours.w,
                  i / pf->channels / ours.w, i % pf->channels, ours.v[i], theirs);
  }
  std::printf("%zu of %zu samples differ\n", bad, ours.v.size());
  if (bad != 0) {
    std::vector<size_t> perChannel(pf->channels);
    for (size_t i = 0; i < ours.v.size(); ++i) {
      const uint8_t* p = &ref[i * bytes];
      const int32_t theirs = bytes == 1 ? p[0] : bytes == 2 ? int32_t(p[0] | p[1] << 8) : int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
      if (!(alphaUnchecked && i % pf->channels == pf->channels - 1u) && theirs != ours.v[i]) ++perChannel[i % pf->channels];
    }
    std::printf("per channel:");
    for (size_t n : perChannel) std::printf(" %zu", n);
    std::printf("\n");
  }
  if (bad != 0) {
    // Which macroblocks (raster order) and channels differ.
    std::printf("macroblocks:");
    const uint32_t columns = (ours.w + 15) / 16;
    std::vector<uint32_t> masks(columns * ((ours.h + 15) / 16));
    for (size_t i = 0; i < ours.v.size(); ++i) {
      const uint8_t* p = &ref[i * bytes];
      const int32_t theirs = bytes == 1 ? p[0] : bytes == 2 ? int32_t(p[0] | p[1] << 8) : int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
      const size_t px = i / pf->channels;
      if (alphaUnchecked && i % pf->channels == pf->channels - 1u) continue;
      if (theirs != ours.v[i]) masks[(px / ours.w / 16) * columns + px % ours.w / 16] |= 1u << (i % pf->channels);
    }
    for (size_t m = 0; m < masks.size(); ++m)
      if (masks[m]) std::printf(" %zu:%x", m, masks[m]);
    std::printf("\n");
  }
  return bad == 0 && rc == 0 ? 0 : 1;
}
