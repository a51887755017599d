// Encodes raw interleaved samples (stdin) with the reference library's
// encoder through its glue layer, for the pixel formats its command-line
// encoder cannot read (CMYK, n channels). Usage:
//   refenc out.jxr formatRow width height internalFormat quantiser overlap bands frequency(0/1) [alphaMode [alphaQuantiser]]
// alphaMode 2: the alpha plane in a codestream of its own; 3: an alpha image
// plane in the image's codestream. The alpha quantiser defaults to 1 (lossless).
// formatRow is our pixel-format row; internalFormat 0 YONLY, 3 YUV444, 4 YUVK, 6 NCOMPONENT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/jpegxr/JxrPixelFormats.h"

// Last: the glue header defines macros that clash with the standard headers.
#include <JXRGlue.h>

int main(int argc, char** argv) {
  if (argc < 10) return 2;
  const int row = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const qz::JxrPixelFormat* f = qz::jxrPixelFormat(row);
  uint8_t guid[16];
  if (f == nullptr || !qz::jxrPixelFormatGuid(row, guid)) return 2;
  PKPixelFormatGUID pf;
  std::memcpy(&pf, guid, 16);
  const int bytes = f->bitDepth == qz::kJxrBd8 ? 1 : f->bitDepth <= qz::kJxrBd16F ? 2 : 4;
  const size_t stride = size_t(w) * f->channels * bytes;
  std::vector<uint8_t> pixels(stride * h);
  if (std::fread(pixels.data(), 1, pixels.size(), stdin) != pixels.size()) return 3;
  PKFactory* factory = nullptr;
  WMPStream* stream = nullptr;
  PKImageEncode* encoder = nullptr;
  if (PKCreateFactory(&factory, PK_SDK_VERSION) < 0) return 4;
  bool ok = factory->CreateStreamFromFilename(&stream, argv[1], "wb") >= 0 && PKImageEncode_Create_WMP(&encoder) >= 0;
  if (ok) {
    CWMIStrCodecParam p;
    std::memset(&p, 0, sizeof p);
    p.uiDefaultQPIndex = uint8_t(std::atoi(argv[6]));
    const uint8_t alphaQuantiser = uint8_t(argc > 11 ? std::atoi(argv[11]) : 1);
    p.uiDefaultQPIndexAlpha = alphaQuantiser;
    p.cfColorFormat = COLORFORMAT(std::atoi(argv[5]));
    p.bdBitDepth = BD_LONG;
    p.olOverlap = OVERLAP(std::atoi(argv[7]));
    p.sbSubband = SUBBAND(std::atoi(argv[8]));
    p.bfBitstreamFormat = std::atoi(argv[9]) ? FREQUENCY : SPATIAL;
    p.bProgressiveMode = std::atoi(argv[9]) ? TRUE : FALSE;
    p.uAlphaMode = argc > 10 ? std::atoi(argv[10]) : 0;
    p.cChannel = f->channels - (f->alpha ? 1 : 0);
    ok = encoder->Initialize(encoder, stream, &p, sizeof p) >= 0;
    if (ok && p.uAlphaMode == 2) encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = alphaQuantiser;
    if (!ok) std::fprintf(stderr, "initialize failed\n");
    ok = ok && encoder->SetPixelFormat(encoder, pf) >= 0 && encoder->SetSize(encoder, w, h) >= 0 &&
         encoder->SetResolution(encoder, 96.0f, 96.0f) >= 0;
    if (!ok) std::fprintf(stderr, "setup failed\n");
    ok = ok && encoder->WritePixels(encoder, h, pixels.data(), U32(stride)) >= 0;
  }
  if (encoder) {
    encoder->Release(&encoder);
  } else if (stream) {
    stream->Close(&stream);
  }
  factory->Release(&factory);
  std::fprintf(stderr, ok ? "ok\n" : "failed\n");
  return ok ? 0 : 1;
}
