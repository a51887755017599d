#pragma once
// JPEG fixtures of libjpeg-turbo's command line tools (cjpeg, djpeg).

#include <cstdint>
#include <string>
#include <vector>

#include "support/image/PngFixtures.h"

namespace qz::test {

/// cjpeg over a PNM with `options`; empty on failure.
std::vector<uint8_t> cjpeg(const std::vector<uint8_t>& pnm, const std::string& options);
/// djpeg -pnm with `options` (for example "-scale 1/4"); a warning (exit 2)
/// still gives its picture. Depth 1 or 3, maxval 255.
PamPicture djpeg(const std::vector<uint8_t>& jpeg, const std::string& options);
/// A binary PGM or PPM read as a PamPicture.
PamPicture parsePnm(const std::vector<uint8_t>& bytes);
/// Opaque 0xFFRRGGBB words of a depth 1 or 3 picture.
std::vector<uint32_t> opaqueWords(const PamPicture& pic);

}  // namespace qz::test
