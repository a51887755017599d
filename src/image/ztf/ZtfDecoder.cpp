/*
 * Decodes a texture file into one buffer: a texture header, then each face with its levels from
 * the largest down. decode() reads the file header, allocates the buffer and runs decodeLevel per
 * level, which handles plain pixels, keeps one block family for the GPU, or unpacks a family into
 * pixels through a scratch buffer. A family's streams are read by readPart in file order; LZMA
 * streams fill index bytes and JPEG XR images fill colours through placePixel. cursor_ walks the
 * input and must pass the streams of unwanted families too. placeTarget_, subKind_ and modes_ tell
 * the image callback where samples go, and stay fixed while an image decodes.
 */
#include "image/ztf/ZtfDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/ztf/TextureBlocks.h"
#include "image/ztf/internal/ZtfLzma.h"
#include "image/ztf/internal/ZtfPlacement.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

namespace {

// The values do three jobs: they are the order of the families in the file, they are compared
// directly with the block kinds, and they match the offsets from kZtfPixelsFromDxt. Renumbering
// them breaks all three.
enum Family { kDxt = 0, kPvrtc = 1, kEtc1 = 2, kEtc2 = 3 };

// Pixel-format rows of the colour images (JxrPixelFormats table).
constexpr int32_t kFormat24bppBgr = 1;
constexpr int32_t kFormat32bppBgra = 11;
constexpr int32_t kFormat8bppGray = 48;
constexpr int32_t kFormat16bppBgr555 = 55;
constexpr int32_t kFormat16bppBgr565 = 56;

// One stream of a family's part of a level, in file order.
enum class Op : uint8_t {
  Raw,        // the blocks as they are
  Lzma,       // `bytes` per block, ORed into block bytes [offset, offset + bytes)
  PvrtcBits,  // 1 byte per block: modulation mode and the two opacity bits
  Modes,      // 2 bits per block: ETC2 mode, held until the colours are placed
  Jxr,        // colour image
};

struct Step {
  Op op;
  uint8_t bytes;   // Lzma: entry bytes
  uint8_t offset;  // Lzma: first block byte
  int32_t pixelFormat;
  bool fullHeight;  // Jxr: rows tall instead of 2 * rows (EAC base alpha)
  int subKind;
};

constexpr Step raw() { return {Op::Raw, 0, 0, 0, false, 0}; }
constexpr Step lzma(uint8_t bytes, uint8_t offset) { return {Op::Lzma, bytes, offset, 0, false, 0}; }
constexpr Step jxr(int32_t format, int sub, bool fullHeight = false) { return {Op::Jxr, 0, 0, format, fullHeight, sub}; }
constexpr Step kPvrtcBits{Op::PvrtcBits, 1, 0, 0, false, 0};
constexpr Step kModes{Op::Modes, 0, 0, 0, false, 0};

struct StepList {
  const Step* steps;
  int count;
};

// Coded layouts. Word 1 of codes 12 and 13 is stored in file order rather
// than after the colour image: the image never touches word 1, so the two
// orders give the same blocks.
constexpr Step kRawSteps[] = {raw()};
constexpr Step kDxt1Steps[] = {lzma(4, 4), jxr(kFormat16bppBgr565, kZtfSubDxt1)};
// Bytes 2-7 are the alpha indices and bytes 12-15 the colour indices, as decodeDxt5Alpha and
// decodeDxtColour read them. The images supply the end points in between.
constexpr Step kDxt5Steps[] = {lzma(6, 2), jxr(kFormat8bppGray, kZtfSubDxt5), lzma(4, 12),
                               jxr(kFormat16bppBgr565, kZtfSubDxt5)};
constexpr Step kPvrtcSteps[] = {kPvrtcBits, lzma(4, 0), jxr(kFormat16bppBgr555, kZtfSubPvrtc)};
constexpr Step kPvrtcAlphaSteps[] = {kPvrtcBits, lzma(4, 0), jxr(kFormat16bppBgr555, kZtfSubPvrtcAlpha)};
constexpr Step kEtc1Steps[] = {lzma(1, 3), lzma(4, 4), jxr(kFormat16bppBgr555, kZtfSubEtc1)};
constexpr Step kEtc2Steps[] = {lzma(1, 3), lzma(4, 4), jxr(kFormat24bppBgr, kZtfSubEtc2)};
// The mode stream has to come before the colour image, because placePixel looks up a block's mode
// while the image is being decoded.
constexpr Step kEtc2ModeSteps[] = {lzma(1, 3), kModes, lzma(4, 4), jxr(kFormat24bppBgr, kZtfSubEtc2)};
constexpr Step kEtc2AlphaSteps[] = {lzma(1, 1),  lzma(6, 2),  jxr(kFormat8bppGray, kZtfSubEtc2Alpha, true),
                                    lzma(1, 11), lzma(4, 12), jxr(kFormat24bppBgr, kZtfSubEtc2Alpha)};
constexpr Step kEtc2AlphaModeSteps[] = {lzma(1, 1),  lzma(6, 2), jxr(kFormat8bppGray, kZtfSubEtc2Alpha, true),
                                        lzma(1, 11), kModes,     lzma(4, 12),
                                        jxr(kFormat24bppBgr, kZtfSubEtc2Alpha)};

template <size_t N>
constexpr StepList list(const Step (&s)[N]) {
  return {s, int(N)};
}

bool isRawCode(uint32_t code) { return code == 3 || code == 5 || code == 11; }
bool isYCoCg(uint32_t code) { return code == 10 || code == 11; }

// Raw codes are tested first because they have one stream whatever the family. For ETC2, code 12
// adds the mode stream without alpha and code 13 adds it with alpha; the other families ignore
// these codes.
StepList stepsFor(int family, uint32_t code, bool alpha) {
  if (isRawCode(code)) return list(kRawSteps);
  switch (family) {
    case kDxt:
      return alpha ? list(kDxt5Steps) : list(kDxt1Steps);
    case kPvrtc:
      return alpha ? list(kPvrtcAlphaSteps) : list(kPvrtcSteps);
    case kEtc1:
      return list(kEtc1Steps);
    default:
      if (!alpha) return code == 12 ? list(kEtc2ModeSteps) : list(kEtc2Steps);
      return code == 13 ? list(kEtc2AlphaModeSteps) : list(kEtc2AlphaSteps);
  }
}

// Gives null for a size of zero or one that does not fit, and callers treat null as failure. Zero
// filling matters: the streams are ORed into blocks, and an absent stream leaves its bytes at
// zero.
void* allocZeroed(uint64_t bytes) {
  if (bytes == 0 || bytes >= 0xFFFFFFFFull) return nullptr;
  return runtimeAlloc(size_t(bytes), kAllocZero | kAllocMayFail);
}

// Level bytes per face for a kind (see the header's size rule).
uint64_t levelSizeFor(const ZtfHeader& hd, int32_t kind, uint32_t w, uint32_t h) {
  const uint32_t code = hd.code();
  const uint64_t pixels = uint64_t(w) * h;
  if (code <= 1) return pixels * 4;
  if (code >= 6 && code <= 9) return pixels * 2;
  if (kind >= kZtfPixels) return pixels * 4;
  if (kind == kZtfPvrtcBlocks) {
    return uint64_t(ztfPvrtcBlocks(w)) * ztfPvrtcBlocks(h) * (isYCoCg(code) ? 2 : 1) * 8;
  }
  // With alpha, DXT and ETC2 use 16-byte blocks while ETC1 has a second set of 8-byte blocks, so
  // the sum is the same: 4 blocks take 64 bytes.
  const uint64_t n = uint64_t(ztfRowBlocks(w)) * ztfRowBlocks(h);
  uint64_t size = n * (hd.alpha ? 16 : 8);
  if (kind == kZtfEtc2Blocks && hd.etc2Format) size += n / 4;
  return size;
}

}  // namespace

/// Where a family's blocks go: the scratch blocks or the level in the output.
struct ZtfDecoder::BlockTarget {
  uint8_t* base;
  uint64_t size;
  uint32_t bw, rows;     ///< Grid; rows is 2 * bh for ETC1 with alpha.
  uint32_t blockBytes;
  uint32_t colourOffset;  ///< 8 for the ETC2 colour block behind EAC alpha.
  bool twiddled;
  bool modesStream;       ///< ETC2 mode taken from the mode stream.

  uint64_t blocks() const { return uint64_t(bw) * rows; }
  // Null for a block that does not fit completely in the target. placePixel drops such pixels, so
  // an image larger than the level cannot write outside it.
  uint8_t* block(uint64_t index) const {
    return (index + 1) * blockBytes <= size ? base + index * blockBytes : nullptr;
  }
};

ZtfDecoder::ZtfDecoder(const uint8_t* data, size_t length, const ZtfDecoderConfig& config)
    : data_(data), length_(data ? length : 0), config_(config) {}

ZtfDecoder::~ZtfDecoder() { runtimeFree(output_); }

// Reads back the flags word that decode() stored at byte 16 of the texture header; 0 until there
// is an output.
uint32_t ZtfDecoder::textureFlags() const { return output_ ? ztfGetLe32(output_ + 16) : 0; }

uint64_t ZtfDecoder::levelBytes(int level) const {
  if (level < 0 || level >= header_.levelCount) return 0;
  return levelSizeFor(header_, kind_, header_.levelWidth(level), header_.levelHeight(level));
}

// Adds the sizes of whole faces and then of the larger levels: face 1, level 1 starts one full
// face plus level 0 after the header. The pointer belongs to the decoder and ends with the next
// decode() or the destructor.
uint8_t* ZtfDecoder::levelData(int level, int face) const {
  if (output_ == nullptr || level < 0 || level > header_.levelCount - 1) return nullptr;
  if (face < 0 || uint32_t(face) >= header_.faceCount()) return nullptr;
  uint64_t faceBytes = 0, before = 0;
  for (int l = 0; l < header_.levelCount; ++l) {
    faceBytes += levelBytes(l);
    if (l < level) before += levelBytes(l);
  }
  return output_ + kTextureHeaderBytes + faceBytes * uint64_t(face) + before;
}

bool ZtfDecoder::decode(int32_t kind) {
  // 1. Reset: a new kind frees the previous output first.
  kind_ = kind;
  std::memset(levelEmpty_, 0, sizeof levelEmpty_);
  runtimeFree(output_);
  output_ = nullptr;
  outputSize_ = 0;
  cursor_ = 0;
  // Tested after the reset, so a refused kind also leaves the decoder without an output.
  if (kind < kZtfDxtBlocks || kind > kZtfPixelsFromEtc1) return false;
  // 2. Header.
  ZtfHeaderRules rules;
  rules.apiVersion = config_.apiVersion;
  rules.presetVersion = config_.presetVersion;
  rules.wantsEtc2 = kind == kZtfEtc2Blocks;
  rules.codes45 = config_.codes45;
  if (!readZtfHeader(data_, length_, rules, &header_)) return false;
  cursor_ = header_.levelDataOffset;
  // 3. Output: header plus every face and level, allocated once.
  uint64_t faceBytes = 0;
  for (int l = 0; l < header_.levelCount; ++l) faceBytes += levelBytes(l);
  // The product is formed in 64 bits and allocZeroed refuses what does not fit, so the later
  // size_t conversions lose nothing.
  const uint64_t total = kTextureHeaderBytes + faceBytes * header_.faceCount();
  output_ = static_cast<uint8_t*>(allocZeroed(total));
  if (output_ == nullptr) return false;
  outputSize_ = total;
  // 4. Texture header.
  const uint32_t code = header_.code();
  const bool alpha = header_.alpha;
  uint32_t type = 0, bpp = 0, masks = 0, alphaMask = 0, flags = 0;
  if (code == 0 || (ztfIsBlockCode(code) && kind >= kZtfPixels)) {
    type = kZtfTypeRgb888, bpp = 32, masks = 0xFF;
  } else if (code == 1) {
    type = kZtfTypeArgb8888, bpp = 32, masks = 0xFF, alphaMask = 0xFF;
  } else if (code == 6 || code == 7) {
    type = kZtfTypeArgb4444 | kZtfFlagVerticalFlip, bpp = 16, masks = 0xF, alphaMask = 0xF;
  } else if (code == 8 || code == 9) {
    type = kZtfTypeRgb565 | kZtfFlagVerticalFlip, bpp = 16;
  } else {
    // Indexed by kind, which must be one of the four block kinds here: the pixel kinds of block
    // codes were taken by the first branch and the other codes by the ones between.
    const uint32_t blockTypes[4] = {alpha ? uint32_t(kZtfTypeDxt5) : kZtfTypeDxt1,
                                    kZtfTypePvrtc4 | kZtfFlagTwiddled | kZtfFlagVerticalFlip,
                                    kZtfTypeEtc1 | kZtfFlagVerticalFlip,
                                    (alpha ? uint32_t(kZtfTypeEtc2Rgba) : kZtfTypeEtc2Rgb) | kZtfFlagVerticalFlip};
    type = blockTypes[kind];
    // PVRTC stays at 4 bits per pixel with alpha. For the others 16 bytes per 4x4 block make 8,
    // counting ETC1's colour and alpha sets together.
    bpp = kind != kZtfPvrtcBlocks && alpha ? 8 : 4;
    masks = 0xFFFFFFFF;
    alphaMask = alpha ? 0xFFFFFFFF : 0;
  }
  flags = type;
  if (header_.levelCount > 1) flags |= kZtfFlagMipMaps;
  if (header_.cubeMap()) flags |= kZtfFlagCubeMap;
  if (isYCoCg(code)) flags |= kZtfFlagYCoCg;
  uint8_t* hd = output_;
  ztfPutLe32(hd + 0, kTextureHeaderBytes);
  // The header stores height before width, and the next fields leave out the first level from the
  // mip count and the header itself from the size.
  ztfPutLe32(hd + 4, 1u << header_.log2Height);
  ztfPutLe32(hd + 8, 1u << header_.log2Width);
  ztfPutLe32(hd + 12, uint32_t(header_.levelCount - 1));
  ztfPutLe32(hd + 16, flags);
  ztfPutLe32(hd + 20, uint32_t(total - kTextureHeaderBytes));
  ztfPutLe32(hd + 24, bpp);
  if (code == 8 || code == 9) {
    ztfPutLe32(hd + 28, 0x1F), ztfPutLe32(hd + 32, 0x3F), ztfPutLe32(hd + 36, 0x1F);
  } else {
    ztfPutLe32(hd + 28, masks), ztfPutLe32(hd + 32, masks), ztfPutLe32(hd + 36, masks);
  }
  ztfPutLe32(hd + 40, alphaMask);
  std::memcpy(hd + 44, "PVR!", 4);
  ztfPutLe32(hd + 48, 1);
  // 5. Faces outermost, then levels from the largest.
  uint8_t* cursor = output_ + kTextureHeaderBytes;
  for (uint32_t face = 0; face < header_.faceCount(); ++face) {
    for (int l = 0; l < header_.levelCount; ++l) {
      const uint64_t size = levelBytes(l);
      writeCursor_ = cursor;
      currentLevel_ = l;
      levelEmpty_[l] = 0;
      // Past the end of the data every level is absent: its bytes stay zero
      // rather than a whole texture of empty blocks being decompressed.
      if (cursor_ >= length_) {
        levelEmpty_[l] = 1;
        cursor += size;
        continue;
      }
      // On failure the output stays allocated with what was written so far; the next decode() or
      // the destructor frees it.
      if (!decodeLevel(header_.levelWidth(l), header_.levelHeight(l), size)) {
        writeCursor_ = nullptr;
        return false;
      }
      cursor += size;
    }
  }
  writeCursor_ = nullptr;
  return true;
}

uint64_t ZtfDecoder::readLength() {
  // A field with no byte after it reads as 0 and consumes nothing, so a file
  // that ends early has absent streams.
  if (cursor_ >= length_) return 0;
  uint64_t v = 0;
  // Lengths are big-endian: bytes 00 01 2C mean 300. If the data ends inside the field, the
  // missing bytes count as zero, and the large value this can give is caught by the callers'
  // checks against the remaining bytes or clamped in skipBytes.
  for (uint32_t i = 0; i < header_.lengthFieldBytes(); ++i) v = v << 8 | (cursor_ < length_ ? data_[cursor_++] : 0);
  return v;
}

// Compares with what remains instead of adding first, so a huge n cannot wrap the cursor; it stops
// at the end of the data.
void ZtfDecoder::skipBytes(uint64_t n) { cursor_ = n > length_ - cursor_ ? length_ : cursor_ + size_t(n); }

bool ZtfDecoder::decodeLevel(uint32_t w, uint32_t h, uint64_t levelSize) {
  const uint32_t code = header_.code();
  if (!ztfIsBlockCode(code)) return decodePixelLevel(w, h, levelSize);
  if (kind_ >= kZtfPixels) return decodeBlockLevelPixels(w, h, levelSize);
  return decodeBlockLevelGpu(w, h, levelSize);
}

bool ZtfDecoder::decodePixelLevel(uint32_t w, uint32_t h, uint64_t levelSize) {
  const uint32_t code = header_.code();
  const uint64_t length = readLength();
  if (length == 0) {
    levelEmpty_[currentLevel_] = 1;
    return true;
  }
  // Codes 7 and 9 store 16-bit pixels ready for use. The length must match the level exactly, and
  // the rows are copied in the order the file has them.
  if (code == 7 || code == 9) {
    if (length != levelSize || length > length_ - cursor_) return false;
    std::memcpy(writeCursor_, data_ + cursor_, size_t(length));
    cursor_ += size_t(length);
    return true;
  }
  const int32_t format = code == 0 ? kFormat24bppBgr : code == 8 ? kFormat16bppBgr565 : kFormat32bppBgra;
  // For pixel levels the grid is the image size itself. Block size 0 is never used, since
  // placePixel addresses single pixels for kZtfSubPixels.
  BlockTarget target{writeCursor_, levelSize, w, h, 0, 0, false, false};
  return decodeJxr(length, format, w, h, &target, kZtfSubPixels);
}

// Everything one LZMA stream needs, so that the same routine can run here or on a worker. The
// pointers are borrowed and must outlive the job; failed may be read only after the job has been
// waited for.
struct ZtfDecoder::LzmaJob {
  const uint8_t* stream;
  uint64_t length;
  uint64_t blocks;
  uint8_t* base;
  uint32_t blockBytes;
  uint32_t entryBytes;
  uint32_t offset;  ///< First block byte the entries are ORed into.
  bool failed;
};

// Unpacks the whole stream into a temporary buffer and then spreads its entries over the blocks.
// For block 2 with 4-byte entries, 16-byte blocks and offset 12, bytes 8-11 of the stream go to
// bytes 44-47. It does not check the target's size, so callers do that before.
void ZtfDecoder::runLzmaEntries(void* record) {
  auto* job = static_cast<LzmaJob*>(record);
  const uint64_t expected = job->blocks * job->entryBytes;
  auto* tmp = static_cast<uint8_t*>(allocZeroed(expected));
  if (tmp == nullptr || !ztfLzmaDecompress(job->stream, size_t(job->length), tmp, size_t(expected))) {
    runtimeFree(tmp);
    job->failed = true;
    return;
  }
  for (uint64_t b = 0; b < job->blocks; ++b) {
    uint8_t* blk = job->base + b * job->blockBytes + job->offset;
    for (uint32_t k = 0; k < job->entryBytes; ++k) blk[k] |= tmp[b * job->entryBytes + k];
  }
  runtimeFree(tmp);
}

// Reads one family's streams for one level and places them in target. With a null target it only
// moves the cursor past them. empty becomes false as soon as one stream has a length, whether or
// not it is decoded.
bool ZtfDecoder::readPart(int family, uint32_t w, uint32_t h, const BlockTarget* target, bool* empty) {
  const uint32_t code = header_.code();
  const bool alpha = header_.alpha;
  const bool pvrtc = family == kPvrtc;
  const uint32_t bw = pvrtc ? ztfPvrtcBlocks(w) : ztfRowBlocks(w);
  const uint32_t bh = pvrtc ? ztfPvrtcBlocks(h) : ztfRowBlocks(h);
  // ETC1 has no alpha of its own, so a second set of blocks follows the colour set and the grid is
  // treated as twice as tall. decodeBlockLevelPixels finds the alpha set by the same rule.
  const uint32_t rows = family == kEtc1 && alpha ? 2 * bh : bh;
  const uint64_t n = uint64_t(bw) * rows;
  const uint32_t blockBytes = (family == kDxt || family == kEtc2) && alpha ? 16 : 8;
  const StepList steps = stepsFor(family, code, alpha);
  uint8_t* modes = nullptr;
  bool ok = true;
  *empty = true;
  // The DXT1 index stream may go to a render worker while this thread
  // decodes the end-point image: the job fills word 1, the image word 0.
  LzmaJob posted{};
  bool onWorker = false;
  for (int i = 0; i < steps.count && ok; ++i) {
    const Step& step = steps.steps[i];
    const uint64_t length = readLength();
    if (length == 0) continue;
    *empty = false;
    if (target == nullptr) {
      skipBytes(length);
      continue;
    }
    // Leaves the loop instead of the function: a posted worker job may still be using locals, and
    // the wait after the loop has to run.
    if (length > length_ - cursor_) {
      ok = false;
      break;
    }
    const uint8_t* stream = data_ + cursor_;
    // Callers pass only memory and size; the family's grid is filled in here. modesStream is true
    // only after the mode stream has been read, which is why this is rebuilt for each step.
    const BlockTarget t{target->base, target->size, bw, rows, blockBytes, family == kEtc2 && alpha ? 8u : 0u, pvrtc,
                        modes != nullptr};
    switch (step.op) {
      case Op::Raw:
        // The exact size of the family's blocks, and room for them.
        ok = length == n * blockBytes && length <= t.size;
        if (ok) std::memcpy(t.base, stream, size_t(length));
        cursor_ += size_t(length);
        break;
      case Op::Lzma:
        cursor_ += size_t(length);
        // The second test is the bounds check for runLzmaEntries, which writes to all n blocks.
        if (length < 5 || n * blockBytes > t.size) {
          ok = false;
          break;
        }
        // Worth posting only when another step follows for this thread to do meanwhile. acquire
        // comes last so that a worker is claimed only when all the other conditions hold;
        // otherwise it would be claimed and not used.
        if (family == kDxt && !alpha && i + 1 < steps.count && config_.workers && !onWorker &&
            config_.workers->idleWorkers() >= 2 && config_.workers->acquire(1) == 1) {
          // One worker claimed, one of the pool left for others.
          posted = {stream, length, n, t.base, blockBytes, step.bytes, step.offset, false};
          config_.workers->post(0, &ZtfDecoder::runLzmaEntries, &posted);
          onWorker = true;
          break;
        }
        {
          LzmaJob here{stream, length, n, t.base, blockBytes, step.bytes, step.offset, false};
          runLzmaEntries(&here);
          ok = !here.failed;
        }
        break;
      case Op::PvrtcBits:
      case Op::Modes: {
        cursor_ += size_t(length);
        // Modes take 2 bits per block, rounded up to whole bytes: 5 blocks need 2. The PVRTC
        // stream has a full byte per block.
        const uint64_t expected = step.op == Op::Modes ? (n + 3) / 4 : n;
        if (length < 5 || n * blockBytes > t.size) {
          ok = false;
          break;
        }
        auto* tmp = static_cast<uint8_t*>(allocZeroed(expected));
        if (tmp == nullptr || !ztfLzmaDecompress(stream, size_t(length), tmp, size_t(expected))) {
          runtimeFree(tmp);
          ok = false;
          break;
        }
        if (step.op == Op::Modes) {
          runtimeFree(modes);
          modes = tmp;
          break;
        }
        // Bit 0 becomes the modulation flag, bit 1 the opaque flag of colour a and bit 2 that of
        // colour b, at the places where unpackPvrtc looks for them. A value of 5 sets the
        // modulation flag and makes b opaque. ORing keeps whatever the other streams put in the
        // same bytes.
        for (uint64_t b = 0; b < n; ++b) {
          uint8_t* blk = t.base + b * blockBytes;
          const uint8_t v = tmp[b];
          blk[4] |= uint8_t(v & 1);
          blk[5] |= uint8_t((v >> 1) & 1) << 7;
          blk[7] |= uint8_t((v >> 2) & 1) << 7;
        }
        runtimeFree(tmp);
        break;
      }
      case Op::Jxr: {
        // placePixel reads the modes through this member, so it is set just for the image and
        // cleared before the buffer is freed.
        modes_ = modes;
        // The image has two rows per block row, the upper half for one set of values and the lower
        // half for the other. The EAC base alpha has one value per block and so only one row.
        ok = decodeJxr(length, step.pixelFormat, bw, step.fullHeight ? rows : 2 * rows, &t, step.subKind);
        modes_ = nullptr;
        break;
      }
    }
  }
  // posted is a local, so the worker must be finished before returning, on failure as well. Its
  // result counts only from here on.
  if (onWorker) {
    config_.workers->wait(0);
    ok = ok && !posted.failed;
  }
  runtimeFree(modes);
  return ok;
}

bool ZtfDecoder::decodeBlockLevelGpu(uint32_t w, uint32_t h, uint64_t levelSize) {
  const BlockTarget target{writeCursor_, levelSize, 0, 0, 0, 0, false, false};
  const int families = header_.version >= 3 ? 4 : 3;
  // All families are walked even after the wanted one, because the next level starts behind the
  // last of them.
  for (int f = 0; f < families; ++f) {
    bool empty = true;
    if (!readPart(f, w, h, f == kind_ ? &target : nullptr, &empty)) return false;
    if (f == kind_) levelEmpty_[currentLevel_] = empty ? 1 : 0;
  }
  return true;
}

bool ZtfDecoder::decodeBlockLevelPixels(uint32_t w, uint32_t h, uint64_t levelSize) {
  const uint32_t code = header_.code();
  const bool alpha = header_.alpha;
  // Scratch for the widest family; codes 10 and 11 also hold the PVRTC
  // alpha set behind the colour set, which a level smaller than the PVRTC
  // grid would otherwise overrun.
  const uint64_t pvrtcBytes = uint64_t(ztfPvrtcBlocks(w)) * ztfPvrtcBlocks(h) * 8;
  // Without YCoCg, two PVRTC sets are also room for one family of 16-byte blocks or for ETC1 with
  // its second set.
  uint64_t scratchSize = isYCoCg(code) ? uint64_t(w > 2 ? w : 2) * (h > 2 ? h : 2) * 8 : pvrtcBytes * 2;
  const uint64_t alphaSetOffset = uint64_t(ztfRowBlocks(w)) * ztfRowBlocks(h) * 8;
  if (isYCoCg(code) && scratchSize < alphaSetOffset + pvrtcBytes) scratchSize = alphaSetOffset + pvrtcBytes;
  auto* scratch = static_cast<uint8_t*>(allocZeroed(scratchSize));
  if (scratch == nullptr) return false;
  const BlockTarget target{scratch, scratchSize, 0, 0, 0, 0, false, false};
  const int families = header_.version >= 3 ? 4 : 3;
  int chosen = -1;
  bool ok = true;
  bool allEmpty = true;
  for (int f = 0; f < families && ok; ++f) {
    bool decodeThis;
    // For kZtfPixels a family that turns out empty leaves chosen at -1, so the next one is tried.
    // Once one had data, the later families are only skipped.
    if (kind_ == kZtfPixels) {
      decodeThis = chosen < 0;  // the first family present wins
    } else {
      decodeThis = f == kind_ - kZtfPixelsFromDxt;
    }
    bool empty = true;
    ok = readPart(f, w, h, decodeThis ? &target : nullptr, &empty);
    if (decodeThis && !empty) chosen = f;
    if (decodeThis) allEmpty = allEmpty && empty;
    // A family asked for by kind is unpacked even when empty. Its zero blocks then give real
    // pixels, such as opaque black for DXT1, while kZtfPixels with no family present leaves the
    // output at zero.
    if (kind_ != kZtfPixels && decodeThis) chosen = f;
  }
  if (ok) levelEmpty_[currentLevel_] = allEmpty ? 1 : 0;
  uint8_t* out = writeCursor_;
  // The decompressors know nothing of the output's size, so room for 4 bytes per pixel is checked
  // here.
  if (ok && levelSize < uint64_t(w) * h * 4) ok = false;
  if (ok && chosen >= 0) {
    switch (chosen) {
      case kDxt:
        ok = alpha ? decompressDxt5Blocks(scratch, scratchSize, out, w, h)
                   : decompressDxt1Blocks(scratch, scratchSize, out, w, h);
        break;
      case kPvrtc:
        ok = decompressPvrtcBlocks(scratch, scratchSize, out, w, h, BlockPass::Colour);
        if (ok && isYCoCg(code)) {
          ok = decompressPvrtcBlocks(scratch + alphaSetOffset, scratchSize - alphaSetOffset, out, w, h,
                                     BlockPass::Alpha);
        }
        break;
      case kEtc1:
        ok = decompressEtc1Blocks(scratch, scratchSize, out, w, h, BlockPass::Colour);
        // The second pass runs over the blocks behind the colour set and replaces only A, with the
        // green it decodes.
        if (ok && alpha) {
          const uint64_t half = uint64_t(ztfRowBlocks(w)) * ztfRowBlocks(h) * 8;
          ok = decompressEtc1Blocks(scratch + half, scratchSize - half, out, w, h, BlockPass::Alpha);
        }
        break;
      default:
        ok = decompressEtc2Blocks(scratch, scratchSize, out, w, h, alpha ? Etc2Alpha::Eac : Etc2Alpha::None);
        break;
    }
  }
  // Has to wait until both passes are finished, since it takes luma from A and overwrites all four
  // bytes.
  if (ok && isYCoCg(code)) convertYCoCgPixels(out, w, h);
  runtimeFree(scratch);
  return ok;
}

// Stores one decoded image pixel, either as a pixel of the level or as part of a block. It changes
// no member of the decoder, which lets several tile-row jobs call it at once. Positions outside
// the target are dropped without an error.
void ZtfDecoder::placePixel(uint32_t x, uint32_t y, uint32_t imageW, uint32_t imageH, int components,
                            const int32_t* s) {
  const BlockTarget& t = *placeTarget_;
  const uint32_t code = header_.code();
  // A component the image lacks reads as 255, so an image without alpha becomes opaque.
  auto sample = [&](int i) { return i < components ? int(s[i]) : 255; };
  if (subKind_ == kZtfSubPixels) {
    if (code <= 1) {
      const uint64_t at = (uint64_t(y) * imageW + x) * 4;
      if (at + 4 > t.size) return;
      uint8_t* p = t.base + at;
      p[0] = uint8_t(sample(2)), p[1] = uint8_t(sample(1)), p[2] = uint8_t(sample(0));
      p[3] = code == 0 ? 255 : uint8_t(sample(3));
      return;
    }
    // 16-bit codes store their rows bottom-up.
    const uint64_t at = (uint64_t(imageH - 1 - y) * imageW + x) * 2;
    if (at + 2 > t.size) return;
    uint32_t v;
    if (code == 6) {
      // Keeps the top four bits of each 8-bit sample. Samples 0x10, 0x20, 0x30 and alpha 0xF0 give
      // 0x321F, stored low byte first.
      v = uint32_t(sample(2) >> 4) << 12 | uint32_t(sample(1) >> 4) << 8 | uint32_t(sample(0) >> 4) << 4 |
          uint32_t(sample(3) >> 4);
    } else {
      v = uint32_t(sample(2)) << 11 | uint32_t(sample(1)) << 5 | uint32_t(sample(0));
    }
    t.base[at] = uint8_t(v), t.base[at + 1] = uint8_t(v >> 8);
    return;
  }
  const bool gray = components == 1;
  // EAC base alpha covers every row; the other images have halves.
  const bool halves = !(subKind_ == kZtfSubEtc2Alpha && gray);
  // Each block gets a pixel from each half: in an image 8 rows tall, rows 2 and 6 both belong to
  // block row 2, and bottom tells them apart.
  const uint32_t half = halves ? imageH / 2 : imageH;
  const bool bottom = halves && y >= half;
  const uint32_t by = bottom ? y - half : y;
  uint64_t index;
  if (t.twiddled) {
    // Twiddling mixes the bits of x and y, so a coordinate outside the grid could land on some
    // other valid block; it has to be rejected before the index is formed.
    if (x >= t.bw || by >= t.rows) return;
    index = pvrtcTwiddleIndex(x, by, t.bw, t.rows);
  } else {
    index = uint64_t(by) * imageW + x;
  }
  uint8_t* blk = t.block(index);
  if (blk == nullptr) return;
  int mode = 0;
  // Four modes share a byte, lowest bits first: block 6 uses bits 4-5 of byte 1. The index test
  // keeps the read inside the mode buffer.
  if (modes_ != nullptr && index < t.blocks()) mode = (modes_[index / 4] >> (2 * (index % 4))) & 3;
  ztfPlaceBlockPixel(blk, subKind_, bottom, components, s, mode, t.modesStream, t.colourOffset);
}

// Receives one decoded 16x16 macroblock and passes on its visible pixels. The decoder is found
// through the image's user data; with no target set, the samples are ignored.
int ZtfDecoder::macroblockCallback(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* self = static_cast<ZtfDecoder*>(image->userData());
  if (self == nullptr || self->placeTarget_ == nullptr) return 0;
  const uint32_t w = image->width(), h = image->height();
  const int n = int(image->componentCount() + (image->hasAlphaPlane() ? 1 : 0));
  // Samples cover the padded image; the window's margins are cut here.
  for (uint32_t j = 0; j < 16; ++j) {
    const int64_t y = int64_t(row) * 16 + j - image->marginTop();
    if (y < 0 || y >= int64_t(h)) continue;
    for (uint32_t i = 0; i < 16; ++i) {
      const int64_t x = int64_t(column) * 16 + i - image->marginLeft();
      if (x < 0 || x >= int64_t(w)) continue;
      self->placePixel(uint32_t(x), uint32_t(y), w, h, n, samples + n * (16 * j + i));
    }
  }
  return 0;
}

// One tile row of a tiled JPEG XR image, decoded on a render worker into
// blocks no other job of its batch writes.
struct ZtfDecoder::TileRowJob {
  const ZtfDecoder* decoder;
  const StreamFacts* facts;
  const uint8_t* file;
  uint32_t tileRow;
  bool failed;
};

// The callback and container facts are set before any decode call. The caller owns the image and
// must release it; null means that none could be created.
JxrImage* ZtfDecoder::newStreamImage(const StreamFacts& f) const {
  JxrImage* image = JxrImage::create();
  if (image == nullptr) return nullptr;
  image->setUserData(const_cast<ZtfDecoder*>(this));
  image->setMacroblockCallback(&ZtfDecoder::macroblockCallback);
  image->setContainerInfo(f.pixelFormat, f.width, f.height, f.alpha, f.imageBands, f.alphaBands, 0);
  return image;
}

// Each job has its own JxrImage limited to one tile row, so the jobs share just the input, the
// facts and the decoder's placement members. These must not change until the batch has been waited
// for.
void ZtfDecoder::runTileRow(void* record) {
  auto* job = static_cast<TileRowJob*>(record);
  JxrImage* image = job->decoder->newStreamImage(*job->facts);
  if (image == nullptr) {
    job->failed = true;
    return;
  }
  image->setSelectedTileRow(int32_t(job->tileRow));
  job->failed = image->decode(job->file + job->facts->offset, int32_t(job->facts->count), 0) != kJxrOk ||
                image->error() != kJxrOk;
  JxrImage::release(image);
}

// Batches of at most four tile rows, in order, on claimed workers. With top
// and bottom halves a batch stays within half the rows, so no two of its
// jobs write the same block.
bool ZtfDecoder::decodeTileRows(const uint8_t* file, const StreamFacts& facts, uint32_t tileRows, bool halves) {
  // With 6 tile rows and halves, batches hold at most 3: row 0 and row 3 may fill the same blocks
  // and so must not run together. The caller makes sure this is at least 2; at 0 the loop would
  // never advance.
  const uint32_t most = halves ? tileRows / 2 : 15;
  bool ok = true;
  for (uint32_t next = 0; next < tileRows;) {
    const int idle = config_.workers->idleWorkers();
    uint32_t k = std::min({most, tileRows - next, uint32_t(idle < 0 ? 0 : std::min(idle, 15)), 4u});
    const int claimed = k ? config_.workers->acquire(int(k)) : 0;
    // With no worker free the thread yields and asks again; next has not moved, so no tile row is
    // lost.
    if (claimed <= 0) {
      std::this_thread::yield();
      continue;
    }
    k = std::min(k, uint32_t(claimed));
    TileRowJob jobs[4];
    for (uint32_t i = 0; i < k; ++i) {
      jobs[i] = {this, &facts, file, next + i, false};
      config_.workers->post(int(i), &ZtfDecoder::runTileRow, &jobs[i]);
    }
    // Waits for every claimed worker before jobs goes out of scope. A failed row does not stop the
    // later batches but makes the final answer false.
    for (uint32_t i = 0; i < uint32_t(claimed); ++i) config_.workers->wait(int(i));
    for (uint32_t i = 0; i < k; ++i) ok = ok && !jobs[i].failed;
    next += k;
  }
  return ok;
}

// Decodes one JPEG XR stream at the cursor into target. After the opening length checks, the
// cursor moves past the stream whatever the outcome, and every exit goes through the shared
// cleanup at the end.
bool ZtfDecoder::decodeJxr(uint64_t length, int32_t pixelFormat, uint32_t gridW, uint32_t gridH,
                           const BlockTarget* target, int subKind) {
  if (length > length_ - cursor_) return false;
  const uint8_t* file = data_ + cursor_;
  if (length > uint64_t(INT32_MAX)) return false;
  JxrContainer* container = JxrContainer::create();
  if (container == nullptr) {
    cursor_ += size_t(length);
    return false;
  }
  JxrImage* image = nullptr;
  bool ok = false;
  do {
    // 1. The file's first image: its pixel format, and no larger than the grid.
    if (container->parse(file, int32_t(length)) != kJxrOk || container->ifdCount() < 1) break;
    if (container->pixelFormatIndex(0) != pixelFormat) break;
    const uint32_t w = container->imageWidth(0), h = container->imageHeight(0);
    // Smaller images are accepted and leave the remaining blocks as they were; larger ones are
    // refused.
    if (w == 0 || h == 0 || w >= 65536 || h >= 65536 || w > gridW || h > gridH) break;
    const uint32_t offset = container->imageOffset(0), count = container->imageByteCount(0);
    // offset is compared first, so length - offset cannot wrap when count is tested.
    if (container->error() != kJxrOk || offset > length || count > length - offset) break;
    placeTarget_ = target;
    subKind_ = subKind;
    // The container's facts, read once: jobs on other threads only read these.
    const StreamFacts facts = {pixelFormat, w, h, container->alphaOffset(0) != 0 ? 1u : 0u,
                               container->imageBandPresence(0), container->alphaBandPresence(0), offset, count};
    // 2. Probe: the header only, for the tiling.
    uint32_t columns = 0, rows = 0;
    if (config_.workers) {
      JxrImage* probe = newStreamImage(facts);
      // A probe that fails leaves both counts at 0, which sends the image to the single-threaded
      // path, where the full decode reports the error.
      if (probe && probe->decode(file + offset, int32_t(count), 1) == kJxrOk && probe->error() == kJxrOk) {
        columns = probe->tileColumns();
        rows = probe->tileRows();
      }
      JxrImage::release(probe);
    }
    // 3. Tile rows on the render workers when the image is tiled enough and
    // workers are idle; every image of a block code has top and bottom
    // halves but the EAC base alpha.
    const bool halves = subKind != kZtfSubPixels && !(subKind == kZtfSubEtc2Alpha && pixelFormat == kFormat8bppGray);
    // Images with halves need at least 4 tile rows to reach 2 per batch; 3 rows give 1 and stay on
    // this thread. Images without halves can already qualify with 2 tiles.
    const uint32_t most = halves ? rows / 2 : 15;
    if (config_.workers && rows <= 16 && columns * rows >= 2 && most >= 2 &&
        std::min({most, rows, uint32_t(std::max(config_.workers->idleWorkers(), 0))}) >= 1) {
      ok = decodeTileRows(file, facts, rows, halves);
      break;
    }
    // 4. Otherwise on this thread.
    image = newStreamImage(facts);
    if (image == nullptr) break;
    ok = image->decode(file + offset, int32_t(count), 0) == kJxrOk && image->error() == kJxrOk;
  } while (false);
  // target is borrowed from the caller and may be a local there, so the pointer is not kept after
  // the decode.
  placeTarget_ = nullptr;
  cursor_ += size_t(length);
  JxrImage::release(image);
  JxrContainer::release(container);
  return ok;
}

}  // namespace qz
