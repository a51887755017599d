/*
 * Drives a bitmap character through small hand-built inputs: pixels written straight into
 * allocated rows, tag bytes that decode on demand, and fakes for the cache, host, owner and
 * texture. The fakes do little more than count calls or keep a list, so a test acts on the
 * character and then reads the counters. Wherever pixels are read, a lock comes first, because an
 * unlocked character gives out a null pointer. The early tests cover layout and pixel reading, the
 * middle ones locking, notices, purging and reference handles, and the later ones the path from
 * tag through decode and cache to purge and renewed decode.
 */
#include "image/BitmapCharacter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "image/BitmapTagDecoder.h"
#include "support/image/ByteFixtures.h"
#include "support/image/GifFixtures.h"

namespace qz {
namespace {

using test::deflate;
using test::putLe;

// DefineBitsLossless2 of format 5: `argb` words as the tag stores them
// (alpha, red, green, blue bytes).
std::vector<uint8_t> lossless32(uint16_t w, uint16_t h, const std::vector<uint32_t>& argb) {
  // Highest byte first, so 0x80402010 becomes 80 40 20 10. Four bytes per pixel leave every row a
  // multiple of four, so no row padding is written.
  std::vector<uint8_t> raw;
  for (uint32_t p : argb) {
    raw.push_back(uint8_t(p >> 24));
    raw.push_back(uint8_t(p >> 16));
    raw.push_back(uint8_t(p >> 8));
    raw.push_back(uint8_t(p));
  }
  std::vector<uint8_t> b;
  // The header stays uncompressed: id 1, format 5, width and height, little-endian where two bytes
  // wide. Only the pixel bytes after it are deflated.
  putLe(b, 1, 2);
  b.push_back(5);
  putLe(b, w, 2);
  putLe(b, h, 2);
  const auto z = deflate(raw);
  b.insert(b.end(), z.begin(), z.end());
  return b;
}

// The render cache as a list, with a record of what was asked.
struct FakeCache : BitmapPixelCache {
  std::vector<BitmapCacheItem*> items;
  uint64_t roomAsked = 0;
  int touches = 0;
  void add(BitmapCacheItem* i) override { items.push_back(i); }
  // An item that is not in the list leaves it unchanged, so a repeated removal does no harm.
  void remove(BitmapCacheItem* i) override { items.erase(std::remove(items.begin(), items.end(), i), items.end()); }
  void touch(BitmapCacheItem*) override { ++touches; }
  // Purges whatever is purgeable without regard to `bytes`, so asking for 1 byte already drops all
  // unlocked pixels. The loop runs over a copy of the list because a purge can call remove(),
  // which would invalidate iterators into `items`.
  void makeRoom(uint64_t bytes) override {
    roomAsked += bytes;
    for (BitmapCacheItem* i : std::vector<BitmapCacheItem*>(items))
      if (i->isPurgeable()) i->purge();
  }
  bool holds(BitmapCacheItem* i) const { return std::find(items.begin(), items.end(), i) != items.end(); }
};

struct FakeHost : BitmapDecodeHost {
  FakeCache cache;
  // `cpus` is changed by a test between two queries to switch the purge rule on the same source.
  int aborts = 0, spans = 0, cpus = 2;
  BitmapPixelCache* pixelCache() override { return &cache; }
  int32_t swfVersion() override { return 13; }
  void abortContent() override { ++aborts; }
  void beginDecodeSpan() override { ++spans; }
  int cpuCount() override { return cpus; }
};

struct FakeOwner : BitmapTextureOwner {
  int forgotten = 0;
  void forgetCharacter(BitmapCharacter*) override { ++forgotten; }
};

// release() only counts, which lets tests keep the texture on the stack.
struct FakeTexture : BitmapTexture {
  int changes = 0, released = 0;
  void pixelsChanged(BitmapTextureOwner*, int32_t) override { ++changes; }
  void release() override { ++released; }
  BitmapCharacter* lockForWriting(BitmapCharacter* proxy) override { return proxy; }
};

// The stored 32-bit word at (x, y), unconverted. The caller must hold a lock, or the offset is
// added to a null pointer. In a 2-wide 32-bit bitmap (1, 1) lies at 1 * 8 + 4 = 12.
uint32_t word(BitmapCharacter& c, int x, int y) {
  uint32_t v;
  std::memcpy(&v, c.guardedPixels() + size_t(y) * uint32_t(c.rowBytes()) + 4 * size_t(x), 4);
  return v;
}

TEST(BitmapCharacter, RowBytesAndEmptySizes) {
  // Rows round up to whole 4-byte units: 33 pixels of 1 bit need 5 bytes and take 8, 3 pixels of
  // 16 bits need 6 and take 8. An unknown format or a width of zero or less gives 0.
  struct Case {
    int32_t format, width, rowBytes;
  } cases[] = {{0, 1, 4}, {0, 33, 8}, {1, 17, 8}, {2, 9, 8}, {3, 5, 8}, {4, 3, 8}, {5, 3, 12}, {6, 3, 12},
               {7, 3, 0}, {5, 0, 0}, {5, -4, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(BitmapCharacter::rowBytes(c.format, c.width), c.rowBytes) << c.format << " " << c.width;
  for (int32_t f = 0; f <= 5; ++f) {
    BitmapCharacter c;
    // A palette is passed for each format, so a missing one cannot be the reason for the refusal.
    PaletteBlock pal{2, {0xFF112233, 0x80000000}};
    EXPECT_FALSE(c.allocatePixels(f, 0, 7, &pal, false, false)) << f;
    EXPECT_FALSE(c.allocatePixels(f, 7, 0, &pal, false, false)) << f;
    c.lockPixels(false);
    EXPECT_EQ(c.guardedPixels(), nullptr);
    EXPECT_EQ(c.readPixel(0, 0), (WidePixel{0, 0, 0, 255})) << "an empty character reads opaque black";
    c.unlockPixels();
  }
  // With the fifth argument true, a row of three 32-bit pixels takes 32 bytes instead of 12.
  BitmapCharacter aligned;
  ASSERT_TRUE(aligned.allocatePixels(5, 3, 2, nullptr, true, false));
  EXPECT_EQ(aligned.rowBytes(), 32);
}

TEST(BitmapCharacter, BitsPerPixelOfEachFormatCode) {
  // Negative codes are listed because a bound tested only from above would let them through.
  struct Case {
    int32_t format, bits;
  } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 32}, {7, 0}, {100, 0}, {-1, 0}, {INT32_MIN, 0}};
  for (const Case& c : cases) EXPECT_EQ(bitsPerPixel(c.format), c.bits) << c.format;
}

// A rectangle at (5, 2) in rows of 64 bytes: whole-byte formats step across
// the row, the sub-byte ones address the row's start.
TEST(BitmapCharacter, RectPixelsAddressesTheRectanglesFirstByte) {
  // Each width fills exactly 64 bytes, so row 2 starts at 128. Column 5 then adds 5 * 4 = 20, 5 *
  // 1 = 5 or 5 * 2 = 10 bytes; formats 0 to 2 add nothing.
  struct Case {
    int32_t format, width, offset;
  } cases[] = {{5, 16, 148}, {3, 64, 133}, {4, 32, 138}, {2, 128, 128}, {1, 256, 128}, {0, 512, 128}};
  for (const Case& c : cases) {
    BitmapCharacter ch;
    PaletteBlock pal{2, {0xFF000000, 0xFFFFFFFF}};
    ASSERT_TRUE(ch.allocatePixels(c.format, c.width, 4, &pal, false, false)) << c.format;
    ASSERT_EQ(ch.rowBytes(), 64) << c.format;
    ch.lockPixels(false);
    int32_t stride = 0;
    uint8_t* first = ch.rectPixels(SRECT{5, 9, 2, 3}, &stride);
    EXPECT_EQ(first - ch.guardedPixels(), c.offset) << c.format;
    EXPECT_EQ(stride, 64);
    ch.unlockPixels();
  }
  BitmapCharacter empty;
  // Starts at -1 so that the 0 expected below proves the call wrote it.
  int32_t stride = -1;
  EXPECT_EQ(empty.rectPixels(SRECT{0, 1, 0, 1}, &stride), nullptr);
  EXPECT_EQ(stride, 0);
}

TEST(BitmapCharacter, ReadersOfEveryFormat) {
  PaletteBlock pal{};
  pal.count = 3;
  pal.entries[0] = 0xFF102030;
  pal.entries[1] = 0x80405060;
  pal.entries[2] = 0xFFA0B0C0;
  // WidePixel lists blue, green, red, alpha, while the palette words read alpha, red, green, blue
  // from the top. `zero` is fully transparent and is what an index beyond the count reads as.
  const WidePixel e0{0x30, 0x20, 0x10, 0xFF}, e1{0x60, 0x50, 0x40, 0x80}, e2{0xC0, 0xB0, 0xA0, 0xFF}, zero{};
  struct Case {
    int32_t format;
    std::vector<uint8_t> row;  // first row's bytes
    int32_t x;
    WidePixel want;
  } cases[] = {
      {0, {0x40}, 1, e1},             // second pixel is bit 6
      {0, {0x40}, 0, e0},
      {1, {0x24}, 1, e2},             // 00 10 01 00
      {1, {0x24}, 2, e1},
      {1, {0xC0}, 0, zero},           // index 3 beyond the count
      {2, {0x12}, 0, e1},
      {2, {0x12}, 1, e2},
      {3, {0, 2, 1, 200}, 3, zero},   // index 200 beyond the count
      {3, {0, 2, 1, 200}, 1, e2},
      {3, {0, 2, 1, 200}, -5, e0},    // clamped to column 0
      {3, {0, 2, 1, 200}, 99, zero},  // clamped to the last column
  };
  for (const Case& c : cases) {
    BitmapCharacter ch;
    // Widths 8, 4 and 2 fill one byte in the packed formats, and 4 fills four bytes in format 3,
    // so each sample row fits the 4-byte row it is copied into.
    const int32_t w = c.format == 0 ? 8 : c.format == 1 ? 4 : c.format == 2 ? 2 : 4;
    ASSERT_TRUE(ch.allocatePixels(c.format, w, 2, &pal, false, false));
    ch.lockPixels(true);
    std::memcpy(ch.guardedPixels(), c.row.data(), c.row.size());
    EXPECT_EQ(ch.readPixel(c.x, 0), c.want) << "format " << c.format << " x " << c.x;
    ch.unlockPixels();
  }
  // 5:5:5 through the expansion table: red 12 reads 103, 0 reads 0, 31 reads 255.
  BitmapCharacter rgb;
  ASSERT_TRUE(rgb.allocatePixels(4, 3, 1, nullptr, false, false));
  rgb.lockPixels(true);
  // Red sits in bits 10 to 14, green in 5 to 9, blue in 0 to 4. The first word is red 12, green
  // 31, blue 1, expected below as blue 15, green 255, red 103.
  const uint16_t words[3] = {uint16_t(12 << 10 | 31 << 5 | 1), uint16_t(0x8000), uint16_t(31 << 10)};
  std::memcpy(rgb.guardedPixels(), words, 6);
  EXPECT_EQ(rgb.readPixel(0, 0), (WidePixel{15, 255, 103, 255}));
  EXPECT_EQ(rgb.readPixel(1, 0), (WidePixel{0, 0, 0, 255})) << "bit 15 is ignored";
  EXPECT_EQ(rgb.readPixel(2, 0), (WidePixel{0, 0, 255, 255}));
  rgb.unlockPixels();
  // The values tested follow 8 * v + 7 for non-zero v: 1 gives 15, 12 gives 103, 30 gives 247.
  // Zero stays 0, so black remains black.
  EXPECT_EQ(kExpand5[0], 0);
  EXPECT_EQ(kExpand5[1], 15);
  EXPECT_EQ(kExpand5[30], 247);
}

TEST(BitmapCharacter, TransparentBorderRingReadsZero) {
  BitmapCharacter c;
  ASSERT_TRUE(c.allocatePixels(5, 4, 4, nullptr, false, false));
  c.lockPixels(true);
  auto* px = reinterpret_cast<uint32_t*>(c.guardedPixels());
  std::fill(px, px + 16, 0xFF204060u);
  c.transparentBorder = true;
  // Runs one step past each edge. Only the 2 by 2 centre keeps its colour; the bitmap's own
  // outermost pixels and coordinates outside it both read zero.
  for (int y = -1; y <= 4; ++y)
    for (int x = -1; x <= 4; ++x) {
      const bool inner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      EXPECT_EQ(c.readPixel(x, y), inner ? (WidePixel{0x60, 0x40, 0x20, 0xFF}) : WidePixel{}) << x << "," << y;
    }
  c.transparentBorder = false;
  // Column -3 clamps to 0 and row 9 to 3.
  EXPECT_EQ(c.readPixel(-3, 9), (WidePixel{0x60, 0x40, 0x20, 0xFF})) << "clamped without the border flag";
  c.unlockPixels();
}

TEST(BitmapCharacter, LockCountKeepsPointerUntilLastUnlock) {
  BitmapCharacter c;
  ASSERT_TRUE(c.allocatePixels(5, 2, 2, nullptr, false, false));
  EXPECT_EQ(c.guardedPixels(), nullptr) << "an unlocked character hands out nothing";
  c.lockPixels(false);
  uint8_t* p = c.guardedPixels();
  ASSERT_NE(p, nullptr);
  // A nested lock: the first unlock brings the count from 2 to 1, and the pointer must not change.
  c.lockPixels(false);
  c.unlockPixels();
  EXPECT_EQ(c.guardedPixels(), p);
  c.unlockPixels();
  EXPECT_EQ(c.lockCount(), 0);
  c.unlockPixels();
  EXPECT_EQ(c.lockCount(), 0) << "an unbalanced unlock leaves no negative count";
}

TEST(BitmapCharacter, WriteLockNotifiesTextureAndHandsBackForeignOwner) {
  BitmapCharacter c;
  ASSERT_TRUE(c.allocatePixels(5, 2, 2, nullptr, false, false));
  FakeTexture tex;
  FakeOwner a, b;
  c.texture = &tex;
  c.textureOwner = &a;
  c.borderAnalysed = true;
  // A write lock counts as a change of pixels, so the texture hears of it and the border result,
  // derived from the old pixels, is dropped.
  c.lockPixels(true);
  EXPECT_EQ(tex.changes, 1);
  EXPECT_FALSE(c.borderAnalysed);
  c.unlockPixels();
  EXPECT_EQ(a.forgotten, 0);
  // The change comes from `b` while `a` owns the texture, so `a` is told to forget the character
  // and the ownership is cleared.
  c.pixelsChanged(&b, 0);
  EXPECT_EQ(a.forgotten, 1);
  EXPECT_EQ(c.textureOwner, nullptr);
  // `tex` is destroyed before `c`, which was declared earlier, so `c` must not keep a pointer to
  // it.
  c.texture = nullptr;
}

TEST(BitmapCharacter, PurgeDuringDecodeIsReplayedAfterwards) {
  BitmapCharacter c;
  ASSERT_TRUE(c.allocatePixels(5, 4, 4, nullptr, false, false));
  c.halfSize = new BitmapCharacter;
  c.halfSize->parentLevel = &c;
  FakeTexture tex;
  c.texture = &tex;
  // While this flag is set, a purge and a change notice are only noted down; both take effect in
  // replayDeferred().
  c.decodingNow = true;
  c.purgePixels(true);
  c.pixelsChanged(nullptr, 0);
  EXPECT_TRUE(c.holdsPixels()) << "not freed while a decode writes";
  EXPECT_NE(c.halfSize, nullptr);
  EXPECT_EQ(tex.changes, 0);
  // Cleared before the replay, since the flag is what held the two requests back.
  c.decodingNow = false;
  c.replayDeferred();
  EXPECT_FALSE(c.holdsPixels());
  EXPECT_EQ(c.halfSize, nullptr) << "the purge asked for the chain";
  EXPECT_EQ(c.width(), 4) << "the description stays";
  // A lower bound: the deferred notice must arrive, and whether the purge adds notices of its own
  // is left open.
  EXPECT_GE(tex.changes, 1);
  EXPECT_FALSE(c.purgeDeferred || c.changeNoticeDeferred);
  c.texture = nullptr;
}

// Reports its destruction through `gone`, which must outlive the object.
struct CountedCharacter : BitmapCharacter {
  bool* gone;
  explicit CountedCharacter(bool* g) : gone(g) {}
  ~CountedCharacter() override { *gone = true; }
};

TEST(BitmapCharacter, RefReleaseFromTwoPurgesFromOneDeletes) {
  bool gone = false;
  auto* c = new CountedCharacter(&gone);
  ASSERT_TRUE(c->allocatePixels(5, 2, 2, nullptr, false, false));
  c->markPurgeWhenUnshared();
  // Count 2 stands for two holders. The first release leaves one and triggers the marked purge;
  // the second deletes the character, so `c` and `ref` are not used after it.
  c->ref = new BitmapCharacterRef{c, 2};
  BitmapCharacterRef* ref = c->ref;
  BitmapCharacterRef::release(ref, false);
  EXPECT_FALSE(gone);
  EXPECT_FALSE(c->holdsPixels()) << "unshared now: pixels go";
  EXPECT_EQ(ref->character, c);
  BitmapCharacterRef::release(ref, false);
  EXPECT_TRUE(gone);
}

TEST(BitmapCharacter, RefOutlivesCharacterWithoutDangling) {
  auto* c = new BitmapCharacter;
  // One of the two counts is the character's own, given up in its destructor: 2 becomes 1, and the
  // handle's pointer is cleared.
  auto* ref = new BitmapCharacterRef{c, 2};
  c->ref = ref;
  delete c;  // the character's own holder goes away
  EXPECT_EQ(ref->character, nullptr);
  EXPECT_EQ(ref->count, 1);
  BitmapCharacterRef::release(ref, false);  // frees the handle only
}

TEST(BitmapCharacter, DecodesTagOnFirstLockAndAgainAfterPurge) {
  // Row by row, so (1, 0) is 0xFF0000FF. No colour byte exceeds its alpha, which makes these valid
  // premultiplied values, expected back unchanged.
  const auto tag = lossless32(2, 2, {0x80402010, 0xFF0000FF, 0, 0x01010101});
  FakeHost host;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  c.ensureDecoded(&host, nullptr, true);
  EXPECT_EQ(c.width(), 2);
  EXPECT_EQ(c.format(), 5);
  EXPECT_TRUE(c.hasAlpha);
  EXPECT_FALSE(c.holdsPixels()) << "header only allocates nothing";
  ASSERT_NE(c.pixelSource(), nullptr);
  EXPECT_FALSE(host.cache.holds(c.pixelSource()));

  // The first lock fetches the pixels, and only then does the source appear in the cache.
  c.lockPixels(false);
  ASSERT_NE(c.guardedPixels(), nullptr);
  EXPECT_EQ(word(c, 0, 0), 0x80402010u);
  EXPECT_EQ(word(c, 1, 1), 0x01010101u);
  EXPECT_EQ(c.lockCount(), 1) << "the decode keeps the caller's lock";
  EXPECT_TRUE(host.cache.holds(c.pixelSource()));
  EXPECT_FALSE(c.pixelSource()->isPurgeable()) << "locked";
  c.unlockPixels();
  EXPECT_TRUE(c.pixelSource()->isPurgeable());

  host.cache.makeRoom(1);
  EXPECT_FALSE(c.holdsPixels());
  EXPECT_FALSE(host.cache.holds(c.pixelSource()));
  // 2 * 2 pixels of 4 bytes.
  EXPECT_EQ(c.pixelSource()->byteSize(), 16u) << "what a fetch will take, also after the purge";
  c.lockPixels(false);
  EXPECT_EQ(word(c, 1, 0), 0xFF0000FFu) << "fetched again from the tag";
  c.unlockPixels();
}

TEST(BitmapCharacter, PurgeableRuleFollowsProcessorsAndSharedTables) {
  const auto tag = lossless32(1, 1, {0xFF000000});
  FakeHost host;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  c.ensureDecoded(&host, nullptr, false);
  BitmapCacheItem* s = c.pixelSource();
  ASSERT_NE(s, nullptr);
  // With pixels held and no lock, one processor is enough to be purgeable. Once they are purged,
  // the answer depends on the processor count.
  host.cpus = 1;
  EXPECT_TRUE(s->isPurgeable());
  c.purgePixels(false);
  EXPECT_FALSE(s->isPurgeable()) << "one processor: nothing to give back";
  host.cpus = 2;
  EXPECT_TRUE(s->isPurgeable());
  c.usesSharedJpegTables = true;
  c.addDrawUser();
  EXPECT_FALSE(s->isPurgeable()) << "shared tables cannot be fetched again while drawn";
  // The shared-tables flag stays set; it blocks a purge only together with a draw user.
  c.removeDrawUser();
  EXPECT_TRUE(s->isPurgeable());
}

TEST(BitmapCharacter, GifAdoptionPadsRowsAndProvisionalAlphaForcesDecode) {
  // 3 wide: the palette rows are padded to 4 bytes in the character.
  const std::vector<uint8_t> indices = {0, 1, 2, 2, 1, 0};
  const auto gif = test::GifBuilder{}
                       .header(3, 2, {0x102030, 0x405060, 0x708090, 0})
                       .graphicControl(1)
                       .imageDescriptor(0, 0, 3, 2)
                       .imageData(2, test::lzwEncode(indices, 2, test::LzwClear::WhenFull))
                       .trailer()
                       .bytes;
  // The GIF follows the id directly inside a JPEG tag, so the format has to be found from the
  // data.
  std::vector<uint8_t> tag;
  putLe(tag, 1, 2);
  tag.insert(tag.end(), gif.begin(), gif.end());
  FakeHost host;
  BitmapCharacter c(nullptr, kDefineBitsJpeg2, tag.data(), uint32_t(tag.size()));
  // Reading only the header yields an alpha answer marked provisional; hasAlphaChannel() then
  // decodes to settle it.
  c.ensureDecoded(&host, nullptr, true);
  EXPECT_EQ(c.format(), 3);
  EXPECT_TRUE(c.hasAlpha);
  EXPECT_TRUE(c.alphaProvisional);
  EXPECT_FALSE(c.holdsPixels());
  EXPECT_TRUE(c.hasAlphaChannel(&host)) << "entry 1 is transparent";
  ASSERT_TRUE(c.holdsPixels()) << "the provisional answer needed the full decode";
  EXPECT_EQ(c.rowBytes(), 4);
  c.lockPixels(false);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // `indices` is packed three to a row, unlike the character's 4-byte rows. Index 1 is the
      // transparent one and reads as zero, not as its palette colour.
      const uint8_t i = indices[size_t(y * 3 + x)];
      const WidePixel want = i == 1 ? WidePixel{} : (i == 0 ? WidePixel{0x30, 0x20, 0x10, 255} : WidePixel{0x90, 0x80, 0x70, 255});
      EXPECT_EQ(c.readPixel(x, y), want) << x << "," << y;
    }
  c.unlockPixels();
}

TEST(BitmapCharacter, CorruptTagAbortsContentAndRegistersNothing) {
  std::vector<uint8_t> tag;
  putLe(tag, 1, 2);
  // The top bit alone, which is the lowest value when read as a signed 32-bit number.
  putLe(tag, 0x80000000u, 4);  // a negative alpha offset
  tag.push_back(0xFF);
  FakeHost host;
  BitmapCharacter c(nullptr, kDefineBitsJpeg3, tag.data(), uint32_t(tag.size()));
  c.ensureDecoded(&host, nullptr, false);
  EXPECT_EQ(host.aborts, 1);
  EXPECT_FALSE(c.holdsPixels());
  EXPECT_TRUE(host.cache.items.empty());
}

TEST(BitmapCharacter, PendingJobIsWaitedForNotDecodedTwice) {
  const auto tag = lossless32(1, 1, {0xFF112233});
  FakeHost host;
  BitmapCharacter c(nullptr, kDefineBitsLossless2, tag.data(), uint32_t(tag.size()));
  c.setPixelSource(new BitmapTagSource(&host.cache, &c, &host));
  // Set before the thread starts, so its lock sees the pending job however the two are scheduled.
  c.decodeJobPending = true;
  std::thread user([&] {
    c.lockPixels(false);
    c.unlockPixels();
  });
  {
    // The job: its own pixels, then the flags cleared and the waiters woken.
    ScopedCriticalSection hold(c.lock());
    // The lock is held from the pixels to the broadcast, so the waiter never sees one change
    // without the other. It is released at the end of this block, before join(), because the user
    // thread needs it to finish.
    ArgbImage img;
    ASSERT_TRUE(img.allocate(1, 1));
    // Differs from the tag's 0xFF112233, so the final check can tell whose pixels arrived.
    img.pixels[0] = 0xFFABCDEF;
    c.adoptPixels(std::move(img));
    // Cleared before the broadcast; a woken waiter that still found it set would have to wait
    // again.
    c.decodeJobPending = false;
    conditionBroadcast(c.decodeDone());
  }
  user.join();
  c.lockPixels(false);
  EXPECT_EQ(word(c, 0, 0), 0xFFABCDEFu) << "the job's pixels, not a second decode";
  c.unlockPixels();
}

}  // namespace
}  // namespace qz
