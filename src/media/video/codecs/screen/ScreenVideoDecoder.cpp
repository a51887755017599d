/*
 * Turns packets of codecs 3 and 6 into an ARGB frame. ScreenVideoDecoder::decode reads the sizes
 * from the packet head, fits the block grid to them, has the block decoder inflate the blocks the
 * packet carries and then redraws the frame from the whole grid. Pixels, the copies kept for
 * priming and the palette persist between packets, so packets must arrive in stream order, while a
 * size change starts again with empty blocks. One scratch buffer serves both the palette and
 * palettised blocks, so its content lasts only until the next inflate.
 */
#include "media/video/codecs/screen/ScreenVideoDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qz::media {

namespace {

// The palette at construction, 0x00RRGGBB. One-byte pixels index it directly, so the order of the
// entries is part of the format.
constexpr uint32_t kDefaultPalette[128] = {
    0x000000, 0x333333, 0x666666, 0x999999, 0xcccccc, 0xffffff, 0x330000, 0x660000, 0x990000, 0xcc0000, 0xff0000,
    0x003300, 0x006600, 0x009900, 0x00cc00, 0x00ff00, 0x000033, 0x000066, 0x000099, 0x0000cc, 0x0000ff, 0x333300,
    0x666600, 0x999900, 0xcccc00, 0xffff00, 0x003333, 0x006666, 0x009999, 0x00cccc, 0x00ffff, 0x330033, 0x660066,
    0x990099, 0xcc00cc, 0xff00ff, 0xffff33, 0xffff66, 0xffff99, 0xffffcc, 0xff33ff, 0xff66ff, 0xff99ff, 0xffccff,
    0x33ffff, 0x66ffff, 0x99ffff, 0xccffff, 0xcccc33, 0xcccc66, 0xcccc99, 0xccccff, 0xcc33cc, 0xcc66cc, 0xcc99cc,
    0xccffcc, 0x33cccc, 0x66cccc, 0x99cccc, 0xffcccc, 0x999933, 0x999966, 0x9999cc, 0x9999ff, 0x993399, 0x996699,
    0x99cc99, 0x99ff99, 0x339999, 0x669999, 0xcc9999, 0xff9999, 0x666633, 0x666699, 0x6666cc, 0x6666ff, 0x663366,
    0x669966, 0x66cc66, 0x66ff66, 0x336666, 0x996666, 0xcc6666, 0xff6666, 0x333366, 0x333399, 0x3333cc, 0x3333ff,
    0x336633, 0x339933, 0x33cc33, 0x33ff33, 0x663333, 0x993333, 0xcc3333, 0xff3333, 0x003366, 0x336600, 0x660033,
    0x006633, 0x330066, 0x663300, 0x336699, 0x669933, 0x993366, 0x339966, 0x663399, 0x996633, 0x6699cc, 0x99cc66,
    0xcc6699, 0x66cc99, 0x9966cc, 0xcc9966, 0x99ccff, 0xccff99, 0xff99cc, 0x99ffcc, 0xcc99ff, 0xffcc99, 0x111111,
    0x222222, 0x444444, 0x555555, 0xaaaaaa, 0xbbbbbb, 0xdddddd, 0xeeeeee};

inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

/// One-call zlib inflate into `out`; an empty input succeeds with nothing.
bool uncompressInto(const uint8_t* in, int32_t length, uint8_t* out, int32_t room, int32_t* produced) {
  *produced = 0;
  if (length == 0) return true;
  // uncompress takes n as the room and overwrites it with the size produced. Output larger than
  // the room is an error, not a cut.
  uLongf n = uLongf(room);
  if (uncompress(out, &n, in, uLong(length)) != Z_OK) return false;
  *produced = int32_t(n);
  return true;
}

/// Inflates into `out` (up to `room` bytes); with `prime` a raw stream first
/// fed a stored copy of the earlier data. Answers the bytes produced, or -1
/// when the stream cannot be closed without error; `failed` reports an
/// error inside the data.
int32_t inflateBlock(const uint8_t* in, int32_t length, const std::vector<uint8_t>* prime, uint8_t* out, int32_t room,
                     bool finish, bool& failed) {
  z_stream z{};
  failed = false;
  // Negative window bits select raw deflate, without zlib header and checksum. A primed stream
  // must be raw because hand-made stored blocks go in front of it.
  if (inflateInit2(&z, prime ? -MAX_WBITS : MAX_WBITS) != Z_OK) return -1;
  std::vector<uint8_t> discard;
  if (prime && !prime->empty()) {
    // The earlier data as stored deflate blocks of at most 65535 bytes each,
    // inflated and thrown away: they only fill the window.
    std::vector<uint8_t> stored;
    for (size_t at = 0; at < prime->size(); at += 65535) {
      const uint32_t n = uint32_t(std::min<size_t>(65535, prime->size() - at));
      // Block header: a zero byte for "not final, stored", then the length and its complement, low
      // byte first. 12288 bytes give 00, 00 30, FF CF.
      stored.insert(stored.end(), {0, uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
      stored.insert(stored.end(), prime->begin() + long(at), prime->begin() + long(at + n));
    }
    // Room beyond the exact size, so that a full output cannot stop inflate before it has taken in
    // the last block.
    discard.resize(prime->size() + 16);
    z.next_in = stored.data();
    z.avail_in = uInt(stored.size());
    z.next_out = discard.data();
    z.avail_out = uInt(discard.size());
    const int r = inflate(&z, Z_SYNC_FLUSH);
    if (r != Z_OK || z.avail_in != 0) {
      inflateEnd(&z);
      return -1;
    }
  }
  // The same z_stream carries on, so back-references in this data can reach the bytes just fed.
  // zlib holds that window itself.
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = uInt(length);
  z.next_out = out;
  z.avail_out = uInt(room);
  const int r = inflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH);
  // Z_BUF_ERROR is no failure: Z_FINISH gives it when the output is full or the input stops early,
  // and the bytes made so far are still used.
  failed = !(r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR);
  const int32_t produced = room - int32_t(z.avail_out);
  if (inflateEnd(&z) != Z_OK) return -1;
  return produced;
}

}  // namespace

// ---- grid

int32_t ceilDivide(int32_t a, int32_t b, int32_t* remainder) {
  if (b == 0) {
    if (remainder) *remainder = a;
    return 0;
  }
  if (b == -1) {
    if (remainder) *remainder = 0;
    return -a;
  }
  // Division cuts toward zero, which is already the ceiling of a negative quotient; only a
  // remainder with the divisor's sign needs one more. 100 / 64 is 1 rest 36, so 2, while -7 / 2
  // stays -3.
  const int32_t q = a / b, r = a % b;
  if (remainder) *remainder = r;
  return r != 0 && ((r > 0) == (b > 0)) ? q + 1 : q;
}

BlockGrid::~BlockGrid() = default;

int32_t BlockGrid::workSizeFor(int32_t blockWidth, int32_t blockHeight) {
  // 64 x 64 gives 12779 + 64 = 12843, rounded down to 12832, which is above the 12288 bytes of raw
  // pixels. 16 x 16 gives 848 and takes the minimum of 1024.
  const int64_t n = ((int64_t(blockWidth) * blockHeight * 312) / 100 + 64) & ~int64_t(15);
  return int32_t(std::max<int64_t>(1024, n));
}

bool BlockGrid::configure(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight) {
  if (!blocks_.empty() && width == width_ && height == height_ && blockWidth == blockWidth_ &&
      blockHeight == blockHeight_)
    return true;
  // Makes workBuffer allocate again at the new size; pointers it handed out earlier become
  // invalid.
  work_.clear();
  work_.shrink_to_fit();
  blockWidth_ = blockWidth;
  blockHeight_ = blockHeight;
  width_ = width;
  height_ = height;
  workSize_ = workSizeFor(blockWidth, blockHeight);
  rebuild(blockWidth, blockHeight);
  return !blocks_.empty();
}

void BlockGrid::rebuild(int32_t blockWidth, int32_t blockHeight) {
  blocks_.clear();
  int32_t lastWidth = 0, lastHeight = 0;
  columns_ = ceilDivide(width_, blockWidth, &lastWidth);
  rows_ = ceilDivide(height_, blockHeight, &lastHeight);
  if (columns_ <= 0 || rows_ <= 0) {
    columns_ = rows_ = 0;
    return;
  }
  // Sizes read by decode stay far below this: 4095 pixels in blocks of 16 make 256 x 256.
  if (int64_t(columns_) * rows_ >= (int64_t(1) << 29)) std::abort();
  blocks_.reserve(size_t(columns_) * size_t(rows_));
  for (int32_t r = 0; r < rows_; r++)
    for (int32_t c = 0; c < columns_; c++) {
      std::unique_ptr<GridBlock> b = std::make_unique<GridBlock>();
      // A remainder of 0 means the edge block is full size. Width 100 with 64-pixel blocks gives
      // columns of 64 and 36.
      b->height = r == rows_ - 1 && lastHeight ? lastHeight : blockHeight;
      b->width = c == columns_ - 1 && lastWidth ? lastWidth : blockWidth;
      b->offset = (r * blockHeight * width_ + c * blockWidth) * 3;
      b->stride = width_ * 3;
      blocks_.push_back(std::move(b));
    }
}

uint8_t* BlockGrid::workBuffer() {
  if (work_.empty() && workSize_ > 0) work_.assign(size_t(workSize_), 0);
  return work_.data();
}

// ---- block decoder

ScreenVideoBlockDecoder::ScreenVideoBlockDecoder() { std::memcpy(palette_, kDefaultPalette, sizeof palette_); }

bool ScreenVideoBlockDecoder::configure(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight) {
  // Compared before grid_.configure overwrites the old values, so scratch_ is resized exactly when
  // the geometry changes.
  const bool kept = grid_.hasBlocks() && width == grid_.width() && height == grid_.height() &&
                    blockWidth == grid_.blockWidth() && blockHeight == grid_.blockHeight();
  if (!kept) scratch_.assign(size_t(BlockGrid::workSizeFor(blockWidth, blockHeight)), 0);
  return grid_.configure(width, height, blockWidth, blockHeight);
}

int32_t ScreenVideoBlockDecoder::depalettise(const uint8_t* in, int32_t length, uint8_t* out, int32_t room) const {
  int32_t o = 0;
  for (int32_t i = 0; i < length && o + 3 <= room; i++) {
    uint32_t rgb;
    if (in[i] & 0x80) {
      // A two-byte colour cut off by the end of the data is dropped.
      if (i + 1 >= length) break;
      const uint32_t v = uint32_t(in[i] & 0x7F) << 8 | in[i + 1];
      i++;
      // Five bits per channel go to the top of each byte, so 31 becomes 248. Input FC 00 gives v =
      // 0x7C00, rgb = 0xF80000 and the output 00 00 F8.
      rgb = ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
    } else {
      rgb = palette_[in[i]];
    }
    out[o++] = uint8_t(rgb);
    out[o++] = uint8_t(rgb >> 8);
    out[o++] = uint8_t(rgb >> 16);
  }
  return o;
}

// Decodes one block by its format byte. Bits 3 and 4 pick the depth, 0 being 24-bit; of the low
// three bits, none set means a whole block, bit 0 a primed stream and bit 2 a band of rows. Whole
// blocks refresh the kept copies and the others only read them.
bool ScreenVideoBlockDecoder::decodeBlock6(GridBlock& b, const uint8_t* data, int32_t length) {
  const int32_t rowBytes = b.width * 3;
  const int32_t need = rowBytes * b.height;
  if (int32_t(b.pixels.size()) < need) b.pixels.assign(size_t(need), 0);
  const int32_t depth = (b.format >> 3) & 3;
  uint8_t* scratch = scratch_.data();
  const int32_t scratchRoom = int32_t(scratch_.size());
  if ((b.format & 7) == 0) {
    int32_t produced = 0;
    if (depth == 0) {
      if (!uncompressInto(data, length, b.pixels.data(), need, &produced)) return false;
    } else {
      if (!uncompressInto(data, length, scratch, scratchRoom, &produced)) return false;
      // Stored before the conversion, because later palettised blocks prime from these bytes
      // rather than from pixels.
      b.keptPalettised.assign(scratch, scratch + produced);
      // Only the 15/7-bit depth is defined; the others show black.
      produced = depth == 2 ? depalettise(scratch, produced, b.pixels.data(), need) : 0;
    }
    // A short or empty block ends in black, which is why byteCount can be the full size.
    std::fill(b.pixels.begin() + produced, b.pixels.begin() + need, 0);
    b.byteCount = need;
    b.kept24.assign(b.pixels.begin(), b.pixels.begin() + need);
    return true;
  }
  // A partial block needs a whole one before it. A rebuilt grid has fresh blocks, so their first
  // codec 6 data must be whole.
  if (b.kept24.empty()) return false;
  const std::vector<uint8_t>* prime = nullptr;
  if (b.format & 1) prime = depth != 0 && !b.keptPalettised.empty() ? &b.keptPalettised : &b.kept24;
  int32_t first = 0, rows = b.height;
  if (b.format & 4) {
    first = b.diffRow;
    rows = b.diffRows;
    if (first < 0 || rows < 0 || first + rows > b.height) return false;
  }
  // Rows outside the band keep the block's current pixels; the kept copies
  // stay those of the last block sent whole, which later blocks prime from.
  uint8_t* region = b.pixels.data() + first * rowBytes;
  // Rows count from the block's bottom. Width 64 with diffRow 10 and diffRows 20 starts the band
  // at byte 1920 and makes it 3840 long.
  const int32_t regionBytes = rows * rowBytes;
  bool failed = false;
  if (depth != 0) {
    const int32_t produced = inflateBlock(data, length, prime, scratch, scratchRoom, true, failed);
    if (produced < 0) return false;
    const int32_t written = depth == 2 ? depalettise(scratch, produced, region, regionBytes) : 0;
    std::fill(region + written, region + regionBytes, 0);
  } else {
    const int32_t produced = inflateBlock(data, length, prime, region, regionBytes, false, failed);
    if (produced < 0) return false;
    // An error blackens the band, whereas output that merely ends early leaves older pixels in the
    // rest of it.
    if (failed) std::fill(region, region + regionBytes, 0);
  }
  b.byteCount = need;
  return true;
}

// Walks the grid row by row, each block led by a two-byte size that is checked against the bytes
// left before the body is read. The result is the bytes consumed, which lets decodePacket find a
// second pass behind the first.
int32_t ScreenVideoBlockDecoder::blockLoop(const uint8_t* data, int32_t length, int32_t codec) {
  int32_t at = 0;
  for (int32_t r = 0; r < grid_.rows(); r++) {
    for (int32_t c = 0; c < grid_.columns(); c++) {
      if (length - at < 2) return -1;
      const int32_t size = int32_t(be16(data + at));
      at += 2;
      if (size > length - at) return -1;
      GridBlock& b = grid_.block(r, c);
      // Size 0 marks an unchanged block; its pixels and byteCount stay from earlier packets.
      if (size == 0) continue;
      const uint8_t* body = data + at;
      if (codec == 3) {
        const int32_t room = std::max(BlockGrid::workSizeFor(grid_.blockWidth(), grid_.blockHeight()), 256);
        if (int32_t(b.pixels.size()) < room) b.pixels.assign(size_t(room), 0);
        int32_t produced = 0;
        if (!uncompressInto(body, size, b.pixels.data(), room, &produced)) return -1;
        // May be less than the block needs; drawGrid uses the count to paint the missing pixels
        // black.
        b.byteCount = produced;
      } else {
        b.format = body[0];
        int32_t skip = 1;
        if (b.format & 4) {
          if (size < 3) return -1;
          b.diffRow = body[1];
          b.diffRows = body[2];
          skip = 3;
        }
        if (!b.decodedThisPass) {
          if (!decodeBlock6(b, body + skip, size - skip)) return -1;
          b.decodedThisPass = true;
        }
      }
      at += size;
    }
  }
  return at;
}

int32_t ScreenVideoBlockDecoder::decodePacket(const uint8_t* data, int32_t length, int32_t codec) {
  if (codec == 3) return length < 5 ? -1 : blockLoop(data + 5, length - 5, 3) < 0 ? -1 : length;
  if (codec != 6 || length < 6) return -1;
  for (int32_t r = 0; r < grid_.rows(); r++)
    for (int32_t c = 0; c < grid_.columns(); c++) grid_.block(r, c).decodedThisPass = false;
  const uint8_t flags = data[5];
  int32_t at = 6;
  if (flags & 1) {
    if (length - at < 2) return -1;
    const int32_t s = int32_t(be16(data + at));
    if (s == 0 || s > length - at - 2) {
      at += 2;
    } else {
      int32_t produced = 0;
      // Only exactly 128 colours of three bytes, R first, replace the palette; otherwise the old
      // one stays and parsing goes on behind the s bytes. Blocks decoded earlier keep their
      // colours, being stored as 24-bit pixels.
      if (uncompressInto(data + at + 2, s, scratch_.data(), int32_t(scratch_.size()), &produced) && produced == 384) {
        for (int i = 0; i < 128; i++)
          palette_[i] = uint32_t(scratch_[i * 3]) << 16 | uint32_t(scratch_[i * 3 + 1]) << 8 | scratch_[i * 3 + 2];
      }
      at += 2 + s;
    }
  }
  const int32_t loop = blockLoop(data + at, length - at, 6);
  if (loop <= 0) return -1;
  int32_t consumed = at + loop;
  // The second pass covers the whole grid again, and its partial blocks build on the pixels the
  // first pass left.
  if ((flags & 2) && consumed < length) {
    for (int32_t r = 0; r < grid_.rows(); r++)
      for (int32_t c = 0; c < grid_.columns(); c++) grid_.block(r, c).decodedThisPass = false;
    const int32_t second = blockLoop(data + consumed, length - consumed, 6);
    if (second < 0) return -1;
    consumed += second;
  }
  return consumed;
}

// ---- decoder

int32_t ScreenVideoDecoder::supportedCodec(int32_t index) { return index == 0 ? 3 : index == 1 ? 6 : -1; }

bool ScreenVideoDecoder::isKeyFrame(const uint8_t* data, int32_t length) { return length > 4 && (data[0] >> 4) == 1; }

bool ScreenVideoDecoder::decode(const uint8_t* data, int32_t length, bool skipDrawing) {
  if (!data || length <= 6 || data[0] < 16) return false;
  // Each field is twelve bits of size below four bits of block size. Bytes 31 40 give width 0x140
  // = 320 and block width 16 * (3 + 1) = 64.
  const int32_t w = int32_t(be16(data + 1) & 0xFFF), h = int32_t(be16(data + 3) & 0xFFF);
  if (w == 0 || h == 0) return false;
  const int32_t bw = 16 * ((data[1] >> 4) + 1), bh = 16 * ((data[3] >> 4) + 1);
  if (!blocks_.configure(w, h, bw, bh)) return false;
  if (blocks_.decodePacket(data, length, data[0] & 0x0F) < 0) return false;
  // Reached only once the packet has decoded, so a rejected one leaves the frame and its size
  // alone. drawGrid relies on frame and grid having the same size.
  if (w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    frame_.assign(size_t(w) * size_t(h), 0xFF000000u);
  }
  // A skipped drawing loses nothing: the blocks are up to date and the next drawing paints them
  // all.
  if (!skipDrawing) drawGrid();
  frames_++;
  return true;
}

void ScreenVideoDecoder::drawGrid() {
  const BlockGrid& g = blocks_.grid();
  for (int32_t r = 0; r < g.rows(); r++) {
    for (int32_t c = 0; c < g.columns(); c++) {
      const GridBlock& b = g.block(r, c);
      const int32_t rowBytes = b.width * 3;
      for (int32_t k = 0; k < b.height; k++) {
        // The grid's first row and every block's first stored row are at the bottom.
        const int32_t y = height_ - 1 - (r * g.blockHeight() + k);
        // With height 100 and 64-pixel blocks, grid row 1 starts at y = 99 - 64 = 35 and its 36
        // rows end at y = 0.
        uint32_t* out = frame_.data() + size_t(y) * size_t(width_) + size_t(c) * size_t(g.blockWidth());
        // Bytes the block did not deliver (none yet, or a short block) show black.
        const int32_t have = std::clamp(b.byteCount - k * rowBytes, 0, rowBytes) / 3;
        int32_t x = 0;
        for (const uint8_t* p = have ? b.pixels.data() + size_t(k) * size_t(rowBytes) : nullptr; x < have; x++, p += 3) out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        for (; x < b.width; x++) out[x] = 0xFF000000u;
      }
    }
  }
}

}  // namespace qz::media
