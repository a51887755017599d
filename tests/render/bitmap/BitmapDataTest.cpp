// BitmapData cores and pixel access: the size rule by content version,
// premultiplied stores of straight values, byte arrays in both endians,
// vectors, clamped rectangles, the lock deferral of change notices, and the
// errors of disposed bitmaps and bad arguments.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/bitmap/BitmapOps.h"

namespace qz::bitmap {
namespace {

struct RecordingUser final : BitmapDataUser {
  std::vector<SRECT> rects;
  void bitmapDataChanged(const SRECT& r) override { rects.push_back(r); }
};

CoreRef make(int32_t w, int32_t h, bool transparent = true, uint32_t fill = 0xFFFFFFFF, int32_t version = 13) {
  return CoreRef(BitmapDataCore::createBlank(w, h, transparent, fill, version));
}

TEST(BitmapDataTest, SizeRuleByContentVersion) {
  struct Case { int32_t version, w, h; bool ok; } cases[] = {
      {10, 8191, 2048, true},   {10, 8192, 1, false},   {10, 4096, 4096, false}, {9, 2880, 2880, true},
      {9, 2881, 1, false},      {13, 16384, 16384, true}, {13, 0, 10, false},     {13, -1, 1, false},
      {13, 107374183, 1, false}, {12, 1, 8191, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bitmapSizeAllowed(c.version, c.w, c.h), c.ok) << c.version << " " << c.w << "x" << c.h;
  // Constructing a refused size gives a core without pixels: the script's 2015.
  auto bad = make(0, 10);
  EXPECT_FALSE(bad->hasPixels());
  EXPECT_EQ(checkValid(bad.get()).number(), 2015);
  EXPECT_EQ(checkValid(bad.get()).message(), "Invalid BitmapData.");
  EXPECT_EQ(bad->width(), 0);
}

TEST(BitmapDataTest, FillAndPixelsAreStoredPremultiplied) {
  auto t = make(2, 2, true, 0x80FF0000);
  EXPECT_EQ(t->row(0)[0], 0x80800000u) << "red at alpha 128";
  t->setPixel32(0, 0, 0x80FF0000);
  EXPECT_EQ(t->row(0)[0], 0x80800000u);
  EXPECT_EQ(t->getPixel32(0, 0), 0x80FF0000u);
  t->setPixel(0, 0, 0x00FF00);
  EXPECT_EQ(t->row(0)[0] >> 24, 0x80u) << "setPixel keeps the alpha";
  EXPECT_EQ(t->getPixel32(0, 0), 0x8000FF00u);
  t->setPixel32(1, 1, 0);
  t->setPixel(1, 1, 0xFFFFFF);
  EXPECT_EQ(t->row(1)[1], 0u) << "alpha 0 stays 0";

  auto o = make(2, 2, false, 0);
  o->setPixel32(0, 0, 0x00123456);
  EXPECT_EQ(o->row(0)[0], 0xFF123456u) << "opaque forces alpha 255";
  EXPECT_EQ(o->getPixel32(0, 0), 0xFF123456u);
  EXPECT_EQ(o->getPixel32(-1, 0), 0u);
  EXPECT_EQ(o->getPixel32(2, 0), 0u);
  o->setPixel(2, 0, 0xFFFFFF);  // outside: ignored
  EXPECT_EQ(o->getPixel32(1, 0), 0xFF000000u);
}

TEST(BitmapDataTest, ByteArraysInBothEndians) {
  auto t = make(2, 1, true, 0);
  t->setPixel32(0, 0, 0xFF112233);
  t->setPixel32(1, 0, 0xFF445566);
  ScriptRect all{0, 0, 2, 1};
  PixelBytes big;
  ASSERT_TRUE(copyPixelsToByteArray(t.get(), &all, &big).ok());
  EXPECT_EQ(big.bytes, (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66}));
  EXPECT_EQ(big.position, 8u);
  PixelBytes little;
  little.littleEndian = true;
  ASSERT_TRUE(copyPixelsToByteArray(t.get(), &all, &little).ok());
  EXPECT_EQ(little.bytes, (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0xFF}));
  // Appending at the position.
  ASSERT_TRUE(copyPixelsToByteArray(t.get(), &all, &big).ok());
  EXPECT_EQ(big.bytes.size(), 16u);

  auto u = make(2, 1, true, 0);
  big.position = 0;
  ASSERT_TRUE(setPixels(u.get(), &all, &big).ok());
  EXPECT_EQ(u->getPixel32(1, 0), 0xFF445566u);
  EXPECT_EQ(big.position, 8u);

  // Running out mid-row keeps what was read and reports end of file.
  auto v = make(2, 1, false, 0);
  PixelBytes shortData;
  shortData.bytes = {0xFF, 0xAA, 0xBB, 0xCC, 0xFF, 0x01};
  BitmapStatus st = setPixels(v.get(), &all, &shortData);
  EXPECT_EQ(st.number(), 2030);
  EXPECT_EQ(v->getPixel32(0, 0), 0xFFAABBCCu);
  EXPECT_EQ(v->getPixel32(1, 0), 0xFF000000u);

  PixelBytes nearEnd;
  nearEnd.position = 0xFFFFFFFC;
  EXPECT_EQ(copyPixelsToByteArray(t.get(), &all, &nearEnd).number(), 1000) << "position + size over 32 bits";
}

TEST(BitmapDataTest, VectorsClampAndCheckTheirLength) {
  auto t = make(4, 4, false, 0xFF000000);
  ScriptRect partly{-2, -2, 4, 4};
  std::vector<uint32_t> out;
  ASSERT_TRUE(getVector(t.get(), &partly, out).ok());
  EXPECT_EQ(out.size(), 4u) << "the 2 x 2 part inside";
  std::vector<uint32_t> three{1, 2, 3};
  ScriptRect r{0, 0, 2, 2};
  EXPECT_EQ(setVector(t.get(), &r, &three).number(), 2006);
  EXPECT_EQ(t->getPixel32(0, 0), 0xFF000000u) << "nothing written";
  std::vector<uint32_t> five{0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404, 0xFF050505};
  ASSERT_TRUE(setVector(t.get(), &r, &five).ok());
  EXPECT_EQ(t->getPixel32(1, 1), 0xFF040404u);
  EXPECT_EQ(t->getPixel32(2, 0), 0xFF000000u) << "extra elements ignored";
  EXPECT_EQ(setVector(t.get(), &r, nullptr).message(), "Parameter imputVector must be non-null.");
  EXPECT_EQ(getVector(t.get(), nullptr, out).message(), "Parameter rect must be non-null.");
}

TEST(BitmapDataTest, RectanglesRoundTiesToEvenAndClampTheirEdges) {
  struct Case { ScriptRect r; SRECT want; } cases[] = {
      {{0.5, 1.5, 2.0, 1.0}, {0, 2, 2, 2}},
      {{2.5, -0.5, 1.0, 1.0}, {2, 4, 0, 0}},
      {{-1e12, 0, 2e12, 1}, {-1073741823, 1073741823, 0, 1}},
      {{std::nan(""), 0, 1, 1}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(rectangleToSRECT(c.r), c.want);
  EXPECT_EQ(truncatePoint({-1.9, 2.9}), (SPOINT{-1, 2}));
  EXPECT_EQ(truncatePoint({1e20, -1e20}), (SPOINT{INT32_MAX, INT32_MIN}));
}

TEST(BitmapDataTest, LockDefersNoticesAndUnlockReportsOnce) {
  RecordingUser user;
  auto t = make(4, 4);
  t->addUser(&user);
  t->setPixel32(1, 1, 0xFF000000);
  ASSERT_EQ(user.rects.size(), 1u);
  EXPECT_EQ(user.rects[0], (SRECT{1, 2, 1, 2}));
  t->lockUpdates();
  t->lockUpdates();  // a plain flag: one unlock ends it
  t->setPixel32(2, 2, 0xFF000000);
  ScriptRect r{0, 0, 2, 2};
  ASSERT_TRUE(fillRect(t.get(), &r, 0xFF00FF00).ok());
  EXPECT_EQ(user.rects.size(), 1u) << "no notices while locked";
  SRECT change{0, 3, 0, 3};
  t->unlockUpdates(&change);
  ASSERT_EQ(user.rects.size(), 2u);
  EXPECT_EQ(user.rects[1], change);
  t->unlockUpdates(nullptr);
  EXPECT_EQ(user.rects.back(), (SRECT{0, 4, 0, 4}));
  t->removeUser(&user);
  EXPECT_EQ(t->refCount(), 1);
}

TEST(BitmapDataTest, CloneCopiesAndDisposeInvalidates) {
  auto t = make(3, 2, true, 0x40102030);
  CoreRef c(BitmapDataCore::clone(*t));
  ASSERT_TRUE(c->hasPixels());
  EXPECT_EQ(c->format(), kFormatPremultiplied);
  EXPECT_EQ(c->getPixel32(2, 1), t->getPixel32(2, 1));
  t->dispose();
  EXPECT_FALSE(t->hasPixels());
  ScriptRect r{0, 0, 1, 1};
  EXPECT_EQ(fillRect(t.get(), &r, 0).number(), 2015);
  t->dispose();  // a second dispose does nothing visible
  CoreRef none(BitmapDataCore::clone(*t));
  EXPECT_FALSE(none->hasPixels());
}

// The scaled copy: nearest texels at the scale (size + 1) / size, kept
// while the pixels stay, drawn again in place when they change (also
// while locked), made anew for another size, counted with the pixels,
// gone with a dispose.
TEST(BitmapDataTest, TheScaledCopyFollowsThePixelsAndItsSize) {
  auto core = make(2, 2, false, 0);
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int i = 0; i < 4; i++) core->setPixel32(i % 2, i / 2, texels[i]);
  const BitmapDataCore* copy = core->scaledCopy(4, 4);
  ASSERT_NE(copy, nullptr);
  // Pixel centres at (x + 0.5) / 2.5 texels: 0.2, 0.6, 1.0, 1.4.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(copy->getPixel32(x, y), texels[(y / 2) * 2 + x / 2]) << x << "," << y;
  EXPECT_EQ(core->scaledCopy(4, 4), copy) << "kept while the pixels stay";
  core->lockUpdates();
  core->setPixel32(0, 0, 0xFF123456);
  core->unlockUpdates(nullptr);
  EXPECT_EQ(core->scaledCopy(4, 4), copy) << "drawn again in place";
  EXPECT_EQ(copy->getPixel32(1, 1), 0xFF123456u);
  const BitmapDataCore* other = core->scaledCopy(3, 5);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->width(), 3);
  EXPECT_EQ(other->height(), 5);
  core->dispose();
  EXPECT_EQ(core->scaledCopy(4, 4), nullptr);
}

TEST(BitmapDataTest, LastReferenceDestroysTheCore) {
  RecordingUser a;
  BitmapDataCore* core = BitmapDataCore::createBlank(2, 2, true, 0, 13);
  core->addUser(&a);
  EXPECT_EQ(core->refCount(), 2);
  core->removeUser(nullptr);  // the script object's reference
  EXPECT_EQ(core->refCount(), 1);
  core->setPixel32(0, 0, 0xFFFFFFFF);
  EXPECT_EQ(a.rects.size(), 1u) << "the node still hears";
  core->removeUser(&a);  // destroys (ASan catches a leak or a double free)
}

// A symbol's pixels are shared until written: size, format and reads come
// from them; the first write access copies them into the core's own surface
// (users are not told: nothing looks different), leaving the symbol and
// every other core sharing it untouched. Clones share, dispose lets go.
TEST(BitmapDataTest, SharedSymbolPixelsAreCopiedOnFirstWrite) {
  auto words = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{
      0xFF112233, 0x80400000, 0x00000000,  // the second premultiplied: straight 0x807F0000
      0xFFFFFFFF, 0xFF000000, 0x40102030});
  const std::vector<uint32_t> original = *words;
  auto share = [&](bool alpha) {
    SharedPixels p;
    p.owner = words;
    p.words = words->data();
    p.width = 3;
    p.height = 2;
    p.hasAlpha = alpha;
    return CoreRef(BitmapDataCore::createShared(p));
  };
  struct Write {
    const char* what;
    void (*apply)(BitmapDataCore*);
  };
  const Write writes[] = {
      {"setPixel32", [](BitmapDataCore* c) { c->setPixel32(0, 0, 0xFF00FF00); }},
      {"setPixel", [](BitmapDataCore* c) { c->setPixel(0, 0, 0x00FF00); }},
      {"row", [](BitmapDataCore* c) { c->row(0)[0] = 0xFF00FF00; }},
      {"surface", [](BitmapDataCore* c) {
         SRECT first{0, 1, 0, 1};
         c->surface()->fillRect(&first, 0xFF00FF00);
       }},
  };
  for (const Write& w : writes) {
    auto a = share(true), b = share(true);
    RecordingUser user;
    a->addUser(&user);
    EXPECT_TRUE(a->hasPixels()) << w.what;
    EXPECT_EQ(a->width(), 3);
    EXPECT_EQ(a->height(), 2);
    EXPECT_TRUE(a->transparent());
    EXPECT_EQ(a->getPixel32(1, 0), 0x807F0000u);
    EXPECT_EQ(a->readRow(1), words->data() + 3) << "read where it is";
    EXPECT_TRUE(a->sharesPixels()) << w.what;
    w.apply(a.get());
    EXPECT_FALSE(a->sharesPixels()) << w.what;
    EXPECT_EQ(a->getPixel32(0, 0), 0xFF00FF00u) << w.what;
    EXPECT_EQ(a->getPixel32(1, 1), 0xFF000000u) << w.what << ": the rest copied";
    for (const SRECT& r : user.rects) EXPECT_EQ(r, (SRECT{0, 1, 0, 1})) << w.what << ": only the write is told";
    EXPECT_NE(a->generation(), 0u) << w.what << ": derived copies are stale";
    EXPECT_EQ(*words, original) << w.what << ": the symbol's pixels";
    EXPECT_TRUE(b->sharesPixels()) << w.what;
    EXPECT_EQ(b->getPixel32(0, 0), 0xFF112233u) << w.what;
    a->removeUser(&user);
  }
  // Without alpha the core is opaque; clones share; dispose lets go.
  auto opaque = share(false);
  EXPECT_EQ(opaque->format(), kFormatOpaque);
  CoreRef copy(BitmapDataCore::clone(*opaque));
  EXPECT_TRUE(copy->sharesPixels());
  copy->dispose();
  EXPECT_FALSE(copy->hasPixels());
  EXPECT_TRUE(opaque->sharesPixels());
  // Nothing to share: no pixels.
  CoreRef none(BitmapDataCore::createShared(SharedPixels{}));
  EXPECT_FALSE(none->hasPixels());
  // The owner keeps the pixels alive for the cores that share them.
  std::weak_ptr<std::vector<uint32_t>> alive = words;
  words.reset();
  EXPECT_FALSE(alive.expired());
  opaque.reset();
  EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace qz::bitmap
