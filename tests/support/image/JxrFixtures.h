#pragma once
// JPEG XR container fixtures: hand-built IFDs for malformed files, and files
// made by the reference encoder command JxrEncApp (Debian package
// libjxr-tools) from small bitmaps the test writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/internal/JxrEncoder.h"

namespace qz::test {

/// Owners of codec objects, which are released rather than deleted.
struct ImageDeleter {
  void operator()(JxrImage* i) const { JxrImage::release(i); }
};
using ImagePtr = std::unique_ptr<JxrImage, ImageDeleter>;
struct ContainerDeleter {
  void operator()(JxrContainer* c) const { JxrContainer::release(c); }
};
using ContainerPtr = std::unique_ptr<JxrContainer, ContainerDeleter>;

/// The alpha plane's codec state of `image`, set up as one grey component;
/// null when it cannot be made.
inline JxrImage* greyAlphaState(JxrImage& image) {
  JxrImage* alpha = image.createAlphaState();
  if (alpha != nullptr) alpha->setInternalColorFormat(0, 1);
  return alpha;
}

/// Full path of an executable found on PATH, or "" when it is missing.
std::string findTool(const char* name);

/// A fresh temporary directory, removed with its files on destruction.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(const char* name) const { return path + "/" + name; }
};

std::vector<uint8_t> readFile(const std::string& path);
/// Writes a bottom-up BMP of w by h pixels, 24 or 32 bits from B, G, R(, A)
/// bytes, or 8 bits of grey through a grey palette, given top row first.
bool writeBmp(const std::string& path, uint32_t w, uint32_t h, int bitsPerPixel, const std::vector<uint8_t>& pixels);
/// Runs JxrEncApp with the given arguments; true when it exits with 0.
bool runJxrEncApp(const std::string& args);
/// The pixel bytes of an uncompressed one-strip little-endian TIFF, as
/// JxrDecApp writes them (red first); empty when it is not one.
std::vector<uint8_t> tiffPixels(const std::vector<uint8_t>& tiff);
/// Decodes a JPEG XR file with JxrDecApp to a TIFF: its pixel bytes, alpha
/// included, or empty when the tool is missing or fails.
std::vector<uint8_t> decodeWithJxrDecApp(const std::vector<uint8_t>& file);

/// The image and plane headers our encoder writes ahead of an index table,
/// and the layout it derives.
::testing::AssertionResult imageAndPlaneHeaders(JxrImage& image, JxrEncoderLayout* layout, std::vector<uint8_t>* out);
/// Reads the VLW_ESC value at `*at` and moves past it; false when cut short.
bool readVlw(const std::vector<uint8_t>& b, size_t* at, uint64_t* value);
/// The reference encoder's codestream with an index table, rewritten in our
/// framing (see the definition); `headerSize` is where its index table starts.
::testing::AssertionResult inOurFraming(const std::vector<uint8_t>& theirs, size_t headerSize,
                                        const JxrEncoderLayout& layout, std::vector<uint8_t>* out);

/// One IFD entry for IfdFile. Out-of-line data goes after the IFD.
struct IfdEntrySpec {
  uint16_t tag, type;
  uint32_t count;
  uint32_t value;                  ///< Used when `data` is empty.
  std::vector<uint8_t> data = {};  ///< Out-of-line values; `value` becomes their offset.
};

/// A container with one IFD at `ifdOffset` and the given entries, followed
/// by the out-of-line data and `tail` bytes.
std::vector<uint8_t> ifdFile(const std::vector<IfdEntrySpec>& entries, uint32_t ifdOffset = 8,
                             size_t tail = 0);
/// The 16 GUID bytes of a pixel format by its last byte.
std::vector<uint8_t> pixelFormatGuid(uint8_t lastByte);

}  // namespace qz::test
