// The frame layer of the VP6 decoder: the header, the frame store and the
// order in which one frame is decoded.
#include "media/video/codecs/vp6/internal/Vp6Engine.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace qz::media {

namespace {

// The luma border of 48 samples equals three macroblocks, like kGridBorder, and 24 is its chroma
// half. The neighbour offsets set in resize reach at most two cells up or sideways, so they stay
// inside the bordered grid for each coded macroblock.
constexpr int32_t kBorder = 48;
constexpr int32_t kChromaBorder = 24;
constexpr int32_t kGridBorder = 3;
/// Larger coded sizes are refused (255 macroblocks is the field's limit anyway).
constexpr int32_t kMaxMacroblocks = 255;

// The extra 40 bytes cover the largest advance of 39 and leave room for the saved pointer. With
// raw at 0x10, p becomes (0x10 + 39) & ~31 = 0x20 and the slot is at 0x18, still inside the block.
// The memory comes back zeroed.
void* alignedAlloc(size_t size) {
  // 32-byte alignment; the raw pointer sits just before the returned one.
  uint8_t* raw = static_cast<uint8_t*>(std::calloc(1, size + 32 + 8));
  if (!raw) return nullptr;
  uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + 8 + 31) & ~uintptr_t(31);
  reinterpret_cast<void**>(p)[-1] = raw;
  return reinterpret_cast<void*>(p);
}

// Takes only pointers from alignedAlloc, because it reads the raw pointer stored just before p.
// Null is accepted.
void alignedFree(void* p) {
  if (p) std::free(reinterpret_cast<void**>(p)[-1]);
}

inline int32_t roundUp16(int32_t v) { return (v + 15) & ~15; }

}  // namespace

// With both sizes zero nothing is allocated here, and the first key frame header sizes the frame
// store. Returns null when memory runs out.
Vp6DecodeEngine* Vp6DecodeEngine::create(int32_t width, int32_t height) {
  Vp6DecodeEngine* e = new (std::nothrow) Vp6DecodeEngine;
  if (!e) return nullptr;
  for (int b = 0; b < 6; b++) {
    std::memset(e->blocks_[b].coefficients, 0, sizeof e->blocks_[b].coefficients);
    // Blocks 0 to 3 are luma; blocks 4 and 5 become planes 1 and 2.
    e->blocks_[b].plane = b < 4 ? 0 : b - 3;
    e->blocks_[b].dequant = b < 4 ? e->lumaDequant_ : e->chromaDequant_;
  }
  // No 6-bit quantiser equals -1, so the first setQuantiser call always fills the tables.
  e->previousQuantiser_ = -1;
  if ((width || height) && !e->resize(width, height)) {
    destroy(e);
    return nullptr;
  }
  return e;
}

void Vp6DecodeEngine::destroy(Vp6DecodeEngine* engine) { delete engine; }

Vp6DecodeEngine::~Vp6DecodeEngine() {
  freeFrame(previous_);
  freeFrame(current_);
  freeFrame(golden_);
  releaseRetired();
  alignedFree(contextAllocation_);
}

void Vp6DecodeEngine::releaseRetired() {
  for (auto& f : retired_) freeFrame(f);
}

// Takes its size from width_ and height_, so resize sets those first. For a width of 320 the luma
// stride is 320 + 96 = 416 and the chroma stride 160 + 48 = 208. On failure f.allocation is null,
// which freeFrame accepts.
bool Vp6DecodeEngine::allocateFrame(Vp6FrameBuffer& f) {
  f = Vp6FrameBuffer{};
  f.width = width_;
  f.height = height_;
  f.lumaStride = roundUp16(width_ + 2 * kBorder);
  f.chromaWidth = width_ / 2;
  f.chromaHeight = height_ / 2;
  f.chromaStride = roundUp16(kChromaBorder * 2 + width_ / 2);
  const size_t luma = size_t(height_ + 2 * kBorder) * size_t(f.lumaStride);
  const size_t chroma = size_t(height_ / 2 + 2 * kChromaBorder) * size_t(f.chromaStride);
  const size_t total = luma + (lumaOnly_ ? 0 : 2 * chroma) + size_t(f.lumaStride);
  f.allocation = static_cast<uint8_t*>(alignedAlloc(total));
  if (!f.allocation) return false;
  // y points at the first picture sample, past 48 border rows and 48 border columns, so border
  // samples lie at negative offsets. As the stride is a multiple of 16, y is 16-byte aligned.
  f.y = f.allocation + kBorder * f.lumaStride + kBorder;
  if (!lumaOnly_) {
    f.cb = f.allocation + luma + kChromaBorder * f.chromaStride + kChromaBorder;
    f.cr = f.allocation + luma + chroma + kChromaBorder * f.chromaStride + kChromaBorder;
  }
  return true;
}

// Resetting the struct clears its pointers, so freeing the same buffer again does nothing.
void Vp6DecodeEngine::freeFrame(Vp6FrameBuffer& f) {
  alignedFree(f.allocation);
  f = Vp6FrameBuffer{};
}

// Builds the complete new set before touching the old one. If an allocation fails, the new buffers
// are freed, the old size is restored and the old pictures stay in use.
bool Vp6DecodeEngine::resize(int32_t width, int32_t height) {
  const int32_t oldW = width_, oldH = height_;
  width_ = width;
  height_ = height;
  Vp6FrameBuffer fresh[3];
  bool ok = true;
  for (auto& f : fresh) ok = ok && allocateFrame(f);
  const int32_t mbCols = (width + 15) / 16, mbRows = (height + 15) / 16;
  const int32_t gridCols = mbCols + 2 * kGridBorder, gridRows = mbRows + 2 * kGridBorder;
  const size_t cells = size_t(gridCols) * size_t(gridRows);
  // Room for the three above-context rows and their padding. With 20 macroblock columns this is
  // 104 entries, while the layout below uses 4 + 40 + 4 + 20 + 4 + 20 + 4 = 96.
  const size_t contexts = size_t(2 * mbCols + 8 + 2 * (mbCols + 8)) * sizeof(Vp6ContextEntry);
  void* ctx = ok ? alignedAlloc(cells * (1 + 4) + contexts + 64) : nullptr;
  if (!ok || !ctx) {
    for (auto& f : fresh) freeFrame(f);
    width_ = oldW;
    height_ = oldH;
    return false;
  }
  // The pictures handed out last stay readable until the next finishFrame.
  // When a set already waits, it holds them: the one replaced now was never
  // handed out and goes at once.
  if (retired_[0].allocation || retired_[1].allocation || retired_[2].allocation) {
    freeFrame(previous_);
    freeFrame(current_);
    freeFrame(golden_);
    previous_ = fresh[0];
    current_ = fresh[1];
    golden_ = fresh[2];
  } else {
    // On the first resize the old buffers are empty, so the retired set stays empty too.
    retired_[0] = std::exchange(previous_, fresh[0]);
    retired_[1] = std::exchange(current_, fresh[1]);
    retired_[2] = std::exchange(golden_, fresh[2]);
  }
  // The old context block can go at once, since getFrame exposes only picture memory.
  alignedFree(contextAllocation_);
  contextAllocation_ = ctx;
  uint8_t* p = static_cast<uint8_t*>(ctx);
  // Vectors come first, at 4 bytes per cell, then the context entries rounded up to 8 bytes, then
  // the mode bytes, which need no alignment. The 64 spare bytes in the allocation absorb the
  // rounding.
  mbVector_ = reinterpret_cast<int16_t*>(p);
  p += cells * 4;
  auto* entries = reinterpret_cast<Vp6ContextEntry*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7));
  aboveY_ = entries + 4;
  aboveCb_ = aboveY_ + 2 * mbCols + 4;
  aboveCr_ = aboveCb_ + mbCols + 4;
  mbMode_ = reinterpret_cast<uint8_t*>(aboveCr_ + mbCols + 4);
  // Mode 1 maps to reference 0 (intra) in vp6ModeReference, so border cells count as intra.
  std::memset(mbMode_, 1, cells);
  mbCols_ = mbCols;
  mbRows_ = mbRows;
  gridCols_ = gridCols;
  gridRows_ = gridRows;
  static constexpr int8_t kNeighbours[12][2] = {{-1, 0}, {0, -1}, {-1, -1}, {-1, 1}, {-2, 0},  {0, -2},
                                                {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}, {-2, -2}, {-2, 2}};
  // The offsets depend on gridCols and must be rebuilt with each new grid. With 26 columns, {-1,
  // 1} becomes -25. All of them are negative, so they point at cells that come earlier in raster
  // order.
  for (int i = 0; i < 12; i++) neighbourOffset_[i] = kNeighbours[i][0] * gridCols + kNeighbours[i][1];
  // The new previous_ holds no decoded picture yet, so getFrame returns an empty description until
  // decode succeeds.
  delivered_ = false;
  return true;
}

// q must be 0 to 63, which the 6-bit header field ensures. Index 0 takes the DC step, the other 63
// the AC step, each times 4; an unchanged q keeps the tables.
void Vp6DecodeEngine::setQuantiser(int32_t q) {
  quantiser_ = q;
  if (q == previousQuantiser_) return;
  previousQuantiser_ = q;
  for (int i = 0; i < 64; i++) {
    lumaDequant_[i] = chromaDequant_[i] = int16_t(4 * (i == 0 ? kVp6DcQuant[q] : kVp6AcQuant[q]));
  }
}

// The order of reads is the bitstream's order. Modes 0 and 1 leave the variance threshold and
// vector limit at their earlier values. With the shift, a 5-bit threshold of 3 becomes 96.
void Vp6DecodeEngine::readFilterInfo(bool shiftThreshold) {
  Vp6BoolDecoder& d = main_;
  if (d.decode(128)) {
    filterMode_ = 2;
    varianceThreshold_ = int32_t(d.readBits(5)) << (shiftThreshold ? 5 : 0);
    maxVectorCode_ = int32_t(d.readBits(3));
  } else if (d.decode(128)) {
    filterMode_ = 1;
  } else {
    filterMode_ = 0;
  }
  filterSelection_ = subVersion_ < 8 ? 16 : int32_t(d.readBits(4));
}

// The raw reader takes the leading fields and main_ the rest, starting at byte boolStart. A first
// byte of 0x2A gives a key frame, q = 21 and no separate partition.
int32_t Vp6DecodeEngine::readHeader(const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return -1;
  Vp6RawReader raw;
  raw.init(data, length);
  const bool inter = raw.readBits(1) != 0;
  const int32_t q = int32_t(raw.readBits(6));
  const bool separated = raw.readBits(1) != 0;
  int32_t boolStart;
  if (!inter) {
    // Only key frames carry the sub-version and profile; inter frames go on using the stored
    // values.
    subVersion_ = uint8_t(raw.readBits(5));
    if (subVersion_ > 8) return -1;
    profile_ = uint8_t(raw.readBits(2));
    if (raw.readBits(1)) return -1;  // interlaced
    partitionOffset_ = 0;
    if (separated || profile_ == 0) {
      partitionOffset_ = int32_t(raw.readBits(16));
      boolStart = 4;
    } else {
      boolStart = 2;
    }
    // The four size bytes are plain bytes before the boolean-coded data (as
    // the streams' encoders write them; read bit by bit from the boolean
    // decoder they agree only while the first bit is 0 and the scaling mode
    // that follows is 0).
    const int32_t rows = int32_t(raw.readBits(8));
    const int32_t cols = int32_t(raw.readBits(8));
    (void)raw.readBits(16);  // displayed rows and columns
    boolStart += 4;
    // If the data ends before boolStart, the pointer stops at the end and init turns the negative
    // length into 0, so the decoder reads zeros.
    main_.init(data + (boolStart < length ? boolStart : length), length - boolStart);
    (void)main_.readBits(2);  // scaling mode
    if (rows == 0 || cols == 0 || rows > kMaxMacroblocks || cols > kMaxMacroblocks) return -1;
    if (profile_ != 0) readFilterInfo(subVersion_ < 8);
    huffman_ = main_.decode(128) != 0;
    // The test on current_.y also forces allocation when no frame store exists yet.
    if (cols * 16 != width_ || rows * 16 != height_ || !current_.y) {
      if (!resize(cols * 16, rows * 16)) return -1;
    }
    sizeSet_ = true;
    goldenRefresh_ = false;
  } else {
    // Inter frames are refused until a key frame header has set the size.
    if (!sizeSet_) return -1;
    partitionOffset_ = 0;
    if (separated || profile_ == 0) {
      partitionOffset_ = int32_t(raw.readBits(16));
      boolStart = 3;
    } else {
      boolStart = 1;
    }
    main_.init(data + (boolStart < length ? boolStart : length), length - boolStart);
    goldenRefresh_ = main_.decode(128) != 0;
    if (profile_ != 0) {
      edgeFilter_ = main_.decode(128);
      // The result is 0 for off, otherwise 2 or 3 by the second bit.
      if (edgeFilter_) edgeFilter_ = 2 + main_.decode(128);
      if (subVersion_ < 8)
        filterSelection_ = 16;
      else if (main_.decode(128))
        readFilterInfo(false);
    }
    huffman_ = main_.decode(128) != 0;
  }
  interFrame_ = inter;
  separated_ = separated;
  // Runs after the last rejection, so a refused header leaves the dequantiser tables as they were.
  setQuantiser(q);
  return 0;
}

int32_t Vp6DecodeEngine::parseHeader(const uint8_t* data, int32_t length) { return readHeader(data, length); }

// Model updates come before the macroblock loop because they share the bitstream with it. Key
// frames first reset the models, so they don't depend on earlier frames.
void Vp6DecodeEngine::decodeMacroblocks() {
  if (interFrame_) {
    Vp6Modes::updateModel(*this);
    Vp6Modes::updateVectorModel(*this);
    previousMode_ = 0;
  } else {
    Vp6Modes::resetModels(*this);
    Vp6Coefficients::resetScan(*this);
    // Key frames never call decodeMacroblock, so this fill is what marks their cells as intra and
    // clears the modes of the frame before.
    std::memset(mbMode_, 1, size_t(gridCols_) * size_t(gridRows_));
  }
  Vp6Coefficients::updateModels(*this, !interFrame_);
  if (huffman_) Vp6Coefficients::buildHuffmanTrees(*this);
  Vp6Coefficients::resetFrameContexts(*this);
  for (int32_t row = 0; row < mbRows_; row++) {
    Vp6Coefficients::resetRowContexts(*this);
    for (int32_t col = 0; col < mbCols_; col++) {
      if (interFrame_) {
        if (!Vp6Modes::decodeMacroblock(*this, row + kGridBorder, col + kGridBorder)) return;
      } else {
        for (auto& b : blocks_) {
          b.mode = 1;
          b.vx = b.vy = 0;
        }
      }
      if (huffman_)
        Vp6Coefficients::decodeHuffmanTokens(*this, col);
      else
        Vp6Coefficients::decodeTokens(*this, col);
      const int32_t mode = mbMode_[(row + kGridBorder) * gridCols_ + col + kGridBorder];
      Vp6Coefficients::predictDc(*this, col, interFrame_ ? vp6ModeReference(mode) : 0);
      Vp6Reconstruct::reconstructMacroblock(*this, row, col);
    }
  }
}

int32_t Vp6DecodeEngine::decode(const uint8_t* data, int32_t length) {
  if (readHeader(data, length) != 0) return -1;
  if (separated_ || profile_ == 0) {
    // The offset counts from the start of the data; one past the end is clamped, giving an empty
    // partition.
    const int32_t at = partitionOffset_ < length ? partitionOffset_ : length;
    if (huffman_)
      huff_.init(data + at, length - at);
    else
      second_.init(data + at, length - at);
    coeffReader_ = huffman_ ? &main_ : &second_;
  } else {
    coeffReader_ = &main_;
    if (huffman_) huff_.init(data, length);
  }
  decodeMacroblocks();
  // Swaps the buffer descriptions, not the samples: the new picture becomes previous_, the
  // reference for the next frame, and the older buffer is reused.
  std::swap(previous_, current_);
  Vp6Reconstruct::extendBorders(previous_, lumaOnly_);
  // Key frames clear goldenRefresh_, so the first test is what makes them replace the golden
  // picture.
  if (!interFrame_ || goldenRefresh_) Vp6Reconstruct::copyPicture(previous_, golden_, lumaOnly_);
  delivered_ = true;
  return 0;
}

// Returns pointers into previous_, which the engine still owns, not a copy. Before the first
// decoded frame, and after a resize, the planes are null and the sizes zero.
Vp6FrameDescription Vp6DecodeEngine::getFrame() const {
  Vp6FrameDescription d;
  if (!delivered_ || !previous_.y) return d;
  d.width = previous_.width;
  d.height = previous_.height;
  d.lumaStride = previous_.lumaStride;
  d.chromaWidth = previous_.chromaWidth;
  d.chromaHeight = previous_.chromaHeight;
  d.chromaStride = previous_.chromaStride;
  d.y = previous_.y;
  d.cb = previous_.cb;
  d.cr = previous_.cr;
  return d;
}

}  // namespace qz::media
