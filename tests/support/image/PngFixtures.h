#pragma once
// PNG fixtures made by outside tools (netpbm's pnmtopng, pngtopam, pngcheck)
// and small chunk-level editors for the faults they cannot write.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::test {

/// A PAM picture as netpbm writes it: `depth` samples per pixel, each at most
/// `maxval`, rows from the top.
struct PamPicture {
  bool ok = false;
  uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  std::vector<uint32_t> samples;
};

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
/// A binary PGM (depth 1) or PPM (depth 3) of the given samples.
std::vector<uint8_t> makePnm(uint32_t width, uint32_t height, uint32_t depth, uint32_t maxval,
                             const std::vector<uint32_t>& samples);
/// Runs pnmtopng on `pnm` with `options`; `alphaPgm`, when not empty, is given
/// as its alpha file. Empty on failure.
std::vector<uint8_t> pnmToPng(const std::vector<uint8_t>& pnm, const std::string& options,
                              const std::vector<uint8_t>& alphaPgm = {});
/// The picture as pngtopam reads it, with alpha from tRNS or the alpha channel.
PamPicture pngToPam(const std::vector<uint8_t>& png);
PamPicture parsePam(const std::vector<uint8_t>& bytes);
/// pngcheck's verdict (exit status 0) with its report in `report`.
bool pngcheckAccepts(const std::vector<uint8_t>& png, std::string* report = nullptr);
/// Straight samples of a PAM as 8-bit ARGB words premultiplied the decoder's
/// way ((c * a) >> 8); optional gamma table applied to the colours first.
std::vector<uint32_t> premultipliedFromPam(const PamPicture& pam, const uint8_t* gamma = nullptr);

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
  uint32_t crc = 0;  ///< As stored.
};
/// The chunks after the signature; empty when the file is not chunk-shaped.
std::vector<PngChunk> splitChunks(const std::vector<uint8_t>& png);
/// Signature and chunks written back, with the stored CRCs as given.
std::vector<uint8_t> joinChunks(const std::vector<PngChunk>& chunks);
/// A chunk with its CRC computed.
PngChunk makeChunk(const std::string& type, const std::vector<uint8_t>& data);
/// The file with its image data re-cut into IDAT chunks of `piece` bytes.
std::vector<uint8_t> recutImageData(const std::vector<uint8_t>& png, size_t piece);

}  // namespace qz::test
