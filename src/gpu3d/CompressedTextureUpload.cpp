#include "gpu3d/CompressedTextureUpload.h"

#include "gpu3d/Device3D.h"
#include "image/ztf/ZtfDecoder.h"

namespace qz::gpu3d {

namespace {

constexpr int32_t kOutOfRange = 3669;
constexpr int32_t kDecodingFailed = 3677;

constexpr int32_t kEncodingPixels = 4;

// Base format of a texture-format code (the layout its data uses).
int32_t ztfBaseFormatOf(int32_t format) {
  const TextureFormatInfo* info = textureFormatInfo(format);
  return info ? info->base : 0;
}

enum class FormatGroup { Compressed, CompressedAlpha, Other };

FormatGroup formatGroupOf(int32_t format) {
  if (format == 6 || format == 12) return FormatGroup::Compressed;
  if (format == 8 || format == 13 || format == 14 || format == 15) return FormatGroup::CompressedAlpha;
  return FormatGroup::Other;
}

// The container encoding that matches storage of a device encoding.
int32_t ztfEncodingForStorage(int32_t device, bool square) {
  switch (device) {
    case kEncodingDxt:
    case kEncodingAlphaDxt:
      return kZtfDxtBlocks;
    case kEncodingEtc1:
    case kEncodingAlphaEtc1:
      return kZtfEtc1Blocks;
    case kEncodingPvrtc:
    case kEncodingAlphaPvrtc:
      return square ? kZtfPvrtcBlocks : kEncodingPixels;
    case kEncodingEtc2:
    case kEncodingAlphaEtc2:
      return kZtfEtc2Blocks;
    default:
      return kEncodingPixels;
  }
}

bool ztfBlockKind(uint32_t kind) {
  return kind == kZtfTypePvrtc4 || kind == kZtfTypeDxt1 || kind == kZtfTypeDxt5 || kind == kZtfTypeEtc1 ||
         kind == kZtfTypeEtc2Rgb || kind == kZtfTypeEtc2Rgba;
}

// Whether decoded output of `kind` (flags `flags`) may go into base format `base`.
bool ztfOutputSuits(uint32_t kind, uint32_t flags, int32_t base) {
  switch (kind) {
    case kZtfTypeArgb4444:
      return base == 10;
    case kZtfTypeArgb8888:
    case kZtfTypeRgb888:
      return base == 1;
    case kZtfTypeRgb565:
      return base == 9;
    default:
      break;
  }
  if (!ztfBlockKind(kind)) return false;
  if (flags & kZtfFlagYCoCg) return base == 14 && kind != kZtfTypeDxt1;
  if (base == 6) return kind != kZtfTypeDxt5;
  if (base == 8) return kind != kZtfTypeDxt1;
  return false;
}

}  // namespace

ZtfContainerCheck checkZtfContainer(const uint8_t* data, size_t size, uint32_t offset, int32_t apiVersion) {
  ZtfContainerCheck c;
  auto fail = [&c](ZtfErrorClass cls, int32_t id) {
    c.errorClass = cls;
    c.errorId = id;
    return c;
  };
  // 1. An offset that reads as negative, or fewer than 6 bytes after it.
  if (int32_t(offset) < 0 || data == nullptr || offset > size || size - offset < 6)
    return fail(ZtfErrorClass::RangeError, kOutOfRange);
  const uint8_t* p = data + offset;
  const uint64_t available = size - offset;
  if (p[0] != 'Z' || p[1] != 'T' || p[2] != 'F') return fail(ZtfErrorClass::ArgumentError, kDecodingFailed);
  // 2. The extended header: marker, version, 32-bit payload length. Six
  // bytes hold no marker: they are a short header with an empty payload.
  if (available > 6 && p[6] == 255) {
    if (apiVersion < 30) return fail(ZtfErrorClass::ArgumentError, kDecodingFailed);
    // NOTE: bytes 7 to 11 must be there before they are read; a short array
    // is out of range like any other payload it lacks.
    if (available < 12) return fail(ZtfErrorClass::RangeError, kOutOfRange);
    c.extended = true;
    c.version = p[7];
    if (c.version > 2 && apiVersion < 46) return fail(ZtfErrorClass::ArgumentError, kDecodingFailed);
    const uint64_t length = uint64_t(p[8]) << 24 | uint64_t(p[9]) << 16 | uint64_t(p[10]) << 8 | p[11];
    if (uint64_t(offset) + 12 + length > 0xFFFFFFFFull) return fail(ZtfErrorClass::RangeError, kDecodingFailed);
    if (12 + length > available) return fail(ZtfErrorClass::RangeError, kOutOfRange);
    c.bytes = size_t(12 + length);
    return c;
  }
  // 3. The short header's 24-bit payload length.
  const uint64_t length = uint64_t(p[3]) << 16 | uint64_t(p[4]) << 8 | p[5];
  if (6 + length > available) return fail(ZtfErrorClass::RangeError, kOutOfRange);
  c.bytes = size_t(6 + length);
  return c;
}

CompressedTextureUpload::CompressedTextureUpload(const uint8_t* data, size_t size, const CompressedTextureFacts& facts)
    : data_(data), size_(size), facts_(facts) {}

CompressedTextureUpload::~CompressedTextureUpload() = default;

bool CompressedTextureUpload::tryEncoding(int32_t encoding) {
  if (!decoder_->decode(encoding)) return false;
  for (int32_t level = 0; level < decoder_->levelCount() && level < ZtfDecoder::kMaxLevels; level++)
    if (decoder_->levelEmpty(level)) return false;
  return true;
}

ZtfUploadState CompressedTextureUpload::load(bool synchronous, CompressedTextureSink* sink) {
  // 1. Open the container; its format code is bounded by its version.
  ZtfDecoderConfig config;
  config.apiVersion = facts_.apiVersion;
  config.presetVersion = facts_.containerVersion;
  decoder_ = std::make_unique<ZtfDecoder>(data_, size_, config);
  ZtfHeader header;
  ZtfHeaderRules rules;
  rules.apiVersion = facts_.apiVersion;
  rules.presetVersion = facts_.containerVersion;
  if (!readZtfHeader(data_, size_, rules, &header)) return state_ = ZtfUploadState::DecodeFailed;
  const uint32_t code = header.code();
  const bool square = facts_.width == facts_.height;
  if (facts_.storageEncoding >= 0) {
    // 2. Storage exists: the encoding it was made with.
    encoding_ = ztfEncodingForStorage(facts_.storageEncoding, square);
    deviceEncoding_ = uint32_t(facts_.storageEncoding);
    if (!decoder_->decode(encoding_)) return state_ = ZtfUploadState::DecodeFailed;
  } else {
    // 3. A device that checks compressed uploads wants a container of the texture's kind.
    if (facts_.compressedUploads && !compressedContainerAccepted(facts_.format, int(code)))
      return state_ = ZtfUploadState::FormatMismatch;
    // 4. The first encoding both the device and the container have in full.
    struct Choice {
      uint32_t bit;
      int32_t encoding;
      bool squareOnly;
    };
    static constexpr Choice kOrder[4] = {{kEncodingEtc2, kZtfEtc2Blocks, false},
                                         {kEncodingDxt, kZtfDxtBlocks, false},
                                         {kEncodingEtc1, kZtfEtc1Blocks, false},
                                         {kEncodingPvrtc, kZtfPvrtcBlocks, true}};
    const FormatGroup group = formatGroupOf(facts_.format);
    const int shift = group == FormatGroup::CompressedAlpha ? 4 : 0;
    encoding_ = -1;
    if (group != FormatGroup::Other) {
      for (const Choice& c : kOrder) {
        const uint32_t bit = c.bit << shift;
        if (!(facts_.encodingMask & bit) || (c.squareOnly && !square)) continue;
        if (tryEncoding(c.encoding)) {
          encoding_ = c.encoding;
          deviceEncoding_ = bit;
          break;
        }
      }
    }
    if (encoding_ < 0) {
      if (!decoder_->decode(kEncodingPixels)) return state_ = ZtfUploadState::DecodeFailed;
      encoding_ = kEncodingPixels;
      deviceEncoding_ = 0;
    }
    newStorage_ = group != FormatGroup::Other;
  }
  // 5. The device is touched only on the player's thread.
  if (!synchronous) return state_ = ZtfUploadState::Waiting;
  state_ = ZtfUploadState::Finished;
  return upload(sink);
}

ZtfUploadState CompressedTextureUpload::upload(CompressedTextureSink* sink, bool contextLost) {
  if (!decoder_ || !decoder_->output()) return state_ = ZtfUploadState::DecodeFailed;
  const uint32_t width = 1u << decoder_->header().log2Width;
  const uint32_t height = 1u << decoder_->header().log2Height;
  const bool cube = facts_.shape == TextureShape::Cube;
  auto drop = [this](ZtfUploadState s) {
    decoder_.reset();
    return state_ = s;
  };
  // 1. The decoded image must have the texture's size.
  if (cube) {
    if (width != height) return drop(ZtfUploadState::SizeMismatch);
    if (width != facts_.width) return drop(ZtfUploadState::SideMismatch);
  } else if (width != facts_.width || height != facts_.height) {
    return drop(ZtfUploadState::SizeMismatch);
  }
  // 2. ... and a layout the texture stores. Storage without blocks in a
  // compressed format holds "bgra" pixels.
  const uint32_t flags = decoder_->textureFlags();
  const uint32_t kind = flags & 0xFF;
  int32_t base = ztfBaseFormatOf(facts_.format);
  if (formatGroupOf(facts_.format) != FormatGroup::Other && deviceEncoding_ == 0) base = 1;
  const bool cubeData = (flags & kZtfFlagCubeMap) != 0;
  if (!ztfOutputSuits(kind, flags, base) || cubeData != cube) return drop(ZtfUploadState::FormatMismatch);
  // 3. A context that went away takes nothing.
  if (contextLost) return state_ = ZtfUploadState::Waiting;
  if (newStorage_) sink->chooseEncoding(deviceEncoding_);
  sink->beginUpload();
  // 4. Every level the container holds, largest first.
  const int32_t textureLevels = mipLevelCount(facts_.width, facts_.height);
  const int32_t faces = cube ? 6 : 1;
  const uint32_t blockBytes = kind == kZtfTypeDxt5 || kind == kZtfTypeEtc2Rgba ? 16 : 8;
  ZtfUploadState result = ZtfUploadState::Finished;
  for (int32_t level = 0; level < decoder_->levelCount(); level++) {
    if (level > textureLevels || (level == textureLevels && facts_.strictMipLevel)) {
      result = ZtfUploadState::MipTooLarge;
      break;
    }
    if (decoder_->levelEmpty(level)) continue;
    const uint32_t w = decoder_->header().levelWidth(level);
    const uint32_t h = decoder_->header().levelHeight(level);
    const size_t bytes = size_t(decoder_->levelBytes(level));
    // Pixel rows are as wide as the decoder lays them out (two bytes a
    // pixel for the packed kinds), never wider than the data.
    const uint32_t stride = ztfBlockKind(kind) ? (w / 4 > 0 ? w / 4 : 1) * blockBytes : uint32_t(bytes / h);
    for (int32_t face = 0; face < faces; face++)
      sink->uploadLevel(level, face, decoder_->levelData(level, face), bytes, stride, base, w, h);
  }
  // 5. Done with the decoded data whatever the outcome.
  if (result == ZtfUploadState::Finished) sink->endUpload();
  decoder_.reset();
  return state_ = result;
}

int32_t compressedUploadState(ZtfUploadState state, TextureShape shape) {
  const bool cube = shape == TextureShape::Cube;
  switch (state) {
    case ZtfUploadState::InProgress:
      return 0;
    case ZtfUploadState::Finished:
      return 1;
    case ZtfUploadState::DecodeFailed:
      return 2;
    case ZtfUploadState::FormatMismatch:
      return 3;
    case ZtfUploadState::SizeMismatch:
      return 4;
    case ZtfUploadState::SideMismatch:
      return cube ? 5 : 4;
    case ZtfUploadState::MipTooLarge:
      return cube ? 6 : 5;
    case ZtfUploadState::Waiting:
      return cube ? 7 : 6;
  }
  return 2;
}

int32_t compressedUploadError(ZtfUploadState state, TextureShape shape) {
  const bool cube = shape == TextureShape::Cube;
  switch (state) {
    case ZtfUploadState::DecodeFailed:
      return 3677;
    case ZtfUploadState::FormatMismatch:
      return 3675;
    case ZtfUploadState::SizeMismatch:
      return cube ? 3678 : 3679;
    case ZtfUploadState::SideMismatch:
      return 3679;
    case ZtfUploadState::MipTooLarge:
      return 3674;
    default:
      return 0;
  }
}

}  // namespace qz::gpu3d
