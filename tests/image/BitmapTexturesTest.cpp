/*
 * Drives the texture side of bitmap characters with fakes in place of the renderer, its textures,
 * the worker threads and the sources of pixels. The fakes record calls, and the tests read those
 * records to see when pixels were uploaded, drawn, refreshed or split into bands. A fake texture
 * is current after a successful upload and stale again once its pixels change, and that state
 * decides whether the next draw uploads. Characters keep bare pointers to textures they do not
 * own, so most tests detach them before either side is destroyed.
 */
#include "image/BitmapTextures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/BitmapSampling.h"
#include "image/ztf/ZtfDecoder.h"

namespace qz {
namespace {

// Stands in for a renderer texture and counts what is done to it. release() only counts and frees
// nothing: the memory belongs to FakeRenderer or to the test's stack.
struct TexturesFakeTexture final : BitmapTexture {
  bool current = false, failUpload = false, takes = false;
  int draws = 0, uploads = 0, inPlace = 0, refreshes = 0, released = 0;
  int32_t uploadedCode = -1, uploadedRowBytes = 0;
  const uint8_t* uploadedPixels = nullptr;
  void pixelsChanged(BitmapTextureOwner*, int32_t) override { current = false; }
  void release() override { ++released; }
  BitmapCharacter* lockForWriting(BitmapCharacter* p) override { return p; }
  bool isCurrentFor(BitmapTextureOwner*) override { return current; }
  bool draw(BitmapTextureOwner*, void*, void*) override {
    ++draws;
    return true;
  }
  bool allocateStorage(BitmapTextureOwner*, int32_t, int32_t, int32_t) override { return true; }
  bool upload(BitmapTextureOwner*, int32_t, int32_t, int32_t, int32_t, const uint8_t* px, int32_t rowBytes,
              int32_t code, const uint32_t*) override {
    // Counted before the failure is decided, so a refused upload shows up in the tests too. Only
    // the pixel pointer is kept, to compare it with the character's own buffer.
    ++uploads;
    uploadedPixels = px;
    uploadedRowBytes = rowBytes;
    uploadedCode = code;
    if (failUpload) return false;
    current = true;
    return true;
  }
  bool takesChange(const void*) override { return takes; }
  void updateInPlace(BitmapTextureOwner*, const void*) override { ++inPlace; }
  void refresh(BitmapTextureOwner*) override { ++refreshes; }
};

// Owns the textures it creates and deletes them in its destructor. In the tests it is declared
// before the characters and so outlives them.
struct FakeRenderer : BitmapTextureOwner {
  std::vector<TexturesFakeTexture*> textures;
  std::vector<BitmapCharacter*> registered;
  int32_t failWidth = -1;  // uploads of characters this wide fail
  uint32_t flags = 0;
  ~FakeRenderer() {
    for (auto* t : textures) delete t;
  }
  void forgetCharacter(BitmapCharacter*) override {}
  void registerCharacter(BitmapCharacter* c) override { registered.push_back(c); }
  BitmapTexture* createTexture(BitmapCharacter* c) override {
    auto* t = new TexturesFakeTexture;
    // Decided when the texture is made, so failWidth has to be set before the first draw. The
    // default of -1 matches no character.
    t->failUpload = c->width() == failWidth;
    textures.push_back(t);
    return t;
  }
  uint32_t formatFlags(int32_t) override { return flags; }
};

// Detaches the fake textures before the characters go, so nothing is
// released twice.
void detach(BitmapCharacter& c) {
  // Walks down the half-size chain, since each level has its own texture and owner.
  for (BitmapCharacter* l = &c; l; l = l->halfSize) {
    l->texture = nullptr;
    l->textureOwner = nullptr;
  }
}

TEST(BitmapTextures, RenderFlagsFollowSizeAlphaAndMipSwitch) {
  FakeRenderer r;
  r.flags = 0x21;
  // The renderer offers 0x21. An odd side removes 0x20, so 5 x 4 is left with 0x01; alpha adds
  // 0x04, giving 0x25 for 4 x 4. With noMip set 0x20 stays even for odd sizes, as in the last two
  // rows.
  struct Case {
    int32_t w, h;
    bool alpha, noMip;
    uint32_t want;
  } cases[] = {{5, 4, false, false, 0x01}, {4, 4, false, false, 0x21}, {4, 4, true, false, 0x25},
               {5, 4, false, true, 0x21}, {3, 3, true, true, 0x25}};
  for (const Case& c : cases) {
    BitmapCharacter ch;
    ch.describe(5, c.w, c.h, nullptr, false, c.noMip);
    ch.hasAlpha = c.alpha;
    EXPECT_EQ(renderFlags(ch, &r), c.want) << c.w << "x" << c.h << " noMip " << c.noMip;
  }
  r.flags = 0;
  BitmapCharacter even;
  even.describe(5, 2, 2, nullptr, false, false);
  EXPECT_EQ(renderFlags(even, &r), 0x20u) << "halvable even when the renderer did not say";
}

TEST(BitmapTextures, UploadOnlyWhenNotCurrent) {
  FakeRenderer r;
  BitmapCharacter c;
  // Format 2 has two bytes a pixel, so a row of 4 pixels takes the 8 bytes checked below.
  ASSERT_TRUE(c.allocatePixels(4, 4, 2, nullptr, false, false));
  EXPECT_TRUE(uploadLevelTexture(c, &r, nullptr, nullptr, 7));
  ASSERT_EQ(r.textures.size(), 1u);
  TexturesFakeTexture* t = r.textures[0];
  EXPECT_EQ(r.registered, std::vector<BitmapCharacter*>{&c});
  EXPECT_EQ(t->uploads, 1);
  EXPECT_EQ(t->uploadedPixels, c.pixels());
  EXPECT_EQ(t->uploadedRowBytes, 8);
  EXPECT_EQ(t->uploadedCode, 7) << "5:5:5 goes as renderer format 7";
  EXPECT_EQ(c.lockCount(), 0) << "the upload's lock is given back";
  EXPECT_TRUE(uploadLevelTexture(c, &r, nullptr, nullptr, 7));
  EXPECT_EQ(t->uploads, 1) << "current: drawn without upload";
  EXPECT_EQ(t->draws, 2);
  // Locking for writing is enough to make the texture stale, even though no pixel is changed here.
  // The next call uploads again, into the same texture.
  c.lockPixels(true);  // a write makes it stale
  c.unlockPixels();
  EXPECT_TRUE(uploadLevelTexture(c, &r, nullptr, nullptr, 7));
  EXPECT_EQ(t->uploads, 2);
  BitmapCharacter empty;
  // Described but never given pixels: the size is known, yet there is nothing to upload, and the
  // call must report that.
  empty.describe(5, 4, 4, nullptr, false, false);
  EXPECT_FALSE(uploadLevelTexture(empty, &r, nullptr, nullptr, 11)) << "no pixels to upload";
  detach(c);
  detach(empty);
}

TEST(BitmapTextures, PrepareWalksDownAndFallsBackToTheCharacter) {
  // 6x6 two levels down: only the 3x3 level can be made; its upload fails,
  // so the 6x6 character itself is drawn.
  FakeRenderer r;
  r.failWidth = 3;
  BitmapCharacter c;
  ASSERT_TRUE(c.allocatePixels(5, 6, 6, nullptr, false, false));
  // Two levels are asked for, but 3 is odd and cannot be halved again, so the walk stops after
  // one. The failed upload there is no failure of the call, since the character itself can still
  // be drawn.
  EXPECT_TRUE(prepareTexture(c, &r, nullptr, 2, nullptr));
  ASSERT_NE(c.halfSize, nullptr);
  EXPECT_EQ(c.halfSize->width(), 3);
  EXPECT_EQ(c.halfSize->halfSize, nullptr);
  ASSERT_EQ(r.textures.size(), 2u);
  EXPECT_EQ(r.textures[0]->uploads, 1) << "the 3x3 level first";
  EXPECT_EQ(r.textures[1]->draws, 1) << "then the character";
  EXPECT_EQ(c.texture, r.textures[1]);
  detach(c);
}

TEST(BitmapTextures, ChainSyncChoosesUpdateOrRefresh) {
  FakeRenderer r;
  BitmapCharacter c;
  ASSERT_TRUE(c.allocatePixels(5, 4, 4, nullptr, false, false));
  BitmapCharacter* l1 = halfSizeLevel(c, nullptr);
  // Both textures live on the stack and are destroyed before the character, so the detach at the
  // end keeps its destructor away from dead pointers.
  TexturesFakeTexture a, b;
  b.takes = true;
  c.texture = &a;
  c.textureOwner = &r;
  l1->texture = &b;
  l1->textureOwner = &r;
  // A texture that accepts the change is updated in place; one that does not is refreshed. Here a
  // refuses and b accepts.
  syncChainTextures(c, nullptr);
  EXPECT_EQ(a.refreshes, 1);
  EXPECT_EQ(b.inPlace, 1);
  l1->textureOwner = nullptr;  // without an owner nothing is sent
  syncChainTextures(c, nullptr);
  EXPECT_EQ(b.inPlace, 1);
  detach(c);
}

// Runs the jobs on the calling thread, and only when they are waited for, which makes the order of
// the bands repeatable. acquire() grants no more than are idle. wait() uses the index as a
// position in posted, so jobs must be posted in index order from 0.
struct Workers : ZtfWorkers {
  int idle = 0, claimed = 0;
  std::vector<std::pair<void (*)(void*), void*>> posted;
  int idleWorkers() override { return idle; }
  int acquire(int count) override { return claimed = std::min(count, idle); }
  void post(int, void (*job)(void*), void* record) override { posted.emplace_back(job, record); }
  void wait(int index) override {
    auto& p = posted[size_t(index)];
    p.first(p.second);
  }
};

struct Frame : BitmapVideoFrame {
  int32_t w, h, alpha = 0, releases = 0;
  std::vector<std::pair<int32_t, int32_t>> bands;
  Frame(int32_t width, int32_t height) : w(width), h(height) {}
  int32_t width() override { return w; }
  int32_t height() override { return h; }
  int32_t alphaKind() override { return alpha; }
  void frameInfo(int32_t info[4], int32_t scale[2]) override {
    info[0] = 11;
    scale[0] = 2;
  }
  void convertRows(uint8_t* px, int32_t rowBytes, int32_t width, int32_t first, int32_t end) override {
    // Notes the band, then fills just its rows with opaque pixels that carry the row number in
    // their low bytes. A row that no band covered would lack its number.
    bands.emplace_back(first, end);
    for (int32_t y = first; y < end; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = 0xFF000000u | uint32_t(y);
        std::memcpy(px + size_t(y) * uint32_t(rowBytes) + 4 * size_t(x), &v, 4);
      }
  }
  void releaseUse() override { ++releases; }
};

TEST(BitmapTextures, VideoBandsOfAtLeast64Rows) {
  struct Case {
    int32_t height;
    int idle;
    int claimed;
    // A worker is claimed for each full 64 rows, up to the number idle: 100 rows claim one, 50
    // none. 640 rows would allow ten but only 3 are idle, so with the caller there are four bands
    // of 160. The caller takes the last band and runs it first.
    std::vector<std::pair<int32_t, int32_t>> bands;  // as run: the caller's, then each worker's when waited for
  } cases[] = {
      {100, 3, 1, {{64, 100}, {0, 64}}},  // one worker band of 64, rows 64-99 here
      {640, 3, 3, {{480, 640}, {0, 160}, {160, 320}, {320, 480}}},
      {50, 15, 0, {{0, 50}}},
      {300, 0, 0, {{0, 300}}},
  };
  for (const Case& c : cases) {
    Workers workers;
    workers.idle = c.idle;
    Frame frame(8, c.height);
    frame.alpha = 2;
    BitmapCharacter ch;
    ASSERT_TRUE(convertVideoFrame(ch, &frame, &workers, false)) << c.height;
    EXPECT_EQ(workers.claimed, c.claimed) << c.height;
    EXPECT_EQ(frame.bands, c.bands) << c.height;
    EXPECT_EQ(frame.releases, 1);
    EXPECT_TRUE(ch.hasAlpha);
    EXPECT_TRUE(ch.dynamicContent);
    EXPECT_EQ(ch.frameInfo[0], 11);
    EXPECT_EQ(ch.frameScale[0], 2);
    ch.lockPixels(false);
    // Reading needs a lock. The blue byte of the last row holds its number modulo 256, so row 639
    // reads 127.
    EXPECT_EQ(ch.readPixel(3, c.height - 1).b, uint16_t((c.height - 1) & 0xFF)) << "every row converted";
    ch.unlockPixels();
  }
}

// Memory that belongs to someone else: 2 x 2 pixels in rows of 8 bytes, reporting alpha.
struct TexturesSurface : BitmapSurfaceView {
  std::vector<uint32_t> px = std::vector<uint32_t>(4, 0x80402010u);
  bool alphaFormat() override { return true; }
  void describe(int32_t* format, uint8_t** pixels, int32_t* rowBytes) override {
    *format = 5;
    *pixels = reinterpret_cast<uint8_t*>(px.data());
    *rowBytes = 8;
  }
};

TEST(BitmapTextures, SurfaceProxyDescribesForeignPixels) {
  TexturesSurface surface;
  FakeRenderer r;
  TexturesFakeTexture tex;
  BitmapCharacter c;
  ASSERT_TRUE(c.allocatePixels(5, 4, 4, nullptr, false, false));
  c.texture = &tex;
  c.textureOwner = &r;
  // Turns a character that already has pixels and a texture into a view of the surface. The old
  // texture has to be released exactly once and its pointer cleared.
  c.resetAsSurfaceProxy(&surface, 2, 2);
  EXPECT_TRUE(c.isProxy);
  EXPECT_TRUE(c.noMipChain);
  EXPECT_TRUE(c.hasAlpha);
  EXPECT_EQ(c.texture, nullptr);
  EXPECT_EQ(tex.released, 1);
  EXPECT_EQ(c.lockCount(), 1);
  EXPECT_EQ(c.pixelSource(), nullptr);
  EXPECT_EQ(c.guardedPixels(), reinterpret_cast<uint8_t*>(surface.px.data()));
  // The word 0x80402010 is split into blue 0x10, green 0x20, red 0x40 and alpha 0x80.
  EXPECT_EQ(c.readPixel(1, 1), (WidePixel{0x10, 0x20, 0x40, 0x80}));
  // The proxy holds one lock of its own, so a balanced lock and unlock returns the count to 1, not
  // 0.
  c.lockPixels(false);
  c.unlockPixels();
  EXPECT_EQ(c.lockCount(), 1) << "pinned";
  c.purgePixels(true);
  EXPECT_EQ(surface.px[0], 0x80402010u) << "the surface's memory is not the character's";
  BitmapCharacter bare;
  // Without a surface the character still gets format 5 but has no pixels; reading one gives a
  // zero pixel.
  bare.resetAsSurfaceProxy(nullptr, 3, 3);
  EXPECT_EQ(bare.format(), 5);
  EXPECT_FALSE(bare.hasAlpha);
  EXPECT_EQ(bare.guardedPixels(), nullptr);
  EXPECT_EQ(bare.readPixel(0, 0), WidePixel{});
}

// The count starts at 0, so it shows only the references taken through retain() and returns to 0
// when they are given back.
struct Image : BitmapPlatformImage {
  int refs = 0;
  void retain() override { ++refs; }
  void release() override { --refs; }
  // Returns the coordinates as colours, so a reader can tell that the pixel came from here and
  // from the right place.
  WidePixel readPixel(int32_t x, int32_t y) override { return WidePixel{uint16_t(x), uint16_t(y), 0, 255}; }
  void size(int32_t* w, int32_t* h) override { *w = 5, *h = 3; }
};

struct Source : BitmapFrameSource {
  Image image;
  int copies = 0;
  int32_t width() override { return 5; }
  int32_t height() override { return 3; }
  BitmapPlatformImage* platformImage() override { return &image; }
  void copyFrame(uint8_t* px, int32_t rowBytes, int32_t w, int32_t h) override {
    ++copies;
    for (int32_t y = 0; y < h; ++y) std::memset(px + size_t(y) * uint32_t(rowBytes), 0x7F, size_t(w) * 4);
  }
};

TEST(BitmapTextures, FrameSourcesAttachOrCopy) {
  Source source;
  {
    // The inner scope ends the character's life before the source's, so the reference count can be
    // checked after its destructor has run.
    BitmapCharacter c;
    ASSERT_TRUE(copyFromFrameSource(c, &source, false));
    EXPECT_EQ(c.format(), kBitmapPlatform);
    EXPECT_EQ(c.width(), 5);
    EXPECT_EQ(source.image.refs, 1);
    EXPECT_EQ(c.readPixel(4, 2), (WidePixel{4, 2, 0, 255})) << "read through the platform image";
    EXPECT_EQ(source.copies, 0);
  }
  EXPECT_EQ(source.image.refs, 0) << "released with the character";
  BitmapCharacter c;
  // With true the frame is copied into pixels of the character's own, which are then read under a
  // lock. With false above, the platform image was only attached and no copy was made.
  ASSERT_TRUE(copyFromFrameSource(c, &source, true));
  EXPECT_EQ(c.format(), kBitmapArgb32);
  EXPECT_EQ(source.copies, 1);
  c.lockPixels(false);
  EXPECT_EQ(c.readPixel(4, 2), (WidePixel{0x7F, 0x7F, 0x7F, 0x7F}));
  c.unlockPixels();
  EXPECT_FALSE(copyFromFrameSource(c, nullptr, true));
}

}  // namespace
}  // namespace qz
