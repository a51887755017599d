#pragma once
// What bytes handed to a Loader are, and the SWF image a movie is read from:
// a SWF file's uncompressed image (copied, or inflated from a zlib or LZMA
// body), or a small movie made around an image file that shows it at its
// pixel size. Outside input: every length is checked against the bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::loader {

/// What loaded bytes hold (the values LoaderInfo's content kind uses).
enum class LoadedContentKind : uint32_t {
  Undecided = 0,
  Swf = 1,
  Jpeg = 2,
  Png = 16,
  Gif = 32,
  JpegXr = 64,
  Ztf = 256,
};

/// The kind of `bytes`: a SWF signature (at least 3 bytes), JPEG (FF D8) for
/// every version, PNG, GIF, JPEG XR and ZTF for content of SWF 8 and later.
LoadedContentKind sniffContent(const uint8_t* bytes, size_t length, int32_t swfVersion);

/// Why a SWF file gave no image.
enum class SwfImageStatus : int32_t {
  Ok = 0,
  BadHeader = -1,       ///< not "FWS", "CWS" or "ZWS", version 0, or a header length of 7 or less
  BadBody = -4,         ///< a damaged or short compressed body, or LZMA before SWF 13
};

/// An image larger than this is refused: the header's length is 32 bits
/// and the movie's offsets are signed.
inline constexpr uint32_t kMaxSwfImage = 0x7FFFFFF0u;

/// The uncompressed ("FWS") image of SWF file `bytes` into `image`: the
/// header's version and length are kept, the body copied or inflated up to
/// the header's length (a shorter uncompressed file is kept as it is).
SwfImageStatus swfImageOf(const uint8_t* bytes, size_t length, std::vector<uint8_t>& image);

/// A one-frame ActionScript 3 movie of SWF `version` (at least 9) whose
/// frame is the image's pixel size and which places the image at depth 1:
/// FileAttributes, DefineBitsJPEG4 with the image and its deblocking
/// strength, the loaded-bitmap placement, ShowFrame and End. False when the
/// image's size cannot be read.
bool wrapImage(const uint8_t* bytes, size_t length, int32_t version, double deblocking, std::vector<uint8_t>& swf);

/// The movie of an image the older script layer loads into a level or a
/// clip: a one-frame movie of SWF `version` (below 7 read as 6) whose
/// frame is the image's pixel size, defining the image (DefineBitsJPEG2), a
/// shape of that size filled with it (clipped, without smoothing from
/// version 8 on) and placing the shape at depth 1. No ActionScript 3 file
/// attributes: the movie is one of that layer. False when the image's size
/// cannot be read.
bool wrapLegacyImage(const uint8_t* bytes, size_t length, int32_t version, std::vector<uint8_t>& swf);

}  // namespace qz::loader
