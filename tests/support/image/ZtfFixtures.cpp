/*
 * Builds ZTF files and the two kinds of payload tests put in them: raw LZMA streams and JPEG XR
 * images. ztfFile only frames the streams it is given and does not look inside them, so a test can
 * combine good and damaged parts freely. JPEG XR images come from JxrEncApp through a BMP, except
 * the 16-bit formats, which go straight to the reference library when the build has it. The
 * payload makers return an empty vector on failure, which callers have to check before framing it.
 */
#include "support/image/ZtfFixtures.h"

#include <lzma.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/image/JxrFixtures.h"

#if QZ_HAVE_JXRGLUE
// Last: the glue header defines min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max
#endif

namespace qz::test {

namespace {

#if QZ_HAVE_JXRGLUE
// Lossless 16-bit RGB through the reference library's encoder, into `path`.
bool encode16(const std::string& path, const PKPixelFormatGUID& format, uint32_t w, uint32_t h,
              const std::vector<uint8_t>& pixels) {
  // Two bytes per pixel, in rows without padding, matching the stride of w * 2 given to
  // WritePixels.
  if (pixels.size() != size_t(w) * h * 2) return false;
  PKFactory* factory = nullptr;
  if (PKCreateFactory(&factory, PK_SDK_VERSION) < 0) return false;
  struct WMPStream* stream = nullptr;
  PKImageEncode* encoder = nullptr;
  bool ok =
      factory->CreateStreamFromFilename(&stream, path.c_str(), "wb") >= 0 && PKImageEncode_Create_WMP(&encoder) >= 0;
  if (ok) {
    CWMIStrCodecParam params;
    std::memset(&params, 0, sizeof params);
    params.uiDefaultQPIndex = 1;  // lossless
    params.cfColorFormat = YUV_444;
    params.bdBitDepth = BD_LONG;
    params.olOverlap = OL_ONE;
    params.bfBitstreamFormat = SPATIAL;
    params.sbSubband = SB_ALL;
    params.cChannel = 3;
    std::vector<uint8_t> rows(pixels);  // the library takes a writable buffer
    // The encoder has to know its stream, format and size before it takes pixels; the chain stops
    // at the first step that fails.
    ok = encoder->Initialize(encoder, stream, &params, sizeof params) >= 0 &&
         encoder->SetPixelFormat(encoder, format) >= 0 && encoder->SetSize(encoder, I32(w), I32(h)) >= 0 &&
         encoder->SetResolution(encoder, 96.0f, 96.0f) >= 0 &&
         encoder->WritePixels(encoder, h, rows.data(), w * 2) >= 0;
  }
  // Releasing the encoder closes the stream it was given.
  if (encoder) {
    encoder->Release(&encoder);
  } else if (stream) {
    // Reached when the stream was opened but no encoder was made to take it over.
    stream->Close(&stream);
  }
  factory->Release(&factory);
  return ok;
}
#endif

// Writes the low `bytes` bytes of `v`, highest first: 0x1234 in 3 bytes is 00 12 34.
void putBe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> ztfFile(const ZtfFileLayout& layout) {
  // This width serves both the payload length and the length ahead of each stream.
  const int lengthBytes = layout.version == 0 ? 3 : 4;
  std::vector<uint8_t> body;
  body.push_back(layout.formatByte);
  body.push_back(layout.log2Width);
  body.push_back(layout.log2Height);
  // Written as given rather than counted from `streams`, so the two may disagree in a test.
  body.push_back(layout.levels);
  for (const auto& s : layout.streams) {
    putBe(body, s.size(), lengthBytes);
    body.insert(body.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> file;
  file.reserve(12 + body.size());
  for (char c : {'Z', 'T', 'F'}) file.push_back(uint8_t(c));
  if (layout.newLayout) {
    for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0xFF), layout.version}) file.push_back(b);
  }
  // The payload is everything after a 12-byte (new) or 6-byte (old) header.
  const size_t headerBytes = layout.newLayout ? 12 : 6;
  // The length field is not in `file` yet, so its size is added here. An old-layout file of
  // version 0 with one 10-byte stream has a body of 4 + 3 + 10 = 17 and a size of 23, giving a
  // payload of 23 - 6 = 17.
  const size_t fileSize = file.size() + lengthBytes + body.size();
  // A length of 0 or more replaces the computed one, for files whose header lies about their size;
  // a negative one asks for the computed value.
  const uint64_t payload = layout.payloadLength >= 0 ? uint64_t(layout.payloadLength)
                                                   : (fileSize >= headerBytes ? fileSize - headerBytes : 0);
  putBe(file, payload, lengthBytes);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> ztfLzmaStream(const std::vector<uint8_t>& raw, bool endMarker) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.dict_size = 1u << 16;
  // The extended LZMA1 filter is used because its flags decide whether an end marker is written.
  options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_set_ext_size(options, uint64_t(raw.size()));
  const lzma_filter chain[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Room for the 5 property bytes and for data that grows when compressed. The encoder cannot
  // enlarge the buffer and fails when it is full; 100 raw bytes get 333.
  std::vector<uint8_t> out(5 + raw.size() * 2 + 128);
  uint32_t propsSize = 0;
  if (lzma_properties_size(&propsSize, &chain[0]) != LZMA_OK || propsSize != 5) return {};
  if (lzma_properties_encode(&chain[0], out.data()) != LZMA_OK) return {};
  // The encoder appends from `pos` and moves it, so the stream follows the properties directly,
  // with no size field between them.
  size_t pos = 5;
  if (lzma_raw_buffer_encode(chain, nullptr, raw.data(), raw.size(), out.data(), &pos, out.size()) != LZMA_OK)
    return {};
  out.resize(pos);
  return out;
}

std::vector<uint8_t> jxrImageFile(JxrSource format, uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels,
                                  const char* extraArgs) {
  TempDir dir;
  const std::string in = dir.file("in.bmp"), out = dir.file("out.jxr");
  // writeBmp has no 16-bit form, so these two formats bypass it and JxrEncApp. Without the library
  // the result is empty, and `extraArgs` has no effect on them.
  if (format == JxrSource::Bgr565 || format == JxrSource::Bgr555) {
#if QZ_HAVE_JXRGLUE
    (void)extraArgs;
    const PKPixelFormatGUID& guid =
        format == JxrSource::Bgr565 ? GUID_PKPixelFormat16bppRGB565 : GUID_PKPixelFormat16bppRGB555;
    if (!encode16(out, guid, w, h, pixels)) return {};
    return readFile(out);
#else
    return {};
#endif
  }
  bool written = false;
  // The enum value is passed as the tool's -c number, so JxrSource has to keep the tool's
  // numbering.
  std::string args = " -q 1 -c " + std::to_string(int(format));
  switch (format) {
    case JxrSource::Gray8:
      written = writeBmp(in, w, h, 8, pixels);
      break;
    case JxrSource::Bgr24:
      written = writeBmp(in, w, h, 24, pixels);
      break;
    case JxrSource::Bgra32:
      written = writeBmp(in, w, h, 32, pixels);
      // Interleaved: a ZTF level decodes the image codestream only, so an
      // alpha plane of its own would never be read.
      args += " -a 3";
      break;
    // Already returned above; listed so that the switch names these formats too.
    case JxrSource::Bgr555:
    case JxrSource::Bgr565:
      break;
  }
  if (!written || !runJxrEncApp("-i " + in + " -o " + out + args + " " + extraArgs)) return {};
  return readFile(out);
}

}  // namespace qz::test
