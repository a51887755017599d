#pragma once
// Compressed uploads of ZTF containers into 3D textures: the container check
// at an offset in a script's bytes, then the two steps an upload takes. The
// load step opens the container with the ZTF decoder and chooses which of its
// encodings the device receives; the upload step checks the decoded image
// against the texture and hands every mip level to the texture.
//
// An upload is one CompressedTextureUpload. The load step may run on a worker
// thread; the upload step touches the device and runs on the player's thread.
// Nothing here throws: every failure is a state the caller maps to its error
// (compressedUploadError).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz {
class ZtfDecoder;
}

namespace qz::gpu3d {

/// How a container check failed, as the script sees it.
enum class ZtfErrorClass : int32_t { None, RangeError, ArgumentError };

/// Result of checkZtfContainer.
struct ZtfContainerCheck {
  int32_t errorId = 0;  ///< 0, 3669 or 3677.
  ZtfErrorClass errorClass = ZtfErrorClass::None;
  bool extended = false;
  uint8_t version = 0;    ///< Container version of an extended header.
  size_t bytes = 0;       ///< Header and payload, from the offset.
  bool ok() const { return errorId == 0; }
};

/// Reads the container header at `offset` of `data` (`size` bytes in all):
/// "ZTF", then a 24-bit payload length, or the 255 marker, the version and a
/// 32-bit payload length. Extended headers need player API version 30, and
/// versions above 2 need 46. Reads only within [data, data + size).
ZtfContainerCheck checkZtfContainer(const uint8_t* data, size_t size, uint32_t offset, int32_t apiVersion);

/// Where an upload ends. The texture kind decides the numbering a script sees
/// (see compressedUploadState).
enum class ZtfUploadState : int32_t {
  InProgress,
  Finished,
  DecodeFailed,
  FormatMismatch,
  SizeMismatch,    ///< A texture of another size; a cube whose image is not square.
  SideMismatch,    ///< A cube of another side.
  MipTooLarge,
  Waiting,         ///< Decoded; the upload step is due on the player's thread.
};

enum class TextureShape : int32_t { Plain, Cube };

/// Block encodings a device takes (one bit each, "compressed" group in the
/// low nibble, "compressedAlpha" in the high one).
enum BlockEncodingBits : uint32_t {
  kEncodingDxt = 0x01,
  kEncodingEtc1 = 0x02,
  kEncodingPvrtc = 0x04,
  kEncodingEtc2 = 0x08,
  kEncodingAlphaDxt = 0x10,
  kEncodingAlphaEtc1 = 0x20,
  kEncodingAlphaPvrtc = 0x40,
  kEncodingAlphaEtc2 = 0x80,
};

/// What an upload needs to know of its texture. Filled by the caller from its
/// device texture when the upload starts.
struct CompressedTextureFacts {
  TextureShape shape = TextureShape::Plain;
  int32_t format = 1;            ///< Texture-format code ("bgra" 1 ... 15).
  uint32_t width = 0, height = 0;  ///< Level 0; a cube's side in both.
  uint32_t encodingMask = 0;     ///< Device's supported block encodings.
  /// The encoding the device texture's storage already has (an earlier upload
  /// chose it); -1 while it has none.
  int32_t storageEncoding = -1;
  bool compressedUploads = false;  ///< The device's compressed-upload flag.
  bool strictMipLevel = false;     ///< A level equal to the level count is refused too.
  int32_t apiVersion = 0;
  uint8_t containerVersion = 0;  ///< Version of the last extended header this texture read.
};

/// Receives the levels of an upload (the device texture, with its capture
/// records). Called on the player's thread.
class CompressedTextureSink {
 public:
  virtual ~CompressedTextureSink() = default;
  /// The encoding chosen (a mask bit, or 0 for uncompressed "bgra" storage);
  /// called once before the first level of an upload into new storage.
  virtual void chooseEncoding(uint32_t deviceEncoding) = 0;
  virtual void beginUpload() = 0;
  /// Level `level` of `face` (0 for a plain texture): `stride` bytes a row of
  /// pixels or blocks, `baseFormat` the layout, width and height at least 1.
  virtual void uploadLevel(int32_t level, int32_t face, const uint8_t* data, size_t bytes, uint32_t stride,
                           int32_t baseFormat, uint32_t width, uint32_t height) = 0;
  virtual void endUpload() = 0;
};

class CompressedTextureUpload {
 public:
  /// Keeps `data` (not owned; must outlive the upload step).
  CompressedTextureUpload(const uint8_t* data, size_t size, const CompressedTextureFacts& facts);
  ~CompressedTextureUpload();
  CompressedTextureUpload(const CompressedTextureUpload&) = delete;
  CompressedTextureUpload& operator=(const CompressedTextureUpload&) = delete;

  /// Decodes and chooses the encoding. `synchronous` runs the upload step at
  /// once into `sink`; otherwise a decoded upload waits (state Waiting).
  ZtfUploadState load(bool synchronous, CompressedTextureSink* sink);
  /// Checks the decoded image against the texture and uploads each level.
  /// `contextLost` leaves the state Waiting and uploads nothing.
  ZtfUploadState upload(CompressedTextureSink* sink, bool contextLost = false);

  ZtfUploadState state() const { return state_; }
  /// Container encoding chosen (0 DXT, 1 PVRTC, 2 ETC1, 3 ETC2, 4 pixels); -1 before.
  int32_t chosenEncoding() const { return encoding_; }
  /// Device encoding given to the texture (a mask bit, or 0 for "bgra" storage).
  uint32_t deviceEncoding() const { return deviceEncoding_; }

 private:
  bool tryEncoding(int32_t encoding);

  const uint8_t* data_;
  size_t size_;
  CompressedTextureFacts facts_;
  std::unique_ptr<ZtfDecoder> decoder_;  ///< Owned until the upload step ends.
  ZtfUploadState state_ = ZtfUploadState::InProgress;
  int32_t encoding_ = -1;
  uint32_t deviceEncoding_ = 0;
  bool newStorage_ = false;
};

/// The asynchronous state word of a texture for `state` (a plain texture: 0
/// in progress, 1 finished, 2 decode failed, 3 format mismatch, 4 size
/// mismatch, 5 mip level too large, 6 waiting; a cube texture: 2, 3, 4 not
/// square, 5 side mismatch, 6 mip level too large, 7 waiting).
int32_t compressedUploadState(ZtfUploadState state, TextureShape shape);
/// The error a synchronous upload ending in `state` throws (0: none; every
/// one an ArgumentError): 3677, 3675, 3679, 3678 or 3674.
int32_t compressedUploadError(ZtfUploadState state, TextureShape shape);

}  // namespace qz::gpu3d
